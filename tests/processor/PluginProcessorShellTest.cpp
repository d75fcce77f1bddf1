/*
 * Tests the processor's host-facing shell: its fixed answers to host queries, the buses it
 * declares and the layouts it accepts, its starting state, and how style-parameter changes become
 * pending style requests. Internal state such as the six parameter caches and the pending style is
 * read through ProcessorTestAccess, and parameters are set through the test helpers. A style
 * request is only served inside processBlock, so tests process a silent block after a style change
 * before checking getCurrentStyleIndex. The last test races a parameter-changing thread against an
 * audio thread that serves those requests.
 */
#include "Parameters.h"
#include "ProcessorTestAccess.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using Access = ProcessorTestAccess;

namespace
{
    // Builds a layout with one input and one output bus, the shape checkBusesLayoutSupported is
    // asked about in the layout test.
    juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    }

    // Processes one cleared stereo block with empty MIDI. Its output is never read; the tests call
    // it so the processor serves any pending style request.
    void processSilentBlock (TKMurmulineAudioProcessor& processor, int numSamples = 256)
    {
        juce::AudioBuffer<float> block (2, numSamples);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }
}

TEST (ProcessorShell, AnswersTheHostsFixedQueries)
{
    TKMurmulineAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Murmuline Effects");
    // The tail length is a fixed 2 seconds, and it is checked again after a style change further
    // down.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Out-of-range indices -1 and 5 get the same empty name as the valid index 0.
    for (int index : { -1, 0, 1, 5 })
        EXPECT_EQ (processor.getProgramName (index), "");

    // Selecting or renaming a program has no effect: there is one program, index 0 stays current
    // and its name stays empty.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    // Style 14 is a booth style, yet the reported tail stays at 2 seconds, so it does not depend
    // on the style.
    test::setParameter (processor, styleID, 14.0f);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2.0);
}

