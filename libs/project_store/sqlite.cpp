/*
 * Wraps SQLite's C handles in owning, move-only types and turns its result codes into SqlError
 * values returned through std::expected. A Connection prepares Statements, and these keep the raw
 * database handle to fetch messages, so they must be finalized before the connection closes. A
 * Transaction keeps a pointer to its Connection object, which must therefore stay in place and
 * alive until the transaction ends. SQLite holds one current error per connection, so its text is
 * copied before a later call can replace it. Column reads check the stored type first, since
 * SQLite's own accessors would convert.
 */
#include "project_store/sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace project_store::sqlite {

namespace {

// Puts one code in both fields, because a failure found by this layer, or one without a connection
// to ask, has no finer extended code.
SqlError own_error(int code, std::string message) {
    return SqlError{.code = code, .extended_code = code, .message = std::move(message)};
}

// SQLITE_NULL has no case of its own: it takes the default branch.
std::string_view storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "INTEGER";
    case SQLITE_FLOAT:
        return "REAL";
    case SQLITE_TEXT:
        return "TEXT";
    case SQLITE_BLOB:
        return "BLOB";
    default:
        return "NULL";
    }
}

// SQLite opens a database only when its full path name (absolute, links
// resolved) leaves room within its file-system layer's limit for the name
// of the rollback journal, 8 bytes longer; a longer one fails as a missing
// folder would, with "unable to open database file". For such a path the
// error names its length and the limit instead.
std::optional<SqlError> path_too_long_error(const std::string& filename) {
    constexpr std::size_t kJournalSuffix = 8; // "-journal"
    // Null asks for the default file-system layer, the same one Connection::open gets by passing
    // null as its last argument.
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    // An empty name and ":memory:" stand for no named file, so the length of a path cannot explain
    // their failure.
    if (vfs == nullptr || vfs->xFullPathname == nullptr || vfs->mxPathname <= 0 || filename.empty() ||
        filename == ":memory:") {
        return std::nullopt;
    }
    // Room for any path the system resolves; SQLite itself gives it
    // mxPathname + 1 bytes.
    std::string full(std::size_t{1} << 16, '\0');
    const int rc = vfs->xFullPathname(vfs, filename.c_str(), static_cast<int>(full.size()), full.data());
    // Resolving a symbolic link can give SQLITE_OK_SYMLINK, an extended form of success, so only
    // the low byte is compared. When resolving fails, the caller keeps SQLite's own error.
    if ((rc & 0xff) != SQLITE_OK) {
        return std::nullopt;
    }
    // The string stays 65536 bytes long with zeros after the path, so its length comes from the
    // terminator and not from full.size().
    const std::size_t length = std::strlen(full.c_str());
    const auto limit = static_cast<std::size_t>(vfs->mxPathname);
    // With a limit of 512, a path of 504 bytes passes (504 + 8 = 512) and one of 505 is reported.
    if (length + kJournalSuffix <= limit) {
        return std::nullopt;
    }
    // For a limit of 512 the message gives 504 as the longest path. std::min keeps the unsigned
    // subtraction from wrapping if the limit is below 8.
    return SqlError{
        .code = SQLITE_CANTOPEN,
        .extended_code = SQLITE_CANTOPEN,
        .message = fmt::format("the file's path is {} bytes long, longer than the {} bytes a project file's "
                               "path can have",
                               length, limit - std::min(limit, kJournalSuffix))};
}

} // namespace

SqlError no_rows_error() {
    return own_error(SQLITE_NOTFOUND, "query returned no rows");
}

SqlError nul_in_path_error() {
    return own_error(SQLITE_MISUSE, "file path contains a NUL byte");
}

// ---- Connection ------------------------------------------------------------

