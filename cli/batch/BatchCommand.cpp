/*
 * Runs the batch command. It parses the shared render options plus --shard and --skip-done, then
 * renders the rows of a CSV manifest. runBatchRequest fixes the order of steps: load the state
 * file, read and check the whole manifest, refuse a report that is an input or the manifest, open
 * the report, keep this shard's rows, drop finished rows, create output folders, check paths, then
 * render and summarise. A manifest problem stops everything before any file is written, returning
 * exitUsage. Rejected or failed rows, an unwritable report, or a folder that cannot be made return
 * exitFailure.
 */
#include "Commands.h"

#include "Manifest.h"
#include "TemporaryOutput.h"

namespace murmuline
{
    namespace
    {
        struct BatchRequest
        {
            RenderDefaults defaults;
            juce::File manifest;
            bool skipDone = false;
            // shard counts from 1, and one shard of one is the whole manifest.
            int shard = 1, numShards = 1;
        };

        std::vector<AcceptedOption> batchOptions()
        {
            auto acceptedOptions = sharedRenderOptions();
            acceptedOptions.push_back ({ "--shard", {}, true });
            acceptedOptions.push_back ({ "--skip-done", {}, false });
            return acceptedOptions;
        }

        juce::String batchHelp (TKMurmulineAudioProcessor& reference)
        {
            return juce::String (
                "Usage: murmuline batch MANIFEST [options]\n"
                "\n"
                "Renders every row of MANIFEST, a CSV file (RFC 4180, UTF-8) whose header row names\n"
                "its columns: input and output (paths relative to the manifest's folder), and any\n"
                "of " + manifestColumns().joinIntoString (", ", 2) + ".\n"
                "The parameter columns take what their flags take; tail is yes or no. An empty\n"
                "cell takes the command line's value, which takes the default. The whole manifest\n"
                "is checked before anything is rendered: a bad cell, two rows writing one output\n"
                "or an output that is an input stops it with exit status 2.\n"
                "\n"
                "Defaults for every row:\n")
                + soundOptionsHelp (reference)
                + outputOptionsHelp (reference)
                + "\n"
                  "Batches:\n"
                  "  --skip-done        skip a row whose output exists and carries the row's\n"
                  "                     settings: a stopped batch starts again where it stopped\n"
                  "  --shard K/N        render only shard K of N: rows K, K+N, K+2N... of the\n"
                  "                     manifest, so that N processes render each row once\n"
                  "\n"
                  "Processing:\n"
                + processingOptionsHelp()
                + "\n"
                  "Outputs appear whole or not at all. With --seed (or a seed column) lo-fi\n"
                  "renders are identical on any machine and in any shard.\n"
                  "\n"
                  "Exit status: 0 every row rendered or skipped, 1 some row failed, 2 wrong usage\n"
                  "or a bad manifest.\n";
        }

        juce::Result readShard (const juce::String& text, BatchRequest& request)
        {
            // "2/4" splits into "2" and "4", meaning shard 2 of 4, while "0/3", "5/4" and text
            // without a slash are refused.
            const auto k = text.upToFirstOccurrenceOf ("/", false, false);
            const auto n = text.fromFirstOccurrenceOf ("/", false, false);

            // The slash test comes first, so text without one is refused before either half is
            // parsed.
            if (! text.contains ("/") || ! parseInteger (k, request.shard) || ! parseInteger (n, request.numShards)
                || request.numShards < 1 || request.shard < 1 || request.shard > request.numShards)
                return juce::Result::fail ("--shard: \"" + text + "\" is not K/N with 1 <= K <= N");

            return juce::Result::ok();
        }

        juce::Result readRequest (const ParsedArguments& parsed, TKMurmulineAudioProcessor& reference, BatchRequest& request)
        {
            // Exactly one manifest is accepted; none and several get different messages.
            if (parsed.positional.size() != 1)
                return juce::Result::fail (parsed.positional.isEmpty() ? "no manifest given" : "one manifest at a time");

            request.manifest = fileFromArgument (parsed.positional[0]);
            request.skipDone = parsed.has ("--skip-done");

            if (parsed.has ("--shard"))
                if (const auto result = readShard (parsed.get ("--shard"), request); result.failed())
                    return result;

            return readSharedOptions (parsed, reference, request.defaults);
        }

        // With --skip-done, a row whose output already says it was made with the row's settings
        // is done; it goes into the report as skipped.
        std::vector<PlannedRender> withoutDone (const std::vector<PlannedRender>& rows, ReportWriter* report, int& skipped)
        {
            std::vector<PlannedRender> toRender;

            for (const auto& row : rows)
            {
                // A row counts as done only when its output exists as a file and the provenance
                // stored in it equals the row's, so changing any recorded setting renders the row
                // again.
                if (row.job.output.existsAsFile() && readProvenanceText (row.job.output) == row.job.provenance)
                {
                    ++skipped;

                    if (report != nullptr)
                        report->write ({ row.line, row.inputText, row.outputText, row.settings, RenderOutcome(), 0.0, "skipped" });

                    continue;
                }

                toRender.push_back (row);
            }

            return toRender;
        }

