/*
 * Turns command-line text into render settings and applies them to a processor. Styles, codecs and
 * parameter values are checked against a reference processor's ranges or the codec table, and
 * failures come back as juce::Result messages naming the flag. A saved-state file is size-checked,
 * loaded and parsed before it is accepted. applySettings then loads the state and sets each
 * parameter on the rendering processor, in that order.
 */
#include "Settings.h"

#include "AudioInput.h"
#include "Parameters.h"
#include "state/SavedState.h"
#include "network/CodecTable.h"

#include <cmath>
#include <limits>

namespace murmuline
{
    namespace
    {
        // The ID must name a parameter in the processor's tree; debug builds stop on one that does
        // not.
        juce::RangedAudioParameter& parameter (TKMurmulineAudioProcessor& processor, const juce::String& id)
        {
            auto* found = processor.apvts.getParameter (id);
            jassert (found != nullptr);
            return *found;
        }

        // Whole values get no decimal places and others get two, so a fractional range end such as
        // 0.5 keeps its fraction in messages.
        juce::String formatNumber (float value)
        {
            return juce::String (value, value == std::floor (value) ? 0 : 2);
        }
    }

    juce::String flagFor (const juce::String& id)
    {
        return id == packetLossID ? juce::String ("--loss") : "--" + id;
    }

    // A number is always taken as an index, and one out of range is an error rather than being
    // tried as a name. For example, with eight codecs "9" fails. Other text goes to the name
    // lookup, where a negative result means no match.
    juce::Result parseCodec (const juce::String& text, int& codec)
    {
        const auto count = network::CodecTable::size();

        if (parseInteger (text, codec))
        {
            if (codec >= 0 && codec < count)
                return juce::Result::ok();

            return juce::Result::fail ("--codec: " + text + " is out of range (0 to " + juce::String (count - 1) + ")");
        }

        codec = network::CodecTable::indexOf (text);

        if (codec >= 0)
            return juce::Result::ok();

        return juce::Result::fail ("--codec: unknown codec \"" + text + "\"; choose one of: "
                                   + network::CodecTable::codecNames().joinIntoString (", "));
    }

    // The count comes from the end of the style parameter's range: an end of 19 gives 20 styles,
    // indices 0 to 19.
    int numberOfStyles (TKMurmulineAudioProcessor& reference)
    {
        return juce::roundToInt (parameter (reference, styleID).getNormalisableRange().end) + 1;
    }

    juce::Result parseStyle (TKMurmulineAudioProcessor& reference, const juce::String& text, int& style)
    {
        const auto count = numberOfStyles (reference);

        if (parseInteger (text, style))
        {
            if (style >= 0 && style < count)
                return juce::Result::ok();

            return juce::Result::fail ("--style: " + text + " is out of range (0 to " + juce::String (count - 1) + ")");
        }

        // Names are trimmed and matched ignoring case, and the first match wins.
        const auto wanted = text.trim();

        for (int i = 0; i < count; ++i)
        {
            if (reference.getStyleName (i).equalsIgnoreCase (wanted))
            {
                style = i;
                return juce::Result::ok();
            }
        }

        return juce::Result::fail ("--style: unknown style \"" + text + "\"; murmuline styles lists them");
    }

    juce::Result parseParameterValue (TKMurmulineAudioProcessor& reference, const juce::String& id,
                                      const juce::String& text, float& value)
    {
        double number = 0.0;

        if (! parseNumber (text, number))
            return juce::Result::fail (flagFor (id) + ": \"" + text + "\" is not a number");

        const auto range = parameter (reference, id).getNormalisableRange();

        // Both ends are inclusive, and the check runs on the double before it is narrowed to
        // float. With a range of 0 to 100, "100" passes and "100.5" fails. On failure `value` is
        // left unchanged.
        if (number < static_cast<double> (range.start) || number > static_cast<double> (range.end))
            return juce::Result::fail (flagFor (id) + ": " + text + " is out of range ("
                                       + formatNumber (range.start) + " to " + formatNumber (range.end) + ")");

        value = static_cast<float> (number);
        return juce::Result::ok();
    }

    juce::Result readStateFile (TKMurmulineAudioProcessor& reference, const juce::File& file, juce::MemoryBlock& state)
    {
        // A state is a few kilobytes; a device, a pipe or a huge file is refused unread.
        if (const auto problem = problemWithInputPath (file); problem.isNotEmpty())
            return juce::Result::fail (file.getFullPathName() + ": " + problem);

        if (file.getSize() > largestStateFile)
            return juce::Result::fail (file.getFullPathName() + ": is " + juce::String (file.getSize()) + " bytes, far larger than any saved state ("
                                       + juce::String (largestStateFile) + " at most)");

        // The loaded size is checked again because the file can change between the size query and
        // the read.
        if (! file.loadFileAsData (state) || state.getSize() > (size_t) largestStateFile)
            return juce::Result::fail (file.getFullPathName() + ": cannot be read");

        // A file is bigger than any state the plug-in writes long before its size overflows an int.
        const auto size = static_cast<int> (juce::jmin (state.getSize(), static_cast<size_t> (std::numeric_limits<int>::max())));

        // The bytes are parsed against the type of the processor's own state tree; on failure
        // `state` still holds what was read.
        if (! SavedState::read (state.getData(), size, reference.apvts.state.getType()).isValid())
            return juce::Result::fail (file.getFullPathName() + ": not a saved Murmuline Effects state");

        return juce::Result::ok();
    }

    juce::String describeRange (TKMurmulineAudioProcessor& reference, const juce::String& id)
    {
        auto& p = parameter (reference, id);
        const auto range = p.getNormalisableRange();
        // The default is stored normalised, so it is converted back to the parameter's own units.
        return formatNumber (range.start) + " to " + formatNumber (range.end)
             + ", default " + formatNumber (p.convertFrom0to1 (p.getDefaultValue()));
    }

    void applySettings (TKMurmulineAudioProcessor& processor, const RenderSettings& settings)
    {
        // An empty state skips the load and leaves whatever state the processor already has.
        if (! settings.state.isEmpty())
            processor.setStateInformation (settings.state.getData(), static_cast<int> (settings.state.getSize()));

        // Parameters come after the state so they override its values. Each is set normalised, so
        // on a linear 0 to 100 range the value 25 becomes 0.25.
        for (const auto& [id, value] : settings.parameters)
        {
            auto& p = parameter (processor, id);
            p.setValueNotifyingHost (p.convertTo0to1 (value));
        }
    }
}
