// ProjectStore's snapshots, head and stored track definition rows.

#include "project_store/bound_statement.h"
#include "project_store/project_store.h"

#include "base/blake3.h"
#include "base/numeric.h"
#include "base/wall_clock.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <utility>

namespace project_store {

namespace {

// Reads (track_id, revision, definition_hash, ron) from the current row.
std::expected<TrackDefinition, StoreError> read_definition_row(const sqlite::Statement& st) {
    TrackDefinition definition;
    auto track_id = st.column_text(0);
    if (!track_id) {
        return sql_failure(std::move(track_id.error()));
    }
    auto revision = st.column_u64(1);
    if (!revision) {
        return sql_failure(std::move(revision.error()));
    }
    auto hash = st.column_text(2);
    if (!hash) {
        return sql_failure(std::move(hash.error()));
    }
    auto ron = st.column_text(3);
    if (!ron) {
        return sql_failure(std::move(ron.error()));
    }
    return TrackDefinition{.track_id = std::move(*track_id),
                           .revision = *revision,
                           .definition_hash = std::move(*hash),
                           .ron = std::move(*ron)};
}

// Steps the statement to its end and keeps the order of the query. No rows gives an empty vector,
// not an error, so a caller that needs a row must test for it.
std::expected<std::vector<TrackDefinition>, StoreError> read_definition_rows(sqlite::Statement& st) {
    std::vector<TrackDefinition> rows;
    while (true) {
        auto row = st.step();
        if (!row) {
            return sql_failure(std::move(row.error()));
        }
        if (!*row) {
            return rows;
        }
        auto definition = read_definition_row(st);
        if (!definition) {
            return std::unexpected(std::move(definition.error()));
        }
        rows.push_back(std::move(*definition));
    }
}

// The head's committed snapshot (none while NULL); a missing head row is an
// Sql error.
std::expected<std::optional<std::int64_t>, StoreError> committed_head(sqlite::Connection& connection) {
    auto row = query_row(connection, "SELECT committed_snapshot_id FROM project_head WHERE singleton = 1");
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // Two kinds of absence are kept apart: no row at all is an error, while a row holding NULL is
    // the normal state before the first commit and comes back as an empty optional.
    if (!*row) {
        return sql_failure(sqlite::no_rows_error());
    }
    auto head = (*row)->column_optional_i64(0);
    if (!head) {
        return sql_failure(std::move(head.error()));
    }
    return *head;
}

} // namespace

// Writes the draft as a new snapshot inside one immediate transaction: the header row marked
// incomplete, its metadata, its tracks, then the complete mark. The current track_def and metadata
// rows are not touched; that is left to commit_over. Each failure returns before the transaction's
// commit is reached.
std::expected<ProjectSnapshot, StoreError> ProjectStore::stage_snapshot(const SnapshotDraft& draft) {
    // Checked before the lock is taken. A snapshot without tracks would, once committed, delete
    // every row of track_def. Empty metadata is accepted.
    if (draft.tracks.empty()) {
        return std::unexpected(
            StoreError::invalid("project snapshot must contain at least one track definition"));
    }
    const std::string content_hash = snapshot_content_hash(draft.metadata, draft.tracks);
    // Milliseconds since the Unix epoch fit the column's signed 64 bits.
    const auto created_at_ms = static_cast<std::int64_t>(base::unix_time_now<std::chrono::milliseconds>());

    // Declared outside the block because the read-back at the end needs it after the transaction
    // object is gone.
    std::int64_t snapshot_id = 0;
    {
        auto transaction = sqlite::Transaction::begin_immediate(connection_);
        if (!transaction) {
            return sql_failure(std::move(transaction.error()));
        }

        // Read under the write lock, so the parent is the committed snapshot at the moment of
        // staging and no other writer can change it before the insert. It is NULL when nothing has
        // been committed yet.
        auto parent = committed_head(connection_);
        if (!parent) {
            return std::unexpected(std::move(parent.error()));
        }

        if (auto ok = run_bound(connection_,
                                "INSERT INTO project_snapshot(parent_id, kind, edit_revision, content_hash, "
                                "complete, created_at_ms) VALUES (?1, ?2, ?3, ?4, 0, ?5)",
                                *parent, snapshot_kind_text(draft.kind), draft.edit_revision, content_hash,
                                created_at_ms);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // Must be read before the inserts below, as each of them sets the connection's last rowid
        // anew. snapshot_id is an INTEGER PRIMARY KEY, so the rowid is the id.
        snapshot_id = connection_.last_insert_rowid();

        // A key that occurs twice in the draft breaks the primary key (snapshot_id, key) and fails
        // the whole staging, although the content hash accepts such a draft.
        for (const auto& [key, value] : draft.metadata) {
            if (auto ok = run_bound(
                    connection_, "INSERT INTO snapshot_metadata(snapshot_id, key, value) VALUES (?1, ?2, ?3)",
                    snapshot_id, key, value);
                !ok) {
                return std::unexpected(std::move(ok.error()));
            }
        }
        for (const TrackDefinition& track : draft.tracks) {
            // The draft's definition hash is stored as given.
            if (auto ok =
                    run_bound(connection_,
                              "INSERT INTO snapshot_track_def(snapshot_id, track_id, revision, "
                              "definition_hash, ron) VALUES (?1, ?2, ?3, ?4, ?5)",
                              snapshot_id, track.track_id, track.revision, track.definition_hash, track.ron);
                !ok) {
                return std::unexpected(std::move(ok.error()));
            }
        }
        // Set last, after all child rows are in. Both snapshot and commit_over rely on this mark:
        // the first does not find an unmarked row, the second refuses it.
        if (auto ok = run_bound(
                connection_, "UPDATE project_snapshot SET complete = 1 WHERE snapshot_id = ?1", snapshot_id);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // Only an autosave becomes the recoverable snapshot, replacing the one the head pointed
        // to; the older snapshot's own row stays. A manual snapshot leaves the head alone until it
        // is committed.
        if (draft.kind == SnapshotKind::Autosave) {
            if (auto ok = run_bound(connection_,
                                    "UPDATE project_head SET autosave_snapshot_id = ?1 WHERE singleton = 1",
                                    snapshot_id);
                !ok) {
                return std::unexpected(std::move(ok.error()));
            }
        }
        if (auto ok = transaction->commit(); !ok) {
            return sql_failure(std::move(ok.error()));
        }
    }
    // Returns what was stored, so pairs and tracks come back sorted and not in the draft's order.
    // An error from here does not undo the staging, which is already committed.
    return snapshot(snapshot_id);
}

// The null pointer turns off the head check, so this commit replaces whatever is committed at the
// time.
std::expected<ProjectSnapshot, StoreError> ProjectStore::commit_snapshot(std::int64_t snapshot_id) {
    return commit_over(snapshot_id, nullptr);
}

// The pointer refers to this function's own parameter, which outlives the call.
std::expected<ProjectSnapshot, StoreError> ProjectStore::commit_snapshot(std::int64_t snapshot_id,
                                                                         ExpectedHead started_from) {
    return commit_over(snapshot_id, &started_from);
}

// Makes a staged snapshot the current state of the project in one transaction: check the head if
// asked, check that the snapshot exists and is complete, bring track_def and metadata in line with
// it, then move the head. All checks come before the first write, so a refused commit has changed
// nothing.
std::expected<ProjectSnapshot, StoreError> ProjectStore::commit_over(std::int64_t snapshot_id,
                                                                     const ExpectedHead* started_from) {
    {
        auto transaction = sqlite::Transaction::begin_immediate(connection_);
        if (!transaction) {
            return sql_failure(std::move(transaction.error()));
        }
        // The write lock is held from here to the commit: no other writer
        // can move the head between this check and the commit's own write.
        if (started_from) {
            auto head = committed_head(connection_);
            if (!head) {
                return std::unexpected(std::move(head.error()));
            }
            // Optionals compare as a whole: none equals none, so a first commit passes while the
            // head is still NULL. A writer that started from snapshot 4 and finds 6, or started
            // from none and finds 3, gets head_moved with both values.
            if (*head != started_from->committed) {
                return std::unexpected(StoreError::head_moved(started_from->committed, *head));
            }
        }

        auto row = query_row(connection_,
                             "SELECT complete, edit_revision FROM project_snapshot WHERE snapshot_id = ?1",
                             snapshot_id);
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            return std::unexpected(StoreError::not_found(fmt::format("snapshot `{}`", snapshot_id)));
        }
        sqlite::Statement& st = **row;
        auto complete = st.column_i64(0);
        if (!complete) {
            return sql_failure(std::move(complete.error()));
        }
        auto edit_revision = st.column_u64(1);
        if (!edit_revision) {
            return sql_failure(std::move(edit_revision.error()));
        }
        // Ends the read before the writes start. Both columns have been copied out by now, since a
        // reset statement has no current row to read from.
        st.reset();
        if (*complete == 0) {
            return std::unexpected(
                StoreError::invalid(fmt::format("snapshot `{}` is incomplete", snapshot_id)));
        }

        // The current rows become the snapshot's; a row that is already
        // equal to its snapshot row is left as it is, unwritten.
        if (auto ok = run_bound(connection_,
                                "DELETE FROM track_def WHERE track_id NOT IN (SELECT track_id FROM "
                                "snapshot_track_def WHERE snapshot_id = ?1)",
                                snapshot_id);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // In the final WHERE, the bare column names are the row already in track_def and
        // `excluded` is the snapshot's row. IS NOT treats NULL as an ordinary value, so the
        // comparison always yields true or false. If only the revision went from 7 to 8, the whole
        // row is still updated.
        if (auto ok = run_bound(
                connection_,
                "INSERT INTO track_def(track_id, revision, definition_hash, ron) SELECT track_id, revision, "
                "definition_hash, ron FROM snapshot_track_def WHERE snapshot_id = ?1 AND true "
                "ON CONFLICT(track_id) DO UPDATE SET revision = excluded.revision, "
                "definition_hash = excluded.definition_hash, ron = excluded.ron "
                "WHERE revision IS NOT excluded.revision OR definition_hash IS NOT excluded.definition_hash "
                "OR ron IS NOT excluded.ron",
                snapshot_id);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // Unlike track_def, metadata is merged: keys the snapshot has are replaced, and keys it
        // lacks stay as they are.
        if (auto ok = run_bound(connection_,
                                "INSERT OR REPLACE INTO metadata(key, value) SELECT key, value FROM "
                                "snapshot_metadata WHERE snapshot_id = ?1",
                                snapshot_id);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // Must follow the copy above: if the snapshot carries its own project_revision pair, this
        // value overrides it. The column is text, so edit revision 12 is stored as "12".
        if (auto ok = run_bound(connection_,
                                "INSERT INTO metadata(key, value) VALUES ('project_revision', ?1) ON "
                                "CONFLICT(key) DO UPDATE SET value = excluded.value",
                                std::to_string(*edit_revision));
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // Clearing the autosave pointer means recoverable_snapshot finds nothing after a commit,
        // whichever snapshot was committed, even one older than the autosave.
        if (auto ok = run_bound(connection_,
                                "UPDATE project_head SET committed_snapshot_id = ?1, autosave_snapshot_id = "
                                "NULL WHERE singleton = 1",
                                snapshot_id);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        if (auto ok = transaction->commit(); !ok) {
            return sql_failure(std::move(ok.error()));
        }
    }
    // The commit already stands at this point; an error from this read means only that the result
    // could not be loaded.
    return snapshot(snapshot_id);
}

// Loads a snapshot with three queries: its header, its metadata, its tracks. An incomplete
// snapshot is reported as not found, the same as an unknown id, whereas commit_over names it as
// incomplete.
std::expected<ProjectSnapshot, StoreError> ProjectStore::snapshot(std::int64_t snapshot_id) {
    auto row = query_row(connection_,
                         "SELECT parent_id, kind, edit_revision, content_hash, created_at_ms FROM "
                         "project_snapshot WHERE snapshot_id = ?1 AND complete = 1",
                         snapshot_id);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::unexpected(StoreError::not_found(fmt::format("snapshot `{}`", snapshot_id)));
    }
    sqlite::Statement& st = **row;
    ProjectSnapshot result;
    result.id = snapshot_id;
    // NULL covers both a snapshot staged before any commit and one whose parent was deleted later,
    // by the ON DELETE SET NULL rule.
    auto parent = st.column_optional_i64(0);
    if (!parent) {
        return sql_failure(std::move(parent.error()));
    }
    result.parent = *parent;
    // Kept as text here and parsed only at the end, so an Sql error in any of the reads is
    // reported ahead of an unknown kind.
    auto kind_text = st.column_text(1);
    if (!kind_text) {
        return sql_failure(std::move(kind_text.error()));
    }
    auto edit_revision = st.column_u64(2);
    if (!edit_revision) {
        return sql_failure(std::move(edit_revision.error()));
    }
    result.edit_revision = *edit_revision;
    auto content_hash = st.column_text(3);
    if (!content_hash) {
        return sql_failure(std::move(content_hash.error()));
    }
    result.content_hash = std::move(*content_hash);
    auto created = st.column_i64(4);
    if (!created) {
        return sql_failure(std::move(created.error()));
    }
    result.created_at_ms = *created;
    // The header's last column has been read; the statement is released before the two child
    // queries run.
    st.reset();

    auto pairs = bound_statement(
        connection_, "SELECT key, value FROM snapshot_metadata WHERE snapshot_id = ?1 ORDER BY key",
        snapshot_id);
    if (!pairs) {
        return std::unexpected(std::move(pairs.error()));
    }
    while (true) {
        auto pair_row = pairs->step();
        if (!pair_row) {
            return sql_failure(std::move(pair_row.error()));
        }
        if (!*pair_row) {
            break;
        }
        auto key = pairs->column_text(0);
        if (!key) {
            return sql_failure(std::move(key.error()));
        }
        auto value = pairs->column_text(1);
        if (!value) {
            return sql_failure(std::move(value.error()));
        }
        result.metadata.emplace_back(std::move(*key), std::move(*value));
    }

    auto tracks =
        bound_statement(connection_,
                        "SELECT track_id, revision, definition_hash, ron FROM snapshot_track_def WHERE "
                        "snapshot_id = ?1 ORDER BY track_id",
                        snapshot_id);
    if (!tracks) {
        return std::unexpected(std::move(tracks.error()));
    }
    auto rows = read_definition_rows(*tracks);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // May be empty: nothing here requires tracks, only stage_snapshot does.
    result.tracks = std::move(*rows);

    auto kind = parse_snapshot_kind(*kind_text);
    if (!kind) {
        return std::unexpected(std::move(kind.error()));
    }
    result.kind = *kind;
    return result;
}

// Reads one of the head's two snapshot ids. A column name cannot be bound as an SQL parameter, so
// it is formatted into the text, which is why the argument is compared with the two fixed names
// first.
std::expected<std::optional<std::int64_t>, StoreError>
ProjectStore::head_snapshot_id(std::string_view column) {
    // Only these two names are ever formatted into the statement.
    if (column != "committed_snapshot_id" && column != "autosave_snapshot_id") {
        return std::unexpected(StoreError::invalid("invalid project head column"));
    }
    auto row = query_row(connection_, fmt::format("SELECT {} FROM project_head WHERE singleton = 1", column));
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return sql_failure(sqlite::no_rows_error());
    }
    sqlite::Statement& st = **row;
    auto id = st.column_optional_i64(0);
    if (!id) {
        return sql_failure(std::move(id.error()));
    }
    return *id;
}

namespace {

// Follows a head pointer to its snapshot. An empty pointer is a success with no snapshot; a
// pointer to a snapshot that is gone or incomplete is an error, so callers can tell "nothing
// there" from a broken head.
std::expected<std::optional<ProjectSnapshot>, StoreError> head_snapshot(ProjectStore& store,
                                                                        std::string_view column) {
    auto id = store.head_snapshot_id(column);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    if (!*id) {
        return std::optional<ProjectSnapshot>{};
    }
    auto snapshot = store.snapshot(**id);
    if (!snapshot) {
        return std::unexpected(std::move(snapshot.error()));
    }
    return std::optional<ProjectSnapshot>{std::move(*snapshot)};
}

} // namespace

// Empty until the first commit.
std::expected<std::optional<ProjectSnapshot>, StoreError> ProjectStore::committed_snapshot() {
    return head_snapshot(*this, "committed_snapshot_id");
}

// The latest autosave staged since the last commit, or empty if there was none, as stage_snapshot
// sets the pointer and commit_over clears it.
std::expected<std::optional<ProjectSnapshot>, StoreError> ProjectStore::recoverable_snapshot() {
    return head_snapshot(*this, "autosave_snapshot_id");
}

// Writes one current row directly, without a snapshot and without moving the head. The hash is
// computed here from the text, while stage_snapshot stores the one it is given. A later commit
// deletes or overwrites this row unless its snapshot holds the same definition.
std::expected<TrackDefinition, StoreError>
ProjectStore::put_track_definition(std::string_view track_id, std::uint64_t revision, std::string_view ron) {
    TrackDefinition definition{.track_id = std::string(track_id),
                               .revision = revision,
                               .definition_hash = base::blake3_hex(ron),
                               .ron = std::string(ron)};
    // A single statement, so no explicit transaction is needed. An existing row is replaced
    // without comparing revisions: putting revision 3 over revision 5 leaves 3.
    if (auto ok =
            run_bound(connection_,
                      "INSERT INTO track_def(track_id, revision, definition_hash, ron) VALUES (?1, ?2, ?3, "
                      "?4) ON CONFLICT(track_id) DO UPDATE SET revision = excluded.revision, "
                      "definition_hash = excluded.definition_hash, ron = excluded.ron",
                      definition.track_id, definition.revision, definition.definition_hash, definition.ron);
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return definition;
}

// track_id is the table's primary key, so the shared row reader returns at most one definition
// here, and an empty result means the track is unknown.
std::expected<TrackDefinition, StoreError> ProjectStore::track_definition(std::string_view track_id) {
    auto st = bound_statement(
        connection_, "SELECT track_id, revision, definition_hash, ron FROM track_def WHERE track_id = ?1",
        track_id);
    if (!st) {
        return std::unexpected(std::move(st.error()));
    }
    auto rows = read_definition_rows(*st);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    if (rows->empty()) {
        return std::unexpected(StoreError::not_found(fmt::format("track `{}`", track_id)));
    }
    return std::move(rows->front());
}

// Gives the revision and hash without loading the definition text, enough to tell whether a copy
// held by the caller still matches the row.
std::expected<std::pair<std::uint64_t, std::string>, StoreError>
ProjectStore::track_definition_stamp(std::string_view track_id) {
    auto row = query_row(connection_, "SELECT revision, definition_hash FROM track_def WHERE track_id = ?1",
                         track_id);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::unexpected(StoreError::not_found(fmt::format("track `{}`", track_id)));
    }
    auto revision = (*row)->column_u64(0);
    if (!revision) {
        return sql_failure(std::move(revision.error()));
    }
    auto digest = (*row)->column_text(1);
    if (!digest) {
        return sql_failure(std::move(digest.error()));
    }
    return std::pair{*revision, std::move(*digest)};
}

// Reads the current rows in track id order; a project with no stored tracks gives an empty vector.
std::expected<std::vector<TrackDefinition>, StoreError> ProjectStore::track_definitions() {
    auto st = bound_statement(
        connection_, "SELECT track_id, revision, definition_hash, ron FROM track_def ORDER BY track_id");
    if (!st) {
        return std::unexpected(std::move(st.error()));
    }
    return read_definition_rows(*st);
}

} // namespace project_store
