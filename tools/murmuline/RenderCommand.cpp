/*
 * Implements the render command: its options are parsed into a RenderRequest, and everything that
 * can be checked without touching a file is checked before any file is opened. Usage errors return
 * through usageError, while failures during the file work go through the terminal and return
 * exitFailure. The file work runs in a fixed order: a given state is loaded, a requested state is
 * saved, the output folder is created, then jobs are built and checked against the protected files
 * and rendered together by renderAll. The reference processor made in runRender supplies parameter
 * ranges, the default tail length and parsed state for all of this.
 */
#include "Commands.h"

#include "Batch.h"
#include "Parameters.h"
#include "TemporaryOutput.h"

namespace murmuline
{
    namespace
    {
        // Caps both the default taken from the CPU count and the value --jobs accepts.
        constexpr int maximumJobs = 64;

        // Everything the render command was asked to do.
        struct RenderRequest
        {
            juce::Array<juce::File> inputs;
            // Kept as text, since whether it names a folder depends on a trailing slash, the
            // number of inputs and what exists on disk at the time.
            juce::String outputArgument;
            // An empty File means the option was not given; render and saveState test for that.
            juce::File stateFile;
            juce::File saveStateFile;
            RenderSettings settings;
            OutputFormat format;
            bool overwrite = false;
            bool quiet = false;
            int jobs = 1;
        };

        // Parameter flags and --state, --save-state, --block, --bits, --jobs and -o are entered
        // with true, while the switches --no-tail, --force, --quiet and --help are entered with
        // false; only the last two have short aliases.
        std::vector<AcceptedOption> renderOptions()
        {
            std::vector<AcceptedOption> acceptedOptions;

            for (const auto& id : allParameterIDs())
                acceptedOptions.push_back ({ flagFor (id), {}, true });

            for (const auto* name : { "--state", "--save-state", "--block", "--bits", "--jobs" })
                acceptedOptions.push_back ({ name, {}, true });

            acceptedOptions.push_back ({ "-o", {}, true });
            acceptedOptions.push_back ({ "--no-tail", {}, false });
            acceptedOptions.push_back ({ "--force", {}, false });
            acceptedOptions.push_back ({ "--quiet", "-q", false });
            acceptedOptions.push_back ({ "--help", "-h", false });
            return acceptedOptions;
        }

        // Parameter ranges are read from the reference processor, so the help text follows
        // whatever ranges the processor has.
        juce::String renderHelp (TKMurmulineAudioProcessor& reference)
        {
            auto range = [&reference] (const juce::String& id) { return describeRange (reference, id); };

            return juce::String (
                "Usage: murmuline render IN -o OUT [options]\n"
                "       murmuline render IN... -o DIR [options]\n"
                "\n"
                "Renders audio files through the Murmuline Effects processor, the same code as\n"
                "the plug-in, in host-sized blocks. Reads WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis\n"
                "and Opus, mono or stereo, at 1 kHz to 768 kHz; writes WAV at the input's rate\n"
                "and channel count. Each file is rendered by a worker process of its own.\n"
                "The render starts as a host that has been playing would: the style and every\n"
                "setting are in place from the first sample. Several inputs, or an OUT that is\n"
                "a folder, give DIR/NAME.wav for each input, rendered in parallel.\n"
                "\n"
                "Sound (in the parameters' own units; a value out of range is an error):\n")
                + "  --style S          style index or name, e.g. 7 or \"iPhone 12\"; " + range (styleID) + "\n"
                + "                     (murmuline styles lists them)\n"
                + "  --strength PCT     how much of the style replaces the input; " + range (strengthID) + "\n"
                + "  --lofi PCT         lo-fi degradation; " + range (lofiID) + "\n"
                + "  --input DB         input gain; " + range (inputID) + "\n"
                + "  --mix PCT          processed against unprocessed; " + range (mixID) + "\n"
                + "  --output DB        output gain; " + range (outputID) + "\n"
                + "  --codec C          the call's codec, index or name, e.g. 3 or \"Opus 8k\"; default Off\n"
                + "                     (murmuline codecs lists them)\n"
                + "  --loss PCT         packets lost on the network; " + range (packetLossID) + "\n"
                + "  --state FILE       start from a state saved by the plug-in; the flags above\n"
                  "                     override its values\n"
                  "  --save-state FILE  write the settings used as a plug-in state\n"
                  "\n"
                  "Output:\n"
                  "  -o PATH            output file, or folder (created when missing)\n"
                  "  --bits B           16, 24 or 32f (32-bit float); default 24\n"
                  "  --no-tail          end with the input instead of adding the 2.0 s tail\n"
                  "  --force            overwrite existing outputs; an input is never overwritten\n"
                  "\n"
                  "Processing:\n"
                  "  --block N          host block size in samples, 1 to " + juce::String (maximumBlockSize)
                + ", default " + juce::String (defaultBlockSize) + "\n"
                  "  --jobs N           files rendered at once; default: one per core\n"
                  "  -q, --quiet        no progress bar and no warnings\n"
                  "  -h, --help         show this help\n"
                  "\n"
                  "Lo-fi adds noise from a random source, so renders with lo-fi above 0 differ\n"
                  "slightly from run to run; all other settings render identically every time.\n"
                  "The codec's delay is removed: the output lines up with the input.\n"
                  "Outputs are written to a hidden file beside them and renamed into place when\n"
                  "complete: a failed or interrupted render leaves no partial file.\n"
                  "\n"
                  "Exit status: 0 all files rendered, 1 some file failed, 2 wrong usage.\n";
        }

