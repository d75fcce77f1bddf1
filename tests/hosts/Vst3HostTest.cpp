// Loads the built VST3 bundle through JUCE's VST3 hosting, as a DAW does, and
// checks what a host sees and hears. This program never links the plug-in's code.
// MURMULINE_VST3_BUNDLE in the environment names another bundle to test, an installed
// copy for example; without it the test loads the one this build made.

#include "CompensatingHost.h"

#include <gtest/gtest.h>

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#endif

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace
{
    // Read once, when the program's statics are initialised: the environment variable wins if set,
    // otherwise the path compiled in as MURMULINE_VST3_BUNDLE is used, so changing the variable
    // after start has no effect.
    const juce::String bundlePath = juce::SystemStats::getEnvironmentVariable ("MURMULINE_VST3_BUNDLE", MURMULINE_VST3_BUNDLE);

    // Positions in getParameters() as the plug-in declares them; numPluginParameters counts the
    // twelve and is also the index where the wrapper's bypass sits, as the parameter test checks.
    enum ParameterIndex { style, strength, lofi, input, mix, output, earlierCodec, packetLoss, voiceProcessing, dtx, codec,
                          jitter, numPluginParameters };

    // Scans the bundle and returns a description only when it yields exactly one plug-in type;
    // none or several give nullptr, which callers turn into a failure through ASSERT_NE.
    std::unique_ptr<juce::PluginDescription> describePlugin()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath);

        if (found.size() != 1)
            return nullptr;

        // Copied out because the OwnedArray deletes its elements when found leaves scope.
        return std::make_unique<juce::PluginDescription> (*found.getFirst());
    }

    // Scans the bundle again on every call and creates a fresh instance at the given rate and
    // block size, so no test shares an instance with another.
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000.0, int blockSize = 512)
    {
        const auto description = describePlugin();

        if (description == nullptr)
            return nullptr;

        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
        // A non-empty error fails the calling test but the instance, possibly null, is still
        // returned, so the caller's null check decides whether the test goes on.
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    // Plug-in parameters in the order the plug-in declares them; the VST3 wrapper adds its bypass after them.
    juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, int index)
    {
        // No bounds check: index must be below getParameters().size(), and the ParameterIndex
        // values rely on the plug-in's twelve coming before the wrapper's bypass.
        return *instance.getParameters()[index];
    }

    // Maps plain values to the 0..1 range hosts use, following the ranges the parameter test
    // expects: style 0..19 (7 gives about 0.368), percentages 0..100, decibels -24..24 (0 dB gives
    // 0.5, -6 dB gives 0.375).
    float normalisedStyle (float index)    { return index / 19.0f; }
    float normalisedPercent (float value)  { return value / 100.0f; }
    float normalisedDecibels (float value) { return (value + 24.0f) / 48.0f; }
    // The codec's list of seventeen, and the earlier parameter's of eleven.
    float normalisedCodec (int index)        { return (float) index / 16.0f; }
    // Eleven entries span 0..10, so index 9 gives 0.9 here but 0.5625 through normalisedCodec,
    // though both show the same codec name.
    float normalisedEarlierCodec (int index) { return (float) index / 10.0f; }
    // Loss spans 0..30 percent: 20 gives about 0.667 and 12.5 gives about 0.417.
    float normalisedLoss (float value)     { return value / 30.0f; }

    // Uniform noise in plus or minus amplitude; the same seed gives the same buffer, so instances
    // compared against each other hear identical input, and an amplitude of 0 gives silence.
    juce::AudioBuffer<float> noise (int numChannels, int numSamples, juce::int64 seed, float amplitude = 0.25f)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

        return buffer;
    }

    // Checks only the first numSamples of each channel, so callers can leave a tail unchecked.
    bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    // One root mean square over every channel and sample together; jmax keeps an empty buffer from
    // dividing by zero and yields 0. Uniform noise of amplitude 0.25 has an rms near 0.25 / √3 ≈
    // 0.144, well above the 0.01 the tests ask.
    double rms (const juce::AudioBuffer<float>& buffer)
    {
        double sum = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += juce::square ((double) buffer.getSample (c, i));

        return std::sqrt (sum / juce::jmax (1, buffer.getNumChannels() * buffer.getNumSamples()));
    }

    // Runs a whole signal through the instance in place, one host block at a time.
    void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& signal,
                          const std::function<int (int blockIndex)>& blockSize,
                          const std::function<void (int blockIndex, int position, int length)>& beforeBlock = {})
    {
        // One empty MIDI buffer serves every block, as the plug-in neither accepts nor produces
        // MIDI.
        juce::MidiBuffer midi;
        int blockIndex = 0;

        // blockIndex counts blocks whatever their length, and the last block is cut to what
        // remains: 1000 samples in blocks of 441 run as 441, 441 and 118.
        for (int position = 0; position < signal.getNumSamples(); ++blockIndex)
        {
            const auto length = juce::jmin (blockSize (blockIndex), signal.getNumSamples() - position);

            // Called before the block is built, so a callback that prepares again or moves
            // parameters affects this very block.
            if (beforeBlock)
                beforeBlock (blockIndex, position, length);

            // Refers into signal at position without copying, so the plug-in's output overwrites
            // the input in place.
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), position, length);
            instance.processBlock (block, midi);
            position += length;
        }
    }

    // The host's way to reach the settled sound at once: the first block takes the style's
    // response, and a new preparation installs it with the parameter ramps at their targets.
    void prepareSettled (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
    {
        instance.prepareToPlay (sampleRate, blockSize);
        // The silence has as many channels as the instance's input, so a mono layout is settled
        // too.
        juce::AudioBuffer<float> silence (instance.getTotalNumInputChannels(), blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock (silence, midi);
        // Releasing and preparing again after the silent block is what makes the following audio
        // start settled; skipping either call would leave the next block starting from the ramps.
        instance.releaseResources();
        instance.prepareToPlay (sampleRate, blockSize);
    }

#if JUCE_WINDOWS
    // What the screen shows in an area, read through GDI as a screenshot tool does (under Wine
    // too, where GDI reads the X server).
    juce::Image grabScreen (juce::Rectangle<int> area)
    {
        const auto width = area.getWidth(), height = area.getHeight();
        // The whole screen's device context; the area is copied from it into a bitmap held by a
        // compatible memory context.
        auto* screen = GetDC (nullptr);
        auto* memory = CreateCompatibleDC (screen);
        auto* bitmap = CreateCompatibleBitmap (screen, width, height);
        // The bitmap must be selected into the memory context for BitBlt to draw into it, and
        // deselected again before GetDIBits reads it.
        auto* previous = SelectObject (memory, bitmap);
        const auto copied = BitBlt (memory, 0, 0, width, height, screen, area.getX(), area.getY(), SRCCOPY);
        SelectObject (memory, previous);

        BITMAPINFO format {};
        format.bmiHeader.biSize = sizeof (format.bmiHeader);
        format.bmiHeader.biWidth = width;
        format.bmiHeader.biHeight = -height;   // rows from the top, as juce::Image keeps them
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        // One 32-bit word per pixel, width × height of them: 400000 for an 800 × 500 editor.
        std::vector<juce::uint32> pixels ((size_t) (width * height));
        const auto rows = GetDIBits (memory, bitmap, 0, (UINT) height, pixels.data(), &format, DIB_RGB_COLORS);

        // The GDI objects are released before either result is checked, so a failed grab frees
        // them too.
        DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (nullptr, screen);

        // An empty image on any failure; countColours then finds no colours and the editor test
        // fails instead of crashing.
        if (! copied || rows != height)
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);

        // The top byte of each BI_RGB word carries no alpha, so it is forced to 0xff before
        // juce::Colour reads the word as ARGB, making every pixel opaque.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * width + x)] | 0xff000000u));

        return image;
    }

    // A left click where a user would make it: the pointer moves there, then presses.
    bool clickAt (juce::Point<int> point)
    {
        // The pointer moves first because SendInput without coordinates presses wherever the
        // pointer stands.
        if (! SetCursorPos (point.x, point.y))
            return false;

        INPUT presses[2] {};
        presses[0].type = presses[1].type = INPUT_MOUSE;
        presses[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        presses[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        // True only when both the press and the release were queued.
        return SendInput (2, presses, sizeof (INPUT)) == 2;
    }
#else
    // What the X server shows in an area of the screen, read back as a screenshot would.
    juce::Image grabScreen (juce::Rectangle<int> area)
    {
        // The temporary file is deleted when shot leaves scope, after loadFrom has read it.
        const juce::TemporaryFile shot (".png");
        juce::ChildProcess importer;
        // X's geometry form, width x height + left + top: an 800 × 500 area at (100, 60) gives
        // 800x500+100+60.
        const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                            + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());

        // Any failure to start the import command, a wait over 20 seconds or a non-zero exit gives
        // an empty image.
        if (! importer.start (juce::StringArray { "import", "-window", "root", "-crop", geometry, shot.getFile().getFullPathName() })
            || ! importer.waitForProcessToFinish (20000) || importer.getExitCode() != 0)
            return {};

        // loadFrom gives an invalid image if the file cannot be read, which countColours counts as
        // no colours.
        return juce::ImageFileFormat::loadFrom (shot.getFile());
    }

    bool clickAt (juce::Point<int> point)
    {
        // xdotool moves the pointer and clicks button 1 in one command; success needs it to start,
        // finish within 15 seconds and exit with 0.
        juce::ChildProcess process;
        return process.start (juce::StringArray { "xdotool", "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" })
            && process.waitForProcessToFinish (15000) && process.getExitCode() == 0;
    }
#endif

    // Counts distinct ARGB values: a view drawing its picture and controls passes the editor
    // test's 1000, while a blank or single-coloured window gives few.
    int countColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                colours.insert (image.getPixelAt (x, y).getARGB());

        return (int) colours.size();
    }

    // Assumes b has at least a's channels and samples; returns 0 only when every compared sample
    // is equal.
    float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return largest;
    }
}

