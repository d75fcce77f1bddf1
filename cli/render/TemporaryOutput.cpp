/*
 * Writes each output first to a temporary sibling file and records its path, with worker process
 * IDs, in fixed arrays that an interrupt handler can walk without allocating. A TemporaryOutput
 * claims a slot when built. The caller writes through createStream, then moveIntoPlace renames the
 * file over the target, and the destructor deletes the file and frees the slot.
 * forEachLiveTemporary and forEachRegisteredWorker are the handler's read side, and
 * writeFileInPlace chains the steps for one block of bytes.
 */
#include "TemporaryOutput.h"
#include "PartialOutputs.h"
#include "TemporaryOutputPlatform.h"

#include <array>
#include <atomic>

namespace murmuline
{
    namespace
    {
        // Paths the signal handler may unlink. Fixed storage, because the handler can only
        // use async-signal-safe calls: no allocation, no locks.
        constexpr int numSlots = 128;
        constexpr int longestPath = 4096;   // Linux's PATH_MAX, the closing zero included
        // A slot is claimed while its path is being copied and goes live only afterwards, so a
        // reader never sees a half-written path.
        enum SlotState : int { freeSlot, claimedSlot, liveSlot };

        // Zero-initialised, which is freeSlot, so every slot starts free.
        std::array<std::atomic<int>, numSlots> slotStates {};
        char slotPaths[numSlots][longestPath];

        // Returns -1 when the path is too long or all 128 slots are taken; the file then goes
        // unregistered, but the destructor still deletes it.
        int claimSlot (const juce::File& file)
        {
            const auto path = file.getFullPathName();

            if (path.getNumBytesAsUTF8() >= longestPath)
                return -1;

            for (int i = 0; i < numSlots; ++i)
            {
                auto expected = static_cast<int> (freeSlot);

                // The compare-exchange from free to claimed keeps two threads from taking the same
                // slot.
                if (slotStates[(size_t) i].compare_exchange_strong (expected, claimedSlot))
                {
                    path.copyToUTF8 (slotPaths[i], longestPath);
                    slotStates[(size_t) i].store (liveSlot);
                    return i;
                }
            }

            return -1;
        }

        void releaseSlot (int slot)
        {
            // Ignores -1, the result of a failed claim.
            if (slot >= 0)
                slotStates[(size_t) slot].store (freeSlot);
        }

        // The worker processes running, which a signal to this process stops as well.
        std::array<std::atomic<pid_t>, numSlots> workers {};

        juce::File temporaryFileFor (const juce::File& target)
        {
            // Process-wide and atomic, so two outputs for the same target get different names; the
            // first is 1.
            static std::atomic<int> counter { 0 };
            return target.getSiblingFile (PartialOutputName::ofThisProcess (target.getFileName(), ++counter).toString());
        }
    }

    TemporaryOutput::TemporaryOutput (const juce::File& targetFile)
        : target (targetFile),
          file (temporaryFileFor (targetFile))
    {
        // Registered before the file exists, so there is no moment in which an interrupt would miss it.
        slot = claimSlot (file);
    }

    TemporaryOutput::~TemporaryOutput()
    {
        // After a successful rename nothing is left at this path; otherwise this removes the
        // unfinished file. The slot is freed last, so the handler can remove the file until then.
        file.deleteFile();
        releaseSlot (slot);
    }

    std::unique_ptr<juce::FileOutputStream> TemporaryOutput::createStream()
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        // A leftover of a killed process could carry this name; never append to it.
        if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
            return {};

        return stream;
    }

    juce::Result TemporaryOutput::moveIntoPlace()
    {
        // Checked before renaming, so a device, pipe or socket at the target is left as it is.
        if (! isReplaceable (target))
            return juce::Result::fail (target.getFullPathName() + ": is not a regular file; only a regular file is replaced");

        if (const auto reason = renameOver (file, target); reason.has_value())
            return juce::Result::fail (target.getFullPathName() + ": cannot be written (" + *reason + ")");

        return juce::Result::ok();
    }

    void forEachRegisteredWorker (void (*stop) (pid_t worker))
    {
        // Zero marks an empty slot and is skipped.
        for (auto& worker : workers)
            if (const auto pid = worker.load(); pid > 0)
                stop (pid);
    }

    void forEachLiveTemporary (void (*remove) (const char* path))
    {
        for (int i = 0; i < numSlots; ++i)
            if (slotStates[(size_t) i].load() == liveSlot)
                remove (slotPaths[i]);
    }

    void registerWorker (pid_t worker)
    {
        // When all slots are full, the worker silently stays unregistered.
        for (auto& slot : workers)
        {
            pid_t expected = 0;
            if (slot.compare_exchange_strong (expected, worker))
                return;
        }
    }

    void unregisterWorker (pid_t worker)
    {
        // Clears the first slot holding this pid; does nothing when it is absent.
        for (auto& slot : workers)
        {
            pid_t expected = worker;
            if (slot.compare_exchange_strong (expected, 0))
                return;
        }
    }

    juce::String unwritableFolderMessage (const juce::File& target)
    {
        return target.getFullPathName() + ": cannot be written (" + target.getParentDirectory().getFullPathName()
             + " is not a writable folder)";
    }

    juce::Result writeFileInPlace (const juce::File& target, const juce::MemoryBlock& data)
    {
        TemporaryOutput temporary (target);

        auto stream = temporary.createStream();

        if (stream == nullptr)
            return juce::Result::fail (unwritableFolderMessage (target));

        const auto written = stream->write (data.getData(), data.getSize());
        // Flushed before the status check, so a write error held in the buffer is caught.
        stream->flush();

        if (! written || stream->getStatus().failed())
            return juce::Result::fail (target.getFullPathName() + ": cannot be written (" + stream->getStatus().getErrorMessage() + ")");

        // Closes the file before the rename. On any earlier return, the temporary's destructor
        // deletes the partial file.
        stream.reset();
        return temporary.moveIntoPlace();
    }
}
