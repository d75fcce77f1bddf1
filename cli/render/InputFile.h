#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

struct sf_private_tag;
struct SF_INFO;

// What the file system says of an input, one file for each system (InputFilePosix.cpp,
// InputFileWindows.cpp), which also define problemWithInputPath (AudioInput.h) and identityOf
// (Batch.h).
namespace murmuline
{
    struct OpenedInput
    {
        sf_private_tag* handle = nullptr;   // nothing when libsndfile takes it for no audio file
        juce::int64 fileBytes = 0;

        // What libsndfile reads through where the file is ours to close (Windows), after sf_close.
        std::shared_ptr<void> source;
    };

    // The input opened without following its path again, so that what was checked is what is
    // read, and handed to libsndfile; nothing, with the reason in error, when it is no longer
    // a regular file.
    std::optional<OpenedInput> openInput (const juce::File& file, SF_INFO& info, juce::String& error);
}
