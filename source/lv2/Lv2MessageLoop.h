#pragma once

#include <memory>

// JUCE's message loop for a plug-in inside a host, kept apart because JUCE's Linux message
// thread needs the X declarations, whose macros clash with other JUCE headers.
namespace lv2
{
    // A message thread of the plug-in's own, shared by every instance in the process, while
    // no editor is open: timers and asynchronous updates run on it.
    class PluginMessageThread
    {
    public:
        PluginMessageThread();
        ~PluginMessageThread();

    private:
        struct Shared;
        std::unique_ptr<Shared> shared;
    };

    // While an editor is open the host's UI thread is the message thread, and its idle calls
    // dispatch JUCE's messages; the plug-in's own thread rests until the last editor closes.
    class HostDrivenMessages
    {
    public:
        HostDrivenMessages();
        ~HostDrivenMessages();

        void dispatchPending();

    private:
        struct Shared;
        std::unique_ptr<Shared> shared;
    };
}
