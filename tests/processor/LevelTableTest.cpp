/*
 * Runs each of the twenty styles at default settings over the same speech-shaped noise at 44.1
 * kHz, and prints a table of output level against input for each channel. Levels are measured only
 * from half a second on. Styles with a response must land between -6 and +7 dB. The four without
 * one, 0, 1, 3 and 4, must land between +0.5 and +7.5 dB.
 */
#include "Parameters.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <iostream>

// Output level of every style at the defaults for speech-shaped noise, relative to the input.
// Switching styles must never jump far in level.
TEST (LevelTable, EveryResponseStyleLandsWithinSixDecibelsBelowToSevenAbove)
{
    constexpr double rate = 44100.0;
    // 1 << 17 is 131072 samples, about three seconds at 44.1 kHz.
    const auto input = test::speechShapedNoise (rate, 2, 1 << 17, 11);
    const int measureFrom = 22050;   // past the longest response

    std::cout << "| Index | Style | Left (dB) | Right (dB) |\n|---|---|---|---|\n";

    for (int style = 0; style < 20; ++style)
    {
        TKMurmulineAudioProcessor processor;
        test::setParameter (processor, styleID, (float) style);
        test::prepareSettled (processor, rate, 512);

        auto output = input;
        test::processInBlocks (processor, output, 512);

        double levels[2];
        for (int channel = 0; channel < 2; ++channel)
            levels[channel] = test::gainDb (test::rms (output, channel, measureFrom), test::rms (input, channel, measureFrom));

        std::cout << "| " << style << " | " << processor.getStyleName (style) << " | "
                  << juce::String (levels[0], 1) << " | " << juce::String (levels[1], 1) << " |\n";

        const bool hasResponse = ! (style == 0 || style == 1 || style == 3 || style == 4);

        for (const auto level : levels)
        {
            if (hasResponse)
            {
                EXPECT_GE (level, -6.0) << processor.getStyleName (style);
                EXPECT_LE (level, 7.0) << processor.getStyleName (style);
            }
            else
            {
                EXPECT_GE (level, 0.5) << processor.getStyleName (style);
                EXPECT_LE (level, 7.5) << processor.getStyleName (style);
            }
        }
    }
}
