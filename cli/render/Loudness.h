#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

namespace murmuline
{
    // What ITU-R BS.1770 / EBU R128 says of a whole file, measured by libebur128. A silent
    // file has no integrated loudness: -infinity, as the library gives it.
    struct LoudnessFigures
    {
        double integratedLufs = -HUGE_VAL;
        double rangeLu = 0.0;
        double truePeakDbtp = -HUGE_VAL;
    };

    // A file's loudness, fed block by block. Channels are weighted as BS.1770 does for
    // left and right; a mono file counts as one channel.
    class LoudnessMeter
    {
    public:
        LoudnessMeter (int numChannels, double sampleRate);
        ~LoudnessMeter();

        void add (const juce::AudioBuffer<float>& block);
        LoudnessFigures figures() const;

    private:
        struct State;
        std::unique_ptr<State> state;
        juce::HeapBlock<float> interleaved;
        int interleavedFrames = 0;
        int numChannels;

        JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
    };

    // The loudness a delivery asks for, and the true peak it may not exceed.
    struct LoudnessTarget
    {
        std::optional<double> integratedLufs;
        double truePeakCeilingDbtp = -1.0;
    };

    // The gain that brings a file to the target: by gain alone, so where that would take the
    // true peak over the ceiling, the gain stops at the ceiling and says so.
    struct NormalisingGain
    {
        double decibels = 0.0;
        bool stoppedAtCeiling = false;
        bool silent = false;   // no loudness to normalise: the file is left as it is
    };

    NormalisingGain gainFor (const LoudnessFigures& measured, const LoudnessTarget& target);
}
