// End-to-end tests of the murmuline command-line tool: the built binary, run on real files.

#include "Parameters.h"
#include "scenes/SceneTable.h"
#include "ToolTest.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tooltest;

namespace
{
    // Fixture for the end-to-end tests: every test drives the built tool through the inherited
    // helpers and checks its exit code, its standard error and the files it leaves. The two
    // helpers here prepend the render subcommand, so their argument lists start at the inputs.
    class CommandLineTest : public ToolTest
    {
    protected:
        // As render(), but a tool still running after the deadline is killed and reported by its signal.
        ToolResult renderWithin (double seconds, juce::StringArray args)
        {
            // The caller passes only render's own arguments, so the subcommand is put in front of
            // them here.
            args.insert (0, "render");
            // Standard output and error go to these two files in the logs folder, and waitForTool
            // reads them back into the result.
            const auto outFile = logs.getChildFile ("out.txt");
            const auto errFile = logs.getChildFile ("err.txt");
            // The tool is started without waiting for it, so the loop below can watch it against
            // the deadline.
            const auto pid = startTool (args, outFile, errFile);
            // The deadline is in milliseconds on the high-resolution counter; a limit of 10 s ends
            // 10000 ms after the start.
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

            // WNOHANG makes the check return at once, and WNOWAIT leaves the ended child unreaped,
            // so waitForTool can still collect its exit status. The check counts as ended either
            // when waitid fails or when it fills in a child ID; info starts zeroed so that an
            // unfilled si_pid reads as 0.
            const auto hasEnded = [pid]
            {
                siginfo_t info {};
                return ::waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
            };

            // Polls every 20 ms, so a tool is noticed at most about 20 ms after it ends or after
            // the deadline passes.
            while (! hasEnded() && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::sleep (20);

            ::kill (pid, SIGKILL);   // harmless on a tool that has ended but not yet been collected
            // A tool killed here reports SIGKILL as its signal, which the callers check to tell a
            // hang from a refusal.
            return waitForTool (pid, outFile, errFile);
        }

        // Runs the render subcommand and waits for it with no deadline; renderWithin is for inputs
        // that might hang.
        ToolResult render (juce::StringArray args)
        {
            args.insert (0, "render");
            return run (args);
        }
    };

    //==============================================================================
    TEST_F (CommandLineTest, FirstTenMillisecondsCarryTheStyleAtFullLevel)
    {
        // Against the level of the middle half second: a fade-in or a stretch through the silent
        // response costs far more than the tolerance. Silence with lo-fi measures its noise,
        // which would be missing while the lo-fi amount still ramps up (no noise at all in the
        // first block); random noise in 10 ms varies by a few dB, hence the wider tolerance.
        struct Case { int style; float lofi; bool silentInput; double toleranceDb; };
        // Styles 0, 3, 7, 12 and 14 run on the tone with lo-fi off; the last case runs style 7 on
        // silence with lo-fi at 60, so its level comes only from the added noise.
        const Case cases[] { { 0, 0.0f, false, 1.0 }, { 3, 0.0f, false, 1.0 }, { 7, 0.0f, false, 1.0 },
                             { 12, 0.0f, false, 1.0 }, { 14, 0.0f, false, 1.0 }, { 7, 60.0f, true, 6.0 } };
        // At 44.1 kHz a window of 441 samples is exactly the first 10 ms.
        constexpr double rate = 44100.0;
        constexpr int window = 441;

        // One second of a mono tone, written at the same rate as the silence below.
        juce::AudioBuffer<float> tone = test::sine (rate, 1000.0, 1, static_cast<int> (rate), 0.25f);
        // The buffer is cleared because JUCE does not zero a newly allocated AudioBuffer.
        juce::AudioBuffer<float> silence (1, static_cast<int> (rate));
        silence.clear();
        writeWav (work.getChildFile ("tone.wav"), tone, rate);
        writeWav (work.getChildFile ("silence.wav"), silence, rate);

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("style " + std::to_string (c.style) + ", lo-fi " + std::to_string (c.lofi));
            // The 32-bit float output keeps quiet levels unquantised, and --no-tail keeps the file
            // the length of the input, so only the input-driven part is measured.
            const auto result = render ({ path (c.silentInput ? "silence.wav" : "tone.wav"), "-o", path ("out.wav"), "--force",
                                       "--bits", "32f", "--no-tail", "--style", juce::String (c.style),
                                       "--lofi", juce::String (c.lofi) });
            ASSERT_EQ (result.exitCode, 0) << result.err;

            // Only the audio is used here; readAudio also returns the rate and bit depth that
            // other tests check.
            const auto output = readAudio (work.getChildFile ("out.wav")).audio;
            // Level of the first 10 ms, samples 0 to 440.
            const auto first = rmsDb (output, 0, window);
            // Reference level from sample 11025 over 22050 samples, so 0.25 s to 0.75 s into the
            // one-second file.
            const auto settled = rmsDb (output, static_cast<int> (rate / 4), static_cast<int> (rate / 2));
            // The first block must lie within 1 dB of the reference for tones, or within 6 dB for
            // the noise case.
            EXPECT_NEAR (first, settled, c.toleranceDb);
        }
    }