        // Only flags that were given are added, in the order allParameterIDs returns them. Style
        // and codec are resolved to an index and stored as a float; the other parameters are
        // parsed in their own units. The first value that fails to parse ends the scan with its
        // error.
        juce::Result readSoundFlags (const ParsedArguments& parsed, TKMurmulineAudioProcessor& reference, RenderSettings& settings)
        {
            for (const auto& id : allParameterIDs())
            {
                const auto flag = flagFor (id);

                if (! parsed.has (flag))
                    continue;

                float value = 0.0f;
                int index = 0;
                const auto isIndex = id == styleID || id == codecID;
                const auto result = id == styleID ? parseStyle (reference, parsed.get (flag), index)
                                  : id == codecID ? parseCodec (parsed.get (flag), index)
                                                  : parseParameterValue (reference, id, parsed.get (flag), value);

                if (result.failed())
                    return result;

                settings.parameters.push_back ({ id, isIndex ? static_cast<float> (index) : value });
            }

            return juce::Result::ok();
        }

        // Matches the text exactly: "32" without the f, or "24 " with a space, is rejected.
        juce::Result readBits (const juce::String& text, OutputFormat& format)
        {
            if (text == "16" || text == "24")
            {
                format.bitsPerSample = text.getIntValue();
                format.floatingPoint = false;
                return juce::Result::ok();
            }

            if (text == "32f")
            {
                format.bitsPerSample = 32;
                format.floatingPoint = true;
                return juce::Result::ok();
            }

            return juce::Result::fail ("--bits: " + text + " is not one of 16, 24, 32f");
        }

        // An absent flag leaves value as it was, so the caller's default survives. The range is
        // inclusive at both ends.
        juce::Result readCount (const ParsedArguments& parsed, const juce::String& flag, int minimum, int maximum, int& value)
        {
            if (! parsed.has (flag))
                return juce::Result::ok();

            const auto text = parsed.get (flag);

            if (! parseInteger (text, value))
                return juce::Result::fail (flag + ": \"" + text + "\" is not a whole number");

            if (value < minimum || value > maximum)
                return juce::Result::fail (flag + ": " + text + " is out of range (" + juce::String (minimum)
                                           + " to " + juce::String (maximum) + ")");

            return juce::Result::ok();
        }

        juce::File fileFromArgument (const juce::String& path)
        {
            // A relative path is resolved against the working directory at the time of the call.
            return juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }

        // Reads everything that can be checked without touching a file.
        juce::Result readRequest (const ParsedArguments& parsed, TKMurmulineAudioProcessor& reference, RenderRequest& request)
        {
            if (parsed.positional.isEmpty())
                return juce::Result::fail ("no input files");

            if (! parsed.has ("-o"))
                return juce::Result::fail ("no output given (-o FILE or -o DIR)");

            for (const auto& path : parsed.positional)
                request.inputs.add (fileFromArgument (path));

            request.outputArgument = parsed.get ("-o");
            request.overwrite = parsed.has ("--force");
            request.quiet = parsed.has ("--quiet");
            // The tail defaults to the processor's own tail length; --no-tail makes it zero, so
            // the output ends with the input.
            request.format.tailSeconds = parsed.has ("--no-tail") ? 0.0 : reference.getTailLengthSeconds();
            // With 96 cores the default is 64 jobs; with one, 1.
            request.jobs = juce::jlimit (1, maximumJobs, juce::SystemStats::getNumCpus());
            request.settings.blockSize = defaultBlockSize;

            if (parsed.has ("--state"))
                request.stateFile = fileFromArgument (parsed.get ("--state"));

            if (parsed.has ("--save-state"))
                request.saveStateFile = fileFromArgument (parsed.get ("--save-state"));

            // All four readers run before any result is checked, since the list is built first;
            // the first failure in list order is the one reported.
            for (const auto& result : { readSoundFlags (parsed, reference, request.settings),
                                        readBits (parsed.has ("--bits") ? parsed.get ("--bits") : "24", request.format),
                                        readCount (parsed, "--block", 1, maximumBlockSize, request.settings.blockSize),
                                        readCount (parsed, "--jobs", 1, maximumJobs, request.jobs) })
                if (result.failed())
                    return result;

            return juce::Result::ok();
        }

        // Any one reason suffices: "-o out/" with a single input names a folder even when out does
        // not yet exist.
        bool namesFolder (const RenderRequest& request)
        {
            return request.inputs.size() > 1
                || request.outputArgument.endsWithChar ('/')
                || fileFromArgument (request.outputArgument).isDirectory();
        }

