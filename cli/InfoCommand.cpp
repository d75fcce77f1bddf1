/*
 * Implements the `info` command. For each path it prints the WAV file's format and length and,
 * when the file carries murmuline's settings in its coding history, each setting as a key and
 * value. runInfo checks each path with problemWithInputPath before describe opens it. A file that
 * fails either check is reported through the terminal and the loop goes on, so one bad file makes
 * the exit status a failure without stopping the rest.
 */
#include "Commands.h"

#include "AudioInput.h"
#include "Provenance.h"
#include "Terminal.h"

namespace murmuline
{
    namespace
    {
        const juce::String infoHelp =
            "Usage: murmuline info FILE...\n"
            "\n"
            "Shows how each WAV file murmuline rendered was made: its format, and the settings\n"
            "it carries in its BWF coding history (source, every parameter, bits, tail, block,\n"
            "seed and loudness target).\n"
            "\n"
            "Exit status: 0 every file read, 1 a file could not be read, 2 wrong usage.\n";

        juce::String describe (const juce::File& file, bool& readable)
        {
            juce::WavAudioFormat wav;
            // The reader is created with deleteStreamIfOpeningFails set, so the stream released
            // here is deleted too when the file is not a WAV file that can be read.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

            if (reader == nullptr)
            {
                readable = false;
                return {};
            }

            const auto rate = juce::roundToInt (reader->sampleRate);
            // The length is samples divided by the rate: 96000 samples at 48000 Hz prints "2.00
            // s".
            auto text = printable (file.getFullPathName()) + ": WAV, " + juce::String (rate) + " Hz, "
                      + (reader->numChannels == 1 ? "mono" : juce::String (reader->numChannels) + " channels") + ", "
                      + (reader->usesFloatingPointData ? juce::String ("32-bit float") : juce::String (reader->bitsPerSample) + "-bit")
                      + ", " + juce::String ((double) reader->lengthInSamples / reader->sampleRate, 2) + " s\n";

            const auto record = readProvenance (file);

            if (! record.has_value())
                return text + "  not rendered by murmuline (no settings in its coding history)\n";

            // The coding history text up to its first ';' is printed as a heading above the
            // settings.
            text << "  " << printable (readProvenanceText (file).upToFirstOccurrenceOf (";", false, false)) << "\n";

            // Keys in a column as wide as the longest, and a space.
            int width = 0;
            // The longest key plus one: if the longest key has 8 characters, every key is padded
            // to 9.
            for (const auto& entry : *record)
                width = juce::jmax (width, entry.first.length() + 1);

            // Settings with empty values are left out.
            for (const auto& [key, value] : *record)
                if (value.isNotEmpty())
                    text << "  " << key.paddedRight (' ', width) << printable (value) << "\n";

            return text;
        }
    }

    int runInfo (const juce::StringArray& args)
    {
        // --help or -h anywhere in the list wins over any file given alongside it.
        if (args.contains ("--help") || args.contains ("-h"))
        {
            printOut (infoHelp);
            return exitSuccess;
        }

        if (args.isEmpty())
            return usageError ("info", "no file given");

        Terminal terminal (true);
        auto status = exitSuccess;

        for (const auto& path : args)
        {
            // A relative path is resolved against the working directory, and an absolute path is
            // kept as given.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            auto problem = problemWithInputPath (file);
            // readable starts from the path check and describe may clear it, so both kinds of
            // failure reach one branch. The generic message appears only when the path check
            // passed.
            bool readable = problem.isEmpty();
            const auto text = readable ? describe (file, readable) : juce::String();

            if (! readable)
            {
                terminal.error (file.getFullPathName() + ": " + (problem.isNotEmpty() ? problem : juce::String ("not a WAV file that can be read")));
                status = exitFailure;
                continue;
            }

            printOut (text);
        }

        return status;
    }
}
