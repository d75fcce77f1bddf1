/*
 * Runs the demo command. It parses the options, writes the embedded speech sample as speech.wav,
 * decodes it, and builds and writes the noisy-room line. It then plans one render list covering
 * every style, three codecs and the noisy-room pair under network/, and every scene under scenes/,
 * checks that list and renders it on every CPU. Finally it measures and draws the style responses,
 * the call spectrograms and the jitter traces into three PNGs. Both input WAVs are written before
 * any render is planned, because the jobs read them from disk. Render failures are counted but do
 * not stop the pictures; a failed write stops the run at once.
 */
#include "Commands.h"

#include "Batch.h"
#include "CallSpectrograms.h"
#include "JitterAlignment.h"
#include "DemoData.h"
#include "NoisyRoom.h"
#include "Parameters.h"
#include "Pictures.h"
#include "ResponsePlot.h"
#include "TemporaryOutput.h"
#include "network/CodecTable.h"
#include "network/VoiceProcessingTable.h"
#include "scenes/SceneSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace murmuline
{
    namespace
    {
        // The rate at which the style responses are measured, whatever rate the embedded speech
        // sample has.
        constexpr double plotSampleRate = 44100.0;

        // Printed for -h or --help, before any folder or file is touched.
        const char* const demoHelp =
            "Usage: murmuline demo [DIR] [--plot FILE] [--calls FILE] [--jitter FILE] [-q]\n"
            "\n"
            "Writes a short speech sample to DIR/speech.wav and renders it through each of\n"
            "the twenty styles, with the other settings at their defaults, into\n"
            "DIR/NN-style-name.wav, and through three codecs of the call with packet loss\n"
            "into DIR/network/. Writes the speech in a noisy room to DIR/noisy-room.wav and\n"
            "renders it through AMR-NB as sent and with the talker's phone processing and\n"
            "DTX, into DIR/network/, and the speech through every factory scene into\n"
            "DIR/scenes/NN-scene-name.wav. Then measures every style's magnitude response\n"
            "through the processor and draws them into one picture, DIR/styles.png or FILE,\n"
            "and spectrograms of the noisy line through three codecs, with and without the\n"
            "processing and DTX, into DIR/calls.png or the --calls FILE, and where the voice\n"
            "lies over a line through an internet call with three amounts of jitter, into\n"
            "DIR/jitter.png or the --jitter FILE.\n"
            "DIR defaults to murmuline-demo; the demo replaces the files it wrote before.\n"
            "\n"
            "  --plot FILE   where to write the styles' picture (PNG)\n"
            "  --calls FILE  where to write the spectrograms (PNG)\n"
            "  --jitter FILE where to write the jitter's picture (PNG)\n"
            "  -q, --quiet   no progress bar\n"
            "  -h, --help    show this help\n";

        // "Samsung Galaxy S10+" gives "samsung-galaxy-s10plus".
        juce::String fileNameFor (int style, const juce::String& name)
        {
            // The name is built one character at a time: "+" becomes "plus" first, then each
            // character that is not a letter or digit becomes "-". So "AMR-WB 12.65k" with number
            // 3 gives "03-amr-wb-12-65k.wav". Runs of spaces are not collapsed, so two spaces give
            // two hyphens.
            juce::String slug;

            for (const auto character : name.toLowerCase().replace ("+", "plus"))
                slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : "-");

            // Padding only ever lengthens: 7 gives "07", while 123 stays "123".
            return juce::String (style).paddedLeft ('0', 2) + "-" + slug + ".wav";
        }

        std::vector<PlannedRender> styleJobs (TKMurmulineAudioProcessor& reference, const juce::File& speech,
                                              const juce::File& folder, const OutputFormat& format)
        {
            // One job per style, numbered from 0 as the processor numbers them. Only the style
            // parameter is set, so every other setting renders at its default.
            std::vector<PlannedRender> jobs;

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
                // The table index is both the parameter value and the number in the file name, so
                // the three files carry the table's numbers rather than 00 to 02.
                const auto codec = network::CodecTable::indexOf (name);
                RenderSettings settings;
                // All three codecs get the same packet-loss value, so the files differ only in
                // codec.
                settings.parameters = { { callCodecID, static_cast<float> (codec) }, { packetLossID, 5.0f } };
                jobs.push_back (planRender (reference, { speech, folder.getChildFile (fileNameFor (codec, name)), settings, format, {} }));
            }

            return jobs;
        }

        // Every factory scene, as its name says: the speech through each call.
        std::vector<PlannedRender> sceneJobs (TKMurmulineAudioProcessor& reference, const juce::File& speech,
                                              const juce::File& folder, const OutputFormat& format)
        {
            std::vector<PlannedRender> jobs;
            const auto& scenes = SceneTable::rows();

            // Scenes are numbered by their row in the table, so reordering the table renames their
            // files.
            for (size_t index = 0; index < scenes.size(); ++index)
            {
                RenderSettings settings;
                settings.parameters = SceneSettings::of (scenes[index]);
                settings.seed = 1;   // lo-fi's noise the same on every run
                jobs.push_back (planRender (reference, { speech, folder.getChildFile (fileNameFor ((int) index, scenes[index].name)),
                                                         settings, format, {} }));
            }

            return jobs;
        }

        // The noisy room through a mobile call, as the phone sends it and cleaned, with DTX.
        std::vector<PlannedRender> noisyRoomJobs (TKMurmulineAudioProcessor& reference, const juce::File& noisyRoom,
                                                  const juce::File& folder, const OutputFormat& format)
        {
            const auto codec = (float) network::CodecTable::indexOf ("AMR-NB 12.2k");
            const auto standard = (float) network::VoiceProcessingTable::indexOf ("Standard");
            std::vector<PlannedRender> jobs;

            // The false pass is the codec alone, noisy-room-amr-nb.wav. The true pass adds
            // Standard voice processing and DTX on, with the -standard-dtx suffix.
            for (const auto processed : { false, true })
            {
                RenderSettings settings;
                settings.parameters = { { callCodecID, codec } };
                if (processed)
                    settings.parameters.push_back ({ voiceProcessingID, standard });
                if (processed)
                    settings.parameters.push_back ({ dtxID, 1.0f });

                const auto name = juce::String ("noisy-room-amr-nb") + (processed ? "-standard-dtx.wav" : ".wav");
                jobs.push_back (planRender (reference, { noisyRoom, folder.getChildFile (name), settings, format, {} }));
            }

            return jobs;
        }

        // Decodes the embedded WAV from memory into a one-channel buffer, taking the left channel
        // only. Its sample rate comes back through sampleRate. The memory stream points at the
        // embedded data without copying it and is handed to the reader.
        juce::AudioBuffer<float> decodeSpeech (double& sampleRate)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
                new juce::MemoryInputStream (DemoData::speech_wav, (size_t) DemoData::speech_wavSize, false), true));
            jassert (reader != nullptr);
            juce::AudioBuffer<float> speech (1, (int) reader->lengthInSamples);
            reader->read (&speech, 0, speech.getNumSamples(), 0, true, false);
            sampleRate = reader->sampleRate;
            return speech;
        }

        // Encodes mono 16-bit WAV into memory first, so a failed encode leaves target as it was.
        // The bytes are then stored through writeFileInPlace.
        juce::Result writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& target)
        {
            juce::MemoryBlock bytes;
            {
                // The writer lives only inside this block, so it is destroyed and has finished
                // writing into bytes before the bytes are stored.
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                      sampleRate, 1, 16, {}, 0));
                // A writer that could not be made and a write that fails both give the same
                // message.
                if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
                    return juce::Result::fail (target.getFullPathName() + ": cannot be encoded");
            }
            return writeFileInPlace (target, bytes);
        }

        // Collects the jobs in this order: styles, then the codec and noisy-room jobs into
        // network/, then scenes into scenes/. Checks them against the two input files and renders
        // what passes. Returns the number of failures; a subfolder that cannot be made returns 1
        // before anything renders.
        int renderStyles (const juce::File& speech, const juce::File& noisyRoom, const juce::File& folder, Terminal& terminal)
        {
            TKMurmulineAudioProcessor reference;
            OutputFormat format;
            // Every job shares this one format, which carries the tail length the reference
            // processor reports.
            format.tailSeconds = reference.getTailLengthSeconds();

            auto jobs = styleJobs (reference, speech, folder, format);
            const auto network = folder.getChildFile ("network");

            // Each subfolder is made before its jobs are planned, inside the top folder that
            // runDemo has already created.
            if (network.createDirectory().failed())
            {
                terminal.error (network.getFullPathName() + ": cannot be created as a folder");
                return 1;
            }

            for (auto& job : codecJobs (reference, speech, network, format))
                jobs.push_back (std::move (job));

            for (auto& job : noisyRoomJobs (reference, noisyRoom, network, format))
                jobs.push_back (std::move (job));

            const auto scenes = folder.getChildFile ("scenes");

            if (scenes.createDirectory().failed())
            {
                terminal.error (scenes.getFullPathName() + ": cannot be created as a folder");
                return 1;
            }

            for (auto& job : sceneJobs (reference, speech, scenes, format))
                jobs.push_back (std::move (job));

            int failures = 0;
            // checkJobs adds its own failures through the last argument, and renderAll's failures
            // are added on top. Only the plan it returns is rendered.
            const auto plan = checkJobs (jobs, { speech, noisyRoom }, true, terminal, nullptr, failures);
            failures += renderAll (plan, juce::SystemStats::getNumCpus(), terminal, nullptr).failures;
            return failures;
        }
    }

    // Bad options or more than one positional argument give a usage error. The run fails at once
    // if the folder, speech.wav, noisy-room.wav or any picture cannot be written; otherwise it
    // fails only when some render failed.
    int runDemo (const juce::StringArray& args)
    {
        ParsedArguments parsed;
        // The last field is true exactly for the three options that take a FILE; --quiet and
        // --help are flags with short forms.
        const std::vector<AcceptedOption> acceptedOptions { { "--plot", {}, true }, { "--calls", {}, true }, { "--jitter", {}, true },
                                                            { "--quiet", "-q", false },
                                                            { "--help", "-h", false } };

        if (const auto result = parseArguments (args, acceptedOptions, parsed); result.failed())
            return usageError ("demo", result.getErrorMessage());

        if (parsed.has ("--help"))
        {
            printOut (demoHelp);
            return exitSuccess;
        }

        // Only DIR may be given positionally; a second positional argument is reported by its
        // text.
        if (parsed.positional.size() > 1)
            return usageError ("demo", "unexpected argument " + parsed.positional[1]);

        const auto here = juce::File::getCurrentWorkingDirectory();
        const auto folder = here.getChildFile (parsed.positional.isEmpty() ? "murmuline-demo" : parsed.positional[0]);
        // Paths given for the pictures are resolved against the working directory, not DIR; only
        // the defaults sit inside DIR.
        const auto picture = parsed.has ("--plot") ? here.getChildFile (parsed.get ("--plot")) : folder.getChildFile ("styles.png");
        const auto callsPicture = parsed.has ("--calls") ? here.getChildFile (parsed.get ("--calls")) : folder.getChildFile ("calls.png");
        const auto jitterPicture = parsed.has ("--jitter") ? here.getChildFile (parsed.get ("--jitter")) : folder.getChildFile ("jitter.png");

        removeTemporaryOutputsOnInterrupt();
        Terminal terminal (parsed.has ("--quiet"));

        // Both checks together mean the run goes on only if a folder stands at that path
        // afterwards.
        if (folder.createDirectory().failed() || ! folder.isDirectory())
        {
            terminal.error (folder.getFullPathName() + ": cannot be created as a folder");
            return exitFailure;
        }

        const auto speech = folder.getChildFile ("speech.wav");

        // speech.wav holds the embedded bytes exactly as stored, not decoded and re-encoded.
        if (const auto written = writeFileInPlace (speech, juce::MemoryBlock (DemoData::speech_wav, DemoData::speech_wavSize)); written.failed())
        {
            terminal.error (written.getErrorMessage());
            return exitFailure;
        }

        double speechRate = 0.0;
        // The decoded speech, at its own rate, feeds the noisy room, the spectrograms and the
        // jitter traces; the style renders read speech.wav from disk instead.
        const auto decodedSpeech = decodeSpeech (speechRate);
        const auto noisyLine = noisyRoomLine (decodedSpeech, speechRate);
        const auto noisyRoom = folder.getChildFile ("noisy-room.wav");

        // noisy-room.wav must exist before renderStyles runs, because the noisy-room jobs read it
        // from disk.
        if (const auto written = writeWav (noisyLine, speechRate, noisyRoom); written.failed())
        {
            terminal.error (written.getErrorMessage());
            return exitFailure;
        }

        // Render failures are only counted here; the pictures are drawn regardless, and the count
        // decides the exit code at the end.
        const auto failures = renderStyles (speech, noisyRoom, folder, terminal);

        // The initializer list builds all three pairs first, so every measurement and drawing runs
        // before the first PNG is written. A failed write then returns at once and skips the
        // pictures after it.
        for (const auto& [image, target] : { std::pair { drawStyleResponses (measureStyleResponses (plotSampleRate)), picture },
                                             std::pair { drawSpectrograms (hearThroughCalls (noisyLine, speechRate), speechRate), callsPicture },
                                             std::pair { drawJitterTraces (traceJitter (decodedSpeech, speechRate),
                                                                           tracedLineSeconds (decodedSpeech, speechRate)), jitterPicture } })
        {
            if (const auto drawn = writePng (image, target); drawn.failed())
            {
                terminal.error (drawn.getErrorMessage());
                return exitFailure;
            }
        }

        printOut ("Speech sample:  " + speech.getFullPathName() + "\n"
                  + "Twenty renders: " + folder.getFullPathName() + "/NN-style-name.wav\n"
                  + "Three calls:    " + folder.getFullPathName() + "/network/NN-codec-name.wav\n"
                  + "The scenes:     " + folder.getFullPathName() + "/scenes/NN-scene-name.wav\n"
                  + "A noisy room:   " + noisyRoom.getFullPathName() + ", through AMR-NB in "
                  + folder.getFullPathName() + "/network/noisy-room-amr-nb*.wav\n"
                  + "Responses:      " + picture.getFullPathName() + "\n"
                  + "Spectrograms:   " + callsPicture.getFullPathName() + "\n"
                  + "Jitter:         " + jitterPicture.getFullPathName() + "\n");
        return failures == 0 ? exitSuccess : exitFailure;
    }
}
