/*
 * Holds JUCE's message thread or host-driven event loop through a SharedResourcePointer, so every
 * holder in the process refers to one shared object that lives while any holder does. The Shared
 * structs keep those JUCE types out of the header.
 */
#include "Lv2MessageLoop.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace lv2
{
    struct PluginMessageThread::Shared
    {
        juce::SharedResourcePointer<juce::MessageThread> thread;
    };

    PluginMessageThread::PluginMessageThread() : shared (std::make_unique<Shared>()) {}
    PluginMessageThread::~PluginMessageThread() = default;

    struct HostDrivenMessages::Shared
    {
        juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
    };

    HostDrivenMessages::HostDrivenMessages() : shared (std::make_unique<Shared>()) {}
    HostDrivenMessages::~HostDrivenMessages() = default;

    void HostDrivenMessages::dispatchPending() { shared->loop->processPendingEvents(); }
}
