// A smallest VST3 host for the Windows build (tests/hosts/windows/check.sh runs it under Wine):
// loads the module, connects its processor and controller, and runs a second of a sweep with
// noise through every choice of the "Codec" parameter, set as a host sets it (parameter
// changes in process()). Prints each choice's name, output level and a hash of its output as
// 16-bit samples (to compare builds); fails on silence.
// Built against the VST3 interfaces JUCE ships (juce_audio_processors/format_types/VST3_SDK).
// It builds for Linux too, to compare the two builds' levels.
#define INIT_CLASS_IID
#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstmessage.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// A parameter queue holding one point, at sample offset 0, for one parameter. addRef and release
// return 1 and never free, so its lifetime is that of its owner, and it answers no interface
// queries.
struct Queue : IParamValueQueue
{
    ParamID id = 0; ParamValue value = 0;
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, ParamValue& v) override
        { if (index != 0) return kResultFalse; offset = 0; v = value; return kResultOk; }
    tresult PLUGIN_API addPoint (int32, ParamValue, int32&) override { return kResultFalse; }
};

// The parameter changes handed to process(): one queue while active and none otherwise. Additions
// from the plug-in are refused.
struct Changes : IParameterChanges
{
    Queue queue; bool active = false;
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return active ? 1 : 0; }
    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 && active ? &queue : nullptr; }
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID&, int32&) override { return nullptr; }
};

// Copies a UTF-16 string up to its terminator or 128 units and turns any non-ASCII unit into '?',
// which is enough to compare and print titles and names.
static std::string narrow (const String128 text)
{
    std::string out;
    for (int i = 0; i < 128 && text[i] != 0; ++i) out += text[i] < 128 ? (char) text[i] : '?';
    return out;
}

