/*
 * Turns a command's argument words into ParsedArguments and checks whether text is a whole, finite
 * number. parseArguments walks the words once from left to right. It stores each option under its
 * long name, so has and get find it whichever spelling was typed. Other words, a lone "-", and
 * everything after "--" go to positional in their original order. parseNumber and parseInteger
 * stand apart from the parser and fill their output only on success.
 */
#include "Arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace murmuline
{
    namespace
    {
        // The long name is tried first, then the short name if one is set, so an option with an
        // empty shortName can never be matched through it. The first matching entry wins.
        const AcceptedOption* findOption (const std::vector<AcceptedOption>& acceptedOptions, const juce::String& name)
        {
            for (const auto& option : acceptedOptions)
                if (option.name == name || (option.shortName.isNotEmpty() && option.shortName == name))
                    return &option;

            return nullptr;
        }

        // A lone "-" is not an option and stays positional. "-5" does count as one, so it fails as
        // an unknown option unless it is declared.
        bool looksLikeOption (const juce::String& arg)
        {
            return arg.length() > 1 && arg.startsWithChar ('-');
        }
    }

    bool ParsedArguments::has (const juce::String& name) const
    {
        return options.find (name) != options.end();
    }

    // A missing option and a flag that takes no value both give an empty string, so only has can
    // tell them apart.
    juce::String ParsedArguments::get (const juce::String& name) const
    {
        const auto found = options.find (name);
        return found != options.end() ? found->second : juce::String();
    }

    juce::Result parseArguments (const juce::StringArray& args,
                                 const std::vector<AcceptedOption>& acceptedOptions,
                                 ParsedArguments& parsed)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Every word after "--" is positional, even one that starts with a dash.
            if (arg == "--")
            {
                for (++i; i < args.size(); ++i)
                    parsed.positional.add (args[i]);

                break;
            }

            if (! looksLikeOption (arg))
            {
                parsed.positional.add (arg);
                continue;
            }

            // Only long forms split at '=': "--mix=90" gives the name "--mix" and the value "90",
            // and "--mix=" gives an empty value. "-m=90" is looked up whole and fails as unknown.
            const auto hasInlineValue = arg.startsWith ("--") && arg.containsChar ('=');
            const auto name = hasInlineValue ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
            const auto* option = findOption (acceptedOptions, name);

            if (option == nullptr)
                return juce::Result::fail ("unknown option " + name);

            if (! option->takesValue)
            {
                if (hasInlineValue)
                    return juce::Result::fail (option->name + " takes no value");

                // A flag is stored with an empty value, and repeating it changes nothing.
                parsed.options[option->name] = {};
                continue;
            }

            // Without '=', the next word is taken as the value even if it starts with a dash, so
            // "--style --force" sets the style to "--force".
            if (hasInlineValue)
                parsed.options[option->name] = arg.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                parsed.options[option->name] = args[++i];
            else
                return juce::Result::fail (option->name + " needs a value");
        }

        return juce::Result::ok();
    }

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return false;

        const auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        // strtod sets errno only on failure, so it is cleared first so that an older ERANGE is not
        // read as this one.
        errno = 0;
        const auto parsed = std::strtod (start, &end);

        // This refuses text with no digits, trailing text ("50%"), overflow, and the infinities
        // and NaN that strtod accepts as words.
        if (end == start || *end != '\0' || errno == ERANGE || ! std::isfinite (parsed))
            return false;

        value = parsed;
        return true;
    }

    bool parseInteger (const juce::String& text, int& value)
    {
        const auto trimmed = text.trim();

        // Only signs and digits may appear, so "1.5" and "0x10" are refused before strtol sees
        // them.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789"))
            return false;

        const auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        errno = 0;
        const auto parsed = std::strtol (start, &end, 10);

        // long can be wider than int, so a value such as 3000000000 parses without ERANGE and is
        // caught only by the int bounds.
        if (end == start || *end != '\0' || errno == ERANGE
            || parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max())
            return false;

        value = static_cast<int> (parsed);
        return true;
    }
}
