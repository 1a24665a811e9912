#include "editor/ui/application/run_gui.h"

#include "editor/held_numbers.h"
#include "editor/long_names.h"
#include "editor/ui/application/first_frame_capture.h"
#include "editor/ui/application/missing_cjk_glyphs.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/foundation/desktop_opener.h"
#include "editor/ui/platform/startup_steps.h"
#include "editor/ui/platform/texture_uploader.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"

#include "base/termination_signals.h"

#include <fmt/format.h>
#include <imgui.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace editor::ui {

namespace {

PresentMode present_mode_of(settings::PresentModePref mode) {
    switch (mode) {
    case settings::PresentModePref::AutoVsync:
        return PresentMode::AutoVsync;
    case settings::PresentModePref::AutoNoVsync:
        return PresentMode::AutoNoVsync;
    case settings::PresentModePref::Fifo:
        return PresentMode::Fifo;
    case settings::PresentModePref::FifoRelaxed:
        return PresentMode::FifoRelaxed;
    case settings::PresentModePref::Mailbox:
        return PresentMode::Mailbox;
    case settings::PresentModePref::Immediate:
        return PresentMode::Immediate;
    }
    return PresentMode::Fifo;
}

// Whether the first frame shows text drawn with CJK glyphs: the document's
// name, its voices' names and its lyrics, the lyrics to fill in, the status
// line or the project's path.
bool shows_cjk_text(const VelmoraApp& app) {
    if (draws_cjk_glyphs(app.status) || draws_cjk_glyphs(app.batch_lyrics) ||
        (app.project_path && draws_cjk_glyphs(app.project_path->string()))) {
        return true;
    }
    const score::ScoreDocument& document = *app.document;
    if (draws_cjk_glyphs(document.name)) {
        return true;
    }
    for (const score::VocalCast& cast : document.casts) {
        if (draws_cjk_glyphs(cast.name)) {
            return true;
        }
    }
    for (const score::Note& note : document.notes) {
        if (note.lyric && draws_cjk_glyphs(*note.lyric)) {
            return true;
        }
    }
    return false;
}

} // namespace

WindowOptions window_options(const settings::AppSettings& settings, bool capture,
                             std::optional<settings::RendererPref> renderer) {
    WindowOptions options;
    options.title = std::string(kInitialTitle);
    options.app_id = "velmora";
    options.width = 1280;
    options.height = 800;
    options.decorations = !settings.custom_frame;
    options.icon_png = embedded_assets().icon_png;
    options.renderer = capture || renderer.value_or(settings.renderer) == settings::RendererPref::OpenGl
                           ? RendererKind::OpenGl
                           : RendererKind::Vulkan;
    const bool vsync = settings.present_mode == settings::PresentModePref::AutoVsync ||
                       settings.present_mode == settings::PresentModePref::Fifo ||
                       settings.present_mode == settings::PresentModePref::FifoRelaxed;
    options.vsync = vsync && !capture;
    options.present_mode = present_mode_of(settings.present_mode);
    options.frame_latency = clamp_frame_latency(settings.max_frame_latency);
    return options;
}

GuiLaunch launch_with_settings() {
    GuiLaunch launch;
    std::size_t names_cut = 0;
    std::size_t numbers_held = 0;
    launch.settings = settings::AppSettings::load(&names_cut, &numbers_held);
    if (names_cut > 0) {
        launch.warnings.push_back(fmt::format("Settings: {}", long_names_notice(names_cut)));
    }
    if (numbers_held > 0) {
        launch.warnings.push_back(fmt::format("Settings: {}", held_numbers_notice(numbers_held)));
    }
    return launch;
}

std::expected<void, std::string> run_gui(GuiLaunch launch) {
    WindowOptions options = window_options(launch.settings, launch.capture_path.has_value(), launch.renderer);
    // The application of the window's frames, which owns the atlas's CJK
    // bake; it ends before the window's toolkit context and SDL.
    std::weak_ptr<VelmoraApp> shown;
    // The CJK glyphs, baked while the first frames show, join the atlas
    // between two frames.
    options.before_frame = [&shown] {
        const std::shared_ptr<VelmoraApp> app = shown.lock();
        if (!app || !app->cjk_glyphs.pending()) {
            return;
        }
        const std::expected<bool, std::string> added = app->cjk_glyphs.add();
        if (!added) {
            tell_missing_cjk_glyphs(*app, added.error());
        } else if (*added) {
            mark_startup_step("CJK glyphs added");
        }
        tell_missing_cjk_glyphs(*app, app->cjk_glyphs.take_failure());
    };
    struct EndOpeners {
        ~EndOpeners() { foundation::end_desktop_openers(); }
    } end_openers;
    // While the window is open, SIGTERM and SIGINT close it as its close
    // button does: the window system turns them into its quit event, and
    // takes over only a signal left to its default action. The close lets
    // the running job end, so nothing is left half written. Before and after
    // the window they end the editor as SIGHUP always does.
    base::give_termination_signals_back({SIGTERM, SIGINT});
    struct TakeSignalsBack {
        ~TakeSignalsBack() { base::end_cleanly_on_termination_signals(); }
    } take_signals_back;
    // The fonts' bytes and glyphs are made while the window opens; the
    // creation callback installs them.
    FontsAhead fonts_ahead;
    return run_window(
        options,
        [&launch, &fonts_ahead, &shown](RepaintHandle window) -> std::expected<FrameFunction, std::string> {
            ImGuiIO& io = ImGui::GetIO();
            auto fonts =
                install_fonts_deferring_cjk(*io.Fonts, fonts_ahead.take(), [window] { window.request(); });
            if (!fonts) {
                return std::unexpected(fonts.error());
            }
            mark_startup_step("fonts installed");
            apply_light_theme(ImGui::GetStyle());
            // Less texture memory: the atlas is only as tall as its glyphs need.
            io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
            AppStart start;
            start.project_path = launch.project_path;
            start.warnings = launch.warnings;
            std::shared_ptr<VelmoraApp> app = VelmoraApp::with_settings(launch.settings, std::move(start));
            app->cjk_glyphs = std::move(fonts->cjk);
            const FontSet& set = fonts->fonts;
            // The roll's text is 8 to 11.5 points: drawn from the smallest baked size.
            app->roll_fonts =
                PianoRollSurface{set.font(FontFamily::Proportional, 11), set.font(FontFamily::Phosphor, 11)};
            app->roll_fonts.mono_font = set.font(FontFamily::Monospace, 11);
            app->portraits.uploader = &window_texture_uploader();
            app->repaint = std::make_shared<const workers::GuiContext>(
                workers::GuiContext{[window] { window.request(); }});
            if (launch.capture_path) {
                app->capture_countdown = kCaptureCountdown;
                app->setup_open = false;
                if (launch.capture_mode) {
                    install_capture_fixture(*app, *launch.capture_mode);
                }
            }
            app->capture_path = launch.capture_path;
            mark_startup_step("application constructed");
            // What the first frame shows in CJK glyphs is drawn with them
            // from that frame on.
            if (shows_cjk_text(*app)) {
                const std::expected<bool, std::string> added = app->cjk_glyphs.finish();
                if (!added) {
                    return std::unexpected(added.error());
                }
                if (*added) {
                    mark_startup_step("CJK glyphs added");
                }
                tell_missing_cjk_glyphs(*app, app->cjk_glyphs.take_failure());
            }
            shown = app;
            return [app](const FrameInput& input, ViewportCommands& commands) { app->ui(input, commands); };
        });
}

} // namespace editor::ui
