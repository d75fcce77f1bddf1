#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct sf_private_tag;

namespace murmuline
{
    // An input file read through libsndfile, which recognises the format by its content and
    // is fuzzed upstream for hostile files. Opening checks what can be checked before any
    // audio is decoded: a regular file, a rate someone could mean, mono or stereo, and a
    // claimed length the file can hold. Reading goes by what the file holds, never by what
    // its header claims.
    class AudioInput
    {
    public:
        static constexpr int lowestRate = 1000;
        static constexpr int highestRate = 768000;

        ~AudioInput();

        // The input, or nothing with the reason in error.
        static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

        int getNumChannels() const noexcept        { return numChannels; }
        double getSampleRate() const noexcept      { return sampleRate; }

        // What the header says, for progress only: the audio may end sooner.
        juce::int64 getClaimedFrames() const noexcept { return claimedFrames; }

        // Reads up to numFrames into the block from its start; fewer at the end of the audio.
        int read (juce::AudioBuffer<float>& block, int numFrames);

    private:
        AudioInput (sf_private_tag* handle, std::shared_ptr<void> source, int numChannels, double sampleRate, juce::int64 claimedFrames);

        bool readAhead();

        static constexpr int readAheadFrames = 8192;

        sf_private_tag* handle;
        const std::shared_ptr<void> source;   // closed after the handle (InputFile.h)
        const int numChannels;
        const double sampleRate;
        const juce::int64 claimedFrames;
        std::vector<float> interleaved;
        int bufferedStart = 0, bufferedEnd = 0;

        JUCE_DECLARE_NON_COPYABLE (AudioInput)
    };

    // Why a path cannot be taken as an input, without reading it: missing, a folder, not a
    // regular file (a FIFO or a device would block or never end), or unreadable. Empty if fine.
    // Each system's in InputFilePosix.cpp and InputFileWindows.cpp (which opens the file to
    // learn its type).
    juce::String problemWithInputPath (const juce::File& file);
}
