// A thin layer over the SQLite C interface: an owned connection, prepared
// statements with numbered parameters, transactions that roll back unless
// committed, and the online backup.
//
// Column reads are strict: a column read as an integer must hold an INTEGER,
// as text a TEXT, as a blob a BLOB (NULL only where the read says "optional"),
// and an integer must fit the type asked for. Anything else is an error, never
// a silent conversion, so a damaged or foreign project file is reported
// instead of being read as zeros and empty texts.
//
//     auto db = sqlite::Connection::open("/abs/path/p.velmora", sqlite::kOpenFlags);
//     auto st = db->prepare("SELECT value FROM metadata WHERE key = ?1");
//     st->bind(1, "schema_version");
//     while (auto row = st->step(); row && *row) { auto text = st->column_text(0); ... }
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace project_store::sqlite {

// A failure reported by SQLite, or by this layer's own checks (then `code` is
// SQLITE_MISMATCH for a column of the wrong kind or range, SQLITE_RANGE for a
// value that cannot be stored, SQLITE_MISUSE otherwise).
struct SqlError {
    int code = SQLITE_ERROR;          // primary result code
    int extended_code = SQLITE_ERROR; // extended result code
    std::string message;              // SQLite's text, e.g. "database is locked"

    friend bool operator==(const SqlError&, const SqlError&) = default;
};

// Read-write, create, URI file names, no internal mutex (one thread at a time).
inline constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

class Statement;

class Connection {
public:
    // Opens `filename` as SQLite reads it. Callers hand in absolute paths (or
    // ":memory:"), so that no file name is taken for a "file:" URI.
    static std::expected<Connection, SqlError> open(const std::string& filename, int flags);

    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    std::expected<void, SqlError> set_busy_timeout(int milliseconds);
    // Settings for a database that may come from anyone: defensive mode (no
    // writable schema, no writes to shadow tables, no journal_mode OFF), SQL
    // stored in the schema not trusted (it may call only functions and virtual
    // tables marked harmless), and triggers and views switched off, since no
    // code of ours uses either. Called before the first statement.
    std::expected<void, SqlError> distrust_schema();
    // Runs one or more statements that return no rows the caller needs.
    std::expected<void, SqlError> execute(const std::string& sql);
    std::expected<Statement, SqlError> prepare(std::string_view sql);
    std::int64_t last_insert_rowid() const;

    sqlite3* handle() const { return db_; }
    // The connection's current error as a value.
    SqlError last_error(int code) const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    std::expected<void, SqlError> bind(int index, std::int64_t value);
    // An unsigned value above 9223372036854775807 cannot be stored: SQLITE_RANGE.
    std::expected<void, SqlError> bind(int index, std::uint64_t value);
    std::expected<void, SqlError> bind(int index, std::string_view text);
    std::expected<void, SqlError> bind(int index, const char* text) {
        return bind(index, std::string_view(text));
    }
    std::expected<void, SqlError> bind(int index, std::span<const std::uint8_t> blob);
    std::expected<void, SqlError> bind(int index, std::optional<std::int64_t> value);
    std::expected<void, SqlError> bind_null(int index);

    // Advances to the next row: true when a row is there, false when done.
    std::expected<bool, SqlError> step();
    // Steps until done (a statement whose rows, if any, are not wanted).
    std::expected<void, SqlError> run();
    // Makes the statement ready to run again; bindings stay.
    void reset();

    // Strict column reads, columns numbered from 0.
    std::expected<std::int64_t, SqlError> column_i64(int column) const;
    std::expected<std::uint64_t, SqlError> column_u64(int column) const;
    std::expected<std::uint32_t, SqlError> column_u32(int column) const;
    std::expected<std::optional<std::int64_t>, SqlError> column_optional_i64(int column) const;
    std::expected<std::string, SqlError> column_text(int column) const;
    std::expected<std::vector<std::uint8_t>, SqlError> column_blob(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    std::expected<void, SqlError> check_bind(int rc);
    std::expected<void, SqlError> expect_type(int column, int type, std::string_view expected) const;
    SqlError out_of_range(int column, std::string_view value, std::string_view type) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// A transaction that rolls back when it goes out of scope uncommitted.
class Transaction {
public:
    // "BEGIN IMMEDIATE": takes the write lock at once (waiting through the busy
    // timeout), so a transaction that reads and then writes cannot fail midway
    // because another connection committed in between. Every transaction that
    // writes begins this way.
    static std::expected<Transaction, SqlError> begin_immediate(Connection& connection);
    // "BEGIN DEFERRED": for transactions that only read.
    static std::expected<Transaction, SqlError> begin_deferred(Connection& connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    std::expected<void, SqlError> commit();

private:
    explicit Transaction(Connection* connection) : connection_(connection) {}
    Connection* connection_ = nullptr; // null once committed or rolled back
};

// Copies database "main" of `source` into "main" of `destination` with the
// online backup: `pages_per_step` pages per step, sleeping `pause_ms` after
// every step that leaves pages to copy or finds the source busy or locked.
std::expected<void, SqlError> backup_database(Connection& source, Connection& destination, int pages_per_step,
                                              int pause_ms);

// A single-row query's "no row" outcome as an error value.
SqlError no_rows_error();

// The error of a file path holding a NUL byte, which no system call can take.
SqlError nul_in_path_error();

} // namespace project_store::sqlite
