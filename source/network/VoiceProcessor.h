#pragma once

#include "CoderArena.h"
#include "SpeechGate.h"
#include "SpeechLevelControl.h"
#include "UplinkHighPass.h"
#include "VoiceProcessingTable.h"

#include <cstdint>
#include <vector>

struct SpeexPreprocessState_;

namespace network
{
    // One channel of the talker's phone processing on the frames a codec is about to code, at
    // the codec's rate: the send path's high-pass, speexdsp's noise suppression, then the
    // gain control (SpeechLevelControl). It works in pieces of 10 ms where they divide the frame (a
    // whole frame otherwise) and gives each piece back one piece later: getDelay() samples, a
    // delay of its own that the call's latency includes.
    // A call sounds as from its middle from its first sound: the suppressor settles on the
    // call's first sounding piece before it processes it, and the gain control holds its gain
    // outside speech (SpeechGate), so it never raises the room.
    // (speexdsp's own gain control learns the level of noise as well as speech and cannot be
    // held: in a room it raised the noise by up to 6 dB before the talker spoke.)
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

        // How many times the suppressor's noise estimate takes in the first sounding piece before
        // it processes it: as much of the room as it would otherwise take most of a second to
        // learn. Only the estimate is updated (no output is made), which costs a third of a run.
        static constexpr int settlingRuns = 60;

    private:
        void processPiece (int16_t* piece) noexcept;
        bool settleOn (const int16_t* piece) noexcept;

        const int sampleRate, frameLength, pieceLength;
        CoderArena arena;
        SpeexPreprocessState_* state = nullptr;
        UplinkHighPass highPass;
        SpeechGate speechGate;
        SpeechLevelControl levelControl;
        std::vector<int16_t> roomPiece, settlingPiece;
        bool active = false;
        bool settled = false;
    };
}
