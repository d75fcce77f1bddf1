/*
 * Turns a CSV manifest into checked render plans. The file is size-limited and parsed by readCsv,
 * and its first record is checked as a header against manifestColumns. Each later record becomes a
 * PlannedRender that starts from the command line's defaults, and RowReader overrides it cell by
 * cell. Problems are collected rather than thrown, and a row joins the manifest only if it added
 * none. Once every row is clean, checkOutputs compares each output with every other and with every
 * file the batch reads, and shardOf picks a stride of the rows for one of several runs.
 */
#include "Manifest.h"

#include "Csv.h"
#include "Parameters.h"

#include <map>

namespace murmuline
{
    namespace
    {
        // Manifests are lists of lines; this is far beyond any, and keeps a mistaken file
        // (an audio file given as the manifest) from being read whole.
        constexpr juce::int64 largestManifest = 64 << 20;

        // Maps a yes/no cell onto the tail length. Yes, true or 1 (any case, spaces trimmed) takes
        // the processor's tail; no, false or 0 gives none. For example " Yes " sets tailSeconds,
        // while "maybe" fails with the column's name.
        juce::Result parseTail (const juce::String& text, const juce::String& name, OutputFormat& format, double tailSeconds)
        {
            const auto word = text.trim().toLowerCase();

            if (word == "yes" || word == "true" || word == "1")
                format.tailSeconds = tailSeconds;
            else if (word == "no" || word == "false" || word == "0")
                format.tailSeconds = 0.0;
            else
                return juce::Result::fail (name + ": \"" + text + "\" is not yes or no");

            return juce::Result::ok();
        }

        // The flag's value for a parameter, if any, gives way to the cell's.
        void setParameter (RenderSettings& settings, const juce::String& id, float value)
        {
            // Erasing any earlier entry for this id before appending keeps each id in the list
            // once, so the cell's value replaces the one the defaults brought.
            auto& parameters = settings.parameters;
            parameters.erase (std::remove_if (parameters.begin(), parameters.end(), [&id] (const auto& p) { return p.first == id; }),
                              parameters.end());
            parameters.push_back ({ id, value });
        }

        // Holds what every cell needs: the reference processor handed to readStateFile and
        // parseAnyParameter, and the manifest's folder, against which input, output and state
        // paths are resolved.
        struct RowReader
        {
            TKMurmulineAudioProcessor& reference;
            const RenderDefaults& defaults;
            juce::File folder;
            double tailSeconds;

            // Applies one cell to the row's render; an empty cell leaves the defaults.
            juce::Result apply (const juce::String& column, const juce::String& text, PlannedRender& row)
            {
                const auto name = "column " + column;
                auto& job = row.job;

                // Input and output never take a default. The text is kept as written for messages
                // and resolved against the manifest's folder, so data/a.wav beside /m/batch.csv
                // means /m/data/a.wav.
                if (column == "input" || column == "output")
                {
                    if (text.isEmpty())
                        return juce::Result::fail (name + ": empty; every row names its " + column);

                    (column == "input" ? row.inputText : row.outputText) = text;
                    (column == "input" ? job.input : job.output) = folder.getChildFile (text);
                    return juce::Result::ok();
                }

                // Any other empty cell is accepted untouched, leaving the value the row was built
                // with from the defaults.
                if (text.isEmpty())
                    return juce::Result::ok();

                if (column == "state")
                {
                    const auto result = readStateFile (reference, folder.getChildFile (text), job.settings.state);
                    // A state error gets the column prefix, so it reads like the other cells'
                    // messages.
                    return result.wasOk() ? result : juce::Result::fail (name + ": " + result.getErrorMessage());
                }

                // Each parser writes only its own field and builds its failure message from the
                // column name passed in.
                if (column == "bits")      return parseBits (text, name, job.format);
                if (column == "tail")      return parseTail (text, name, job.format, tailSeconds);
                if (column == "block")     return parseBlockSize (text, name, job.settings.blockSize);
                if (column == "seed")      return parseSeed (text, name, job.settings.seed);
                if (column == "loudness")  return parseLoudness (text, name, job.format.loudness);
                if (column == "true_peak") return parseTruePeak (text, name, job.format.loudness);

                // The cell belongs to the user parameter whose columnFor matches; the first match
                // decides, and the value is stored only if it parsed.
                for (const auto& id : userParameterIDs())
                {
                    if (columnFor (id) != column)
                        continue;

                    float value = 0.0f;
                    const auto result = parseAnyParameter (reference, id, text, name, value);

                    if (result.wasOk())
                        setParameter (job.settings, id, value);

                    return result;
                }

                jassertfalse;   // the header was checked against manifestColumns()
                return juce::Result::ok();
            }
        };

