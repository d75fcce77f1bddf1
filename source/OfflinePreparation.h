#pragma once

#include "PluginProcessor.h"

namespace OfflinePreparation
{
    // Prepares the processor as a host that has been playing would, for renders and
    // measurements: mono or stereo buses at this rate and block size, the style's response
    // installed in the convolution, and every ramp at its target from the first sample.
    void prepareSettled (TKMurmulineAudioProcessor& processor, double sampleRate, int blockSize, int numChannels = 2);
}
