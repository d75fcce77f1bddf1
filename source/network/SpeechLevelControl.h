#pragma once

#include "VoiceProcessingTable.h"

#include <cstdint>

namespace network
{
    // The talker's phone's gain control, after its noise suppression: it steers the talker's
    // speech level (the mean square of the pieces SpeechGate calls speech, within a margin of
    // the talker's loudest lately, so that voices far behind the talker do not count) toward
    // the step's target, raising a quiet talker by at most the step's maximum gain, at the
    // step's rates. In the pauses it holds its gain, as phones' gain controls do, so it never
    // raises the room.
    // A call starts from no gain, which is where a talker at the target level stays, and no
    // piece is raised into clipping.
    class SpeechLevelControl
    {
    public:
        SpeechLevelControl (int sampleRate, int pieceLength);

        void restart (const VoiceProcessingStep& step) noexcept;

        // One piece, in place: `speech` says whether the talker is speaking in it.
        void process (int16_t* piece, bool speech) noexcept;

        // How quickly the speech level is measured: a phrase's first syllables.
        static constexpr double levelTimeConstantSeconds = 0.4;

        // The most a loud talker is lowered.
        static constexpr double maximumCutDb = 20.0;

        // How far below the talker's loudest a piece of speech still counts as the talker's,
        // and how fast that loudest level falls back.
        static constexpr double talkerMarginDb = 15.0;
        static constexpr double talkerReleaseDbPerSecond = 3.0;

    private:
        void followSpeech (double meanSquare) noexcept;
        bool isTheTalker (double meanSquare) noexcept;
        double highestGainFor (const int16_t* piece) const noexcept;

        const int pieceLength;
        const double pieceSeconds;
        const double levelWeight, talkerRelease, talkerMargin;   // per piece, from the constants above
        const VoiceProcessingStep* step = nullptr;
        double speechLevel = 0.0;    // mean square, in 16-bit units
        double talkerLoudest = 0.0;  // likewise
        double gainDb = 0.0;
        double appliedGain = 1.0;
    };
}
