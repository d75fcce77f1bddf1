/*
 * Turns a factory row or a saved state into id and value pairs, writes them to the parameters, and
 * compares them back, all in each parameter's own units.
 */
#include "SceneSettings.h"

#include "Parameters.h"
#include "state/SavedParameterValues.h"

namespace SceneSettings
{
    Values of (const Scene& scene)
    {
        Values values;
        for (const auto& id : userParameterIDs())
            values.emplace_back (id, scene.valueOf (id));
        return values;
    }

    Values of (const juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
    {
        // Entries missing from the state take each parameter's default. Every value is then
        // snapped to its range, so a saved value off the step reads as the nearest legal one.
        const auto fresh = [&] (const juce::String& id) { return SavedParameterValues::defaultOf (parameters, id); };
        auto values = SavedParameterValues::read (state, parameters, fresh);

        for (auto& [id, value] : values)
            value = parameters.getParameter (id)->getNormalisableRange().snapToLegalValue (value);

        return values;
    }

    void apply (const Values& values, juce::AudioProcessorValueTreeState& parameters)
    {
        for (const auto& [id, value] : values)
        {
            auto* parameter = parameters.getParameter (id);
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            parameter->endChangeGesture();
        }
    }

    bool match (const Values& values, juce::AudioProcessorValueTreeState& parameters)
    {
        for (const auto& [id, value] : values)
        {
            auto* parameter = parameters.getParameter (id);
            const auto& range = parameter->getNormalisableRange();
            // The tolerance is half a step, or half of a ten-thousandth of the span for a
            // continuous range: 0 to 100 with no interval allows 0.005.
            const auto tolerance = juce::jmax (range.interval, 1.0e-4f * (range.end - range.start)) * 0.5f;

            if (std::abs (parameters.getRawParameterValue (id)->load() - range.snapToLegalValue (value)) > tolerance)
                return false;
        }

        return true;
    }
}
