/*
 * Runs the built command-line tool as a child process on files in a per-test temporary folder and
 * captures its exit status and output. startTool forks and execs the tool with standard output and
 * error sent to files, and waitForTool reaps it and reads those files back into a ToolResult. The
 * helpers write WAV inputs, decode the tool's audio outputs, snapshot folders byte by byte and
 * measure levels. ToolTest creates the work and logs folders in SetUp and deletes them in
 * TearDown, and its run method joins the start and wait steps.
 */
#pragma once

// Runs the built murmuline tool on real files, for the suites that test it as users run it.

#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tooltest
{
    struct ToolResult
    {
        // Stays -1 unless the process exited normally, and 127 means execv failed in the child.
        int exitCode = -1;
        // Stays 0 unless the process was ended by a signal.
        int signal = 0;
        juce::String out;
        juce::String err;

        juce::StringArray errorLines() const
        {
            // Trimming first stops a trailing newline from adding an empty last line.
            return juce::StringArray::fromLines (err.trimEnd());
        }
    };

    struct Decoded
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool floatingPoint = false;
    };

    inline juce::File toolFile()
    {
        // MURMULINE_TOOL_PATH is a macro supplied when the tests are built.
        return juce::File (MURMULINE_TOOL_PATH);
    }

    // Starts the tool with its standard output and error going to files.
    inline pid_t startTool (const juce::StringArray& args, const juce::File& outFile, const juce::File& errFile)
    {
        // The argv pointers point into these strings, so this vector must outlive argv and the
        // execv call.
        std::vector<std::string> strings { toolFile().getFullPathName().toStdString() };

        for (const auto& arg : args)
            strings.push_back (arg.toStdString());

        std::vector<char*> argv;

        for (auto& s : strings)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        // Paths are converted before fork, so the child only opens, redirects, execs or exits.
        const auto outPath = outFile.getFullPathName().toStdString();
        const auto errPath = errFile.getFullPathName().toStdString();
        const auto pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            ::dup2 (::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        // The caller must pass this pid to waitForTool, which reaps the child.
        return pid;
    }

    inline ToolResult waitForTool (pid_t pid, const juce::File& outFile, const juce::File& errFile)
    {
        int status = 0;
        ::waitpid (pid, &status, 0);

        ToolResult result;

        if (WIFEXITED (status))
            result.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            result.signal = WTERMSIG (status);

        // Both files are read only after waitpid returns, so they hold everything the tool wrote.
        result.out = outFile.loadFileAsString();
        result.err = errFile.loadFileAsString();
        return result;
    }

    inline void writeAudio (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                     double sampleRate, int bitsPerSample)
    {
        // The old file is deleted first because JUCE's FileOutputStream writes after any existing
        // content.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                 static_cast<unsigned int> (audio.getNumChannels()),
                                                                                 bitsPerSample, {}, 0));
        // ASSERT_NE returns from this function on failure, and the stream is still owned here, so
        // it is freed.
        ASSERT_NE (writer, nullptr) << file.getFullPathName();
        // The writer now owns the stream. Destroying the writer at the end of scope finishes the
        // file.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 32)
    {
        juce::WavAudioFormat wav;
        writeAudio (file, wav, audio, sampleRate, bitsPerSample);
    }

    inline Decoded readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Decoded decoded;

        // An unreadable file gives an empty buffer with sampleRate 0, which tests can check.
        if (reader == nullptr)
            return decoded;

        decoded.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true);
        decoded.sampleRate = reader->sampleRate;
        decoded.bitsPerSample = static_cast<int> (reader->bitsPerSample);
        decoded.floatingPoint = reader->usesFloatingPointData;
        return decoded;
    }

    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // Every file under a folder, hidden ones included, with its content. (Kept as bytes rather
    // than MemoryBlocks: comparing two empty MemoryBlocks hands memcmp a null pointer.)
    inline std::map<juce::String, std::vector<char>> snapshot (const juce::File& folder)
    {
        std::map<juce::String, std::vector<char>> files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            // Folders are listed with empty content, so an added empty folder still changes the
            // snapshot.
            const auto data = entry.getFile().isDirectory() ? juce::MemoryBlock() : bytesOf (entry.getFile());
            const auto* bytes = static_cast<const char*> (data.getData());
            // Keys are relative paths, so snapshots of the same folder taken before and after a
            // run compare with ==.
            files[entry.getFile().getRelativePathFrom (folder)] = std::vector<char> (bytes, bytes + data.getSize());
        }

        return files;
    }

    inline double rmsDb (const juce::AudioBuffer<float>& audio, int start, int length)
    {
        // Only channel 0 is measured, and pure silence gives log10(0), which is negative infinity.
        return 20.0 * std::log10 (test::rms (audio, 0, start, length));
    }

    class ToolTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The pid keeps parallel test processes apart, and getNonexistentChildFile picks
            // another name if one already exists.
            root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("murmuline-tool-test-" + juce::String (static_cast<int> (::getpid())), {}, false);
            work = root.getChildFile ("work");
            logs = root.getChildFile ("logs");
            ASSERT_TRUE (work.createDirectory().wasOk());
            ASSERT_TRUE (logs.createDirectory().wasOk());
        }

        void TearDown() override
        {
            root.deleteRecursively();
        }

        ToolResult run (const juce::StringArray& args)
        {
            // Every run reuses out.txt and err.txt, and O_TRUNC clears them, so only the latest
            // run's output is kept.
            const auto pid = startTool (args, logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));
            return waitForTool (pid, logs.getChildFile ("out.txt"), logs.getChildFile ("err.txt"));
        }

        juce::String path (const juce::String& relative) const
        {
            return work.getChildFile (relative).getFullPathName();
        }

        // Speech-like noise at about -20 dBFS.
        juce::File makeInput (const juce::String& name, int numChannels, double sampleRate, double seconds, int bits = 32)
        {
            const auto file = work.getChildFile (name);
            // The parent is created so that a name such as "sub/in.wav" works.
            file.getParentDirectory().createDirectory();
            // The fixed seed 7 makes every input the same for equal arguments. For example, 1.5
            // seconds at 48000 Hz gives 72000 samples per channel.
            const auto audio = test::speechShapedNoise (sampleRate, numChannels, static_cast<int> (seconds * sampleRate), 7);
            writeWav (file, audio, sampleRate, bits);
            return file;
        }

        juce::File root, work, logs;
    };
}
