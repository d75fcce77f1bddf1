#pragma once

#include "FileRenderer.h"

#include <optional>
#include <utility>
#include <vector>

namespace murmuline
{
    // The settings a render used, key by key, in the order of settingsKeys(). The keys are
    // the manifest's column names; a setting that was not given (no seed, no loudness) has an
    // empty value.
    using SettingsRecord = std::vector<std::pair<juce::String, juce::String>>;

    // "source" (the input's file name), every parameter's column, then bits, tail, block,
    // seed, loudness and true_peak.
    const juce::StringArray& settingsKeys();

    // What the job renders with: the state and the flags over the defaults, as the
    // processor takes them. The reference processor's own values change.
    SettingsRecord recordSettings (TKMurmulineAudioProcessor& reference, const RenderJob& job);

    // The record as one line, "Murmuline Effects 1.0.0; source=line042.wav; style=iPhone 12; ...",
    // which every output carries in its BWF coding history.
    juce::String provenanceText (const SettingsRecord& record);

    // The record a WAV file written by murmuline carries; nothing for any other file.
    std::optional<SettingsRecord> readProvenance (const juce::File& file);

    // The line in a file's coding history that holds the record, as written; empty if none.
    juce::String readProvenanceText (const juce::File& file);
}
