// Everything a host does at once: audio blocks, automation of all six parameters from two
// threads, state saves and restores, and the editor opened and closed on the message thread.
// Runs for MURMULINE_STRESS_SECONDS (default 3); the thread-sanitizer run gives it longer.

#include "Parameters.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>

namespace
{
    // The run length is read from the environment, defaulting to 3 seconds. It is floored at 0.5
    // s, so a zero, negative or unparsable value still gives a short run.
    double stressSeconds()
    {
        const auto text = juce::SystemStats::getEnvironmentVariable ("MURMULINE_STRESS_SECONDS", "3");
        return juce::jmax (0.5, text.getDoubleValue());
    }

    const juce::String* const allParameters[] = { &styleID, &strengthID, &lofiID, &inputID, &mixID, &outputID,
                                                  &callCodecID, &packetLossID };

    void automateRandomly (TKMurmulineAudioProcessor& processor, juce::Random& random)
    {
        // Picks one of the eight parameters uniformly and sets a random normalised value inside a
        // change gesture, as a host does.
        auto* parameter = processor.apvts.getParameter (*allParameters[random.nextInt ((int) std::size (allParameters))]);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (random.nextFloat());
        parameter->endChangeGesture();
    }

    // Restores the donor's state into the processor and then saves the processor's state, reusing
    // the same memory block. Both run while audio and automation are active.
    void saveAndRestore (TKMurmulineAudioProcessor& processor, TKMurmulineAudioProcessor& other)
    {
        juce::MemoryBlock state;
        other.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.getStateInformation (state);
    }
}

TEST (Stress, AudioAutomationStateAndEditorAllAtOnce)
{
    // The donor is never processed; it only supplies states to restore.
    TKMurmulineAudioProcessor processor, donor;
    test::prepareSettled (processor, 48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> badBlocks { 0 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        auto noise = test::speechShapedNoise (48000.0, 2, 256, 3);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;

        while (running.load())
        {
            block.makeCopyOf (noise, true);
            processor.processBlock (block, midi);
            // Counts blocks that contain any non-finite sample.
            badBlocks += test::allFinite (block) ? 0 : 1;
            ++blocks;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (1);

        while (running.load())
        {
            automateRandomly (processor, random);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread stateThread ([&]
    {
        juce::Random random (2);

        while (running.load())
        {
            automateRandomly (donor, random);
            saveAndRestore (processor, donor);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    int editors = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        // The editor is created and destroyed on this thread. The message loop runs 50 ms while it
        // is open and another 10 ms after it is destroyed, so its queued messages get dispatched.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        editor.reset();
        ++editors;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // All three threads are stopped and joined before the assertions.
    running = false;
    audio.join();
    automation.join();
    stateThread.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (editors, 3);
    EXPECT_EQ (badBlocks.load(), 0);

    // Once the dust settles, the loaded response matches the style parameter.
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    block.clear();
    // A final block on this thread serves any style request left pending.
    processor.processBlock (block, midi);
    const auto style = (int) test::parameterValue (processor, styleID);
    // Styles 0, 1, 3 and 4 are equalisers without a response, and they leave the loaded index
    // unchanged, so the check only applies to response styles.
    const bool hasResponse = ! (style == 0 || style == 1 || style == 3 || style == 4);

    if (hasResponse)
    {
        EXPECT_EQ (processor.getCurrentStyleIndex(), style);
    }
}
