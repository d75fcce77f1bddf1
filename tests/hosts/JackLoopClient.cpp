// A JACK client that plays a 32-bit float WAV file into a plug-in host's inputs and
// records the host's outputs into another such file, as a user recording a bounce would.
//
// Usage: murmuline_jack_loop [--settle SECONDS] [--tail SECONDS] [--freewheel]
//                            INPUT.wav OUTPUT.wav --to PORT... --from PORT...
//
// It connects its outputs to the --to ports and the --from ports to its inputs, lets the
// graph run on silence for the settle time, then plays the file and records for the file's
// length plus the tail. With --freewheel the server runs the graph as fast as every client
// allows, which keeps a busy machine from dropping cycles.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Frame f of channel c sits at index f * numChannels + c; with numChannels still 0, numFrames
    // reports 0 instead of dividing by zero.
    struct Audio
    {
        int numChannels = 0;
        int sampleRate = 0;
        std::vector<float> interleaved;

        // Integer division drops a trailing partial frame: 10 samples over 3 channels give 3
        // frames.
        size_t numFrames() const { return numChannels > 0 ? interleaved.size() / (size_t) numChannels : 0; }
    };

    // Builds the value from the last byte down, so each earlier byte ends up less significant: the
    // bytes 0x10 0x27 read as 0x2710, which is 10000.
    uint32_t readLittleEndian (const unsigned char* bytes, int size)
    {
        uint32_t value = 0;

        for (int i = size; --i >= 0;)
            value = (value << 8) | bytes[i];

        return value;
    }

    // Loads the whole file, checks the RIFF and WAVE tags, then walks the chunks in order. A data
    // chunk is taken only after a format chunk has been accepted. On success audio holds whole
    // frames only; on failure error names the reason and the path.
    bool readFloatWav (const std::string& path, Audio& audio, std::string& error)
    {
        std::ifstream file (path, std::ios::binary);
        std::vector<unsigned char> data ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

        if (data.size() < 12 || std::memcmp (data.data(), "RIFF", 4) != 0 || std::memcmp (data.data() + 8, "WAVE", 4) != 0)
        {
            error = "not a WAV file: " + path;
            return false;
        }

        bool haveFormat = false;

        // The scan stops once fewer than the 8 header bytes remain, so a short tail ends the walk.
        for (size_t position = 12; position + 8 <= data.size();)
        {
            const auto* chunk = data.data() + position;
            const auto size = (size_t) readLittleEndian (chunk + 4, 4);
            const auto* body = chunk + 8;

            // A chunk that claims more bytes than remain stops the scan, which then ends in the
            // "no audio" error.
            if (position + 8 + size > data.size())
                break;

            // The fields used sit at body offsets 0 (format tag), 2 (channels), 4 (rate) and 14
            // (bits per sample), all inside the 16-byte minimum.
            if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
            {
                auto formatTag = readLittleEndian (body, 2);

                // The extensible header carries the real format in its sub-format's first two bytes.
                if (formatTag == 0xfffe && size >= 26)
                    formatTag = readLittleEndian (body + 24, 2);

                audio.numChannels = (int) readLittleEndian (body + 2, 2);
                audio.sampleRate = (int) readLittleEndian (body + 4, 4);

                // Only the float tag, 32 bits and at least one channel pass; the channel count and
                // rate are already stored in audio when this rejects.
                if (formatTag != 3 || readLittleEndian (body + 14, 2) != 32 || audio.numChannels < 1)
                {
                    error = "not a 32-bit float WAV file: " + path;
                    return false;
                }

                haveFormat = true;
            }
            else if (std::memcmp (chunk, "data", 4) == 0 && haveFormat)
            {
                // An odd-sized body copies only whole floats: a 10-byte body gives 2 floats, 8
                // bytes copied.
                audio.interleaved.resize (size / sizeof (float));
                std::memcpy (audio.interleaved.data(), body, audio.interleaved.size() * sizeof (float));
                // Trims to whole frames: 7 floats in stereo become 6.
                audio.interleaved.resize (audio.numFrames() * (size_t) audio.numChannels);
                return true;
            }

            // Chunks are padded to even length, so an odd size skips one more byte: a 9-byte chunk
            // moves on by 8 + 9 + 1 = 18.
            position += 8 + size + (size & 1);
        }

        error = "no audio found in " + path;
        return false;
    }

    // Writes a fixed 44-byte header with a 16-byte format chunk, then the samples in memory byte
    // order. The result is the stream's state after the last write, so a failed open also reports
    // false.
    bool writeFloatWav (const std::string& path, const Audio& audio)
    {
        const auto dataBytes = (uint32_t) (audio.interleaved.size() * sizeof (float));
        std::ofstream file (path, std::ios::binary);

        const auto put = [&file] (uint32_t value, int size)
        {
            for (int i = 0; i < size; ++i)
                file.put ((char) ((value >> (8 * i)) & 0xff));
        };

        file.write ("RIFF", 4);
        // The RIFF size counts what follows its own 8 bytes: 4 for WAVE, 24 for the format chunk,
        // 8 for the data header, then the samples.
        put (36 + dataBytes, 4);
        file.write ("WAVEfmt ", 8);
        put (16, 4);
        put (3, 2);
        put ((uint32_t) audio.numChannels, 2);
        put ((uint32_t) audio.sampleRate, 4);
        // Byte rate and block size for 4-byte samples: 48000 Hz stereo gives 384000 bytes a second
        // and 8 bytes a frame.
        put ((uint32_t) (audio.sampleRate * audio.numChannels * 4), 4);
        put ((uint32_t) (audio.numChannels * 4), 2);
        put (32, 2);
        file.write ("data", 4);
        put (dataBytes, 4);
        file.write (reinterpret_cast<const char*> (audio.interleaved.data()), dataBytes);
        return file.good();
    }

    // Shared by the main thread and the process callback. Outputs and inputs pair by index with
    // the file's channels, and playback points at main's buffer.
    struct Loop
    {
        std::vector<jack_port_t*> outputs, inputs;
        const Audio* playback = nullptr;
        Audio recording;
        // The file's frames plus the tail; recording is sized for this many frames before
        // activation, so the callback only stores into it.
        size_t framesToRecord = 0;

        // Written by the main thread once the settle time is over, read by the process callback.
        std::atomic<bool> started { false };
        // Set by the callback once position reaches framesToRecord; the main thread polls it.
        std::atomic<bool> finished { false };
        // Frames played since started, written only by the callback.
        size_t position = 0;
    };

    // Runs once per period on the server's thread. Before started or after finished it outputs
    // silence and records nothing. While playing it sends file frames, silence past the file's
    // end, and stores inputs for frames below framesToRecord. Returning 0 keeps the client
    // running.
    int process (jack_nframes_t numFrames, void* arg)
    {
        auto& loop = *static_cast<Loop*> (arg);
        const auto numChannels = loop.outputs.size();
        // Read once per period, so every channel in a period agrees on whether it plays.
        const auto playing = loop.started.load() && ! loop.finished.load();

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (loop.outputs[channel], numFrames));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (loop.inputs[channel], numFrames));

            for (jack_nframes_t i = 0; i < numFrames; ++i)
            {
                // Frames count across periods: with 256-frame periods the third playing period
                // covers frames 512 to 767.
                const auto frame = loop.position + i;
                const auto inFile = playing && frame < loop.playback->numFrames();
                out[i] = inFile ? loop.playback->interleaved[frame * numChannels + channel] : 0.0f;

                // Keeps the last period from writing past the buffer when framesToRecord is not a
                // multiple of the period size.
                if (playing && frame < loop.framesToRecord)
                    loop.recording.interleaved[frame * numChannels + channel] = in[i];
            }
        }

        if (playing)
        {
            // Position moves by whole periods, so it can pass framesToRecord in the last one;
            // those extra frames were not stored.
            loop.position += numFrames;

            if (loop.position >= loop.framesToRecord)
                loop.finished = true;
        }

        return 0;
    }

    // Exit status 2 marks bad arguments, apart from 1 for failures while running.
    int usage()
    {
        std::cerr << "usage: murmuline_jack_loop [--settle SECONDS] [--tail SECONDS] [--freewheel]"
                     " INPUT.wav OUTPUT.wav --to PORT... --from PORT...\n";
        return 2;
    }
}

