#pragma once

#include "Lv2MessageLoop.h"
#include "Lv2Options.h"
#include "Lv2Timeline.h"
#include "PluginProcessor.h"


#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// One instance of the LV2 plug-in around the same processor as every other format. The host
// owns the parameters' values on control ports: a port the host moved since the last block sets
// its parameter, and only then, so a restored state's values stand until the host moves a
// control (a session saved before the plug-in had ports holds them in the state alone). The
// latency goes out on its port after every block.
namespace lv2
{
    class Instance final
    {
    public:
        // nullptr only for a sample rate that is none.
        static std::unique_ptr<Instance> create (double sampleRate, const LV2_Feature* const* features);

        void connect (uint32_t port, void* data);
        void activate();
        void run (uint32_t numSamples);
        void deactivate();

        LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
        LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

        TKMurmulineAudioProcessor& getProcessor() noexcept { return *processor; }

        // Whether the calling thread is setting a parameter to a host's port value just now:
        // listeners can tell such a change from the editor's, which the host has yet to hear.
        static bool isApplyingHostValues() noexcept;

        // Blocks longer than this are processed in parts of it.
        int getBlockLength() const noexcept { return blockLength; }

    private:
        Instance (double sampleRate, int blockLength, const LV2_URID_Map* hostMap);

        // The values of the ports the host moved since a block last took them go to the
        // parameters; the run and the activation take them, a save only reads them.
        enum class PortValues { takenFromNowOn, takenAtTheNextBlock };
        void setParametersFromMovedPorts (PortValues taking);
        void processPart (uint32_t offset, int numSamples);

        juce::RangedAudioParameter& parameter (int index) const;
        LV2_URID mapped (const juce::String& uri) const;

        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        PluginMessageThread messageThread;
        std::unique_ptr<TKMurmulineAudioProcessor> processor;
        const double sampleRate;
        const int blockLength;
        OwnUridMap ownMap;
        const LV2_URID_Map map;
        Timeline timeline { map };

        std::array<const float*, 2> audioInputs {};
        std::array<float*, 2> audioOutputs {};
        std::vector<const float*> parameterPorts;
        std::vector<std::atomic<float>> portValuesTaken;   // written by the audio thread, read by a save
        const LV2_Atom_Sequence* timelineEvents = nullptr;
        float* latencyPort = nullptr;

        juce::AudioBuffer<float> part;
        juce::MidiBuffer noMidi;
    };
}
