#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

namespace network
{
    // The high-pass of a phone's send path, before its noise suppression: phones roll their
    // microphone off below about 100 Hz, where speech has little and rooms have much. It is
    // what lets the suppressor work on dark noise: speexdsp takes 17 to 19 dB off a pink room
    // above 250 Hz but only 3 to 5 dB below 100 Hz, where pink and brown noise keep a third
    // or more of their energy. Fourth-order Butterworth, in two sections.
    class UplinkHighPass
    {
    public:
        static constexpr double cutoffHz = 120.0;

        explicit UplinkHighPass (int sampleRate)
        {
            static constexpr double qualities[] = { 0.54119610, 1.30656296 };
            for (size_t i = 0; i < sections.size(); ++i)
                sections[i].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, cutoffHz, qualities[i]);

            // The framework's filter sizes its state for its coefficients' order when reset:
            // here, not on the audio thread.
            reset();
        }

        void reset() noexcept
        {
            for (auto& section : sections)
                section.reset();
        }

        void process (int16_t* samples, int numSamples) noexcept
        {
            for (int i = 0; i < numSamples; ++i)
            {
                auto sample = (double) samples[i];
                for (auto& section : sections)
                    sample = section.processSample (sample);
                samples[i] = (int16_t) juce::jlimit (-32768.0, 32767.0, std::round (sample));
            }
        }

    private:
        std::array<juce::dsp::IIR::Filter<double>, 2> sections;
    };
}
