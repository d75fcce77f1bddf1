#pragma once

#include <juce_graphics/juce_graphics.h>

namespace murmuline
{
    // What the demo's pictures share: their page, their text, and how they are written.
    namespace pictures
    {
        const juce::Colour background { 0xfff7f7f5 };
        const juce::Colour textColour { 0xff2b2b28 };
        const juce::Colour mutedText { 0xff77776f };
    }

    juce::Result writePng (const juce::Image& image, const juce::File& target);

    // A picture's title and the caption under it (up to two lines), taken off the top of area.
    void drawHeading (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& title, const juce::String& caption);
}
