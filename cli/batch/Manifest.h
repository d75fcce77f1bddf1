#pragma once

#include "RenderOptions.h"

namespace murmuline
{
    // A batch's manifest, read and checked whole before anything is rendered: one planned
    // render per row, or every problem found, each naming its line and column.
    struct Manifest
    {
        std::vector<PlannedRender> rows;
        juce::StringArray problems;
    };

    // Its columns: input and output (paths relative to the manifest's folder), state, and
    // every setting a file records but its source: each parameter's column, bits, tail (yes
    // or no), block, seed, loudness and true_peak. Any subset, in any order, after a header
    // row; an empty cell takes the command line's value.
    const juce::StringArray& manifestColumns();

    Manifest readManifest (const juce::File& file, TKMurmulineAudioProcessor& reference, const RenderDefaults& defaults);

    // Shard `shard` (1 to numShards) of the rows: every numShards-th row from the shard-th on,
    // counting the rows of the whole manifest, so that the shards share out every row once.
    std::vector<PlannedRender> shardOf (const std::vector<PlannedRender>& rows, int shard, int numShards);
}