    // The tool must give exactly the same samples as the processor class run in this test process
    // with the same settings and block size.
    TEST_F (CommandLineTest, RenderEqualsTheProcessorRunDirectly)
    {
        struct Case { int style; int channels; double rate; int block; };
        // The cases cover mono and stereo, four rates, and a block of 100 that is not a power of
        // two.
        const Case cases[] { { 7, 2, 44100.0, 512 }, { 0, 1, 48000.0, 256 }, { 14, 2, 96000.0, 100 }, { 4, 2, 22050.0, 1024 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("style " + std::to_string (c.style) + " at " + std::to_string (c.rate));
            // Each case writes a fresh 1.2-second input in its own channel count and rate.
            const auto input = makeInput ("in.wav", c.channels, c.rate, 1.2);
            // Every level flag is set away from its default, so a flag that is dropped or misread
            // changes the output.
            const auto result = render ({ input.getFullPathName(), "-o", path ("out.wav"), "--force", "--bits", "32f",
                                       "--block", juce::String (c.block), "--style", juce::String (c.style),
                                       "--strength", "80", "--input", "-3", "--mix", "90", "--output", "2" });
            ASSERT_EQ (result.exitCode, 0) << result.err;
            // The helpers capture standard error to a file, and the tool must print nothing there
            // when the render succeeds.
            EXPECT_TRUE (result.err.isEmpty()) << "no progress or messages when standard error is not a terminal";

            const auto source = readAudio (input);
            // The tool appends two seconds after the input unless --no-tail is given, so at 44.1
            // kHz the expected buffer is 88200 frames longer than the input.
            const auto tailFrames = static_cast<int> (2.0 * c.rate);
            // The buffer holds the input followed by silence, the same signal the tool feeds
            // through the processor including its tail.
            juce::AudioBuffer<float> expected (c.channels, source.audio.getNumSamples() + tailFrames);
            expected.clear();

            for (int channel = 0; channel < c.channels; ++channel)
                expected.copyFrom (channel, 0, source.audio, channel, 0, source.audio.getNumSamples());

            // This processor gets the same five parameter values as the flags above.
            TKMurmulineAudioProcessor processor;
            test::setParameter (processor, styleID, static_cast<float> (c.style));
            test::setParameter (processor, strengthID, 80.0f);
            test::setParameter (processor, inputID, -3.0f);
            test::setParameter (processor, mixID, 90.0f);
            test::setParameter (processor, outputID, 2.0f);
            test::prepareSettled (processor, c.rate, c.block, c.channels);
            // The buffer is processed in place in blocks of the same size as --block, because the
            // output can depend on where block boundaries fall.
            test::processInBlocks (processor, expected, c.block);

            const auto rendered = readAudio (work.getChildFile ("out.wav"));
            ASSERT_EQ (rendered.audio.getNumChannels(), c.channels);
            ASSERT_EQ (rendered.audio.getNumSamples(), expected.getNumSamples());
            // The comparison is exact; both sides are 32-bit float, so any difference shows up as
            // a nonzero result.
            EXPECT_EQ (test::maxAbsDifference (rendered.audio, expected), 0.0f);
            // Guards against both sides matching only because both are silent.
            EXPECT_GT (test::rms (rendered.audio, 0), 0.01);
        }
    }

    TEST_F (CommandLineTest, TailFollowsTheInputUnlessNoTail)
    {
        struct Case { double rate; bool tail; };
        // Three rates with the tail, and one case at 44.1 kHz without it.
        const Case cases[] { { 44100.0, true }, { 44100.0, false }, { 22050.0, true }, { 96000.0, true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (c.rate) + (c.tail ? " with tail" : " without tail"));
            // The input frame count is read back from the written file rather than computed from
            // its length in seconds.
            const auto input = makeInput ("in.wav", 1, c.rate, 0.5);
            const auto inputFrames = readAudio (input).audio.getNumSamples();

            // The style is given by its name here; other tests give it by index.
            juce::StringArray args { input.getFullPathName(), "-o", path ("out.wav"), "--force", "--style", "Phone Booth B", "--bits", "32f" };

            if (! c.tail)
                args.add ("--no-tail");

            const auto result = render (args);
            ASSERT_EQ (result.exitCode, 0) << result.err;

            const auto output = readAudio (work.getChildFile ("out.wav")).audio;
            // At 22050 Hz the tail adds 44100 frames, and at 96 kHz it adds 192000.
            const auto tailFrames = c.tail ? static_cast<int> (2.0 * c.rate) : 0;
            EXPECT_EQ (output.getNumSamples(), inputFrames + tailFrames);

            // The booth still rings after the input has stopped.
            if (c.tail)
            {
                // Measures the 50 ms just after the input ends; at 44.1 kHz that is 2205 frames
                // from inputFrames on.
                EXPECT_GT (test::rms (output, 0, inputFrames, static_cast<int> (0.05 * c.rate)), 1.0e-4);
            }
        }
    }

    TEST_F (CommandLineTest, OutputKeepsRateAndChannelsAtTheChosenBits)
    {
        struct Case { const char* bits; int channels; double rate; int expectedBits; bool floatingPoint; };
        // A null bits entry means no --bits flag at all, and the expected result is then a 24-bit
        // integer file.
        const Case cases[] { { nullptr, 2, 48000.0, 24, false }, { "16", 1, 44100.0, 16, false },
                             { "24", 2, 88200.0, 24, false }, { "32f", 1, 32000.0, 32, true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.bits == nullptr ? "default bits" : c.bits);
            // The input is always 16 bits, so a 24-bit or float output can only come from the flag
            // or the default.
            const auto input = makeInput ("in.wav", c.channels, c.rate, 0.3, 16);
            juce::StringArray args { input.getFullPathName(), "-o", path ("out.wav"), "--force", "--style", "7" };

            if (c.bits != nullptr)
                args.addArray ({ "--bits", c.bits });

            const auto result = render (args);
            ASSERT_EQ (result.exitCode, 0) << result.err;

            const auto output = readAudio (work.getChildFile ("out.wav"));
            // The rate is compared exactly, because the tool must not resample.
            EXPECT_EQ (output.sampleRate, c.rate);
            EXPECT_EQ (output.audio.getNumChannels(), c.channels);
            EXPECT_EQ (output.bitsPerSample, c.expectedBits);
            EXPECT_EQ (output.floatingPoint, c.floatingPoint);
        }
    }

    // A choice given by its index or by its name, in any case and with spaces around, renders
    // the same file byte for byte, and again when repeated; different styles differ.
    TEST_F (CommandLineTest, AChoiceByNameOrIndexGivesIdenticalFiles)
    {
        // One setting written several ways; every spelling in a group must give the same output
        // bytes.
        struct Group
        {
            // Label used in the failure message.
            const char* what;
            int channels;
            double sampleRate, seconds;
            // Each entry is a complete set of flags added after the input and output.
            std::vector<juce::StringArray> spellings;
        };

        // The Opus group lists its first spelling again at the end, so it also checks that
        // rendering twice gives the same bytes.
        const Group groups[] {
            { "iPhone 12", 2, 44100.0, 0.5, { { "--style", "7" }, { "--style", "iPhone 12" }, { "--style", "IPHONE 12" },
                                             { "--style", " iphone 12 " } } },
            { "Samsung Galaxy S10+", 2, 44100.0, 0.5, { { "--style", "19" }, { "--style", "Samsung Galaxy S10+" },
                                                       { "--style", "samsung galaxy s10+" } } },
            { "Classic 1", 2, 44100.0, 0.5, { { "--style", "0" }, { "--style", "classic 1" } } },
            { "Opus 8k", 2, 48000.0, 1.0, { { "--codec", "8", "--loss", "12.5" }, { "--codec", "Opus 8k", "--loss", "12.5" },
                                            { "--codec", "opus 8K", "--loss", "12.5" }, { "--codec", "8", "--loss", "12.5" } } },
            { "Standard processing with DTX", 1, 48000.0, 1.0,
              { { "--codec", "AMR-NB 12.2k", "--voice-processing", "Standard", "--dtx", "on" },
                { "--codec", "AMR-NB 12.2k", "--voice-processing", "2", "--dtx", "1" },
                { "--codec", "AMR-NB 12.2k", "--voice-processing", "standard", "--dtx", "ON" } } },
        };

        // First output of each --style group, in the order the groups appear: iPhone 12, then
        // Samsung Galaxy S10+, then Classic 1.
        juce::Array<juce::MemoryBlock> firstOfEachStyle;

        for (const auto& group : groups)
        {
            // The input name is built from the channel count and the rate, so groups with
            // different formats do not share a file.
            const auto input = makeInput (juce::String (group.channels) + "-" + juce::String (group.sampleRate) + ".wav",
                                          group.channels, group.sampleRate, group.seconds);
            // Stays empty until the group's first spelling has rendered; that first output is the
            // reference for the rest.
            juce::MemoryBlock first;

            for (const auto& spelling : group.spellings)
            {
                SCOPED_TRACE (spelling.joinIntoString (" "));
                // The same output path and --force are used for every spelling, so each render
                // replaces the previous file.
                juce::StringArray arguments { input.getFullPathName(), "-o", path ("out.wav"), "--force" };
                arguments.addArray (spelling);
                const auto result = render (arguments);
                ASSERT_EQ (result.exitCode, 0) << result.err;

                // The whole output file is read, header included, so a difference in the written
                // settings counts as well as one in the audio.
                const auto bytes = bytesOf (work.getChildFile ("out.wav"));

                // The test relies on a successful render never writing an empty file, since
                // emptiness marks the first spelling.
                if (first.isEmpty())
                    first = bytes;
                else
                    EXPECT_TRUE (bytes == first) << "differs from the first spelling of " << group.what;
            }

            // Only the style groups are kept, because the codec groups leave the style at its
            // default.
            if (group.spellings.front()[0] == "--style")
                firstOfEachStyle.add (first);
        }

        // The iPhone 12 render must differ from the Samsung render (index 1) and from the Classic
        // 1 render (index 2).
        EXPECT_FALSE (firstOfEachStyle[0] == firstOfEachStyle[1]);
        EXPECT_FALSE (firstOfEachStyle[0] == firstOfEachStyle[2]);
    }

    // The talker's processing and DTX are kept in a saved state and in the file's settings,
    // and they change the sound.
    TEST_F (CommandLineTest, VoiceProcessingAndDtxGoIntoTheStateAndTheFile)
    {
        // A one-second mono input at 48 kHz.
        const auto input = makeInput ("in.wav", 1, 48000.0, 1.0);
        // --save-state writes the settings of this render to a file, which is read back below.
        const auto result = render ({ input.getFullPathName(), "-o", path ("out.wav"), "--codec", "AMR-NB 12.2k",
                                      "--voice-processing", "Standard", "--dtx", "on", "--save-state", path ("out.state") });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto state = bytesOf (work.getChildFile ("out.state"));
        TKMurmulineAudioProcessor plugin;
        // A fresh processor loads the saved state, and its parameter values are then read back.
        plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        // Standard is index 2 among Off, Gentle, Standard and Aggressive, and DTX on is 1.
        EXPECT_FLOAT_EQ (test::parameterValue (plugin, voiceProcessingID), 2.0f);
        EXPECT_FLOAT_EQ (test::parameterValue (plugin, dtxID), 1.0f);

        // Same codec without voice processing or DTX; the bytes must differ, so the two settings
        // reach the sound.
        const auto plain = render ({ input.getFullPathName(), "-o", path ("plain.wav"), "--codec", "AMR-NB 12.2k" });
        ASSERT_EQ (plain.exitCode, 0) << plain.err;
        EXPECT_FALSE (bytesOf (work.getChildFile ("plain.wav")) == bytesOf (work.getChildFile ("out.wav")));

        // The info subcommand prints the settings stored in the file, and the lines below must
        // match its padding exactly.
        const auto info = run ({ "info", path ("out.wav") });
        const auto lines = juce::StringArray::fromLines (info.out);
        EXPECT_TRUE (lines.contains ("  voice_processing Standard")) << info.out;
        EXPECT_TRUE (lines.contains ("  dtx              On")) << info.out;
    }

    TEST_F (CommandLineTest, StateFileReproducesTheSavedSettings)
    {
        // A half-second stereo input at 48 kHz.
        const auto input = makeInput ("in.wav", 2, 48000.0, 0.5);

        // The settings are made in the processor itself, so the state file is one the plug-in
        // would save.
        TKMurmulineAudioProcessor plugin;
        test::setParameter (plugin, styleID, 15.0f);
        test::setParameter (plugin, strengthID, 70.0f);
        test::setParameter (plugin, inputID, -2.0f);
        test::setParameter (plugin, mixID, 80.0f);
        test::setParameter (plugin, outputID, 3.0f);
        juce::MemoryBlock state;
        // The processor writes its state into the memory block, which then goes to a file for
        // --state to read.
        plugin.getStateInformation (state);
        ASSERT_TRUE (work.getChildFile ("plugin.state").replaceWithData (state.getData(), state.getSize()));

        // Three renders of the same input: from the state file, from the same values given as
        // flags, and with no settings.
        const auto fromState = render ({ input.getFullPathName(), "-o", path ("state.wav"), "--state", path ("plugin.state") });
        const auto fromFlags = render ({ input.getFullPathName(), "-o", path ("flags.wav"), "--style", "15", "--strength", "70",
                                      "--input", "-2", "--mix", "80", "--output", "3" });
        const auto defaults = render ({ input.getFullPathName(), "-o", path ("defaults.wav") });
        ASSERT_EQ (fromState.exitCode, 0) << fromState.err;
        ASSERT_EQ (fromFlags.exitCode, 0) << fromFlags.err;
        ASSERT_EQ (defaults.exitCode, 0) << defaults.err;

        // The state must give the same bytes as the matching flags.
        EXPECT_TRUE (bytesOf (work.getChildFile ("state.wav")) == bytesOf (work.getChildFile ("flags.wav")));
        // If the state were ignored, its render would equal the defaults; this check catches that
        // case.
        EXPECT_FALSE (bytesOf (work.getChildFile ("state.wav")) == bytesOf (work.getChildFile ("defaults.wav")));
    }

    TEST_F (CommandLineTest, SaveStateWritesTheSettingsThatStateReadsBack)
    {
        // A half-second mono input at 44.1 kHz.
        const auto input = makeInput ("in.wav", 1, 44100.0, 0.5);

        // A saved state with one flag on top: the flag wins, the rest comes from the state.
        const auto saved = render ({ input.getFullPathName(), "-o", path ("first.wav"), "--style", "Phone Booth A",
                                  "--strength", "55.5", "--mix", "65", "--output", "-4", "--save-state", path ("saved.state") });
        ASSERT_EQ (saved.exitCode, 0) << saved.err;

        // Starts from the saved state and overrides only the mix, then saves the combined
        // settings.
        const auto overridden = render ({ input.getFullPathName(), "-o", path ("second.wav"), "--state", path ("saved.state"),
                                       "--mix", "40", "--save-state", path ("overridden.state") });
        ASSERT_EQ (overridden.exitCode, 0) << overridden.err;

        // The saved state alone must reproduce the first render byte for byte.
        const auto replayed = render ({ input.getFullPathName(), "-o", path ("replayed.wav"), "--state", path ("saved.state") });
        ASSERT_EQ (replayed.exitCode, 0) << replayed.err;
        EXPECT_TRUE (bytesOf (work.getChildFile ("replayed.wav")) == bytesOf (work.getChildFile ("first.wav")));

        // Expected parameter values once each saved file is loaded into a processor.
        struct Expected { const char* file; float style, strength, mix, output; };
        // Phone Booth A is stored as style index 14; the overridden state differs from the saved
        // one only in its mix of 40.
        for (const auto& e : { Expected { "saved.state", 14.0f, 55.5f, 65.0f, -4.0f },
                               Expected { "overridden.state", 14.0f, 55.5f, 40.0f, -4.0f } })
        {
            SCOPED_TRACE (e.file);
            const auto bytes = bytesOf (work.getChildFile (e.file));
            TKMurmulineAudioProcessor plugin;
            plugin.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
            EXPECT_FLOAT_EQ (test::parameterValue (plugin, styleID), e.style);
            EXPECT_FLOAT_EQ (test::parameterValue (plugin, strengthID), e.strength);
            EXPECT_FLOAT_EQ (test::parameterValue (plugin, mixID), e.mix);
            EXPECT_FLOAT_EQ (test::parameterValue (plugin, outputID), e.output);
            // Lo-fi and input gain were never given, so both states must hold 0 for them.
            EXPECT_FLOAT_EQ (test::parameterValue (plugin, lofiID), 0.0f);
            EXPECT_FLOAT_EQ (test::parameterValue (plugin, inputID), 0.0f);
        }
    }

    TEST_F (CommandLineTest, EachFailureExitsWithItsMessageAndLeavesNoFile)
    {
        // One failing command line with the exit code, message text and file name its single error
        // line must carry.
        struct Case
        {
            const char* name;
            juce::StringArray args;
            int exitCode;
            const char* message;
            // Empty for usage errors, which name no file.
            const char* namedFile;
        };

        // Paths in the work folder, rebuilt for each case below.
        const auto in = path ("in.wav");
        // The output's folder is created for each case, so a failure cannot be blamed on a missing
        // folder.
        const auto out = path ("out/x.wav");

        // File problems exit with 1 and usage errors with 2. Usage errors that name a parameter by
        // its internal ID are rejected as unknown options.
        const std::vector<Case> cases {
            { "missing input", { path ("missing.wav"), "-o", out }, 1, "no such file", "missing.wav" },
            { "non-audio input", { path ("notes.wav"), "-o", out }, 1, "not an audio file", "notes.wav" },
            { "three channels", { path ("three.wav"), "-o", out }, 1, "has 3 channels; only mono and stereo", "three.wav" },
            { "folder input", { path ("out"), "-o", out }, 1, "is a folder", "out" },
            { "unwritable output folder", { in, "-o", path ("blocker/x.wav") }, 1, "cannot be written", "x.wav" },
            { "uncreatable output folder", { in, "-o", path ("blocker") + "/sub/" }, 1, "cannot be created as a folder", "sub" },
            { "strength above range", { in, "--strength", "150", "-o", out }, 2, "--strength: 150 is out of range (0 to 100)", "" },
            { "input gain below range", { in, "--input", "-30", "-o", out }, 2, "--input: -30 is out of range (-24 to 24)", "" },
            { "mix not a number", { in, "--mix", "50%", "-o", out }, 2, "--mix: \"50%\" is not a number", "" },
            { "unknown style", { in, "--style", "Nokia 3310", "-o", out }, 2, "--style: unknown style \"Nokia 3310\"", "" },
            { "style index above range", { in, "--style", "20", "-o", out }, 2, "--style: 20 is out of range (0 to 19)", "" },
            { "unsupported bits", { in, "--bits", "32", "-o", out }, 2, "--bits: 32 is not one of 16, 24, 32f", "" },
            { "unknown codec", { in, "--codec", "Skype", "-o", out }, 2,
              "--codec: unknown codec \"Skype\"; choose one of: Off, G.711 A-law, G.711 u-law, GSM full rate, AMR-NB 12.2k, "
              "AMR-NB 4.75k, AMR-WB 12.65k, Opus 24k, Opus 8k, Bluetooth mSBC, Codec 2 1200", "" },
            { "codec index above range", { in, "--codec", "17", "-o", out }, 2, "--codec: 17 is out of range (0 to 16)", "" },
            { "loss above range", { in, "--loss", "30.5", "-o", out }, 2, "--loss: 30.5 is out of range (0 to 30)", "" },
            { "loss below range", { in, "--loss", "-1", "-o", out }, 2, "--loss: -1 is out of range (0 to 30)", "" },
            { "loss not a number", { in, "--loss", "5%", "-o", out }, 2, "--loss: \"5%\" is not a number", "" },
            { "unknown voice processing", { in, "--voice-processing", "loud", "-o", out }, 2,
              "--voice-processing: unknown voice processing \"loud\"; choose one of: Off, Gentle, Standard, Aggressive", "" },
            { "voice processing index above range", { in, "--voice-processing", "4", "-o", out }, 2, "--voice-processing: 4 is out of range (0 to 3)", "" },
            { "voice processing by its parameter ID", { in, "--voiceProcessing", "1", "-o", out }, 2, "unknown option --voiceProcessing", "" },
            { "dtx neither on nor off", { in, "--dtx", "yes", "-o", out }, 2, "--dtx: unknown DTX \"yes\"; choose one of: Off, On", "" },
            { "loss by its parameter ID", { in, "--packetLoss", "5", "-o", out }, 2, "unknown option --packetLoss", "" },
            { "zero block", { in, "--block", "0", "-o", out }, 2, "--block: 0 is out of range", "" },
            { "unknown option", { in, "--volume", "3", "-o", out }, 2, "unknown option --volume", "" },
            { "no output", { in }, 2, "no output given", "" },
            { "existing output without force", { in, "-o", path ("existing.wav") }, 1, "already exists (--force overwrites it)", "existing.wav" },
            { "output is the input", { in, "-o", in, "--force" }, 1, "is an input; an input is never overwritten", "in.wav" },
            { "output folder holds the input", { in, "-o", work.getFullPathName(), "--force" }, 1, "is an input", "in.wav" },
            { "state that is no state", { in, "--state", path ("notes.wav"), "-o", out }, 1, "not a saved Murmuline Effects state", "notes.wav" },
            { "existing saved state without force", { in, "--save-state", path ("existing.wav"), "-o", out }, 1, "already exists", "existing.wav" },
        };

        // The folder is rebuilt for every case from the same fixtures, so no case can depend on
        // what an earlier one left behind.
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Deletes the whole work folder, including anything an earlier case wrote.
            work.deleteRecursively();
            // This folder doubles as the folder given as an input in one case.
            ASSERT_TRUE (work.getChildFile ("out").createDirectory().wasOk());
            makeInput ("in.wav", 1, 44100.0, 0.3);
            // A text file with an audio name; it serves as the non-audio input and as the file
            // that is not a state.
            ASSERT_TRUE (work.getChildFile ("notes.wav").replaceWithText ("Lines for Tuesday's session.\n"));
            // A plain file where the output's folder would go, so any path beneath it can neither
            // be written nor created as a folder.
            ASSERT_TRUE (work.getChildFile ("blocker").replaceWithText ("a file where a folder would go\n"));
            // An existing file that must survive being named as an output or saved state without
            // --force.
            ASSERT_TRUE (work.getChildFile ("existing.wav").replaceWithText ("keep me\n"));
            // Three cleared channels of 1000 frames, written as a 16-bit file the tool must refuse
            // for its channel count.
            juce::AudioBuffer<float> three (3, 1000);
            three.clear();
            writeWav (work.getChildFile ("three.wav"), three, 44100.0, 16);

            // Taken after all fixtures are written, so any later change can only come from the
            // tool.
            const auto before = snapshot (work);
            const auto result = render (c.args);

            EXPECT_EQ (result.exitCode, c.exitCode);
            // Exactly one line on standard error: the message, with no progress text or repeats.
            ASSERT_EQ (result.errorLines().size(), 1) << result.err;
            EXPECT_TRUE (result.err.contains (c.message)) << result.err;
            EXPECT_TRUE (result.err.contains (c.namedFile)) << result.err;
            // Compares the whole folder before and after, which covers new files, leftover
            // temporary files and changed files.
            EXPECT_TRUE (snapshot (work) == before) << "a file was written, left behind or changed";
        }
    }