std::expected<Connection, SqlError> Connection::open(const std::string& filename, int flags) {
    // c_str() is read up to its first NUL, so without this check a name of "a", NUL, "b" would
    // open the file "a".
    if (filename.find('\0') != std::string::npos) {
        return std::unexpected(nul_in_path_error());
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, and the message lives in it, so it is read
        // before the close below. Without a handle, the general text for the code has to do.
        SqlError error = db != nullptr ? SqlError{.code = rc & 0xff,
                                                  .extended_code = sqlite3_extended_errcode(db),
                                                  .message = sqlite3_errmsg(db)}
                                       : own_error(rc, sqlite3_errstr(rc));
        // The handle needs closing even though opening failed; closing a null one does nothing.
        sqlite3_close(db);
        // This code covers many causes under one vague message, so the path length is tested here
        // and replaces the error only when it is the explanation.
        if (error.code == SQLITE_CANTOPEN) {
            if (std::optional<SqlError> too_long = path_too_long_error(filename)) {
                return std::unexpected(std::move(*too_long));
            }
        }
        return std::unexpected(std::move(error));
    }
    // From here on calls return extended codes, which check_bind and step store as they come.
    // Comparing with a primary code then needs the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff is 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

// The source is left with null, which its destructor closes without effect. Statements hold the
// raw handle and survive the move; a Transaction points at the Connection object itself and does
// not follow it.
Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test, assigning a connection to itself would close the handle and then keep it.
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    // Every statement is finalized by its own owner first; sqlite3_close
    // refuses to close with statements left, so nothing is leaked silently.
    sqlite3_close(db_);
}

// Takes the primary code from the caller but the extended code and text from the connection's
// current state, so it must be called right after the failing call. A default-constructed or
// moved-from connection has no state and gets the general text.
SqlError Connection::last_error(int code) const {
    if (db_ == nullptr) {
        return own_error(code, sqlite3_errstr(code));
    }
    const int extended = sqlite3_extended_errcode(db_);
    return SqlError{.code = code & 0xff, .extended_code = extended, .message = sqlite3_errmsg(db_)};
}

// Sets how long later calls wait for a lock before they give SQLITE_BUSY; zero or less turns the
// waiting off.
std::expected<void, SqlError> Connection::set_busy_timeout(int milliseconds) {
    const int rc = sqlite3_busy_timeout(db_, milliseconds);
    if (rc != SQLITE_OK) {
        return std::unexpected(last_error(rc));
    }
    return {};
}

std::expected<void, SqlError> Connection::distrust_schema() {
    // Pairs of an option and its wanted value, 1 for on and 0 for off.
    const int settings[][2] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const auto& [option, value] : settings) {
        // The null argument means the resulting setting is not read back. The loop stops at the
        // first failure, so an error can leave the earlier settings applied.
        if (const int rc = sqlite3_db_config(db_, option, value, nullptr); rc != SQLITE_OK) {
            return std::unexpected(last_error(rc));
        }
    }
    return {};
}

std::expected<void, SqlError> Connection::execute(const std::string& sql) {
    // The null callback discards rows. Statements run in order up to the first failure, and those
    // before it keep their effect unless a surrounding transaction is rolled back.
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return std::unexpected(last_error(rc));
    }
    return {};
}

// Compiles the first statement of `sql` and no more; text holding several belongs in execute.
std::expected<Statement, SqlError> Connection::prepare(std::string_view sql) {
    // The length is passed as an int. A larger one would change value in the cast, and a negative
    // length makes SQLite read up to a NUL that a string_view need not have.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(own_error(SQLITE_TOOBIG, "statement too long"));
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(last_error(rc));
    }
    // Blank text or a lone comment compiles with SQLITE_OK but gives no statement, so success
    // alone does not prove there is something to step.
    if (stmt == nullptr) {
        return std::unexpected(own_error(SQLITE_MISUSE, "empty SQL statement"));
    }
    return Statement(db_, stmt);
}

// Refers to the latest successful insert on this connection, so read it before inserting anything
// else.
std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

// Finalizes the statement held so far before taking over the other one; the self test keeps that
// from destroying the handle being moved.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// Shared ending of the bind calls. An index below 1 or past the last parameter gives SQLITE_RANGE,
// and binding to a statement that was stepped but not reset gives SQLITE_MISUSE.
std::expected<void, SqlError> Statement::check_bind(int rc) {
    if (rc != SQLITE_OK) {
        return std::unexpected(
            SqlError{.code = rc & 0xff, .extended_code = rc, .message = sqlite3_errmsg(db_)});
    }
    return {};
}

std::expected<void, SqlError> Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