        juce::Result createOutputFolders (const std::vector<PlannedRender>& rows)
        {
            for (const auto& row : rows)
            {
                const auto folder = row.job.output.getParentDirectory();

                // Another shard may create it at the same moment: what counts is that it is there.
                folder.createDirectory();

                // Success is judged by the folder being there afterwards, not by createDirectory's
                // result. The first folder that is still missing stops the whole batch before
                // anything renders.
                if (! folder.isDirectory())
                    return juce::Result::fail (row.where() + folder.getFullPathName() + ": cannot be created as a folder");
            }

            return juce::Result::ok();
        }

        int runBatchRequest (BatchRequest& request, TKMurmulineAudioProcessor& reference, Terminal& terminal)
        {
            // The state file is loaded into reference and defaults before readManifest, which
            // receives both.
            if (const auto loaded = loadStateFile (reference, request.defaults); loaded.failed())
                return usageError ("batch", loaded.getErrorMessage());

            const auto manifest = readManifest (request.manifest, reference, request.defaults);

            if (! manifest.problems.isEmpty())
            {
                // Every problem is printed, then one count line: 1 gives "1 problem", 3 gives "3
                // problems".
                for (const auto& problem : manifest.problems)
                    terminal.error (request.manifest.getFullPathName() + " " + problem);

                terminal.error ("the manifest has " + juce::String (manifest.problems.size())
                                + (manifest.problems.size() == 1 ? " problem" : " problems") + "; nothing was rendered");
                return exitUsage;
            }

            const auto& reportFile = request.defaults.reportFile;
            // The manifest itself starts the protected list, so no row can write over it.
            juce::Array<juce::File> protectedFiles { request.manifest };

            for (const auto& row : manifest.rows)
            {
                protectedFiles.add (row.job.input);

                // Paths are compared first, then file identities. A report at an input's path is
                // caught whether or not it exists yet, and a link to the input is caught once both
                // exist.
                if (reportFile != juce::File() && (reportFile == row.job.input || isSameFile (reportFile, row.job.input)))
                    return usageError ("batch", "--report: " + reportFile.getFullPathName() + " is the input of line " + juce::String (row.line));
            }

            if (reportFile != juce::File() && isSameFile (reportFile, request.manifest))
                return usageError ("batch", "--report: " + reportFile.getFullPathName() + " is the manifest");

            juce::String reportError;
            auto report = openReport (request.defaults, reportError);

            // openReport signals failure through reportError. report can also be null without an
            // error, so every later use checks for null.
            if (reportError.isNotEmpty())
            {
                terminal.error (reportError);
                return exitFailure;
            }

            if (report != nullptr)
                protectedFiles.add (reportFile);

            // Sharding comes before --skip-done, so each process inspects only its own rows'
            // outputs.
            auto rows = shardOf (manifest.rows, request.shard, request.numShards);
            int skipped = 0, failures = 0;

            if (request.skipDone)
                rows = withoutDone (rows, report.get(), skipped);

            // Folders are made for every remaining row, including rows that checkJobs may still
            // reject.
            if (const auto created = createOutputFolders (rows); created.failed())
            {
                terminal.error (created.getErrorMessage());
                return exitFailure;
            }

            // failures starts at zero, collects the path rejections here, and then adds the render
            // failures from summary.
            const auto plan = checkJobs (rows, protectedFiles, request.defaults.overwrite, terminal, report.get(), failures);
            tidyLeftPartialOutputs (plan, request.defaults, terminal);
            const auto summary = renderAll (plan, request.defaults.jobs, terminal, report.get());
            failures += summary.failures;
            reportSpeed (summary, static_cast<int> (plan.size()), terminal);

            if (skipped > 0)
                terminal.summary ("skipped " + juce::String (skipped) + (skipped == 1 ? " row" : " rows") + " already rendered");

            // Checked after all rendering, so a report that failed to write turns the run into a
            // failure even when every row rendered.
            if (report != nullptr && ! report->isHealthy())
            {
                terminal.error (reportFile.getFullPathName() + ": writing the report failed (is the disk full?)");
                return exitFailure;
            }

            // Skipped rows are not failures, so a batch that skipped every row still succeeds.
            return failures == 0 ? exitSuccess : exitFailure;
        }
    }

    int runBatch (const juce::StringArray& args)
    {
        ParsedArguments parsed;

        if (const auto result = parseArguments (args, batchOptions(), parsed); result.failed())
            return usageError ("batch", result.getErrorMessage());

        // One processor serves as the reference for the help text, option reading and every row's
        // settings.
        TKMurmulineAudioProcessor reference;

        // Help is handled before the request is read, so --help works without a manifest.
        if (parsed.has ("--help"))
        {
            printOut (batchHelp (reference));
            return exitSuccess;
        }

        BatchRequest request;

        if (const auto result = readRequest (parsed, reference, request); result.failed())
            return usageError ("batch", result.getErrorMessage());

        // Set up only once the request is valid, and before any output is rendered.
        removeTemporaryOutputsOnInterrupt();
        Terminal terminal (request.defaults.quiet);
        return runBatchRequest (request, reference, terminal);
    }
}
