#pragma once

#include "RenderOptions.h"

namespace murmuline
{
    // `--scene NAME|INDEX|FILE`: a factory scene by index or name, one of the user's scenes by
    // name, or a scene file by its path. A factory scene's values come before the flags, so
    // that later flags override them; a user's scene or a file is the starting state, as
    // --state would be. Unknown, it is a usage error listing the names.
    juce::Result readSceneOption (const juce::String& text, TKMurmulineAudioProcessor& reference, RenderDefaults& defaults);
}
