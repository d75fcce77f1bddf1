// The LV2 editor in a host's window, as X11 hosts embed it: it opens at the editor's size in
// the window the host gives, tells the host every value as it opens, and writes back what the
// user changes, touching the port around the gesture so hosts record it as automation.
// Runs on a private display (tests/support/with_display.sh).

#include "Lv2TestHost.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would rename its templates' parameters.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <thread>

using namespace lv2test;

namespace
{
    // The host's side of the editor: its window, the editor's library, and what the editor said.
    class EditorHost
    {
    public:
        explicit EditorHost (Host& host)
            : display (XOpenDisplay (nullptr)),
              library (dlopen (MURMULINE_LV2_BUNDLE "/libMurmuline Effects.so", RTLD_NOW | RTLD_LOCAL))
        {
            if (display == nullptr || library == nullptr)
                return;

            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 700, 0, 0, 0);
            XMapWindow (display, parent);
            XFlush (display);

            const auto descriptorFunction = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
            descriptor = descriptorFunction != nullptr ? descriptorFunction (0) : nullptr;

            if (descriptor == nullptr)
                return;

            const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, host.handle() };
            const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (parent) };
            const LV2_Feature touchFeature { LV2_UI__touch, &touch };
            const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
            const LV2_Feature* features[] { &instanceAccess, &parentWindow, &touchFeature, &resizeFeature, nullptr };

            editor = descriptor->instantiate (descriptor, MURMULINE_LV2_URI, MURMULINE_LV2_BUNDLE "/", &EditorHost::write, this, &widget, features);
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        }

        ~EditorHost()
        {
            if (editor != nullptr)
                descriptor->cleanup (editor);

            if (display != nullptr)
            {
                XDestroyWindow (display, parent);
                XCloseDisplay (display);
            }

            if (library != nullptr)
                dlclose (library);
        }

        bool isOpen() const { return editor != nullptr && idle != nullptr && widget != nullptr; }

        // The host's event loop, for a while: it calls the editor's idle at the host's rate.
        void runFor (std::chrono::milliseconds duration)
        {
            for (const auto end = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < end;)
            {
                idle->idle (editor);
                XSync (display, False);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }

        // The editor's window as X sees it.
        XWindowAttributes attributes() const
        {
            XWindowAttributes result {};
            XGetWindowAttributes (display, (Window) reinterpret_cast<uintptr_t> (widget), &result);
            return result;
        }

        Window window() const { return (Window) reinterpret_cast<uintptr_t> (widget); }

        std::map<uint32_t, std::vector<float>> writes;
        std::vector<std::pair<uint32_t, bool>> touches;
        std::pair<int, int> requestedSize { 0, 0 };

    private:
        static void write (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            if (protocol == 0 && size == sizeof (float))
                static_cast<EditorHost*> (self)->writes[port].push_back (*static_cast<const float*> (buffer));
        }

        Display* display;
        void* library;
        Window parent = 0;
        const LV2UI_Descriptor* descriptor = nullptr;
        LV2UI_Handle editor = nullptr;
        LV2UI_Widget widget = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;
        LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle self, uint32_t port, bool grabbed)
                                  { static_cast<EditorHost*> (self)->touches.emplace_back (port, grabbed); } };
        LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle self, int width, int height)
                                    { static_cast<EditorHost*> (self)->requestedSize = { width, height }; return 0; } };
    };

    const char* const parameterSymbols[] { "style", "strength", "lofi", "input", "mix", "output", "codec", "packetLoss",
                                           "voiceProcessing", "dtx", "callCodec" };

    void runABlock (Host& host)
    {
        const std::vector<std::vector<float>> silence (2, std::vector<float> (256));
        host.process (silence, { 256 });
    }
}

TEST (Lv2Editor, OpensAtItsSizeAndTellsTheHostEveryValueButNotItsOwnBack)
{
    Host host;
    ASSERT_TRUE (host.isLoaded());
    host.set ("callCodec", 4.0f);
    host.set ("mix", 70.0f);
    runABlock (host);

    EditorHost editor (host);
    ASSERT_TRUE (editor.isOpen());
    editor.runFor (std::chrono::milliseconds (500));

    EXPECT_EQ (editor.requestedSize, std::make_pair (800, 500));
    EXPECT_EQ (editor.attributes().width, 800);
    EXPECT_EQ (editor.attributes().height, 500);

    // The earlier codec port is told the codec the host set, which it follows.
    for (const std::string symbol : parameterSymbols)
    {
        const auto& written = editor.writes[Bundle::get().indexOf (symbol.c_str())];
        ASSERT_FALSE (written.empty()) << symbol;
        EXPECT_EQ (written.back(), host.get (symbol == "codec" ? "callCodec" : symbol.c_str())) << symbol;
    }

    // What the host itself moves (automation, its own controls) is not echoed back to it.
    editor.writes.clear();
    host.set ("mix", 30.0f);
    runABlock (host);
    editor.runFor (std::chrono::milliseconds (300));
    EXPECT_TRUE (editor.writes.empty());
}

// A drag on the Mix slider, as a user makes it: the host hears the new value on Mix's port,
// between a touch and a release of that port.
TEST (Lv2Editor, WritesWhatTheUserChangesBetweenATouchAndARelease)
{
    Host host;
    runABlock (host);
    EditorHost editor (host);
    ASSERT_TRUE (editor.isOpen());
    editor.runFor (std::chrono::milliseconds (500));
    editor.writes.clear();

    // The Mix slider lies at (291, 426), 218 by 22, its thumb at the right end for 100 %.
    const auto window = std::to_string (editor.window());
    int dragged = -1;
    std::thread user ([&]
    {
        dragged = std::system (("xdotool mousemove --window " + window + " 497 437 mousedown 1 sleep 0.2 mousemove --window "
                      + window + " 450 437 sleep 0.2 mousemove --window " + window + " 400 437 sleep 0.2 mouseup 1").c_str());
    });
    editor.runFor (std::chrono::milliseconds (2000));
    user.join();
    ASSERT_EQ (dragged, 0) << "xdotool could not drag";
    editor.runFor (std::chrono::milliseconds (300));

    const auto mixPort = Bundle::get().indexOf ("mix");
    ASSERT_FALSE (editor.writes[mixPort].empty());
    EXPECT_LT (editor.writes[mixPort].back(), 80.0f);
    EXPECT_GT (editor.writes[mixPort].back(), 20.0f);
    EXPECT_EQ (editor.writes.size(), 1u) << "only Mix was moved";

    const std::vector<std::pair<uint32_t, bool>> touchAndRelease { { mixPort, true }, { mixPort, false } };
    EXPECT_EQ (editor.touches, touchAndRelease);

    // Saved at once, with no block run since the drag, the state holds the new Mix.
    const auto state = host.save();
    Host restored, expected;
    restored.restore (*state);
    expected.set ("mix", editor.writes[mixPort].back());
    const std::vector<std::vector<float>> tone (2, std::vector<float> (48000, 0.25f));
    const auto restoredOutput = restored.process (tone, { 512 });
    const auto expectedOutput = expected.process (tone, { 512 });
    EXPECT_EQ (restoredOutput, expectedOutput);
}
