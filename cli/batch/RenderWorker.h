#pragma once

#include "FileRenderer.h"

#include <memory>

namespace murmuline
{
    // Files are rendered by worker processes, the tool started again, so that a decoder that
    // crashes on a damaged file, or takes all memory, costs that file alone. A worker runs
    // under limits on memory and on processor time per file, writes only into the temporary
    // file it is given (the caller moves it into place), and renders one file after another
    // until its input ends, so that short files do not each pay for a process.
    //
    // The worker's command is hidden: "render-worker". Jobs arrive on its standard input as
    // a count of strings, the strings (KEY=VALUE: input, destination, output, provenance,
    // bits, tail, loudness, true_peak, measure, block, seed, then parameter.ID=VALUE for each
    // parameter) each ending in a zero byte, and the saved state's length and bytes. It
    // reports on standard output, a line each: "started RATE FRAMES", "frames N", "clipped N",
    // "error MESSAGE", "duration SECONDS", the loudness "before I LRA TP", "after I LRA TP"
    // and "gain DB [ceiling] [silent]" when it was measured, and "done" when the file is
    // finished. A worker keeps its processor from one file to the next where that renders
    // exactly as a new one would (ProcessorSupply).
    int runRenderWorker (const juce::StringArray& args);

    class WorkerProcess;

    // One worker process, started when first needed and again after a file that failed.
    class RenderWorker
    {
    public:
        RenderWorker();
        ~RenderWorker();

        // Renders a job into `temporary`, reporting its progress; a worker that dies is that
        // job's failure, with what killed it.
        RenderOutcome render (const RenderJob& job, const juce::File& temporary, RenderProgress& progress);

    private:
        bool readLine (juce::String& line);

        std::unique_ptr<WorkerProcess> process;
        std::string pending;

        JUCE_DECLARE_NON_COPYABLE (RenderWorker)
    };
}
