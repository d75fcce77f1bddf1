/*
 * Implements the render command. runRender parses the arguments, answers --help, reads the request
 * and then hands over to render for the file work. render loads any state file, saves the settings
 * as a plug-in state when asked, and settles on a single output file or a folder. It then plans
 * one job per input against the reference processor, checks the jobs against the files that must
 * not be overwritten, clears partial outputs left by earlier runs, renders everything and reports.
 * Problems with the command line come back through usageError; failures in the file work give
 * exitFailure.
 */
#include "Commands.h"

#include "Parameters.h"
#include "RenderOptions.h"
#include "TemporaryOutput.h"

namespace murmuline
{
    namespace
    {
        // Everything the render command was asked to do.
        struct RenderRequest
        {
            RenderDefaults defaults;
            juce::Array<juce::File> inputs;
            juce::String outputArgument;
            juce::File saveStateFile;
        };

        std::vector<AcceptedOption> renderOptions()
        {
            auto acceptedOptions = sharedRenderOptions();
            acceptedOptions.push_back ({ "-o", {}, true });
            acceptedOptions.push_back ({ "--save-state", {}, true });
            return acceptedOptions;
        }

        juce::String renderHelp (TKMurmulineAudioProcessor& reference)
        {
            // The help is built from the reference processor, so the lists of sound and output
            // options describe that processor's parameters.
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
                "\n")
                + soundOptionsHelp (reference)
                + "  --save-state FILE  write the settings used as a plug-in state\n"
                  "\n"
                  "Output:\n"
                  "  -o PATH            output file, or folder (created when missing)\n"
                + outputOptionsHelp (reference)
                + "\n"
                  "Processing:\n"
                + processingOptionsHelp()
                + "\n"
                  "Lo-fi adds noise from a random source, so renders with lo-fi above 0 differ\n"
                  "slightly from run to run unless --seed is given; all other settings render\n"
                  "identically every time.\n"
                  "The codec's delay is removed: the output lines up with the input.\n"
                  "Outputs are written to a hidden file beside them and renamed into place when\n"
                  "complete: a failed or interrupted render leaves no partial file. Each carries\n"
                  "its settings (murmuline info shows them).\n"
                  "\n"
                  "Exit status: 0 all files rendered, 1 some file failed, 2 wrong usage.\n";
        }

        // Reads everything that can be checked without touching a file.
        juce::Result readRequest (const ParsedArguments& parsed, TKMurmulineAudioProcessor& reference, RenderRequest& request)
        {
            // The positional arguments are the input paths, and at least one is required.
            if (parsed.positional.isEmpty())
                return juce::Result::fail ("no input files");

            if (! parsed.has ("-o"))
                return juce::Result::fail ("no output given (-o FILE or -o DIR)");

            for (const auto& path : parsed.positional)
                request.inputs.add (fileFromArgument (path));

            request.outputArgument = parsed.get ("-o");

            if (parsed.has ("--save-state"))
                request.saveStateFile = fileFromArgument (parsed.get ("--save-state"));

            // The remaining options are read by the shared reader, and its result is returned as
            // it is.
            return readSharedOptions (parsed, reference, request.defaults);
        }

        bool namesFolder (const RenderRequest& request)
        {
            // A folder is meant when there are several inputs, when the argument ends in a
            // separator, or when it already names a folder. For example, "-o out/" with one input
            // gives out/NAME.wav even before out exists.
            return request.inputs.size() > 1
                || request.outputArgument.endsWithChar ('/')
                || request.outputArgument.endsWithChar (juce::File::getSeparatorChar())
                || fileFromArgument (request.outputArgument).isDirectory();
        }

        std::vector<PlannedRender> jobsFor (const RenderRequest& request, const juce::File& folder, TKMurmulineAudioProcessor& reference)
        {
            std::vector<PlannedRender> planned;

            for (int i = 0; i < request.inputs.size(); ++i)
            {
                const auto& input = request.inputs.getReference (i);
                // A default File means a single named output. With a folder, the input "take
                // 3.flac" gives "DIR/take 3.wav".
                const auto output = folder == juce::File() ? fileFromArgument (request.outputArgument)
                                                           : folder.getChildFile (input.getFileNameWithoutExtension() + ".wav");
                planned.push_back (planRender (reference, { input, output, request.defaults.settings, request.defaults.format, {} }));
            }

            return planned;
        }

