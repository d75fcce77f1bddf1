#include "VoiceProcessor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

namespace network
{
    int VoiceProcessor::pieceLengthFor (int sampleRate, int frameLength) noexcept
    {
        const auto tenMilliseconds = sampleRate / 100;
        return tenMilliseconds > 0 && frameLength % tenMilliseconds == 0 ? tenMilliseconds : frameLength;
    }

    VoiceProcessor::VoiceProcessor (int rate, int length)
        : sampleRate (rate),
          frameLength (length),
          pieceLength (pieceLengthFor (rate, length)),
          highPass (rate),
          speechGate (juce::jmax (1, rate / pieceLength)),
          levelControl (rate, pieceLength),
          roomPiece ((size_t) pieceLength),
          settlingPiece ((size_t) pieceLength)
    {
        arena.make ([this] { state = speex_preprocess_state_init (pieceLength, sampleRate); },
                    [this] { speex_preprocess_state_destroy (state); });
    }

    void VoiceProcessor::restart (const VoiceProcessingStep& step) noexcept
    {
        active = ! step.isOff();
        if (! active)
            return;

        arena.restore();
        highPass.reset();
        speechGate.reset();
        levelControl.restart (step);
        settled = false;

        int on = 1;
        auto noiseSuppression = step.noiseSuppressionDb;
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noiseSuppression);
    }

    bool VoiceProcessor::settleOn (const int16_t* piece) noexcept
    {
        // The call's first sounding piece may be cut by its start: the room is what sounds of
        // it, repeated to a whole piece. Less than half a piece waits for the next.
        const auto sound = (int) (std::find_if (piece, piece + pieceLength, [] (int16_t sample) { return sample != 0; }) - piece);
        if (pieceLength - sound < pieceLength / 2)
            return false;

        for (int i = 0; i < pieceLength; ++i)
            roomPiece[(size_t) i] = piece[sound + i % (pieceLength - sound)];

        // The estimate's update only reads the piece, so the same room serves every run.
        for (int run = 0; run < settlingRuns; ++run)
            speex_preprocess_estimate_update (state, roomPiece.data());

        // What the library overlaps into the next piece is then the room's: a piece of the
        // silence that came before the call leaves it as a call's start has it.
        std::fill (settlingPiece.begin(), settlingPiece.end(), (int16_t) 0);
        speex_preprocess_run (state, settlingPiece.data());
        return true;
    }

    void VoiceProcessor::processPiece (int16_t* piece) noexcept
    {
        highPass.process (piece, pieceLength);

        if (! settled)
            settled = settleOn (piece);

        const auto speech = settled && speechGate.isSpeech (piece, pieceLength);
        speex_preprocess_run (state, piece);
        levelControl.process (piece, speech);
    }

    void VoiceProcessor::process (int16_t* frame) noexcept
    {
        if (! active)
            return;

        for (int start = 0; start < frameLength; start += pieceLength)
            processPiece (frame + start);
    }
}
