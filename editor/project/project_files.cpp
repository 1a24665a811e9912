/*
 * Opens and saves projects kept as databases, and turns legacy score files into such databases.
 * Opening finds the score, parses it, brings its lyrics, names and numbers within limits in place,
 * and returns it with the notices for the window and the head a later save can name. Handing that
 * head to save_over ties the commit to the state the caller started from. Saves all go through
 * save_over, which opens a store of its own, so open_database closes its store before calling it.
 */
#include "editor/project/project_files.h"

#include "editor/held_numbers.h"
#include "editor/long_names.h"
#include "editor/project/model_path.h"
#include "editor/project/staging.h"
#include "editor/score/loaded_numbers.h"
#include "editor/score/long_lyrics.h"
#include "editor/score/long_score_names.h"
#include "editor/score/score_load.h"
#include "editor/score/score_text.h"
#include "editor/score/voices.h"

#include "base/file_operations.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "logging/process_logging.h"
#include "project_store/default_workers.h"
#include "project_store/project_store.h"
#include "project_store/track_definition.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>

namespace editor::project {

namespace fs = std::filesystem;
namespace ps = project_store;

namespace {

constexpr std::string_view kLegacyScoreSuffix = ".velmora.ron";

// The extension of a plain last component: after its last dot, unless that
// dot is the name's first character.
std::optional<std::string_view> extension_of(std::string_view name) {
    // "song.velmora" gives "velmora" and "song." gives an empty extension, while "song" and
    // ".velmora" give none.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

// The pointer leads into the snapshot, so it is good only while the caller's snapshot lives. Null
// stands both for no snapshot and for one without a score row, which lets the caller go on to its
// next source.
const std::string* score_row(const std::optional<ps::ProjectSnapshot>& snapshot) {
    if (!snapshot) {
        return nullptr;
    }
    for (const ps::TrackDefinition& row : snapshot->tracks) {
        if (row.track_id == kScoreTrackId) {
            return &row.ron;
        }
    }
    return nullptr;
}

// A new project's document: the default, named after the file stem when the
// stem is UTF-8 and not blank.
score::ScoreDocument new_document(const fs::path& path) {
    score::ScoreDocument document;
    const std::string stem = path.stem().native();
    if (base::is_valid_utf8(stem) && !base::is_blank(stem)) {
        document.name = stem;
    }
    return document;
}

// Cuts the lyrics of an opened score that are too long to keep (another
// program wrote them, or the file was made to harm) and says so in the log;
// what it cut, for the window to tell.
score::CutLyrics cut_opened_lyrics(score::ScoreDocument& document, const fs::path& path) {
    const score::CutLyrics cut = score::cut_long_lyrics(document);
    // A result equal to the default means nothing was cut, so an untouched document leaves no log
    // entry.
    if (cut == score::CutLyrics{}) {
        return cut;
    }
    logging::emit(logging::Level::Warn, "velmora::project", "long lyrics cut",
                  {{"path", logging::Shown{base::utf8_lossy(path.native())}},
                   {"lyrics", cut.lyrics},
                   {"max_lyric_bytes", score::kMaxLyricBytes},
                   {"phoneme_overrides", cut.overrides},
                   {"max_phoneme_override_bytes", score::kMaxPhonemeOverrideBytes},
                   {"lyrics_text", cut.lyrics_text},
                   {"max_lyrics_text_bytes", score::kMaxLyricsTextBytes}});
    return cut;
}

// Cuts the names of an opened score that are too long to keep, says so in
// the log and gives the notice the window shows, if any.
std::vector<std::string> cut_opened_names(score::ScoreDocument& document, const fs::path& path) {
    const std::size_t cut = score::cut_long_score_names(document);
    if (cut == 0) {
        return {};
    }
    logging::emit(logging::Level::Warn, "velmora::project", "long names cut",
                  {{"path", logging::Shown{base::utf8_lossy(path.native())}},
                   {"names", cut},
                   {"max_name_bytes", kMaxNameBytes}});
    return {long_names_notice(cut)};
}

// Holds the numbers of an opened score to their ranges, says so in the log
// and gives the notice the window shows, if any.
std::vector<std::string> bound_opened_numbers(score::ScoreDocument& document, const fs::path& path) {
    const std::size_t changed = score::bound_loaded_numbers(document);
    if (changed == 0) {
        return {};
    }
    logging::emit(logging::Level::Warn, "velmora::project", "numbers out of range",
                  {{"path", logging::Shown{base::utf8_lossy(path.native())}}, {"numbers", changed}});
    return {held_numbers_notice(changed)};
}

// Whether a voice definition is of an older form or lacks its engine score.
std::expected<bool, ps::StoreError> needs_upgrade(ps::ProjectStore& store) {
    const auto rows = store.track_definitions();
    if (!rows) {
        return std::unexpected(rows.error());
    }
    for (const ps::TrackDefinition& row : *rows) {
        if (!row.track_id.starts_with("voice-")) {
            continue;
        }
        const auto definition = ps::read_track_definition(row.ron);
        // A row that does not parse is passed over: it neither asks for an upgrade nor stops the
        // project from opening. One voice in need is enough, since the upgrade saves the whole
        // score again.
        if (definition && (definition->schema != ps::kTrackDefinitionSchema || !definition->engine_score)) {
            return true;
        }
    }
    return false;
}

std::expected<OpenedProject, ProjectError> open_database(const fs::path& path) {
    // Held in an optional so that it can be closed early, before an upgrade saves to the same
    // path.
    std::optional<ps::ProjectStore> store;
    if (auto opened = ps::ProjectStore::open(path); opened) {
        store.emplace(std::move(*opened));
    } else {
        return store_failure(std::move(opened.error()));
    }
    const auto committed = store->committed_snapshot();
    if (!committed) {
        return store_failure(committed.error());
    }
    const auto recoverable = store->recoverable_snapshot();
    if (!recoverable) {
        return store_failure(recoverable.error());
    }

    // The head is the committed snapshot's id even when the text below comes from the recoverable
    // snapshot or the current row, so a later save is checked against what is committed. With
    // nothing committed it holds no id.
    const ps::ExpectedHead head{*committed ? std::optional((*committed)->id) : std::nullopt};
    std::string text;
    // The committed snapshot comes first, then the recoverable one, then the store's current row.
    // A snapshot without a score row is skipped like an absent one.
    if (const std::string* row = score_row(*committed)) {
        text = *row;
    } else if (const std::string* autosave = score_row(*recoverable)) {
        text = *autosave;
    } else if (auto current = store->track_definition(kScoreTrackId); current) {
        text = std::move(current->ron);
    } else {
        // A missing score row means a new project only when there is no other trace of stored
        // work: no snapshot of either kind, no track rows and revision 0. Otherwise the error is
        // returned, because a blank document shown here could be saved over a project that has
        // content.
        if (current.error().kind != ps::StoreError::Kind::NotFound || *committed || *recoverable) {
            return store_failure(std::move(current.error()));
        }
        const auto rows = store->track_definitions();
        if (!rows) {
            return store_failure(rows.error());
        }
        const auto revision = store->revision();
        if (!revision) {
            return store_failure(revision.error());
        }
        if (!rows->empty() || *revision != 0) {
            return store_failure(std::move(current.error()));
        }
        return OpenedProject{path, new_document(path), head, {}, {}};
    }

    auto document = score::read_score_text(text);
    if (!document) {
        return std::unexpected(ProjectError::notation(document.error().text()));
    }
    // Normalizing comes first, so the cuts and limits, and the counts they report, apply to the
    // normalized document.
    score::normalize_loaded(*document);
    const score::CutLyrics cut = cut_opened_lyrics(*document, path);
    std::vector<std::string> warnings = cut_opened_names(*document, path);
    // Added after the name notice, so there are at most two warnings, names before numbers. Cut
    // lyrics travel separately in `cut`.
    std::ranges::move(bound_opened_numbers(*document, path), std::back_inserter(warnings));

    // This reads the voice rows, so it has to run while the store is still open.
    const auto upgrade = needs_upgrade(*store);
    if (!upgrade) {
        return store_failure(upgrade.error());
    }
    store.reset();
    // An upgrade would store the cut lyrics or names, or the numbers held to
    // their ranges: the file keeps them as they are until the user, told of
    // the change, saves.
    if (!*upgrade || cut != score::CutLyrics{} || !warnings.empty()) {
        return OpenedProject{path, std::move(*document), head, cut, std::move(warnings)};
    }
    // Names the head read above, so the upgrade does not replace a snapshot that someone else
    // committed after the store was closed.
    auto saved = save_over(path, *document, VocalRenderSettings::cpu(ps::default_workers()), head);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // The upgrade committed a snapshot of its own, so the head handed out is the new id; with the
    // earlier one the caller's next save would count as out of date.
    return OpenedProject{path, std::move(*document), ps::ExpectedHead{saved->head}, cut, std::move(warnings)};
}

std::expected<OpenedProject, ProjectError> open_legacy(const fs::path& path) {
    auto document = score::load_score(path);
    if (!document) {
        return std::unexpected(ProjectError::legacy(document.error().text()));
    }
    const score::CutLyrics cut = cut_opened_lyrics(*document, path);
    std::vector<std::string> warnings = cut_opened_names(*document, path);
    std::ranges::move(bound_opened_numbers(*document, path), std::back_inserter(warnings));
    const fs::path container = legacy_container_path(path);
    // No expected head is given, so a container already at that path takes the score as its next
    // snapshot. Unlike open_database, this stores the cut and limited values at once; the returned
    // cut and warnings still tell of them.
    const auto saved =
        save_over(container, *document, VocalRenderSettings::cpu(ps::default_workers()), std::nullopt);
    if (!saved) {
        return std::unexpected(saved.error());
    }
    // The project goes on under the container's path, so later saves reach the database and not
    // the legacy file.
    return OpenedProject{container, std::move(*document), ps::ExpectedHead{saved->head}, cut,
                         std::move(warnings)};
}

std::expected<SavedProject, ProjectError> save_into(const fs::path& path, const score::ScoreDocument& score,
                                                    const VocalRenderSettings& settings,
                                                    const std::optional<ps::ExpectedHead>& started_from) {
    auto store = ps::ProjectStore::open(path);
    if (!store) {
        return store_failure(std::move(store.error()));
    }
    // Staging makes the snapshot whose id the commit takes, so the order is fixed. The first step
    // to fail ends the call with its own error.
    auto staged = stage_with_store(*store, score, settings);
    if (!staged) {
        return std::unexpected(std::move(staged.error()));
    }
    // An ExpectedHead without an id is not the same as none at all: the first expects that nothing
    // is committed yet, the second sets no condition.
    auto committed =
        started_from ? store->commit_snapshot(staged->id, *started_from) : store->commit_snapshot(staged->id);
    if (!committed) {
        return store_failure(std::move(committed.error()));
    }
    if (auto checkpoint = store->checkpoint(); !checkpoint) {
        return store_failure(std::move(checkpoint.error()));
    }
    return SavedProject{committed->edit_revision, committed->id};
}

} // namespace

bool is_project_path(const fs::path& path) {
    const auto name = score::last_plain_name(path.native());
    const auto extension = name ? extension_of(*name) : std::nullopt;
    // "song.VELMORA" passes because ASCII case is ignored. "song.velmora.ron" has the extension
    // "ron" and so is opened as legacy.
    return extension && extension->size() == 7 && base::is_valid_utf8(*extension) &&
           base::ascii_iequals(*extension, "velmora");
}

fs::path legacy_container_path(const fs::path& legacy) {
    const std::string name = legacy.filename().native();
    // "song.velmora.ron" becomes "song.velmora". Taking off only the last extension, as below,
    // would give "song.velmora.velmora".
    if (base::is_valid_utf8(name) && name.size() >= kLegacyScoreSuffix.size() &&
        name.ends_with(kLegacyScoreSuffix)) {
        return legacy.parent_path() / (name.substr(0, name.size() - kLegacyScoreSuffix.size()) + ".velmora");
    }
    fs::path container = legacy;
    const auto extension = extension_of(name);
    // The extra 1 is the dot: "song.ron" loses four characters and becomes "song.velmora". A name
    // without an extension just gains one.
    const std::string base_name = extension ? name.substr(0, name.size() - extension->size() - 1) : name;
    return container.replace_filename(base_name + ".velmora");
}

std::expected<OpenedProject, ProjectError> open(const fs::path& path) {
    // The name alone decides; the content is not looked at.
    return is_project_path(path) ? open_database(path) : open_legacy(path);
}

std::expected<std::uint64_t, ProjectError> save(const fs::path& path, const score::ScoreDocument& score,
                                                std::size_t threads) {
    return save_with_settings(path, score, VocalRenderSettings::cpu(threads));
}

std::expected<std::uint64_t, ProjectError> save_with_settings(const fs::path& path,
                                                              const score::ScoreDocument& score,
                                                              const VocalRenderSettings& settings) {
    // Sets no expected head, so this save goes through whatever snapshot is committed at the time.
    // Callers that must notice another save use save_over with the head they opened.
    auto saved = save_over(path, score, settings, std::nullopt);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return saved->revision;
}

std::expected<SavedProject, ProjectError> save_over(const fs::path& path, const score::ScoreDocument& score,
                                                    const VocalRenderSettings& settings,
                                                    std::optional<ps::ExpectedHead> started_from) {
    std::error_code error;
    // Asked before save_into opens the path, because afterwards a file found there could be one
    // this call made.
    const bool existed = fs::is_regular_file(path, error) && !error;
    auto saved = save_into(path, score, settings, started_from); // the store is closed when this returns
    // A file that another save created meanwhile is that save's, not ours.
    if (!saved && !existed && !is_head_moved(saved.error())) {
        // The suffix is added to the whole file name, as in "song.velmora-wal", and the database
        // itself goes last. Results of the removals are ignored, so the caller gets the error of
        // the save.
        for (const char* suffix : {"-wal", "-shm", ""}) {
            fs::path file = path;
            file += suffix;
            (void)base::remove_file(file);
        }
    }
    return saved;
}

bool is_head_moved(const ProjectError& error) {
    // The outer kind is tested first because `store` holds just a default value in the other
    // kinds.
    return error.kind == ProjectError::Kind::Store && error.store.kind == ps::StoreError::Kind::HeadMoved;
}

} // namespace editor::project
