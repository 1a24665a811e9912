/*
 * Turns the frame statistics and the lane snapshot into the finished texts of the developer tools
 * window, translated into the given language. It draws nothing and keeps no state; the one
 * function that changes anything flips the flags behind the clicked checkboxes.
 */
#include "editor/ui/shell/dev_tools/dev_tools_view.h"

#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>

namespace editor::ui::dev_tools {

std::optional<std::string> frame_time_line(const shell::FrameMsStats& stats) {
    if (!stats.last_frame_ms) {
        return std::nullopt;
    }
    std::string line = fmt::format("gui frame {:.2f}", *stats.last_frame_ms);
    // The rolling figures are appended only when there is a summary; otherwise the line ends after
    // the last frame's time.
    if (const std::optional<shell::FrameMsSummary> summary = stats.summary()) {
        fmt::format_to(std::back_inserter(line),
                       " / avg[10s] {:.2f} / p99[10s] {:.2f} / mi[10s] {:.2f} / ma[10s] {:.2f}",
                       summary->mean, summary->p99, summary->min, summary->max);
    }
    return line;
}

DevToolsView dev_tools_view(const shell::FrameMsStats& stats, const DevToolsSnapshot& snapshot,
                            settings::UiLanguage language) {
    using foundation::tr_message;
    DevToolsView view;
    view.frame_line = frame_time_line(stats);
    view.cache_summary = tr_message(language, i18n::UiMessage("dev-tools-cache-summary")
                                                  .with("hits", snapshot.cache_hits)
                                                  .with("misses", snapshot.cache_misses));
    for (std::size_t k = 0; k < snapshot.running.size(); ++k) {
        if (k > 0) {
            view.running_line += " - ";
        }
        view.running_line += tr_message(language, snapshot.running[k]);
    }
    if (snapshot.running.empty()) {
        view.running_line = foundation::tr_id(language, "dev-tools-idle");
    }
    // Collapsed jobs alone are enough: with none pending and 3 collapsed, the summary appears
    // above an empty list.
    if (!snapshot.pending.empty() || snapshot.collapsed != 0) {
        view.pending_summary = tr_message(language, i18n::UiMessage("dev-tools-pending-summary")
                                                        .with("pending", snapshot.pending.size())
                                                        .with("collapsed", snapshot.collapsed));
    }
    for (std::size_t k = 0; k < snapshot.pending.size(); ++k) {
        // Numbers run on across the lanes, so they give the place in the whole list, not in one
        // lane.
        view.pending_lines.push_back(
            fmt::format("{} - {}", k + 1, tr_message(language, snapshot.pending[k])));
    }
    return view;
}

// Exclusive or flips a flag when its toggle is true and leaves it alone when false, so default
// toggles change nothing.
void apply_dev_tools_toggles(DevToolsState& state, bool& log_open, const DevToolsToggles& toggles) {
    state.show_toolkit_settings ^= toggles.toolkit_settings;
    state.show_toolkit_inspection ^= toggles.toolkit_inspection;
    state.show_toolkit_memory ^= toggles.toolkit_memory;
    log_open ^= toggles.render_log;
}

} // namespace editor::ui::dev_tools
