#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace murmuline
{
    // The text with every control character (a newline, an escape) written as \xNN, so that
    // a message stays one line whatever file name it carries.
    juce::String printable (const juce::String& text);

    // Messages and the progress bar on standard error, one writer at a time, so that a
    // message never lands in the middle of the bar.
    class Terminal
    {
    public:
        // The bar appears only on a terminal, and only when quiet is false.
        explicit Terminal (bool quiet);

        void error (const juce::String& message);
        void warning (const juce::String& message);

        // A closing remark for someone watching: only where the progress bar would show.
        void summary (const juce::String& message);

        bool showsProgress() const noexcept   { return progressWanted; }
        void progress (double fraction, const juce::String& detail);
        void clearProgress();

    private:
        void writeLine (const juce::String& line);
        void eraseBar();

        std::mutex lock;
        const bool quiet;
        const bool progressWanted;
        bool barShown = false;
    };
}
