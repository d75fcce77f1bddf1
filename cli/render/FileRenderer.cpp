/*
 * Renders one input file through the processor into a WAV file, block by block, with the codec's
 * latency cut from the front and a tail of silence processed after the input ends. The input is
 * opened and its first block read before anything is written; renderPass then drives the processor
 * and hands each output block to a sink. With a loudness target there are two passes: the first
 * feeds a meter to find the gain, the input is opened again, and the second applies the gain and
 * writes. Frames are reported to the progress as they leave the pass.
 */
#include "FileRenderer.h"

#include "ProcessorSupply.h"
#include "TemporaryOutput.h"

#include <cmath>
#include <functional>
#include <limits>

namespace murmuline
{
    namespace
    {
        // Every message names the file it concerns.
        juce::Result failure (const juce::File& file, const juce::String& reason)
        {
            return juce::Result::fail (file.getFullPathName() + ": " + reason);
        }

        // A few large writes rather than many small ones.
        constexpr size_t writeBufferBytes = 1 << 18;

        juce::String describeChannels (int numChannels)
        {
            return numChannels == 1 ? "mono" : "stereo";
        }

        // The BWF coding history: how the audio was made, ending with the render's settings.
        juce::StringPairArray metadataFor (const RenderJob& job, double sampleRate, int numChannels)
        {
            juce::StringPairArray metadata;
            metadata.set (juce::WavAudioFormat::bwavDescription, "Rendered by Murmuline Effects");
            metadata.set (juce::WavAudioFormat::bwavOriginator, "murmuline");
            metadata.set (juce::WavAudioFormat::bwavCodingHistory,
                          "A=" + juce::String (job.format.floatingPoint ? "PCM_FLOAT" : "PCM")
                          + ",F=" + juce::String (juce::roundToInt (sampleRate))
                          + ",W=" + juce::String (job.format.bitsPerSample)
                          + ",M=" + describeChannels (numChannels)
                          + ",T=" + job.provenance + "\r\n");
            return metadata;
        }

