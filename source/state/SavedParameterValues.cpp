/*
 * Turns a saved state tree into one value per parameter, in the parameters' own units. read walks
 * allParameterIDs in order and looks up each ID's child with childFor. A missing child is sought
 * under the ID the parameter took over from. The caller's kept callback supplies the fallback.
 */
#include "SavedParameterValues.h"

#include "Parameters.h"
#include "SavedStateScreening.h"

namespace SavedParameterValues
{
    float defaultOf (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID)
    {
        const auto* parameter = parameters.getParameter (parameterID);
        // Defaults are held normalised to 0..1, so they are converted back to the parameter's own
        // range.
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    juce::ValueTree childFor (const juce::ValueTree& state, const juce::String& parameterID)
    {
        juce::ValueTree last;

        // There is no early break, so a later child with the same ID replaces an earlier one and
        // the last one wins.
        for (const auto& child : state)
            if (child.getProperty ("id").toString() == parameterID)
                last = child;

        return last;
    }

    Values read (const juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters, const KeptValue& kept)
    {
        const auto& ids = allParameterIDs();
        Values values;

        for (int index = 0; index < ids.size(); ++index)
        {
            const auto& id = ids[index];
            const auto saved = childFor (state, id);
            // A parameter absent under its own ID reads the child of the parameter it took over
            // from, if that one is there.
            const auto last = saved.isValid() ? saved : childFor (state, parameterTakenOverFrom (id));
            // The cases in order: with no child, a parameter at or past firstParameterAddedLater
            // takes its default and an earlier one takes kept(id). A child without "value" gives
            // the default. A usable value is used as is, and one like "nan" gives kept(id).
            const auto value = ! last.isValid()                 ? (index >= firstParameterAddedLater ? defaultOf (parameters, id) : kept (id))
                             : ! last.hasProperty ("value")     ? defaultOf (parameters, id)
                             : SavedStateScreening::isUsableValue (last.getProperty ("value")) ? (float) last.getProperty ("value")
                                                                                                : kept (id);
            values.emplace_back (id, value);
        }

        return values;
    }
}
