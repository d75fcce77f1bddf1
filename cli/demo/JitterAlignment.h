#pragma once

#include "offline/VoiceAlignment.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace murmuline
{
    // Where the voice lies over a line through a call with jitter, against the same call
    // without it, for one spread.
    struct JitterTrace
    {
        int jitterMs;
        std::vector<VoiceAlignment::Place> places;
    };

    // The speech three times over, through Opus 24k (an internet call) at the spreads shown.
    std::vector<JitterTrace> traceJitter (const juce::AudioBuffer<float>& speech, double sampleRate);

    // The traces over time, one colour each, around the latency the plug-in reports.
    juce::Image drawJitterTraces (const std::vector<JitterTrace>& traces, double lineSeconds);

    // How long the traced line is.
    double tracedLineSeconds (const juce::AudioBuffer<float>& speech, double sampleRate);
}
