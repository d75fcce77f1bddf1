/*
 * Encodes the demo's pictures to PNG files and draws the title and caption they share.
 */
#include "Pictures.h"

#include "TemporaryOutput.h"

namespace murmuline
{
    juce::Result writePng (const juce::Image& image, const juce::File& target)
    {
        juce::MemoryOutputStream png;

        // Encoded to memory first, so a picture that fails to encode leaves target as it was.
        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return juce::Result::fail (target.getFullPathName() + ": the picture could not be encoded");

        return writeFileInPlace (target, png.getMemoryBlock());
    }

    // Takes 80 px off the top of area, 36 for the title and 44 for the caption; the caller lays
    // out the rest in what remains.
    void drawHeading (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& title, const juce::String& caption)
    {
        g.setColour (pictures::textColour);
        g.setFont (juce::Font (26.0f, juce::Font::bold));
        g.drawText (title, area.removeFromTop (36), juce::Justification::centredLeft);
        g.setColour (pictures::mutedText);
        g.setFont (juce::Font (15.0f));
        g.drawFittedText (caption, area.removeFromTop (44), juce::Justification::topLeft, 2, 1.0f);
    }
}
