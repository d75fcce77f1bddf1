/*
 * Reads what the host passes at instantiation. It finds a feature by URI, and it reads the
 * buf-size options as positive whole numbers, whichever numeric atom type and size the host used.
 * It also hands out URIDs from a map of its own when the host passes none.
 */
#include "Lv2Options.h"

#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <cstring>

namespace lv2
{
    namespace
    {
        std::optional<int64_t> readWholeNumber (const LV2_Options_Option& option, const LV2_URID_Map& map)
        {
            // Maps the type URI again on each check and compares it with the option's type URID.
            const auto is = [&] (const char* type) { return option.type == map.map (map.handle, type); };

            if (option.value == nullptr)
                return std::nullopt;

            // The size decides how the number is read, not the type name: an Int or a Long is
            // accepted at 4 or 8 bytes.
            if ((is (LV2_ATOM__Int) || is (LV2_ATOM__Long)) && option.size == sizeof (int32_t))
                return juce::readUnaligned<int32_t> (option.value);

            if ((is (LV2_ATOM__Int) || is (LV2_ATOM__Long)) && option.size == sizeof (int64_t))
                return juce::readUnaligned<int64_t> (option.value);

            // Floating-point values are truncated toward zero, so 1024.9 is read as 1024.
            if (is (LV2_ATOM__Float) && option.size == sizeof (float))
                return (int64_t) juce::readUnaligned<float> (option.value);

            if (is (LV2_ATOM__Double) && option.size == sizeof (double))
                return (int64_t) juce::readUnaligned<double> (option.value);

            return std::nullopt;
        }

        std::optional<int> positiveOption (const LV2_Options_Option* options, const LV2_URID_Map& map, const char* key)
        {
            const auto wanted = map.map (map.handle, key);

            // The options array ends at a zero key, and only instance options count. An option
            // that matches but holds 0, a negative number or more than INT32_MAX is skipped, and
            // the search goes on to later entries.
            for (auto* option = options; option->key != 0; ++option)
                if (option->context == LV2_OPTIONS_INSTANCE && option->key == wanted)
                    if (const auto number = readWholeNumber (*option, map); number && *number > 0 && *number <= INT32_MAX)
                        return (int) *number;

            return std::nullopt;
        }
    }

    LV2_URID OwnUridMap::idOf (const char* uri)
    {
        const std::scoped_lock guard (lock);
        // The id is computed before the insert, so ids count up from 1. emplace leaves an existing
        // entry alone, so a repeated URI keeps its first id: the first URI gets 1, the second 2,
        // and the first again still 1.
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    const void* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        // The list ends at a null entry, and a null list is allowed. The first feature with a
        // matching URI wins.
        for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return (*feature)->data;

        return nullptr;
    }

    std::optional<int> hostBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map)
    {
        const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));

        if (options == nullptr)
            return std::nullopt;

        // The maximum is preferred; the nominal length is used only when no valid maximum is
        // given.
        if (const auto maximum = positiveOption (options, map, LV2_BUF_SIZE__maxBlockLength))
            return maximum;

        return positiveOption (options, map, LV2_BUF_SIZE__nominalBlockLength);
    }
}