// Checks what a host's scan reports, then what the loaded instance reports: one bus each way named
// Input and Output, no MIDI either way, and an editor.
TEST (Vst3Host, FindsOneEffectNamedMurmulineEffects)
{
    const auto description = describePlugin();
    ASSERT_NE (description, nullptr) << bundlePath;
    EXPECT_EQ (description->name, "Murmuline Effects");
    EXPECT_EQ (description->manufacturerName, "Murmuline");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Murmuline Effects");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
}

TEST (Vst3Host, ShowsEveryParameterWithItsNameRangeAndDefault)
{
    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    // Each row gives the name, the default as a normalised value, and the texts shown at 0, at 1
    // and at the default.
    struct Expected { const char* name; float defaultValue; const char* minimumText; const char* maximumText; const char* defaultText; };
    const Expected expected[] {
        { "Style",    0.0f, "0",      "19",     "0" },
        { "Strength", 1.0f, "0",      "100.00", "100.00" },
        { "Lo-Fi",    0.0f, "0",      "100.00", "0" },
        { "Input",    0.5f, "-24.00", "24.00",  "0.00" },
        { "Mix",      1.0f, "0",      "100.00", "100.00" },
        { "Output",   0.5f, "-24.00", "24.00",  "0.00" },
        { "Codec (earlier sessions)", 0.0f, "Off", "Codec 2 1200", "Off" },
        { "Packet Loss", 0.0f, "0",   "30.00",  "0" },
        { "Voice Processing", 0.0f, "Off", "Aggressive", "Off" },
        { "DTX",      0.0f, "Off",    "On",     "Off" },
        { "Codec",    0.0f, "Off",    "LPC-10 2400", "Off" },
        { "Jitter",   0.0f, "0",      "200",    "0" },
    };
    // Keeps the table and the enum the same length at compile time.
    static_assert (std::size (expected) == numPluginParameters);

    const auto& parameters = instance->getParameters();
    // Checked before indexing so the loop stays in range; the exact count including the bypass is
    // checked after it.
    ASSERT_GE (parameters.size(), numPluginParameters);

    for (int index = 0; index < numPluginParameters; ++index)
    {
        SCOPED_TRACE (expected[index].name);
        auto& p = *parameters[index];
        // A limit of 100 characters so no name is shortened.
        EXPECT_EQ (p.getName (100), expected[index].name);
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_TRUE (p.getLabel().isEmpty());
        EXPECT_NEAR (p.getDefaultValue(), expected[index].defaultValue, 1.0e-6f);
        EXPECT_NEAR (p.getValue(), expected[index].defaultValue, 1.0e-6f);
        EXPECT_EQ (p.getText (0.0f, 100), expected[index].minimumText);
        EXPECT_EQ (p.getText (1.0f, 100), expected[index].maximumText);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 100), expected[index].defaultText);
    }

    // JUCE's VST3 wrapper adds a bypass switch of its own after them, as VST3 hosts expect.
    ASSERT_EQ (parameters.size(), numPluginParameters + 1);
    EXPECT_EQ (parameters[numPluginParameters], instance->getBypassParameter());
}