TEST (ProcessorShell, DeclaresOneStereoInputAndOutputBus)
{
    TKMurmulineAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (ProcessorShell, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    // The streamed descriptions name the failing pair. Only matching mono or stereo pairs pass;
    // mismatched, disabled and surround sets are refused.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };

    TKMurmulineAudioProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorShell, StartsWithDefaultsAndNoStyleLoaded)
{
    TKMurmulineAudioProcessor processor;
    // -1 means no response is loaded yet.
    EXPECT_EQ (processor.getCurrentStyleIndex(), -1);
    EXPECT_FALSE (Access::isStylePending (processor));

    // Placeholders until the first refresh.
    EXPECT_EQ (Access::caches (processor), (std::array<float, 6> { 0.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.0f }));

    // After preparation the caches hold the parameter values. The strength slot moves from its
    // placeholder 0 to 100, and style stays 0, an equaliser style.
    test::prepareSettled (processor, 44100.0, 512);
    EXPECT_EQ (processor.getCurrentStyleIndex(), -1) << "the default style has no impulse response";
    EXPECT_EQ (Access::caches (processor), (std::array<float, 6> { 0.0f, 100.0f, 0.0f, 0.0f, 100.0f, 0.0f }));
}

TEST (ProcessorShell, AnyNonStyleChangeRefreshesAllSixCachesWithoutAStyleRequest)
{
    // These five parameters map in order onto cache slots 1 to 5; slot 0 holds the style.
    const juce::String* others[] = { &strengthID, &lofiID, &inputID, &mixID, &outputID };
    const float values[] = { 40.0f, 12.5f, -6.0f, 75.0f, 3.0f };

    for (int i = 0; i < 5; ++i)
    {
        // A fresh processor per parameter, so each check sees only its own change.
        TKMurmulineAudioProcessor fresh;
        // Change the style behind the listener's back: only a full refresh can pick it up.
        fresh.apvts.removeParameterListener (styleID, &fresh);
        test::setParameter (fresh, styleID, 9.0f);
        fresh.apvts.addParameterListener (styleID, &fresh);
        // Changing any non-style parameter refreshes all six caches. That is how slot 0 picks up
        // the 9 the style listener never saw, and why no style request is raised.
        test::setParameter (fresh, *others[i], values[i]);

        const auto caches = Access::caches (fresh);
        EXPECT_FLOAT_EQ (caches[0], 9.0f) << *others[i];
        EXPECT_FLOAT_EQ (caches[(size_t) i + 1], values[i]) << *others[i];
        EXPECT_FALSE (Access::isStylePending (fresh)) << *others[i];
    }
}

TEST (ProcessorShell, StyleRequestsFollowTheLoadedStyle)
{
    TKMurmulineAudioProcessor processor;
    // Prepared first so that processSilentBlock can serve the style requests below.
    test::prepareSettled (processor, 44100.0, 256);

    test::setParameter (processor, styleID, 7.0f);
    EXPECT_TRUE (Access::isStylePending (processor));
    EXPECT_EQ (Access::pendingStyle (processor), 7);
    processSilentBlock (processor);
    EXPECT_FALSE (Access::isStylePending (processor));
    EXPECT_EQ (processor.getCurrentStyleIndex(), 7);

    // Setting the loaded index again raises nothing.
    test::setParameter (processor, styleID, 8.0f);
    // The block loads 8. Calling parameterChanged directly with 8 then matches the loaded index
    // and raises no request.
    processSilentBlock (processor);
    processor.parameterChanged (styleID, 8.0f);
    EXPECT_FALSE (Access::isStylePending (processor));

    // Two changes before the next block: only the last one is pending and loaded.
    test::setParameter (processor, styleID, 10.0f);
    // The second change overwrites the first, so only 12 is pending and 10 is never loaded.
    test::setParameter (processor, styleID, 12.0f);
    EXPECT_EQ (Access::pendingStyle (processor), 12);
    processSilentBlock (processor);
    EXPECT_EQ (processor.getCurrentStyleIndex(), 12);

    // An equaliser style has no response: the request is cleared, the loaded style stays,
    // and the way back raises no request.
    test::setParameter (processor, styleID, 1.0f);
    // An equaliser style still raises a request. The next block clears it without loading
    // anything, so index 12 stays.
    EXPECT_TRUE (Access::isStylePending (processor));
    processSilentBlock (processor);
    EXPECT_FALSE (Access::isStylePending (processor));
    EXPECT_EQ (processor.getCurrentStyleIndex(), 12);
    // 12 is the loaded index, so returning to it raises no request.
    test::setParameter (processor, styleID, 12.0f);
    EXPECT_FALSE (Access::isStylePending (processor));
}

TEST (ProcessorShell, MovingAwayAndBackBeforeTheNextBlockKeepsTheLoadedStyle)
{
    TKMurmulineAudioProcessor processor;
    // The style is set before preparation, so prepareSettled loads it.
    test::setParameter (processor, styleID, 7.0f);
    test::prepareSettled (processor, 44100.0, 256);
    ASSERT_EQ (processor.getCurrentStyleIndex(), 7);

    // Both changes land before any block. Two blocks later the loaded style is 7 again and nothing
    // is pending.
    test::setParameter (processor, styleID, 9.0f);
    test::setParameter (processor, styleID, 7.0f);
    processSilentBlock (processor);
    processSilentBlock (processor);

    EXPECT_EQ (processor.getCurrentStyleIndex(), 7);
    EXPECT_FALSE (Access::isStylePending (processor));
}

TEST (ProcessorShell, StyleChangesDuringLoadsAreNeverLost)
{
    TKMurmulineAudioProcessor processor;
    test::prepareSettled (processor, 44100.0, 64);
    // The stop flag is atomic because the audio thread reads it while this thread writes it.
    std::atomic<bool> done { false };

    // Processes 64-sample blocks without pause, so style loads run at the same time as the
    // parameter changes made on the test thread.
    std::thread audio ([&]
    {
        while (! done.load())
            processSilentBlock (processor, 64);
    });

    // Flip between two response styles while the audio thread serves (and decodes) them.
    juce::Random random (42);

    for (int i = 0; i < 300; ++i)
    {
        // The fixed seed repeats the same sequence of styles 7 and 9. The random sleep of up to
        // 400 microseconds varies where each change falls relative to the blocks.
        test::setParameter (processor, styleID, random.nextBool() ? 7.0f : 9.0f);
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (400)));
    }

    done = true;
    audio.join();
    // Once the audio thread has joined, this block serves any request still pending, so the loaded
    // style must equal the final parameter value.
    processSilentBlock (processor, 64);

    EXPECT_EQ (processor.getCurrentStyleIndex(), (int) test::parameterValue (processor, styleID));
    EXPECT_FALSE (Access::isStylePending (processor));
}