std::expected<void, SqlError> Statement::bind(int index, std::uint64_t value) {
    // 9223372036854775807 still passes. One more would turn into -9223372036854775808 in the cast
    // below, which column_u64 would later refuse to read.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(
            own_error(SQLITE_RANGE, fmt::format("integer {} is too large to be stored in SQLite", value)));
    }
    return bind(index, static_cast<std::int64_t>(value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go away
// before step. The explicit size means no terminator is needed.
std::expected<void, SqlError> Statement::bind(int index, std::string_view text) {
    return check_bind(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, SqlError> Statement::bind(int index, std::span<const std::uint8_t> blob) {
    // A zero-length blob is still a blob, not NULL: give SQLite a valid pointer.
    static const std::uint8_t empty = 0;
    const void* data = blob.empty() ? &empty : blob.data();
    return check_bind(sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT));
}

// An empty optional is stored as NULL, the value column_optional_i64 reads back as empty.
std::expected<void, SqlError> Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bind_null(index);
}

std::expected<void, SqlError> Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

std::expected<bool, SqlError> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The message is copied before the reset, which ends the failed run so that the statement can
    // be bound and stepped again. After a row or a normal end there is no reset here: callers do
    // that before binding anew.
    SqlError error{.code = rc & 0xff, .extended_code = rc, .message = sqlite3_errmsg(db_)};
    sqlite3_reset(stmt_);
    return std::unexpected(std::move(error));
}

std::expected<void, SqlError> Statement::run() {
    while (true) {
        auto row = step();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            // Ends the run, so the statement lets go of its locks and can take new bindings. On
            // failure, step has already done the same.
            sqlite3_reset(stmt_);
            return {};
        }
    }
}

// The result of sqlite3_reset is dropped because it repeats the error of the last step, which step
// has already returned.
void Statement::reset() {
    sqlite3_reset(stmt_);
}

// Must run before the value is fetched: SQLite would read the text "abc" as the integer 0, and the
// reported type is not defined after a conversion. The name can be null when memory runs out,
// hence the "?".
std::expected<void, SqlError> Statement::expect_type(int column, int type, std::string_view expected) const {
    const int actual = sqlite3_column_type(stmt_, column);
    if (actual != type) {
        const char* name = sqlite3_column_name(stmt_, column);
        return std::unexpected(
            own_error(SQLITE_MISMATCH, fmt::format("invalid column type {} at index {} (`{}`), expected {}",
                                                   storage_class_name(actual), column,
                                                   name != nullptr ? name : "?", expected)));
    }
    return {};
}

SqlError Statement::out_of_range(int column, std::string_view value, std::string_view type) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return own_error(SQLITE_MISMATCH, fmt::format("integer {} at index {} (`{}`) is out of range for {}",
                                                  value, column, name != nullptr ? name : "?", type));
}

