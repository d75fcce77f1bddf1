#pragma once

#include <juce_dsp/juce_dsp.h>

// One second-order section for up to two channels: the framework's coefficient object and,
// operation for operation, the arithmetic of juce::dsp::IIR::Filter (transposed direct form
// II, the state snapped to zero at the end of each block), so it gives that filter's output.
// The framework's filter passes over a block once per section and channel, each pass waiting
// on its own recursion; taking a section's running state out as a value lets one loop run
// several sections on both channels with every state in registers, the recursions overlapping.
class TwoChannelBiquad
{
public:
    struct Running
    {
        float b0, b1, b2, a1, a2;
        float lv1, lv2;

        float process (float input) noexcept
        {
            const auto output = (input * b0) + lv1;
            lv1 = (input * b1) - (output * a1) + lv2;
            lv2 = (input * b2) - (output * a2);
            return output;
        }
    };

    juce::dsp::IIR::Coefficients<float>::Ptr coefficients { new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f) };

    void reset() noexcept
    {
        for (auto& channel : state)
            channel = { 0.0f, 0.0f };
    }

    Running start (size_t channel) const noexcept
    {
        // Designs here are all second order: five coefficients, a0 divided out.
        const auto* c = coefficients->getRawCoefficients();
        const auto& s = state[channel];
        return { c[0], c[1], c[2], c[3], c[4], s[0], s[1] };
    }

    void finish (size_t channel, Running running) noexcept
    {
        juce::dsp::util::snapToZero (running.lv1);
        juce::dsp::util::snapToZero (running.lv2);
        state[channel] = { running.lv1, running.lv2 };
    }

private:
    std::array<std::array<float, 2>, 2> state {};
};
