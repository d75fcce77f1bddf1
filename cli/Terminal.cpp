/*
 * Writes the command line's messages and its one-line progress bar to standard error. Each public
 * Terminal method takes the mutex, so only one writer runs at a time. Every message goes through
 * writeLine, which first erases a bar that is showing and escapes control characters, so the
 * message starts at the line's start; the next progress call redraws the bar below it. barShown
 * records whether the bar occupies the current line, and whether the bar may appear at all is
 * fixed once, at construction.
 */
#include "Terminal.h"

#include <cstdio>

#if JUCE_WINDOWS
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace murmuline
{
    namespace
    {
        constexpr int barWidth = 30;

        juce::String bar (double fraction)
        {
            // The fraction times 30, truncated and held to 0..30: 0.5 gives 15 '#' and 15 '-', 1.2
            // gives a full bar, and a negative fraction an empty one.
            const auto filled = juce::jlimit (0, barWidth, static_cast<int> (fraction * barWidth));
            return "[" + juce::String::repeatedString ("#", filled)
                 + juce::String::repeatedString ("-", barWidth - filled) + "]";
        }

       #if JUCE_WINDOWS
        // A console draws the bar's escape sequences once asked to; one that cannot shows no bar.
        bool standardErrorDrawsBar()
        {
            const auto console = ::GetStdHandle (STD_ERROR_HANDLE);
            DWORD mode = 0;
            // Fails when standard error is no console, such as a file or pipe. Otherwise it also
            // turns on escape-sequence processing, which the bar's "\033[K" needs.
            return ::GetConsoleMode (console, &mode) && ::SetConsoleMode (console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
       #else
        bool standardErrorDrawsBar()
        {
            // Redirected standard error is no terminal, so a file or pipe never receives the bar's
            // carriage returns.
            return ::isatty (STDERR_FILENO) == 1;
        }
       #endif
    }

    juce::String printable (const juce::String& text)
    {
        juce::String result;

        for (auto character : text)
        {
            // Codes below 0x20, delete, and 0x80 to 0x9f are escaped. Each of these is below
            // 0x100, so two hex digits always suffice: a newline becomes \x0a.
            if (character < 0x20 || character == 0x7f || (character >= 0x80 && character < 0xa0))
                result << "\\x" << juce::String::toHexString ((int) character).paddedLeft ('0', 2);
            else
                result << juce::String::charToString (character);
        }

        return result;
    }

    // Quiet turns off the bar and, through progressWanted, every summary as well; errors still
    // print.
    Terminal::Terminal (bool beQuiet)
        : quiet (beQuiet),
          progressWanted (! beQuiet && standardErrorDrawsBar())
    {
    }

    void Terminal::error (const juce::String& message)
    {
        const std::lock_guard<std::mutex> guard (lock);
        writeLine ("murmuline: " + message);
    }

    void Terminal::warning (const juce::String& message)
    {
        if (quiet)
            return;

        const std::lock_guard<std::mutex> guard (lock);
        writeLine ("murmuline: warning: " + message);
    }

    void Terminal::summary (const juce::String& message)
    {
        if (! progressWanted)
            return;

        const std::lock_guard<std::mutex> guard (lock);
        writeLine (message);
    }

    void Terminal::progress (double fraction, const juce::String& detail)
    {
        if (! progressWanted)
            return;

        const std::lock_guard<std::mutex> guard (lock);
        const auto percent = juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3);
        // "\r" returns to the line's start so the bar redraws in place, and "\033[K" erases
        // whatever a longer earlier detail left behind; a fraction of 0.423 shows as " 42%".
        const auto line = "\r" + bar (fraction) + " " + percent + "%  " + detail + "\033[K";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
        barShown = true;
    }

    void Terminal::clearProgress()
    {
        const std::lock_guard<std::mutex> guard (lock);
        eraseBar();
    }

    void Terminal::writeLine (const juce::String& line)
    {
        eraseBar();
        // Callers already hold the lock. Erasing first stops the message from being appended after
        // the bar's text.
        std::fputs ((printable (line) + "\n").toRawUTF8(), stderr);
        std::fflush (stderr);
    }

    void Terminal::eraseBar()
    {
        if (! barShown)
            return;

        // Clears the whole line and leaves the cursor at its start, so the next write lands where
        // the bar was.
        std::fputs ("\r\033[K", stderr);
        barShown = false;
    }
}
