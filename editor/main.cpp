// velmora: the editor's entry point. The steps run in a fixed order: the
// panic hook, the application directories, the translation catalogue, process
// logging, the informational options, the settings and the command line's
// renderer for this launch, and the main window (retried once on OpenGL when Vulkan fails to start).
// SIGTERM, SIGINT and SIGHUP remove the editor's temporary files before they
// end it; while the window is open, SIGTERM and SIGINT close it instead.
#include "base/memory_policy.h"
#include "base/termination_signals.h"
#include "base/version.h"
#include "editor/diagnostics/panic.h"
#include "editor/paths.h"
#include "editor/settings/app_settings.h"
#include "editor/ui/application/command_line.h"
#include "editor/ui/application/launch_diagnostics.h"
#include "editor/ui/application/run_gui.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/platform/startup_steps.h"
#include "logging/process_logging.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using editor::ui::GuiLaunch;

int report_start_failure(const std::string& error) {
    fmt::print(stderr, "Error: {}\n", error);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    base::apply_memory_policy();
    editor::diagnostics::install_panic_hook();
    // A write to a peer that has gone is an error value (EPIPE), never a signal.
    std::signal(SIGPIPE, SIG_IGN);
    base::end_cleanly_on_termination_signals();
    // libcurl's global set-up is not safe to race: once, before any thread.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "velmora: the HTTP client library failed to initialise\n");
        return 1;
    }
    const editor::AppPaths paths = editor::AppPaths::discover();
    // The translation catalogue, before logging: its warnings go nowhere.
    editor::ui::foundation::install_localizer(
        editor::ui::foundation::Localizer::load(editor::ui::foundation::message_folder(paths.exe_dir)));

    if (auto logging = logging::init_process_logging("velmora", paths.data_dir, false); !logging) {
        std::string chain;
        for (const std::string& message : logging.error().messages()) {
            chain += chain.empty() ? message : ": " + message;
        }
        fmt::print(stderr, "velmora: initialize diagnostic logging failed: {}\n", chain);
    }
    editor::ui::mark_startup_step("logging started");

    const std::vector<std::string> args(argv, argv + argc);
    if (editor::ui::asks_for_help(args)) {
        fmt::print("{}", editor::ui::usage_text());
        return 0;
    }
    if (editor::ui::asks_for_version(args)) {
        fmt::print("velmora {}\n", base::kVersion);
        return 0;
    }

    GuiLaunch launch = editor::ui::launch_with_settings();
    if (std::optional<std::string> value = editor::ui::renderer_value(args)) {
        if (*value == editor::ui::kOpenGlRendererValue) {
            launch.renderer = editor::settings::RendererPref::OpenGl;
        } else if (*value == editor::ui::kVulkanRendererValue) {
            launch.renderer = editor::settings::RendererPref::Vulkan;
        } else {
            fmt::print(stderr, "velmora: unsupported renderer `{}`; use {} or {}\n", *value,
                       editor::ui::kOpenGlRendererValue, editor::ui::kVulkanRendererValue);
        }
    }
    if (editor::ui::asks_for_diagnostics(args)) {
        // The report names the renderer in effect for this launch.
        editor::settings::AppSettings in_effect = launch.settings;
        in_effect.renderer = launch.renderer.value_or(in_effect.renderer);
        fmt::print("{}", editor::diagnostics::format_support_diagnostics(
                             editor::ui::launch_diagnostics(in_effect, editor::AppPaths::discover())));
        return 0;
    }
    launch.capture_path = editor::ui::capture_path(args);
    const editor::ui::CaptureModeArgument mode = editor::ui::capture_mode(args);
    if (mode.unsupported) {
        fmt::print(stderr, "velmora: unsupported capture mode `{}`; use plan, timing, or pitch\n",
                   *mode.unsupported);
    }
    launch.capture_mode = mode.mode;
    launch.project_path = editor::ui::project_path(args);

    editor::ui::mark_startup_step("settings and command line read");
    const bool vulkan =
        launch.renderer.value_or(launch.settings.renderer) == editor::settings::RendererPref::Vulkan;
    auto shown = editor::ui::run_gui(std::move(launch));
    if (shown) {
        return 0;
    }
    if (!vulkan) {
        return report_start_failure(shown.error());
    }
    fmt::print(stderr,
               "velmora: the Vulkan renderer failed to start ({}); retrying with "
               "OpenGL. For a stable diagnostic "
               "run use --renderer={}\n",
               shown.error(), editor::ui::kOpenGlRendererValue);
    GuiLaunch fallback = editor::ui::launch_with_settings();
    fallback.settings.renderer = editor::settings::RendererPref::OpenGl;
    auto retried = editor::ui::run_gui(std::move(fallback));
    return retried ? 0 : report_start_failure(retried.error());
}
