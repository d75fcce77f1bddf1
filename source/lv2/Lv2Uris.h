#pragma once

#include <juce_core/juce_core.h>

// The plug-in's own URIs. The UI's and the state's keep the form of the framework wrapper that
// published the plug-in first, so hosts' saved sessions and states still name them.
namespace lv2::Uris
{
    inline juce::String plugin()      { return MURMULINE_LV2_URI; }
    inline juce::String ui()          { return plugin() + ":UI"; }
    inline juce::String stateString() { return plugin() + ":StateString"; }
    inline juce::String program()     { return plugin() + ":Program"; }
}
