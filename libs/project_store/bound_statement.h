// Preparing a statement and binding its numbered parameters in one call, for
// all of the store's row code: statements to step, statements to run, and
// single-row queries.
#pragma once

#include "project_store/sqlite.h"
#include "project_store/store_error.h"

#include <expected>
#include <optional>
#include <string_view>
#include <utility>

namespace project_store {

// `sql` prepared with `args` bound to ?1, ?2, ... in order. Integers must
// be passed as std::int64_t or std::uint64_t, texts as string views, blobs as
// byte spans.
template <class... Args>
std::expected<sqlite::Statement, StoreError> bound_statement(sqlite::Connection& connection,
                                                             std::string_view sql, const Args&... args) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        return sql_failure(std::move(statement.error()));
    }
    int index = 0;
    std::expected<void, sqlite::SqlError> bound;
    // Binds left to right, stopping at the first failure.
    (void)((++index, bound = statement->bind(index, args), bound.has_value()) && ...);
    if (!bound) {
        return sql_failure(std::move(bound.error()));
    }
    return std::move(*statement);
}

// Runs a statement that returns no rows the caller needs.
template <class... Args>
std::expected<void, StoreError> run_bound(sqlite::Connection& connection, std::string_view sql,
                                          const Args&... args) {
    auto statement = bound_statement(connection, sql, args...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    if (auto ran = statement->run(); !ran) {
        return sql_failure(std::move(ran.error()));
    }
    return {};
}

// Runs a query for at most one row: the statement standing on its first row,
// or nothing when the query returned none.
template <class... Args>
std::expected<std::optional<sqlite::Statement>, StoreError>
query_row(sqlite::Connection& connection, std::string_view sql, const Args&... args) {
    auto statement = bound_statement(connection, sql, args...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return sql_failure(std::move(row.error()));
    }
    if (!*row) {
        return std::nullopt;
    }
    return std::move(*statement);
}

} // namespace project_store
