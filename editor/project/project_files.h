// Opening a file as a score document and saving a document into a project
// file. A project file is a SQLite database with the extension "velmora"
// (any ASCII case); the score lives in it as the track row "__score__" beside
// one track definition per voice. Any other file is a legacy score file:
// opening one converts it into a ".velmora" container beside it, and the
// container is what the editor goes on with; the legacy file is never changed.
//
//     auto opened = open("song.velmora.ron");      // writes song.velmora
//     if (!opened) report(opened.error().text());
//     auto revision = save(opened->path, opened->document, 4);
//
// Every call opens its own store on the calling thread and closes it before
// it returns.
#pragma once

#include "editor/project/project_error.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/score/long_lyrics.h"
#include "editor/score/score_document.h"
#include "project_store/snapshot.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace editor::project {

struct OpenedProject {
    std::filesystem::path path; // the project opened, or the container written for a legacy file
    score::ScoreDocument document;
    project_store::ExpectedHead head;  // the committed state the document was read at
    score::CutLyrics cut;              // lyrics too long to keep, cut in `document` (the file keeps them)
    std::vector<std::string> warnings; // what the window tells of the opening: names cut, numbers held
};

// What a save left in the project file.
struct SavedProject {
    std::uint64_t revision = 0; // the new project revision
    std::int64_t head = 0;      // the snapshot the save committed
};

// Whether the path's extension is exactly seven bytes "velmora" in any ASCII
// case (".velmora" alone, a dot-file, has none).
bool is_project_path(const std::filesystem::path& path);

// The container of a legacy score file: "X.velmora.ron" (exactly this case)
// gives "X.velmora"; any other has its extension replaced by "velmora"
// (appended when there is none). In the same folder.
std::filesystem::path legacy_container_path(const std::filesystem::path& legacy);

// A project database opens as its committed score (else the autosave
// snapshot's, else the current row); a path that does not exist, or a project
// without snapshots, rows or revision, is a new document named after the
// file stem. A project whose voice definitions are of an older form, or lack
// an engine score, is saved again at once, unless lyrics or names were cut
// or numbers held to their ranges (score::bound_loaded_numbers): then the
// file is left as it is, for the user to be told before a save stores them. A legacy file's container holds
// the cut lyrics; the legacy file keeps them.
std::expected<OpenedProject, ProjectError> open(const std::filesystem::path& path);

// save_with_settings with every stage on the CPU and `threads` workers.
std::expected<std::uint64_t, ProjectError> save(const std::filesystem::path& path,
                                                const score::ScoreDocument& score, std::size_t threads);

// Stages the document as a "manual" snapshot, commits it and checkpoints the
// journal; returns the new project revision. When the file did not exist
// before and the save fails, the file and its "-wal" and "-shm" files are
// removed.
std::expected<std::uint64_t, ProjectError> save_with_settings(const std::filesystem::path& path,
                                                              const score::ScoreDocument& score,
                                                              const VocalRenderSettings& settings);

// save_with_settings, telling the snapshot it committed. With `started_from`
// (the state the document was opened or last saved at), the save replaces
// only that state: when another save committed to the file since, it fails
// with the store's HeadMoved, the file's committed state stays as the other
// save left it, and the file is never removed.
std::expected<SavedProject, ProjectError> save_over(const std::filesystem::path& path,
                                                    const score::ScoreDocument& score,
                                                    const VocalRenderSettings& settings,
                                                    std::optional<project_store::ExpectedHead> started_from);

// Whether a save failed because another save committed to the file first.
bool is_head_moved(const ProjectError& error);

} // namespace editor::project
