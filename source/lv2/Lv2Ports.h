#pragma once

#include "Parameters.h"

#include <cstdint>

// The LV2 plug-in's ports, in index order: stereo audio in and out (the symbols JUCE's wrapper
// gave them, so hosts' saved connections hold), the host's transport, the latency, then a
// control port per parameter in host order, named by its ID. Parameters are appended, so a new
// one appends a port and every earlier index stays where hosts found it.
namespace lv2::Ports
{
    constexpr uint32_t numAudioChannels = 2;
    constexpr uint32_t firstAudioInput  = 0;
    constexpr uint32_t firstAudioOutput = firstAudioInput + numAudioChannels;
    constexpr uint32_t timeline         = firstAudioOutput + numAudioChannels;
    constexpr uint32_t latency          = timeline + 1;
    constexpr uint32_t firstParameter   = latency + 1;

    inline uint32_t numParameters()          { return (uint32_t) allParameterIDs().size(); }
    inline uint32_t parameter (int index)    { return firstParameter + (uint32_t) index; }
    inline uint32_t count()                  { return firstParameter + numParameters(); }

    inline bool isParameter (uint32_t port)     { return port >= firstParameter && port < count(); }
    inline int parameterIndexOf (uint32_t port) { return (int) (port - firstParameter); }

    inline juce::String audioSymbol (bool input, uint32_t channel)
    {
        return (input ? "audio_in_" : "audio_out_") + juce::String (channel + 1);
    }
}
