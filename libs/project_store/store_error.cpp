/*
 * Builds the store's errors and later turns them into text. A static builder starts from a default
 * StoreError, sets kind and fills just the fields that kind uses; the rest keep their defaults, so
 * the defaulted == compares two errors by case and detail. message() and cause() switch on kind to
 * choose which fields to read, so a builder and its branches there must agree.
 */
#include "project_store/store_error.h"

#include <fmt/format.h>

#include <utility>

namespace project_store {

StoreError StoreError::sql(sqlite::SqlError error) {
    StoreError e;
    e.kind = Kind::Sql;
    e.sql_error = std::move(error);
    return e;
}

StoreError StoreError::io(base::IoError error) {
    StoreError e;
    e.kind = Kind::Io;
    e.io_error = std::move(error);
    return e;
}

StoreError StoreError::ron(std::string error_text) {
    StoreError e;
    e.kind = Kind::Ron;
    e.text = std::move(error_text);
    return e;
}

StoreError StoreError::corrupt(std::string kind, std::string artifact_id, std::string message) {
    StoreError e;
    e.kind = Kind::Corrupt;
    // The parameter hides the member of the same name, so the enum is set through e.kind and the
    // string goes to corrupt_kind.
    e.corrupt_kind = std::move(kind);
    e.artifact_id = std::move(artifact_id);
    e.text = std::move(message);
    return e;
}

StoreError StoreError::invalid(std::string detail) {
    StoreError e;
    e.kind = Kind::Invalid;
    e.text = std::move(detail);
    return e;
}

StoreError StoreError::unsupported_schema(std::uint32_t found, std::uint32_t supported) {
    StoreError e;
    e.kind = Kind::UnsupportedSchema;
    e.found = found;
    e.supported = supported;
    return e;
}

StoreError StoreError::not_found(std::string what) {
    StoreError e;
    e.kind = Kind::NotFound;
    e.text = std::move(what);
    return e;
}

StoreError StoreError::head_moved(std::optional<std::int64_t> expected, std::optional<std::int64_t> found) {
    StoreError e;
    e.kind = Kind::HeadMoved;
    e.head_expected = expected;
    e.head_found = found;
    return e;
}

namespace {

// Tests presence, not value: an engaged 0 gives "snapshot 0", and only an empty head gives "no
// commit".
std::string head_text(std::optional<std::int64_t> head) {
    return head ? fmt::format("snapshot {}", *head) : std::string("no commit");
}

} // namespace

std::string StoreError::message() const {
    switch (kind) {
    case Kind::Sql:
        return fmt::format("SQLite project error: {}", sql_error.message);
    case Kind::Io:
        return fmt::format("project I/O error: {}", io_error.message);
    case Kind::Ron:
        return fmt::format("project RON error: {}", text);
    case Kind::Corrupt:
        return fmt::format("corrupt {} artifact `{}`: {}", corrupt_kind, artifact_id, text);
    case Kind::Invalid:
        return fmt::format("invalid project data: {}", text);
    case Kind::UnsupportedSchema:
        return fmt::format("project schema v{} is newer than this beta supports (v{})", found, supported);
    case Kind::NotFound:
        return fmt::format("artifact not found: {}", text);
    case Kind::HeadMoved:
        // The found head comes first, the reverse of head_moved's parameters: head_moved(3, 5)
        // reads "it holds snapshot 5 where this save started from snapshot 3".
        return fmt::format("project was saved by another writer: it holds {} where this save started from {}",
                           head_text(head_found), head_text(head_expected));
    }
    // Reached only if kind holds none of the enumerators. Without a default label, compilers can
    // warn when a new Kind has no text.
    return {};
}

std::optional<std::string> StoreError::cause() const {
    switch (kind) {
    case Kind::Sql:
        return sql_error.message;
    case Kind::Io:
        return io_error.message;
    // Ron lands here too, since its error is kept only as text. A new Kind that wraps an error
    // needs its own branch, or its cause is silently dropped.
    default:
        return std::nullopt;
    }
}

} // namespace project_store
