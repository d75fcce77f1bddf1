/*
 * Opens an input with libsndfile through openInput after problemWithInputPath clears the path, and
 * refuses a header with the wrong channel count, an unusable rate or an impossible length before
 * any audio is decoded. Reading then fills a buffer of up to 8192 interleaved frames through
 * readAhead, and read copies each channel out of it into the caller's block, refilling only when
 * it is used up. The handle is closed by the destructor, and the shared source is released after
 * it.
 */
#include "AudioInput.h"
#include "InputFile.h"

#include <sndfile.h>

namespace murmuline
{
    namespace
    {
        // No codec libsndfile reads packs more frames into a byte: a FLAC frame of one
        // constant subframe holds at most 65535 samples in about eight bytes.
        constexpr juce::int64 mostFramesPerByte = 8192;

        // False for the compressed subformats named here and for any FLAC container; only the
        // others get no bound on their claimed length.
        bool isPcm (int format)
        {
            switch (format & SF_FORMAT_SUBMASK)
            {
                case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS: case SF_FORMAT_ALAC_16: case SF_FORMAT_ALAC_20:
                case SF_FORMAT_ALAC_24: case SF_FORMAT_ALAC_32: return false;
                default: return (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC;
            }
        }

        juce::String problemWithHeader (const SF_INFO& info, juce::int64 fileBytes)
        {
            if (info.channels != 1 && info.channels != 2)
                return "has " + juce::String (info.channels) + " channels; only mono and stereo files can be rendered";

            if (info.samplerate < AudioInput::lowestRate || info.samplerate > AudioInput::highestRate)
                return "claims a sample rate of " + juce::String ((juce::uint32) info.samplerate) + " Hz; only "
                     + juce::String (AudioInput::lowestRate) + " to " + juce::String (AudioInput::highestRate) + " Hz can be rendered";

            // Integer division against the size, so 1000 bytes allow up to 8,192,999 claimed
            // frames and refuse 8,193,000.
            if (info.frames < 0 || (! isPcm (info.format) && info.frames / mostFramesPerByte > fileBytes))
                return "claims " + juce::String (info.frames) + " frames, more than a file of " + juce::String (fileBytes)
                     + " bytes can hold: it is damaged";

            return {};
        }
    }

    AudioInput::AudioInput (sf_private_tag* h, std::shared_ptr<void> from, int channels, double rate, juce::int64 frames)
        : handle (h), source (std::move (from)), numChannels (channels), sampleRate (rate), claimedFrames (frames)
    {
    }

    // The body runs before the members are destroyed, so the handle is always closed before source
    // is released.
    AudioInput::~AudioInput()
    {
        sf_close (handle);
    }

    std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
    {
        error = problemWithInputPath (file);

        if (error.isNotEmpty())
            return {};

        SF_INFO info {};
        auto opened = openInput (file, info, error);

        if (! opened.has_value())
            return {};

        // sf_strerror with no handle gives the error of the last failed open.
        if (opened->handle == nullptr)
        {
            error = "not an audio file this tool can read (WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis or Opus): "
                  + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".");
            return {};
        }

        error = problemWithHeader (info, opened->fileBytes);

        if (error.isNotEmpty())
        {
            // No AudioInput owns the handle yet, so it is closed here.
            sf_close (opened->handle);
            return {};
        }

        // The constructor is private, so std::make_unique cannot reach it.
        return std::unique_ptr<AudioInput> (new AudioInput (opened->handle, std::move (opened->source), info.channels, info.samplerate, info.frames));
    }

    // The block needs at least numChannels channels and numFrames samples. With stereo and
    // bufferedStart 3, channel 1 starts at interleaved index 3 * 2 + 1 = 7 and steps by 2.
    int AudioInput::read (juce::AudioBuffer<float>& block, int numFrames)
    {
        int got = 0;

        while (got < numFrames && (bufferedStart < bufferedEnd || readAhead()))
        {
            const auto n = juce::jmin (numFrames - got, bufferedEnd - bufferedStart);

            for (int c = 0; c < numChannels; ++c)
            {
                auto* samples = block.getWritePointer (c, got);
                const auto* from = interleaved.data() + (size_t) (bufferedStart * numChannels + c);

                for (int i = 0; i < n; ++i)
                    samples[i] = from[(size_t) (i * numChannels)];
            }

            bufferedStart += n;
            got += n;
        }

        return got;
    }

    // libsndfile reads from the file on every call: a host-sized block at a time made a
    // system call for every few kilobytes.
    bool AudioInput::readAhead()
    {
        interleaved.resize ((size_t) (readAheadFrames * numChannels));
        bufferedStart = 0;
        // A negative count from libsndfile is taken as the end, like zero, which ends the loop in
        // read.
        bufferedEnd = juce::jmax (0, (int) sf_readf_float (handle, interleaved.data(), readAheadFrames));
        return bufferedEnd > 0;
    }
}
