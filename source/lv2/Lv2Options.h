#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <optional>

namespace lv2
{
    // The data of the feature with this URI, or nullptr when the host did not pass it.
    const void* findFeature (const LV2_Feature* const* features, const char* uri);

    // The largest block the host promises (buf-size's maxBlockLength, else its
    // nominalBlockLength), if it passes one. Hosts differ in how they write the number: an
    // atom:Int of 4 bytes, an atom:Int of 8 (Audacity), an atom:Long; each is read at its size.
    std::optional<int> hostBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map);
}
