/*
 * Renders one input file through a processor made for the call and writes the result as WAV at the
 * input's sample rate and channel count. The first block is read before anything else is created,
 * so an input with no audio fails before the destination is touched; only then are the writer
 * opened and the processor prepared. The loop reads blocks until one comes back short, which fixes
 * the end as the frames read plus the tail and the processor's latency. The first latency frames
 * of output are dropped so the rest lines up with the input. Each block is checked for non-finite
 * samples, counted for clipping, written and reported, and finishWriting completes the file after
 * the loop.
 */
#include "FileRenderer.h"

#include "TemporaryOutput.h"
#include "offline/OfflinePreparation.h"

#include <cmath>
#include <limits>

namespace murmuline
{
    namespace
    {
        // Prefixes the reason with the file's full path, so every message names the file it
        // concerns.
        juce::Result failure (const juce::File& file, const juce::String& reason)
        {
            return juce::Result::fail (file.getFullPathName() + ": " + reason);
        }

        // Returns null when the destination cannot be opened or emptied, or when the WAV format
        // refuses the rate, channels or bits. The stream pointer is handed out only on success,
        // because the caller needs it after the last block to flush it and read its status. On
        // failure the unique_ptr still owns the stream and deletes it here.
        std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& destination, const AudioInput& input,
                                                               const OutputFormat& format, juce::FileOutputStream*& stream)
        {
            auto fileStream = std::make_unique<juce::FileOutputStream> (destination);

            // JUCE appends to a file that exists: the destination starts empty.
            if (fileStream->failedToOpen() || ! fileStream->setPosition (0) || fileStream->truncate().failed())
                return {};

            // The output is always WAV, whatever the input's format, and copies the input's rate
            // and channel count, so nothing is resampled or remixed.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream.get(), input.getSampleRate(),
                                                                                  (unsigned int) input.getNumChannels(),
                                                                                  format.bitsPerSample, {}, 0));
            // The writer owns the stream from here on.
            if (writer != nullptr)
                stream = fileStream.release();

            return writer;
        }

        // Stops at the first NaN or infinity in any channel; a buffer with no samples counts as
        // finite.
        bool allFinite (const juce::AudioBuffer<float>& block)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        return false;

            return true;
        }

        // Only magnitudes strictly above 1.0 count, so a sample of exactly 1.0 does not. Channels
        // count separately: a stereo frame clipped on both sides adds 2.
        juce::int64 countClipped (const juce::AudioBuffer<float>& block)
        {
            juce::int64 count = 0;

            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (std::abs (block.getSample (c, i)) > 1.0f)
                        ++count;

            return count;
        }

        // The writer's flush comes first so the header holds the final sizes. The stream's status
        // is read before the writer is reset, because the writer owns the stream and resetting it
        // destroys the stream too.
        juce::Result finishWriting (std::unique_ptr<juce::AudioFormatWriter>& writer, juce::FileOutputStream& stream)
        {
            const auto headerWritten = writer->flush();
            stream.flush();
            const auto ok = headerWritten && stream.getStatus().wasOk();
            writer.reset();
            return ok ? juce::Result::ok() : juce::Result::fail ("writing failed (is the disk full?)");
        }
    }

    // The tail is rounded to the nearest frame: 48000 input frames with a 2.0 s tail at 44100 Hz
    // give 48000 + 88200 = 136200.
    juce::int64 outputLength (juce::int64 inputFrames, double sampleRate, const OutputFormat& format)
    {
        return inputFrames + static_cast<juce::int64> (std::llround (format.tailSeconds * sampleRate));
    }

    RenderOutcome renderFile (const RenderJob& job, const OutputFormat& format, const juce::File& destination,
                              RenderProgress& progress)
    {
        juce::String error;
        auto input = AudioInput::open (job.input, error);

        if (input == nullptr)
            return { failure (job.input, error) };

        const auto numChannels = input->getNumChannels();
        const auto sampleRate = input->getSampleRate();
        const auto blockSize = job.settings.blockSize;

        // The buffer is cleared first, so a short first read leaves silence after the frames it
        // delivered.
        juce::AudioBuffer<float> block (numChannels, blockSize);
        block.clear();
        const auto firstFrames = input->read (block, blockSize);

        if (firstFrames == 0)
            return { failure (job.input, "holds no audio (its header may promise some, but the file is damaged or cut short)") };

        juce::FileOutputStream* stream = nullptr;
        auto writer = createWriter (destination, *input, format, stream);

        // The message names job.output rather than destination.
        if (writer == nullptr)
            return { juce::Result::fail (unwritableFolderMessage (job.output)) };

        TKMurmulineAudioProcessor processor;
        applySettings (processor, job.settings);
        OfflinePreparation::prepareSettled (processor, sampleRate, blockSize, numChannels);
        // The expected length rests on the frame count the input claims, which may differ from
        // what it actually holds; the loop itself goes by the frames read.
        progress.started (sampleRate, outputLength (input->getClaimedFrames(), sampleRate, format));

        // The codec's delay is removed: the processor runs that much longer, and the output
        // starts that much later, so that it lines up with the input, tail included. How long
        // the input is shows only when its audio ends.
        const auto latency = static_cast<juce::int64> (processor.getLatencySamples());
        // Frames still to process once the input's audio ends: 2.0 s of tail at 48000 Hz with 480
        // frames of latency gives 96000 + 480 = 96480.
        const auto afterInput = outputLength (0, sampleRate, format) + latency;
        auto framesRead = (juce::int64) firstFrames;
        // A short first read fixes the end at once: with a 512 block, 300 frames read and
        // afterInput 96480, end is 96780. Otherwise end stays at the largest int64 until a read
        // comes back short.
        auto end = firstFrames < blockSize ? framesRead + afterInput : std::numeric_limits<juce::int64>::max();
        juce::MidiBuffer midi;
        RenderOutcome outcome;

        // Position advances by the block's current size, which the last pass trims, so it lands
        // exactly on end.
        for (juce::int64 position = 0; position < end; position += block.getNumSamples())
        {
            if (position > 0)
            {
                // The block returns to full size without keeping its contents and is cleared, so
                // once the input is exhausted the processor is fed silence for the tail.
                block.setSize (numChannels, blockSize, false, false, true);
                block.clear();

                // Once end is known the input is not read again.
                if (end == std::numeric_limits<juce::int64>::max())
                {
                    const auto got = input->read (block, blockSize);
                    framesRead += got;

                    // An input that ends exactly on a block boundary is noticed one read later,
                    // when the read returns 0; end then becomes framesRead + afterInput as before.
                    if (got < blockSize)
                        end = framesRead + afterInput;
                }
            }

            // The last block is cut to reach end exactly: with end 96780 and position 96768,
            // length is 12.
            const auto length = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockSize), end - position));
            // The existing samples are kept here, since they hold the frames just read.
            block.setSize (numChannels, length, true, false, true);
            processor.processBlock (block, midi);

            // A file of NaNs or infinities is worse than none: stop and say where it began.
            if (! allFinite (block))
                return { failure (job.input, "the processor produced non-finite samples (NaN or infinity) in frames "
                                             + juce::String (position) + " to " + juce::String (position + length)
                                             + " at " + juce::String (juce::roundToInt (sampleRate)) + " Hz; no output written") };

            // Frames of this block that still fall inside the latency: with latency 1000 and a 512
            // block, the first block drops all 512, the second drops 488 and keeps 24, and later
            // blocks drop none.
            const auto skipped = static_cast<int> (juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (length), latency - position));
            // Refers to the block's own channel data starting at skipped, so nothing is copied;
            // when every frame is skipped it holds zero samples.
            const juce::AudioBuffer<float> kept (block.getArrayOfWritePointers(), numChannels, skipped, length - skipped);

            // Clipping is counted only for integer formats; float WAV stores values beyond 1.0 as
            // they are.
            if (! format.floatingPoint)
                outcome.clippedSamples += countClipped (kept);

            if (! writer->writeFromAudioSampleBuffer (kept, 0, kept.getNumSamples()))
                return { failure (job.output, "writing failed (is the disk full?)") };

            progress.framesWritten (kept.getNumSamples());
        }

        // The stream was set when the writer was created, and a null writer returned earlier, so
        // it is valid here.
        if (const auto finished = finishWriting (writer, *stream); finished.failed())
            return { failure (job.output, finished.getErrorMessage()) };

        // The result keeps its default of ok; only the clipped count was filled in.
        return outcome;
    }
}
