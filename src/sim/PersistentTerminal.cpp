/*
 * Keeps a MemoryTerminal's users, templates, settings and attendance log in an SQLite file. The
 * constructor creates the schema, moves a log kept as one row per record into packed blocks, and
 * loads users, templates and settings into the in-memory state. The log itself stays on disk, and
 * log_ holds only its shape. Each change is written and committed in a transaction first and
 * applied in memory only afterwards, either directly or through the MemoryTerminal base, so memory
 * is left untouched when a database step throws. ReadStateFile and ReadPunchesAdded read an
 * existing file read-only.
 */
#include "sim/PersistentTerminal.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/Errors.h"

namespace aktarim::sim {

namespace {

// Every statement uses IF NOT EXISTS, so the schema runs on each open and only adds what the file
// lacks. The meta table holds integer settings by key.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
    key   TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
    number    INTEGER PRIMARY KEY,
    name      TEXT NOT NULL,
    password  TEXT NOT NULL,
    privilege INTEGER NOT NULL,
    enabled   INTEGER NOT NULL,
    card      TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS templates (
    user   INTEGER NOT NULL,
    finger INTEGER NOT NULL,
    text   TEXT NOT NULL,
    PRIMARY KEY (user, finger)
);
-- The log, packed into blocks: see kBlockRecords below.
CREATE TABLE IF NOT EXISTS log_blocks (
    block INTEGER PRIMARY KEY,
    data  BLOB NOT NULL
);
)sql";

constexpr const char* kMachineKey = "machine";
constexpr const char* kClockOffsetKey = "clockOffsetSeconds";
constexpr const char* kPunchesAddedKey = "punchesAdded";
// Number of erased records at the start of the first block; a missing key means 0.
constexpr const char* kLogHeadKey = "logHead";

// Records are packed as nine 32-bit little-endian fields, in blocks of
// kBlockRecords; every block but the last is full, and the first may begin
// with records already erased (the head). A page of the log is then a few
// blob reads, where a row per record made the terminal's reply the slowest
// step of a transfer.
constexpr size_t kBlockRecords = 1024;
constexpr size_t kFieldsPerRecord = 9;
// 36 bytes per record, so a full block is 1024 * 36 = 36864 bytes.
constexpr size_t kPackedBytes = kFieldsPerRecord * 4;

// Appends the fields in AttendanceEntry order, each as its 32-bit pattern with the lowest byte
// first. Negative values survive through the uint32_t cast. Unpack must read the fields in the
// same order.
void Pack(const AttendanceEntry& e, std::vector<uint8_t>& out) {
    for (const int32_t field :
         {e.user, e.verify, e.state, e.year, e.month, e.day, e.hour, e.minute, e.second}) {
        const auto v = static_cast<uint32_t>(field);
        out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    }
}

// Reads the 36 bytes at p back into an entry; the caller keeps p inside a block.
AttendanceEntry Unpack(const uint8_t* p) {
    std::array<int32_t, kFieldsPerRecord> f{};
    for (int32_t& field : f) {
        field = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                     uint32_t{p[3]} << 24);
        p += 4;
    }
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
}

[[noreturn]] void Damaged(const Database& db) {
    throw AppError(ErrorKind::Io, db.path() + ": the terminal's log is damaged");
}

