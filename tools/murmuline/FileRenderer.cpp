#include "FileRenderer.h"

#include "TemporaryOutput.h"

#include <cmath>

namespace murmuline
{
    namespace
    {
        juce::String readableFormats (const juce::AudioFormatManager& formats)
        {
            juce::StringArray names;

            for (int i = 0; i < formats.getNumKnownFormats(); ++i)
                names.add (formats.getKnownFormat (i)->getFormatName().upToLastOccurrenceOf (" file", false, true));

            return names.joinIntoString (", ");
        }

        juce::String problemWithInputFile (const juce::File& file)
        {
            if (file.isDirectory())
                return "is a folder, not an audio file";

            if (! file.existsAsFile())
                return "no such file";

            if (! file.hasReadAccess())
                return "cannot be read (permission denied)";

            return {};
        }

        juce::String problemWithAudio (const juce::AudioFormatReader& reader)
        {
            if (reader.numChannels != 1 && reader.numChannels != 2)
                return "has " + juce::String (reader.numChannels) + " channels; only mono and stereo files can be rendered";

            if (reader.sampleRate <= 0.0 || reader.lengthInSamples < 0)
                return "has no valid sample rate or length";

            return {};
        }

        juce::Result failure (const juce::File& file, const juce::String& reason)
        {
            return juce::Result::fail (file.getFullPathName() + ": " + reason);
        }

        std::unique_ptr<juce::AudioFormatWriter> createWriter (TemporaryOutput& temporary,
                                                               const juce::AudioFormatReader& reader,
                                                               const OutputFormat& format,
                                                               juce::FileOutputStream*& stream)
        {
            auto fileStream = temporary.createStream();

            if (fileStream == nullptr)
                return {};

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream.get(), reader.sampleRate,
                                                                                  reader.numChannels, format.bitsPerSample,
                                                                                  {}, 0));
            // The writer owns the stream from here on.
            if (writer != nullptr)
                stream = fileStream.release();

            return writer;
        }

        bool allFinite (const juce::AudioBuffer<float>& block)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        return false;

            return true;
        }

        juce::int64 countClipped (const juce::AudioBuffer<float>& block)
        {
            juce::int64 count = 0;

            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (std::abs (block.getSample (c, i)) > 1.0f)
                        ++count;

            return count;
        }

        juce::Result finishWriting (std::unique_ptr<juce::AudioFormatWriter>& writer, juce::FileOutputStream& stream)
        {
            const auto headerWritten = writer->flush();
            stream.flush();
            const auto ok = headerWritten && stream.getStatus().wasOk();
            writer.reset();
            return ok ? juce::Result::ok() : juce::Result::fail ("writing failed (is the disk full?)");
        }
    }

    std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::String& error)
    {
        error = problemWithInputFile (file);

        if (error.isNotEmpty())
            return {};

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
        {
            error = "not an audio file this tool can read (" + readableFormats (formats) + ")";
            return {};
        }

        error = problemWithAudio (*reader);

        if (error.isNotEmpty())
            return {};

        return reader;
    }

    juce::int64 outputLength (juce::int64 inputFrames, double sampleRate, const OutputFormat& format)
    {
        return inputFrames + static_cast<juce::int64> (std::llround (format.tailSeconds * sampleRate));
    }

    RenderOutcome renderFile (const RenderJob& job, const OutputFormat& format, std::atomic<juce::int64>& framesDone)
    {
        juce::String error;
        auto reader = openInput (job.input, error);

        if (reader == nullptr)
            return { failure (job.input, error) };

        TemporaryOutput temporary (job.output);
        juce::FileOutputStream* stream = nullptr;
        auto writer = createWriter (temporary, *reader, format, stream);

        if (writer == nullptr)
            return { juce::Result::fail (unwritableFolderMessage (job.output)) };

        const auto numChannels = static_cast<int> (reader->numChannels);
        const auto blockSize = job.settings.blockSize;

        TKMurmulineAudioProcessor processor;
        applySettings (processor, job.settings);
        prepareAsPlaying (processor, reader->sampleRate, numChannels, blockSize);

        // The codec's delay is removed: the processor runs that much longer, and the output
        // starts that much later, so that it lines up with the input, tail included.
        const auto latency = static_cast<juce::int64> (processor.getLatencySamples());
        const auto totalFrames = outputLength (reader->lengthInSamples, reader->sampleRate, format);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        RenderOutcome outcome;

        for (juce::int64 position = 0; position < totalFrames + latency; position += blockSize)
        {
            const auto length = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockSize), totalFrames + latency - position));
            block.setSize (numChannels, length, false, false, true);

            // Past the input's end the reader supplies silence: that is the tail.
            if (! reader->read (&block, 0, length, position, true, true))
                return { failure (job.input, "reading failed at frame " + juce::String (position)) };

            processor.processBlock (block, midi);

            // A file of NaNs or infinities is worse than none: stop and say where it began.
            if (! allFinite (block))
                return { failure (job.input, "the processor produced non-finite samples (NaN or infinity) in frames "
                                             + juce::String (position) + " to " + juce::String (position + length)
                                             + " at " + juce::String (juce::roundToInt (reader->sampleRate)) + " Hz; no output written") };

            const auto skipped = static_cast<int> (juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (length), latency - position));
            const juce::AudioBuffer<float> kept (block.getArrayOfWritePointers(), numChannels, skipped, length - skipped);

            if (! format.floatingPoint)
                outcome.clippedSamples += countClipped (kept);

            if (! writer->writeFromAudioSampleBuffer (kept, 0, kept.getNumSamples()))
                return { failure (job.output, "writing failed (is the disk full?)") };

            framesDone += kept.getNumSamples();
        }

        if (const auto finished = finishWriting (writer, *stream); finished.failed())
            return { failure (job.output, finished.getErrorMessage()) };

        outcome.result = temporary.moveIntoPlace();
        return outcome;
    }
}