        // Counts positions from 1. indexOf finds a name's first place, so with "seed" at positions
        // 2 and 4 only position 4 is reported as a repeat.
        void checkHeader (const juce::StringArray& header, juce::StringArray& problems)
        {
            for (int i = 0; i < header.size(); ++i)
            {
                const auto& column = header[i];

                if (! manifestColumns().contains (column))
                    problems.add ("line 1, column " + juce::String (i + 1) + ": unknown column \"" + column
                                  + "\"; the columns are " + manifestColumns().joinIntoString (", "));
                else if (header.indexOf (column) != i)
                    problems.add ("line 1, column " + juce::String (i + 1) + ": \"" + column + "\" appears twice");
            }

            for (const auto* required : { "input", "output" })
                if (! header.contains (required))
                    problems.add (juce::String ("line 1: no \"") + required + "\" column");
        }

        // No row may write what another writes, nor any file the batch reads.
        void checkOutputs (const std::vector<PlannedRender>& rows, const juce::Array<juce::File>& readFiles, juce::StringArray& problems)
        {
            // writers maps each output path to the first line writing it. readIdentities maps a
            // read file's identity to who reads it, so two paths to one file still collide.
            std::map<juce::String, int> writers, readers;
            std::map<FileIdentity, juce::String> readIdentities;

            const auto addRead = [&] (const juce::File& file, const juce::String& what)
            {
                readers.insert ({ file.getFullPathName(), 0 });

                if (const auto identity = identityOf (file))
                    readIdentities.insert ({ *identity, what });
            };

            for (const auto& row : rows)
                addRead (row.job.input, "the input of line " + juce::String (row.line));

            for (const auto& file : readFiles)
                addRead (file, file.getFullPathName() + ", which the batch reads");

            for (const auto& row : rows)
            {
                const auto& output = row.job.output;
                const auto [first, isNew] = writers.insert ({ output.getFullPathName(), row.line });

                if (! isNew)
                    problems.add (row.where() + "column output: " + row.outputText + " is also written by line " + juce::String (first->second));

                const auto identity = identityOf (output);
                // Identity is tried first, since it catches the same file under another path; the
                // plain path comparison covers outputs for which identityOf gives none.
                const auto sameFile = identity.has_value() ? readIdentities.find (*identity) : readIdentities.end();

                if (sameFile != readIdentities.end())
                    problems.add (row.where() + "column output: " + row.outputText + " is " + sameFile->second + "; nothing read is overwritten");
                else if (readers.count (output.getFullPathName()) > 0)
                    problems.add (row.where() + "column output: " + row.outputText + " is a file the batch reads; nothing read is overwritten");
            }
        }
    }

    const juce::StringArray& manifestColumns()
    {
        // Built once, on first call: the three path columns, then every settings key but source,
        // in settingsKeys' order.
        static const auto columns = []
        {
            juce::StringArray result { "input", "output", "state" };

            for (const auto& key : settingsKeys())
                if (key != "source")
                    result.add (key);

            return result;
        }();

        return columns;
    }

