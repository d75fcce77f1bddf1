/*
 * Turns the command-line options that `render` and `batch` share into a RenderDefaults, and writes
 * the help text for them. sharedRenderOptions lists the flags the parser accepts.
 * readSharedOptions fills the defaults through the small parse functions, which a manifest's cells
 * can also call with their own name for errors. loadStateFile and openReport act on the file paths
 * that readSharedOptions only records, so they must be called after it. tidyLeftPartialOutputs and
 * reportSpeed talk to the terminal before and after a run.
 */
#include "RenderOptions.h"
#include "PartialOutputs.h"

#include "Parameters.h"
#include "SceneOption.h"

#include <limits>

namespace murmuline
{
    namespace
    {
        // Caps both --jobs and the CPU-count default; a 128-core machine gets 64 jobs unless told
        // otherwise.
        constexpr int maximumJobs = 64;

        // Targets a delivery could ask for, and the ceilings with them.
        constexpr double quietestTarget = -70.0, loudestTarget = 0.0;
        // Inclusive bounds, checked by parseNumberInRange and printed, rounded, in the help.
        constexpr double lowestCeiling = -30.0, highestCeiling = 0.0;

        // Walks the parameters in userParameterIDs order, not command-line order, and skips every
        // one whose flag is absent. It returns on the first value that fails, so parameters parsed
        // before it stay pushed in settings.parameters.
        juce::Result readSoundFlags (const ParsedArguments& parsed, TKMurmulineAudioProcessor& reference, RenderSettings& settings)
        {
            for (const auto& id : userParameterIDs())
            {
                const auto flag = flagFor (id);

                if (! parsed.has (flag))
                    continue;

                float value = 0.0f;

                if (const auto result = parseAnyParameter (reference, id, parsed.get (flag), flag, value); result.failed())
                    return result;

                // Only values that parsed cleanly reach here; a parameter with no flag gets no
                // entry at all.
                settings.parameters.push_back ({ id, value });
            }

            return juce::Result::ok();
        }

        // Both bounds are allowed. The range in the message is printed with no decimals: "-80" for
        // --loudness gives "--loudness: -80 is out of range (-70 to 0)".
        juce::Result parseNumberInRange (const juce::String& text, const juce::String& name, double minimum, double maximum,
                                         double& value)
        {
            if (! parseNumber (text, value))
                return juce::Result::fail (name + ": \"" + text + "\" is not a number");

            if (value < minimum || value > maximum)
                return juce::Result::fail (name + ": " + text + " is out of range (" + juce::String (minimum, 0)
                                           + " to " + juce::String (maximum, 0) + ")");

            return juce::Result::ok();
        }

        // Applies `parse` to the flag's text when the flag was given.
        template <typename Parse>
        juce::Result readFlag (const ParsedArguments& parsed, const juce::String& flag, Parse&& parse)
        {
            // An absent flag counts as success, so the target keeps whatever readSharedOptions set
            // before.
            return parsed.has (flag) ? parse (parsed.get (flag), flag) : juce::Result::ok();
        }
    }

    // The third field is true for options read with parsed.get and false for switches only tested
    // with parsed.has; the second holds the short form where one exists.
    std::vector<AcceptedOption> sharedRenderOptions()
    {
        std::vector<AcceptedOption> acceptedOptions;

        for (const auto& id : userParameterIDs())
            acceptedOptions.push_back ({ flagFor (id), {}, true });

        for (const auto* name : { "--scene", "--state", "--block", "--bits", "--jobs", "--seed", "--loudness", "--true-peak", "--report", "--stale-after" })
            acceptedOptions.push_back ({ name, {}, true });

        acceptedOptions.push_back ({ "--no-tail", {}, false });
        acceptedOptions.push_back ({ "--force", {}, false });
        acceptedOptions.push_back ({ "--quiet", "-q", false });
        acceptedOptions.push_back ({ "--help", "-h", false });
        return acceptedOptions;
    }

    // Matches the text exactly: "32" without the f, or "24 " with a space, is rejected.
    juce::Result parseBits (const juce::String& text, const juce::String& name, OutputFormat& format)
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

