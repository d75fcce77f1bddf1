#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <optional>

// The host's transport as LV2 hosts tell it: time:Position objects on the control port, sent
// when the transport starts, stops or jumps, and between them a frame that runs on by the
// block at the given speed. The processor reads it as a JUCE play head.
// Some hosts repeat one position before every block while rolling: the same position in two
// blocks in a row, with audio run in between, is the host saying nothing new, not a jump back,
// and the frame runs on. A loop sends its start again only after the loop has played, which
// still counts.
// Audacity, applying an effect, says "rolling at frame 0" from the first block on and before
// every block, and compensates no latency: its frame is the input's, not the output's as a
// compensating host's is. So a host whose first word after activation is a rolling position
// is not believed for that block, and if it says the same again in the next, it keeps no
// timeline: none is given, and the processor counts its own from the activation, as a render.
// Ardour pre-rolls an export with speed 0 but a frame that moves on with every block: a frame
// that moved exactly as the blocks did is a transport running, whatever speed it is said at.
namespace lv2
{
    class Timeline final : public juce::AudioPlayHead
    {
    public:
        explicit Timeline (const LV2_URID_Map& map);

        // Takes the latest time:Position of the block's events; a sequence that is null or
        // holds none leaves the transport where it runs.
        void read (const LV2_Atom_Sequence* events);

        // Forgets what the host said: after an activation it starts anew.
        void restart();

        // The transport moves on after a block (or a part of one) of this many samples.
        void advance (int numSamples);

        juce::Optional<PositionInfo> getPosition() const override;

    private:
        struct Said
        {
            std::optional<int64_t> frame;
            std::optional<double> speed;

            bool operator== (const Said& other) const { return frame == other.frame && speed == other.speed; }
        };

        Said readPosition (const uint8_t* body, uint32_t size) const;
        void follow (const Said& said);

        const LV2_URID positionType, frameKey, speedKey, longType, intType, floatType, doubleType, objectType,
                       blankType, resourceType;
        bool isRunning() const noexcept { return speed != 0.0 || movesWithoutSpeed; }

        std::optional<Said> lastPositionIn (const LV2_Atom_Sequence* events) const;

        std::optional<int64_t> frame;
        double speed = 0.0;
        bool movesWithoutSpeed = false;
        std::optional<Said> saidInTheLastBlock;
        std::optional<int64_t> lastFrameSaid;
        int64_t samplesSinceFrameSaid = 0;
        bool heardSinceActivation = false;
        bool firstWordHeldBack = false;
        bool keepsNoTimeline = false;
    };
}
