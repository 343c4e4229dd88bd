/*
 * Wraps the SQLite C API in three RAII types and turns every failure into AppError(Io) carrying
 * the database path, or what was being opened, plus SQLite's message. A Database owns the
 * connection. A Statement keeps a reference to its Database, so the Database must outlive it. A
 * statement's life runs: construct (prepare), Bind, Step while rows come and read columns, then
 * Reset to run it again. Run does all of that for statements that return no rows. A Transaction
 * begins in its constructor and rolls back in its destructor unless Commit succeeded.
 */
#include "sim/Sqlite.h"

#include "core/Errors.h"

namespace aktarim::sim {

namespace {

// A null db means sqlite3_open_v2 could not even allocate a handle, so there is no connection to
// ask for a message.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw AppError(ErrorKind::Io, what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Database::Database(const std::string& path, Mode mode) : path_(path) {
    // One thread at a time uses a connection (the server's loop, or a dump):
    // no mutex around every call, which took a third of a log's reply.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY
                                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is taken before rc is checked, so a failed open is still closed by db_'s deleter
    // when Fail throws out of the constructor.
    db_.reset(raw);
    if (rc != SQLITE_OK) Fail(raw, "cannot open " + path);
    sqlite3_extended_result_codes(raw, 1);
    // A dump may read while the simulator writes; wait briefly instead of failing.
    sqlite3_busy_timeout(raw, 2000);
}

void Database::Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates message, so it is copied into text before sqlite3_free releases it;
        // without a message the connection's last error is used.
        const std::string text = message ? message : sqlite3_errmsg(db_.get());
        sqlite3_free(message);
        throw AppError(ErrorKind::Io, path_ + ": " + text);
    }
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    // Length -1 reads sql up to its terminating NUL; the tail is not asked for, so only the first
    // statement in sql is prepared.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr) != SQLITE_OK)
        Fail(db.handle(), db.path());
    stmt_.reset(raw);
}

// Parameter indexes start at 1; each Bind returns *this so that calls chain.
Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) Fail(db_.handle(), db_.path());
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may be gone before Step
    // runs.
    if (sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        Fail(db_.handle(), db_.path());
    return *this;
}

Statement& Statement::Bind(int index, std::span<const uint8_t> blob) {
    // An empty span still binds a blob, not NULL.
    static constexpr uint8_t kNone = 0;
    // A null data pointer would bind NULL, so an empty span points at a static byte and passes
    // length 0, which yields a zero-length blob.
    if (sqlite3_bind_blob(stmt_.get(), index, blob.empty() ? &kNone : blob.data(),
                          static_cast<int>(blob.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail(db_.handle(), db_.path());
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied first because sqlite3_reset could replace it; the reset leaves the
    // statement reusable after the throw.
    const std::string message = sqlite3_errmsg(db_.handle());
    sqlite3_reset(stmt_.get());
    throw AppError(ErrorKind::Io, db_.path() + ": " + message);
}

void Statement::Run() {
    // Any rows are stepped over and dropped.
    while (Step()) {
    }
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(stmt_.get());
    // Clearing the bindings sets every parameter back to NULL, so a reused statement never carries
    // values from its previous run.
    sqlite3_clear_bindings(stmt_.get());
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

std::string Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_.get(), column);
    // The size is read after the text so that it counts the bytes of the text conversion; a NULL
    // column gives an empty string.
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
                : std::string();
}

std::span<const uint8_t> Statement::Blob(int column) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.get(), column));
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    // A NULL column, or a zero-length blob, gives a null pointer and so an empty span.
    if (!bytes) return {};
    return {bytes, static_cast<size_t>(size)};
}

// IMMEDIATE takes the write lock at once, so a busy database fails here, after the busy timeout,
// rather than at a later write.
Transaction::Transaction(Database& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // A destructor must not throw, so the result of ROLLBACK is ignored; if Commit threw, done_ is
    // still false and the transaction is rolled back here.
    if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    db_.Execute("COMMIT");
    done_ = true;
}

}  // namespace aktarim::sim
