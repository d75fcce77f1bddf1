/*
 * Runs the demo command: writes an embedded speech sample into a folder, renders it once per style
 * and through three lossy codecs, then plots each style's measured magnitude response to a PNG.
 * runDemo parses the arguments and prepares the folder. renderStyles gathers jobs from styleJobs
 * and codecJobs and passes them through checkJobs and then renderAll, counting failures. Failed
 * renders do not stop the plot from being drawn, but they make the exit status a failure.
 */
#include "Commands.h"

#include "Batch.h"
#include "DemoData.h"
#include "Parameters.h"
#include "ResponsePlot.h"
#include "TemporaryOutput.h"
#include "network/CodecTable.h"

namespace murmuline
{
    namespace
    {
        // Sample rate passed to the response measurement for the picture.
        constexpr double plotSampleRate = 44100.0;

        const char* const demoHelp =
            "Usage: murmuline demo [DIR] [--plot FILE] [-q]\n"
            "\n"
            "Writes a short speech sample to DIR/speech.wav and renders it through each of\n"
            "the twenty styles, with the other settings at their defaults, into\n"
            "DIR/NN-style-name.wav, and through three codecs of the call with packet loss\n"
            "into DIR/network/. Then measures every style's magnitude response through\n"
            "the processor and draws them into one picture, DIR/styles.png or FILE.\n"
            "DIR defaults to murmuline-demo; the demo replaces the files it wrote before.\n"
            "\n"
            "  --plot FILE   where to write the picture (PNG)\n"
            "  -q, --quiet   no progress bar\n"
            "  -h, --help    show this help\n";

        // "Samsung Galaxy S10+" gives "samsung-galaxy-s10plus".
        juce::String fileNameFor (int style, const juce::String& name)
        {
            // After "+" becomes "plus", each character that is not a letter or digit becomes a
            // hyphen. The number is zero-padded to two digits, so style 3 gives a name starting
            // "03-".
            juce::String slug;

            for (const auto character : name.toLowerCase().replace ("+", "plus"))
                slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : "-");

            return juce::String (style).paddedLeft ('0', 2) + "-" + slug + ".wav";
        }

        std::vector<PlannedRender> styleJobs (TKMurmulineAudioProcessor& reference, const juce::File& speech,
                                              const juce::File& folder, const OutputFormat& format)
        {
            std::vector<PlannedRender> jobs;

            // Only the style parameter is set, leaving the rest at their defaults; the reference
            // processor supplies the count and the names.
            for (int style = 0; style < numberOfStyles (reference); ++style)
            {
                RenderSettings settings;
                settings.parameters = { { styleID, static_cast<float> (style) } };
                jobs.push_back (planRender (reference, { speech, folder.getChildFile (fileNameFor (style, reference.getStyleName (style))),
                                                         settings, format, {} }));
            }

            return jobs;
        }

        // A landline of the mobile network's first generation, wideband mobile and a VoIP call,
        // each losing packets, heard through the default style.
        std::vector<PlannedRender> codecJobs (TKMurmulineAudioProcessor& reference, const juce::File& speech,
                                              const juce::File& folder, const OutputFormat& format)
        {
            std::vector<PlannedRender> jobs;

            for (const auto* name : { "GSM full rate", "AMR-WB 12.65k", "Opus 8k" })
            {
                // The codec's table index both sets the codec parameter and prefixes the file
                // name; every call gets a packet loss value of 5.
                const auto codec = network::CodecTable::indexOf (name);
                RenderSettings settings;
                settings.parameters = { { codecID, static_cast<float> (codec) }, { packetLossID, 5.0f } };
                jobs.push_back (planRender (reference, { speech, folder.getChildFile (fileNameFor (codec, name)), settings, format, {} }));
            }

            return jobs;
        }

        int renderStyles (const juce::File& speech, const juce::File& folder, Terminal& terminal)
        {
            TKMurmulineAudioProcessor reference;
            OutputFormat format;
            // The tail length comes from one default-constructed processor and is shared by every
            // job.
            format.tailSeconds = reference.getTailLengthSeconds();

            auto jobs = styleJobs (reference, speech, folder, format);
            const auto network = folder.getChildFile ("network");

            // The network folder must exist before its jobs render; if it cannot be created,
            // nothing is rendered and the function returns one failure.
            if (network.createDirectory().failed())
            {
                terminal.error (network.getFullPathName() + ": cannot be created as a folder");
                return 1;
            }

            for (auto& job : codecJobs (reference, speech, network, format))
                jobs.push_back (std::move (job));

            int failures = 0;
            // The speech sample is the only protected file. Overwriting is on, so running the demo
            // again replaces its earlier output.
            const auto plan = checkJobs (jobs, { speech }, true, terminal, nullptr, failures);
            // One worker per CPU, capped by renderAll at the number of jobs.
            failures += renderAll (plan, juce::SystemStats::getNumCpus(), terminal, nullptr).failures;
            return failures;
        }
    }

    int runDemo (const juce::StringArray& args)
    {
        ParsedArguments parsed;
        // Only --plot takes a value.
        const std::vector<AcceptedOption> acceptedOptions { { "--plot", {}, true }, { "--quiet", "-q", false }, { "--help", "-h", false } };

        if (const auto result = parseArguments (args, acceptedOptions, parsed); result.failed())
            return usageError ("demo", result.getErrorMessage());

        if (parsed.has ("--help"))
        {
            printOut (demoHelp);
            return exitSuccess;
        }

        if (parsed.positional.size() > 1)
            return usageError ("demo", "unexpected argument " + parsed.positional[1]);

        const auto here = juce::File::getCurrentWorkingDirectory();
        // A relative DIR or FILE is resolved against the current working directory.
        const auto folder = here.getChildFile (parsed.positional.isEmpty() ? "murmuline-demo" : parsed.positional[0]);
        const auto picture = parsed.has ("--plot") ? here.getChildFile (parsed.get ("--plot")) : folder.getChildFile ("styles.png");

        // Set up before any file is written.
        removeTemporaryOutputsOnInterrupt();
        Terminal terminal (parsed.has ("--quiet"));

        // The isDirectory check also rejects a path that exists but is not a folder.
        if (folder.createDirectory().failed() || ! folder.isDirectory())
        {
            terminal.error (folder.getFullPathName() + ": cannot be created as a folder");
            return exitFailure;
        }

        const auto speech = folder.getChildFile ("speech.wav");

        // The speech sample is written again on every run, straight to its final path.
        if (const auto written = writeFileInPlace (speech, juce::MemoryBlock (DemoData::speech_wav, DemoData::speech_wavSize)); written.failed())
        {
            terminal.error (written.getErrorMessage());
            return exitFailure;
        }

        const auto failures = renderStyles (speech, folder, terminal);

        // Drawn even when some renders failed, since it measures the processor and does not read
        // the rendered files.
        if (const auto drawn = writePng (drawStyleResponses (measureStyleResponses (plotSampleRate)), picture); drawn.failed())
        {
            terminal.error (drawn.getErrorMessage());
            return exitFailure;
        }

        printOut ("Speech sample:  " + speech.getFullPathName() + "\n"
                  + "Twenty renders: " + folder.getFullPathName() + "/NN-style-name.wav\n"
                  + "Three calls:    " + folder.getFullPathName() + "/network/NN-codec-name.wav\n"
                  + "Responses:      " + picture.getFullPathName() + "\n");
        // Fails if any job was rejected by checkJobs or failed to render.
        return failures == 0 ? exitSuccess : exitFailure;
    }
}
