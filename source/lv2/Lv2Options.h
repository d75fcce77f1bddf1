#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lv2
{
    // The data of the feature with this URI, or nullptr when the host did not pass it.
    const void* findFeature (const LV2_Feature* const* features, const char* uri);

    // A URID map of the plug-in's own, for a host that passes none (lv2apply): the instance
    // maps its URIs as it is made and as it saves or restores, never on the audio thread.
    class OwnUridMap
    {
    public:
        const LV2_URID_Map& get() const noexcept { return map; }

    private:
        LV2_URID idOf (const char* uri);

        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<OwnUridMap*> (self)->idOf (uri); } };
        std::mutex lock;
        std::map<std::string, LV2_URID> ids;
    };

    // The largest block the host promises (buf-size's maxBlockLength, else its
    // nominalBlockLength), if it passes one. Hosts differ in how they write the number: an
    // atom:Int of 4 bytes, an atom:Int of 8 (Audacity), an atom:Long; each is read at its size.
    std::optional<int> hostBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map);
}
