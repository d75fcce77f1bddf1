#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The operating system's part of a worker's containment (RenderWorker.h), one file for each:
// RenderWorkerPosix.cpp and RenderWorkerWindows.cpp.
namespace murmuline
{
    // A render needs about 150 MB; a gigabyte leaves room for a long block size and stops a
    // header that claims gigabytes long before the machine does.
    constexpr juce::int64 workerMemoryBytes = juce::int64 { 1 } << 30;

    // Processor time per file: a minute, and twenty seconds for every second of audio the
    // input can hold (renders run ten to a hundred times faster than real time, one-sample
    // blocks a few times slower), beyond what the worker has used before the file.
    constexpr int baseProcessorSeconds = 60;
    constexpr double processorSecondsPerAudioSecond = 20.0;

    // One worker process as the parent holds it: the tool started again as
    // "murmuline render-worker", its standard input and output pipes to the parent, under the
    // limits above, and ending with the parent.
    class WorkerProcess
    {
    public:
        // Without more jobs a worker ends by itself: the destructor closes its input and waits.
        virtual ~WorkerProcess() = default;

        virtual bool send (const juce::MemoryBlock& message) = 0;

        // Up to size bytes the worker wrote; 0 at the end of its output (it ended or died).
        virtual int receive (char* buffer, int size) = 0;

        // The file the worker started may take this long, where the parent holds the limit
        // (Windows: the worker's job); where the worker limits itself this does nothing.
        virtual void allowProcessorTime (double audioSeconds) = 0;

        // Ends the worker, at once when kill is true, and says what ended it, for a worker
        // that died: "reading it crashed the decoder (...)..." and the like.
        virtual juce::String stop (bool kill) = 0;
    };

    // A new worker; nothing when none could be started, with the system's reason in error.
    std::unique_ptr<WorkerProcess> startWorkerProcess (juce::String& error);

    // The worker's own side.
    namespace ThisWorker
    {
        // First thing in a worker: it ends with the run that started it, its memory is capped,
        // and it leaves no core dump or crash dialog behind.
        void setUp();

        // The file at hand may take this long, where the worker limits itself (POSIX: beyond
        // it the kernel stops the worker with SIGXCPU); elsewhere this does nothing.
        void allowProcessorTime (double audioSeconds);
    }
}
