#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

// The host's transport as LV2 hosts tell it: time:Position objects on the control port, sent
// when the transport starts, stops or jumps, and between them a frame that runs on by the
// block at the given speed. The processor reads it as a JUCE play head.
namespace lv2
{
    class Timeline final : public juce::AudioPlayHead
    {
    public:
        explicit Timeline (const LV2_URID_Map& map);

        // Takes the latest time:Position of the block's events; a sequence that is null or
        // holds none leaves the transport where it runs.
        void read (const LV2_Atom_Sequence* events);

        // The transport moves on after a block (or a part of one) of this many samples.
        void advance (int numSamples);

        juce::Optional<PositionInfo> getPosition() const override;

    private:
        void readPosition (const uint8_t* body, uint32_t size);

        const LV2_URID positionType, frameKey, speedKey, longType, intType, floatType, doubleType, objectType,
                       blankType, resourceType;
        std::optional<int64_t> frame;
        double speed = 0.0;
    };
}
