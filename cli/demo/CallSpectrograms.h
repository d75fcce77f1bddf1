#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace murmuline
{
    // One line heard one way: what the talker's microphone picked up, or the call as the
    // listener receives it.
    struct HeardLine
    {
        juce::String title;
        juce::AudioBuffer<float> audio;
    };

    // The noisy line through a few codecs, each as the phone sends it plainly and with
    // Standard processing and DTX: the call alone (strength 0), delay removed.
    std::vector<HeardLine> hearThroughCalls (const juce::AudioBuffer<float>& line, double sampleRate);

    // Spectrograms of the lines, the first (the microphone) across the top, the rest in pairs.
    juce::Image drawSpectrograms (const std::vector<HeardLine>& lines, double sampleRate);
}
