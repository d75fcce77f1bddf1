#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace murmuline
{
    // The demo's talker in a noisy room: a second of the room alone, the speech sample, then
    // two seconds of the room again, long enough for DTX to stop sending. The room is steady
    // pink noise, as rooms have, 15 dB below the speech. The same samples on every run.
    juce::AudioBuffer<float> noisyRoomLine (const juce::AudioBuffer<float>& speech, double sampleRate);
}
