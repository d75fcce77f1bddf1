/*
 * Writes a batch report as CSV or JSON, one record per finished file, so the file stays complete
 * after every write. fieldsOf flattens a ReportRecord into Field values in the order of
 * reportFields(). The CSV path quotes their texts into a row, while jsonObject pairs each value
 * with its header name by index. ReportWriter::create checks the extension and empties the file,
 * the constructor writes the header or an empty JSON array, and write appends each record under a
 * mutex so records from several threads never interleave. Once a step fails, healthy turns false
 * and stays false.
 */
#include "Report.h"

#include <cmath>
#include <cstring>

namespace murmuline
{
    namespace
    {
        // A field's value; numbers that do not exist (no loudness in silence) are empty.
        struct Field
        {
            juce::String text;
            // Marks text that JSON writes bare rather than quoted; CSV ignores it.
            bool isNumber = false;
        };

        // Infinite or NaN values become an empty field, which CSV writes as an empty cell and JSON
        // as null; otherwise the value is rounded to decimals places, so number (-23.456, 2) gives
        // "-23.46".
        Field number (double value, int decimals)
        {
            if (! std::isfinite (value))
                return {};

            return { juce::String (value, decimals), true };
        }

        Field text (const juce::String& value)
        {
            return { value, false };
        }

        std::vector<Field> fieldsOf (const ReportRecord& record)
        {
            const auto& outcome = record.outcome;
            const auto measured = outcome.measured;
            const auto rendered = record.status == "rendered";
            // The list must line up index by index with reportFields(): line, input, output, the
            // settings in their own order, then the outcome. A line of 0 gives an empty field.
            std::vector<Field> fields { record.line > 0 ? number (record.line, 0) : Field {}, text (record.input), text (record.output) };

            for (const auto& [key, value] : record.settings)
                fields.push_back (text (value));

            // Loudness figures exist only for a measured outcome; otherwise each one is an empty
            // field, not a zero.
            const auto ifMeasured = [measured] (double value, int decimals) { return measured ? number (value, decimals) : Field {}; };
            fields.push_back (rendered ? number (outcome.durationSeconds, 3) : Field {});
            fields.push_back (ifMeasured (outcome.before.integratedLufs, 2));
            fields.push_back (ifMeasured (outcome.before.rangeLu, 2));
            fields.push_back (ifMeasured (outcome.before.truePeakDbtp, 2));
            fields.push_back (ifMeasured (outcome.gain.decibels, 2));
            fields.push_back (measured ? text (outcome.gain.stoppedAtCeiling ? "yes" : "no") : Field {});
            fields.push_back (ifMeasured (outcome.after.integratedLufs, 2));
            fields.push_back (ifMeasured (outcome.after.truePeakDbtp, 2));
            // Time taken and status are written for every record, skipped and failed ones
            // included; the error stays empty unless the result failed.
            fields.push_back (number (record.secondsTaken, 3));
            fields.push_back (text (record.status));
            fields.push_back (text (outcome.result.failed() ? outcome.result.getErrorMessage() : juce::String()));
            return fields;
        }

        juce::String csvCell (const juce::String& value)
        {
            // Only cells holding a comma, quote, carriage return or line feed are quoted, with
            // inner quotes doubled, so say "hi" becomes "say ""hi""".
            if (! value.containsAnyOf (",\"\r\n"))
                return value;

            return "\"" + value.replace ("\"", "\"\"") + "\"";
        }

        juce::String csvLine (const juce::StringArray& cells)
        {
            juce::StringArray quoted;

            for (const auto& cell : cells)
                quoted.add (csvCell (cell));

            return quoted.joinIntoString (",") + "\r\n";
        }

        juce::String jsonObject (const std::vector<Field>& fields)
        {
            juce::StringArray members;

            for (size_t i = 0; i < fields.size(); ++i)
            {
                const auto& field = fields[i];
                // An empty text becomes null whatever its kind, so an empty error is null too;
                // numbers go in unquoted, and other text goes through the JSON quoter, which
                // escapes it.
                const auto value = field.text.isEmpty() ? juce::String ("null")
                                 : field.isNumber ? field.text
                                                  : juce::JSON::toString (field.text);
                members.add (juce::JSON::toString (reportFields()[(int) i]) + ": " + value);
            }

            return "  { " + members.joinIntoString (", ") + " }";
        }

        constexpr const char* jsonEnd = "\n]\n";
    }

    const juce::StringArray& reportFields()
    {
        // Built once on first call and shared after that; the CSV header and every JSON key come
        // from this one list.
        static const auto fields = []
        {
            juce::StringArray result { "line", "input", "output" };
            result.addArray (settingsKeys());
            result.addArray ({ "duration_s", "loudness_lufs", "loudness_range_lu", "true_peak_dbtp", "gain_db",
                               "gain_stopped_at_ceiling", "loudness_after_lufs", "true_peak_after_dbtp",
                               "seconds_taken", "status", "error" });
            return result;
        }();

        return fields;
    }

    std::unique_ptr<ReportWriter> ReportWriter::create (const juce::File& file, juce::String& error)
    {
        const auto extension = file.getFileExtension().toLowerCase();

        if (extension != ".csv" && extension != ".json")
        {
            error = file.getFullPathName() + ": a report is .csv or .json";
            return nullptr;
        }

        // juce::FileOutputStream opens an existing file positioned at its end, so the position is
        // reset to 0 and the file truncated before any writing; a failure in any of these means
        // the report cannot be written.
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
        {
            error = file.getFullPathName() + ": cannot be written";
            return nullptr;
        }

        return std::unique_ptr<ReportWriter> (new ReportWriter (std::move (stream), extension == ".json"));
    }

    ReportWriter::ReportWriter (std::unique_ptr<juce::FileOutputStream> s, bool isJson)
        : stream (std::move (s)), json (isJson)
    {
        if (json)
            stream->writeText (juce::String ("[") + jsonEnd, false, false, nullptr);
        else
            stream->writeText (csvLine (reportFields()), false, false, nullptr);

        stream->flush();
        healthy = stream->getStatus().wasOk();
    }

    void ReportWriter::write (const ReportRecord& record)
    {
        // The fields are built before the lock is taken, so only the file writing is serialised.
        const auto fields = fieldsOf (record);
        const std::lock_guard<std::mutex> held (lock);

        if (json)
        {
            // The closing bracket is written again after each record: the file is always whole.
            const auto end = stream->getPosition() - (juce::int64) std::strlen (jsonEnd);
            healthy = healthy && stream->setPosition (end);
            stream->writeText ((records > 0 ? ",\n" : "\n") + jsonObject (fields) + jsonEnd, false, false, nullptr);
        }
        else
        {
            juce::StringArray cells;

            for (const auto& field : fields)
                cells.add (field.text);

            stream->writeText (csvLine (cells), false, false, nullptr);
        }

        ++records;
        // Flushed after every record so the file on disk is whole whenever the batch stops.
        stream->flush();
        healthy = healthy && stream->getStatus().wasOk();
    }

    bool ReportWriter::isHealthy()
    {
        // Locked because write may be updating healthy on another thread.
        const std::lock_guard<std::mutex> held (lock);
        return healthy;
    }
}
