#include "AudioInput.h"

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmuline
{
    namespace
    {
        // No codec libsndfile reads packs more frames into a byte: a FLAC frame of one
        // constant subframe holds at most 65535 samples in about eight bytes.
        constexpr juce::int64 mostFramesPerByte = 8192;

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

            if (info.frames < 0 || (! isPcm (info.format) && info.frames / mostFramesPerByte > fileBytes))
                return "claims " + juce::String (info.frames) + " frames, more than a file of " + juce::String (fileBytes)
                     + " bytes can hold: it is damaged";

            return {};
        }
    }

    juce::String problemWithInputPath (const juce::File& file)
    {
        struct stat status {};

        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
            return errno == EACCES ? "cannot be read (permission denied)" : "no such file";

        if (S_ISDIR (status.st_mode))
            return "is a folder";

        if (! S_ISREG (status.st_mode))
            return "is not a regular file (a pipe, device or socket); only files can be rendered";

        if (::access (file.getFullPathName().toRawUTF8(), R_OK) != 0)
            return "cannot be read (permission denied)";

        return {};
    }

    AudioInput::AudioInput (sf_private_tag* h, int channels, double rate, juce::int64 frames)
        : handle (h), numChannels (channels), sampleRate (rate), claimedFrames (frames)
    {
    }

    AudioInput::~AudioInput()
    {
        sf_close (handle);
    }

    std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
    {
        error = problemWithInputPath (file);

        if (error.isNotEmpty())
            return {};

        // Opened without following the path again, so what was checked is what is read.
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status {};

        if (descriptor < 0 || ::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        {
            if (descriptor >= 0)
                ::close (descriptor);

            error = "cannot be opened as a regular file";
            return {};
        }

        SF_INFO info {};
        auto* handle = sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE);

        if (handle == nullptr)
        {
            error = "not an audio file this tool can read (WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis or Opus): "
                  + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".");
            return {};
        }

        error = problemWithHeader (info, (juce::int64) status.st_size);

        if (error.isNotEmpty())
        {
            sf_close (handle);
            return {};
        }

        return std::unique_ptr<AudioInput> (new AudioInput (handle, info.channels, info.samplerate, info.frames));
    }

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
        bufferedEnd = juce::jmax (0, (int) sf_readf_float (handle, interleaved.data(), readAheadFrames));
        return bufferedEnd > 0;
    }
}
