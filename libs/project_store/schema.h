// The schema of a project file: its version and the statements that create it.
#pragma once

#include "project_store/sqlite.h"
#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace project_store {

// The schema version this program writes; newer files are refused.
inline constexpr std::uint32_t kSchemaVersion = 3;

// The eleven statements that create every table and index of version 3, run
// as one batch. Each carries IF NOT EXISTS, so the batch also completes a
// file that holds some of the objects already; an existing table is never
// altered.
extern const std::string_view kSchemaBatch;

// Refuses, with Invalid "{kind} `{name}` is not part of a project's schema",
// a database whose schema holds anything the batch above does not make: a
// trigger, a view, a table of another name (a virtual table, its shadow
// tables, sqlite_sequence or statistics tables included), an index of another
// name, or one of the store's indexes made partial or on an expression. Each
// entry of sqlite_schema is looked at, whatever its type. The store's own
// tables are accepted by name whatever their declaration (a file of an
// earlier version keeps its own); what a declaration can compute is held
// back by the connection's distrust of schema SQL (Connection::distrust_schema).
// Reads only: run it before anything writes to the file.
std::expected<void, StoreError> require_store_schema(sqlite::Connection& connection);

} // namespace project_store