        juce::Result saveState (const RenderRequest& request)
        {
            const auto& target = request.saveStateFile;

            auto inputs = request.inputs;
            inputs.add (request.defaults.stateFile);

            for (const auto& input : inputs)
                if (isSameFile (target, input))
                    return juce::Result::fail (target.getFullPathName() + ": is an input; an input is never overwritten");

            // An existing target is refused unless overwriting was asked for.
            if (target.exists() && ! request.defaults.overwrite)
                return juce::Result::fail (target.getFullPathName() + ": already exists (--force overwrites it)");

            // The state is saved from a processor of its own, so the reference stays as
            // loadStateFile left it.
            TKMurmulineAudioProcessor processor;
            applySettings (processor, request.defaults.settings);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return writeFileInPlace (target, state);
        }

        // The file work, once the command line is known to be right.
        int render (RenderRequest& request, TKMurmulineAudioProcessor& reference, Terminal& terminal)
        {
            auto fail = [&terminal] (const juce::String& message)
            {
                terminal.error (message);
                return exitFailure;
            };

            // The state file is loaded into the reference before any job is planned, because
            // planRender works from the reference.
            if (const auto loaded = loadStateFile (reference, request.defaults); loaded.failed())
                return fail (loaded.getErrorMessage());

            if (request.saveStateFile != juce::File())
            {
                if (const auto saved = saveState (request); saved.failed())
                    return fail (saved.getErrorMessage());
            }

            juce::File folder;

            if (namesFolder (request))
            {
                folder = fileFromArgument (request.outputArgument);

                // Another render may create it at the same moment: what counts is that it is there.
                folder.createDirectory();

                if (! folder.isDirectory())
                    return fail (folder.getFullPathName() + ": cannot be created as a folder");
            }

            // The inputs and the state file are passed to checkJobs as files that no job may write
            // to.
            auto protectedFiles = request.inputs;

            if (request.defaults.stateFile != juce::File())
                protectedFiles.add (request.defaults.stateFile);

            juce::String reportError;
            // An error in opening the report stops the command before any file is rendered.
            auto report = openReport (request.defaults, reportError);

            if (reportError.isNotEmpty())
                return fail (reportError);

            int failures = 0;
            // checkJobs adds its own failures through its reference parameter, and the rendering
            // failures are added to them afterwards.
            const auto plan = checkJobs (jobsFor (request, folder, reference), protectedFiles, request.defaults.overwrite,
                                         terminal, report.get(), failures);
            // Leftovers are cleared before this run writes partial outputs of its own.
            tidyLeftPartialOutputs (plan, request.defaults, terminal);

            const auto summary = renderAll (plan, request.defaults.jobs, terminal, report.get());
            failures += summary.failures;
            reportSpeed (summary, static_cast<int> (plan.size()), terminal);

            // The report's health is checked only after all rendering. A failed write to the
            // report turns the exit into a failure even when every file rendered.
            if (report != nullptr && ! report->isHealthy())
                return fail (request.defaults.reportFile.getFullPathName() + ": writing the report failed (is the disk full?)");

            // The command succeeds only when neither the checks nor the rendering failed.
            return failures == 0 ? exitSuccess : exitFailure;
        }
    }

    int runRender (const juce::StringArray& args)
    {
        ParsedArguments parsed;

        if (const auto result = parseArguments (args, renderOptions(), parsed); result.failed())
            return usageError ("render", result.getErrorMessage());

        // The reference processor is built before --help is answered, because the help text reads
        // its parameters.
        TKMurmulineAudioProcessor reference;

        if (parsed.has ("--help"))
        {
            printOut (renderHelp (reference));
            return exitSuccess;
        }

        RenderRequest request;

        if (const auto result = readRequest (parsed, reference, request); result.failed())
            return usageError ("render", result.getErrorMessage());

        // Checked here, before any file work, so that it is reported as wrong usage.
        if (request.inputs.size() > 1 && fileFromArgument (request.outputArgument).existsAsFile())
            return usageError ("render", "-o " + request.outputArgument + " is a file; several inputs need a folder");

        // Installed only after the command line has been accepted, and before any output is
        // written.
        removeTemporaryOutputsOnInterrupt();
        Terminal terminal (request.defaults.quiet);
        return render (request, reference, terminal);
    }
}
