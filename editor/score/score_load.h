// Opening legacy score files and repairing every freshly read score.
#pragma once

#include "base/io_error.h"
#include "base/json_reader.h"
#include "base/read_file.h"
#include "editor/score/score_document.h"

#include <expected>
#include <filesystem>
#include <string>

namespace editor::score {

// Why a legacy score file did not load: the file could not be read as UTF-8
// text, or the JSON reader's error (also for a file whose object-notation
// reading failed first).
struct ScoreLoadError {
    enum class Kind { Io, Json };
    Kind kind = Kind::Io;
    base::IoError io;     // Kind::Io
    base::JsonError json; // Kind::Json

    // The failing reader's message: the I/O error's text, or
    // "{message} at line {l} column {c}".
    std::string text() const;
};

// The largest score file read (a legacy score, a MIDI or MusicXML file, a
// plug-in's format). 100,000 notes that each carry a lyric, phones, boundary
// offsets, a 16-point pitch curve and a vibrato are about 220 MB as score
// text and 330 MB as indented legacy JSON; MIDI and MusicXML hold less a note.
inline constexpr base::FileLimit kScoreFileLimit{512 * 1024 * 1024, "a score file"};

// Reads a legacy score file (a regular file within kScoreFileLimit: a named
// pipe, a device or a folder is not opened for reading). A file whose
// extension (after the last dot of its name, a leading dot starting none) is
// "json" in any ASCII case is read as JSON only; any other as score text first and, when that fails, as JSON,
// the JSON error being the one reported. A loaded score is normalised.
std::expected<ScoreDocument, ScoreLoadError> load_score(const std::filesystem::path& path);

// Repairs a score just read from a file or a project, in this order: pads
// the casts to 16 with default casts; sets next_id to the largest note id
// plus one (saturating; 1 without notes); limits note channels to 15; turns
// pitch influence on, at the tone weight clamped to 0..1, for casts with a
// tone weight but no policy; resolves overlapping notes; sorts the notes.
void normalize_loaded(ScoreDocument& score);

} // namespace editor::score
