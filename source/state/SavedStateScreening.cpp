#include "SavedStateScreening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace SavedStateScreening
{
namespace
{
    // "VC2!", as AudioProcessor::copyXmlToBinary writes it.
    constexpr juce::uint32 magic = 0x21324356;

    bool startsWith (const char* text, std::size_t size, std::size_t position, const char* prefix)
    {
        const auto length = std::strlen (prefix);
        return size - position >= length && std::memcmp (text + position, prefix, length) == 0;
    }

    bool contains (const char* text, std::size_t size, const char* needle)
    {
        for (std::size_t i = 0; i < size; ++i)
            if (startsWith (text, size, i, needle))
                return true;

        return false;
    }

    // CharPointer_UTF8 takes a sequence's length from its first byte and steps over that
    // many bytes without looking at them, while it decodes only up to the first byte that
    // does not continue the sequence. A cut-off sequence before the terminating zero (such
    // as a lone 0xf5) therefore makes the parser step over the zero and read on past the
    // end of the string's buffer. Only strict UTF-8 keeps stepping and decoding in step.
    bool isStrictUtf8 (const char* text, std::size_t size)
    {
        std::size_t i = 0;

        while (i < size)
        {
            const auto lead = static_cast<juce::uint8> (text[i]);

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            std::size_t extra = 0;
            juce::uint32 shortest = 0;

            if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; shortest = 0x80; }
            else if (lead >= 0xe0 && lead <= 0xef)  { extra = 2; shortest = 0x800; }
            else if (lead >= 0xf0 && lead <= 0xf4)  { extra = 3; shortest = 0x10000; }
            else                                    return false;

            if (size - i <= extra)
                return false;

            auto code = static_cast<juce::uint32> (lead & (0x3f >> extra));

            for (std::size_t k = 1; k <= extra; ++k)
            {
                const auto next = static_cast<juce::uint8> (text[i + k]);

                if ((next & 0xc0) != 0x80)
                    return false;

                code = (code << 6) | (next & 0x3fu);
            }

            if (code < shortest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    // XmlDocument::skipNextWhiteSpace passes over white space, comments and processing
    // instructions. When readChildElements' skip lands on text, it rewinds to where the
    // skip began and reads the text from there; but a processing instruction there is
    // not text, so the read stops at its '<' without moving, and the loop starts again at
    // the same place for ever. So a "<?" must not be followed, past everything that skip
    // passes over, by anything but '<' or the end of the text. Found in one backward pass:
    // where a skip starting at each character stops.
    bool hasTextAfterProcessingInstruction (const char* text, std::size_t size)
    {
        struct Close { std::size_t position, landing; };

        // The nearest few closing marks found so far, nearest first. A mark that could close
        // something opened here lies at least two ("?>") or four ("-->") bytes further on, and
        // at most one or two marks fit in between.
        struct RecentCloses
        {
            std::array<Close, 3> closes {};
            std::size_t count = 0;

            void add (Close close)
            {
                std::move_backward (closes.begin(), closes.end() - 1, closes.end());
                closes[0] = close;
                count = std::min (count + 1, closes.size());
            }

            const Close* firstFrom (std::size_t position) const
            {
                for (std::size_t k = 0; k < count; ++k)
                    if (closes[k].position >= position)
                        return &closes[k];

                return nullptr;
            }
        };

        RecentCloses instructionEnds, commentEnds;

        // Where the skip stops for the last few character starts, nearest first; the end of
        // the text stops it at once.
        std::array<Close, 4> recent;
        recent.fill ({ size, size });

        const auto landingAt = [&recent, size] (std::size_t position)
        {
            for (const auto& entry : recent)
                if (entry.position == position)
                    return entry.landing;

            return size;
        };

        for (auto i = size; i-- > 0;)
        {
            if ((static_cast<juce::uint8> (text[i]) & 0xc0) == 0x80)
                continue;

            if (startsWith (text, size, i, "?>"))
                instructionEnds.add ({ i, landingAt (i + 2) });

            if (startsWith (text, size, i, "-->"))
                commentEnds.add ({ i, landingAt (i + 3) });

            auto landing = i;

            // An unclosed comment or instruction ends the text for the parser.
            if (startsWith (text, size, i, "<!--"))
            {
                const auto* close = commentEnds.firstFrom (i + 4);
                landing = close != nullptr ? close->landing : size;
            }
            else if (startsWith (text, size, i, "<?"))
            {
                const auto* close = instructionEnds.firstFrom (i + 2);
                landing = close != nullptr ? close->landing : size;

                if (landing < size && text[landing] != '<')
                    return true;
            }
            else if (juce::CharPointer_UTF8 (text + i).isWhitespace())
            {
                landing = recent[0].landing;
            }

            std::move_backward (recent.begin(), recent.end() - 1, recent.end());
            recent[0] = { i, landing };
        }

        return false;
    }

    // XmlDocument::readEntity reads "&#x" and up to eight hex digits, stops at the first
    // other character and steps over it. When that is the terminating zero, the parser
    // goes on reading past the end of the text.
    bool endsInHexReference (const char* text, std::size_t size)
    {
        std::size_t digits = 0;

        while (digits < size && digits <= 8 && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[size - 1 - digits]) >= 0)
            ++digits;

        return digits <= 8
            && size >= digits + 3
            && startsWith (text, size, size - digits - 3, "&#")
            && (text[size - digits - 1] == 'x' || text[size - digits - 1] == 'X');
    }

    // Every element the parser opens starts at its own '<' that is not followed by '/', '?'
    // or '!', so their count bounds both the number of elements and their nesting.
    int countElementOpenings (const char* text, std::size_t size)
    {
        int count = 0;

        for (std::size_t i = 0; i < size; ++i)
            if (text[i] == '<' && (i + 1 == size || std::strchr ("/?!", text[i + 1]) == nullptr))
                ++count;

        return count;
    }

    bool isSafeText (const char* text, std::size_t size)
    {
        return size <= maxTextBytes
            && std::memchr (text, 0, size) == nullptr
            && isStrictUtf8 (text, size)
            && ! hasTextAfterProcessingInstruction (text, size)
            && ! endsInHexReference (text, size)
            // A document type declaration lets entities expand: the parser's expansion loops for
            // ever on some of them and recurses without end on entities that name themselves.
            && ! contains (text, size, "<!DOCTYPE")
            // Without one, an entity reference that starts with '<' is parsed again as elements
            // from a copy of its name, which has its own end to read past.
            && ! contains (text, size, "&<")
            // ValueTree::fromXml decodes a "base64:" attribute into a block of the size its
            // value states, "-1" included: a huge allocation or std::bad_alloc. The plug-in
            // never writes one.
            && ! contains (text, size, "base64:")
            && countElementOpenings (text, size) <= maxElements;
    }
}

bool isSafeToUnwrap (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return false;

    // The unwrapping reads the length as a signed count: zero or negative unwraps nothing.
    const auto declaredLength = juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength == 0 || declaredLength > 0x7fffffffu)
        return false;

    const auto* text = bytes + 8;
    auto length = std::min (static_cast<std::size_t> (declaredLength), static_cast<std::size_t> (sizeInBytes) - 8);

    // The parser sees the text up to its first zero byte. Zeros at the very end (the block's
    // terminator, when the length counts it) hide nothing; any other would hide the rest.
    while (length > 0 && text[length - 1] == 0)
        --length;

    return length > 0 && isSafeText (text, length);
}

bool isUsableValue (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString();
        const auto* digits = text.toRawUTF8();

        for (std::size_t i = 0; digits[i] != 0; ++i)
        {
            if (digits[i] != 'e' && digits[i] != 'E')
                continue;

            auto k = i + 1;

            if (digits[k] == '+' || digits[k] == '-')
                ++k;

            while (digits[k] == '0')
                ++k;

            std::size_t significant = 0;

            while (digits[k + significant] >= '0' && digits[k + significant] <= '9')
                ++significant;

            if (significant >= 10)
                return false;
        }
    }

    return ! std::isnan (static_cast<double> (value));
}

bool hasDistinctPropertyNames (const juce::ValueTree& root)
{
    // Walked without recursion; sorting keeps a node with many properties cheap.
    std::vector<juce::ValueTree> pending { root };
    std::vector<juce::String> names;

    while (! pending.empty())
    {
        const auto node = pending.back();
        pending.pop_back();
        names.clear();

        for (int i = 0; i < node.getNumProperties(); ++i)
            names.push_back (node.getPropertyName (i).toString());

        std::sort (names.begin(), names.end());

        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return false;

        for (const auto& child : node)
            pending.push_back (child);
    }

    return true;
}
}