int main (int argc, char** argv)
{
    double settleSeconds = 1.0, tailSeconds = 1.0;
    bool freewheel = false;
    std::vector<std::string> files, to, from;
    // Plain words go to the list named by the last --to or --from, and before either to files, so
    // both file names must come first.
    std::vector<std::string>* destination = &files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        // A --settle or --tail with no value after it is stored as a plain word, and the argument
        // count checks then reject the command line. atof yields 0 for text that is not a number.
        if (argument == "--settle" && i + 1 < argc)     settleSeconds = std::atof (argv[++i]);
        else if (argument == "--tail" && i + 1 < argc)  tailSeconds = std::atof (argv[++i]);
        else if (argument == "--freewheel")             freewheel = true;
        else if (argument == "--to")                    destination = &to;
        else if (argument == "--from")                  destination = &from;
        else                                            destination->push_back (argument);
    }

    // Channel n plays into to[n] and records from[n], so both lists must be the same length.
    if (files.size() != 2 || to.empty() || to.size() != from.size())
        return usage();

    Audio input;
    std::string error;

    if (! readFloatWav (files[0], input, error))
    {
        std::cerr << error << '\n';
        return 1;
    }

    if ((size_t) input.numChannels != to.size())
    {
        std::cerr << "the file has " << input.numChannels << " channels for " << to.size() << " ports\n";
        return 1;
    }

    jack_status_t status {};
    // With JackNoStartServer the open fails if no server is running, rather than starting one.
    auto* client = jack_client_open ("murmuline_loop", JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::cerr << "cannot reach the JACK server (status " << status << ")\n";
        return 1;
    }

    // Nothing is resampled, so the file's rate must equal the server's.
    if ((int) jack_get_sample_rate (client) != input.sampleRate)
    {
        std::cerr << "the server runs at " << jack_get_sample_rate (client) << " Hz, the file at " << input.sampleRate << " Hz\n";
        jack_client_close (client);
        return 1;
    }

    Loop loop;
    loop.playback = &input;
    // The tail is rounded to whole frames: 1.0 s at 48000 Hz adds 48000 frames.
    loop.framesToRecord = input.numFrames() + (size_t) std::lround (tailSeconds * input.sampleRate);
    loop.recording.numChannels = input.numChannels;
    loop.recording.sampleRate = input.sampleRate;
    // Zero-filled, so frames the callback never reaches stay silent in the output file.
    loop.recording.interleaved.assign (loop.framesToRecord * (size_t) input.numChannels, 0.0f);

    for (size_t channel = 0; channel < to.size(); ++channel)
    {
        const auto suffix = std::to_string (channel + 1);
        loop.outputs.push_back (jack_port_register (client, ("out_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        loop.inputs.push_back (jack_port_register (client, ("in_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }

    // Prints the message, closes the client and yields exit status 1.
    const auto fail = [client] (const std::string& message)
    {
        std::cerr << message << '\n';
        jack_client_close (client);
        return 1;
    };

    if (std::find (loop.outputs.begin(), loop.outputs.end(), nullptr) != loop.outputs.end()
        || std::find (loop.inputs.begin(), loop.inputs.end(), nullptr) != loop.inputs.end())
        return fail ("cannot register ports");

    // The callback is set before activation; it reads loop, which lives on this stack until the
    // client is deactivated below.
    jack_set_process_callback (client, process, &loop);

    if (jack_activate (client) != 0)
        return fail ("cannot activate the client");

    for (size_t channel = 0; channel < to.size(); ++channel)
    {
        if (jack_connect (client, jack_port_name (loop.outputs[channel]), to[channel].c_str()) != 0)
            return fail ("cannot connect to " + to[channel]);

        if (jack_connect (client, from[channel].c_str(), jack_port_name (loop.inputs[channel])) != 0)
            return fail ("cannot connect from " + from[channel]);
    }

    // The callback already runs here but started is false, so the graph gets silence and nothing
    // is recorded.
    std::this_thread::sleep_for (std::chrono::duration<double> (settleSeconds));

    if (freewheel && jack_set_freewheel (client, 1) != 0)
        return fail ("cannot start freewheeling");

    // Playback begins with the first period that sees this store, at position 0.
    loop.started = true;

    // Real time plus a generous margin; freewheeling is much faster.
    const auto limit = std::chrono::steady_clock::now()
                     + std::chrono::duration<double> (10.0 + 4.0 * (double) loop.framesToRecord / input.sampleRate);

    while (! loop.finished && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    if (freewheel)
        jack_set_freewheel (client, 0);

    // Deactivation stops the callback before recording and position are read.
    jack_deactivate (client);
    jack_client_close (client);

    // On a timeout no output file is written.
    if (! loop.finished)
    {
        std::cerr << "the recording did not finish in time (" << loop.position << " of " << loop.framesToRecord << " frames)\n";
        return 1;
    }

    if (! writeFloatWav (files[1], loop.recording))
    {
        std::cerr << "cannot write " << files[1] << '\n';
        return 1;
    }

    return 0;
}
