// Bringing a project file to the current schema, and the copy taken first.

#include "base/atomic_file.h"
#include "base/file_operations.h"
#include "base/numeric.h"
#include "base/random_uuid.h"
#include "base/termination_signals.h"
#include "base/writer_temporaries.h"
#include "project_store/bound_statement.h"
#include "project_store/project_store.h"
#include "project_store/schema.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace project_store {

namespace {

// The online backup copies this many pages per step and pauses between steps,
// so that a large copy does not hold the source's lock in one stretch.
constexpr int kBackupPagesPerStep = 5;
constexpr int kBackupPauseMs = 50;

// Removes the backup's temporary file, and a journal SQLite may have left
// beside it, unless it went in place.
struct TemporaryRemoval {
    std::filesystem::path path;
    ~TemporaryRemoval() {
        (void)base::remove_file(path);
        (void)base::remove_file(path.string() + "-journal");
    }
};

// A writer's temporary name beside `copy` (base::temporary_file_name) no
// longer than the copy's own name where that is long enough to cut: the
// temporary fits the limit of a project file's path whenever the copy does.
std::filesystem::path copy_temporary_path(const std::filesystem::path& copy) {
    const std::string name = copy.filename().native();
    return copy.parent_path() /
           base::temporary_file_name(name, base::unique_writer_tag(), base::kTemporaryWrite, name.size());
}

} // namespace

std::expected<std::uint32_t, StoreError> read_schema_version(sqlite::Connection& connection) {
    auto has_table =
        query_row(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'metadata'");
    if (!has_table) {
        return std::unexpected(std::move(has_table.error()));
    }
    if (!*has_table) {
        return 0;
    }

    auto row = query_row(connection, "SELECT value FROM metadata WHERE key = 'schema_version'");
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return 0;
    }
    auto text = (*row)->column_text(0);
    if (!text) {
        return sql_failure(std::move(text.error()));
    }
    auto value = base::parse_integer<std::uint64_t>(*text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(StoreError::invalid(fmt::format("invalid schema_version `{}`", *text)));
    }
    return static_cast<std::uint32_t>(*value);
}

std::filesystem::path ProjectStore::migration_backup_path(const std::filesystem::path& path,
                                                          std::uint32_t version) {
    const std::string name = path.filename().native();
    const bool has_file_name = !name.empty() && name != "." && name != "..";
    const std::string copy_name =
        fmt::format("{}.pre-v{}.bak", has_file_name && base::is_valid_utf8(name) ? name : "project", version);
    if (has_file_name) {
        return path.parent_path() / copy_name;
    }
    // No file name to replace ("/", "dir/.."): the copy goes below the path.
    return path / copy_name;
}

std::expected<void, StoreError> backup_before_migration(sqlite::Connection& connection,
                                                        const std::filesystem::path& path,
                                                        std::uint32_t version) {
    const std::filesystem::path copy = ProjectStore::migration_backup_path(path, version);
    std::error_code ec;
    if (std::filesystem::is_regular_file(copy, ec)) {
        return {}; // an earlier copy is never overwritten
    }
    std::filesystem::path absolute = std::filesystem::absolute(copy, ec);
    if (ec) {
        return std::unexpected(StoreError::io(base::io_error_from_errno(ec.value())));
    }
    // The copy is made under a temporary name and renamed into place once
    // whole: a copy that failed half-way (a full disk) is never taken for an
    // earlier one and kept in place of the real copy.
    const std::filesystem::path temporary = copy_temporary_path(absolute);
    const TemporaryRemoval removal{temporary};
    const base::TemporaryRegistration registered(temporary); // a termination signal removes it too
    {
        auto destination = sqlite::Connection::open(temporary.string(), sqlite::kOpenFlags);
        if (!destination) {
            return sql_failure(std::move(destination.error()));
        }
        if (auto ok = sqlite::backup_database(connection, *destination, kBackupPagesPerStep, kBackupPauseMs);
            !ok) {
            return sql_failure(std::move(ok.error()));
        }
    }
    if (auto placed = base::replace_with_file(temporary, absolute); !placed) {
        return std::unexpected(StoreError::io(std::move(placed.error())));
    }
    return {};
}

std::expected<void, StoreError> ProjectStore::migrate() {
    auto transaction = sqlite::Transaction::begin_immediate(connection_);
    if (!transaction) {
        return sql_failure(std::move(transaction.error()));
    }
    if (auto ok = connection_.execute(std::string(kSchemaBatch)); !ok) {
        return sql_failure(std::move(ok.error()));
    }

    const std::string version_text = std::to_string(kSchemaVersion);
    if (auto ok = run_bound(connection_,
                            "INSERT INTO metadata(key, value) VALUES ('schema_version', ?1) "
                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                            version_text);
        !ok) {
        return ok;
    }
    const std::string project_id = base::random_uuid_v4();
    if (auto ok = run_bound(
            connection_, "INSERT OR IGNORE INTO metadata(key, value) VALUES ('project_id', ?1)", project_id);
        !ok) {
        return ok;
    }
    if (auto ok = run_bound(connection_,
                            "INSERT OR IGNORE INTO metadata(key, value) VALUES ('project_revision', '0')");
        !ok) {
        return ok;
    }
    if (auto ok = run_bound(connection_, "INSERT OR IGNORE INTO project_head(singleton) VALUES (1)"); !ok) {
        return ok;
    }
    if (auto ok = transaction->commit(); !ok) {
        return sql_failure(std::move(ok.error()));
    }
    return {};
}

} // namespace project_store
