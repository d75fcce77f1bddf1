#include "Pictures.h"

#include "TemporaryOutput.h"

namespace murmuline
{
    juce::Result writePng (const juce::Image& image, const juce::File& target)
    {
        juce::MemoryOutputStream png;

        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return juce::Result::fail (target.getFullPathName() + ": the picture could not be encoded");

        return writeFileInPlace (target, png.getMemoryBlock());
    }
}