    Manifest readManifest (const juce::File& file, TKMurmulineAudioProcessor& reference, const RenderDefaults& defaults)
    {
        Manifest manifest;
        auto& problems = manifest.problems;

        // Each early return leaves no rows and a single problem, since nothing after it could be
        // checked.
        if (const auto problem = problemWithInputPath (file); problem.isNotEmpty())
        {
            problems.add (problem);
            return manifest;
        }

        juce::MemoryBlock bytes;

        // The size is tested before loading, so an oversized file is never read into memory. 64 <<
        // 20 is 67,108,864 bytes, reported as 64 MB.
        if (file.getSize() > largestManifest || ! file.loadFileAsData (bytes))
        {
            problems.add ("cannot be read as a manifest (at most " + juce::String (largestManifest >> 20) + " MB of CSV)");
            return manifest;
        }

        std::vector<CsvRecord> records;

        if (const auto read = readCsv (bytes, records); read.failed())
        {
            problems.add (read.getErrorMessage());
            return manifest;
        }

        if (records.empty())
        {
            problems.add ("is empty; it needs a header row naming its columns, input and output among them");
            return manifest;
        }

        const auto header = records.front().fields;
        checkHeader (header, problems);

        // Header problems stop the read before any row, since cells could not be matched to
        // columns.
        if (! problems.isEmpty())
            return manifest;

        RowReader reader { reference, defaults, file.getParentDirectory(), reference.getTailLengthSeconds() };
        // The manifest itself and the default state file are among the files no output may
        // replace.
        juce::Array<juce::File> readFiles { file };

        if (defaults.stateFile != juce::File())
            readFiles.add (defaults.stateFile);

        for (size_t r = 1; r < records.size(); ++r)
        {
            const auto& record = records[r];
            // Copied by construction: JUCE 7.0.5 copy-assigns an empty memory block by
            // handing memcpy a null pointer.
            PlannedRender row { { {}, {}, defaults.settings, defaults.format, {} }, record.line, {}, {}, {} };

            // A row with the wrong count of fields is skipped whole, because its cells cannot be
            // placed in columns.
            if (record.fields.size() != header.size())
            {
                problems.add (row.where() + juce::String (record.fields.size()) + " fields where the header has " + juce::String (header.size()));
                continue;
            }

            // Counting problems beforehand lets a row report every bad cell and still be told
            // apart from a clean one.
            const auto problemsBefore = problems.size();

            for (int c = 0; c < header.size(); ++c)
                if (const auto applied = reader.apply (header[c], record.fields[c], row); applied.failed())
                    problems.add (row.where() + applied.getErrorMessage());

            // Only a ceiling changed from the default's counts here; such a row needs a loudness
            // target of its own or from the defaults.
            if (row.job.format.loudness.truePeakCeilingDbtp != defaults.format.loudness.truePeakCeilingDbtp
                && ! row.job.format.loudness.integratedLufs.has_value())
                problems.add (row.where() + "column true_peak: the ceiling applies to a loudness, and this row has none");

            // A row's state file joins the read files even when the row had problems.
            if (header.contains ("state") && record.fields[header.indexOf ("state")].isNotEmpty())
                readFiles.add (file.getParentDirectory().getChildFile (record.fields[header.indexOf ("state")]));

            if (problems.size() == problemsBefore)
            {
                // Recorded settings and provenance come from the row's final job, after every cell
                // was applied.
                row.settings = recordSettings (reference, row.job);
                row.job.provenance = provenanceText (row.settings);
                manifest.rows.push_back (std::move (row));
            }
        }

        // Outputs are compared only when no row had a problem, so every row took part.
        if (problems.isEmpty())
            checkOutputs (manifest.rows, readFiles, problems);

        return manifest;
    }

    std::vector<PlannedRender> shardOf (const std::vector<PlannedRender>& rows, int shard, int numShards)
    {
        std::vector<PlannedRender> selected;

        // Starts at index shard - 1 and steps by numShards. Shard 2 of 3 over seven rows takes
        // indices 1 and 4, which are manifest rows 2 and 5.
        for (size_t i = (size_t) (shard - 1); i < rows.size(); i += (size_t) numShards)
            selected.push_back (rows[i]);

        return selected;
    }
}
