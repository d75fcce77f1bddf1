#pragma once

#include "FileRenderer.h"
#include "Loudness.h"

// The worker's wire format, both sides of it. A job goes to a worker's standard input as a
// count, that many NUL-ended "key=value" fields (a parameter's key starts "parameter."), then
// the saved state's size and bytes; a worker reports loudness figures as three numbers on a
// line. Any field a worker does not know is ignored, so the two sides may grow apart by a field.
namespace murmuline::WorkerWire
{
    juce::MemoryBlock jobMessage (const RenderJob& job, const juce::File& temporary);

    // The next job from standard input; false at its end, or when it is malformed.
    bool readJob (RenderJob& job, juce::File& destination);

    juce::String formatFigures (const LoudnessFigures& figures);
    LoudnessFigures parseFigures (const juce::String& text);
}
