/*
 * Builds the record of the settings a render used, writes it as one line of text and reads it
 * back. recordSettings resets a reference processor, applies the job's settings, reads every user
 * parameter back as its displayed value and then adds the format fields. provenanceText joins the
 * pairs after the product name, with escaped values. readProvenance finds that line in a WAV
 * file's BWF coding history and splits it up again.
 */
#include "Provenance.h"

#include "Parameters.h"

namespace murmuline
{
    namespace
    {
        const juce::String product = juce::String ("Murmuline Effects ") + JucePlugin_VersionString;
        const juce::String separator = "; ";

        // Values may hold any file name: the characters the record itself uses are escaped.
        juce::String escape (const juce::String& value)
        {
            // '%' is escaped first, so the escapes added after it are not escaped again. For
            // example, "a;b%" becomes "a%3Bb%25".
            return value.replace ("%", "%25").replace (";", "%3B").replace ("\r", "%0D").replace ("\n", "%0A").replace (",", "%2C");
        }

        juce::String unescape (const juce::String& value)
        {
            // The reverse order, with "%25" last, keeps "%253B" coming back as "%3B" rather than
            // ";".
            return value.replace ("%2C", ",").replace ("%0A", "\n").replace ("%0D", "\r").replace ("%3B", ";").replace ("%25", "%");
        }

        juce::String formatBits (const OutputFormat& format)
        {
            // Floating-point output is written as "32f"; integer output gives its bit depth, such
            // as "24".
            return format.floatingPoint ? juce::String ("32f") : juce::String (format.bitsPerSample);
        }

        juce::String formatDecibels (double value)
        {
            // Whole numbers get no decimals and others get two, so -16.0 gives "-16" and -23.456
            // gives "-23.46".
            return juce::String (value, value == std::floor (value) ? 0 : 2);
        }
    }

    const juce::StringArray& settingsKeys()
    {
        // The list is built once. Its order must match the order in which recordSettings pushes
        // its pairs.
        static const auto keys = []
        {
            juce::StringArray result { "source" };

            for (const auto& id : userParameterIDs())
                result.add (columnFor (id));

            result.addArray ({ "bits", "tail", "block", "seed", "loudness", "true_peak" });
            return result;
        }();

        return keys;
    }

    SettingsRecord recordSettings (TKMurmulineAudioProcessor& reference, const RenderJob& job)
    {
        // Resetting first keeps values left by an earlier job on the same reference out of this
        // record.
        setEveryParameterToItsDefault (reference);
        applySettings (reference, job.settings);

        SettingsRecord record { { "source", job.input.getFileName() } };

        for (const auto& id : userParameterIDs())
            record.push_back ({ columnFor (id), describeValue (reference, id, reference.apvts.getRawParameterValue (id)->load()) });

        const auto& loudness = job.format.loudness;
        record.push_back ({ "bits", formatBits (job.format) });
        record.push_back ({ "tail", job.format.tailSeconds > 0.0 ? "yes" : "no" });
        record.push_back ({ "block", juce::String (job.settings.blockSize) });
        record.push_back ({ "seed", job.settings.seed.has_value() ? juce::String (*job.settings.seed) : juce::String() });
        record.push_back ({ "loudness", loudness.integratedLufs.has_value() ? formatDecibels (*loudness.integratedLufs) : juce::String() });
        // The ceiling is recorded only when a loudness target is given; otherwise the field stays
        // empty, like the loudness field.
        record.push_back ({ "true_peak", loudness.integratedLufs.has_value() ? formatDecibels (loudness.truePeakCeilingDbtp) : juce::String() });
        return record;
    }

    juce::String provenanceText (const SettingsRecord& record)
    {
        auto text = product;

        for (const auto& [key, value] : record)
            text << separator << key << "=" << escape (value);

        return text;
    }

    juce::String readProvenanceText (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The reader is given the stream with ownership (true), so the stream is deleted along
        // with the reader.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        const auto history = reader->metadataValues[juce::WavAudioFormat::bwavCodingHistory];

        for (const auto& line : juce::StringArray::fromLines (history))
            if (const auto text = line.fromFirstOccurrenceOf (",T=", false, false); text.startsWith ("Murmuline Effects "))
                return text;

        return {};
    }

    std::optional<SettingsRecord> readProvenance (const juce::File& file)
    {
        const auto text = readProvenanceText (file);

        if (text.isEmpty())
            return std::nullopt;

        SettingsRecord record;
        juce::StringArray fields;
        fields.addTokens (text, ";", {});

        // Field 0 is the product name and is skipped. Splitting on ';' is possible because ';'
        // inside values is escaped, and trimStart drops the space that the separator adds.
        for (int i = 1; i < fields.size(); ++i)
        {
            const auto field = fields[i].trimStart();
            record.push_back ({ field.upToFirstOccurrenceOf ("=", false, false),
                                unescape (field.fromFirstOccurrenceOf ("=", false, false)) });
        }

        return record;
    }
}
