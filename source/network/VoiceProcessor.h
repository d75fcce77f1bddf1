#pragma once

#include "CoderArena.h"
#include "VoiceProcessingTable.h"

#include <cstdint>

struct SpeexPreprocessState_;

namespace network
{
    // One channel of the talker's phone processing: speexdsp's preprocessor on the frames a
    // codec is about to code, at the codec's rate. It works in pieces of 10 ms where they
    // divide the frame (a whole frame otherwise) and gives each piece back one piece later:
    // getDelay() samples, a delay of its own that the call's latency includes.
    // Nothing here allocates or locks once made: restart() puts the state back as it was made,
    // in the processor's own arena.
    class VoiceProcessor
    {
    public:
        VoiceProcessor (int sampleRate, int frameLength);

        // A fresh state for a new call with this step's settings; "Off" leaves frames alone.
        void restart (const VoiceProcessingStep& step) noexcept;

        // One codec frame, in place.
        void process (int16_t* frame) noexcept;

        int getDelay() const noexcept { return pieceLength; }

        static int pieceLengthFor (int sampleRate, int frameLength) noexcept;

    private:
        float gainTargetInLibraryUnits (float target) const noexcept;

        const int sampleRate, frameLength, pieceLength;
        CoderArena arena;
        SpeexPreprocessState_* state = nullptr;
        bool active = false;
    };
}
