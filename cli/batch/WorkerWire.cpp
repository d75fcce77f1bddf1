/*
 * Carries render jobs from the parent to a worker process over the worker's standard input, and
 * carries loudness figures back as text. On the parent's side, jobMessage flattens a RenderJob
 * into a field count, NUL-ended "key=value" strings and the saved state's bytes. On the worker's
 * side, readJob reads that same layout back through one buffered reader of standard input,
 * gathering the fields in a map before filling the job. Both sides must agree on every key and on
 * how numbers are written; formatFigures and parseFigures are the matching pair for the figures.
 */
#include "WorkerWire.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unistd.h>

namespace murmuline::WorkerWire
{
    namespace
    {
        // Limits on what readJob accepts: more fields than mostFields, or a field that runs past
        // longestField bytes without its NUL, counts as malformed.
        constexpr juce::uint32 mostFields = 1000;
        constexpr size_t longestField = 65536;
        const juce::String parameterPrefix = "parameter.";

        // Standard input, read a buffer at a time: a job arrives a byte at a time otherwise.
        struct JobInput
        {
            // Reads exactly size bytes; false at the input's end.
            bool readExactly (void* destination, size_t size)
            {
                // Copies from the buffer and refills it each time it runs dry until size bytes
                // have arrived; if the input ends part way, it returns false with some bytes
                // already copied.
                auto* bytes = static_cast<char*> (destination);

                for (size_t done = 0; done < size;)
                {
                    if (start == end && ! refill())
                        return false;

                    const auto n = std::min (size - done, end - start);
                    std::memcpy (bytes + done, buffer + start, n);
                    start += n;
                    done += n;
                }

                return true;
            }

        private:
            bool refill()
            {
                for (;;)
                {
                    // A read interrupted by a signal is retried; end of input (0) or any other
                    // error ends the job stream.
                    const auto got = ::read (STDIN_FILENO, buffer, sizeof (buffer));

                    if (got < 0 && errno == EINTR)
                        continue;

                    if (got <= 0)
                        return false;

                    start = 0;
                    end = (size_t) got;
                    return true;
                }
            }

            char buffer[65536];
            size_t start = 0, end = 0;
        };

        // One reader serves the whole process, so bytes buffered past the end of one job remain
        // for the next.
        JobInput jobInput;

        bool readExactly (void* destination, size_t size)
        {
            return jobInput.readExactly (destination, size);
        }

        bool readField (juce::String& text)
        {
            std::string bytes;

            // c starts non-zero only so the loop runs; bytes gather until the NUL, which is not
            // kept, and the whole field is decoded as UTF-8 at the end.
            for (char c = 1; c != 0;)
            {
                // The size is checked before each byte, so a field with no NUL stops once it has
                // passed longestField bytes instead of growing without end.
                if (bytes.size() > longestField || ! readExactly (&c, 1))
                    return false;

                if (c != 0)
                    bytes.push_back (c);
            }

            text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            return true;
        }

        std::optional<double> optionalNumber (const juce::String& text)
        {
            // An empty value means the setting is absent, as jobMessage sends an unset integrated
            // loudness; any other text is read as a number.
            if (text.isEmpty())
                return std::nullopt;

            return text.getDoubleValue();
        }
    }

