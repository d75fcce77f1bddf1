/*
 * Measures a file's loudness with libebur128 and works out the gain that brings it to a target.
 * LoudnessMeter owns the library's state through a private State, turns each planar JUCE block
 * into an interleaved buffer it keeps, and feeds it to the meter. figures() then reads the
 * integrated loudness, the loudness range and the highest true peak over all channels. gainFor
 * turns those figures and a LoudnessTarget into a NormalisingGain, lowered where needed so the
 * peak stays at or under the ceiling.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <new>

namespace murmuline
{
    struct LoudnessMeter::State
    {
        // The rate is rounded to whole hertz for the library (44100.0 gives 44100), and a null
        // state from ebur128_init becomes bad_alloc, so a meter never holds a null state.
        State (int channels, double sampleRate)
            : meter (ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate),
                                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK))
        {
            if (meter == nullptr)
                throw std::bad_alloc();
        }

        ~State()   { ebur128_destroy (&meter); }

        ebur128_state* meter;
    };

    LoudnessMeter::LoudnessMeter (int channels, double sampleRate)
        : state (std::make_unique<State> (channels, sampleRate)),
          numChannels (channels)
    {
    }

    LoudnessMeter::~LoudnessMeter() = default;

    void LoudnessMeter::add (const juce::AudioBuffer<float>& block)
    {
        const auto frames = block.getNumSamples();

        // The buffer only grows, and only when a block is longer than any before it, so shorter
        // blocks reuse it without allocating.
        if (frames > interleavedFrames)
        {
            interleaved.realloc ((size_t) frames * (size_t) numChannels);
            interleavedFrames = frames;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = block.getReadPointer (c);

            // The layout is frame by frame: in stereo, sample i of channel c goes to index 2*i+c,
            // which is the interleaved order ebur128_add_frames_float reads.
            for (int i = 0; i < frames; ++i)
                interleaved[(size_t) (i * numChannels + c)] = samples[i];
        }

        ebur128_add_frames_float (state->meter, interleaved.get(), (size_t) frames);
    }

    LoudnessFigures LoudnessMeter::figures() const
    {
        LoudnessFigures result;
        ebur128_loudness_global (state->meter, &result.integratedLufs);

        // When the library cannot give a range, the range is reported as 0 LU rather than left
        // unset.
        if (ebur128_loudness_range (state->meter, &result.rangeLu) != EBUR128_SUCCESS)
            result.rangeLu = 0.0;

        double peak = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            double channelPeak = 0.0;

            if (ebur128_true_peak (state->meter, (unsigned int) c, &channelPeak) == EBUR128_SUCCESS)
                peak = std::max (peak, channelPeak);
        }

        // The library's true peak is linear. A peak of 0.5 gives about -6.02 dBTP, and a file of
        // all zeros gives -infinity.
        result.truePeakDbtp = peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
        return result;
    }

    NormalisingGain gainFor (const LoudnessFigures& measured, const LoudnessTarget& target)
    {
        NormalisingGain gain;

        if (! target.integratedLufs.has_value())
            return gain;

        if (! std::isfinite (measured.integratedLufs))
        {
            gain.silent = true;
            return gain;
        }

        gain.decibels = *target.integratedLufs - measured.integratedLufs;

        // Example: with a target of -16 LUFS and a measured -23, the gain is +7 dB. A true peak of
        // -4 dBTP would then reach +3, over a -1 ceiling, so the gain becomes -1 - (-4) = 3 dB.
        if (std::isfinite (measured.truePeakDbtp) && measured.truePeakDbtp + gain.decibels > target.truePeakCeilingDbtp)
        {
            gain.decibels = target.truePeakCeilingDbtp - measured.truePeakDbtp;
            gain.stoppedAtCeiling = true;
        }

        return gain;
    }
}
