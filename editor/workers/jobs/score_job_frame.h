// What the score import and export jobs share: which notes are sung, the
// lyrics line of an imported score, the voice channels it uses, the dialog
// filters and proposed names of plug-in formats, the whole-file read, and the
// cancel check.
//
// Exported files are written with base::write_file_atomically, so that a
// failed export leaves the user's earlier file as it was.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/note.h"
#include "editor/workers/host/dialog_pick.h"
#include "editor/workers/jobs/run_io_job.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::workers {

// A score file's bytes, shared read-only between the jobs that inspect and
// import it.
using ScoreBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Whether the running job was asked to stop: a non-zero cancel level.
bool cancel_requested(const JobContext& context);

// A note with sung text: a lyric that, trimmed of Unicode white space, is
// neither empty nor one of the melisma marks "+" and "-".
bool is_vocal_note(const score::Note& note);
std::uint64_t count_vocal_notes(std::span<const score::Note> notes);

// The lyrics of the vocal notes as stored (untrimmed), ordered by start tick
// and then note id, joined by one space; none when no note is vocal.
std::optional<std::string> lyrics_line(std::span<const score::Note> notes);

// The distinct channels of the notes, ascending.
std::vector<score::MidiChannel> note_channels(std::span<const score::Note> notes);

// A plug-in format's dialog filter: its label, or "Plugin format" when the
// label is empty; its extensions, or `fallback_extension` alone when it has
// none ("bin" for imports, "txt" for exports).
inline constexpr std::string_view kPluginFormatFilterName = "Plugin format";
inline constexpr std::string_view kPluginImportFallbackExtension = "bin";
inline constexpr std::string_view kPluginExportFallbackExtension = "txt";
std::string format_filter_name(std::string_view label);
std::vector<std::string> format_filter_extensions(std::span<const std::string> extensions,
                                                  std::string_view fallback_extension);

// The name an export's save dialog proposes: `suggested_name` unchanged when
// it holds a "." anywhere, else "{suggested_name}.{first extension}" ("txt"
// when there is none).
std::string proposed_export_name(std::string_view suggested_name, std::span<const std::string> extensions);

// The whole file, or the failure message "Read failed: {}" with the system's
// error text; a named pipe, a device or a folder is not opened for reading,
// and a file over score::kScoreFileLimit is not read.
std::expected<ScoreBytes, std::string> read_score_file(const std::filesystem::path& path);

// A score file chosen in an open dialog and read whole.
struct PickedScoreFile {
    std::filesystem::path path;
    ScoreBytes bytes;
};

// Opens the dialog, then checks for a cancel, reads the chosen file and
// checks again; the job's end (Cancelled, or Failed with the dialog's error
// or "Read failed: {}") when one of these stops it.
std::expected<PickedScoreFile, IoResult> pick_and_read_score_file(DialogPick pick, const JobContext& context);

} // namespace editor::workers
