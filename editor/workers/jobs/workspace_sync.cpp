/*
 * Saves the current score and settings into a workspace, then makes its reference audio match a
 * selection from a source project. The source rows are read fully into memory, filtered and
 * ordered before the destination is opened. Clearing the old references and inserting the new ones
 * share one transaction, and a checkpoint follows the commit. Errors come back as text that names
 * the failed step.
 */
#include "editor/workers/jobs/workspace_sync.h"

#include "editor/project/project_files.h"
#include "project_store/project_store.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::workers {

namespace ps = project_store;

std::expected<void, std::string> sync_workspace(const std::filesystem::path& workspace,
                                                const std::filesystem::path& source,
                                                const score::ScoreDocument& document,
                                                const project::VocalRenderSettings& settings,
                                                const std::vector<std::string>& reference_track_ids) {
    // Saving comes first, so a failed save returns before any reference row is touched.
    if (auto saved = project::save_with_settings(workspace, document, settings); !saved) {
        return std::unexpected(fmt::format("stage current score: {}", saved.error().text()));
    }
    return sync_references(source, workspace, reference_track_ids);
}

std::expected<void, std::string> sync_references(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination,
                                                 const std::vector<std::string>& reference_track_ids) {
    // Declared outside the block so the rows outlive `from`; the source store is destroyed before
    // the destination is opened.
    std::vector<ps::AudioTrack> rows;
    {
        auto from = ps::ProjectStore::open(source);
        if (!from) {
            return std::unexpected(fmt::format("open source project: {}", from.error().message()));
        }
        auto read = from->latest_audio_by_role(ps::AudioRole::Reference);
        if (!read) {
            return std::unexpected(fmt::format("read source references: {}", read.error().message()));
        }
        rows = std::move(*read);
    }
    std::vector<ps::AudioTrack> chosen;
    for (ps::AudioTrack& row : rows) {
        // The id list restricts only "voice-" rows. With "voice-2" listed, rows "voice-1",
        // "voice-2" and "mix" leave "voice-2" and "mix".
        if (!row.track_id.starts_with("voice-") ||
            std::find(reference_track_ids.begin(), reference_track_ids.end(), row.track_id) !=
                reference_track_ids.end()) {
            chosen.push_back(std::move(row));
        }
    }
    // Voices first, by the text order of their ids ("voice-10" before
    // "voice-2"), then the other rows as read.
    std::stable_partition(chosen.begin(), chosen.end(),
                          [](const ps::AudioTrack& row) { return row.track_id.starts_with("voice-"); });
    // Finding the end of the voices this way relies on the partition above. Only that front range
    // is sorted: "mix", "voice-2", "voice-10" ends as "voice-10", "voice-2", "mix".
    const auto voices_end = std::find_if(chosen.begin(), chosen.end(), [](const ps::AudioTrack& row) {
        return !row.track_id.starts_with("voice-");
    });
    std::stable_sort(chosen.begin(), voices_end, [](const ps::AudioTrack& a, const ps::AudioTrack& b) {
        return a.track_id < b.track_id;
    });

    auto to = ps::ProjectStore::open(destination);
    if (!to) {
        return std::unexpected(fmt::format("open reference destination: {}", to.error().message()));
    }
    {
        // Takes SQLite's write lock at the start rather than at the first write. The delete and
        // all inserts run on this connection, and a return before commit() leaves them
        // uncommitted.
        auto transaction = ps::sqlite::Transaction::begin_immediate(to->connection());
        if (!transaction) {
            return std::unexpected(
                fmt::format("clear destination references: {}",
                            ps::StoreError::sql(std::move(transaction.error())).message()));
        }
        // Removes every reference row, even those whose track id isn't being copied; rows of other
        // roles stay. An empty selection thus leaves the destination without references.
        if (auto cleared = to->connection().execute("DELETE FROM audio_track WHERE role = 'reference'");
            !cleared) {
            return std::unexpected(fmt::format("clear destination references: {}",
                                               ps::StoreError::sql(std::move(cleared.error())).message()));
        }
        for (const ps::AudioTrack& row : chosen) {
            if (auto copied = to->put_audio(row.track_id, ps::AudioRole::Reference, row.sample_rate,
                                            row.channels, row.metadata_ron, row.samples);
                !copied) {
                return std::unexpected(
                    fmt::format("copy reference `{}`: {}", row.track_id, copied.error().message()));
            }
        }
        if (auto committed = transaction->commit(); !committed) {
            const std::string text = ps::StoreError::sql(std::move(committed.error())).message();
            // A commit failure is reported against the last row copied, or against the clearing if
            // there was none; back() needs that emptiness test.
            return std::unexpected(
                chosen.empty() ? fmt::format("clear destination references: {}", text)
                               : fmt::format("copy reference `{}`: {}", chosen.back().track_id, text));
        }
    }
    // Has to follow the block above, since SQLite refuses a checkpoint on a connection whose write
    // transaction is still open. A failure here is returned although the rows are already
    // committed.
    if (auto checkpoint = to->checkpoint(); !checkpoint) {
        return std::unexpected(
            fmt::format("checkpoint reference destination: {}", checkpoint.error().message()));
    }
    return {};
}

} // namespace editor::workers
