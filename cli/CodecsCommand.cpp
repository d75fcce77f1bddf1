/*
 * Prints the table for the `codecs` command through runListing. There is one row per CodecTable
 * entry, showing its index, name, sample rate, bit rate and whether it has DTX. Entries whose
 * isOff is true show "-" for both rates.
 */
#include "Commands.h"

#include "network/CodecTable.h"

namespace murmuline
{
    namespace
    {
        const char* const codecsHelp =
            "Usage: murmuline codecs\n"
            "\n"
            "Lists the codecs of the call with the index and the name that --codec accepts,\n"
            "the rate each runs at, its bit rate on the network and whether it has DTX\n"
            "(--dtx on: silence in pauses, comfort noise at the far end).\n";

        // Divides by a thousand and adds the unit. 12200 gives "12.20", trimmed to "12.2 kbit/s",
        // and 4750 gives "4.75 kbit/s". Exact thousands are formatted with no decimals, so 8000
        // gives "8 kHz".
        juce::String kilo (int value, const char* unit)
        {
            return juce::String (value / 1000.0, value % 1000 == 0 ? 0 : 2).trimCharactersAtEnd ("0") + " " + unit;
        }
    }

    int runCodecs (const juce::StringArray& args)
    {
        return runListing ("codecs", codecsHelp, args, []
        {
            juce::String table = "Index  Name             Rate       Bit rate       DTX\n";

            // The padding widths (5, 17, 11, 15) line the values up under the header's columns.
            for (int index = 0; index < network::CodecTable::size(); ++index)
            {
                const auto& codec = network::CodecTable::get (index);
                table << juce::String (index).paddedLeft (' ', 5) << "  " << juce::String (codec.name).paddedRight (' ', 17)
                      << (codec.isOff() ? juce::String ("-") : kilo (codec.sampleRate, "kHz")).paddedRight (' ', 11)
                      << (codec.isOff() ? juce::String ("-") : kilo (codec.bitRate, "kbit/s")).paddedRight (' ', 15)
                      << (codec.hasDtx ? "yes" : "-") << "\n";
            }

            return table;
        });
    }
}