LogShape ReadShape(Database& db) {
    // Reads the head from meta (0 when absent), then the first and last block numbers, the block
    // count and the byte length of the last block.
    LogShape shape;
    Statement head(db, "SELECT value FROM meta WHERE key = ?");
    head.Bind(1, kLogHeadKey);
    if (head.Step()) shape.head = static_cast<uint64_t>(head.Int(0));
    Statement blocks(db,
                     "SELECT min(block), max(block), count(*), "
                     "(SELECT length(data) FROM log_blocks ORDER BY block DESC LIMIT 1) "
                     "FROM log_blocks");
    // An aggregate without GROUP BY always yields one row, so a count of 0 means an empty log. An
    // empty log with a nonzero head is damage.
    if (!blocks.Step() || blocks.Int(2) == 0) {
        if (shape.head != 0) Damaged(db);
        return shape;
    }
    shape.firstBlock = blocks.Int(0);
    shape.blocks = static_cast<uint64_t>(blocks.Int(2));
    const auto lastBytes = static_cast<uint64_t>(blocks.Int(3));
    // Every block but the last counts as full. For example, 3 blocks with a last block of 3600
    // bytes give 2048 + 100 = 2148 slots, and a head of 10 leaves 2138 records.
    const uint64_t slots = (shape.blocks - 1) * kBlockRecords + lastBytes / kPackedBytes;
    // The log counts as damaged unless the block numbers run without gaps, the last block holds a
    // whole, nonzero number of records no larger than a full block, and the head leaves at least
    // one record.
    if (blocks.Int(1) - shape.firstBlock + 1 != blocks.Int(2) || lastBytes % kPackedBytes != 0 ||
        lastBytes == 0 || lastBytes > kBlockRecords * kPackedBytes || shape.head >= slots)
        Damaged(db);
    shape.records = slots - shape.head;
    return shape;
}

// Appends to the log inside the caller's transaction: the last block is
// filled up first. Returns the shape the log has once that commits.
LogShape AppendBlocks(Database& db, LogShape shape, std::span<const AttendanceEntry> entries) {
    std::vector<uint8_t> data;
    size_t next = 0;
    // Slots already used in the last block. Head and records both count from the start of the
    // first block, so a head of 10 and 2138 records give 2148 % 1024 = 100, leaving room for 924.
    // A result of 0 means the last block is full or there is none.
    const uint64_t lastFill = (shape.head + shape.records) % kBlockRecords;
    if (shape.blocks > 0 && lastFill != 0 && !entries.empty()) {
        const int64_t last = shape.firstBlock + static_cast<int64_t>(shape.blocks) - 1;
        Statement read(db, "SELECT data FROM log_blocks WHERE block = ?");
        read.Bind(1, last);
        if (!read.Step()) Damaged(db);
        const std::span<const uint8_t> old = read.Blob(0);
        data.assign(old.begin(), old.end());
        // Tops up the last block to 36864 bytes before any new block is made.
        while (next < entries.size() && data.size() < kBlockRecords * kPackedBytes)
            Pack(entries[next++], data);
        Statement update(db, "UPDATE log_blocks SET data = ? WHERE block = ?");
        update.Bind(1, data).Bind(2, last).Run();
    }
    // New blocks take the numbers right after the last one, keeping the gapless numbering that
    // ReadShape demands; on an empty log they start at firstBlock.
    Statement insert(db, "INSERT INTO log_blocks (block, data) VALUES (?, ?)");
    while (next < entries.size()) {
        data.clear();
        for (size_t n = 0; n < kBlockRecords && next < entries.size(); ++n)
            Pack(entries[next++], data);
        insert.Bind(1, shape.firstBlock + static_cast<int64_t>(shape.blocks)).Bind(2, data).Run();
        ++shape.blocks;
    }
    // The caller stores this shape only after its transaction commits.
    shape.records += entries.size();
    return shape;
}

