#include "VoiceProcessor.h"

#include <speex/speex_preprocess.h>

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
          pieceLength (pieceLengthFor (rate, length))
    {
        arena.make ([this] { state = speex_preprocess_state_init (pieceLength, sampleRate); },
                    [this] { speex_preprocess_state_destroy (state); });
    }

    float VoiceProcessor::gainTargetInLibraryUnits (float target) const noexcept
    {
        // The library measures loudness on its pieces' spectra, which grow with the square
        // root of the piece's length: the table's targets are for pieces of 10 ms at 16 kHz.
        return target * std::sqrt ((float) pieceLength / 160.0f);
    }

    void VoiceProcessor::restart (const VoiceProcessingStep& step) noexcept
    {
        active = ! step.isOff();
        if (! active)
            return;

        arena.restore();

        int on = 1;
        auto noiseSuppression = step.noiseSuppressionDb;
        auto gainTarget = gainTargetInLibraryUnits (step.gainTarget);
        auto maximumGain = step.maximumGainDb;
        auto increase = step.gainIncreaseDbPerSecond;
        auto decrease = step.gainDecreaseDbPerSecond;

        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noiseSuppression);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC, &on);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_LEVEL, &gainTarget);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maximumGain);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_INCREMENT, &increase);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_DECREMENT, &decrease);
    }

    void VoiceProcessor::process (int16_t* frame) noexcept
    {
        if (! active)
            return;

        for (int start = 0; start < frameLength; start += pieceLength)
            speex_preprocess_run (state, frame + start);
    }
}
