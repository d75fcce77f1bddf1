// The two entry points LV2 hosts look up in the plug-in's binary: the plug-in and its UI.

#include "Lv2Editor.h"
#include "Lv2Uris.h"

#include <lv2/state/state.h>

namespace
{
    // Turns the host's handle back into the instance that instantiate released to it; the host
    // passes that handle, unchanged, to every later call.
    lv2::Instance& instanceOf (LV2_Handle handle) { return *static_cast<lv2::Instance*> (handle); }
    lv2::Editor& editorOf (LV2UI_Handle handle)   { return *static_cast<lv2::Editor*> (handle); }

    // Only the state interface is offered; any other URI gets nullptr, which the host reads as the
    // extension being absent. The table is static and shared by every instance, and each call
    // finds its instance through the handle it is given.
    const void* pluginExtensionData (const char* uri)
    {
        static const LV2_State_Interface state {
            [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle, uint32_t, const LV2_Feature* const*)
            {
                return instanceOf (handle).save (store, stateHandle);
            },
            [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle stateHandle, uint32_t, const LV2_Feature* const*)
            {
                return instanceOf (handle).restore (retrieve, stateHandle);
            }
        };

        // strcmp needs a non-null URI; the comparison is exact, so a URI that differs in any
        // character gets nullptr.
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
    }

    const void* editorExtensionData (const char* uri)
    {
        // The host calls this during its UI loop; the editor's idle dispatches the pending JUCE
        // messages on that thread and passes its return value back to the host.
        static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle handle) { return editorOf (handle).idle(); } };

        return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
    }
}

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
    {
        // Static because the descriptor keeps only the raw UTF-8 pointer into this String, which
        // must stay valid for as long as the descriptor does.
        static const auto uri = lv2::Uris::plugin();
        static const LV2_Descriptor descriptor {
            uri.toRawUTF8(),
            [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
            {
                // Ownership passes to the host; cleanup takes it back with delete. A sample rate
                // of zero or less gives nullptr, which tells the host the instantiation failed.
                return lv2::Instance::create (sampleRate, features).release();
            },
            [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
            [] (LV2_Handle handle) { instanceOf (handle).activate(); },
            [] (LV2_Handle handle, uint32_t numSamples) { instanceOf (handle).run (numSamples); },
            [] (LV2_Handle handle) { instanceOf (handle).deactivate(); },
            [] (LV2_Handle handle) { delete static_cast<lv2::Instance*> (handle); },
            pluginExtensionData
        };

        // The host asks for indices from 0 upward until it gets nullptr, so the binary offers
        // exactly one plug-in.
        return index == 0 ? &descriptor : nullptr;
    }

    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
    {
        static const auto uri = lv2::Uris::ui();
        static const LV2UI_Descriptor descriptor {
            uri.toRawUTF8(),
            [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
                LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
            {
                // nullptr when there is no instance access or no parent window, so the host shows
                // no UI; otherwise the released editor is deleted by the cleanup below.
                return lv2::Editor::create (write, controller, widget, features).release();
            },
            [] (LV2UI_Handle handle)
            {
                // The message loop stays on the host's UI thread while the editor goes.
                const lv2::HostDrivenMessages eventLoop;
                // The local eventLoop is constructed before this delete and destroyed after it, so
                // the editor's own HostDrivenMessages is not the last holder of the shared loop
                // while the editor is torn down.
                delete static_cast<lv2::Editor*> (handle);
            },
            // The editor follows the processor itself; the host's echo of a port adds nothing.
            [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
            editorExtensionData
        };

        // One UI, paired with the single plug-in at index 0.
        return index == 0 ? &descriptor : nullptr;
    }
}
