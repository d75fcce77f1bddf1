// Writes the LV2 bundle's Turtle files beside the built plug-in; the build runs it.
//   murmuline_lv2_turtle BUNDLE_FOLDER BINARY_NAME MINOR_VERSION MICRO_VERSION

#include "Lv2Turtle.h"
#include "PluginProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: murmuline_lv2_turtle BUNDLE_FOLDER BINARY_NAME MINOR_VERSION MICRO_VERSION\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    TKMurmulineAudioProcessor processor;
    const lv2::Turtle::Bundle bundle { argv[2], juce::String (argv[3]).getIntValue(), juce::String (argv[4]).getIntValue() };
    const auto written = lv2::Turtle::writeAll (processor, bundle, juce::File (juce::String (argv[1])));

    if (written.failed())
        std::cerr << written.getErrorMessage() << "\n";

    return written.wasOk() ? 0 : 1;
}