        // A default File means single-file mode, where the one job writes to the -o path itself.
        // Otherwise each input becomes NAME.wav in the folder, so a.flac and b/a.wav both map to
        // DIR/a.wav.
        std::vector<RenderJob> jobsFor (const RenderRequest& request, const juce::File& folder)
        {
            std::vector<RenderJob> jobs;

            for (const auto& input : request.inputs)
            {
                const auto output = folder == juce::File() ? fileFromArgument (request.outputArgument)
                                                           : folder.getChildFile (input.getFileNameWithoutExtension() + ".wav");
                jobs.push_back ({ input, output, request.settings });
            }

            return jobs;
        }

        // Refuses a target that is one of the inputs or the state file being loaded, and an
        // existing one without --force. The state is taken from a fresh processor with the
        // request's settings applied.
        juce::Result saveState (const RenderRequest& request)
        {
            const auto& target = request.saveStateFile;

            auto inputs = request.inputs;
            inputs.add (request.stateFile);

            for (const auto& input : inputs)
                if (isSameFile (target, input))
                    return juce::Result::fail (target.getFullPathName() + ": is an input; an input is never overwritten");

            if (target.exists() && ! request.overwrite)
                return juce::Result::fail (target.getFullPathName() + ": already exists (--force overwrites it)");

            TKMurmulineAudioProcessor processor;
            applySettings (processor, request.settings);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return writeFileInPlace (target, state);
        }

        // Silent when there were no files or the run ended within progressDelaySeconds. For 10
        // files with 2 failures, 120 s of audio in 4 s, it prints "rendered 8 of 10 files, 120.0 s
        // of audio in 4.0 s (30.0x real time)".
        void reportSpeed (const BatchSummary& summary, int numFiles, Terminal& terminal)
        {
            if (numFiles == 0 || summary.wallSeconds <= progressDelaySeconds)
                return;

            terminal.summary ("rendered " + juce::String (numFiles - summary.failures) + " of " + juce::String (numFiles)
                              + (numFiles == 1 ? " file, " : " files, ") + juce::String (summary.audioSeconds, 1) + " s of audio in "
                              + juce::String (summary.wallSeconds, 1) + " s ("
                              + juce::String (summary.audioSeconds / summary.wallSeconds, 1) + "x real time)");
        }

        // The file work, once the command line is known to be right.
        int render (RenderRequest& request, TKMurmulineAudioProcessor& reference, Terminal& terminal)
        {
            auto fail = [&terminal] (const juce::String& message)
            {
                terminal.error (message);
                return exitFailure;
            };

            if (request.stateFile != juce::File())
            {
                if (const auto loaded = readStateFile (reference, request.stateFile, request.settings.state); loaded.failed())
                    return fail (loaded.getErrorMessage());
            }

            if (request.saveStateFile != juce::File())
            {
                if (const auto saved = saveState (request); saved.failed())
                    return fail (saved.getErrorMessage());
            }

            juce::File folder;

            if (namesFolder (request))
            {
                folder = fileFromArgument (request.outputArgument);

                // The extra isDirectory check turns an existing plain file at that path into the
                // same failure.
                if (const auto created = folder.createDirectory(); created.failed() || ! folder.isDirectory())
                    return fail (folder.getFullPathName() + ": cannot be created as a folder");
            }

            // The state file is protected along with the inputs, so no output may overwrite it
            // either.
            auto protectedFiles = request.inputs;

            if (request.stateFile != juce::File())
                protectedFiles.add (request.stateFile);

            int failures = 0;
            // checkJobs adds the jobs it rejects to failures and returns the ones to render.
            const auto plan = checkJobs (jobsFor (request, folder), protectedFiles, request.overwrite, terminal, failures);

            const auto summary = renderAll (plan, request.format, request.jobs, terminal);
            failures += summary.failures;
            reportSpeed (summary, static_cast<int> (plan.size()), terminal);
            // Any failure, whether rejected in checking or failed in rendering, makes the exit
            // status 1.
            return failures == 0 ? exitSuccess : exitFailure;
        }
    }

    // --help is honoured only after parsing, so an unknown option is still a usage error. The
    // reference processor is made before the help text because the text reads its ranges.
    int runRender (const juce::StringArray& args)
    {
        ParsedArguments parsed;

        if (const auto result = parseArguments (args, renderOptions(), parsed); result.failed())
            return usageError ("render", result.getErrorMessage());

        TKMurmulineAudioProcessor reference;

        if (parsed.has ("--help"))
        {
            printOut (renderHelp (reference));
            return exitSuccess;
        }

        RenderRequest request;

        if (const auto result = readRequest (parsed, reference, request); result.failed())
            return usageError ("render", result.getErrorMessage());

        // Several inputs with an existing file as -o is a usage error, exit 2, found before any
        // file is touched.
        if (request.inputs.size() > 1 && fileFromArgument (request.outputArgument).existsAsFile())
            return usageError ("render", "-o " + request.outputArgument + " is a file; several inputs need a folder");

        // The cleanup on interrupt is installed only now, just before outputs start being written.
        removeTemporaryOutputsOnInterrupt();
        Terminal terminal (request.quiet);
        return render (request, reference, terminal);
    }
}
