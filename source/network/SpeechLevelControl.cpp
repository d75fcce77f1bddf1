/*
 * Steers the talker's speech level toward the step's target, one piece at a time. restart must
 * come before process, since followSpeech reads the step through its pointer. In process, a piece
 * the gate calls speech first passes the talker test and then moves the measured level and gainDb.
 * The peak limit then caps gainDb, and the piece is scaled along a ramp from the last applied
 * gain.
 */
#include "SpeechLevelControl.h"
#include "SpeechGate.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace network
{
    namespace
    {
        double meanSquareAt (double levelDbfs) noexcept
        {
            // A sine-free mean square at a dBFS level, full scale being 32768: -20 dBFS gives
            // 32768² × 0.01 ≈ 10.7 million.
            return 32768.0 * 32768.0 * std::pow (10.0, levelDbfs / 10.0);
        }

        // Below full scale by a margin, so that the codecs' own filters, which overshoot by up
        // to 1.5 dB on processed speech, do not reach it.
        constexpr double highestPeak = 0.75 * 32767.0;
    }

    SpeechLevelControl::SpeechLevelControl (int sampleRate, int length)
        : pieceLength (length),
          pieceSeconds ((double) length / sampleRate),
          levelWeight (1.0 - std::exp (-pieceSeconds / levelTimeConstantSeconds)),
          talkerRelease (std::pow (10.0, -talkerReleaseDbPerSecond * pieceSeconds / 10.0)),
          talkerMargin (std::pow (10.0, -talkerMarginDb / 10.0))
    {
    }

    void SpeechLevelControl::restart (const VoiceProcessingStep& newStep) noexcept
    {
        step = &newStep;
        // Starting the measured level at the target means the first pieces ask for no gain change.
        speechLevel = meanSquareAt (step->gainTargetDbfs);
        talkerLoudest = 0.0;
        gainDb = 0.0;
        appliedGain = 1.0;
    }

    bool SpeechLevelControl::isTheTalker (double meanSquare) noexcept
    {
        // The loudest level decays by talkerRelease each piece. A new louder piece replaces it at
        // once. The 15 dB margin admits pieces above about 0.0316 of it.
        talkerLoudest = juce::jmax (meanSquare, talkerLoudest * talkerRelease);
        return meanSquare > talkerLoudest * talkerMargin;
    }

    void SpeechLevelControl::followSpeech (double meanSquare) noexcept
    {
        speechLevel += levelWeight * (meanSquare - speechLevel);

        // The floor of 1.0 keeps the logarithm finite when the level is zero.
        const auto levelDbfs = 10.0 * std::log10 (juce::jmax (speechLevel, 1.0) / meanSquareAt (0.0));
        const auto wanted = juce::jlimit (-maximumCutDb, (double) step->maximumGainDb, step->gainTargetDbfs - levelDbfs);
        const auto mostUp = step->gainIncreaseDbPerSecond * pieceSeconds;
        const auto mostDown = step->gainDecreaseDbPerSecond * pieceSeconds;
        // For the Standard step with 10 ms pieces, gainDb moves at most +0.12 dB or -0.4 dB per
        // piece. mostDown is negative because the step's decrease rate is.
        gainDb += juce::jlimit (mostDown, mostUp, wanted - gainDb);
    }

    double SpeechLevelControl::highestGainFor (const int16_t* piece) const noexcept
    {
        int peak = 0;
        for (int i = 0; i < pieceLength; ++i)
            peak = juce::jmax (peak, std::abs ((int) piece[i]));

        // For an all-zero piece, there is no peak to limit, so any gain is allowed.
        return peak > 0 ? highestPeak / peak : std::numeric_limits<double>::max();
    }

    void SpeechLevelControl::process (int16_t* piece, bool speech) noexcept
    {
        if (speech)
            if (const auto meanSquare = meanSquareOf (piece, pieceLength); isTheTalker (meanSquare))
                followSpeech (meanSquare);

        // The gain moves across the piece, so that it never steps; only where the piece would
        // clip does it fall at once.
        const auto highest = highestGainFor (piece);
        gainDb = juce::jmin (gainDb, 20.0 * std::log10 (highest));
        const auto gain = std::pow (10.0, gainDb / 20.0);
        // When the last gain would clip this piece, the ramp starts at the clip limit instead, so
        // the cut is immediate.
        const auto from = juce::jmin (appliedGain, highest);

        for (int i = 0; i < pieceLength; ++i)
        {
            // The factor (i + 1) / pieceLength makes the last sample reach the new gain exactly.
            const auto at = from + (gain - from) * (i + 1) / pieceLength;
            piece[i] = (int16_t) juce::jlimit (-32768.0, 32767.0, std::round (piece[i] * at));
        }
        appliedGain = gain;
    }
}
