/*
 * Links the command line's text to the processor's parameters. It covers flag and column names,
 * parsing text into a value, describing values and ranges for help and reports, reading a saved
 * state file, and applying a RenderSettings to a processor. Every lookup goes through the
 * processor's apvts by parameter ID. Style is recognised by its ID, choices by being an
 * AudioParameterChoice, and every other parameter is taken as a plain number. applySettings
 * restores the state before setting any parameter, so values from the command line override the
 * saved ones.
 */
#include "Settings.h"

#include "AudioInput.h"
#include "Parameters.h"
#include "state/SavedState.h"

#include <cmath>
#include <limits>

namespace murmuline
{
    namespace
    {
        // Callers must pass an ID the processor has. The check is an assertion, which only debug
        // builds make.
        juce::RangedAudioParameter& parameter (TKMurmulineAudioProcessor& processor, const juce::String& id)
        {
            auto* found = processor.apvts.getParameter (id);
            jassert (found != nullptr);
            return *found;
        }

    }

    // Three IDs get their own flag, and every other flag is "--" followed by the ID unchanged.
    juce::String flagFor (const juce::String& id)
    {
        if (id == packetLossID)
            return "--loss";

        if (id == voiceProcessingID)
            return "--voice-processing";

        if (id == callCodecID)
            return "--codec";

        return "--" + id;
    }

    int numberOfStyles (TKMurmulineAudioProcessor& reference)
    {
        // The count is the style range's end plus one, so a range of 0 to 19 gives 20 styles.
        return juce::roundToInt (parameter (reference, styleID).getNormalisableRange().end) + 1;
    }

    namespace
    {
        const juce::AudioParameterChoice* choiceParameter (TKMurmulineAudioProcessor& reference, const juce::String& id)
        {
            return dynamic_cast<const juce::AudioParameterChoice*> (&parameter (reference, id));
        }

        // A choice by index or by name in any case; a bad one lists the names.
        juce::Result parseChoice (const juce::AudioParameterChoice& choice, const juce::String& text, const juce::String& name, int& index)
        {
            const auto count = choice.choices.size();

            // Text that parses as an integer is never tried as a name, so "12" with only 4 choices
            // is an out-of-range error.
            if (parseInteger (text, index))
            {
                if (index >= 0 && index < count)
                    return juce::Result::ok();

                return juce::Result::fail (name + ": " + text + " is out of range (0 to " + juce::String (count - 1) + ")");
            }

            // The loop leaves index at the matching entry, and the text is trimmed before a match
            // that ignores case.
            for (index = 0; index < count; ++index)
                if (choice.choices[index].equalsIgnoreCase (text.trim()))
                    return juce::Result::ok();

            const auto title = choice.getName (100);
            // A parameter name already in capitals, such as an acronym, keeps its case; a name
            // such as "Codec" reads "codec" in the error.
            const auto noun = title == title.toUpperCase() ? title : title.toLowerCase();
            return juce::Result::fail (name + ": unknown " + noun + " \"" + text + "\"; choose one of: "
                                       + choice.choices.joinIntoString (", "));
        }

        juce::Result parseStyle (TKMurmulineAudioProcessor& reference, const juce::String& text, const juce::String& name, int& style)
        {
            const auto count = numberOfStyles (reference);

            // Same order as for choices: a number is taken as an index, and otherwise a style name
            // is matched ignoring case.
            if (parseInteger (text, style))
            {
                if (style >= 0 && style < count)
                    return juce::Result::ok();

                return juce::Result::fail (name + ": " + text + " is out of range (0 to " + juce::String (count - 1) + ")");
            }

            const auto wanted = text.trim();

            for (int i = 0; i < count; ++i)
            {
                if (reference.getStyleName (i).equalsIgnoreCase (wanted))
                {
                    style = i;
                    return juce::Result::ok();
                }
            }

            return juce::Result::fail (name + ": unknown style \"" + text + "\"; murmuline styles lists them");
        }

        juce::Result parseNumberInRange (TKMurmulineAudioProcessor& reference, const juce::String& id,
                                         const juce::String& text, const juce::String& name, float& value)
        {
            double number = 0.0;

            if (! parseNumber (text, number))
                return juce::Result::fail (name + ": \"" + text + "\" is not a number");

            const auto range = parameter (reference, id).getNormalisableRange();

            // Both bounds are inclusive and are compared as doubles, before the value is narrowed
            // to float.
            if (number < static_cast<double> (range.start) || number > static_cast<double> (range.end))
                return juce::Result::fail (name + ": " + text + " is out of range ("
                                           + formatNumber (range.start) + " to " + formatNumber (range.end) + ")");

            value = static_cast<float> (number);
            return juce::Result::ok();
        }
    }