std::expected<std::int64_t, SqlError> Statement::column_i64(int column) const {
    if (auto ok = expect_type(column, SQLITE_INTEGER, "INTEGER"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return sqlite3_column_int64(stmt_, column);
}

std::expected<std::uint64_t, SqlError> Statement::column_u64(int column) const {
    auto value = column_i64(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // Without this check a stored -1 would come back as 18446744073709551615.
    if (*value < 0) {
        return std::unexpected(out_of_range(column, std::to_string(*value), "an unsigned 64-bit integer"));
    }
    return static_cast<std::uint64_t>(*value);
}

std::expected<std::uint32_t, SqlError> Statement::column_u32(int column) const {
    auto value = column_i64(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // Accepts 0 to 4294967295; 4294967296 would become 0 in the cast. The limit widens to a signed
    // 64-bit value, so negative numbers compare correctly.
    if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(out_of_range(column, std::to_string(*value), "an unsigned 32-bit integer"));
    }
    return static_cast<std::uint32_t>(*value);
}

std::expected<std::optional<std::int64_t>, SqlError> Statement::column_optional_i64(int column) const {
    // NULL alone gives an empty result; TEXT, REAL or BLOB still fails in column_i64.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::optional<std::int64_t>{};
    }
    auto value = column_i64(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<std::int64_t>{*value};
}

std::expected<std::string, SqlError> Statement::column_text(int column) const {
    if (auto ok = expect_type(column, SQLITE_TEXT, "TEXT"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // The text is fetched before its size, so that the size counts the UTF-8 form just produced.
    // The pointer lasts until the next step or reset, and copying by size keeps NUL bytes inside
    // the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (text == nullptr) {
        // Only an allocation failure gives no pointer for a TEXT value.
        return std::unexpected(
            SqlError{.code = SQLITE_NOMEM, .extended_code = SQLITE_NOMEM, .message = "out of memory"});
    }
    return std::string(text, static_cast<std::size_t>(size));
}

std::expected<std::vector<std::uint8_t>, SqlError> Statement::column_blob(int column) const {
    if (auto ok = expect_type(column, SQLITE_BLOB, "BLOB"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // Tested before the pointer, because SQLite gives a null pointer for a zero-length blob, which
    // is a valid value and not a failure.
    if (size == 0) {
        return std::vector<std::uint8_t>{};
    }
    if (data == nullptr) {
        return std::unexpected(
            SqlError{.code = SQLITE_NOMEM, .extended_code = SQLITE_NOMEM, .message = "out of memory"});
    }
    return std::vector<std::uint8_t>(data, data + size);
}

// ---- Transaction -----------------------------------------------------------

std::expected<Transaction, SqlError> Transaction::begin_immediate(Connection& connection) {
    // SQLite does not nest transactions: inside an open one this fails, and since no Transaction
    // is made, the outer one is left alone.
    if (auto ok = connection.execute("BEGIN IMMEDIATE"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return Transaction(&connection);
}

// Takes no lock yet; the view of the data is fixed by the first read and not by this call.
std::expected<Transaction, SqlError> Transaction::begin_deferred(Connection& connection) {
    if (auto ok = connection.execute("BEGIN DEFERRED"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return Transaction(&connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
    // The pointer is null after commit or a move. SQLite ends the transaction itself on some
    // errors, such as a full disk; autocommit is then on again and a ROLLBACK would fail.
    if (connection_ != nullptr && !sqlite3_get_autocommit(connection_->handle())) {
        // Nothing to report to: the operation's own error is already on its way.
        (void)connection_->execute("ROLLBACK");
    }
}

std::expected<void, SqlError> Transaction::commit() {
    // Cleared first, so the destructor does nothing whatever the outcome. Call this once, and not
    // on a moved-from object, since the pointer is used without a null check.
    Connection* connection = std::exchange(connection_, nullptr);
    if (auto ok = connection->execute("COMMIT"); !ok) {
        // A failed COMMIT can leave the transaction open (for example when it
        // is busy); end it so the connection is usable again.
        if (!sqlite3_get_autocommit(connection->handle())) {
            (void)connection->execute("ROLLBACK");
        }
        // This error was copied before the ROLLBACK, so the caller learns why the COMMIT failed.
        return std::unexpected(std::move(ok.error()));
    }
    return {};
}

// ---- backup ----------------------------------------------------------------

std::expected<void, SqlError> backup_database(Connection& source, Connection& destination, int pages_per_step,
                                              int pause_ms) {
    // The destination comes first, and it is the connection that records errors of the backup.
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (backup == nullptr) {
        return std::unexpected(destination.last_error(sqlite3_errcode(destination.handle())));
    }
    int rc = SQLITE_OK;
    while (true) {
        // A source of 250 pages at 100 per step takes three steps (100, 100, 50), the third giving
        // SQLITE_DONE. A negative count copies all that is left at once; 0 copies nothing, so the
        // loop would not advance.
        rc = sqlite3_backup_step(backup, pages_per_step);
        if (rc == SQLITE_DONE) {
            break;
        }
        // Busy and locked are passing states and are tried again, with no limit on the number of
        // attempts; other errors end the loop.
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) {
            break;
        }
        // The source is not locked during the pause, so others can write to it. A change made
        // through another connection makes SQLite start the copy over at the next step.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    // Finishing reports the error of the failed step, if any, on the
    // destination connection; the backup object is released either way.
    const int finish_rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        if (finish_rc != SQLITE_OK) {
            return std::unexpected(destination.last_error(finish_rc));
        }
        // Used when finishing reports success although a step failed: the error is then built from
        // the step's own code.
        return std::unexpected(
            SqlError{.code = rc & 0xff, .extended_code = rc, .message = sqlite3_errstr(rc)});
    }
    if (finish_rc != SQLITE_OK) {
        return std::unexpected(destination.last_error(finish_rc));
    }
    return {};
}

} // namespace project_store::sqlite
