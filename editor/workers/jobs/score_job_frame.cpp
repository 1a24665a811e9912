/*
 * Answers questions about a score's notes, builds the names and extensions that file dialogs show,
 * and reads a chosen score file into shared bytes. The count and the lyrics line use one test for
 * sung text, so they agree on which notes they take in. pick_and_read_score_file joins the dialog,
 * the cancel checks and the read into one sequence, and hands back an early end as a finished job
 * result that the calling job can return as it is.
 */
#include "editor/workers/jobs/score_job_frame.h"

#include "base/read_file.h"
#include "base/white_space.h"
#include "editor/score/score_load.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/dialog_stop.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::workers {

// The level is loaded afresh on each call and every non-zero level counts alike, so a job notices
// a cancel only at the points where it calls this.
bool cancel_requested(const JobContext& context) {
    return context.cancel_level.load() != 0;
}

bool is_vocal_note(const score::Note& note) {
    if (!note.lyric) {
        return false;
    }
    // Trimming serves the test only: " + " is judged as "+" and a lyric of spaces as empty. The
    // whole text is compared, so "+a" still counts as sung.
    const std::string_view text = base::trim_white_space(*note.lyric);
    return !text.empty() && text != "+" && text != "-";
}

std::uint64_t count_vocal_notes(std::span<const score::Note> notes) {
    return static_cast<std::uint64_t>(std::ranges::count_if(notes, is_vocal_note));
}

std::optional<std::string> lyrics_line(std::span<const score::Note> notes) {
    std::vector<const score::Note*> order;
    order.reserve(notes.size());
    for (const score::Note& note : notes) {
        order.push_back(&note);
    }
    // Ticks decide first, ids break ties: notes (tick 480, id 2), (0, 7), (480, 1) come out as ids
    // 7, 1, 2. Pointers are sorted because the caller's notes are read only.
    std::ranges::stable_sort(order, [](const score::Note* a, const score::Note* b) {
        if (a->start_tick != b->start_tick) {
            return a->start_tick < b->start_tick;
        }
        return a->id < b->id;
    });
    std::optional<std::string> line;
    for (const score::Note* note : order) {
        if (!is_vocal_note(*note)) {
            continue;
        }
        if (line) {
            *line += ' ';
            *line += *note->lyric;
        } else {
            line = *note->lyric;
        }
    }
    return line;
}

std::vector<score::MidiChannel> note_channels(std::span<const score::Note> notes) {
    std::vector<score::MidiChannel> channels;
    for (const score::Note& note : notes) {
        channels.push_back(note.channel);
    }
    // std::ranges::unique drops only neighbouring equals, so the sort must come first: 3, 0, 3
    // becomes 0, 3, 3 and then 0, 3.
    std::ranges::sort(channels);
    const auto [first, last] = std::ranges::unique(channels);
    channels.erase(first, last);
    return channels;
}

std::string format_filter_name(std::string_view label) {
    return std::string(label.empty() ? kPluginFormatFilterName : label);
}

std::vector<std::string> format_filter_extensions(std::span<const std::string> extensions,
                                                  std::string_view fallback_extension) {
    if (extensions.empty()) {
        return {std::string(fallback_extension)};
    }
    return {extensions.begin(), extensions.end()};
}

std::string proposed_export_name(std::string_view suggested_name, std::span<const std::string> extensions) {
    if (suggested_name.find('.') != std::string_view::npos) {
        return std::string(suggested_name);
    }
    // With extensions "mid" and "kar", "song" becomes "song.mid", while "take.2" has already been
    // returned unchanged above.
    const std::string_view first =
        extensions.empty() ? kPluginExportFallbackExtension : std::string_view(extensions.front());
    return fmt::format("{}.{}", suggested_name, first);
}

std::expected<ScoreBytes, std::string> read_score_file(const std::filesystem::path& path) {
    auto text = base::read_file(path, score::kScoreFileLimit);
    if (!text) {
        return std::unexpected(fmt::format("Read failed: {}", text.error().message));
    }
    return std::make_shared<const std::vector<std::uint8_t>>(text->begin(), text->end());
}

std::expected<PickedScoreFile, IoResult> pick_and_read_score_file(DialogPick pick,
                                                                  const JobContext& context) {
    auto chosen = WorkerHost::pick_file(std::move(pick));
    // Must come before the path is taken: the double dereference below needs a dialog that
    // succeeded and a path that was chosen.
    if (auto stop = dialog_stop(chosen)) {
        return std::unexpected(std::move(*stop));
    }
    // The dialog may have stood open for long, so a cancel made meanwhile is honoured before the
    // file is read.
    if (cancel_requested(context)) {
        return std::unexpected(result::Cancelled{});
    }
    std::filesystem::path path = std::move(**chosen);
    auto bytes = read_score_file(path);
    if (!bytes) {
        return std::unexpected(result::Failed{std::move(bytes.error())});
    }
    // A cancel that arrives during the read discards the bytes; a read that failed has already
    // been reported as Failed, even if a cancel came too.
    if (cancel_requested(context)) {
        return std::unexpected(result::Cancelled{});
    }
    return PickedScoreFile{std::move(path), std::move(*bytes)};
}

} // namespace editor::workers
