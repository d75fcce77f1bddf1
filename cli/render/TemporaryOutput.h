#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace murmuline
{
    // A hidden file beside an output that takes the output's place only once it is complete
    // (named as PartialOutputName says). It is deleted when the object goes away without being
    // moved into place, and by the interrupt handler when the process is stopped by SIGINT or
    // SIGTERM (on Windows, Ctrl+C or the console closing); what a process killed outright
    // leaves, a later run removes (removeLeftPartialOutputs).
    class TemporaryOutput
    {
    public:
        explicit TemporaryOutput (const juce::File& target);
        ~TemporaryOutput();

        const juce::File& getFile() const noexcept   { return file; }

        // An empty stream on the temporary file; nothing when the folder cannot be written.
        std::unique_ptr<juce::FileOutputStream> createStream();

        // Renames the finished file over the target in one step.
        juce::Result moveIntoPlace();

    private:
        juce::File target;
        juce::File file;
        int slot = -1;

        JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
    };

    // Only a regular file (or a link) is ever replaced by an output, --force or not: a device,
    // a pipe or a socket at its path stays what it is. True too when nothing is there.
    bool isReplaceable (const juce::File& target);

    // Makes SIGINT, SIGTERM and every other signal that ends the process and can be caught
    // (on Windows, the console's control events) stop the registered workers and remove every
    // temporary output before the process ends.
    void removeTemporaryOutputsOnInterrupt();

    // Worker processes a signal to this one must stop (at most 128 at once).
    void registerWorker (pid_t worker);
    void unregisterWorker (pid_t worker);

    // "FILE: cannot be written (FOLDER is not a writable folder)".
    juce::String unwritableFolderMessage (const juce::File& target);

    // Writes bytes to a file through a temporary output.
    juce::Result writeFileInPlace (const juce::File& target, const juce::MemoryBlock& data);
}
