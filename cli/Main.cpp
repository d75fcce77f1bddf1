/*
 * Entry point of the murmuline tool. main initialises JUCE, collects the command-line words as
 * Unicode text and hands them to dispatch, which picks a command by the first word and passes it
 * the rest. This file also holds the output helpers the commands share. usageError writes to
 * standard error and returns exitUsage, and printOut writes to standard output and flushes it.
 * runListing is the common body of the commands that take only --help and print a table.
 */
#include "Arguments.h"
#include "Commands.h"
#include "RenderWorker.h"
#include "Terminal.h"

#include <juce_events/juce_events.h>

#include <cstdio>

#if JUCE_WINDOWS
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace murmuline
{
    namespace
    {
        const char* const toolHelp =
            "murmuline: render audio files through Murmuline Effects without a host\n"
            "\n"
            "Usage:\n"
            "  murmuline render IN -o OUT [options]     render one file\n"
            "  murmuline render IN... -o DIR [options]  render many files into a folder\n"
            "  murmuline batch MANIFEST [options]       render the rows of a CSV manifest\n"
            "  murmuline info FILE...                   how a rendered file was made\n"
            "  murmuline styles                         list the twenty styles\n"
            "  murmuline codecs                         list the codecs of the call\n"
            "  murmuline scenes                         list the scenes, factory and yours\n"
            "  murmuline demo [DIR]                     render a speech sample through every style\n"
            "  murmuline COMMAND --help                 options of a command\n"
            "  murmuline --version\n"
            "\n"
            "Example:\n"
            "  murmuline render line*.wav --style \"iPhone 12\" --mix 90 -o futzed/\n"
            "  murmuline render call.wav --codec \"AMR-NB 4.75k\" --loss 5 -o call_mobile.wav\n"
            "  murmuline render line.wav --scene \"HD voice mobile\" --mix 80 -o line_mobile.wav\n"
            "  murmuline batch lines.csv --loudness -23 --report report.csv\n"
            "\n"
            "Exit status: 0 success, 1 a file could not be rendered, 2 wrong usage.\n";

        // Help and version are checked before the commands. "render-worker" is accepted here even
        // though the help text does not list it.
        int dispatch (const juce::StringArray& args)
        {
            if (args.isEmpty())
                return usageError ({}, "no command given");

            const auto& command = args[0];
            // The command word is dropped, so each command sees only its own arguments.
            juce::StringArray rest (args);
            rest.remove (0);

            if (command == "--help" || command == "-h" || command == "help")
            {
                printOut (toolHelp);
                return exitSuccess;
            }

            if (command == "--version")
            {
                printOut (juce::String ("murmuline ") + JucePlugin_VersionString + " (Murmuline Effects)\n");
                return exitSuccess;
            }

            if (command == "render")  return runRender (rest);
            if (command == "styles")  return runStyles (rest);
            if (command == "codecs")  return runCodecs (rest);
            if (command == "scenes")  return runScenes (rest);
            if (command == "demo")    return runDemo (rest);
            if (command == "batch")   return runBatch (rest);
            if (command == "info")    return runInfo (rest);
            if (command == "render-worker") return runRenderWorker (rest);

            return usageError ({}, "unknown command " + command);
        }

       #if JUCE_WINDOWS
        // main's arguments are in the local code page, which cannot hold every file name; the
        // command line as given is UTF-16.
        juce::StringArray commandLineArguments (int, char*[])
        {
            juce::StringArray args;
            int count = 0;

            // CommandLineToArgvW splits the whole command line, program name included, which is
            // why index 0 is skipped. If it fails the list stays empty, and dispatch reports "no
            // command given". Its array must be released with LocalFree.
            if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count); wide != nullptr)
            {
                for (int i = 1; i < count; ++i)
                    args.add (juce::String (wide[i]));

                ::LocalFree (wide);
            }

            return args;
        }
       #else
        juce::StringArray commandLineArguments (int argc, char* argv[])
        {
            juce::StringArray args;

            // argv[0] is the program and is skipped, and every other word's bytes are read as
            // UTF-8.
            for (int i = 1; i < argc; ++i)
                args.add (juce::String::fromUTF8 (argv[i]));

            return args;
        }
       #endif
    }

    int usageError (const juce::String& command, const juce::String& message)
    {
        // With the command "render" the hint reads "(see murmuline render --help)". With no
        // command it points to the tool's own help.
        const auto help = command.isEmpty() ? juce::String ("murmuline --help") : "murmuline " + command + " --help";
        std::fputs (("murmuline: " + printable (message) + " (see " + help + ")\n").toRawUTF8(), stderr);
        return exitUsage;
    }

    void printOut (const juce::String& text)
    {
        std::fputs (text.toRawUTF8(), stdout);
        // The flush pushes the text out before the next write to the unbuffered standard error, so
        // the two streams appear in the order they were written.
        std::fflush (stdout);
    }

    int runListing (const juce::String& command, const char* help, const juce::StringArray& args,
                    const std::function<juce::String()>& listing)
    {
        ParsedArguments parsed;

        // Only --help and -h are declared, so any other dash word fails as an unknown option and
        // gives the usage exit code.
        if (const auto result = parseArguments (args, { { "--help", "-h", false } }, parsed); result.failed())
            return usageError (command, result.getErrorMessage());

        if (parsed.has ("--help"))
        {
            printOut (help);
            return exitSuccess;
        }

        // A listing takes no positional words, and only the first stray one is named in the error.
        if (! parsed.positional.isEmpty())
            return usageError (command, "unexpected argument " + parsed.positional[0]);

        printOut (listing());
        return exitSuccess;
    }
}

int main (int argc, char* argv[])
{
    // Parameter state and the convolution's loader expect JUCE to be initialised.
    const juce::ScopedJuceInitialiser_GUI juce;

    // The initialiser above lives until main returns, so it covers the whole command.
    return murmuline::dispatch (murmuline::commandLineArguments (argc, argv));
}
