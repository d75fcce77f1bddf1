#include "WindowsError.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace murmuline
{
    juce::String describeWindowsError (unsigned long code)
    {
        wchar_t* text = nullptr;
        const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                              nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);

        if (length == 0 || text == nullptr)
            return "error " + juce::String (code);

        // The system's sentence ends with a full stop and a line end; ours go inside parentheses.
        const auto described = juce::String (text, length).trim().trimCharactersAtEnd (".");
        ::LocalFree (text);
        return described;
    }

    juce::String lastWindowsError()
    {
        return describeWindowsError (::GetLastError());
    }
}
