// The one error type of the project store.
//
// Every failure of a store operation is a StoreError. Its eight cases carry
// the detail a message needs; message() is the text users see, through the
// case's fixed template ("invalid project data: {}" for Invalid, ...).
#pragma once

#include "base/io_error.h"
#include "project_store/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace project_store {

struct StoreError {
    // The cases, in this order.
    enum class Kind {
        Sql,               // an SQLite failure
        Io,                // a file-system failure
        Ron,               // an object-notation reading or writing error (its text)
        Corrupt,           // a stored artifact that does not decode
        Invalid,           // data the store refuses
        UnsupportedSchema, // a project file newer than this program
        NotFound,          // a missing row
        HeadMoved,         // a commit over a committed head other than the one its writer started from
    };

    Kind kind = Kind::Sql;
    sqlite::SqlError sql_error;  // Sql: the SQLite error
    base::IoError io_error;      // Io: the file-system error
    std::string text;            // Ron: the error's text; Invalid, NotFound: the detail; Corrupt: the message
    std::string corrupt_kind;    // Corrupt: the fixed text naming the artifact kind
    std::string artifact_id;     // Corrupt: the artifact's id
    std::uint32_t found = 0;     // UnsupportedSchema: the file's version
    std::uint32_t supported = 0; // UnsupportedSchema: the newest version this program reads
    std::optional<std::int64_t> head_expected; // HeadMoved: the committed snapshot the writer started from
    std::optional<std::int64_t> head_found;    // HeadMoved: the committed snapshot the file holds

    static StoreError sql(sqlite::SqlError error);
    static StoreError io(base::IoError error);
    static StoreError ron(std::string error_text);
    static StoreError corrupt(std::string kind, std::string artifact_id, std::string message);
    static StoreError invalid(std::string detail);
    static StoreError unsupported_schema(std::uint32_t found, std::uint32_t supported);
    static StoreError not_found(std::string what);
    static StoreError head_moved(std::optional<std::int64_t> expected, std::optional<std::int64_t> found);

    // "SQLite project error: database is locked", "invalid project data: ...".
    std::string message() const;
    // The wrapped lower error's text (Sql and Io); none for the other cases.
    std::optional<std::string> cause() const;

    friend bool operator==(const StoreError&, const StoreError&) = default;
};

// An SQLite failure as the store's error, for early returns: the one way the
// store's code turns an SQLite error into a StoreError.
inline std::unexpected<StoreError> sql_failure(sqlite::SqlError error) {
    return std::unexpected(StoreError::sql(std::move(error)));
}

} // namespace project_store
