#pragma once

// What an LV2 host gives a plug-in besides audio: a URID map, and atom sequences on its
// control port, empty or holding the transport's time:Position, written field by field as a
// host's forge writes them.

#include <lv2/atom/atom.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lv2test
{
    class UridMap
    {
    public:
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->idOf (uri); } };
        LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle self, LV2_URID id) { return static_cast<UridMap*> (self)->uriOf (id); } };

        LV2_URID idOf (const char* uri)
        {
            const auto [where, added] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
            if (added)
                uris.push_back (where->first);
            return where->second;
        }

        const char* uriOf (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    private:
        std::map<std::string, LV2_URID> ids;
        std::vector<std::string> uris;
    };

    class SequenceWriter
    {
    public:
        SequenceWriter (const LV2_URID_Map& urids, size_t offset = 0) : map (urids), start (offset)
        {
            // The sequence sits at `offset` bytes into the buffer: 0 keeps it 8-byte aligned,
            // 4 makes it as some hosts align it (4 bytes only).
            bytes.resize (start);
            append (LV2_Atom { 0, id (LV2_ATOM__Sequence) });
            append (LV2_Atom_Sequence_Body { 0, 0 });
        }

        // A time:Position at the block's start; a frame given as the type a host chose for it.
        SequenceWriter& position (int64_t frame, float speed, const char* frameType = LV2_ATOM__Long)
        {
            append (int64_t { 0 });
            const auto atomAt = bytes.size();
            append (LV2_Atom { 0, id (LV2_ATOM__Object) });
            append (LV2_Atom_Object_Body { 0, id (LV2_TIME__Position) });

            const auto frameTypeId = id (frameType);
            if (frameTypeId == id (LV2_ATOM__Double))
                property (LV2_TIME__frame, frameType, (double) frame);
            else if (frameTypeId == id (LV2_ATOM__Int))
                property (LV2_TIME__frame, frameType, (int32_t) frame);
            else
                property (LV2_TIME__frame, frameType, frame);

            property (LV2_TIME__speed, LV2_ATOM__Float, speed);
            setSize (atomAt, (uint32_t) (bytes.size() - atomAt - sizeof (LV2_Atom)));
            pad();
            setSize (start, (uint32_t) (bytes.size() - start - sizeof (LV2_Atom)));
            return *this;
        }

        const LV2_Atom_Sequence* sequence() const { return reinterpret_cast<const LV2_Atom_Sequence*> (bytes.data() + start); }

    private:
        LV2_URID id (const char* uri) const { return map.map (map.handle, uri); }

        template <typename Value>
        void append (const Value& value)
        {
            const auto at = bytes.size();
            bytes.resize (at + sizeof (value));
            std::memcpy (bytes.data() + at, &value, sizeof (value));
        }

        template <typename Value>
        void property (const char* key, const char* type, Value value)
        {
            append (LV2_Atom_Property_Body { id (key), 0, { (uint32_t) sizeof (value), id (type) } });
            append (value);
            pad();
        }

        void pad()
        {
            while ((bytes.size() - start) % 8 != 0)
                bytes.push_back (0);
        }

        void setSize (size_t atomAt, uint32_t size) { std::memcpy (bytes.data() + atomAt, &size, sizeof (size)); }

        const LV2_URID_Map& map;
        size_t start;
        std::vector<uint8_t> bytes;
    };
}
