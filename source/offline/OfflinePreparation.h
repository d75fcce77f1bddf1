#pragma once

#include "PluginProcessor.h"

namespace OfflinePreparation
{
    // Prepares the processor as a host that has been playing would leave it, for renders,
    // tests and measurements alike: mono or stereo buses at this rate and block size, the
    // style's response installed in the convolution, every ramp at its target and the lo-fi
    // stage at its full amount before the first sample.
    void prepareSettled (TKMurmulineAudioProcessor& processor, double sampleRate, int blockSize, int numChannels = 2);
}