    // Damaged states that hang or overrun JUCE's XML parser: the tool must refuse them through
    // the same screen as the plug-in, promptly, naming the file and writing nothing.
    TEST_F (CommandLineTest, DamagedStateFilesAreRefusedPromptly)
    {
        // A short mono input, kept across all the damaged states.
        const auto in = makeInput ("in.wav", 1, 44100.0, 0.2);
        // The corpus folder comes from a build-time macro; only files matching state-*.bin in its
        // top level are used.
        const auto damaged = juce::File (MURMULINE_STATE_CORPUS).findChildFiles (juce::File::findFiles, false, "state-*.bin");
        // At least three files are required, so an empty or misplaced corpus cannot pass with no
        // cases run.
        ASSERT_GE (damaged.size(), 3);

        for (const auto& state : damaged)
        {
            SCOPED_TRACE (state.getFileName());
            const auto before = snapshot (work);
            // A tool still running after 10 s is killed, and its signal is reported.
            const auto result = renderWithin (10.0, { in.getFullPathName(), "-o", path ("out.wav"),
                                                      "--state", state.getFullPathName() });

            // A nonzero signal means the tool had to be killed at the deadline.
            EXPECT_EQ (result.signal, 0) << "still running after 10 s";
            EXPECT_EQ (result.exitCode, 1);
            ASSERT_EQ (result.errorLines().size(), 1) << result.err;
            // The message must carry the state's full path followed by the same refusal text that
            // other invalid states get.
            EXPECT_TRUE (result.err.contains (state.getFullPathName() + ": not a saved Murmuline Effects state")) << result.err;
            EXPECT_TRUE (snapshot (work) == before) << "a file was written";
        }
    }

