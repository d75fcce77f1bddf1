#pragma once

#include "Provenance.h"

#include <mutex>

namespace murmuline
{
    // One file's record in a report.
    struct ReportRecord
    {
        int line = 0;                // the manifest's line; 0 for files named on the command line
        juce::String input, output;  // as given
        SettingsRecord settings;
        RenderOutcome outcome;
        double secondsTaken = 0.0;
        juce::String status;         // "rendered", "skipped" or "failed"
    };

    // A report of a batch, CSV or JSON by its file's extension, one record per file written
    // as each file finishes, so that the file is whole whenever the batch stops. JSON is an
    // array of objects; CSV has a header row. Both have the same fields, in the same order:
    // reportFields().
    class ReportWriter
    {
    public:
        // The writer, or nothing with the reason in error (an extension other than .csv or
        // .json, or a file that cannot be written).
        static std::unique_ptr<ReportWriter> create (const juce::File& file, juce::String& error);

        // May be called from any thread.
        void write (const ReportRecord& record);

        // False once a write has failed.
        bool isHealthy();

    private:
        ReportWriter (std::unique_ptr<juce::FileOutputStream> stream, bool json);

        std::mutex lock;
        std::unique_ptr<juce::FileOutputStream> stream;
        const bool json;
        int records = 0;
        bool healthy = true;
    };

    const juce::StringArray& reportFields();
}
