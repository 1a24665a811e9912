// Opens the editor's main window and runs it until it closes: the window
// options from the settings, the fonts, theme and toolkit options, the
// application object and, for a first-frame capture, its state and fixture.
#pragma once

#include "editor/settings/app_settings.h"
#include "editor/ui/piano_roll/editor_mode.h"
#include "editor/ui/platform/window_shell.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace editor::ui {

struct GuiLaunch {
    settings::AppSettings settings;
    // The command line's renderer: it holds for this launch only and never
    // reaches the settings, so a settings save keeps the file's choice.
    std::optional<settings::RendererPref> renderer;
    std::optional<std::filesystem::path> capture_path;
    std::optional<EditorMode> capture_mode; // used only with a capture path
    std::optional<std::filesystem::path> project_path;
    // What the window tells of the start: the settings' names cut, their numbers held.
    std::vector<std::string> warnings;
};

// A launch with the settings of the settings file (AppSettings::load), and
// the warnings the window shows when their names were cut or numbers that
// were not finite took their defaults.
GuiLaunch launch_with_settings();

// The window title before the first frame sets the document's.
inline constexpr std::string_view kInitialTitle = "Velmora - Singing Synthesis Editor";

// The window options for the settings: `renderer` when given, else the
// settings' renderer, OpenGL with vertical sync off for a capture; the swap interval and Vulkan present mode
// from `present_mode`; the frame latency clamped to 1..3; decorations off
// with `custom_frame`.
WindowOptions window_options(const settings::AppSettings& settings, bool capture,
                             std::optional<settings::RendererPref> renderer = std::nullopt);

// Success when the window closed normally; the window's, the renderer's or
// the creation's error otherwise.
std::expected<void, std::string> run_gui(GuiLaunch launch);

} // namespace editor::ui
