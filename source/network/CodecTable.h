#pragma once

#include "SpeechCodec.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace network
{
    // One row of the codec table. The first row, "Off", has no adapter: nothing runs.
    struct CodecInfo
    {
        const char* name;
        int sampleRate;      // Hz, the rate the codec runs at
        int frameLength;     // samples per packet at sampleRate
        int bitRate;         // bit/s on the network
        CodecFactory create; // nullptr for "Off"
        bool hasDtx;         // the adapter can stop sending in pauses, the decoder fill them with comfort noise

        bool isOff() const noexcept { return create == nullptr; }
    };

    namespace CodecTable
    {
        constexpr int offIndex = 0;

        // How many codecs the list had while sessions saved it as the parameter codecID
        // (CodecParameterLink): rows are appended, so these are its first rows.
        constexpr int earlierListSize = 11;

        // Every codec the network stage offers, in the order hosts and users see them.
        const std::vector<CodecInfo>& rows();

        int size();
        const CodecInfo& get (int index);
        juce::StringArray codecNames();
        juce::StringArray earlierCodecNames();

        // The index of the codec with this name, ignoring case; -1 if there is none.
        int indexOf (const juce::String& name);
    }
}
