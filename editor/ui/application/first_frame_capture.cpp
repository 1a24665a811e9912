/*
 * Carries a one-shot screen capture across frames in the app's own fields: the path marks it
 * pending, the countdown delays it and the flag records the request. The frame update runs
 * take_capture near its start and advance_capture at its end, so a picture is taken up in a later
 * frame than the one that asked.
 */
#include "editor/ui/application/first_frame_capture.h"

#include "editor/ui/platform/png_file.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>

namespace editor::ui {

void take_capture(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands, std::FILE* err) {
    const ScreenshotTaken* shot = nullptr;
    for (const InputEvent& event : input.events) {
        if ((shot = std::get_if<ScreenshotTaken>(&event)) != nullptr) {
            break;
        }
    }
    if (shot == nullptr) {
        return;
    }
    // Emptying the path before the write makes this a single attempt: even after a failure,
    // advance_capture returns early.
    std::optional<std::filesystem::path> path = std::exchange(app.capture_path, std::nullopt);
    if (!path) {
        return;
    }
    // A null image becomes an error value, so it shares the failure report below.
    auto written = shot->image ? write_png_file(*path, *shot->image)
                               : std::expected<void, std::string>(std::unexpect, "no picture was delivered");
    if (written) {
        fmt::print(err, "velmora: debug screen capture written to {}\n", path->string());
    } else {
        fmt::print(err, "velmora: debug screen capture failed: {}\n", written.error());
    }
    std::fflush(err);
    commands.close = true;
}

void advance_capture(VelmoraApp& app, ViewportCommands& commands) {
    // The countdown starts once the atlas has every glyph: the worker that
    // bakes the CJK glyphs asks for the frame that adds them.
    if (!app.capture_path || app.capture_requested || app.cjk_glyphs.pending()) {
        return;
    }
    if (app.capture_countdown > 0) {
        --app.capture_countdown;
        // Zero replaces any longer delay set earlier in the frame; an idle window could otherwise
        // stall the countdown.
        commands.repaint_after = std::chrono::milliseconds(0);
        return;
    }
    commands.screenshot = true;
    // The path stays set until the picture arrives, so this flag alone stops a second request
    // meanwhile.
    app.capture_requested = true;
}

} // namespace editor::ui