TEST (Vst3Host, ShowsValuesAsTextAsThePluginWritesThem)
{
    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    struct Case { int index; float normalised; const char* text; };
    // Style texts round to the nearest whole style (7.4 shows 7, 7.6 shows 8); percentages show
    // two decimals except at zero, which shows plain 0.
    const Case cases[] {
        { style,    normalisedStyle (7.0f),       "7" },
        { style,    normalisedStyle (12.0f),      "12" },
        { style,    normalisedStyle (7.4f),       "7" },
        { style,    normalisedStyle (7.6f),       "8" },
        { strength, 0.0f,                         "0" },
        { strength, normalisedPercent (0.01f),    "0.01" },
        { strength, normalisedPercent (50.5f),    "50.50" },
        { lofi,     normalisedPercent (33.0f),    "33.00" },
        { input,    normalisedDecibels (-0.5f),   "-0.50" },
        { input,    normalisedDecibels (6.0f),    "6.00" },
        { mix,      0.0f,                         "0" },
        { output,   normalisedDecibels (-12.25f), "-12.25" },
        { codec,    normalisedCodec (1),          "G.711 A-law" },
        { codec,    normalisedCodec (9),          "Bluetooth mSBC" },
        { codec,    normalisedCodec (13),         "G.729A 8k" },
        { earlierCodec, normalisedEarlierCodec (9), "Bluetooth mSBC" },
        { packetLoss, normalisedLoss (12.5f),     "12.50" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameter (*instance, c.index).getText (c.normalised, 100), c.text)
            << parameter (*instance, c.index).getName (100) << " at " << c.normalised;
}

TEST (Vst3Host, ReadsTypedTextAsThePluginReadsIt)
{
    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    struct Case { int index; const char* text; float normalised; };
    // Unit suffixes are accepted; text that is no number reads as a plain 0 (0.5 normalised for
    // the input's decibels, 0 for style); values out of range clamp to the ends (150 to 100, -30
    // to -24); style rounds to a whole index (3.6 to 4).
    const Case cases[] {
        { mix,      "50 %",  normalisedPercent (50.0f) },
        { output,   "-6 dB", normalisedDecibels (-6.0f) },
        { input,    "abc",   normalisedDecibels (0.0f) },
        { style,    "abc",   normalisedStyle (0.0f) },
        { strength, "150",   normalisedPercent (100.0f) },
        { input,    "-30",   normalisedDecibels (-24.0f) },
        { style,    "3.6",   normalisedStyle (4.0f) },
        { lofi,     "25.5",  normalisedPercent (25.5f) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (parameter (*instance, c.index).getValueForText (c.text), c.normalised, 1.0e-6f)
            << parameter (*instance, c.index).getName (100) << " reading \"" << c.text << "\"";
}

TEST (Vst3Host, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    struct Case { const char* name; Set in; Set out; bool accepted; };
    // Only matching mono or stereo pairs pass; a mismatch or any wider layout is refused.
    const Case cases[] {
        { "mono to mono",     Set::mono(),        Set::mono(),        true },
        { "stereo to stereo", Set::stereo(),      Set::stereo(),      true },
        { "mono to stereo",   Set::mono(),        Set::stereo(),      false },
        { "stereo to mono",   Set::stereo(),      Set::mono(),        false },
        { "5.1 to 5.1",       Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    // Mono must also work once the host has switched to it.
    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (Set::mono());
    monoLayout.outputBuses.add (Set::mono());
    // The switch must succeed before processing; getTotalNumInputChannels then confirms the
    // instance took it.
    ASSERT_TRUE (instance->setBusesLayout (monoLayout));
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

    // Prepared at the block size processInBlocks then uses, so no block exceeds the preparation.
    instance->prepareToPlay (48000.0, 256);
    auto signal = noise (1, 48000, 11);
    processInBlocks (*instance, signal, [] (int) { return 256; });
    EXPECT_TRUE (allFinite (signal, signal.getNumSamples()));
    EXPECT_GT (rms (signal), 0.01);
    instance->releaseResources();
}

TEST (Vst3Host, ReportsATwoSecondTailAndNoLatencyAtEveryRate)
{
    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    // One instance prepared and released at each rate in turn; with the codec at its default Off
    // the latency stays 0 throughout.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        instance->prepareToPlay (rate, 512);
        EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 2.0) << rate;
        EXPECT_EQ (instance->getLatencySamples(), 0) << rate;
        instance->releaseResources();
    }
}

// The latency follows the codec: reported at preparation, and when the codec changes while
// audio runs, reported from the plug-in's message thread and taken up by the host; also when
// a session's automation moves the earlier codec parameter.
TEST (Vst3Host, ReportsEachCodecsLatency)
{
    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    // Set before preparation, so the checked latency is the one reported at prepareToPlay.
    parameter (*instance, codec).setValue (normalisedCodec (1));
    instance->prepareToPlay (48000.0, 512);
    // Gives the message thread 300 ms, as the latency can reach the host asynchronously.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (instance->getLatencySamples(), 1338) << "G.711 at 48 kHz";

    // Changed while prepared: the new latency is looked at only after blocks have run and messages
    // have been dispatched.
    parameter (*instance, codec).setValue (normalisedCodec (9));
    auto signal = noise (2, 4096, 12);
    processInBlocks (*instance, signal, [] (int) { return 512; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (instance->getLatencySamples(), 768) << "mSBC at 48 kHz";

    // Only the earlier parameter moves here, yet the latency returns to G.711's, so the latency
    // follows it too.
    parameter (*instance, earlierCodec).setValue (normalisedEarlierCodec (1));
    processInBlocks (*instance, signal, [] (int) { return 512; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (instance->getLatencySamples(), 1338) << "G.711 through the earlier parameter";

    // Back to Off: the latency returns to 0.
    parameter (*instance, codec).setValue (0.0f);
    processInBlocks (*instance, signal, [] (int) { return 512; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (instance->getLatencySamples(), 0) << "Off";
    instance->releaseResources();
}

namespace
{
    // A name for the test's name, the size the instance is first prepared for, and a function
    // giving each block's length from its index.
    struct BlockPattern
    {
        const char* name;
        int preparedSize;
        std::function<int (int blockIndex)> sizeOfBlock;
    };

    std::vector<BlockPattern> blockPatterns()
    {
        std::vector<BlockPattern> patterns;

        // Twelve fixed sizes, each prepared at its own size, including 1 and odd lengths such as
        // 441, which is 10 ms at 44.1 kHz.
        for (const auto size : { 1, 2, 3, 16, 64, 100, 256, 441, 512, 1024, 2048, 4096 })
            patterns.push_back ({ "fixed", size, [size] (int) { return size; } });

        // A fresh random size every block, over the whole range and within a smaller preparation.
        patterns.push_back ({ "changing", 4096, [random = std::make_shared<juce::Random> (7)] (int) { return 1 + random->nextInt (4096); } });
        // The generator sits behind shared_ptr so copies of the std::function draw from one
        // sequence; nextInt (512) gives 0..511, so lengths run 1..512 and never exceed the
        // preparation.
        patterns.push_back ({ "changing", 512, [random = std::make_shared<juce::Random> (8)] (int) { return 1 + random->nextInt (512); } });

        // Blocks larger than the host first prepared for: a VST3 host must prepare again
        // before sending them, which the test does as soon as a block would not fit.
        patterns.push_back ({ "larger than prepared", 256, [] (int blockIndex) {
            // Cycles 256, 1024, 300, 4096, 1, 257: against the first preparation of 256, the 1024
            // and then the 4096 each force a new preparation, after which nothing exceeds 4096.
            static constexpr int sizes[] { 256, 1024, 300, 4096, 1, 257 };
            return sizes[blockIndex % 6];
        } });

        // Fifteen patterns; each call builds new generators from the same seeds, so a test and its
        // name see the same pattern.
        return patterns;
    }

    using ProcessingCase = std::tuple<double, int>;
}

// Parameterised by a sample rate and an index into blockPatterns().
class Vst3HostProcessing : public ::testing::TestWithParam<ProcessingCase> {};

TEST_P (Vst3HostProcessing, StaysFiniteAndAudibleWithEveryParameterAutomatedEveryBlock)
{
    const auto sampleRate = std::get<0> (GetParam());
    // A fresh copy per test, so its random generator starts at its seed whatever ran before.
    const auto pattern = blockPatterns()[(size_t) std::get<1> (GetParam())];
    SCOPED_TRACE (juce::String (pattern.name) + ", prepared for " + juce::String (pattern.preparedSize));

    const auto instance = loadPlugin (sampleRate, pattern.preparedSize);
    ASSERT_NE (instance, nullptr);
    auto preparedSize = pattern.preparedSize;
    instance->prepareToPlay (sampleRate, preparedSize);

    // Half a second: a call with the most jitter is silent for its first fifth.
    const auto numSamples = (int) (sampleRate / 2);
    auto signal = noise (2, numSamples, 1234);

    // Each parameter follows its own slow sweep; the style crosses a few styles with and
    // without a response, the others travel their whole ranges.
    processInBlocks (*instance, signal, pattern.sizeOfBlock, [&] (int, int position, int length)
    {
        // preparedSize only grows, so each preparation covers every block seen since.
        if (length > preparedSize)
        {
            preparedSize = length;
            instance->releaseResources();
            instance->prepareToPlay (sampleRate, preparedSize);
        }

        const auto t = (float) position / (float) numSamples;
        // floor (t × 4) × 4 + 1 takes style 1, 5, 9 and 13 in the four quarters of the signal.
        parameter (*instance, style).setValue (normalisedStyle (std::floor (t * 4.0f) * 4.0f + 1.0f));

        // Parameter k follows 0.5 + 0.5 sin (2π t k), staying within 0..1 and completing k cycles
        // over the signal: one for strength, eleven for jitter.
        for (int index = strength; index < numPluginParameters; ++index)
            parameter (*instance, index).setValue (0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * t * (float) index));
    });

    // Written into the test report so the level can be followed across runs.
    RecordProperty ("outputRms", juce::String (rms (signal)).toStdString());
    EXPECT_TRUE (allFinite (signal, numSamples));
    EXPECT_GT (rms (signal), 0.01);
    instance->releaseResources();
}

// Three rates by fifteen patterns give 45 cases.
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Vst3HostProcessing,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Range (0, (int) blockPatterns().size())),
                          [] (const ::testing::TestParamInfo<ProcessingCase>& testCase)
                          {
                              const auto pattern = blockPatterns()[(size_t) std::get<1> (testCase.param)];
                              // Names such as 48000Hz_larger_than_prepared_256; the prepared size
                              // keeps the two changing patterns' names apart.
                              return (juce::String ((int) std::get<0> (testCase.param)) + "Hz_"
                                      + juce::String (pattern.name).replaceCharacter (' ', '_') + "_"
                                      + juce::String (pattern.preparedSize)).toStdString();
                          });

// Hosts work out how far to pre-roll a bounce as a session loads: a restored codec's latency
// reaches them from the state, before any audio has run.
TEST (Vst3Host, ARestoredCodecsLatencyReachesTheHostBeforeAnyAudio)
{
    // Only its state is taken; this instance is never prepared or run.
    const auto saved = loadPlugin();
    ASSERT_NE (saved, nullptr);
    parameter (*saved, codec).setValue (normalisedCodec (1));
    juce::MemoryBlock state;
    saved->getStateInformation (state);

    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    // Asserted first, so a later 1338 can only have come from the restored state.
    ASSERT_EQ (instance->getLatencySamples(), 0);

    // No block runs between the restore and the check.
    instance->setStateInformation (state.getData(), (int) state.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (instance->getLatencySamples(), 1338) << "G.711 at 48 kHz";
    instance->releaseResources();
}

// Through the VST3 wrapper, as Ardour 7 plays it: stopped first, then a pre-roll of the
// latency reported at a repeated 0, then the session. What is heard from the session's start
// is the call a host without a play head gets from the line's first sample, as murmuline
// render does, sample for sample and loss for loss.
TEST (Vst3Host, ABounceAfterAPreRollAtARepeatedPositionIsTheRendersCall)
{
    constexpr double rate = 48000.0;
    // Two seconds at 48 kHz.
    constexpr int length = 96000;
    const auto line = noise (2, length, 21);

    // Both instances get the same settings and settled preparation, so any difference comes from
    // how they are driven.
    auto setUp = [] (juce::AudioPluginInstance& instance)
    {
        parameter (instance, codec).setValue (normalisedCodec (7));   // Opus 24k
        parameter (instance, packetLoss).setValue (normalisedLoss (20.0f));
        parameter (instance, strength).setValue (0.0f);
        prepareSettled (instance, rate, 1024);
    };

    const auto rendered = loadPlugin (rate, 1024);
    ASSERT_NE (rendered, nullptr);
    setUp (*rendered);
    const auto latency = rendered->getLatencySamples();
    ASSERT_GT (latency, 0);
    // The line plus latency samples of silence, so the delayed output of the whole line fits; the
    // result for line sample i sits at i + latency.
    juce::AudioBuffer<float> render (2, length + latency);
    render.clear();
    for (int c = 0; c < 2; ++c)
        render.copyFrom (c, 0, line, c, 0, length);
    // Run in fixed 1024-sample blocks with no play head, the way the render the test names does.
    processInBlocks (*rendered, render, [] (int) { return 1024; });

    const auto bounced = loadPlugin (rate, 1024);
    ASSERT_NE (bounced, nullptr);
    setUp (*bounced);
    const auto heard = test::playAsCompensatingHost (*bounced, line, test::ardourBounce (latency, length - latency), true);

    float difference = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length - latency; ++i)
            difference = juce::jmax (difference, std::abs (heard.getSample (c, i) - render.getSample (c, i + latency)));

    EXPECT_GT (rms (heard), 0.01);
    // Exact equality, not a tolerance: any shift in the loss pattern or in rounding fails.
    EXPECT_EQ (difference, 0.0f);
    bounced->releaseResources();
    rendered->releaseResources();
}

TEST (Vst3Host, RestoredStateSoundsTheSameInASecondInstance)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    const auto original = loadPlugin (rate, blockSize);
    ASSERT_NE (original, nullptr);
    original->prepareToPlay (rate, blockSize);

    // A setting without lo-fi is deterministic, so equal settings must give equal samples.
    const float setting[] { normalisedStyle (9.0f), normalisedPercent (80.0f), 0.0f,
                            normalisedDecibels (-3.0f), normalisedPercent (70.0f), normalisedDecibels (2.5f),
                            normalisedEarlierCodec (2), normalisedLoss (10.0f), 2.0f / 3.0f, 1.0f, normalisedCodec (2), 0.25f };
    static_assert (std::size (setting) == numPluginParameters);

    for (int index = 0; index < numPluginParameters; ++index)
        parameter (*original, index).setValue (setting[index]);

    auto silence = noise (2, blockSize, 0, 0.0f);
    juce::MidiBuffer midi;
    // One block runs before the save, as a session would have played.
    original->processBlock (silence, midi);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    const auto restored = loadPlugin (rate, blockSize);
    ASSERT_NE (restored, nullptr);
    // Values are checked straight after the restore, before any preparation or block.
    restored->setStateInformation (state.getData(), (int) state.getSize());

    for (int index = 0; index < numPluginParameters; ++index)
        EXPECT_NEAR (parameter (*restored, index).getValue(), setting[index], 1.0e-6f) << parameter (*restored, index).getName (100);

    // Left at its defaults as the control the last check compares against.
    const auto fresh = loadPlugin (rate, blockSize);
    ASSERT_NE (fresh, nullptr);

    const auto input = noise (2, (int) rate, 99);
    std::vector<juce::AudioBuffer<float>> outputs;

    // Each instance is settled, then processes its own copy of the same input in equal blocks.
    for (auto* instance : { original.get(), restored.get(), fresh.get() })
    {
        prepareSettled (*instance, rate, blockSize);
        outputs.push_back (input);
        processInBlocks (*instance, outputs.back(), [] (int) { return blockSize; });
        instance->releaseResources();
    }

    RecordProperty ("outputRms", juce::String (rms (outputs[0])).toStdString());
    RecordProperty ("differenceFromDefaults", juce::String (maxAbsDifference (outputs[0], outputs[2])).toStdString());
    EXPECT_TRUE (allFinite (outputs[0], outputs[0].getNumSamples()));
    EXPECT_GT (rms (outputs[0]), 0.01);
    // Exact equality: the restored instance must match the original sample for sample.
    EXPECT_EQ (maxAbsDifference (outputs[0], outputs[1]), 0.0f);

    // The comparison can tell settings apart: a fresh instance at the defaults sounds different.
    EXPECT_GT (maxAbsDifference (outputs[0], outputs[2]), 0.01f);
}

TEST (Vst3HostEditor, OpensAndClosesWhileAudioRunsOnAnotherThread)
{
    const auto instance = loadPlugin (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    // Shared between the audio thread and the test's thread, hence atomic.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        auto signal = noise (2, 256, 5);
        juce::MidiBuffer midi;

        while (running)
        {
            auto block = signal;
            // blocks % 12 picks the parameter and blocks % 97 / 96 its value in 0..1, so the
            // editor opens and closes while values keep changing.
            parameter (*instance, (blocks % numPluginParameters)).setValue ((float) (blocks % 97) / 96.0f);
            instance->processBlock (block, midi);

            if (! allFinite (block, block.getNumSamples()))
                finite = false;

            ++blocks;
            // A millisecond's pause per block keeps the audio thread from taking a whole core.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Three rounds of create, show, check and destroy against the same instance.
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
        editor->setVisible (true);
        // 700 ms of message loop so the window appears and paints before the screen is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);

        EXPECT_TRUE (editor->isShowing());
        // The plug-in's own view, embedded in the host's window, shows its picture and controls.
        EXPECT_GT (countColours (grabScreen (editor->getScreenBounds())), 1000);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 500);
        EXPECT_EQ (instance->getActiveEditor(), editor.get());

        editor.reset();
        // After deletion the instance must report no active editor, so the next round's editor is
        // a new one.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    // The audio thread stops only after every round, so all opening and closing overlapped
    // processing.
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
    instance->releaseResources();
}

namespace
{
    // What the host hears from each of the plug-in's parameters.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        // One begin and one end count per plug-in parameter, atomic so the callback's increments
        // and the test's reads do not race whatever thread calls it.
        std::atomic<int> begun[numPluginParameters] {}, ended[numPluginParameters] {};

        // Value changes are ignored; only gestures are counted.
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override
        {
            // Indices outside the plug-in's twelve, such as the bypass, are ignored.
            if (juce::isPositiveAndBelow (index, (int) numPluginParameters))
                ++(starting ? begun : ended)[index];
        }
    };
}

// The scene selector's arrow, clicked in the plug-in's own view inside the host's window: the
// host hears one gesture per parameter, as it would record them in automation and undo,
// and every parameter takes the first factory scene's value. The earlier codec parameter
// follows the codec, with no gesture of its own to record.
TEST (Vst3HostEditor, ChoosingASceneReachesTheHostAsOneGesturePerParameter)
{
    const auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    GestureCounter counter;
    // Listening starts before the editor exists, so every gesture the click causes is counted.
    for (int index = 0; index < numPluginParameters; ++index)
        parameter (*instance, index).addListener (&counter);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);

    // The selector's "next" arrow: the last 28 pixels of (34, 54, 236, 28).
    const auto arrow = editor->getScreenBounds().getTopLeft() + juce::Point<int> (34 + 236 - 14, 54 + 14);
    ASSERT_TRUE (clickAt (arrow));

    // Waits up to 50 × 100 ms = 5 seconds for the codec's gesture to end.
    for (int waited = 0; waited < 50 && counter.ended[codec] == 0; ++waited)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    for (int index = 0; index < numPluginParameters; ++index)
    {
        SCOPED_TRACE (parameter (*instance, index).getName (100));
        // The earlier codec parameter expects no gesture; every other parameter exactly one begin
        // and one end.
        const auto gestures = index == earlierCodec ? 0 : 1;
        EXPECT_EQ (counter.begun[index].load(), gestures);
        EXPECT_EQ (counter.ended[index].load(), gestures);
    }

    // "Landline handset", the first factory scene (source/scenes/SceneTable.cpp).
    const std::pair<ParameterIndex, const char*> expected[] {
        { style, "0" }, { strength, "100.00" }, { lofi, "0" }, { input, "0.00" }, { mix, "100.00" }, { output, "-7.20" },
        { earlierCodec, "G.711 A-law" }, { packetLoss, "0" }, { voiceProcessing, "Off" }, { dtx, "Off" }, { codec, "G.711 A-law" },
        { jitter, "0" },
    };
    for (const auto& [index, text] : expected)
    {
        auto& p = parameter (*instance, index);
        // Compared as the plug-in's text, so the expected values read as a user sees them.
        EXPECT_EQ (p.getText (p.getValue(), 100), text) << p.getName (100);
    }

    // The editor is destroyed before the listeners are removed, and counter outlives both.
    editor.reset();
    for (int index = 0; index < numPluginParameters; ++index)
        parameter (*instance, index).removeListener (&counter);
}

int main (int argc, char** argv)
{
    // Hosting runs the plug-in's calls on this thread as the host's message thread.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    // Returns gtest's result, non-zero if any test failed.
    return RUN_ALL_TESTS();
}