// Reads records [from, from + count) of the log into out.
void ReadBlocks(Database& db, const LogShape& shape, uint64_t from, uint64_t count,
                std::vector<AttendanceEntry>& out) {
    if (count == 0) return;
    Statement s(db, "SELECT data FROM log_blocks WHERE block = ?");
    // The slot position counts from the start of the first block, so the head is skipped. With a
    // head of 10, record 1020 is slot 1030, which lies in block firstBlock + 1 at index 6.
    uint64_t slot = shape.head + from;
    const uint64_t end = slot + count;
    while (slot < end) {
        s.Bind(1, shape.firstBlock + static_cast<int64_t>(slot / kBlockRecords));
        if (!s.Step()) Damaged(db);
        const std::span<const uint8_t> block = s.Blob(0);
        const uint64_t inBlock = block.size() / kPackedBytes;
        const uint64_t at = slot % kBlockRecords;
        // A block too short for the requested slot is treated as damage rather than a short read.
        if (at >= inBlock) Damaged(db);
        // Takes whichever is less: what is left in this block or what is left of the request.
        const uint64_t take = std::min(inBlock - at, end - slot);
        for (uint64_t i = 0; i < take; ++i) out.push_back(Unpack(&block[(at + i) * kPackedBytes]));
        slot += take;
        // Resetting lets the same prepared statement be bound to the next block.
        s.Reset();
    }
}

bool HasTable(Database& db, const char* name) {
    Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.Bind(1, name);
    return s.Step();
}