int main (int argc, char** argv)
{
    // The first argument is the module's path; without it the exit code is 2.
    if (argc < 2) return 2;
   #if defined (_WIN32)
    HMODULE module = LoadLibraryA (argv[1]);
    if (! module) { std::printf ("LoadLibrary failed: %lu\n", GetLastError()); return 1; }
    // A Windows module may export InitDll and a Linux one ModuleEntry, which takes the library
    // handle; each is called when present, before the factory is fetched.
    if (auto init = (bool (*)()) GetProcAddress (module, "InitDll")) init();
    auto factory = ((IPluginFactory* (*)()) GetProcAddress (module, "GetPluginFactory"))();
   #else
    void* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (! module) { std::printf ("dlopen failed: %s\n", dlerror()); return 1; }
    if (auto init = (bool (*) (void*)) dlsym (module, "ModuleEntry")) init (module);
    auto factory = ((IPluginFactory* (*)()) dlsym (module, "GetPluginFactory"))();
   #endif
    FUID processorId;
    // The processor class is the one in the audio-effect category; if several match, the last one
    // listed is used.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo ci;
        factory->getClassInfo (i, &ci);
        if (std::string (ci.category) == kVstAudioEffectClass) processorId = FUID::fromTUID (ci.cid);
    }
    IComponent* component = nullptr;
    factory->createInstance (processorId.toTUID(), IComponent::iid, (void**) &component);
    component->initialize (nullptr);
    TUID controllerCid;
    component->getControllerClassId (controllerCid);
    IEditController* controller = nullptr;
    factory->createInstance (controllerCid, IEditController::iid, (void**) &controller);
    if (! controller) { std::printf ("no controller\n"); return 1; }
    controller->initialize (nullptr);
    // JUCE's controller learns the processor's parameters once connected to the component.
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    component->queryInterface (IConnectionPoint::iid, (void**) &componentPoint);
    controller->queryInterface (IConnectionPoint::iid, (void**) &controllerPoint);
    // The connection is made in both directions, and only when both sides offer a connection
    // point.
    if (componentPoint && controllerPoint)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    ParameterInfo codec {};
    bool found = false;
    for (int32 i = 0; i < controller->getParameterCount() && ! found; ++i)
    {
        controller->getParameterInfo (i, codec);
        found = narrow (codec.title) == "Codec";
    }
    if (! found) { std::printf ("no Codec parameter\n"); return 1; }
    std::printf ("Codec parameter %u, %d steps\n", codec.id, codec.stepCount);

    IAudioProcessor* processor = nullptr;
    component->queryInterface (IAudioProcessor::iid, (void**) &processor);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // Sets up one stereo bus each way, then follows the VST3 set-up order: bus arrangement, bus
    // activation, processing set-up, activation and finally processing on. Blocks are at most 480
    // samples at 48 kHz.
    processor->setBusArrangements (&stereo, 1, &stereo, 1);
    component->activateBus (kAudio, kInput, 0, true);
    component->activateBus (kAudio, kOutput, 0, true);
    ProcessSetup setup { kRealtime, kSample32, 480, 48000.0 };
    processor->setupProcessing (setup);
    component->setActive (true);
    processor->setProcessing (true);

    std::vector<float> inL (480), inR (480), outL (480), outR (480);
    float* ins[] = { inL.data(), inR.data() };
    float* outs[] = { outL.data(), outR.data() };
    Changes changes;
    int failures = 0;
    // The seed carries over between choices, so each choice hears a different stretch of noise,
    // the same in every run.
    unsigned seed = 1;
    // The loop runs stepCount + 1 times, so the last choice is sent as 1.0. With 7 steps, step 3
    // is sent as 3/7, about 0.4286. A parameter with no steps gets one pass at 0.
    for (int32 step = 0; step <= codec.stepCount; ++step)
    {
        const ParamValue normalised = codec.stepCount > 0 ? (ParamValue) step / codec.stepCount : 0;
        String128 name {};
        controller->getParamStringByValue (codec.id, normalised, name);
        double outEnergy = 0;
        uint64_t hash = 1469598103934665603ull; // FNV-1a of the output as 16-bit samples

        const auto started = std::chrono::steady_clock::now();
        // 100 blocks of 480 samples make one second at 48 kHz.
        for (int block = 0; block < 100; ++block)
        {
            for (int n = 0; n < 480; ++n)
            {
                // This is a linear congruential step. Its top 24 bits, divided by 2^23 and less 1,
                // give noise from -1 to just under 1, which is scaled by 0.02 beside the sweep.
                seed = seed * 1664525u + 1013904223u;
                const double t = (block * 480 + n) / 48000.0;
                // The phase grows as (200 + 600t)t, so the frequency rises from 200 Hz at the
                // start to 1400 Hz after one second; both channels get the same signal.
                inL[n] = inR[n] = (float) (0.2 * std::sin (2.0 * 3.14159265 * (200.0 + 600.0 * t) * t)
                                         + 0.02 * ((seed >> 8) / 8388608.0 - 1.0));
            }
            AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = 2; inBus.channelBuffers32 = ins;
            outBus.numChannels = 2; outBus.channelBuffers32 = outs;
            ProcessData data {};
            data.processMode = kRealtime; data.symbolicSampleSize = kSample32; data.numSamples = 480;
            data.numInputs = 1; data.numOutputs = 1; data.inputs = &inBus; data.outputs = &outBus;
            // The Codec value is sent only with the first block; later blocks carry no changes.
            changes.active = block == 0;
            changes.queue.id = codec.id;
            changes.queue.value = normalised;
            data.inputParameterChanges = &changes;
            if (processor->process (data) != kResultOk) { std::printf ("process failed\n"); return 1; }
            for (int n = 0; n < 480; ++n)
            {
                // Each left sample is clamped to ±1, scaled by 32767 and rounded to 16 bits before
                // hashing, so differences below that resolution do not change the hash; 0.5
                // becomes 16384.
                const auto sample = (int16_t) std::lrint (std::fmax (-1.0, std::fmin (1.0, outL[n])) * 32767.0);
                hash = (hash ^ (uint16_t) sample) * 1099511628211ull;
                // Only the second half-second, blocks 50 to 99, counts toward the level, while
                // every sample goes into the hash; only the left channel is measured.
                if (block >= 50)
                    outEnergy += outL[n] * outL[n];
            }
        }
        // The energy is divided by the 24000 samples summed. An RMS of 1e-4 is -80 dBFS, and a
        // level at or below it, or one that is not finite, is reported as silent.
        const double rms = std::sqrt (outEnergy / (50 * 480));
        const bool ok = std::isfinite (rms) && rms > 1e-4;
        failures += ! ok;
        // Prints the name in 28 columns, the RMS, the 64-bit hash in hex and the time spent on
        // that choice.
        std::printf ("%-28s rms %.4f  hash %016llx  %lu ms  %s\n", narrow (name).c_str(), rms, (unsigned long long) hash,
                     (unsigned long) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count(),
                     ok ? "ok" : "SILENT");
    }
    // Processing and activation are switched off in the reverse of the set-up order before both
    // parts are terminated.
    processor->setProcessing (false);
    component->setActive (false);
    controller->terminate();
    component->terminate();
    std::printf ("%d passed, %d failed\n", codec.stepCount + 1 - failures, failures);
    // The exit code is 1 when any choice was silent and 0 when all of them had output.
    return failures != 0;
}
