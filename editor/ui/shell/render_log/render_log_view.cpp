/*
 * Turns the render progress model into plain values for drawing and applies the window's clicks
 * back to it. render_log_view formats the header and collects the log positions that pass both
 * filters; render_log_row then makes the display texts of one such entry. Filtering and copying
 * work on the stored texts and shortening happens in render_log_row, so a search can find parts of
 * a path that the row hides. Clearing through apply_render_log_actions makes the positions in an
 * earlier view stale.
 */
#include "editor/ui/shell/render_log/render_log_view.h"

#include "base/unicode.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::ui::render_log {

namespace {

constexpr std::array<LevelLook, 4> kLevelLooks = {{
    {"dbg", 148, 163, 184},
    {"info", 100, 116, 139},
    {"warn", 217, 119, 6},
    {"err", 239, 68, 68},
}};

constexpr std::array<std::string_view, kLevelFilterCount> kLevelFilterIds = {
    "log-filter-all", "log-filter-debug", "log-filter-info", "log-filter-warn", "log-filter-error",
};

// Whether `haystack` contains `needle` (already lowered), ASCII letters of
// the haystack compared as lower case.
bool contains_lowered(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) {
        return false;
    }
    // The size check above must come first: these sizes are unsigned, so a longer needle would
    // wrap the difference to a huge value. With 5 bytes and a needle of 3, `last` is 2 and the
    // starts tried are 0, 1 and 2.
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        std::size_t k = 0;
        while (k < needle.size() && base::ascii_lower(haystack[at + k]) == needle[k]) {
            ++k;
        }
        if (k == needle.size()) {
            return true;
        }
    }
    return false;
}

} // namespace

const LevelLook& level_look(std::uint8_t level) {
    // The index is capped at the last row, so level 7 reads row 3, "err".
    return kLevelLooks[std::min<std::size_t>(level, kLevelLooks.size() - 1)];
}

std::string_view level_filter_id(std::uint8_t filter) {
    return kLevelFilterIds[std::min<std::size_t>(filter, kLevelFilterIds.size() - 1)];
}

bool level_passes(std::uint8_t filter, std::uint8_t level) {
    switch (filter) {
    case 0:
    case 1:
        // Level 0 is the lowest, so the debug choice hides nothing and gives the same rows as
        // "all".
        return true;
    case 2:
        return level >= 1;
    case 3:
        return level >= 2;
    default:
        return level >= 3;
    }
}

std::string filter_needle(std::string_view filter) {
    return base::ascii_lowercase(base::trim_white_space(filter));
}

bool text_passes(const shell::RenderLogEntry& entry, std::string_view needle) {
    // The empty needle is tested first, so an unfiltered log skips the search.
    return needle.empty() || contains_lowered(entry.text, needle) ||
           (entry.detail && contains_lowered(*entry.detail, needle));
}

std::string copy_line(const shell::RenderLogEntry& entry) {
    std::string detail;
    if (entry.detail) {
        detail = fmt::format(" [{}]", *entry.detail);
    }
    // The widths are minimums: 1234.6 becomes "   1235ms", and a longer number pushes the rest of
    // the line to the right instead of being cut.
    return fmt::format("{:>7.0f}ms {:>4}{} {}", entry.elapsed_ms, level_look(entry.level).label, detail,
                       entry.text);
}

std::string copy_all_text(const shell::RenderProgress& progress) {
    std::string out;
    bool first = true;
    for (const shell::RenderLogEntry& entry : progress.log) {
        if (!first) {
            out += '\n';
        }
        first = false;
        out += copy_line(entry);
    }
    return out;
}

RenderLogView render_log_view(const shell::RenderProgress& progress) {
    RenderLogView view;
    view.header.status = progress.status;
    // The clamp comes before the scaling, so a forced fraction of 1.7 reads "100%"; 0.456 reads
    // "46%".
    view.header.percent = fmt::format("{:.0f}%", std::clamp(progress.shown_fraction(), 0.0f, 1.0f) * 100.0f);
    if (progress.engine_version) {
        view.header.engine = fmt::format("engine {}", *progress.engine_version);
    }
    view.dropped = progress.dropped;
    view.empty = progress.log.empty();
    // Lowered once here because text_passes expects a prepared needle and lowers the entry's side
    // alone.
    const std::string needle = filter_needle(progress.log_filter);
    view.rows.reserve(progress.log.size());
    for (std::size_t k = 0; k < progress.log.size(); ++k) {
        const shell::RenderLogEntry& entry = progress.log[k];
        if (level_passes(progress.level_filter, entry.level) && text_passes(entry, needle)) {
            // Positions, not copies: they hold only as long as the log is unchanged.
            view.rows.push_back(static_cast<std::uint32_t>(k));
        }
    }
    return view;
}

RenderLogRow render_log_row(const shell::RenderLogEntry& entry, const HomeLookup& home) {
    RenderLogRow row;
    row.elapsed = fmt::format("{:>5.0f}ms", entry.elapsed_ms);
    row.level = entry.level;
    if (entry.detail) {
        row.detail = shorten_detail(*entry.detail);
        row.detail_shortened = *row.detail != *entry.detail;
    }
    row.text = shorten_paths(entry.text, home);
    row.text_shortened = row.text != entry.text;
    return row;
}

std::optional<std::string> apply_render_log_actions(shell::RenderProgress& progress,
                                                    const RenderLogActions& actions) {
    std::optional<std::string> clipboard;
    // Copying precedes clearing, so when both are set the clipboard still gets the entries.
    if (actions.copy_all) {
        clipboard = copy_all_text(progress);
    }
    if (actions.clear) {
        progress.log.clear();
        progress.dropped = 0;
    }
    if (actions.level_filter) {
        // An unset choice keeps the current filter, since 0 is itself a choice ("all"). Larger
        // values are stored as 4.
        progress.level_filter = std::min<std::uint8_t>(*actions.level_filter, kLevelFilterCount - 1);
    }
    return clipboard;
}

} // namespace editor::ui::render_log
