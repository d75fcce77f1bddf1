// murmuline batch and what came with it, run as a pipeline would run it: manifests, loudness
// to a target, reports, the settings each file carries, seeds, shards and restarts.

#include "ToolTest.h"

#include <ebur128.h>

#include <csignal>
#include <set>

using namespace tooltest;

namespace
{
    // Figures the test measures itself from a decoded file: integrated loudness in LUFS from
    // libebur128's global measure, and the highest channel's true peak converted to dBTP.
    struct Loudness
    {
        double integrated = 0.0, truePeak = 0.0;
    };

    // libebur128 called here directly, on the decoded file: the test's own measurement.
    Loudness measure (const juce::File& file)
    {
        // Decodes through the same reader the other helpers use, so the channel count and rate
        // handed to libebur128 are those of the output file itself.
        const auto decoded = readAudio (file);
        const auto channels = decoded.audio.getNumChannels();
        auto* state = ebur128_init ((unsigned int) channels, (unsigned long) decoded.sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        // libebur128 takes interleaved frames, so the planar buffer is copied frame by frame.
        // Sample i of channel c lands at i * channels + c; in stereo, sample 3 of channel 1 goes
        // to index 7.
        std::vector<float> interleaved ((size_t) (decoded.audio.getNumSamples() * channels));

        for (int i = 0; i < decoded.audio.getNumSamples(); ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = decoded.audio.getSample (c, i);

        // The count passed is frames (samples per channel), not the length of the interleaved
        // vector.
        ebur128_add_frames_float (state, interleaved.data(), (size_t) decoded.audio.getNumSamples());
        Loudness result;
        ebur128_loudness_global (state, &result.integrated);
        double peak = 0.0;

        // True peak is kept per channel; the loudest channel gives the file's figure, still linear
        // at this point.
        for (int c = 0; c < channels; ++c)
        {
            double channelPeak = 0.0;
            ebur128_true_peak (state, (unsigned int) c, &channelPeak);
            peak = std::max (peak, channelPeak);
        }

        // Linear to dB: a linear peak of 0.5 gives 20 * log10 (0.5), about -6.02 dBTP.
        result.truePeak = 20.0 * std::log10 (peak);
        // ebur128_destroy frees the state and takes its address, so the state is used only before
        // this line.
        ebur128_destroy (&state);
        return result;
    }

    // The audio alone: the fmt and data chunks, whatever metadata the file carries.
    juce::MemoryBlock audioOf (const juce::File& file)
    {
        // Walks the RIFF chunks of a WAV file and keeps only the fmt and data chunks, headers
        // included. Comparing two of these blocks tells whether the audio matches while ignoring
        // the settings a file carries in other chunks.
        const auto bytes = bytesOf (file);
        juce::MemoryBlock audio;
        const auto* data = static_cast<const char*> (bytes.getData());

        // Chunks start after the 12-byte RIFF header. The loop runs only while a whole 8-byte
        // chunk header (4-byte id, 4-byte little-endian size) fits in what remains.
        for (size_t i = 12; i + 8 <= bytes.getSize();)
        {
            const auto id = juce::String (data + i, 4);
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + i + 4);

            if (id == "fmt " || id == "data")
                audio.append (data + i, juce::jmin (size + 8, bytes.getSize() - i));

            // Chunk bodies are padded to an even length: a chunk of size 5 advances the offset by
            // 8 + 5 + 1 = 14.
            i += 8 + size + (size & 1);
        }

        return audio;
    }

    // How many rows of a CSV report have each status.
    std::map<juce::String, int> statusCounts (const juce::File& report)
    {
        // trimEnd drops the final newline, so no empty last row is counted. The header is split
        // with the quote character so that quoted cells holding commas stay whole.
        const auto lines = juce::StringArray::fromLines (report.loadFileAsString().trimEnd());
        const auto header = juce::StringArray::fromTokens (lines[0], ",", "\"");
        std::map<juce::String, int> counts;

        // Each data row adds one to the count of whatever its status cell holds; the status column
        // is found by name in the header, not by position.
        for (int i = 1; i < lines.size(); ++i)
            ++counts[juce::StringArray::fromTokens (lines[i], ",", "\"")[header.indexOf ("status")]];

        return counts;
    }

    // Fixture over ToolTest that adds the batch command and helpers. Every path it makes lies
    // under the test's work folder.
    class BatchTest : public ToolTest
    {
    protected:
        // The two inserts at index 0 run in reverse order, so the arguments end up as "batch", the
        // manifest path, then the caller's own arguments.
        ToolResult batch (const juce::File& manifest, juce::StringArray args = {})
        {
            args.insert (0, manifest.getFullPathName());
            args.insert (0, "batch");
            return run (args);
        }

        // Creates any missing parent folders, so a manifest can be written into a subfolder that
        // the inputs and outputs are then resolved against. The file's text is replaced whole.
        juce::File writeManifest (const juce::String& relative, const juce::String& text)
        {
            const auto file = work.getChildFile (relative);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
            return file;
        }

        // Loud and peaky: a crest far above speech, so that a loud target meets the ceiling first.
        juce::File makeClicks (const juce::String& name)
        {
            // 48000 samples at 48 kHz of quiet noise: a gain of 0.1 keeps its level low.
            auto audio = test::speechShapedNoise (48000.0, 1, 48000, 3);
            audio.applyGain (0.1f);

            // Spikes of 0.95 every 9600 samples from sample 1000, at 1000, 10600, 20200, 29800 and
            // 39400. Five clicks give a high true peak over a low integrated loudness.
            for (int i = 1000; i < audio.getNumSamples(); i += 9600)
                audio.setSample (0, i, 0.95f);

            const auto file = work.getChildFile (name);
            writeWav (file, audio, 48000.0);
            return file;
        }

        std::vector<juce::File> renderedIn (const juce::File& folder)
        {
            std::vector<juce::File> files;

            // Not recursive, and hidden files are skipped: partial outputs whose names start with
            // a dot are not counted as rendered files.
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
                files.push_back (entry.getFile());

            return files;
        }
    };

    //==============================================================================
    // Each row comes out as `murmuline render` makes it from the same settings, byte for byte:
    // quoted names with commas and quotes, empty cells taking the command line's values, every
    // column, paths relative to the manifest's folder wherever the batch is started from.
    TEST_F (BatchTest, RowsRenderAsTheRenderCommandDoesWithTheSameSettings)
    {
        // Two inputs in the manifest's folder, one of them with a comma and quotes in its name. A
        // render first saves lines/call.state, which row c then loads through its state column.
        makeInput ("lines/plain.wav", 1, 48000.0, 0.6);
        makeInput ("lines/odd, \"quoted\" name.wav", 2, 44100.0, 0.5);
        run ({ "render", path ("lines/plain.wav"), "-o", path ("state-source.wav"), "--style", "9", "--save-state", path ("lines/call.state") });

        // The rows mix CRLF and LF line endings, doubled quotes inside a quoted field, a quoted
        // output name with a comma, and trailing empty cells, all in one parse.
        const auto manifest = writeManifest ("lines/manifest.csv",
            "input,output,style,strength,lofi,input_gain,mix,output_gain,codec,loss,state,bits,tail,block,seed,loudness,true_peak\r\n"
            "plain.wav,out/a.wav,,,,,,,,,,,,,,,\r\n"
            "\"odd, \"\"quoted\"\" name.wav\",out/b.wav,iPhone 12,80,35,-3,90,2,Opus 8k,5,,32f,no,256,11,,\r\n"
            "plain.wav,out/c.wav,3,,,,,,,,call.state,16,yes,,,-20,-2\n"
            "plain.wav,\"out/d, with comma.wav\",,,,,,,G.711 A-law,,,,,,,,\n");

        // The command line gives --style 14 and --mix 95; these fill a row only where its own cell
        // is empty.
        const auto result = batch (manifest, { "--style", "14", "--mix", "95" });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // Each row's render flags written out by hand. Row a takes both command-line values; row b
        // overrides both and turns tail "no" into --no-tail; row c keeps mix 95 but its own style,
        // with the state path resolved against the manifest's folder; row d takes the defaults
        // plus its codec.
        struct Expected { const char* output; const char* input; juce::StringArray flags; };
        const Expected expected[] {
            { "out/a.wav", "plain.wav", { "--style", "14", "--mix", "95" } },
            { "out/b.wav", "odd, \"quoted\" name.wav", { "--style", "iPhone 12", "--strength", "80", "--lofi", "35", "--input", "-3", "--mix", "90",
                                                          "--output", "2", "--codec", "Opus 8k", "--loss", "5", "--bits", "32f", "--no-tail",
                                                          "--block", "256", "--seed", "11" } },
            { "out/c.wav", "plain.wav", { "--style", "3", "--mix", "95", "--state", path ("lines/call.state"), "--bits", "16",
                                          "--loudness", "-20", "--true-peak", "-2" } },
            { "out/d, with comma.wav", "plain.wav", { "--style", "14", "--mix", "95", "--codec", "G.711 A-law" } },
        };

        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.output);
            // The input is resolved against the lines folder, as the manifest's relative names
            // are. --force lets single.wav be replaced on each pass of the loop.
            auto args = juce::StringArray { "render", work.getChildFile ("lines").getChildFile (e.input).getFullPathName(),
                                            "-o", path ("single.wav"), "--force" };
            args.addArray (e.flags);
            const auto single = run (args);
            ASSERT_EQ (single.exitCode, 0) << single.err;

            const auto rendered = work.getChildFile ("lines").getChildFile (e.output);
            ASSERT_TRUE (rendered.existsAsFile());

            // Loudness normalisation measures a render with a seed of its own: only its audio is fixed.
            if (juce::String (e.output) == "out/c.wav")
                EXPECT_EQ (audioOf (rendered), audioOf (work.getChildFile ("single.wav")));
            else
                EXPECT_EQ (bytesOf (rendered), bytesOf (work.getChildFile ("single.wav")));
        }
    }

    // A bad manifest is refused whole: every problem named by line and column, exit status 2,
    // and not one file written.
    TEST_F (BatchTest, BadManifestsAreRefusedWholeNamingLineAndColumn)
    {
        makeInput ("in.wav", 1, 48000.0, 0.3);
        struct Case { const char* text; const char* expected; };
        const Case cases[] {
            { "input,output,volume\nin.wav,o.wav,3\n", "line 1, column 3: unknown column \"volume\"" },
            { "input,style\nin.wav,3\n", "line 1: no \"output\" column" },
            { "input,output,strength\nin.wav,o.wav,50\nin.wav,p.wav,150\n", "line 3: column strength: 150 is out of range (0 to 100)" },
            { "input,output,codec\nin.wav,o.wav,Speex\n", "line 2: column codec: unknown codec \"Speex\"" },
            { "input,output,bits\nin.wav,o.wav,20\n", "line 2: column bits: 20 is not one of 16, 24, 32f" },
            { "input,output,tail\nin.wav,o.wav,maybe\n", "line 2: column tail: \"maybe\" is not yes or no" },
            { "input,output,seed\nin.wav,o.wav,-4\n", "line 2: column seed:" },
            { "input,output,true_peak\nin.wav,o.wav,-2\n", "line 2: column true_peak: the ceiling applies to a loudness" },
            { "input,output\nin.wav,o.wav\n\"in.wav,p.wav\n", "line 3: a quoted field is never closed" },
            { "input,output\nin.wav,o\"x.wav\n", "line 2: a quote inside an unquoted field" },
            { "input,output\nin.wav,o.wav,extra\n", "line 2: 3 fields where the header has 2" },
            { "input,output\nin.wav,o.wav\nin.wav,o.wav\n", "line 3: column output: o.wav is also written by line 2" },
            { "input,output\nin.wav,o.wav\no.wav,in.wav\n", "line 3: column output: in.wav is the input of line 2" },
            { "input,output\nin.wav,manifest.csv\n", "which the batch reads" },
            { "input,output,state\nin.wav,o.wav,in.wav\n", "line 2: column state:" },
        };

        // The same manifest.csv is rewritten for each case. o.wav and p.wav are the outputs any
        // case names, and neither may appear.
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            const auto manifest = writeManifest ("manifest.csv", c.text);
            const auto result = batch (manifest);
            EXPECT_EQ (result.exitCode, 2);
            EXPECT_TRUE (result.err.contains (c.expected)) << result.err;
            EXPECT_TRUE (result.err.contains ("nothing was rendered")) << result.err;
            EXPECT_FALSE (work.getChildFile ("o.wav").exists());
            EXPECT_FALSE (work.getChildFile ("p.wav").exists());
        }
    }

    // A row whose input cannot be read fails alone, named by its line, in the messages and in
    // the report; the other rows render and the batch ends with status 1.
    TEST_F (BatchTest, AnUnreadableInputFailsItsRowAloneAndTheReportSaysWhy)
    {
        makeInput ("in.wav", 1, 48000.0, 0.3);
        work.getChildFile ("broken.wav").replaceWithText ("not audio at all");
        const auto manifest = writeManifest ("manifest.csv", "input,output\nin.wav,a.wav\nmissing.wav,b.wav\nbroken.wav,c.wav\nin.wav,d.wav\n");

        // The batch runs once with a CSV report and once with JSON. --force is needed on the
        // second pass because a.wav and d.wav already exist from the first.
        for (const auto* extension : { "csv", "json" })
        {
            SCOPED_TRACE (extension);
            const auto report = work.getChildFile (juce::String ("report.") + extension);
            const auto result = batch (manifest, { "--force", "--report", report.getFullPathName() });
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.err.contains ("line 3: ")) << result.err;
            EXPECT_TRUE (result.err.contains ("line 4: ")) << result.err;
            EXPECT_TRUE (work.getChildFile ("a.wav").existsAsFile());
            EXPECT_TRUE (work.getChildFile ("d.wav").existsAsFile());
            EXPECT_FALSE (work.getChildFile ("b.wav").exists());
            EXPECT_FALSE (work.getChildFile ("c.wav").exists());

            std::map<int, juce::String> statusByLine, errorByLine;

            if (juce::String (extension) == "json")
            {
                // The JSON report is an array of records keyed by line, status and error.
                const auto records = juce::JSON::parse (report.loadFileAsString());
                ASSERT_TRUE (records.isArray());

                for (const auto& record : *records.getArray())
                {
                    statusByLine[(int) record["line"]] = record["status"].toString();
                    errorByLine[(int) record["line"]] = record["error"].toString();
                }
            }
            else
            {
                // In the CSV report the line number is the first column, checked here; status and
                // error are found by their header names.
                const auto lines = juce::StringArray::fromLines (report.loadFileAsString().trimEnd());
                const auto header = juce::StringArray::fromTokens (lines[0], ",", "\"");
                EXPECT_EQ (header[0], "line");

                for (int i = 1; i < lines.size(); ++i)
                {
                    const auto cells = juce::StringArray::fromTokens (lines[i], ",", "\"");
                    statusByLine[cells[0].getIntValue()] = cells[header.indexOf ("status")];
                    errorByLine[cells[0].getIntValue()] = cells[header.indexOf ("error")];
                }
            }

            EXPECT_EQ (statusByLine, (std::map<int, juce::String> { { 2, "rendered" }, { 3, "failed" }, { 4, "failed" }, { 5, "rendered" } }));
            EXPECT_TRUE (errorByLine[3].contains ("missing.wav")) << errorByLine[3];
            EXPECT_TRUE (errorByLine[4].contains ("broken.wav")) << errorByLine[4];
            // A rendered row carries an empty error cell.
            EXPECT_TRUE (errorByLine[2].isEmpty());
        }
    }

    // Outputs reach the target within 0.1 LU by the test's own measurement, never go over the
    // ceiling, say so where the ceiling stopped them, and the report's figures are what the
    // files measure.
    TEST_F (BatchTest, LoudnessReachesTheTargetUnderTheCeilingAndTheReportIsTheFiles)
    {
        // Targets of -31, -23, -16 and -12 LUFS; only the last two rows give a ceiling. The
        // manifest has no lofi column, so --lofi 20 reaches every row.
        makeInput ("speech.wav", 2, 48000.0, 3.0);
        makeClicks ("clicks.wav");
        const auto manifest = writeManifest ("manifest.csv",
            "input,output,loudness,true_peak,style,codec\n"
            "speech.wav,quiet.wav,-31,,7,\n"
            "speech.wav,delivery.wav,-23,,14,AMR-NB 12.2k\n"
            "speech.wav,loud.wav,-16,-1,0,\n"
            "clicks.wav,ceiling.wav,-12,-3,0,\n");
        const auto report = work.getChildFile ("report.json");
        const auto result = batch (manifest, { "--report", report.getFullPathName(), "--lofi", "20" });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto records = juce::JSON::parse (report.loadFileAsString());
        // One record per data row, four in all.
        ASSERT_EQ (records.size(), 4);

        for (const auto& record : *records.getArray())
        {
            const auto output = work.getChildFile (record["output"].toString());
            SCOPED_TRACE (output.getFileName());
            const auto measured = measure (output);
            const auto target = (double) record["loudness"].toString().getDoubleValue();
            // Where a row's true_peak comes back empty, getDoubleValue yields 0, and the ceiling
            // checked below becomes 0 dBTP.
            const auto ceiling = (double) record["true_peak"].toString().getDoubleValue();
            const auto stopped = record["gain_stopped_at_ceiling"].toString() == "yes";

            // True peak is allowed 0.05 dB over the ceiling; the report's own figures must match
            // the test's measurement within 0.01 LU and 0.05 dB.
            EXPECT_LE (measured.truePeak, ceiling + 0.05);
            EXPECT_NEAR ((double) record["loudness_after_lufs"], measured.integrated, 0.01);
            EXPECT_NEAR ((double) record["true_peak_after_dbtp"], measured.truePeak, 0.05);
            // The measured loudness before the gain plus the gain applied must give the file's
            // loudness. For example, -27.4 LUFS plus a gain of 4.4 dB gives -23.0.
            EXPECT_NEAR ((double) record["loudness_lufs"] + (double) record["gain_db"], measured.integrated, 0.01);

            // The clicks peak at 0.95 over quiet noise, so raising them to -12 LUFS would pass the
            // -3 dBTP ceiling first. The file must stop more than 1 LU short of the target, with
            // its peak at the ceiling.
            if (output.getFileName() == "ceiling.wav")
            {
                EXPECT_TRUE (stopped);
                EXPECT_LT (measured.integrated, target - 1.0);
                EXPECT_NEAR (measured.truePeak, ceiling, 0.05);
            }
            else
            {
                EXPECT_FALSE (stopped);
                EXPECT_NEAR (measured.integrated, target, 0.1);
            }
        }

        // The warning names the file the ceiling held back, and no other.
        EXPECT_TRUE (result.err.contains ("ceiling.wav: reaches only")) << result.err;
        // Exactly one line on stderr: the ceiling warning, and nothing for the three rows that
        // reached their targets.
        EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
    }

    // What a file carries comes back through murmuline info; a seed makes lo-fi repeatable.
    TEST_F (BatchTest, FilesSayHowTheyWereMadeAndSeedsRepeatLoFi)
    {
        const auto input = makeInput ("in.wav", 1, 48000.0, 0.5);
        // Settings shared by all four renders, so the seed is the only thing that differs between
        // the two pairs.
        const juce::StringArray settings { "--style", "Phone Booth A", "--lofi", "60", "--codec", "GSM full rate", "--loss", "7.5" };

        // Two renders with seed 42 must match byte for byte, metadata included.
        for (const auto* name : { "seeded-1.wav", "seeded-2.wav" })
        {
            auto args = juce::StringArray { "render", input.getFullPathName(), "-o", path (name), "--seed", "42", "--bits", "16" };
            args.addArray (settings);
            ASSERT_EQ (run (args).exitCode, 0);
        }

        for (const auto* name : { "free-1.wav", "free-2.wav" })
        {
            auto args = juce::StringArray { "render", input.getFullPathName(), "-o", path (name), "--bits", "16" };
            args.addArray (settings);
            ASSERT_EQ (run (args).exitCode, 0);
        }

        EXPECT_EQ (bytesOf (work.getChildFile ("seeded-1.wav")), bytesOf (work.getChildFile ("seeded-2.wav")));
        // Without a seed, the lo-fi randomness differs between runs. The audio alone is compared,
        // so the difference cannot come only from metadata.
        EXPECT_NE (audioOf (work.getChildFile ("free-1.wav")), audioOf (work.getChildFile ("free-2.wav")));

        // info takes several files at once: a rendered one and the untouched input.
        const auto info = run ({ "info", path ("seeded-1.wav"), path ("in.wav") });
        EXPECT_EQ (info.exitCode, 0) << info.err;

        // Keys stand in a column as wide as the longest; one space apart here.
        auto spaced = info.out;
        // Repeated until no double space is left, so a padded gap of any width shrinks to a single
        // space.
        while (spaced.contains ("  "))
            spaced = spaced.replace ("  ", " ");

        // Loss 7.5 is shown with two decimals as 7.50. Tail reads yes although no tail flag was
        // given. The plain input is described by its format and marked as not rendered by the
        // tool.
        for (const auto* line : { "WAV, 48000 Hz, mono, 16-bit", "source in.wav", "style Phone Booth A", "lofi 60",
                                  "codec GSM full rate", "loss 7.50", "voice_processing Off", "dtx Off", "bits 16", "tail yes",
                                  "seed 42", "in.wav: WAV, 48000 Hz, mono, 32-bit float", "not rendered by murmuline" })
            EXPECT_TRUE (spaced.contains (line)) << line << "\n" << info.out;

        // A file that does not exist makes info exit with status 1.
        EXPECT_EQ (run ({ "info", path ("nowhere.wav") }).exitCode, 1);
    }

    // Several files in one worker, one after another (its processor kept where it can be),
    // come out exactly as each rendered alone.
    TEST_F (BatchTest, FilesRenderedOneAfterAnotherEqualEachRenderedAlone)
    {
        // Three inputs that differ in channel count or sample rate, so consecutive rows change
        // format as well as settings.
        makeInput ("mono48.wav", 1, 48000.0, 0.4);
        makeInput ("stereo48.wav", 2, 48000.0, 0.4);
        makeInput ("mono44.wav", 1, 44100.0, 0.4);
        // Some rows repeat the previous row exactly (4 and 5, 8 and 9, 10 and 11), and others
        // change only style, codec or voice_processing from it. Each kind of change between one
        // file and the next meets a processor that is kept across them.
        const auto manifest = writeManifest ("manifest.csv",
            "input,output,style,lofi,seed,codec,loss,strength,voice_processing\n"
            "mono48.wav,1.wav,7,,,,,,\n"
            "mono48.wav,2.wav,0,,,,,60,\n"
            "mono48.wav,3.wav,7,40,5,,,,\n"
            "stereo48.wav,4.wav,14,,,,,,\n"
            "stereo48.wav,5.wav,14,,,,,,\n"
            "mono44.wav,6.wav,14,,,,,,\n"
            "mono48.wav,7.wav,3,,,Opus 24k,10,,\n"
            "mono48.wav,8.wav,3,,,AMR-NB 4.75k,10,,\n"
            "mono48.wav,9.wav,3,,,AMR-NB 4.75k,10,,\n"
            "mono48.wav,10.wav,7,,,,,,Aggressive\n"
            "mono48.wav,11.wav,7,,,,,,Aggressive\n"
            "mono48.wav,12.wav,7,,,,,,\n");
        // --jobs 1 puts every row through a single worker, one after another.
        ASSERT_EQ (batch (manifest, { "--jobs", "1" }).exitCode, 0);
        const auto lines = juce::StringArray::fromLines (manifest.loadFileAsString().trimEnd());

        // Row 1 is the first data row, and its output is 1.wav, so the row index names the output
        // to compare.
        for (int row = 1; row < lines.size(); ++row)
        {
            SCOPED_TRACE (lines[row]);
            const auto folder = work.getChildFile ("alone-" + juce::String (row));
            ASSERT_TRUE (folder.createDirectory().wasOk());

            // Inputs are resolved against the manifest's folder, so each lone manifest needs its
            // own copies beside it.
            for (const auto* input : { "mono48.wav", "stereo48.wav", "mono44.wav" })
                ASSERT_TRUE (work.getChildFile (input).copyFileTo (folder.getChildFile (input)));

            // The header plus one row: a batch that renders only that file.
            const auto alone = writeManifest ("alone-" + juce::String (row) + "/manifest.csv", lines[0] + "\n" + lines[row] + "\n");
            ASSERT_EQ (batch (alone).exitCode, 0);

            const auto name = juce::String (row) + ".wav";
            EXPECT_EQ (bytesOf (work.getChildFile (name)), bytesOf (folder.getChildFile (name)));
        }
    }

    // The rows of one manifest in every shard's folder, the inputs beside them.
    juce::String shardManifest()
    {
        // Ten rows. Even rows read a.wav and odd rows b.wav. The style is (row * 3) % 20, so row 7
        // gets 21 % 20 = 1. Rows 0, 3, 6 and 9 set lofi 30 with their row as the seed, and rows 1,
        // 5 and 9 add Opus 8k with loss 5.
        juce::String text = "input,output,style,lofi,seed,codec,loss\n";

        // Each row keeps seven fields: for example row 0 is "a.wav,out/0.wav,0,30,0,," and row 1
        // is "b.wav,out/1.wav,3,,,Opus 8k,5".
        for (int row = 0; row < 10; ++row)
            text << (row % 2 == 0 ? "a.wav" : "b.wav") << ",out/" << row << ".wav," << (row * 3) % 20 << ","
                 << (row % 3 == 0 ? "30," + juce::String (row) : ",") << "," << (row % 4 == 1 ? "Opus 8k,5" : ",") << "\n";

        return text;
    }

    // Shard processes started by GNU parallel, as a render farm would run them, render every
    // row of the whole manifest once, byte for byte as one process renders them all; their
    // reports together hold every row once.
    TEST_F (BatchTest, ShardsStartedByGnuParallelRenderEveryRowOnceAsOneProcessDoes)
    {
        // Identical inputs and manifests in two folders, so the sharded outputs can be compared by
        // name with the single-process ones.
        for (const auto* folder : { "one", "sharded" })
        {
            makeInput (juce::String (folder) + "/a.wav", 1, 48000.0, 0.4);
            makeInput (juce::String (folder) + "/b.wav", 2, 44100.0, 0.3);
            writeManifest (juce::String (folder) + "/manifest.csv", shardManifest());
        }

        // The reference: one process renders all ten rows.
        ASSERT_EQ (batch (work.getChildFile ("one/manifest.csv")).exitCode, 0);

        juce::ChildProcess parallel;
        // GNU parallel puts each value after ":::" in place of {}. That starts three processes
        // with --shard 1/3, 2/3 and 3/3, each writing its own report-N.csv. With --halt now,fail=1
        // the first failure stops the rest.
        ASSERT_TRUE (parallel.start (juce::StringArray { "parallel", "--halt", "now,fail=1", toolFile().getFullPathName(), "batch",
                                                         path ("sharded/manifest.csv"), "--shard", "{}/3", "--report",
                                                         path ("sharded/report-{}.csv"), ":::", "1", "2", "3" }));
        const auto output = parallel.readAllProcessOutput();
        // The wait is bounded at 120 seconds.
        ASSERT_TRUE (parallel.waitForProcessToFinish (120000));
        ASSERT_EQ (parallel.getExitCode(), 0u) << output;

        const auto one = renderedIn (work.getChildFile ("one/out"));
        const auto sharded = renderedIn (work.getChildFile ("sharded/out"));
        // Exactly ten files each: a row rendered twice or not at all would change a count or a
        // comparison.
        ASSERT_EQ (one.size(), 10u);
        ASSERT_EQ (sharded.size(), 10u);

        for (const auto& file : one)
            EXPECT_EQ (bytesOf (file), bytesOf (work.getChildFile ("sharded/out").getChildFile (file.getFileName()))) << file.getFileName();

        // A multiset, so a line reported by two shards shows up as a duplicate rather than being
        // merged away.
        std::multiset<int> reportedLines;

        for (int shard = 1; shard <= 3; ++shard)
        {
            const auto lines = juce::StringArray::fromLines (work.getChildFile ("sharded/report-" + juce::String (shard) + ".csv").loadFileAsString().trimEnd());

            for (int i = 1; i < lines.size(); ++i)
                reportedLines.insert (lines[i].upToFirstOccurrenceOf (",", false, false).getIntValue());
        }

        EXPECT_EQ (reportedLines, (std::multiset<int> { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
        // Shard 4 of 3 does not exist, and the batch refuses it with status 2.
        EXPECT_EQ (run ({ "batch", path ("one/manifest.csv"), "--shard", "4/3" }).exitCode, 2);
    }

    // A batch stopped midway leaves whole files or none; started again with --skip-done it
    // renders only what is missing, and the files are those of a batch never stopped. Stopped
    // by SIGTERM it removes its partial outputs itself; killed outright (SIGKILL, as a
    // scheduler's last word or the out-of-memory killer), with its workers, the run that
    // starts again removes them. A row whose settings changed is not taken for done.
    TEST_F (BatchTest, ABatchStoppedMidwayStartsAgainWhereItStopped)
    {
        // Forty rows with a seed of their own and a style of row % 20, so rows 0 and 20 share a
        // style but not a seed.
        juce::String text = "input,output,style,lofi,seed,codec\n";

        for (int row = 0; row < 40; ++row)
            text << "in.wav,out/" << row << ".wav," << row % 20 << ",25," << row << ",AMR-WB 12.65k\n";

        for (const auto* folder : { "whole", "terminated", "killed" })
        {
            makeInput (juce::String (folder) + "/in.wav", 1, 48000.0, 1.0);
            writeManifest (juce::String (folder) + "/manifest.csv", text);
        }

        // An uninterrupted batch gives the reference for every output.
        ASSERT_EQ (batch (work.getChildFile ("whole/manifest.csv")).exitCode, 0);

        struct Stop { const char* folder; int signal; const char* jobs; };
        // SIGTERM hits a single worker, while SIGKILL hits a batch with two workers. A kill cannot
        // be caught, so that case leaves its cleanup to the next run.
        for (const auto& [folder, signal, jobs] : { Stop { "terminated", SIGTERM, "1" }, Stop { "killed", SIGKILL, "2" } })
        {
            const auto outputs = work.getChildFile (folder).getChildFile ("out");
            const auto manifest = work.getChildFile (folder).getChildFile ("manifest.csv");
            // Started in the background, and its pid is kept for the signal.
            const auto pid = startTool ({ "batch", manifest.getFullPathName(), "--jobs", jobs }, logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));

            // Polls until five outputs are visible. renderedIn skips hidden partial files, so only
            // whole outputs are counted.
            while (renderedIn (outputs).size() < 5)
                juce::Thread::sleep (5);

            ::kill (pid, signal);
            waitForTool (pid, logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));

            // Every output there is whole: a partial one never has an output's name.
            const auto done = renderedIn (outputs);
            // Fewer than forty means the signal arrived while work was still left.
            EXPECT_LT (done.size(), 40u) << folder;
            for (const auto& file : done)
                EXPECT_EQ (bytesOf (file), bytesOf (work.getChildFile ("whole/out").getChildFile (file.getFileName()))) << folder << ": " << file.getFileName();

            // Counts dot-named files, the names partial outputs take, in the output folder.
            const auto hidden = [&outputs] { return outputs.findChildFiles (juce::File::findFiles, false, ".*").size(); };
            // Only a terminated batch is expected to have removed its own partials; after SIGKILL
            // some may remain until the next run.
            if (signal == SIGTERM)
            {
                EXPECT_EQ (hidden(), 0) << "a partial file was left behind";
            }

            const auto report = work.getChildFile (folder).getChildFile ("report.csv");
            // --skip-done leaves outputs that already exist and records them as skipped in the
            // report.
            const auto resumed = batch (manifest, { "--skip-done", "--report", report.getFullPathName() });
            ASSERT_EQ (resumed.exitCode, 0) << resumed.err;
            EXPECT_EQ (hidden(), 0) << folder << ": the run that started again left a partial file";

            // Skipped rows must equal the files found after the stop, and rendered rows the rest
            // of the forty.
            auto counts = statusCounts (report);
            EXPECT_EQ ((size_t) counts["skipped"], done.size()) << folder;
            EXPECT_EQ ((size_t) counts["rendered"], 40 - done.size()) << folder;

            for (int row = 0; row < 40; ++row)
            {
                const auto name = juce::String (row) + ".wav";
                EXPECT_EQ (bytesOf (outputs.getChildFile (name)), bytesOf (work.getChildFile ("whole/out").getChildFile (name))) << folder << ": " << name;
            }
        }

        const auto outputs = work.getChildFile ("terminated/out");
        const auto report = work.getChildFile ("terminated/report.csv");

        // Row 0 now asks for another style: it is not done, and renders again once allowed to replace.
        writeManifest ("terminated/manifest.csv", text.replace ("in.wav,out/0.wav,0,", "in.wav,out/0.wav,5,"));
        // The replace matches only row 0, since row 20 writes out/20.wav. Without --force the
        // changed row's existing output is not replaced, and the batch ends with status 1.
        EXPECT_EQ (batch (work.getChildFile ("terminated/manifest.csv"), { "--skip-done" }).exitCode, 1);
        // With --force, only the changed row renders again; the other 39 are still skipped.
        const auto replaced = batch (work.getChildFile ("terminated/manifest.csv"), { "--skip-done", "--force", "--report", report.getFullPathName() });
        ASSERT_EQ (replaced.exitCode, 0) << replaced.err;
        auto counts = statusCounts (report);
        EXPECT_EQ (counts["rendered"], 1);
        EXPECT_EQ (counts["skipped"], 39);
        // 0.wav now comes from style 5 and differs from the reference, while 1.wav is untouched.
        EXPECT_NE (bytesOf (outputs.getChildFile ("0.wav")), bytesOf (work.getChildFile ("whole/out/0.wav")));
        EXPECT_EQ (bytesOf (outputs.getChildFile ("1.wav")), bytesOf (work.getChildFile ("whole/out/1.wav")));
    }

    // Before it writes an output, a run removes the partial outputs of it that a killed run of
    // this tool left on this host, and only those: a live writer's, another host's, one from
    // before hosts were named, another output's and every look-alike stay, until --stale-after
    // says how old another host's may grow.
    TEST_F (BatchTest, ARunRemovesWhatKilledRunsLeftAndNothingElse)
    {
        const auto input = makeInput ("in.wav", 1, 48000.0, 0.3);
        const auto output = work.getChildFile ("out/x.wav");
        output.getParentDirectory().createDirectory();
        // The host name forms part of the partial-file names this run must recognise as its own.
        const auto host = juce::SystemStats::getComputerName();

        // Real processes: one still running, one gone.
        const auto startOf = [] (pid_t pid)
        {
            // Reads /proc/<pid>/stat. Splitting after the last ')' keeps a command name with
            // spaces or parentheses from shifting the fields. Index 19 of what follows is field
            // 22, the process's start time.
            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {})[19];
        };
        // A child that waits in pause() until it is killed at the end: a pid that is alive, with a
        // known start time.
        const auto live = ::fork();
        if (live == 0)
        {
            ::pause();
            ::_exit (0);
        }
        const auto liveStart = startOf (live);
        // This child exits at once and is reaped, so its pid names no running process.
        const auto gone = ::fork();
        if (gone == 0)
            ::_exit (0);
        ::waitpid (gone, nullptr, 0);

        const auto partial = [&] (const juce::String& name)
        {
            const auto file = output.getSiblingFile (name);
            file.replaceWithText ("partial");
            return file;
        };
        // The partial name this tool uses: a dot, the output's name, then ".murmuline-", the
        // writer's host-pid, its start time, and "-1.part".
        const auto of = [] (const juce::String& who, const juce::String& start) { return ".x.wav.murmuline-" + who + "-" + start + "-1.part"; };

        // Both should be removed. One belongs to a reaped pid. The other has the live pid but a
        // start time with a digit appended, so it matches no running process.
        const juce::Array<juce::File> leftHere {
            partial (of (host + "-" + juce::String (gone), "4242")),
            partial (of (host + "-" + juce::String (live), liveStart + "1")),   // the id, since given to another process
        };
        // The live pid with its real start time: a writer still at work, which must stay.
        const auto liveWriter = partial (of (host + "-" + juce::String (live), liveStart));
        const auto otherHost = partial (of ("render7.farm-" + juce::String (gone), "4242"));
        // Another host's partial that is made three hours old below, so only --stale-after can
        // reach it.
        const auto oldOtherHost = partial (of ("render8-" + juce::String (gone), "4242"));
        // The older form, with no host or start time, also made old below.
        const auto beforeHosts = partial (".x.wav.murmuline-" + juce::String (gone) + "-3.part");
        // Near misses that must stay: a name with no pid or start, no leading dot, another output,
        // a .partial suffix, and another tool's prefix.
        const juce::Array<juce::File> lookAlikes {
            partial (".x.wav.murmuline-notes.part"),
            partial ("x.wav.murmuline-" + host + "-" + juce::String (gone) + "-4242-1.part"),
            partial (".y.wav.murmuline-" + host + "-" + juce::String (gone) + "-4242-1.part"),
            partial (".x.wav.murmuline-" + host + "-" + juce::String (gone) + "-4242-1.partial"),
            partial (".x.wav.other-" + host + "-" + juce::String (gone) + "-4242-1.part"),
        };
        // The right name for a partial from a gone process, but a directory rather than a file.
        const auto folderLookAlike = output.getSiblingFile (of (host + "-" + juce::String (gone), "4243"));
        folderLookAlike.createDirectory();

        // Three hours back, past the 2h given below, while otherHost keeps its fresh time.
        const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (3);
        for (const auto& file : { oldOtherHost, beforeHosts })
            file.setLastModificationTime (old);

        const auto rendered = run ({ "render", input.getFullPathName(), "-o", output.getFullPathName(), "--force" });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.err;

        for (const auto& file : leftHere)
            EXPECT_FALSE (file.exists()) << file.getFileName() << " was left";
        for (const auto& file : lookAlikes)
            EXPECT_TRUE (file.existsAsFile()) << file.getFileName() << " is not this tool's partial output of x.wav";
        for (const auto& file : { liveWriter, otherHost, oldOtherHost, beforeHosts })
            EXPECT_TRUE (file.existsAsFile()) << file.getFileName() << " may still be written";
        EXPECT_TRUE (folderLookAlike.isDirectory());

        // A --stale-after value that is not a duration is refused with status 2.
        EXPECT_EQ (run ({ "render", input.getFullPathName(), "-o", output.getFullPathName(), "--force", "--stale-after", "soon" }).exitCode, 2);
        // With 2h given, the two old files from other writers go; the fresh one and the live
        // writer's stay.
        const auto stale = run ({ "render", input.getFullPathName(), "-o", output.getFullPathName(), "--force", "--stale-after", "2h" });
        ASSERT_EQ (stale.exitCode, 0) << stale.err;
        EXPECT_FALSE (oldOtherHost.exists());
        EXPECT_FALSE (beforeHosts.exists());
        EXPECT_TRUE (otherHost.existsAsFile()) << "written to within the time given";
        EXPECT_TRUE (liveWriter.existsAsFile());

        ::kill (live, SIGKILL);
        ::waitpid (live, nullptr, 0);
    }
}
