// What the render log window shows of the render progress model, as plain
// values: the header texts, the dropped-lines count, which entries pass the
// level and text filters, and each shown row's texts; and the reducer that
// applies the window's clicks to the model. The window itself
// (render_log_window.h) only draws these.
#pragma once

#include "editor/shell/render_progress.h"
#include "editor/ui/shell/render_log/path_shortening.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui::render_log {

struct LevelLook {
    std::string_view label; // "dbg", "info", "warn", "err"
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// By entry level 0..3; a level above 3 is shown as an error.
const LevelLook& level_look(std::uint8_t level);

// The colours of the secondary texts and of the percentage.
inline constexpr LevelLook kMutedText{"", 100, 116, 139};
inline constexpr LevelLook kPercentText{"", 59, 130, 246};

// The level filter's choices by value 0..4: all, debug, info, warn, error.
inline constexpr std::size_t kLevelFilterCount = 5;
std::string_view level_filter_id(std::uint8_t filter);

// Whether an entry of `level` shows under the level filter `filter`.
bool level_passes(std::uint8_t filter, std::uint8_t level);

// The text filter's needle: the filter trimmed of white space with ASCII
// letters lowered; empty means no text filter.
std::string filter_needle(std::string_view filter);

// Whether the entry passes the text filter: its text or its detail contains
// the needle, ASCII letters compared without case. The stored texts are
// matched, before any shortening.
bool text_passes(const shell::RenderLogEntry& entry, std::string_view needle);

// "{:>7.0f}ms {:>4}{} {}": the entry for the clipboard, detail in brackets.
std::string copy_line(const shell::RenderLogEntry& entry);
// Every entry, oldest first, whatever the filters, joined by line feeds.
std::string copy_all_text(const shell::RenderProgress& progress);

struct RenderLogHeader {
    std::string status;
    std::string percent;               // "{:.0f}%" of the shown fraction
    std::optional<std::string> engine; // "engine {}"
};

struct RenderLogView {
    RenderLogHeader header;
    std::uint64_t dropped = 0;       // the dropped-lines line shows when above 0
    bool empty = false;              // the log holds nothing: "logs-empty"
    std::vector<std::uint32_t> rows; // log positions of the shown entries, oldest first
};

// The window's content for this frame.
RenderLogView render_log_view(const shell::RenderProgress& progress);

struct RenderLogRow {
    std::string elapsed; // "{:>5.0f}ms"
    std::uint8_t level = 0;
    std::optional<std::string> detail; // the shortened detail
    bool detail_shortened = false;     // hovering shows the whole detail
    std::string text;                  // the text with its paths shortened
    bool text_shortened = false;       // hovering shows the stored text
};

RenderLogRow render_log_row(const shell::RenderLogEntry& entry, const HomeLookup& home = environment_home);

// The window's clicks and choices in one frame.
struct RenderLogActions {
    bool copy_all = false;
    bool clear = false;
    std::optional<std::uint8_t> level_filter = std::nullopt;
};

// Applies them; the text for the clipboard when copy-all was clicked.
std::optional<std::string> apply_render_log_actions(shell::RenderProgress& progress,
                                                    const RenderLogActions& actions);

} // namespace editor::ui::render_log
