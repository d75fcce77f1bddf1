/*
 * Hosts the processor's JUCE editor inside an LV2 host's window and carries parameter changes back
 * to the host. Editor::create takes the instance and parent window from the host's features and
 * builds the editor only when both are there. The constructor embeds the processor's editor and
 * marks every parameter changed. Processor callbacks set one atomic flag per parameter; each idle
 * runs pending JUCE messages, then writes every flagged value to its port. A gesture's end flushes
 * changed values before the host is told the touch ended.
 */
#include "Lv2Editor.h"

#include "Lv2Options.h"
#include "Lv2Ports.h"

#include <lv2/instance-access/instance-access.h>

namespace lv2
{
    std::unique_ptr<Editor> Editor::create (LV2UI_Write_Function write, LV2UI_Controller controller,
                                            LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        // JUCE's messages run on the host's UI thread from here on, before any component exists.
        const HostDrivenMessages eventLoop;

        auto* instance = static_cast<Instance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
        auto* parentWindow = const_cast<void*> (findFeature (features, LV2_UI__parent));

        // Both features are required; the resize and touch features are optional and may be null.
        if (instance == nullptr || parentWindow == nullptr)
            return nullptr;

        // The host gets the native handle of this component's desktop window as its widget.
        std::unique_ptr<Editor> created (new Editor (*instance, write, controller, parentWindow,
                                                     static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)),
                                                     static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch))));
        *widget = reinterpret_cast<LV2UI_Widget> (created->getWindowHandle());
        return created;
    }

    Editor::Editor (Instance& owner, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
                    void* parentWindow, const LV2UI_Resize* resize, const LV2UI_Touch* touch)
        : instance (owner),
          write (writeFunction),
          controller (hostController),
          touchFeature (touch),
          editor (owner.getProcessor().createEditorIfNeeded()),
          changed (new std::atomic<bool>[Ports::numParameters()])
    {
        // The first idle tells the host every value: a state restored before the editor
        // opened may hold values its controls do not show yet.
        for (uint32_t index = 0; index < Ports::numParameters(); ++index)
            changed[index] = true;

        // The size is set before addToDesktop, so the window is created at the embedded editor's
        // size.
        setOpaque (true);
        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (*editor);
        addToDesktop (0, parentWindow);
        setVisible (true);

        if (resize != nullptr)
            resize->ui_resize (resize->handle, getWidth(), getHeight());

        // Listening starts last, once the component is fully built.
        instance.getProcessor().addListener (this);
    }

    Editor::~Editor()
    {
        // The listener goes first, so no callback reaches an editor that is being torn down.
        instance.getProcessor().removeListener (this);
        instance.getProcessor().editorBeingDeleted (editor.get());
        editor.reset();
    }

    int Editor::idle()
    {
        // Messages run before the write, so changes made by pending UI events are flagged and sent
        // in this same idle.
        eventLoop.dispatchPending();
        writeChangedParameters();
        return 0;
    }

    void Editor::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
    {
        // Changes made while host values are being applied are not flagged, so they are not
        // written back to the host.
        if (! Instance::isApplyingHostValues() && juce::isPositiveAndBelow (index, (int) Ports::numParameters()))
            changed[(size_t) index] = true;
    }

    void Editor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) { touch (index, true); }
    void Editor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)   { touch (index, false); }

    // A gesture tells the host to record automation (and, at its end, to stop); the value
    // itself is written before the end, so the recording holds it.
    void Editor::touch (int index, bool grabbed)
    {
        // Gestures from other threads, or for indexes outside the parameter ports, are ignored.
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread()
            || ! juce::isPositiveAndBelow (index, (int) Ports::numParameters()))
            return;

        if (! grabbed)
            writeChangedParameters();

        if (touchFeature != nullptr)
            touchFeature->touch (touchFeature->handle, Ports::parameter (index), grabbed);
    }

    void Editor::writeChangedParameters()
    {
        const auto& parameters = instance.getProcessor().getParameters();

        for (uint32_t index = 0; index < Ports::numParameters(); ++index)
        {
            // The exchange reads and clears the flag in one step, so a change flagged after it
            // stays set for the next write.
            if (! changed[index].exchange (false))
                continue;

            const auto& parameter = *static_cast<juce::RangedAudioParameter*> (parameters[(int) index]);
            // The port takes the plain value in the parameter's range, not the normalised 0 to 1
            // value.
            const auto value = parameter.convertFrom0to1 (parameter.getValue());
            // Protocol 0 is the plain float port value.
            write (controller, Ports::parameter ((int) index), sizeof (float), 0, &value);
        }
    }
}
