#pragma once

#include "Lv2Instance.h"

#include <lv2/ui/ui.h>

// The plug-in's own editor as the LV2 UI, embedded in the host's window. It reaches the
// processor through instance access; what the editor changes it writes to the parameter's
// control port, since the host owns those values and would otherwise put its own back.
namespace lv2
{
    class Editor final : private juce::Component,
                         private juce::AudioProcessorListener
    {
    public:
        // nullptr when the host gives no instance access or no parent window.
        static std::unique_ptr<Editor> create (LV2UI_Write_Function write, LV2UI_Controller controller,
                                               LV2UI_Widget* widget, const LV2_Feature* const* features);
        ~Editor() override;

        // The host's event loop calls in here; JUCE's messages are dispatched on it.
        int idle();

    private:
        Editor (Instance& instance, LV2UI_Write_Function write, LV2UI_Controller controller,
                void* parentWindow, const LV2UI_Resize* resize, const LV2UI_Touch* touch);

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

        void writeChangedParameters();
        void touch (int index, bool grabbed);

        HostDrivenMessages eventLoop;
        Instance& instance;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        const LV2UI_Touch* touchFeature;
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        // Set on whatever thread changed the parameter, written to the host on the next idle.
        std::unique_ptr<std::atomic<bool>[]> changed;
    };
}