        std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& destination, const RenderJob& job,
                                                               const AudioInput& input, juce::FileOutputStream*& stream)
        {
            // When no writer is made, the stream is still owned here and is destroyed on return.
            auto fileStream = std::make_unique<juce::FileOutputStream> (destination, writeBufferBytes);

            // JUCE appends to a file that exists: the destination starts empty. (Truncating
            // syncs the file to the disk, so an empty one is left as it is.)
            if (fileStream->failedToOpen() || ! fileStream->setPosition (0)
                || (destination.getSize() > 0 && fileStream->truncate().failed()))
                return {};

            // The file gets the coding history built from the job, the input's rate and its
            // channel count.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream.get(), input.getSampleRate(),
                                                                                  (unsigned int) input.getNumChannels(),
                                                                                  job.format.bitsPerSample,
                                                                                  metadataFor (job, input.getSampleRate(), input.getNumChannels()),
                                                                                  0));
            // The writer owns the stream from here on.
            if (writer != nullptr)
                stream = fileStream.release();

            return writer;
        }

        bool allFinite (const juce::AudioBuffer<float>& block)
        {
            // Checks every sample of every channel; the first NaN or infinity ends the search.
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        return false;

            return true;
        }

        juce::int64 countClipped (const juce::AudioBuffer<float>& block)
        {
            // Counts samples, not frames: a stereo frame with both channels past full scale adds
            // 2.
            juce::int64 count = 0;

            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (std::abs (block.getSample (c, i)) > 1.0f)
                        ++count;

            return count;
        }

        // The writer's flush writes the header and flushes the stream to the disk.
        juce::Result finishWriting (std::unique_ptr<juce::AudioFormatWriter>& writer, juce::FileOutputStream& stream)
        {
            // The status is read before the writer is reset, because resetting it deletes the
            // stream.
            const auto headerWritten = writer->flush();
            const auto ok = headerWritten && stream.getStatus().wasOk();
            writer.reset();
            return ok ? juce::Result::ok() : juce::Result::fail ("writing failed (is the disk full?)");
        }

        using BlockSink = std::function<juce::Result (juce::AudioBuffer<float>&)>;

        // One pass of the processor over the whole input, each block of output (the codec's
        // delay removed, so that it lines up with the input, tail included) handed to the sink.
        // An input opened, with its first block already read: a file with no audio is refused
        // before anything is written.
        struct OpenedInput
        {
            std::unique_ptr<AudioInput> input;
            juce::AudioBuffer<float> firstBlock;
            int firstFrames = 0;
        };

        // Also used to open the input again for a second pass, since the first pass reads it to
        // its end. The cleared block leaves zeros past a short first read.
        juce::Result open (const RenderJob& job, OpenedInput& opened)
        {
            juce::String error;
            opened.input = AudioInput::open (job.input, error);

            if (opened.input == nullptr)
                return failure (job.input, error);

            opened.firstBlock.setSize (opened.input->getNumChannels(), job.settings.blockSize);
            opened.firstBlock.clear();
            opened.firstFrames = opened.input->read (opened.firstBlock, job.settings.blockSize);

            if (opened.firstFrames == 0)
                return failure (job.input, "holds no audio (its header may promise some, but the file is damaged or cut short)");

            return juce::Result::ok();
        }

        juce::Result renderPass (const RenderJob& job, OpenedInput& opened, ProcessorSupply& supply,
                                 RenderProgress& progress, const BlockSink& sink)
        {
            auto& input = *opened.input;
            const auto numChannels = input.getNumChannels();
            const auto sampleRate = input.getSampleRate();
            const auto blockSize = job.settings.blockSize;

            auto& processor = supply.processorFor (job.settings, sampleRate, numChannels);

            // The processor runs as much longer as the codec delays, and the output starts that
            // much later. How long the input is shows only when its audio ends.
            const auto latency = static_cast<juce::int64> (processor.getLatencySamples());
            // How long the processor runs past the input's last frame: the tail plus the latency.
            const auto afterInput = outputLength (0, sampleRate, job.format) + latency;
            auto& block = opened.firstBlock;
            auto framesRead = (juce::int64) opened.firstFrames;
            // A first block shorter than blockSize already reveals the end; otherwise the end
            // stays unknown until a read comes up short.
            auto end = framesRead < blockSize ? framesRead + afterInput : std::numeric_limits<juce::int64>::max();
            juce::MidiBuffer midi;

            // Steps by the block's length after it was cut to fit the end, so position lands
            // exactly on end.
            for (juce::int64 position = 0; position < end; position += block.getNumSamples())
            {
                if (position > 0)
                {
                    // The block may have been shortened on the last step; this brings it back to
                    // blockSize without reallocating, and clearing it makes the blocks after the
                    // input silent.
                    block.setSize (numChannels, blockSize, false, false, true);
                    block.clear();
                }

                // Once the end is known nothing more is read, so the blocks up to the end carry
                // only the processor's ringing.
                if (position > 0 && end == std::numeric_limits<juce::int64>::max())
                {
                    const auto got = input.read (block, blockSize);
                    framesRead += got;

                    // With blockSize 512 and a 1000-frame input, the second read returns 488, so
                    // framesRead is 1000 and end becomes 1000 plus the tail and the latency.
                    if (got < blockSize)
                        end = framesRead + afterInput;
                }

                // The last block stops at end; a block of 0 frames never happens, since the loop
                // ends when position reaches end.
                const auto length = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockSize), end - position));
                // Keeps the samples already read while shortening the block.
                block.setSize (numChannels, length, true, false, true);
                processor.processBlock (block, midi);

                // A file of NaNs or infinities is worse than none: stop and say where it began.
                if (! allFinite (block))
                    return failure (job.input, "the processor produced non-finite samples (NaN or infinity) in frames "
                                               + juce::String (position) + " to " + juce::String (position + length)
                                               + " at " + juce::String (juce::roundToInt (sampleRate)) + " Hz; no output written");

                // Frames still owed to the latency are dropped from the front: with a latency of
                // 64, the block at position 0 and length 512 keeps its last 448. In all, end minus
                // the latency frames are kept, which is outputLength of the frames actually read.
                const auto skipped = static_cast<int> (juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (length), latency - position));
                // A view into the block's own memory, so a sink that applies gain changes the
                // processed samples in place.
                juce::AudioBuffer<float> kept (block.getArrayOfWritePointers(), numChannels, skipped, length - skipped);

                if (const auto taken = sink (kept); taken.failed())
                    return taken;

                // Progress counts kept frames, so it can differ from the estimate made from the
                // claimed length.
                progress.framesDone (kept.getNumSamples());
            }

            return juce::Result::ok();
        }
    }

    juce::int64 outputLength (juce::int64 inputFrames, double sampleRate, const OutputFormat& format)
    {
        // Rounded to the nearest frame: 0.5 seconds at 44100 Hz adds 22050.
        return inputFrames + static_cast<juce::int64> (std::llround (format.tailSeconds * sampleRate));
    }

    RenderOutcome renderFile (const RenderJob& job, const juce::File& destination,
                              RenderProgress& progress, ProcessorSupply& supply)
    {
        OpenedInput opened;

        if (const auto opening = open (job, opened); opening.failed())
            return RenderOutcome::failedWith (opening);

        const auto numChannels = opened.input->getNumChannels();
        const auto sampleRate = opened.input->getSampleRate();
        const auto normalising = job.format.loudness.integratedLufs.has_value();
        const auto passes = normalising ? 2 : 1;
        // The total of work is an estimate from the header's claim, doubled when two passes run.
        progress.started (sampleRate, passes * outputLength (opened.input->getClaimedFrames(), sampleRate, job.format));

        RenderOutcome outcome;
        // A copy, so that a seed drawn here does not change the caller's job.
        auto passJob = job;

        if (normalising)
        {
            // Both passes must draw the same randomness, or the gain would fit another render.
            if (! passJob.settings.seed.has_value())
                passJob.settings.seed = juce::Random::getSystemRandom().nextInt64();

            LoudnessMeter meter (numChannels, sampleRate);
            const auto measured = renderPass (passJob, opened, supply, progress,
                                              [&meter] (juce::AudioBuffer<float>& block) { meter.add (block); return juce::Result::ok(); });

            if (measured.failed())
                return RenderOutcome::failedWith (measured);

            outcome.before = meter.figures();
            outcome.gain = gainFor (outcome.before, job.format.loudness);

            // The measuring pass read the input to its end, so the writing pass needs it from the
            // start.
            if (const auto reopening = open (job, opened); reopening.failed())
                return RenderOutcome::failedWith (reopening);
        }

        juce::FileOutputStream* stream = nullptr;
        auto writer = createWriter (destination, job, *opened.input, stream);

        // Any failure to create the file or its writer is reported as the output's folder being
        // unwritable.
        if (writer == nullptr)
            return RenderOutcome::failedWith (juce::Result::fail (unwritableFolderMessage (job.output)));

        // Used only when normalising; the floor of -1000 dB makes any lower figure a gain of 0.
        const auto gain = static_cast<float> (juce::Decibels::decibelsToGain (outcome.gain.decibels, -1000.0));
        std::unique_ptr<LoudnessMeter> meter;

        // This meter sees the samples after the gain, which is what is written.
        if (normalising || job.format.measureLoudness)
            meter = std::make_unique<LoudnessMeter> (numChannels, sampleRate);

        juce::int64 framesWritten = 0;
        const auto written = renderPass (passJob, opened, supply, progress, [&] (juce::AudioBuffer<float>& block)
        {
            if (normalising)
                block.applyGain (gain);

            if (meter != nullptr)
                meter->add (block);

            // Floating-point output keeps values past full scale, so only integer output counts
            // them.
            if (! job.format.floatingPoint)
                outcome.clippedSamples += countClipped (block);

            if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
                return failure (job.output, "writing failed (is the disk full?)");

            framesWritten += block.getNumSamples();
            return juce::Result::ok();
        });

        if (written.failed())
            return RenderOutcome::failedWith (written);

        // The message names job.output, as the writing failures in the sink do.
        if (const auto finished = finishWriting (writer, *stream); finished.failed())
            return RenderOutcome::failedWith (failure (job.output, finished.getErrorMessage()));

        // The frames written, not the header's claim, give the duration.
        outcome.durationSeconds = (double) framesWritten / sampleRate;

        if (meter != nullptr)
        {
            outcome.measured = true;
            outcome.after = meter->figures();

            if (! normalising)
                outcome.before = outcome.after;
        }

        return outcome;
    }
}
