/*
 * Parses a whole file's bytes as RFC 4180 CSV into records, each tagged with the line it starts
 * on. A leading UTF-8 byte order mark is dropped, and the rest must be valid UTF-8. A single pass
 * collects the current field's bytes: commas end fields and line ends end records, while a quoted
 * field may hold commas, line ends and doubled quotes. Lines holding nothing are dropped. The
 * first malformed quote stops parsing with its line number, and records read before it stay in
 * records.
 */
#include "Csv.h"

#include <limits>

namespace murmuline
{
    namespace
    {
        juce::Result errorAt (int line, const juce::String& message)
        {
            return juce::Result::fail ("line " + juce::String (line) + ": " + message);
        }

        bool isBlank (const CsvRecord& record)
        {
            // An empty line still produces one empty field, which is how it is recognised and
            // dropped.
            return record.fields.size() == 1 && record.fields[0].isEmpty();
        }
    }

    juce::Result readCsv (const juce::MemoryBlock& bytes, std::vector<CsvRecord>& records)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        auto size = bytes.getSize();

        if (size >= 3 && (juce::uint8) data[0] == 0xef && (juce::uint8) data[1] == 0xbb && (juce::uint8) data[2] == 0xbf)
        {
            data += 3;
            size -= 3;
        }

        // The check takes an int length, so the size is capped at the largest int.
        if (! juce::CharPointer_UTF8::isValidString (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max())))
            return juce::Result::fail ("is not UTF-8 text");

        std::string field;
        CsvRecord record { 1, {} };
        int line = 1;
        size_t i = 0;

        // Fields collect raw bytes and are decoded only when complete, so a multi-byte character
        // is never split.
        const auto endField = [&] { record.fields.add (juce::String::fromUTF8 (field.data(), (int) field.size())); field.clear(); };
        const auto endRecord = [&]
        {
            endField();

            if (! isBlank (record))
                records.push_back (record);

            record = { line, {} };
        };

        while (i < size)
        {
            const auto c = data[i];

            // A quote opens a quoted field only as the field's first byte; a quote anywhere else
            // is refused below.
            if (c == '"' && field.empty())
            {
                const auto startLine = line;
                ++i;

                for (;;)
                {
                    // An unclosed field is reported at the line where its quote opened, not at the
                    // end of the data.
                    if (i >= size)
                        return errorAt (startLine, "a quoted field is never closed");

                    if (data[i] == '"')
                    {
                        // A doubled quote stands for one quote and keeps the field open, so "a""b"
                        // reads as a"b.
                        if (i + 1 < size && data[i + 1] == '"')
                        {
                            field.push_back ('"');
                            i += 2;
                            continue;
                        }

                        ++i;
                        break;
                    }

                    // Line ends inside quotes still count, so records after a multi-line field
                    // keep their true line numbers.
                    if (data[i] == '\n')
                        ++line;

                    field.push_back (data[i++]);
                }

                // After the closing quote, only a comma, a line end or the end of the data may
                // follow.
                if (i < size && data[i] != ',' && data[i] != '\r' && data[i] != '\n')
                    return errorAt (line, "text after a closing quote (a quote inside a field is written twice: \"\")");

                continue;
            }

            if (c == '"')
                return errorAt (line, "a quote inside an unquoted field (quote the field, and write the quote twice: \"\")");

            if (c == ',')
            {
                endField();
                ++i;
                continue;
            }

            if (c == '\r' || c == '\n')
            {
                // A CRLF pair counts as one line end, and so does a lone CR or LF.
                i += (c == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
                ++line;
                endRecord();
                continue;
            }

            field.push_back (c);
            ++i;
        }

        // Data that ends without a line end still yields its last record. Data that ends with one
        // adds no empty record.
        if (! field.empty() || ! record.fields.isEmpty())
            endRecord();

        return juce::Result::ok();
    }
}
