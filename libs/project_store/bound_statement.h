// Preparing a statement and binding its numbered parameters in one call, for
// the store's row code (stage cache, audio rows, fingerprints).
#pragma once

#include "project_store/sqlite.h"
#include "project_store/store_error.h"

#include <expected>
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
        return std::unexpected(StoreError::sql(std::move(statement.error())));
    }
    int index = 0;
    std::expected<void, sqlite::SqlError> bound;
    // Binds left to right, stopping at the first failure.
    (void)((++index, bound = statement->bind(index, args), bound.has_value()) && ...);
    if (!bound) {
        return std::unexpected(StoreError::sql(std::move(bound.error())));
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
        return std::unexpected(StoreError::sql(std::move(ran.error())));
    }
    return {};
}

} // namespace project_store