        return juce::Result::fail (name + ": " + text + " is not one of 16, 24, 32f");
    }

    // Sizes from 1 to maximumBlockSize are allowed, both ends included.
    juce::Result parseBlockSize (const juce::String& text, const juce::String& name, int& blockSize)
    {
        if (! parseInteger (text, blockSize))
            return juce::Result::fail (name + ": \"" + text + "\" is not a whole number");

        if (blockSize < 1 || blockSize > maximumBlockSize)
            return juce::Result::fail (name + ": " + text + " is out of range (1 to " + juce::String (maximumBlockSize) + ")");

        return juce::Result::ok();
    }

    juce::Result parseSeed (const juce::String& text, const juce::String& name, std::optional<juce::int64>& seed)
    {
        const auto trimmed = text.trim();

        // Digits only, so no sign is allowed. At most 18 digits keeps the value below the int64
        // maximum of 19 digits, so getLargeIntValue cannot overflow. Leading zeros pass ("007"
        // becomes 7), but 19 digits fail even when the value is small.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 18)
            return juce::Result::fail (name + ": \"" + text + "\" is not a whole number from 0 to 999999999999999999");

        seed = trimmed.getLargeIntValue();
        return juce::Result::ok();
    }

    // Parses into a local, so target.integratedLufs keeps its old value when the text is rejected.
    juce::Result parseLoudness (const juce::String& text, const juce::String& name, LoudnessTarget& target)
    {
        double value = 0.0;
        const auto result = parseNumberInRange (text, name, quietestTarget, loudestTarget, value);

        if (result.wasOk())
            target.integratedLufs = value;

        return result;
    }

    // Allows ceilings from -30 to 0 dBTP. The check that --loudness accompanies it is done in
    // readSharedOptions.
    juce::Result parseTruePeak (const juce::String& text, const juce::String& name, LoudnessTarget& target)
    {
        return parseNumberInRange (text, name, lowestCeiling, highestCeiling, target.truePeakCeilingDbtp);
    }

    // A relative path resolves against the directory the command was run from.
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::Result readSharedOptions (const ParsedArguments& parsed, TKMurmulineAudioProcessor& reference, RenderDefaults& defaults)
    {
        // Switches and plain defaults come first so that the flags parsed below can replace them.
        // With 8 cores and no --jobs, jobs is 8; --no-tail sets the tail to 0 instead of the
        // processor's tail length.
        defaults.overwrite = parsed.has ("--force");
        defaults.quiet = parsed.has ("--quiet");
        defaults.format.tailSeconds = parsed.has ("--no-tail") ? 0.0 : reference.getTailLengthSeconds();
        defaults.jobs = juce::jlimit (1, maximumJobs, juce::SystemStats::getNumCpus());
        defaults.settings.blockSize = defaultBlockSize;

        // Only the path is kept here; loadStateFile reads the file later.
        if (parsed.has ("--state"))
            defaults.stateFile = fileFromArgument (parsed.get ("--state"));

        if (parsed.has ("--report"))
            defaults.reportFile = fileFromArgument (parsed.get ("--report"));

        // The lambdas below capture these references and write straight into defaults.
        auto& format = defaults.format;
        auto& settings = defaults.settings;
        // parseInteger writes into defaults.jobs directly, replacing the CPU-based value.
        const auto readJobs = [&defaults] (const juce::String& text, const juce::String& flag)
        {
            if (! parseInteger (text, defaults.jobs))
                return juce::Result::fail (flag + ": \"" + text + "\" is not a whole number");

            if (defaults.jobs < 1 || defaults.jobs > maximumJobs)
                return juce::Result::fail (flag + ": " + text + " is out of range (1 to " + juce::String (maximumJobs) + ")");

            return juce::Result::ok();
        };

        const auto readStaleAfter = [&defaults] (const juce::String& text, const juce::String& flag)
        {
            // An empty optional from parseDuration means the text was not a time, such as "15m".
            defaults.staleAfter = parseDuration (text);
            return defaults.staleAfter.has_value() ? juce::Result::ok()
                                                   : juce::Result::fail (flag + ": \"" + text + "\" is not a time (say 90s, 15m, 2h or 1d)");
        };

        // Every element of the braced list is evaluated, left to right, before the loop starts. So
        // every given flag is parsed even after one fails, and the loop returns the first failure
        // in list order. --bits is always parsed, with "24" when absent, so the format always gets
        // a bit depth.
        for (const auto& result : { readSoundFlags (parsed, reference, settings),
                                    parseBits (parsed.has ("--bits") ? parsed.get ("--bits") : "24", "--bits", format),
                                    readFlag (parsed, "--block", [&] (const auto& text, const auto& flag) { return parseBlockSize (text, flag, settings.blockSize); }),
                                    readFlag (parsed, "--jobs", readJobs),
                                    readFlag (parsed, "--stale-after", readStaleAfter),
                                    readFlag (parsed, "--seed", [&] (const auto& text, const auto& flag) { return parseSeed (text, flag, settings.seed); }),
                                    readFlag (parsed, "--loudness", [&] (const auto& text, const auto& flag) { return parseLoudness (text, flag, format.loudness); }),
                                    readFlag (parsed, "--true-peak", [&] (const auto& text, const auto& flag) { return parseTruePeak (text, flag, format.loudness); }) })
            if (result.failed())
                return result;

        // Runs only once every flag above has parsed cleanly, and receives defaults with those
        // values already in them.
        if (parsed.has ("--scene"))
            if (const auto result = readSceneOption (parsed.get ("--scene"), reference, defaults); result.failed())
                return result;

        // Checked after parsing, so a malformed --true-peak value reports its own error first.
        if (parsed.has ("--true-peak") && ! parsed.has ("--loudness"))
            return juce::Result::fail ("--true-peak: the ceiling applies to --loudness, which is not given");

        // Loudness is measured only when a report was asked for; a default-constructed File means
        // none was given.
        format.measureLoudness = defaults.reportFile != juce::File();
        return juce::Result::ok();
    }

    // Succeeds and does nothing when no --state was given; otherwise it fills settings.state.
    juce::Result loadStateFile (TKMurmulineAudioProcessor& reference, RenderDefaults& defaults)
    {
        if (defaults.stateFile == juce::File())
            return juce::Result::ok();

        return readStateFile (reference, defaults.stateFile, defaults.settings.state);
    }

    std::unique_ptr<ReportWriter> openReport (const RenderDefaults& defaults, juce::String& error)
    {
        // Returns null and leaves error untouched when no report was asked for. The caller can
        // tell this apart from a failed create by checking reportFile.
        if (defaults.reportFile == juce::File())
            return nullptr;

        return ReportWriter::create (defaults.reportFile, error);
    }

    namespace
    {
        // One option of the help: its flag and placeholder in a column of 19, then its text,
        // whose later lines the caller indents.
        juce::String helpLine (const juce::String& flagAndPlaceholder, const juce::String& text)
        {
            // Two spaces plus the flag. A lead shorter than 21 characters, say "  --seed N" (10),
            // is padded to 21 so the text follows on the same line. A longer one, say 25
            // characters, stands alone and its text starts the next line after 21 spaces.
            const auto lead = "  " + flagAndPlaceholder;
            return lead.length() < 21 ? lead.paddedRight (' ', 21) + text + "\n"
                                      : lead + "\n" + juce::String::repeatedString (" ", 21) + text + "\n";
        }

        juce::String number (double value)
        {
            // Help shows whole numbers: -70.0 prints as "-70".
            return juce::String (juce::roundToInt (value));
        }
    }

    // The ranges and choices come from the reference processor, so the help follows the
    // parameters' own definitions. Continuation lines are hard-coded with 21 spaces to line up
    // with helpLine.
    juce::String soundOptionsHelp (TKMurmulineAudioProcessor& reference)
    {
        auto range = [&reference] (const juce::String& id) { return describeRange (reference, id); };
        auto flag = [] (const juce::String& id, const char* placeholder) { return flagFor (id) + " " + placeholder; };

        return juce::String ("Sound (in the parameters' own units; a value out of range is an error):\n")
             + helpLine (flag (styleID, "S"), "style index or name, e.g. 7 or \"iPhone 12\"; " + range (styleID))
             + "                     (murmuline styles lists them)\n"
             + helpLine (flag (strengthID, "PCT"), "how much of the style replaces the input; " + range (strengthID))
             + helpLine (flag (lofiID, "PCT"), "lo-fi degradation; " + range (lofiID))
             + helpLine (flag (inputID, "DB"), "input gain; " + range (inputID))
             + helpLine (flag (mixID, "PCT"), "processed against unprocessed; " + range (mixID))
             + helpLine (flag (outputID, "DB"), "output gain; " + range (outputID))
             + helpLine (flag (callCodecID, "C"), "the call's codec, index or name, e.g. 3 or \"Opus 8k\"; default Off")
             + "                     (murmuline codecs lists them)\n"
             + helpLine (flag (packetLossID, "PCT"), "packets lost on the network; " + range (packetLossID))
             + helpLine (flag (voiceProcessingID, "STEP"), "the talker's phone cleaning the voice before the codec:")
             + "                     " + describeChoices (reference, voiceProcessingID) + "; default Off\n"
             + helpLine (flag (dtxID, "on|off"), "the codec stops sending in pauses and the far end makes")
             + "                     comfort noise, where it can (murmuline codecs says which); default off\n"
             + helpLine (flag (jitterID, "MS"), "how unevenly packets arrive, in ms: the playout buffer follows,")
             + "                     hurrying and dragging the voice; " + range (jitterID) + "\n"
             + "  --scene S          start from a scene: a factory scene's index or name, one of\n"
               "                     your scenes by name, or a scene file (murmuline scenes lists\n"
               "                     them); the flags above override its values\n"
               "  --state FILE       start from a state saved by the plug-in; the flags above\n"
               "                     override its values\n"
               "  --seed N           the lo-fi stage's randomness starts from N (0 or more), so\n"
               "                     that lo-fi renders come out the same every time\n";
    }

    juce::String outputOptionsHelp (TKMurmulineAudioProcessor& reference)
    {
        // The tail length is the processor's, with one decimal. The true-peak default printed is
        // that of a default-constructed LoudnessTarget.
        return juce::String ("  --bits B           16, 24 or 32f (32-bit float); default 24\n")
             + "  --no-tail          end with the input instead of adding the " + juce::String (reference.getTailLengthSeconds(), 1) + " s tail\n"
             + "  --loudness LUFS    normalise each output to this integrated loudness (EBU R128),\n"
               "                     by gain alone, " + number (quietestTarget) + " to " + number (loudestTarget) + "\n"
               "  --true-peak DBTP   with --loudness, the true peak is never taken above this;\n"
               "                     " + number (lowestCeiling) + " to " + number (highestCeiling) + ", default "
             + number (LoudnessTarget().truePeakCeilingDbtp) + "\n"
               "  --report FILE      a record of every file, as .csv or .json\n"
               "  --force            overwrite existing outputs; an input is never overwritten\n"
               "  --stale-after T    also remove partial outputs another host's run left and no\n"
               "                     one has written for T (90s, 15m, 2h, 1d); those this\n"
               "                     host's killed runs left go in any case\n";
    }

    juce::String processingOptionsHelp()
    {
        // Uses the same constants that parseBlockSize checks against.
        return "  --block N          host block size in samples, 1 to " + juce::String (maximumBlockSize)
             + ", default " + juce::String (defaultBlockSize) + "\n"
               "  --jobs N           files rendered at once; default: one per core\n"
               "  -q, --quiet        no progress bar and no warnings\n"
               "  -h, --help         show this help\n";
    }

    void tidyLeftPartialOutputs (const std::vector<PlannedRender>& plan, const RenderDefaults& defaults, Terminal& terminal)
    {
        // Gathers only this plan's outputs, so partial files of other outputs in the same folders
        // are not considered.
        juce::Array<juce::File> outputs;
        for (const auto& planned : plan)
            outputs.add (planned.job.output);

        // Prints nothing when no file was removed; the noun is singular for exactly one.
        if (const auto removed = removeLeftPartialOutputs (outputs, defaults.staleAfter); removed > 0)
            terminal.summary ("removed " + juce::String (removed) + (removed == 1 ? " partial output" : " partial outputs")
                              + " that a killed run left");
    }

    void reportSpeed (const BatchSummary& summary, int numFiles, Terminal& terminal)
    {
        // Silent when no files were planned or the run took no longer than progressDelaySeconds.
        if (numFiles == 0 || summary.wallSeconds <= progressDelaySeconds)
            return;

        // Counts the rendered files against all planned ones. 120 s of audio in 10 s reads "12.0x
        // real time".
        terminal.summary ("rendered " + juce::String (summary.rendered) + " of " + juce::String (numFiles)
                          + (numFiles == 1 ? " file, " : " files, ") + juce::String (summary.audioSeconds, 1) + " s of audio in "
                          + juce::String (summary.wallSeconds, 1) + " s ("
                          + juce::String (summary.audioSeconds / summary.wallSeconds, 1) + "x real time)");
    }
}
