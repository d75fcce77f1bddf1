#include "Lv2Instance.h"

#include "Lv2Options.h"
#include "Lv2Ports.h"
#include "Lv2Uris.h"
#include "offline/OfflinePreparation.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace lv2
{
    namespace
    {
        // A host that states no bound gets this; one that states a larger bound gets its blocks
        // processed in parts of this, so memory stays bounded whatever it asks.
        constexpr int defaultBlockLength = 1024;
        constexpr int longestPart = 8192;

        thread_local bool applyingHostValues = false;

        std::unique_ptr<TKMurmulineAudioProcessor> createProcessor()
        {
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
            std::unique_ptr<TKMurmulineAudioProcessor> processor (static_cast<TKMurmulineAudioProcessor*> (createPluginFilter()));
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            return processor;
        }
    }

    std::unique_ptr<Instance> Instance::create (double sampleRate, const LV2_Feature* const* features)
    {
        if (sampleRate <= 0.0)
            return nullptr;

        const auto* hostMap = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
        const auto bound = hostMap != nullptr ? hostBlockLength (features, *hostMap) : std::nullopt;
        const auto blockLength = juce::jlimit (1, longestPart, bound.value_or (defaultBlockLength));
        return std::unique_ptr<Instance> (new Instance (sampleRate, blockLength, hostMap));
    }

    Instance::Instance (double rate, int length, const LV2_URID_Map* hostMap)
        : processor (createProcessor()),
          sampleRate (rate),
          blockLength (length),
          map (hostMap != nullptr ? *hostMap : ownMap.get()),
          parameterPorts (Ports::numParameters(), nullptr),
          portValuesTaken (Ports::numParameters())
    {
        for (int index = 0; index < (int) Ports::numParameters(); ++index)
            portValuesTaken[(size_t) index] = parameter (index).convertFrom0to1 (parameter (index).getValue());

        processor->setPlayHead (&timeline);
        part.setSize ((int) Ports::numAudioChannels, blockLength);
    }

    juce::RangedAudioParameter& Instance::parameter (int index) const
    {
        return *static_cast<juce::RangedAudioParameter*> (processor->getParameters()[index]);
    }

    LV2_URID Instance::mapped (const juce::String& uri) const
    {
        return map.map (map.handle, uri.toRawUTF8());
    }

    void Instance::connect (uint32_t port, void* data)
    {
        if (port < Ports::firstAudioOutput)
            audioInputs[port - Ports::firstAudioInput] = static_cast<const float*> (data);
        else if (port < Ports::timeline)
            audioOutputs[port - Ports::firstAudioOutput] = static_cast<float*> (data);
        else if (port == Ports::timeline)
            timelineEvents = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == Ports::latency)
            latencyPort = static_cast<float*> (data);
        else if (Ports::isParameter (port))
            parameterPorts[(size_t) Ports::parameterIndexOf (port)] = static_cast<const float*> (data);
    }

    // Activation starts the processor afresh and settled on the controls as the host set them,
    // as a render starts: an offline host (Audacity) renders from the block that follows, so
    // nothing may ramp from the last values or wait for a response to load. Settling runs off
    // the host's timeline.
    void Instance::activate()
    {
        setParametersFromMovedPorts (PortValues::takenFromNowOn);
        timeline.restart();
        processor->setPlayHead (nullptr);
        OfflinePreparation::prepareSettled (*processor, sampleRate, blockLength, (int) Ports::numAudioChannels);
        processor->setPlayHead (&timeline);
    }

    void Instance::deactivate()
    {
        processor->releaseResources();
    }

    void Instance::run (uint32_t numSamples)
    {
        timeline.read (timelineEvents);
        setParametersFromMovedPorts (PortValues::takenFromNowOn);

        for (uint32_t offset = 0; offset < numSamples; offset += (uint32_t) blockLength)
            processPart (offset, (int) juce::jmin ((uint32_t) blockLength, numSamples - offset));

        const auto latency = processor->reportLatencyFromAudioThread();

        if (latencyPort != nullptr)
            *latencyPort = (float) latency;
    }

    bool Instance::isApplyingHostValues() noexcept { return applyingHostValues; }

    void Instance::setParametersFromMovedPorts (PortValues taking)
    {
        const juce::ScopedValueSetter<bool> fromTheHost (applyingHostValues, true);

        for (size_t index = 0; index < parameterPorts.size(); ++index)
        {
            if (parameterPorts[index] == nullptr)
                continue;

            const auto value = *parameterPorts[index];

            if (value == portValuesTaken[index].load())
                continue;

            if (taking == PortValues::takenFromNowOn)
                portValuesTaken[index] = value;

            // As the framework's own wrappers set a host's value: the parameter's listeners
            // hear it (taking the parameter's listener lock, uncontended), the host is not told
            // back what it just said.
            auto& target = parameter ((int) index);
            const auto normalised = target.convertTo0to1 (target.getNormalisableRange().snapToLegalValue (value));
            target.setValue (normalised);
            target.sendValueChangedMessageToListeners (normalised);
        }
    }

    void Instance::processPart (uint32_t offset, int numSamples)
    {
        part.setSize ((int) Ports::numAudioChannels, numSamples, false, false, true);

        for (int channel = 0; channel < part.getNumChannels(); ++channel)
        {
            if (const auto* input = audioInputs[(size_t) channel])
                part.copyFrom (channel, 0, input + offset, numSamples);
            else
                part.clear (channel, 0, numSamples);
        }

        processor->processBlock (part, noMidi);

        for (int channel = 0; channel < part.getNumChannels(); ++channel)
            if (auto* output = audioOutputs[(size_t) channel])
                std::copy_n (part.getReadPointer (channel), numSamples, output + offset);

        timeline.advance (numSamples);
    }

    // The state is kept as the framework's wrapper kept it (the processor's saved state, in
    // Base64, under the same key), so states saved by earlier versions load.
    LV2_State_Status Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        // A host may save right after setting a control, before any block has taken it
        // (Ardour hands values over at the next block): the state holds what the ports say.
        // The block that follows still takes them as moved, and sets the same values again.
        setParametersFromMovedPorts (PortValues::takenAtTheNextBlock);

        juce::MemoryBlock block;
        processor->getStateInformation (block);
        const auto text = block.toBase64Encoding();

        return (LV2_State_Status) store (handle, mapped (Uris::stateString()), text.toRawUTF8(), text.getNumBytesAsUTF8() + 1,
                                         mapped (LV2_ATOM__String), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        size_t size = 0;
        uint32_t type = 0, flags = 0;

        // The earlier wrapper's one preset named a program instead of a state.
        if (const auto* program = retrieve (handle, mapped (Uris::program()), &size, &type, &flags);
            program != nullptr && type == mapped (LV2_ATOM__Int) && size == sizeof (int32_t))
        {
            processor->setCurrentProgram (juce::readUnaligned<int32_t> (program));
            return LV2_STATE_SUCCESS;
        }

        const auto* text = static_cast<const char*> (retrieve (handle, mapped (Uris::stateString()), &size, &type, &flags));

        if (text == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;

        if (type != mapped (LV2_ATOM__String))
            return LV2_STATE_ERR_BAD_TYPE;

        juce::MemoryBlock block;
        block.fromBase64Encoding (juce::String::fromUTF8 (text, (int) strnlen (text, juce::jmin (size, (size_t) INT32_MAX))));
        processor->setStateInformation (block.getData(), (int) block.getSize());
        return LV2_STATE_SUCCESS;
    }
}
