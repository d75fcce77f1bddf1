#pragma once

#include "FileRenderer.h"

namespace murmuline
{
    // Each file is rendered by a worker process of its own, the tool started again, so that a
    // decoder that crashes on a damaged file, or takes all memory, costs that file alone. The
    // worker runs under limits on memory and time, and writes only into the temporary file
    // it is given; the caller moves it into place.
    //
    // The worker's command line is hidden: "render-worker INPUT DESTINATION OUTPUT BITS
    // TAIL_SECONDS BLOCK [ID=VALUE...]", with the saved state's bytes, if any, on its standard
    // input. It reports on standard output, a line each: "started RATE FRAMES", "frames N",
    // "clipped N", "error MESSAGE".
    int runRenderWorker (const juce::StringArray& args);

    // Renders a job in a worker into `temporary`, reporting its progress; a worker that dies
    // is that job's failure, with what killed it.
    RenderOutcome renderInWorker (const RenderJob& job, const OutputFormat& format, const juce::File& temporary,
                                  RenderProgress& progress);
}