    juce::Result parseAnyParameter (TKMurmulineAudioProcessor& reference, const juce::String& id,
                                    const juce::String& text, const juce::String& name, float& value)
    {
        const auto* choice = choiceParameter (reference, id);
        // Style is checked by its ID before the cast result is used, so it is handled whether or
        // not it is a choice parameter. A style or choice comes back as its index stored in a
        // float.
        if (id != styleID && choice == nullptr)
            return parseNumberInRange (reference, id, text, name, value);

        int index = 0;
        const auto result = id == styleID ? parseStyle (reference, text, name, index) : parseChoice (*choice, text, name, index);
        value = static_cast<float> (index);
        return result;
    }

    juce::String formatNumber (double value)
    {
        // Whole values print with no decimals and others with two: 3.0 gives "3" and -6.5 gives
        // "-6.50".
        return juce::String (value, value == std::floor (value) ? 0 : 2);
    }

    juce::String columnFor (const juce::String& id)
    {
        if (id == inputID || id == outputID)
            return id + "_gain";

        // Dropping "--" and swapping dashes: "--voice-processing" gives "voice_processing" and
        // "--loss" gives "loss".
        return flagFor (id).substring (2).replaceCharacter ('-', '_');
    }

    juce::String describeValue (TKMurmulineAudioProcessor& reference, const juce::String& id, float value)
    {
        if (id == styleID)
            return reference.getStyleName (juce::roundToInt (value));

        if (const auto* choice = choiceParameter (reference, id))
            return choice->choices[juce::jlimit (0, choice->choices.size() - 1, juce::roundToInt (value))];

        return formatNumber (value);
    }

    juce::Result readStateFile (TKMurmulineAudioProcessor& reference, const juce::File& file, juce::MemoryBlock& state)
    {
        // A state is a few kilobytes; a device, a pipe or a huge file is refused unread.
        if (const auto problem = problemWithInputPath (file); problem.isNotEmpty())
            return juce::Result::fail (file.getFullPathName() + ": " + problem);

        if (file.getSize() > largestStateFile)
            return juce::Result::fail (file.getFullPathName() + ": is " + juce::String (file.getSize()) + " bytes, far larger than any saved state ("
                                       + juce::String (largestStateFile) + " at most)");

        // The size is checked again after loading, since the file may have changed after the first
        // check.
        if (! file.loadFileAsData (state) || state.getSize() > (size_t) largestStateFile)
            return juce::Result::fail (file.getFullPathName() + ": cannot be read");

        // A file is bigger than any state the plug-in writes long before its size overflows an int.
        const auto size = static_cast<int> (juce::jmin (state.getSize(), static_cast<size_t> (std::numeric_limits<int>::max())));

        // The bytes must hold a state whose tree type matches the processor's own state.
        if (! SavedState::read (state.getData(), size, reference.apvts.state.getType()).isValid())
            return juce::Result::fail (file.getFullPathName() + ": not a saved Murmuline Effects state");

        return juce::Result::ok();
    }

    juce::String describeRange (TKMurmulineAudioProcessor& reference, const juce::String& id)
    {
        auto& p = parameter (reference, id);
        const auto range = p.getNormalisableRange();
        return formatNumber (range.start) + " to " + formatNumber (range.end)
             + ", default " + formatNumber (p.convertFrom0to1 (p.getDefaultValue()));
    }

    juce::String describeChoices (TKMurmulineAudioProcessor& reference, const juce::String& id)
    {
        const auto* choice = choiceParameter (reference, id);
        jassert (choice != nullptr);
        return choice->choices.joinIntoString (", ");
    }

    void setEveryParameterToItsDefault (TKMurmulineAudioProcessor& processor)
    {
        // setValueNotifyingHost takes a normalised value, and getDefaultValue is already one, so
        // no conversion is needed.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    void applySettings (TKMurmulineAudioProcessor& processor, const RenderSettings& settings)
    {
        // An empty state leaves the processor's current values in place rather than resetting
        // them.
        if (! settings.state.isEmpty())
            processor.setStateInformation (settings.state.getData(), static_cast<int> (settings.state.getSize()));

        for (const auto& [id, value] : settings.parameters)
        {
            auto& p = parameter (processor, id);
            // Values are held in the parameter's own units and normalised here. They are applied
            // in order, so when an ID appears twice the later value wins.
            p.setValueNotifyingHost (p.convertTo0to1 (value));
        }
    }
}
