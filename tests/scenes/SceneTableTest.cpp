// The factory scenes: every value in its parameter's range, names unique, and every scene's
// level within 6 dB of the others on the same speech, so that stepping through them
// compares sounds, not loudness.

#include "TestHelpers.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "scenes/SceneSettings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <iomanip>
#include <iostream>

TEST (SceneTable, EveryScenesValuesLieInRangeAndTheNamesAreUnique)
{
    TKMurmulineAudioProcessor processor;
    const auto& scenes = SceneTable::rows();
    // At least twelve factory scenes are required.
    ASSERT_GE (scenes.size(), 12u);

    juce::StringArray names;
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        // contains is called with ignoreCase set, so two names differing only in case also count
        // as the same.
        EXPECT_FALSE (names.contains (scene.name, true)) << "named twice";
        names.add (scene.name);
        EXPECT_FALSE (juce::String (scene.name).containsChar (',')) << "a comma would split the command line's list of names";
        EXPECT_TRUE (juce::String (scene.description).isNotEmpty());

        // SceneSettings::of gives one value per user parameter, keyed by ID.
        const auto values = SceneSettings::of (scene);
        ASSERT_EQ ((int) values.size(), userParameterIDs().size());

        for (const auto& [id, value] : values)
        {
            const auto range = processor.apvts.getParameter (id)->getNormalisableRange();
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            // A value lies on the step when snapping moves it by less than a thousandth of the
            // interval; with an interval of 0.5, a value of 10.25 snaps 0.25 away and fails.
            EXPECT_NEAR (range.snapToLegalValue (value), value, 1.0e-3f * range.interval) << id << " is not on the parameter's step";
        }
    }
}

namespace
{
    juce::AudioBuffer<float> speechTwice (double rate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The sample is read into one channel from its left channel, and its rate must equal the
        // rate used for processing.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (MURMULINE_SPEECH_SAMPLE)));
        juce::AudioBuffer<float> speech (1, (int) reader->lengthInSamples);
        reader->read (&speech, 0, speech.getNumSamples(), 0, true, false);
        EXPECT_EQ (reader->sampleRate, rate);

        // Both copies go into one buffer, so the level can later be measured over the second copy
        // alone.
        juce::AudioBuffer<float> twice (1, 2 * speech.getNumSamples());
        twice.copyFrom (0, 0, speech, 0, 0, speech.getNumSamples());
        twice.copyFrom (0, speech.getNumSamples(), speech, 0, 0, speech.getNumSamples());
        // Scales the whole buffer to an RMS of −24 dBFS: with a measured RMS of 0.1, the gain is
        // 0.0631 / 0.1 ≈ 0.63.
        twice.applyGain (juce::Decibels::decibelsToGain (-24.0f) / twice.getRMSLevel (0, 0, twice.getNumSamples()));
        return twice;
    }

    // The level of the scene's output against its input, over the second time the sample is
    // spoken, once the gain controls have settled; lo-fi's noise from a fixed seed.
    double levelThrough (const Scene& scene, const juce::AudioBuffer<float>& speech, double rate)
    {
        TKMurmulineAudioProcessor processor;
        processor.seedLoFiRandom (1);
        SceneSettings::apply (SceneSettings::of (scene), processor.apvts);
        // One channel, 512-sample blocks, prepared and settled by the test helper before any
        // speech is fed in.
        test::prepareSettled (processor, rate, 512, 1);

        const auto latency = processor.getLatencySamples();
        // The output is longer by the latency, so the delayed end of the speech is still captured.
        juce::AudioBuffer<float> output (1, speech.getNumSamples() + latency);
        output.clear();
        output.copyFrom (0, 0, speech, 0, 0, speech.getNumSamples());
        test::processInBlocks (processor, output, 512);

        const auto half = speech.getNumSamples() / 2;
        // The output window starts latency samples later than the input's, so both cover the same
        // speech: with 2N samples and latency L, output samples L + N to L + 2N are set against
        // input samples N to 2N.
        return juce::Decibels::gainToDecibels (output.getRMSLevel (0, latency + half, half))
             - juce::Decibels::gainToDecibels (speech.getRMSLevel (0, half, half));
    }
}

TEST (SceneTable, EveryScenesLevelLiesWithinSixDecibelsOfTheOthers)
{
    constexpr double rate = 44100.0;
    const auto speech = speechTwice (rate);
    std::vector<double> levels;

    // Prints a Markdown table of each scene's level for reading in the test log.
    std::cout << "| Scene | Level against the input |\n|---|---|\n";
    for (const auto& scene : SceneTable::rows())
    {
        levels.push_back (levelThrough (scene, speech, rate));
        std::cout << "| " << scene.name << " | " << std::fixed << std::setprecision (1) << levels.back() << " dB |\n";
    }

    const auto [quietest, loudest] = std::minmax_element (levels.begin(), levels.end());
    std::cout << "Spread: " << (*loudest - *quietest) << " dB\n";
    // The spread from the quietest scene to the loudest must not exceed 6 dB.
    EXPECT_LE (*loudest - *quietest, 6.0);
}