// Files from before the packed log kept a row per record, in a table
// `records` ordered by seq.
template <typename Sink>
void ReadRowLog(Database& db, Sink&& sink) {
    Statement s(db,
                "SELECT user, verify, state, year, month, day, hour, minute, second "
                "FROM records ORDER BY seq");
    while (s.Step()) {
        std::array<int32_t, kFieldsPerRecord> f{};
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<int32_t>(s.Int(static_cast<int>(i)));
        sink(AttendanceEntry{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
    }
}

// The live terminal leaves the log in the database; `dump` reads it whole.
TerminalState ReadState(Database& db, bool withLog) {
    TerminalState state;
    {
        Statement s(db, "SELECT key, value FROM meta");
        while (s.Step()) {
            const std::string key = s.Text(0);
            // Other keys, such as the log head and the punch count, are read elsewhere.
            if (key == kMachineKey) state.machineNumber = static_cast<int32_t>(s.Int(1));
            if (key == kClockOffsetKey) state.clockOffsetSeconds = s.Int(1);
        }
    }
    {
        Statement s(db,
                    "SELECT number, name, password, privilege, enabled, card FROM users "
                    "ORDER BY number");
        while (s.Step()) {
            const auto number = static_cast<int32_t>(s.Int(0));
            state.users[number] = {number,        s.Text(1),
                                   s.Text(2),     static_cast<int32_t>(s.Int(3)),
                                   s.Int(4) != 0, s.Text(5)};
        }
    }
    {
        Statement s(db, "SELECT user, finger, text FROM templates");
        while (s.Step())
            state.templates[{static_cast<int32_t>(s.Int(0)), static_cast<int32_t>(s.Int(1))}] =
                s.Text(2);
    }
    if (withLog) {
        // A file in the packed format is read block by block. A file not yet opened by
        // PersistentTerminal still keeps the per-row table.
        if (HasTable(db, "log_blocks")) {
            const LogShape shape = ReadShape(db);
            ReadBlocks(db, shape, 0, shape.records, state.log);
        } else {
            ReadRowLog(db, [&](const AttendanceEntry& e) { state.log.push_back(e); });
        }
    }
    return state;
}

}  // namespace

PersistentTerminal::PersistentTerminal(const std::string& path) : db_(path) {
    // Clients write one user or template per request; a sync of the disk for
    // each would make sending a thousand users take seconds. With a
    // write-ahead log a crash of the process still loses nothing.
    db_.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    // Schema creation, migration and defaults share one transaction, committed at the end.
    Transaction tx(db_);
    db_.Execute(kSchema);
    // The shape is read before migrating, so the moved rows are appended after any blocks already
    // present.
    log_ = ReadShape(db_);
    if (HasTable(db_, "records")) {
        // A file from before the packed log: its rows move into blocks once.
        std::vector<AttendanceEntry> rows;
        ReadRowLog(db_, [&](const AttendanceEntry& e) { rows.push_back(e); });
        log_ = AppendBlocks(db_, log_, rows);
        // Dropping the table makes the move happen only once.
        db_.Execute("DROP TABLE records");
    }
    Statement machine(db_, "SELECT value FROM meta WHERE key = ?");
    machine.Bind(1, kMachineKey);
    // A file without a machine number is treated as new and gets machine 1 and a clock offset of
    // 0.
    isNew_ = !machine.Step();
    if (isNew_) {
        WriteMeta(kMachineKey, 1);
        WriteMeta(kClockOffsetKey, 0);
    }
    // Runs after the defaults are written, so the machine number and offset come back from the
    // file; the log is not loaded.
    state_ = ReadState(db_, false);
    Statement punches(db_, "SELECT value FROM meta WHERE key = ?");
    punches.Bind(1, kPunchesAddedKey);
    // Stays 0 when the file has never stored a punch count.
    if (punches.Step()) punchesAdded_ = punches.Int(0);
    tx.Commit();
}

bool PersistentTerminal::IsEmpty() const {
    return state_.users.empty() && state_.templates.empty() && log_.records == 0;
}

void PersistentTerminal::ReadLog(uint64_t from, size_t count,
                                 std::vector<AttendanceEntry>& page) const {
    page.clear();
    // A start at or past the end, or a zero count, leaves the page empty.
    if (from >= log_.records || count == 0) return;
    // Clips the request to the log: with 2500 records, a start of 2000 and a count of 1000 read
    // 500.
    const uint64_t take = std::min<uint64_t>(count, log_.records - from);
    page.reserve(static_cast<size_t>(take));
    ReadBlocks(db_, log_, from, take, page);
}

void PersistentTerminal::AppendToLog(std::span<const AttendanceEntry> entries,
                                     std::optional<int64_t> punchesAdded) {
    Transaction tx(db_);
    // log_ is replaced only after the commit, so a throwing append keeps the old shape.
    const LogShape next = AppendBlocks(db_, log_, entries);
    if (punchesAdded) WriteMeta(kPunchesAddedKey, *punchesAdded);
    tx.Commit();
    log_ = next;
}

// Upserts one key. It opens no transaction of its own, so every caller runs it inside one.
void PersistentTerminal::WriteMeta(const char* key, int64_t value) {
    Statement s(db_,
                "INSERT INTO meta (key, value) VALUES (?, ?) "
                "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    s.Bind(1, key).Bind(2, value).Run();
}

void PersistentTerminal::SetMachineNumber(int32_t number) {
    Transaction tx(db_);
    WriteMeta(kMachineKey, number);
    tx.Commit();
    state_.machineNumber = number;
}

void PersistentTerminal::SetClockOffset(int64_t seconds) {
    Transaction tx(db_);
    WriteMeta(kClockOffsetKey, seconds);
    tx.Commit();
    state_.clockOffsetSeconds = seconds;
}

void PersistentTerminal::Import(const DemoData& data) {
    Transaction tx(db_);
    // Users are upserted with every column, card included, unlike in WriteUser; templates are
    // replaced whole.
    Statement user(db_,
                   "INSERT INTO users (number, name, password, privilege, enabled, card) "
                   "VALUES (?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (number) DO UPDATE SET name = excluded.name, "
                   "password = excluded.password, privilege = excluded.privilege, "
                   "enabled = excluded.enabled, card = excluded.card");
    for (const TerminalUser& u : data.users) {
        user.Bind(1, u.number).Bind(2, u.name).Bind(3, u.password).Bind(4, u.privilege);
        user.Bind(5, u.enabled ? 1 : 0).Bind(6, u.card).Run();
    }
    Statement tmpl(db_, "INSERT OR REPLACE INTO templates (user, finger, text) VALUES (?, ?, ?)");
    for (const auto& [key, text] : data.templates)
        tmpl.Bind(1, key.first).Bind(2, key.second).Bind(3, text).Run();
    // Demo records are appended after any existing log.
    const LogShape log = AppendBlocks(db_, log_, data.records);
    tx.Commit();

    // Memory is updated only once the commit has gone through.
    for (const TerminalUser& u : data.users) state_.users[u.number] = u;
    for (const auto& [key, text] : data.templates) state_.templates[key] = text;
    log_ = log;
}

void PersistentTerminal::ClearAttendanceLog() {
    Transaction tx(db_);
    // Deletes every block and resets the head. Meta keeps the machine number, clock offset and
    // punch count.
    db_.Execute("DELETE FROM log_blocks");
    WriteMeta(kLogHeadKey, 0);
    tx.Commit();
    log_ = {};
    // Counts this erasure in logErasures_.
    ++logErasures_;
}

bool PersistentTerminal::ClearFirstRecords(uint32_t count, uint64_t digest) {
    // Unless LogBeginsWith accepts the count and digest, nothing is erased and false is returned.
    if (!LogBeginsWith(count, digest)) return false;
    if (count == 0) return true;
    if (count == log_.records) {
        ClearAttendanceLog();
        return true;
    }
    // Whole blocks go; the rest of the erased records become the first
    // block's head.
    LogShape next = log_;
    // Example: a head of 10 and a count of 2030 give 2040 erased slots. 2040 / 1024 drops one
    // whole block, and 2040 % 1024 = 1016 becomes the new head. The count is below the record
    // count here, so at least one record remains after the head.
    const uint64_t head = log_.head + count;
    const uint64_t drop = head / kBlockRecords;
    next.firstBlock += static_cast<int64_t>(drop);
    next.blocks -= drop;
    next.head = head % kBlockRecords;
    next.records -= count;
    Transaction tx(db_);
    // Removes the dropped blocks by number; the remaining blocks keep their numbers.
    Statement s(db_, "DELETE FROM log_blocks WHERE block < ?");
    s.Bind(1, next.firstBlock).Run();
    WriteMeta(kLogHeadKey, static_cast<int64_t>(next.head));
    tx.Commit();
    log_ = next;
    ++logErasures_;
    return true;
}

void PersistentTerminal::ClearAdministrators() {
    Transaction tx(db_);
    // Only the stored privileges change here; the base then clears them in memory.
    db_.Execute("UPDATE users SET privilege = 0 WHERE privilege <> 0");
    tx.Commit();
    MemoryTerminal::ClearAdministrators();
}

void PersistentTerminal::ClearAllData() {
    Transaction tx(db_);
    // Clears users, templates and log but keeps the rest of meta, so the machine number, clock
    // offset and punch count survive.
    db_.Execute("DELETE FROM log_blocks; DELETE FROM templates; DELETE FROM users;");
    WriteMeta(kLogHeadKey, 0);
    tx.Commit();
    log_ = {};
    MemoryTerminal::ClearAllData();
}

// There is no limit while writesLeft_ is empty. Otherwise each call uses up one write: after
// RefuseWritesAfter(2), the third call is refused.
bool PersistentTerminal::TakeWrite() {
    if (!writesLeft_) return true;
    if (*writesLeft_ == 0) return false;
    --*writesLeft_;
    return true;
}

bool PersistentTerminal::WriteUser(int32_t number, const std::string& name,
                                   const std::string& password, int32_t privilege, bool enabled) {
    // A refused write touches neither the file nor memory.
    if (!TakeWrite()) return false;
    Transaction tx(db_);
    // An existing user keeps its card.
    Statement s(db_,
                "INSERT INTO users (number, name, password, privilege, enabled, card) "
                "VALUES (?, ?, ?, ?, ?, '') "
                "ON CONFLICT (number) DO UPDATE SET name = excluded.name, "
                "password = excluded.password, privilege = excluded.privilege, "
                "enabled = excluded.enabled");
    s.Bind(1, number).Bind(2, name).Bind(3, password).Bind(4, privilege).Bind(5, enabled ? 1 : 0);
    s.Run();
    tx.Commit();
    return MemoryTerminal::WriteUser(number, name, password, privilege, enabled);
}

bool PersistentTerminal::DeleteUser(int32_t number) {
    Transaction tx(db_);
    // Templates are deleted first, in the same transaction as the user. Deletes are not counted
    // against the write limit.
    Statement templates(db_, "DELETE FROM templates WHERE user = ?");
    templates.Bind(1, number).Run();
    Statement user(db_, "DELETE FROM users WHERE number = ?");
    user.Bind(1, number).Run();
    tx.Commit();
    return MemoryTerminal::DeleteUser(number);
}

bool PersistentTerminal::WriteTemplate(int32_t user, int32_t finger, const std::string& text) {
    // The same refusals as the terminal itself, checked before anything is stored.
    if (finger < 0 || finger >= kFingersPerUser || state_.users.count(user) == 0) return false;
    // Counted only after the checks, so a rejected template uses up no write.
    if (!TakeWrite()) return false;
    Transaction tx(db_);
    Statement s(db_, "INSERT OR REPLACE INTO templates (user, finger, text) VALUES (?, ?, ?)");
    s.Bind(1, user).Bind(2, finger).Bind(3, text).Run();
    tx.Commit();
    return MemoryTerminal::WriteTemplate(user, finger, text);
}

bool PersistentTerminal::DeleteTemplate(int32_t user, int32_t finger) {
    Transaction tx(db_);
    Statement s(db_, "DELETE FROM templates WHERE user = ? AND finger = ?");
    s.Bind(1, user).Bind(2, finger).Run();
    tx.Commit();
    return MemoryTerminal::DeleteTemplate(user, finger);
}

void PersistentTerminal::SetClock(const ClockValue& value, std::time_t pcNow) {
    // The base computes the new offset into state_. The old value is put back so that
    // SetClockOffset stores the new one in the file before memory changes. Nothing is written when
    // the offset is unchanged.
    const int64_t before = state_.clockOffsetSeconds;
    MemoryTerminal::SetClock(value, pcNow);
    const int64_t after = state_.clockOffsetSeconds;
    state_.clockOffsetSeconds = before;
    if (after != before) SetClockOffset(after);
}

void PersistentTerminal::AppendRecord(const AttendanceEntry& entry) {
    AppendToLog(std::span(&entry, 1), std::nullopt);
}

void PersistentTerminal::AppendPunch(const AttendanceEntry& entry) {
    // The new count is written with the record in one transaction and taken into memory only
    // afterwards.
    AppendToLog(std::span(&entry, 1), punchesAdded_ + 1);
    ++punchesAdded_;
}

void PersistentTerminal::ResetPunchesAdded() {
    Transaction tx(db_);
    WriteMeta(kPunchesAddedKey, 0);
    tx.Commit();
    punchesAdded_ = 0;
}

int64_t ReadPunchesAdded(const std::string& path) {
    // Opened read-only, so the file is never created or changed; a file without a meta table is
    // refused.
    Database db(path, Database::Mode::ReadOnly);
    if (!HasTable(db, "meta"))
        throw AppError(ErrorKind::Io, path + ": not a terminal simulator state");
    Statement s(db, "SELECT value FROM meta WHERE key = ?");
    s.Bind(1, kPunchesAddedKey);
    // Returns 0 when no punch count was ever stored.
    return s.Step() ? s.Int(0) : 0;
}

TerminalState ReadStateFile(const std::string& path) {
    Database db(path, Database::Mode::ReadOnly);
    // Requires the meta, users and templates tables, plus either the packed log or the older
    // per-row table.
    for (const char* table : {"meta", "users", "templates"})
        if (!HasTable(db, table))
            throw AppError(ErrorKind::Io, path + ": not a terminal simulator state");
    if (!HasTable(db, "log_blocks") && !HasTable(db, "records"))
        throw AppError(ErrorKind::Io, path + ": not a terminal simulator state");
    // Unlike the live terminal, this reads the whole log into memory.
    return ReadState(db, true);
}

}  // namespace aktarim::sim
