// The window options run_gui derives from the settings and a capture.
#include "editor/ui/application/run_gui.h"

#include <gtest/gtest.h>

namespace {

using editor::settings::PresentModePref;
using editor::settings::RendererPref;
using editor::ui::PresentMode;
using editor::ui::RendererKind;

// Runs a table of settings through window_options and checks three results per row. The swap
// interval follows the present mode: AutoVsync, Fifo and FifoRelaxed expect vsync on, while
// AutoNoVsync, Mailbox and Immediate expect it off.
TEST(WindowOptions, RendererSwapIntervalAndPresentMode) {
    // The first three fields go in, the last three are expected back.
    struct Case {
        RendererPref renderer;
        PresentModePref present;
        bool capture;
        RendererKind kind;
        bool vsync;
        PresentMode mode;
    };
    const Case cases[] = {
        {RendererPref::OpenGl, PresentModePref::AutoVsync, false, RendererKind::OpenGl, true,
         PresentMode::AutoVsync},
        {RendererPref::OpenGl, PresentModePref::Fifo, false, RendererKind::OpenGl, true, PresentMode::Fifo},
        {RendererPref::OpenGl, PresentModePref::FifoRelaxed, false, RendererKind::OpenGl, true,
         PresentMode::FifoRelaxed},
        {RendererPref::OpenGl, PresentModePref::AutoNoVsync, false, RendererKind::OpenGl, false,
         PresentMode::AutoNoVsync},
        {RendererPref::Vulkan, PresentModePref::Mailbox, false, RendererKind::Vulkan, false,
         PresentMode::Mailbox},
        {RendererPref::Vulkan, PresentModePref::Immediate, false, RendererKind::Vulkan, false,
         PresentMode::Immediate},
        // A capture runs on OpenGL without vertical sync, whatever the settings.
        {RendererPref::Vulkan, PresentModePref::AutoVsync, true, RendererKind::OpenGl, false,
         PresentMode::AutoVsync},
        {RendererPref::OpenGl, PresentModePref::Fifo, true, RendererKind::OpenGl, false, PresentMode::Fifo},
    };
    for (const Case& c : cases) {
        // Names the failing row, since the EXPECT checks carry on through the table; the scoped
        // enums need the casts to print as numbers.
        SCOPED_TRACE(testing::Message()
                     << int(c.renderer) << " " << int(c.present) << " capture " << c.capture);
        // Built anew for each row, so no value carries over from the row before.
        editor::settings::AppSettings settings;
        settings.renderer = c.renderer;
        settings.present_mode = c.present;
        const editor::ui::WindowOptions options = editor::ui::window_options(settings, c.capture);
        EXPECT_EQ(options.renderer, c.kind);
        EXPECT_EQ(options.vsync, c.vsync);
        // The present mode passes through unchanged even in a capture: the last row keeps Fifo
        // although its vsync is false.
        EXPECT_EQ(options.present_mode, c.mode);
    }
}

TEST(WindowOptions, FixedSizeIdIconDecorationsAndLatency) {
    struct Case {
        std::uint32_t latency;
        std::uint32_t clamped;
        bool custom_frame;
    };
    // Latency is held to 1..3: 0 rises to 1, 7 drops to 3, and 1, 2 and 3 stay. The frame flag
    // alternates so that both states are covered.
    const Case cases[] = {{0, 1, true}, {1, 1, false}, {2, 2, true}, {3, 3, false}, {7, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        editor::settings::AppSettings settings;
        settings.max_frame_latency = c.latency;
        settings.custom_frame = c.custom_frame;
        const editor::ui::WindowOptions options = editor::ui::window_options(settings, false);
        EXPECT_EQ(options.frame_latency, c.clamped);
        // A custom frame replaces the system's decorations, so the two flags are opposites.
        EXPECT_EQ(options.decorations, !c.custom_frame);
        EXPECT_EQ(options.width, 1280);
        EXPECT_EQ(options.height, 800);
        EXPECT_EQ(options.app_id, "velmora");
        EXPECT_TRUE(options.title.starts_with("Velmora - "));
        // The embedded icon is a PNG.
        ASSERT_GT(options.icon_png.size(), 8u);
        // The length is explicit because the icon bytes are not a terminated string; the size
        // assertion before it ends the test rather than let this read past a short icon.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(options.icon_png.data()), 8),
                  "\x89PNG\r\n\x1a\n");
    }
}

} // namespace