    // The next job from the parent; false when it has no more.
    bool readJob (RenderJob& job, juce::File& destination)
    {
        juce::uint32 count = 0, stateSize = 0;

        // The count arrives in the machine's own byte order, as jobMessage wrote it with a raw
        // write.
        if (! readExactly (&count, sizeof (count)) || count > mostFields)
            return false;

        std::map<juce::String, juce::String> fields;
        // Reset so that nothing carries over from the previous job, above all the parameters
        // appended below.
        job = {};

        for (juce::uint32 i = 0; i < count; ++i)
        {
            juce::String field;

            if (! readField (field))
                return false;

            // Splits at the first "=", so a value may itself hold "="; for example
            // "parameter.x=0.5" becomes parameter "x" with 0.5.
            const auto key = field.upToFirstOccurrenceOf ("=", false, false);
            const auto value = field.fromFirstOccurrenceOf ("=", false, false);

            // Parameters are kept in arrival order, and a repeated one is added twice; for any
            // other key a later copy replaces an earlier one, and keys read by nothing below are
            // simply left in the map.
            if (key.startsWith (parameterPrefix))
                job.settings.parameters.push_back ({ key.substring (parameterPrefix.length()), value.getFloatValue() });
            else
                fields[key] = value;
        }

        // The state's size is bounded by largestStateFile before any memory is set aside for it.
        if (! readExactly (&stateSize, sizeof (stateSize)) || stateSize > (juce::uint32) largestStateFile)
            return false;

        job.settings.state.setSize (stateSize);

        if (stateSize > 0 && ! readExactly (job.settings.state.getData(), stateSize))
            return false;

        // A key that never arrived reads here as an empty string, so its setting falls to 0, "no"
        // or an empty file.
        job.input = juce::File (fields["input"]);
        destination = juce::File (fields["destination"]);
        job.output = juce::File (fields["output"]);
        job.provenance = fields["provenance"];
        job.format.floatingPoint = fields["bits"] == "32f";
        // "32f" selects 32-bit floating point; any other value is read as an integer bit depth.
        job.format.bitsPerSample = job.format.floatingPoint ? 32 : fields["bits"].getIntValue();
        job.format.tailSeconds = fields["tail"].getDoubleValue();
        job.format.loudness.integratedLufs = optionalNumber (fields["loudness"]);
        job.format.loudness.truePeakCeilingDbtp = fields["true_peak"].getDoubleValue();
        job.format.measureLoudness = fields["measure"] == "yes";
        // Clamped to the range 1 to maximumBlockSize, so a missing or zero block size becomes 1.
        job.settings.blockSize = juce::jlimit (1, maximumBlockSize, fields["block"].getIntValue());

        if (fields["seed"].isNotEmpty())
            job.settings.seed = fields["seed"].getLargeIntValue();

        // A job needs all three paths; without any one of them the message counts as malformed.
        return job.input != juce::File() && destination != juce::File() && job.output != juce::File();
    }

    juce::String formatFigures (const LoudnessFigures& figures)
    {
        // Six decimals each, separated by spaces on one line, which is the layout parseFigures
        // reads.
        return juce::String (figures.integratedLufs, 6) + " " + juce::String (figures.rangeLu, 6) + " " + juce::String (figures.truePeakDbtp, 6);
    }

    LoudnessFigures parseFigures (const juce::String& text)
    {
        juce::StringArray numbers;
        numbers.addTokens (text, " ", {});
        // A token starting "-inf" is taken directly as negative infinity, which is the case for
        // silence; a missing token reads as 0.
        const auto value = [&numbers] (int i) { return numbers[i].startsWith ("-inf") ? -HUGE_VAL : numbers[i].getDoubleValue(); };
        return { value (0), value (1), value (2) };
    }

    juce::MemoryBlock jobMessage (const RenderJob& job, const juce::File& temporary)
    {
        const auto& format = job.format;
        const auto& loudness = format.loudness;
        // These keys and number formats are the ones readJob reads; an unset loudness or seed is
        // sent with an empty value.
        juce::StringArray fields {
            "input=" + job.input.getFullPathName(),
            "destination=" + temporary.getFullPathName(),
            "output=" + job.output.getFullPathName(),
            "provenance=" + job.provenance,
            "bits=" + (format.floatingPoint ? juce::String ("32f") : juce::String (format.bitsPerSample)),
            "tail=" + juce::String (format.tailSeconds, 6),
            "loudness=" + (loudness.integratedLufs.has_value() ? juce::String (*loudness.integratedLufs, 6) : juce::String()),
            "true_peak=" + juce::String (loudness.truePeakCeilingDbtp, 6),
            juce::String ("measure=") + (format.measureLoudness ? "yes" : "no"),
            "block=" + juce::String (job.settings.blockSize),
            "seed=" + (job.settings.seed.has_value() ? juce::String (*job.settings.seed) : juce::String())
        };

        for (const auto& [id, value] : job.settings.parameters)
            fields.add (parameterPrefix + id + "=" + juce::String (value, 9));

        juce::MemoryOutputStream message;
        const auto count = (juce::uint32) fields.size();
        message.write (&count, sizeof (count));

        for (const auto& field : fields)
            message.writeString (field);

        const auto stateSize = (juce::uint32) job.settings.state.getSize();
        message.write (&stateSize, sizeof (stateSize));
        // The size goes first so the reader knows how many state bytes follow; with an empty
        // state, only the zero size is sent.
        message.write (job.settings.state.getData(), job.settings.state.getSize());
        return message.getMemoryBlock();
    }
}
