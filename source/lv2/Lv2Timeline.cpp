/*
 * Turns the host's time:Position objects into a JUCE play head. Each block, read takes the last
 * position in the event sequence and decides whether to follow it, advance moves the frame on
 * after each processed part, and getPosition reports it. Flags carried from block to block decide
 * whether a repeated position is news, whether a first rolling position is held back, and whether
 * the host keeps no timeline at all. restart clears all of this at activation, before the first
 * read.
 */
#include "Lv2Timeline.h"

#include <lv2/time/time.h>

namespace lv2
{
    namespace
    {
        // Hosts align events to 4 bytes only (jalv 1.6) while the event's time is 8 bytes wide,
        // so every field is copied out instead of read in place.
        template <typename Value>
        Value copyOut (const uint8_t* where) { return juce::readUnaligned<Value> (where); }

        // Atoms in sequences and objects are padded to 8 bytes, so sizes round up: 5 becomes 8, 8
        // stays 8, 13 becomes 16.
        constexpr uint32_t padded (uint32_t size) { return (size + 7u) & ~7u; }

        LV2_URID mapped (const LV2_URID_Map& map, const char* uri) { return map.map (map.handle, uri); }
    }

    Timeline::Timeline (const LV2_URID_Map& map)
        : positionType (mapped (map, LV2_TIME__Position)),
          frameKey (mapped (map, LV2_TIME__frame)),
          speedKey (mapped (map, LV2_TIME__speed)),
          longType (mapped (map, LV2_ATOM__Long)),
          intType (mapped (map, LV2_ATOM__Int)),
          floatType (mapped (map, LV2_ATOM__Float)),
          doubleType (mapped (map, LV2_ATOM__Double)),
          objectType (mapped (map, LV2_ATOM__Object)),
          blankType (mapped (map, LV2_ATOM__Blank)),
          resourceType (mapped (map, LV2_ATOM__Resource))
    {
    }

    std::optional<Timeline::Said> Timeline::lastPositionIn (const LV2_Atom_Sequence* events) const
    {
        std::optional<Said> said;

        if (events == nullptr)
            return said;

        const auto* begin = reinterpret_cast<const uint8_t*> (events);
        const auto* body = begin + sizeof (LV2_Atom) + sizeof (LV2_Atom_Sequence_Body);
        // The sequence atom's size counts everything after its LV2_Atom header, including the unit
        // and pad body, so the end is measured from just past that header.
        const auto* end = begin + sizeof (LV2_Atom) + copyOut<LV2_Atom> (begin).size;

        // The scan stops once a whole event header (an 8-byte time stamp and an atom header) no
        // longer fits.
        while (body + sizeof (LV2_Atom_Event) <= end)
        {
            const auto atom = copyOut<LV2_Atom> (body + sizeof (int64_t));
            const auto* data = body + sizeof (LV2_Atom_Event);

            // An event whose body would run past the sequence ends the scan instead of being read
            // in part.
            if (data + atom.size > end)
                break;

            // A later position overrides an earlier one, so the block's last position wins. An
            // object with neither a frame nor a speed is not a position and is ignored.
            if (atom.type == objectType || atom.type == blankType || atom.type == resourceType)
                if (const auto position = readPosition (data, atom.size); position.frame || position.speed)
                    said = position;

            body = data + padded (atom.size);
        }

        return said;
    }

    void Timeline::read (const LV2_Atom_Sequence* events)
    {
        const auto said = lastPositionIn (events);
        const auto repeated = said && saidInTheLastBlock && *said == *saidInTheLastBlock;

        // The block after a held-back first word decides: the same position again means the host
        // keeps no timeline. Once that is decided, only a position that differs from the last
        // block's gives the timeline back.
        if (firstWordHeldBack)
            keepsNoTimeline = repeated;
        else if (keepsNoTimeline && said && ! repeated)
            keepsNoTimeline = false;

        // Example: frame 0 at speed 1 as the first word after activation is held back. If the next
        // block says the same, keepsNoTimeline is set, and this stays false because a position has
        // already been heard.
        firstWordHeldBack = said && ! heardSinceActivation && said->speed.value_or (0.0) != 0.0;
        heardSinceActivation = heardSinceActivation || said.has_value();

        // A repeat while running is skipped, so the frame runs on instead of jumping back. A
        // repeat while stopped is followed.
        if (said && ! (repeated && isRunning()))
            follow (*said);

        saidInTheLastBlock = said;
    }

    void Timeline::restart()
    {
        frame.reset();
        speed = 0.0;
        movesWithoutSpeed = false;
        saidInTheLastBlock.reset();
        lastFrameSaid.reset();
        samplesSinceFrameSaid = 0;
        heardSinceActivation = false;
        firstWordHeldBack = false;
        keepsNoTimeline = false;
    }

    void Timeline::follow (const Said& said)
    {
        if (said.speed)
            speed = *said.speed;

        if (said.frame)
        {
            // Example: frame 1000 said, 512 samples advanced since, and now frame 1512 at speed 0
            // means the transport is running. Requiring samples since the last frame keeps a
            // same-block repeat from counting.
            movesWithoutSpeed = speed == 0.0 && lastFrameSaid && samplesSinceFrameSaid > 0
                                && *said.frame == *lastFrameSaid + samplesSinceFrameSaid;
            frame = said.frame;
            lastFrameSaid = said.frame;
            samplesSinceFrameSaid = 0;
        }
    }

    Timeline::Said Timeline::readPosition (const uint8_t* body, uint32_t size) const
    {
        Said said;

        // An object body starts with its id and otype; only a time:Position is read, and anything
        // else gives an empty Said.
        if (size < sizeof (LV2_Atom_Object_Body) || copyOut<LV2_Atom_Object_Body> (body).otype != positionType)
            return said;

        const auto* property = body + sizeof (LV2_Atom_Object_Body);
        const auto* end = body + size;

        while (property + sizeof (LV2_Atom_Property_Body) <= end)
        {
            const auto header = copyOut<LV2_Atom_Property_Body> (property);
            const auto* value = property + sizeof (LV2_Atom_Property_Body);

            if (value + header.value.size > end)
                break;

            // Each numeric type is accepted only at its natural size; any other type or size
            // leaves that key unset.
            const auto number = [&]() -> std::optional<double>
            {
                const auto type = header.value.type, bytes = header.value.size;
                if (type == longType && bytes == 8)   return (double) copyOut<int64_t> (value);
                if (type == intType && bytes == 4)    return copyOut<int32_t> (value);
                if (type == floatType && bytes == 4)  return copyOut<float> (value);
                if (type == doubleType && bytes == 8) return copyOut<double> (value);
                return std::nullopt;
            }();

            // The frame is rounded to the nearest whole sample.
            if (number && header.key == frameKey)
                said.frame = (int64_t) std::llround (*number);
            else if (number && header.key == speedKey)
                said.speed = *number;

            property = value + padded (header.value.size);
        }

        return said;
    }

    void Timeline::advance (int numSamples)
    {
        samplesSinceFrameSaid += numSamples;

        if (frame && isRunning())
            *frame += speed != 0.0 ? (int64_t) std::llround (speed * numSamples) : numSamples;
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> Timeline::getPosition() const
    {
        // Returns no position when no frame is known yet, when the first word is held back, or
        // when the host keeps no timeline.
        if (! frame || firstWordHeldBack || keepsNoTimeline)
            return {};

        PositionInfo position;
        position.setTimeInSamples (*frame);
        position.setIsPlaying (isRunning());
        return position;
    }
}