    TEST_F (CommandLineTest, BatchWithOneBadFileRendersTheOthers)
    {
        // 0.6 s of stereo at 44.1 kHz is 26460 frames, the first term of its expected length
        // below.
        const auto wavInput = makeInput ("a.wav", 2, 44100.0, 0.6);
        // 24000 frames is half a second at 48 kHz, written below as a 24-bit FLAC file.
        const auto speech = test::speechShapedNoise (48000.0, 1, 24000, 3);
        juce::FlacAudioFormat flac;
        juce::AiffAudioFormat aiff;
        writeAudio (work.getChildFile ("c.flac"), flac, speech, 48000.0, 24);
        // 11025 frames of stereo at 22050 Hz as a 16-bit AIFF file.
        writeAudio (work.getChildFile ("d.aiff"), aiff, test::speechShapedNoise (22050.0, 2, 11025, 5), 22050.0, 16);
        // The one bad file: text under an audio name, second in the batch so good files come both
        // before and after it.
        ASSERT_TRUE (work.getChildFile ("b.wav").replaceWithText ("not audio\n"));

        // With several inputs, -o names a folder, and each output takes the input's base name.
        const auto result = render ({ wavInput.getFullPathName(), path ("b.wav"), path ("c.flac"), path ("d.aiff"),
                                   "-o", path ("out"), "--style", "iPhone 13" });
        // One failed file makes the whole batch exit with 1 even though three files rendered.
        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errorLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("b.wav: not an audio file")) << result.err;

        // Lists the output folder by file name, used below for the count and the name lookups.
        const auto outputs = snapshot (work.getChildFile ("out"));
        // Exactly the three good files, with nothing for b.wav and no temporary file.
        ASSERT_EQ (outputs.size(), 3u);

        struct Expected { const char* name; int channels; double rate; int frames; };
        // Each output must be the input's frames plus two seconds at its own rate: 88200, 96000
        // and 44100 frames; the FLAC and AIFF inputs come out as .wav.
        for (const auto& e : { Expected { "a.wav", 2, 44100.0, 26460 + 88200 }, Expected { "c.wav", 1, 48000.0, 24000 + 96000 },
                               Expected { "d.wav", 2, 22050.0, 11025 + 44100 } })
        {
            SCOPED_TRACE (e.name);
            ASSERT_EQ (outputs.count (e.name), 1u);
            const auto output = readAudio (work.getChildFile ("out").getChildFile (e.name));
            EXPECT_EQ (output.audio.getNumChannels(), e.channels);
            EXPECT_EQ (output.sampleRate, e.rate);
            EXPECT_EQ (output.audio.getNumSamples(), e.frames);
            // Guards against an output that has the right length but is silent.
            EXPECT_GT (test::rms (output.audio, 0), 0.01);
        }

