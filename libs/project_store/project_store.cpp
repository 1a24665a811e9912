#include "project_store/project_store.h"

#include "base/file_name_fit.h"

#include "base/file_operations.h"
#include "base/numeric.h"
#include "base/read_file.h"
#include "project_store/bound_statement.h"
#include "project_store/schema.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <system_error>
#include <utility>

namespace project_store {

namespace {

// The file name SQLite is given: absolute, so that a name beginning with
// "file:" is never read as a URI (the connection is opened with URI names
// enabled).
std::expected<std::string, StoreError> sqlite_filename(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return std::unexpected(StoreError::io(base::io_error_from_errno(ec.value())));
    }
    return absolute.string();
}

} // namespace

std::expected<ProjectStore, StoreError> ProjectStore::open(const std::filesystem::path& path) {
    // A NUL byte would cut the path short in the calls below, which would
    // then create folders of the cut path: refuse it before anything is done.
    if (path.native().find('\0') != std::string::npos) {
        return sql_failure(sqlite::nul_in_path_error());
    }
    // A name the system cannot take: told as such, where SQLite would say
    // only that the file cannot be opened. The file needs room for its
    // journal's name beside it ("-journal", the longest).
    constexpr std::size_t kJournalSuffixBytes = 8;
    if (auto too_long = base::name_too_long(path, kJournalSuffixBytes)) {
        return std::unexpected(StoreError::io(std::move(*too_long)));
    }

    // SQLite opens whatever the path names: a named pipe would hold the open
    // (and its thread) for ever, a device would be read and written as a
    // database. Only a regular file, or nothing yet, is a project. Its type
    // is looked at without opening it: closing a descriptor of the file
    // would drop the locks of every other connection of this process.
    if (struct stat info{}; ::stat(path.c_str(), &info) == 0) {
        if (auto refused = base::not_a_regular_file(info.st_mode)) {
            return std::unexpected(StoreError::io(std::move(*refused)));
        }
    }

    // 1. Only a file that was there before anything is done can have a copy
    //    taken of it.
    std::error_code ec;
    const bool existed = std::filesystem::is_regular_file(path, ec) && !ec;

    // 2. Missing parent directories.
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        if (auto made = base::make_folders(parent); !made) {
            return std::unexpected(StoreError::io(std::move(made.error())));
        }
    }

    // 3.-4. The connection and its busy timeout.
    auto filename = sqlite_filename(path);
    if (!filename) {
        return std::unexpected(std::move(filename.error()));
    }
    auto connection = sqlite::Connection::open(*filename, sqlite::kOpenFlags);
    if (!connection) {
        return sql_failure(std::move(connection.error()));
    }
    if (auto ok = connection->set_busy_timeout(kBusyTimeoutMs); !ok) {
        return sql_failure(std::move(ok.error()));
    }

    // A project file may come from anyone: its schema's SQL is distrusted,
    // and a file holding anything the store does not make (a trigger, a
    // view, another table or index) is refused before the first write, the
    // journal mode included.
    if (auto ok = connection->distrust_schema(); !ok) {
        return sql_failure(std::move(ok.error()));
    }
    if (auto ok = require_store_schema(*connection); !ok) {
        return std::unexpected(std::move(ok.error()));
    }

    // 5.-6. Pragmas.
    if (auto ok = run_bound(*connection, "PRAGMA journal_mode = WAL"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = run_bound(*connection, "PRAGMA foreign_keys = ON"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }

    // 7.-9. Version check and the copy of an older file.
    auto version = read_schema_version(*connection);
    if (!version) {
        return std::unexpected(std::move(version.error()));
    }
    if (*version > kSchemaVersion) {
        return std::unexpected(StoreError::unsupported_schema(*version, kSchemaVersion));
    }
    if (existed && (*version == 1 || *version == 2)) {
        if (auto ok = backup_before_migration(*connection, path, *version); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }

    // 10. Migration; on failure the store (and its connection) is dropped.
    ProjectStore store(path, std::move(*connection));
    if (auto ok = store.migrate(); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return store;
}

std::expected<ProjectStore, StoreError> ProjectStore::open_in_memory() {
    auto connection = sqlite::Connection::open(":memory:", sqlite::kOpenFlags);
    if (!connection) {
        return sql_failure(std::move(connection.error()));
    }
    if (auto ok = connection->set_busy_timeout(kBusyTimeoutMs); !ok) {
        return sql_failure(std::move(ok.error()));
    }
    if (auto ok = connection->distrust_schema(); !ok) {
        return sql_failure(std::move(ok.error()));
    }
    if (auto ok = run_bound(*connection, "PRAGMA foreign_keys = ON"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    ProjectStore store(":memory:", std::move(*connection));
    if (auto ok = store.migrate(); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return store;
}

std::expected<void, StoreError> ProjectStore::checkpoint() {
    if (auto ok = connection_.execute("PRAGMA wal_checkpoint(PASSIVE)"); !ok) {
        return sql_failure(std::move(ok.error()));
    }
    return {};
}

std::expected<std::optional<std::string>, StoreError> ProjectStore::metadata(std::string_view key) {
    auto row = query_row(connection_, "SELECT value FROM metadata WHERE key = ?1", key);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::optional<std::string>{};
    }
    auto value = (*row)->column_text(0);
    if (!value) {
        return sql_failure(std::move(value.error()));
    }
    return std::optional<std::string>{std::move(*value)};
}

std::expected<std::uint64_t, StoreError> ProjectStore::revision() {
    auto text = metadata("project_revision");
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (!*text) {
        return 0;
    }
    auto value = base::parse_integer<std::uint64_t>(**text);
    if (!value) {
        return std::unexpected(StoreError::invalid(fmt::format("invalid project_revision `{}`", **text)));
    }
    return *value;
}

} // namespace project_store
