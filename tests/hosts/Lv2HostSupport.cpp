// What the LV2 host test needs besides the host and the renderer: a test signal, a saved
// state wrapped the way LV2 hosts keep it, and the comparison of a host's recording with
// the renderer's output.
//
//   murmuline_lv2_host_support signal OUT.wav RATE SECONDS
//   murmuline_lv2_host_support state DIR SAVED_STATE_FILE
//   murmuline_lv2_host_support compare REFERENCE.wav RECORDING.wav MAX_RESIDUAL_DB
//   murmuline_lv2_host_support check RECORDING.wav

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
    // Decodes the whole file into buffer, resized to the file's channels and length, and reports
    // the file's rate. It fails if the file is not a readable WAV. The reader takes ownership of
    // the stream.
    bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return false;

        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        sampleRate = reader->sampleRate;
        // Reads every sample from the file's start into the buffer's start.
        return reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }

    // Deletes any earlier file, then writes all of buffer at 32 bits per sample with no metadata.
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        file.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createOutputStream().release(), sampleRate,
                                                                                 (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // Speech-like material that differs between the channels, so a swapped or dropped channel shows.
    int signal (const juce::File& destination, double sampleRate, double seconds)
    {
        // The length is rounded: 48000 Hz for 2.5 s gives 120000 samples.
        const auto numSamples = (int) std::lround (sampleRate * seconds);
        juce::AudioBuffer<float> buffer (2, numSamples);
        // A fixed seed makes every run write the same samples, so a reference made once stays
        // valid.
        juce::Random random (20240613);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto pitch = channel == 0 ? 180.0 : 235.0;
            float smoothed = 0.0f;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = i / sampleRate;
                // A 0-to-1 envelope at 3 Hz on the left and 4.3 Hz on the right.
                const auto syllable = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 3.0 : 4.3) * t);
                // Low-passed noise: each step moves 30 % of the way towards a new random value in
                // [-1, 1], so it stays within that range.
                smoothed += 0.3f * ((2.0f * random.nextFloat() - 1.0f) - smoothed);
                const auto voiced = 0.2 * std::sin (juce::MathConstants<double>::twoPi * pitch * t)
                                  + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * pitch * t);
                // The peak stays at or below 0.45: at most 0.3 from the two tones and 0.15 from
                // the noise, times an envelope of at most 1.
                buffer.setSample (channel, i, (float) (syllable * (voiced + 0.15 * smoothed)));
            }
        }

        return writeWav (destination, buffer, sampleRate) ? 0 : 1;
    }

    // A state the plug-in saved, in the form LV2 hosts keep it: the plug-in's state string
    // property (JUCE's own base-64 of the saved block) in a state directory.
    int state (const juce::File& directory, const juce::File& savedState)
    {
        juce::MemoryBlock block;

        // An unreadable or empty saved-state file yields exit status 1.
        if (! savedState.loadFileAsData (block) || block.isEmpty())
            return 1;

        const juce::String uri (MURMULINE_LV2_URI);
        const juce::String prefixes ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                     "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                     "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n");

        // The manifest names state.ttl as a preset for the plug-in's URI.
        const auto manifest = prefixes
                            + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:seeAlso <state.ttl> .\n";
        // The base-64 block is the value of the property named by the plug-in URI followed by
        // ":StateString".
        const auto stateText = prefixes
                             + "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:label \"Host test\" ;\n"
                             + "\tstate:state [\n\t\t<" + uri + ":StateString> \"" + block.toBase64Encoding() + "\"\n\t] .\n";

        // Exit status 0 only when the directory and both files were written.
        return directory.createDirectory().wasOk()
                && directory.getChildFile ("manifest.ttl").replaceWithText (manifest)
                && directory.getChildFile ("state.ttl").replaceWithText (stateText)
             ? 0 : 1;
    }

    // RMS over all channels for the range given; the jmax keeps an empty range at 0 rather than
    // dividing by zero.
    double rms (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        double sum = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = start; i < start + length; ++i)
                sum += juce::square ((double) buffer.getSample (c, i));

        return std::sqrt (sum / juce::jmax (1, buffer.getNumChannels() * length));
    }

    bool finite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    // Ratios are clamped at 1e-12, so silence reads as -240 dB rather than minus infinity.
    double decibels (double ratio) { return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-12)); }

    int check (const juce::File& file)
    {
        juce::AudioBuffer<float> recording;
        double sampleRate = 0.0;

        if (! readWav (file, recording, sampleRate))
            return 1;

        const auto level = decibels (rms (recording, 0, recording.getNumSamples()));
        std::cout << file.getFileName() << ": " << recording.getNumChannels() << " channels, "
                  << recording.getNumSamples() << " samples, level " << level << " dBFS, "
                  << (finite (recording) ? "finite" : "NOT FINITE") << '\n';

        // The level must be above -40 dBFS: an RMS of 0.01 gives exactly -40 and fails.
        return finite (recording) && level > -40.0 ? 0 : 1;
    }

    // Finds where the reference starts in the recording, then measures what is left once
    // the reference is taken away.
    int compare (const juce::File& referenceFile, const juce::File& recordingFile, double maxResidualDb)
    {
        juce::AudioBuffer<float> reference, recording;
        double referenceRate = 0.0, recordingRate = 0.0;

        // Channel count and rate must match; the recording may be longer.
        if (! readWav (referenceFile, reference, referenceRate) || ! readWav (recordingFile, recording, recordingRate)
            || reference.getNumChannels() != recording.getNumChannels() || referenceRate != recordingRate)
        {
            std::cout << "cannot read matching files\n";
            return 1;
        }

        // Also prints the recording's summary and rejects it if it is too quiet or has non-finite
        // samples.
        if (check (recordingFile) != 0)
            return 1;

        const auto length = reference.getNumSamples();
        // A host delays by a few periods at most.
        const auto maxLag = juce::jmin (recording.getNumSamples() - length, 4096);
        // Each candidate lag is scored on at most the first 8192 samples of every channel.
        const auto window = juce::jmin (length, 8192);
        auto bestLag = -1;
        auto bestScore = 0.0;

        // Plain dot products over every lag from 0 to maxLag; the largest wins, and the earliest
        // lag keeps a tie.
        for (int lag = 0; lag <= maxLag; ++lag)
        {
            double score = 0.0;

            for (int c = 0; c < reference.getNumChannels(); ++c)
            {
                const auto* a = reference.getReadPointer (c);
                const auto* b = recording.getReadPointer (c, lag);

                for (int i = 0; i < window; ++i)
                    score += (double) a[i] * b[i];
            }

            // Only positive scores count, so a silent or inverted recording leaves bestLag at -1.
            if (score > bestScore)
            {
                bestScore = score;
                bestLag = lag;
            }
        }

        if (bestLag < 0)
        {
            std::cout << "the recording does not correlate with the reference\n";
            return 1;
        }

        double residual = 0.0;
        float largest = 0.0f;

        for (int c = 0; c < reference.getNumChannels(); ++c)
        {
            for (int i = 0; i < length; ++i)
            {
                // bestLag is at most the recording's length minus the reference's, so every read
                // stays inside the recording.
                const auto difference = recording.getSample (c, bestLag + i) - reference.getSample (c, i);
                residual += juce::square ((double) difference);
                largest = juce::jmax (largest, std::abs (difference));
            }
        }

        // Residual RMS over reference RMS in dB: 0.001 against 0.1 gives -40 dB, so the limit is
        // given as a negative number.
        const auto residualDb = decibels (std::sqrt (residual / (reference.getNumChannels() * length)) / rms (reference, 0, length));
        std::cout << "aligned at " << bestLag << " samples; residual " << residualDb << " dB below the reference"
                  << " (limit " << maxResidualDb << " dB), largest difference " << largest << '\n';

        return residualDb <= maxResidualDb ? 0 : 1;
    }

    int usage()
    {
        std::cerr << "usage: murmuline_lv2_host_support signal OUT.wav RATE SECONDS\n"
                     "       murmuline_lv2_host_support state DIR SAVED_STATE_FILE\n"
                     "       murmuline_lv2_host_support compare REFERENCE.wav RECORDING.wav MAX_RESIDUAL_DB\n"
                     "       murmuline_lv2_host_support check RECORDING.wav\n";
        return 2;
    }
}

// Chooses the command from the first word and the exact argument count; anything else prints usage
// and exits with 2. File arguments are resolved against the working directory.
int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);

    const auto file = [&arguments] (int index) { return juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index]); };
    const auto command = arguments[0];

    if (command == "signal" && arguments.size() == 4)
        return signal (file (1), arguments[2].getDoubleValue(), arguments[3].getDoubleValue());

    if (command == "state" && arguments.size() == 3)
        return state (file (1), file (2));

    if (command == "compare" && arguments.size() == 4)
        return compare (file (1), file (2), arguments[3].getDoubleValue());

    if (command == "check" && arguments.size() == 2)
        return check (file (1));

    return usage();
}
