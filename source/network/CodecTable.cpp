#include "CodecTable.h"
#include "CodecAdapters.h"

namespace network
{
    namespace CodecTable
    {
        const std::vector<CodecInfo>& rows()
        {
            // Packets of 20 ms as calls send them, except where the codec fixes its own frame.
            static const std::vector<CodecInfo> codecs {
                { "Off",            0,     0,   0,     nullptr },
                { "G.711 A-law",    8000,  160, 64000, createG711ALaw },
                { "G.711 u-law",    8000,  160, 64000, createG711ULaw },
                { "GSM full rate",  8000,  160, 13000, createGsmFullRate },
                { "AMR-NB 12.2k",   8000,  160, 12200, createAmrNarrowband },
                { "AMR-NB 4.75k",   8000,  160, 4750,  createAmrNarrowband },
                { "AMR-WB 12.65k",  16000, 320, 12650, createAmrWideband },
                { "Opus 24k",       48000, 960, 24000, createOpus },
                { "Opus 8k",        8000,  160, 8000,  createOpus },
                { "Bluetooth mSBC", 16000, 120, 60800, createMsbc },
                { "Codec 2 1200",   8000,  320, 1200,  createCodec2 },
            };
            return codecs;
        }

        int size() { return (int) rows().size(); }

        const CodecInfo& get (int index)
        {
            jassert (juce::isPositiveAndBelow (index, size()));
            return rows()[(size_t) juce::jlimit (0, size() - 1, index)];
        }

        juce::StringArray codecNames()
        {
            juce::StringArray names;
            for (const auto& codec : rows())
                names.add (codec.name);
            return names;
        }

        int indexOf (const juce::String& name)
        {
            for (int i = 0; i < size(); ++i)
                if (name.trim().equalsIgnoreCase (rows()[(size_t) i].name))
                    return i;
            return -1;
        }
    }
}
