#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace murmuline
{
    // One record of a CSV file and the line it starts on (the first line is 1).
    struct CsvRecord
    {
        int line = 0;
        juce::StringArray fields;
    };

    // Reads CSV as RFC 4180 writes it: fields separated by commas, records by CRLF or LF, a
    // field in double quotes may hold commas, line breaks and doubled quotes. UTF-8, with or
    // without a byte-order mark. Lines with nothing on them are skipped. A quote inside an
    // unquoted field, text after a closing quote, a quote never closed or bytes that are not
    // UTF-8 are errors naming the line.
    juce::Result readCsv (const juce::MemoryBlock& bytes, std::vector<CsvRecord>& records);
}