        // Rendering in parallel changes nothing: the same file alone gives the same bytes.
        const auto alone = render ({ path ("c.flac"), "-o", path ("alone.wav"), "--style", "iPhone 13" });
        ASSERT_EQ (alone.exitCode, 0) << alone.err;
        // c.flac was rendered alongside others in the batch; alone it must give the same bytes.
        EXPECT_TRUE (bytesOf (work.getChildFile ("alone.wav")) == bytesOf (work.getChildFile ("out/c.wav")));
    }

    TEST_F (CommandLineTest, InterruptedRenderLeavesNoFile)
    {
        // One-sample blocks make a ten-second file take many seconds, so the render is
        // still running when the signal comes.
        juce::AudioBuffer<float> silence (1, 441000);
        // Ten seconds of silence, 441000 frames at 44.1 kHz.
        silence.clear();
        writeWav (work.getChildFile ("long.wav"), silence, 44100.0, 16);
        // The output goes into this folder, so the only file that can appear there while the
        // render runs is its own.
        const auto folder = work.getChildFile ("out");

        // Every signal that ends the process and can be caught, a broken pipe among them.
        for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1 })
        {
            SCOPED_TRACE (::strsignal (signalNumber));
            // Emptied and recreated before each signal, so any leftover from the previous one is
            // not counted.
            folder.deleteRecursively();
            ASSERT_TRUE (folder.createDirectory().wasOk());

            // --block 1 keeps the render running long enough for the signal to land mid-write.
            const auto pid = startTool ({ "render", path ("long.wav"), "-o", folder.getChildFile ("long.wav").getFullPathName(),
                                          "--block", "1", "--style", "7" },
                                        logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));

            // Polls up to 2000 times at 10 ms, about 20 s, for the first file to appear, so the
            // signal arrives after writing has begun.
            bool temporarySeen = false;

            for (int attempt = 0; attempt < 2000 && ! temporarySeen; ++attempt)
            {
                temporarySeen = ! snapshot (folder).empty();

                if (! temporarySeen)
                    juce::Thread::sleep (10);
            }

            ::kill (pid, signalNumber);
            // Reaps the tool and reads back its output and the signal it ended by.
            const auto result = waitForTool (pid, logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));

            // If no file ever appeared, the empty folder afterwards would prove nothing, so the
            // file must have been seen.
            EXPECT_TRUE (temporarySeen);
            // The tool must end by the signal itself, not with an exit code.
            EXPECT_EQ (result.signal, signalNumber);
            // The file that was seen being written must be gone.
            EXPECT_TRUE (snapshot (folder).empty()) << "the temporary file was left behind";
        }
    }

    // Damaged files as they come from the wild and from a fuzzer: each ends promptly, within
    // modest memory, in one line naming the file or in a render of all the audio it holds,
    // and nothing else is written.
    TEST_F (CommandLineTest, DamagedFilesEndInOneLineOrARenderOfWhatTheyHold)
    {
        // For files that render, frames is the length of the output; for files that fail, message
        // is part of the error line.
        struct Case { const char* file; int exitCode; const char* message; int frames; };
        const Case cases[] = {
            { "wav_cue_chunk_bad_alloc.wav",     0, "", 4 },
            { "wav_data_size_ffffffff.wav",      0, "", 8 },
            { "wav_empty_chunk_before_data.wav", 0, "", 1600 },
            { "wav_no_data_chunk.wav",           1, "No 'data' chunk", 0 },
            { "wav_rate_2147483647.wav",         1, "claims a sample rate of 2147483647 Hz", 0 },
            { "ogg_rate_ffffffff.ogg",           1, "not an audio file", 0 },
            { "vorbis_sigfpe_mono.ogg",          1, "holds no audio", 0 },
            { "flac_total_samples_2e36.flac",    1, "claims 68719476735 frames", 0 },
        };

        // Folder of damaged inputs, given by a build-time macro.
        const juce::File damaged (MURMULINE_DAMAGED_AUDIO);
        const auto folder = work.getChildFile ("out");

        for (const auto& c : cases)
        {
            // Each file goes both straight through and through a codec, so the codec's path meets
            // the same damaged audio.
            for (const auto* codec : { "Off", "G.711 A-law" })
            {
                SCOPED_TRACE (juce::String (c.file) + " through " + codec);
                folder.deleteRecursively();
                ASSERT_TRUE (folder.createDirectory().wasOk());

                const auto input = damaged.getChildFile (c.file);
                // 60 s allows for slow decoding, but a file that hangs is killed and fails the
                // exit-code check.
                const auto result = renderWithin (60.0, { input.getFullPathName(), "-o", folder.getChildFile ("out.wav").getFullPathName(),
                                                          "--codec", codec, "--no-tail" });
                EXPECT_EQ (result.exitCode, c.exitCode) << result.err;

                // RUSAGE_CHILDREN gives the peak resident size, in kilobytes on Linux, of the
                // largest child reaped so far by this test process. The check therefore covers
                // every earlier case too, and the limit is 300 MiB.
                rusage children {};
                ::getrusage (RUSAGE_CHILDREN, &children);
                EXPECT_LT (children.ru_maxrss, 300 * 1024) << "kB of memory";

                if (c.exitCode == 0)
                {
                    // With --no-tail the output must hold exactly the frames the damaged file
                    // yields, such as 4 for the cue-chunk case.
                    EXPECT_EQ (readAudio (folder.getChildFile ("out.wav")).audio.getNumSamples(), c.frames);
                    // One file in the folder: the output, with no temporary file beside it.
                    EXPECT_EQ (snapshot (folder).size(), 1u);
                }
                else
                {
                    // A refused file gives exactly one line, naming the input by its full path
                    // followed by a colon and a space.
                    ASSERT_EQ (result.errorLines().size(), 1) << result.err;
                    EXPECT_TRUE (result.err.contains (input.getFullPathName() + ": ")) << result.err;
                    EXPECT_TRUE (result.err.contains (c.message)) << result.err;
                    // A refused file leaves the output folder empty.
                    EXPECT_TRUE (snapshot (folder).empty());
                }
            }
        }
    }

    // A worker that dies, as in a decoder's crash, costs its own file: the batch renders the
    // others, names the file and what killed its worker, and leaves nothing of it behind.
    TEST_F (CommandLineTest, AWorkerThatDiesCostsOnlyItsFile)
    {
        // Ten seconds of mono silence, slow to render with one-sample blocks.
        juce::AudioBuffer<float> silence (1, 441000);
        silence.clear();
        writeWav (work.getChildFile ("long.wav"), silence, 44100.0, 16);
        // Two short inputs on either side of the long one, in different formats, both expected to
        // render.
        makeInput ("a.wav", 1, 44100.0, 0.5);
        makeInput ("c.wav", 2, 48000.0, 0.5);
        // With three inputs, -o names a folder for the outputs.
        const auto folder = work.getChildFile ("out");

        // One-sample blocks keep the long file's worker busy while it is found and killed.
        const auto pid = startTool ({ "render", path ("a.wav"), path ("long.wav"), path ("c.wav"), "-o", folder.getFullPathName(),
                                      "--block", "1", "--jobs", "3" },
                                    logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));

        // Process ID of the child rendering long.wav, or 0 while it has not been found.
        pid_t worker = 0;

        // Up to 1000 scans of /proc at 10 ms intervals, about 10 s, to find the worker.
        for (int attempt = 0; attempt < 1000 && worker == 0; ++attempt)
        {
            // Scans every directory in /proc; directories that are not processes have no stat
            // file, so they yield parent 0 and are skipped.
            for (const auto& process : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
            {
                // The parent's ID is the second field after the command's name in parentheses.
                const auto stat = process.getFile().getChildFile ("stat").loadFileAsString();
                // A stat line reads like "1234 (name) S 567 ...". The last closing parenthesis is
                // used because the name itself may contain one; after it, trim leaves "S 567 ...",
                // the text after the first space starts with "567", and getIntValue reads 567.
                const auto parent = stat.fromLastOccurrenceOf (")", false, false).trim().fromFirstOccurrenceOf (" ", false, false).getIntValue();

                // Only children of the tool started above are considered.
                if (parent != pid)
                    continue;

                // The worker that has the long file open is the one rendering it.
                for (const auto& descriptor : juce::RangedDirectoryIterator (process.getFile().getChildFile ("fd"), false, "*",
                                                                             juce::File::findFilesAndDirectories))
                    if (descriptor.getFile().getLinkedTarget().getFileName() == "long.wav")
                        worker = (pid_t) process.getFile().getFileName().getIntValue();
            }

            // Waits before the next scan only while no worker has been found.
            if (worker == 0)
                juce::Thread::sleep (10);
        }

        // SIGILL, as a decoder's bad jump would raise it (the sanitizers catch SIGSEGV and SIGFPE
        // themselves, and end the process without the signal).
        ASSERT_GT (worker, 0) << "no worker rendering long.wav was found";
        ::kill (worker, SIGILL);
        // Waits for the parent tool, which must finish the other files and report the killed
        // worker.
        const auto result = waitForTool (pid, logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));

        // The lost file makes the batch exit with 1.
        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errorLines().size(), 1) << result.err;
        // The error line names the long file and blames the decoder.
        EXPECT_TRUE (result.err.contains (path ("long.wav") + ": reading it crashed the decoder")) << result.err;

        const auto outputs = snapshot (folder);
        // Only the two finished outputs may remain, with nothing left of the long file's render.
        EXPECT_EQ (outputs.size(), 2u) << "only a.wav and c.wav, no temporary file";
        EXPECT_EQ (outputs.count ("a.wav"), 1u);
        EXPECT_EQ (outputs.count ("c.wav"), 1u);
    }

    // What would block for ever, never end or fill the memory is refused before it is read,
    // and what is not a regular file is never replaced.
    TEST_F (CommandLineTest, PipesDevicesAndHugeStatesAreRefusedAtOnce)
    {
        // A short input used by the state and output cases.
        const auto input = makeInput ("in.wav", 1, 44100.0, 0.2);
        // A named pipe in the work folder; opening it for reading would block until something
        // opens it for writing.
        ASSERT_EQ (::mkfifo (path ("fifo").toRawUTF8(), 0644), 0);
        // 2 << 20 is 2097152 bytes of zeros, two megabytes.
        ASSERT_TRUE (work.getChildFile ("huge.state").replaceWithData (std::vector<char> (2 << 20).data(), 2 << 20));

        struct Case { const char* what; juce::StringArray args; const char* message; };
        // Each case must be refused with exit code 1 and a message naming the path; /dev/zero and
        // /dev/urandom would never end if read.
        const Case cases[] = {
            { "a FIFO as input",          { path ("fifo"), "-o", path ("out.wav") }, "fifo: is not a regular file" },
            { "a device as input",        { "/dev/zero", "-o", path ("out.wav") }, "/dev/zero: is not a regular file" },
            { "a FIFO as state",          { input.getFullPathName(), "--state", path ("fifo"), "-o", path ("out.wav") }, "fifo: is not a regular file" },
            { "a device as state",        { input.getFullPathName(), "--state", "/dev/urandom", "-o", path ("out.wav") }, "/dev/urandom: is not a regular file" },
            { "a state of two megabytes", { input.getFullPathName(), "--state", path ("huge.state"), "-o", path ("out.wav") }, "far larger than any saved state" },
            { "a FIFO as output",         { input.getFullPathName(), "-o", path ("fifo"), "--force" }, "fifo: is not a regular file" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The 20 s deadline turns a tool blocked on the pipe into a kill, which then fails the
            // exit-code check instead of hanging the test.
            const auto result = renderWithin (20.0, c.args);
            EXPECT_EQ (result.exitCode, 1) << result.err;
            ASSERT_EQ (result.errorLines().size(), 1) << result.err;
            EXPECT_TRUE (result.err.contains (c.message)) << result.err;
            // No output may be written in any case.
            EXPECT_FALSE (work.getChildFile ("out.wav").exists());

            // After every case, including the one where the pipe is the output and --force is
            // given, the path must still be a FIFO.
            struct stat status {};
            EXPECT_EQ (::stat (path ("fifo").toRawUTF8(), &status), 0);
            EXPECT_TRUE (S_ISFIFO (status.st_mode)) << "the FIFO was replaced";
        }
    }

    // Files are known by what they hold, not by their names, and a name with a newline or an
    // escape byte stays on its one line.
    TEST_F (CommandLineTest, FilesAreKnownByTheirContentAndNamedOnOneLine)
    {
        // 0.3 s at 44.1 kHz is 13230 frames.
        const auto wav = makeInput ("take.wav", 1, 44100.0, 0.3);

        // The same WAV bytes are copied under a FLAC extension and under no extension, and both
        // must render as WAV.
        for (const auto* name : { "take.flac", "take" })
        {
            SCOPED_TRACE (name);
            ASSERT_TRUE (wav.copyFileTo (work.getChildFile (name)));
            const auto result = render ({ path (name), "-o", path ("renamed.wav"), "--force" });
            EXPECT_EQ (result.exitCode, 0) << result.err;
            // Input frames plus the two-second tail, 13230 + 88200 = 101430.
            EXPECT_EQ (readAudio (work.getChildFile ("renamed.wav")).audio.getNumSamples(), 13230 + 88200);
        }

        // A file name with a newline and an escape byte in it, holding text rather than audio.
        const juce::String strange ("bad\nname\x1b[31m.wav");
        ASSERT_TRUE (work.getChildFile (strange).replaceWithText ("not audio\n"));
        const auto result = render ({ path (strange), "-o", path ("strange.wav") });
        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errorLines().size(), 1) << result.err;
        // In the expected message each control byte is written as a backslash, x and two hex
        // digits (\x0a, \x1b), while the printable characters stay as they are, so the error
        // remains one line.
        EXPECT_TRUE (result.err.contains ("bad\\x0aname\\x1b[31m.wav: not an audio file")) << result.err;
    }

    TEST_F (CommandLineTest, NonFiniteOutputIsRefused)
    {
        // Half a second of mono at 44.1 kHz with one NaN put in at sample 10000.
        auto audio = test::speechShapedNoise (44100.0, 1, 22050, 11);
        audio.setSample (0, 10000, std::numeric_limits<float>::quiet_NaN());
        writeWav (work.getChildFile ("nan.wav"), audio, 44100.0, 32);

        // The NaN passes through the processor, and the check on its output must refuse the file.
        const auto result = render ({ path ("nan.wav"), "-o", path ("out.wav"), "--style", "Classic 3" });
        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errorLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("nan.wav: the processor produced non-finite samples")) << result.err;
        EXPECT_FALSE (work.getChildFile ("out.wav").exists());
        // Only nan.wav remains in the work folder: no output and no temporary file.
        EXPECT_EQ (snapshot (work).size(), 1u);
    }

    TEST_F (CommandLineTest, StylesListsTheTwentyStylesWithTheirKind)
    {
        // The styles subcommand takes no arguments.
        const auto result = run ({ "styles" });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // Trailing whitespace is trimmed first so fromLines yields no empty last line; 21 lines
        // are a header plus 20 styles.
        auto lines = juce::StringArray::fromLines (result.out.trimEnd());
        ASSERT_EQ (lines.size(), 21);
        // Drops the header, so lines[i] is style i.
        lines.remove (0);

        TKMurmulineAudioProcessor plugin;

        for (int style = 0; style < 20; ++style)
        {
            const auto& line = lines[style];
            // Styles 0, 1, 3 and 4 are listed as equalisers and all the others as impulse
            // responses.
            const auto kind = style == 0 || style == 1 || style == 3 || style == 4 ? "equaliser" : "impulse response";
            // The first token on each line must be the style's index.
            EXPECT_EQ (line.trim().upToFirstOccurrenceOf (" ", false, false).getIntValue(), style) << line;
            // The name comes from the processor, set off by two spaces before and one after, so
            // the list and the plug-in agree.
            EXPECT_TRUE (line.contains ("  " + plugin.getStyleName (style) + " ")) << line;
            EXPECT_TRUE (line.endsWith (kind)) << line;
        }
    }

    // The codec's delay is taken out: a click comes out where it went in, and the file is as
    // long as without a codec, tail included; it is the processor's output moved by the latency.
    TEST_F (CommandLineTest, ARenderThroughACodecLinesUpWithItsInput)
    {
        for (const auto rate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE (rate);
            // One second of mono at the current rate, silent except for a single sample.
            const auto length = (int) rate;
            // The click sits at frame 12345, well past the start, so a shift in either direction
            // would be visible.
            const auto clickAt = 12345;
            juce::AudioBuffer<float> click (1, length);
            click.clear();
            click.setSample (0, clickAt, 0.8f);
            const auto input = work.getChildFile ("click.wav");
            writeWav (input, click, rate);

            // Strength 0 and loss 0 leave mostly the codec's own effect; --block 300 matches the
            // block size of the processor run below.
            const auto result = render ({ input.getFullPathName(), "-o", path ("out.wav"), "--force", "--bits", "32f",
                                          "--codec", "G.711 A-law", "--loss", "0", "--strength", "0", "--block", "300" });
            ASSERT_EQ (result.exitCode, 0) << result.err;

            const auto rendered = readAudio (work.getChildFile ("out.wav"));
            const auto tail = (int) (2.0 * rate);
            // Same length as a render without a codec: input plus two seconds, with no extra
            // frames for the codec's delay.
            ASSERT_EQ (rendered.audio.getNumSamples(), length + tail);
            const auto* samples = rendered.audio.getReadPointer (0);
            // Finds the index of the sample with the largest magnitude.
            const auto peak = std::max_element (samples, samples + rendered.audio.getNumSamples(),
                                                [] (float a, float b) { return std::abs (a) < std::abs (b); }) - samples;
            // The peak lands on the click's own frame, so the codec's delay has been removed.
            EXPECT_EQ (peak, clickAt);

            TKMurmulineAudioProcessor processor;
            // Codec index 1 is G.711 A-law, the codec given to the tool above.
            test::setParameter (processor, callCodecID, 1.0f);
            test::setParameter (processor, strengthID, 0.0f);
            test::prepareSettled (processor, rate, 300, 1);
            // The delay the processor reports for the codec, prepared with the same rate and
            // block.
            const auto latency = processor.getLatencySamples();
            ASSERT_GT (latency, 0);

            // Longer by the latency, so that after dropping the first latency frames there are
            // still length + tail frames left.
            juce::AudioBuffer<float> expected (1, length + tail + latency);
            expected.clear();
            expected.copyFrom (0, 0, click, 0, 0, length);
            // Processed in place in 300-frame blocks, as the tool was told with --block.
            test::processInBlocks (processor, expected, 300);

            // A buffer that refers into expected without copying it, starting latency frames in;
            // with latency L, aligned frame 0 is expected frame L.
            juce::AudioBuffer<float> aligned (expected.getArrayOfWritePointers(), 1, latency, length + tail);
            // The tool's output must equal the processor's output shifted by the latency, sample
            // for sample.
            EXPECT_EQ (test::maxAbsDifference (rendered.audio, aligned), 0.0f);
        }
    }

    // Each render's codecs are its own, so files rendered at once on several threads come
    // out as each rendered alone.
    TEST_F (CommandLineTest, FilesThroughACodecRenderedAtOnceMatchOneAtATime)
    {
        // Full paths of three one-second stereo inputs at 48 kHz.
        juce::StringArray inputs;

        for (int i = 0; i < 3; ++i)
            inputs.add (makeInput ("in" + juce::String (i) + ".wav", 2, 48000.0, 1.0).getFullPathName());

        // Two codecs, each rendered once with one job and once with three.
        for (const auto* codec : { "AMR-NB 4.75k", "Codec 2 1200" })
        {
            SCOPED_TRACE (codec);
            // Index 0 holds the one-job folder and index 1 the three-job folder.
            std::map<juce::String, std::vector<char>> outputs[2];

            for (const auto* jobs : { "1", "3" })
            {
                // Each job count writes to its own folder, jobs1 or jobs3.
                const auto folder = work.getChildFile (juce::String ("jobs") + jobs);
                auto args = inputs;
                // The 5% loss is included, so any effect of the loss on the output is part of the
                // comparison.
                args.addArray ({ "-o", folder.getFullPathName(), "--force", "--codec", codec, "--loss", "5", "--jobs", jobs });
                const auto result = render (args);
                ASSERT_EQ (result.exitCode, 0) << result.err;
                // The first character of the job count picks the slot: '1' goes to 0 and '3' goes
                // to 1.
                outputs[jobs[0] == '1' ? 0 : 1] = snapshot (folder);
            }

            // All three inputs rendered in the one-job run.
            EXPECT_EQ (outputs[0].size(), 3u);
            // The two folder listings must be equal, so running three jobs at once changes
            // nothing.
            EXPECT_TRUE (outputs[0] == outputs[1]);
        }
    }

    TEST_F (CommandLineTest, CodecsListsTheTableWithRateBitRateAndDtx)
    {
        // The codecs subcommand prints a header and one line per codec.
        const auto result = run ({ "codecs" });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto lines = juce::StringArray::fromLines (result.out.trimEnd());
        // A header plus 17 codecs with indices 0 to 16, so lines[i] is codec i - 1.
        ASSERT_EQ (lines.size(), 18);
        EXPECT_TRUE (lines[1].contains ("0  Off")) << lines[1];
        EXPECT_TRUE (lines[2].contains ("1  G.711 A-law")) << lines[2];
        // The header's last column is DTX, and each row ends with "yes" or "-".
        EXPECT_TRUE (lines[0].endsWith ("DTX")) << lines[0];
        // G.711 A-law, index 1, runs at 8 kHz and 64 kbit/s without DTX.
        EXPECT_TRUE (lines[2].contains ("8 kHz") && lines[2].contains ("64 kbit/s") && lines[2].endsWith ("-")) << lines[2];
        EXPECT_TRUE (lines[7].contains ("6  AMR-WB 12.65k") && lines[7].contains ("16 kHz") && lines[7].contains ("12.65 kbit/s")
                     && lines[7].endsWith ("yes")) << lines[7];
        // Row 8 is codec 7; it only checks the rate, the bit rate and DTX.
        EXPECT_TRUE (lines[8].contains ("48 kHz") && lines[8].contains ("24 kbit/s") && lines[8].endsWith ("yes")) << lines[8];
        EXPECT_TRUE (lines[11].contains ("10  Codec 2 1200") && lines[11].contains ("1.2 kbit/s") && lines[11].endsWith ("-")) << lines[11];
        EXPECT_TRUE (lines[14].contains ("13  G.729A 8k") && lines[14].contains ("8 kbit/s") && lines[14].endsWith ("yes")) << lines[14];
        EXPECT_TRUE (lines[17].contains ("16  LPC-10 2400") && lines[17].contains ("2.4 kbit/s") && lines[17].endsWith ("-")) << lines[17];
    }

    TEST_F (CommandLineTest, HelpVersionAndUsageErrors)
    {
        // out and err are texts the two streams must contain; an empty text there marks a stream
        // that is not checked.
        struct Case { juce::StringArray args; int exitCode; const char* out; const char* err; };
        // Help and version exit with 0; a missing or unknown command or argument exits with 2.
        const Case cases[] {
            { { "--help" }, 0, "murmuline render IN... -o DIR", "" },
            { { "render", "--help" }, 0, "--save-state FILE", "" },
            { { "render", "-h" }, 0, "--strength PCT", "" },
            { { "styles", "--help" }, 0, "Usage: murmuline styles", "" },
            { { "codecs", "--help" }, 0, "Usage: murmuline codecs", "" },
            { { "render", "--help" }, 0, "--loss PCT", "" },
            { { "codecs", "extra" }, 2, "", "unexpected argument extra" },
            { { "demo", "--help" }, 0, "Usage: murmuline demo", "" },
            { { "--version" }, 0, "murmuline 1.0.0", "" },
            { {}, 2, "", "no command given" },
            { { "frobnicate" }, 2, "", "unknown command frobnicate" },
            { { "render" }, 2, "", "no input files" },
            { { "styles", "extra" }, 2, "", "unexpected argument extra" },
        };

        for (const auto& c : cases)
        {
            // Names the failing case by its arguments joined with spaces.
            SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
            const auto result = run (c.args);
            EXPECT_EQ (result.exitCode, c.exitCode);
            EXPECT_TRUE (result.out.contains (c.out)) << result.out;
            EXPECT_TRUE (result.err.contains (c.err)) << result.err;

            // Successful runs must write nothing to standard error; failing ones must write
            // exactly one line.
            if (c.exitCode == 0)
            {
                EXPECT_TRUE (result.err.isEmpty()) << result.err;
            }
            else
            {
                EXPECT_EQ (result.errorLines().size(), 1) << result.err;
            }
        }
    }

    TEST_F (CommandLineTest, DemoRendersEveryStyleAndDrawsTheResponses)
    {
        // The demo writes its audio into this folder and its chart to the file given with --plot.
        const auto folder = work.getChildFile ("demo");
        const auto picture = work.getChildFile ("styles.png");
        const auto result = run ({ "demo", folder.getFullPathName(), "--plot", picture.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Standard output names the chart it wrote.
        EXPECT_TRUE (result.out.contains (picture.getFullPathName()));

        // speech.wav is the mono source for the demo's renders.
        const auto speech = readAudio (folder.getChildFile ("speech.wav"));
        ASSERT_GT (speech.audio.getNumSamples(), 0);
        EXPECT_EQ (speech.audio.getNumChannels(), 1);

        auto renders = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
        // The speech source and the noisy room are inputs, not renders, so they are removed from
        // the list, leaving one render per style.
        renders.removeIf ([] (const juce::File& f) { return f.getFileName() == "speech.wav" || f.getFileName() == "noisy-room.wav"; });
        ASSERT_EQ (renders.size(), 20);

        TKMurmulineAudioProcessor plugin;
        juce::Array<juce::MemoryBlock> contents;

        for (int style = 0; style < 20; ++style)
        {
            // Renders are found by a two-digit prefix, for example "07-" for style 7.
            const auto prefix = juce::String (style).paddedLeft ('0', 2) + "-";
            const auto found = std::find_if (renders.begin(), renders.end(),
                                             [&] (const juce::File& f) { return f.getFileName().startsWith (prefix); });
            ASSERT_NE (found, renders.end()) << prefix;

            const auto render = readAudio (*found);
            // Each render is 88200 frames longer than the speech.
            EXPECT_EQ (render.audio.getNumSamples(), speech.audio.getNumSamples() + 88200) << found->getFileName();
            EXPECT_GT (test::rms (render.audio, 0), 0.001) << found->getFileName();

            const auto bytes = bytesOf (*found);
            // Two styles giving identical bytes would show that a style had no effect.
            EXPECT_FALSE (contents.contains (bytes)) << found->getFileName() << " sounds like another style";
            contents.add (bytes);
        }

        // The chart must load as an image of 1600 by 1240 pixels.
        const auto image = juce::ImageFileFormat::loadFrom (picture);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1600);
        EXPECT_EQ (image.getHeight(), 1240);

        // The noisy room through a mobile call, as sent and cleaned: two different calls, and their picture.
        const auto room = readAudio (folder.getChildFile ("noisy-room.wav"));
        // The room sent over AMR-NB as it is, and again with Standard voice processing and DTX;
        // both live in the network subfolder.
        const auto plain = readAudio (folder.getChildFile ("network/noisy-room-amr-nb.wav"));
        const auto cleaned = readAudio (folder.getChildFile ("network/noisy-room-amr-nb-standard-dtx.wav"));
        // The noisy room is longer than the speech.
        ASSERT_GT (room.audio.getNumSamples(), speech.audio.getNumSamples());
        ASSERT_EQ (plain.audio.getNumSamples(), cleaned.audio.getNumSamples());
        // Same length but audibly different audio, so voice processing and DTX reach the output.
        EXPECT_GT (test::maxAbsDifference (plain.audio, cleaned.audio), 0.01f);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("calls.png")).isValid());

        // The speech through every factory scene, each a call of its own.
        const auto scenes = folder.getChildFile ("scenes").findChildFiles (juce::File::findFiles, false, "*.wav");
        // One render per row in the scene table.
        EXPECT_EQ (scenes.size(), (int) SceneTable::rows().size());
        juce::Array<juce::MemoryBlock> sceneAudio;
        // Each scene's render must differ from all the others.
        for (const auto& file : scenes)
        {
            const auto bytes = bytesOf (file);
            EXPECT_FALSE (sceneAudio.contains (bytes)) << file.getFileName();
            sceneAudio.add (bytes);
        }
    }

    // A scene is its settings: by name or index it renders as the same values given as flags,
    // a later flag wins over the scene, and a scene file is a starting state.
    TEST_F (CommandLineTest, ASceneRendersAsItsValuesGivenAsFlags)
    {
        // A one-second mono input at 48 kHz.
        const auto input = makeInput ("in.wav", 1, 48000.0, 1.0);
        // Reads a named output from the work folder as bytes, for comparison.
        const auto out = [this] (const char* name) { return bytesOf (work.getChildFile (name)); };
        // Puts the input first and adds the output and a fixed --seed 3, so renders compared with
        // each other differ only in the settings given.
        const auto renderTo = [&] (const char* name, juce::StringArray args)
        {
            args.insert (0, input.getFullPathName());
            args.addArray ({ "-o", path (name), "--seed", "3" });
            const auto result = render (args);
            EXPECT_EQ (result.exitCode, 0) << name << ": " << result.err;
        };

        // Every value as a number: the choices take their index too.
        const auto scene = SceneTable::rows()[(size_t) SceneTable::indexOf ("HD voice mobile")];
        // Maps each parameter ID to its flag; at() throws if userParameterIDs() returns an ID
        // missing from this map, so a new parameter cannot be skipped by mistake.
        const std::map<juce::String, juce::String> flagOf { { styleID, "--style" }, { strengthID, "--strength" }, { lofiID, "--lofi" },
                                                            { inputID, "--input" }, { mixID, "--mix" }, { outputID, "--output" },
                                                            { callCodecID, "--codec" }, { packetLossID, "--loss" },
                                                            { voiceProcessingID, "--voice-processing" }, { dtxID, "--dtx" },
                                                            { jitterID, "--jitter" } };
        juce::StringArray flags;
        // Every user parameter of the scene, written as a flag followed by the scene's number for
        // it, including the choices.
        for (const auto& id : userParameterIDs())
            flags.addArray ({ flagOf.at (id), juce::String (scene.valueOf (id)) });

        // The scene by a name in mixed case and by its index must both match the same values given
        // as flags.
        renderTo ("by-name.wav", { "--scene", "hd voice MOBILE" });
        renderTo ("by-index.wav", { "--scene", juce::String (SceneTable::indexOf ("HD voice mobile")) });
        renderTo ("as-flags.wav", flags);
        EXPECT_EQ (out ("by-name.wav"), out ("as-flags.wav"));
        EXPECT_EQ (out ("by-index.wav"), out ("as-flags.wav"));

        auto mixed = flags;
        // The value after --mix in the flag list is replaced, giving the flags that a scene
        // followed by --mix 40 should equal.
        mixed.set (mixed.indexOf ("--mix") + 1, "40");
        // A later --mix must win over the scene; the combined settings are also saved for the file
        // checks below.
        renderTo ("scene-then-mix.wav", { "--scene", "HD voice mobile", "--mix", "40", "--save-state", path ("mixed.state") });
        renderTo ("flags-with-mix.wav", mixed);
        EXPECT_EQ (out ("scene-then-mix.wav"), out ("flags-with-mix.wav"));

        // A state file given to --scene works as a starting point, the same as --state.
        renderTo ("from-file.wav", { "--scene", path ("mixed.state") });
        renderTo ("from-state.wav", { "--state", path ("mixed.state") });
        EXPECT_EQ (out ("from-file.wav"), out ("from-state.wav"));
        // Both file renders must equal the flag render with the mix override.
        EXPECT_EQ (out ("from-file.wav"), out ("flags-with-mix.wav"));

        // Each bad use must exit with 2, print the given message and write no output.
        const struct { juce::StringArray args; const char* message; } bad[] {
            { { "--scene", "Nokia" }, "--scene: unknown scene \"Nokia\"; choose one of: Landline handset, " },
            { { "--scene", "20" }, "--scene: 20 is out of range (0 to 19)" },
            { { "--scene", "Landline handset", "--state", path ("mixed.state") }, "--scene: a scene is a starting point, as --state is" },
        };
        for (const auto& c : bad)
        {
            auto args = c.args;
            args.insert (0, input.getFullPathName());
            args.addArray ({ "-o", path ("bad.wav") });
            const auto result = render (args);
            EXPECT_EQ (result.exitCode, 2) << c.message;
            EXPECT_TRUE (result.err.contains (c.message)) << result.err;
            EXPECT_FALSE (work.getChildFile ("bad.wav").exists());
        }
    }

    // The factory scenes, then the user's from the folder $XDG_DATA_HOME names, a damaged
    // one marked; one of them by name renders as its file.
    TEST_F (CommandLineTest, ScenesListsTheFactorysAndTheUsersAndRenderFindsTheUsersByName)
    {
        // The scene folder under a private data folder in root, which XDG_DATA_HOME points to
        // below.
        const auto folder = root.getChildFile ("data/Murmuline Effects/Scenes");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // A user scene saved from the processor with style 14 and codec 3.
        TKMurmulineAudioProcessor source;
        test::setParameter (source, styleID, 14.0f);
        test::setParameter (source, callCodecID, 3.0f);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        ASSERT_TRUE (folder.getChildFile ("Booth call.scene").replaceWithData (state.getData(), state.getSize()));
        // A scene file that is not a valid state, which the list must mark as unreadable.
        ASSERT_TRUE (folder.getChildFile ("Broken.scene").replaceWithText ("not a state"));

        // Keeps the current value so it can be restored at the end of the test.
        const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        // Set before the tool runs, so the tool looks for the user's scenes under the data folder.
        setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

        // Factory scenes are listed first, with Landline handset at index 0; the user's scenes
        // follow, indented by two spaces without an index.
        const auto listed = run ({ "scenes" });
        EXPECT_EQ (listed.exitCode, 0) << listed.err;
        const auto lines = juce::StringArray::fromLines (listed.out);
        EXPECT_TRUE (lines[1].contains ("0  Landline handset") && lines[1].contains ("G.711")) << lines[1];
        EXPECT_TRUE (lines.contains ("  Booth call")) << listed.out;
        EXPECT_TRUE (lines.contains ("  Broken  (unreadable)")) << listed.out;

        const auto input = makeInput ("in.wav", 1, 48000.0, 0.5);
        // The user's scene, named in lower case, must render the same bytes as its file given to
        // --state.
        EXPECT_EQ (render ({ input.getFullPathName(), "-o", path ("by-name.wav"), "--scene", "booth call" }).exitCode, 0);
        EXPECT_EQ (render ({ input.getFullPathName(), "-o", path ("by-file.wav"), "--state", folder.getChildFile ("Booth call.scene").getFullPathName() }).exitCode, 0);
        EXPECT_EQ (bytesOf (work.getChildFile ("by-name.wav")), bytesOf (work.getChildFile ("by-file.wav")));
        // A scene that cannot be read is treated as an unknown name, a usage error with exit code
        // 2.
        EXPECT_EQ (render ({ input.getFullPathName(), "-o", path ("broken.wav"), "--scene", "Broken" }).exitCode, 2)
            << "an unreadable scene is no scene";

        // Restores the variable for later tests: it is unset if it was empty before, and set back
        // to its old value otherwise.
        if (previous.isEmpty())
            unsetenv ("XDG_DATA_HOME");
        else
            setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
    }
}
