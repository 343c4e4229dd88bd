/*
 * Checks PersistentTerminal, a MemoryTerminal backed by a state file. A new file opens as an empty
 * machine 1. Every change, applied through the MemoryTerminal interface, must leave the file
 * holding exactly what a plain MemoryTerminal holds, both while it is open and after a reopen.
 * States are compared as StateToJson output, with the log read back through ReadLog pages and
 * through ReadStateFile, which throws AppError for a missing, empty or text file. Other tests
 * cover import speed, the punch counter, erasing the log's front across its blocks, a TCP-streamed
 * snapshot while punches arrive, and the one-time move of a row-per-record file.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "core/Errors.h"
#include "sim/PersistentTerminal.h"
#include "sim/StateJson.h"
#include "terminal/TerminalServer.h"
#include "terminal/WireLink.h"

using namespace aktarim;
using namespace aktarim::sim;
using aktarim::test::TempDir;

namespace {

// Holds the cases a reload must keep: a password, a disabled user, a six-digit number, cards both
// present and empty, and a user without templates. Users are {number, name, password, privilege,
// enabled, card}; entries are {user, verify, state, year, month, day, hour, minute, second},
// matching the old schema's columns below.
TerminalState StartState() {
    TerminalState state;
    state.machineNumber = 3;
    state.users[10] = {10, "Ayşe Yılmaz", "", 0, true, "0012345678"};
    state.users[11] = {11, "Mehmet Öztürk", "1234", 2, true, ""};
    state.users[123456] = {123456, "Gülşen Çelik", "", 3, false, "0099887766"};
    state.templates[{10, 0}] = std::string(24, 'k');
    state.templates[{10, 6}] = std::string(30, 'm');
    state.templates[{11, 1}] = std::string(36, 'z');
    state.log = {{10, 1, 0, 2024, 5, 2, 8, 2, 11}, {11, 2, 1, 2024, 5, 2, 17, 31, 59}};
    return state;
}

// DemoData carries no machine number or clock offset, so callers that need them set them apart
// from Import, as FillFile does.
DemoData AsDemoData(const TerminalState& state) {
    DemoData data;
    for (const auto& [number, user] : state.users) data.users.push_back(user);
    data.templates = {state.templates.begin(), state.templates.end()};
    data.records = state.log;
    return data;
}

// A fixed local time at 10:00, so SetClock and generated data repeat from run to run.
std::time_t FixedNow() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 15;
    t.tm_hour = 10;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The terminal's whole state, its log read a few records a page, the way a
// load reads it.
TerminalState WholeState(const MemoryTerminal& t, size_t pageSize = 7) {
    // Users and templates come from state(), but the log is replaced by what ReadLog returns, so
    // the comparison exercises the paged path.
    TerminalState state = t.state();
    state.log.clear();
    std::vector<AttendanceEntry> page;
    while (state.log.size() < t.LogSize()) {
        // With the default page of 7, most pages are full and the last one is partial, so page
        // joins are exercised.
        t.ReadLog(state.log.size(), pageSize, page);
        // Stops instead of looping forever if ReadLog yields nothing while LogSize still reports
        // more.
        if (page.empty()) break;
        state.log.insert(state.log.end(), page.begin(), page.end());
    }
    return state;
}

// A file state filled with StartState().
void FillFile(const std::string& path) {
    PersistentTerminal terminal(path);
    // Import does not set the machine number, so it is written here to match StartState().
    terminal.SetMachineNumber(StartState().machineNumber);
    terminal.Import(AsDemoData(StartState()));
}

}  // namespace

TEST(PersistentTerminal, ANewStateIsMachineOneAndEmptyAndReopensAsItWasLeft) {
    TempDir dir;
    const std::string path = dir.File("state.db");
    {
        PersistentTerminal terminal(path);
        EXPECT_TRUE(terminal.IsNew());
        EXPECT_TRUE(terminal.IsEmpty());
        EXPECT_EQ(terminal.machineNumber(), 1);
        terminal.SetMachineNumber(3);
        terminal.SetClockOffset(-7200);
        terminal.Import(AsDemoData(StartState()));
    }
    PersistentTerminal reopened(path);
    EXPECT_FALSE(reopened.IsNew());
    EXPECT_FALSE(reopened.IsEmpty());
    TerminalState expected = StartState();
    expected.clockOffsetSeconds = -7200;
    // The reopened state must equal StartState with only the clock offset changed. It is checked
    // both through an open terminal and through ReadStateFile, which needs no terminal.
    EXPECT_EQ(StateToJson(reopened.WholeState()), StateToJson(expected));
    EXPECT_EQ(StateToJson(ReadStateFile(path)), StateToJson(expected));
}

// Every change is applied both to a plain MemoryTerminal and to the file; after
// a reopen the file must hold what the memory terminal holds.
TEST(PersistentTerminal, EveryChangeSurvivesAReopenExactlyAsInMemory) {
    // name feeds SCOPED_TRACE. apply runs once on the reference MemoryTerminal and once on the
    // PersistentTerminal, which it takes as a MemoryTerminal&.
    struct Change {
        const char* name;
        std::function<void(MemoryTerminal&)> apply;
    };
    // The array size must equal the number of entries. A shorter list would leave trailing Changes
    // with empty std::function members, which throw when called.
    const std::array<Change, 15> changes = {{
        {"ClearAttendanceLog", [](MemoryTerminal& t) { t.ClearAttendanceLog(); }},
        {"ClearAdministrators", [](MemoryTerminal& t) { t.ClearAdministrators(); }},
        {"ClearAllData", [](MemoryTerminal& t) { t.ClearAllData(); }},
        {"WriteUser new", [](MemoryTerminal& t) { t.WriteUser(77, "İsmail Koç", "9", 1, true); }},
        {"WriteUser existing keeps card",
         [](MemoryTerminal& t) { t.WriteUser(10, "Ayşe Yılmaz Kara", "55", 3, false); }},
        {"DeleteUser", [](MemoryTerminal& t) { t.DeleteUser(10); }},
        {"DeleteUser unknown", [](MemoryTerminal& t) { t.DeleteUser(999); }},
        {"WriteTemplate", [](MemoryTerminal& t) { t.WriteTemplate(11, 9, std::string(900, 'q')); }},
        {"WriteTemplate refused",
         [](MemoryTerminal& t) {
             // Neither result is checked: whatever the memory terminal does with these writes, the
             // file must match it.
             t.WriteTemplate(11, 10, "x");
             t.WriteTemplate(5, 0, "no such user");
         }},
        {"DeleteTemplate", [](MemoryTerminal& t) { t.DeleteTemplate(10, 6); }},
        {"SetClock",
         [](MemoryTerminal& t) {
             // Both terminals get the same now, so whatever SetClock stores from it agrees.
             t.SetClock({2024, 6, 15, 11, 30, 5}, FixedNow());
         }},
        {"AppendRecord",
         [](MemoryTerminal& t) {
             t.AppendRecord({11, 0, 5, 2024, 6, 15, 21, 0, 1});
             t.AppendRecord({123456, 1, 4, 2024, 6, 15, 22, 10, 0});
         }},
        {"ClearFirstRecords",
         [](MemoryTerminal& t) {
             std::vector<AttendanceEntry> page;
             t.ReadLog(0, 1, page);
             // ClearFirstRecords takes the digest of the values of exactly the records it erases,
             // here just the first one.
             const AttendanceValues first = t.ValuesOf(page.at(0));
             t.ClearFirstRecords(1, RecordsDigest(std::span(&first, 1)));
         }},
        {"ClearFirstRecords refused",
         [](MemoryTerminal& t) { t.ClearFirstRecords(1, RecordsDigest({})); }},
        {"several in a row",
         [](MemoryTerminal& t) {
             // Deleting and rewriting user 11, adding a template, clearing the log and appending a
             // record check that each step sees the earlier ones in the file.
             t.DeleteUser(11);
             t.WriteUser(11, "Mehmet Öztürk", "", 0, true);
             t.WriteTemplate(11, 3, std::string(700, 'w'));
             t.ClearAttendanceLog();
             t.AppendRecord({11, 1, 2, 2024, 6, 15, 12, 1, 2});
         }},
    }};
    // Each change gets a fresh directory and file filled from StartState(), so the changes cannot
    // affect one another.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const std::string path = dir.File("state.db");
        FillFile(path);
        MemoryTerminal reference(StartState());
        change.apply(reference);
        {
            PersistentTerminal terminal(path);
            // The same change is applied to the file-backed terminal.
            change.apply(terminal);
            EXPECT_EQ(StateToJson(WholeState(terminal)), StateToJson(reference.state()));
        }
        // The temporary binds to WholeState's const reference and lives until the comparison ends.
        EXPECT_EQ(StateToJson(WholeState(PersistentTerminal(path))),
                  StateToJson(reference.state()));
    }
}

TEST(PersistentTerminal, ClearAttendanceLogEmptiesTheFileButKeepsPeople) {
    TempDir dir;
    const std::string path = dir.File("state.db");
    FillFile(path);
    // The temporary is destroyed at the end of this statement, closing the file before
    // ReadStateFile opens it.
    PersistentTerminal(path).ClearAttendanceLog();
    const TerminalState state = ReadStateFile(path);
    EXPECT_TRUE(state.log.empty());
    EXPECT_EQ(state.users.size(), 3u);
    EXPECT_EQ(state.templates.size(), 3u);
}

TEST(PersistentTerminal, SeedingManyRecordsIsOneQuickTransaction) {
    TempDir dir;
    const std::string path = dir.File("state.db");
    // 50 users with 2 templates each give the 100 templates checked below.
    const DemoData data = MakeDemoData({50, 20000, 2, 7}, FixedNow());
    const auto start = std::chrono::steady_clock::now();
    PersistentTerminal(path).Import(data);
    const auto took = std::chrono::steady_clock::now() - start;
    // A transaction per row would sync the disk 20,000 times.
    EXPECT_LT(took, std::chrono::seconds(3));
    const TerminalState state = ReadStateFile(path);
    EXPECT_EQ(state.log.size(), 20000u);
    EXPECT_EQ(state.templates.size(), 100u);
}

TEST(PersistentTerminal, ReadingSomethingThatIsNoStateFailsWithoutCreatingIt) {
    TempDir dir;
    const std::string missing = dir.File("missing.db");
    // A missing path must fail and must not leave a new file behind.
    EXPECT_THROW(ReadStateFile(missing), AppError);
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string empty = dir.File("empty.db");
    // The braces make this a temporary, which creates an empty file and closes it at once.
    std::ofstream{empty};
    EXPECT_THROW(ReadStateFile(empty), AppError) << "a database without the simulator's tables";
    // Reading must not write the simulator's tables into the empty file.
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);

    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "not a database, just some text that is long enough to matter\n";
    EXPECT_THROW(ReadStateFile(text), AppError);
    // The braces matter: PersistentTerminal(text); would declare a variable named text instead of
    // opening the file.
    EXPECT_THROW(PersistentTerminal{text}, AppError);
    // The failed opens must leave the text untouched.
    std::ifstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "not a database, just some text that is long enough to matter");
}

TEST(PersistentTerminal, PunchesAreStoredAndCountedFromTheLastReset) {
    TempDir dir;
    const std::string path = dir.File("state.db");
    FillFile(path);
    const AttendanceEntry punch{11, 1, 3, 2024, 6, 15, 9, 41, 7};
    {
        PersistentTerminal terminal(path);
        // The counter is zeroed first, so only these two punches count. The same punch given twice
        // is stored twice, as LogSize shows.
        terminal.ResetPunchesAdded();
        terminal.AppendPunch(punch);
        terminal.AppendPunch(punch);
        EXPECT_EQ(terminal.punchesAdded(), 2);
    }
    // ReadPunchesAdded reads the counter from the file without a terminal, after the block has
    // closed it.
    EXPECT_EQ(ReadPunchesAdded(path), 2);
    PersistentTerminal reopened(path);
    EXPECT_EQ(reopened.punchesAdded(), 2);
    ASSERT_EQ(reopened.LogSize(), StartState().log.size() + 2);
    // A one-record TerminalState (machine 3, no offset, users or templates) exists only to render
    // the punch in the same JSON form as the last record of the reopened log.
    EXPECT_EQ(StateToJson({3, 0, {}, {}, {punch}})["records"][0],
              StateToJson(WholeState(reopened))["records"].back());
    reopened.ResetPunchesAdded();
    // A reset on the open terminal must already show in the file.
    EXPECT_EQ(ReadPunchesAdded(path), 0);
}

// The simulator keeps its log in the file and reads it by pages: in order
// or from anywhere, also after the front of the log was erased and punches
// came after it.
TEST(PersistentTerminal, TheLogIsReadByPagesFromTheFile) {
    TempDir dir;
    const std::string path = dir.File("state.db");
    PersistentTerminal terminal(path);
    terminal.Import(MakeDemoData({20, 5000, 1, 3}, FixedNow()));
    const auto expectLog = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::vector<AttendanceEntry> log = ReadStateFile(path).log;
        ASSERT_EQ(terminal.LogSize(), log.size());
        // 1000 divides 5000 evenly, 333 leaves a partial last page, and 1 reads record by record.
        for (const size_t pageSize : {size_t{1000}, size_t{333}, size_t{1}}) {
            const nlohmann::ordered_json read =
                StateToJson(WholeState(terminal, pageSize))["records"];
            // The file's log is wrapped in a state so that both sides pass through StateToJson
            // alike; only records is compared.
            EXPECT_EQ(read, StateToJson({1, 0, {}, {}, log})["records"]) << pageSize;
        }
        // Pages out of order.
        std::vector<AttendanceEntry> page;
        for (const uint64_t from : {uint64_t{3000}, uint64_t{17}, uint64_t{18}, uint64_t{0}}) {
            terminal.ReadLog(from, 5, page);
            // A page holds five records, or fewer when fewer remain after from. After the erase,
            // 3801 records remain, so from 3000 still gives five.
            ASSERT_EQ(page.size(), std::min<size_t>(5, log.size() - from)) << from;
            for (size_t i = 0; i < page.size(); ++i)
                EXPECT_EQ(page[i].user, log[from + i].user) << from + i;
        }
        // Reading at the end gives an empty page rather than failing.
        terminal.ReadLog(log.size(), 5, page);
        EXPECT_TRUE(page.empty());
    };
    expectLog("as imported");
    std::vector<AttendanceEntry> first;
    terminal.ReadLog(0, 1200, first);
    RecordsDigestBuilder digest;
    for (const AttendanceEntry& e : first) digest.Add(terminal.ValuesOf(e));
    // The digest of exactly these 1200 records lets the erase pass. The erase ends past the first
    // 1024-record block.
    ASSERT_TRUE(terminal.ClearFirstRecords(1200, digest.value()));
    terminal.AppendPunch({11, 1, 3, 2024, 6, 15, 9, 41, 7});
    expectLog("after the front was erased and a punch came");
    // 5000 - 1200 + 1 = 3801: the surviving records plus the punch.
    EXPECT_EQ(terminal.StatusValue(kStatusRecordCount), 5000 - 1200 + 1);
}

// The simulator's log streamed over loopback TCP while punches keep coming:
// the load brings exactly the records it announced, in order, read from the
// file a page at a time; the punches come with the next load.
TEST(PersistentTerminal, AStreamedLoadIsTheSnapshotItAnnouncedWhilePunchesCome) {
    TempDir dir;
    const std::string path = dir.File("state.db");
    PersistentTerminal terminal(path);
    terminal.Import(MakeDemoData({20, 30000, 0, 5}, FixedNow()));
    ServerFaults faults;
    faults.chunkBytes = 400;  // many chunks, so that punches land between them
    TerminalServer server(terminal, faults);
    // Port 0 lets the system choose a free port, which ListenTcp returns.
    const uint16_t port = server.ListenTcp("127.0.0.1", 0);
    bool punching = true;  // read and written on the server's thread only
    int punches = 0;
    // A punch for user 9 is appended every millisecond on the server thread. Its minute, punches %
    // 60, helps the checks below tell records apart.
    server.Every(std::chrono::milliseconds(1), [&] {
        if (!punching) return;
        terminal.AppendPunch({9, 1, 0, 2024, 6, 15, 12, punches % 60, 0});
        ++punches;
    });
    std::thread thread([&] { server.Run(); });
    // Posts task to the server thread and blocks until its result comes back through the promise,
    // so terminal is touched only on that thread while the server runs.
    const auto onServer = [&](auto task) {
        std::promise<decltype(task())> done;
        server.Post([&] { done.set_value(task()); });
        return done.get_future().get();
    };

    WireLink link;
    std::vector<AttendanceValues> first;
    // && skips the stream if connecting fails. first gathers every part of the first load.
    const bool whole = link.ConnectNetwork("127.0.0.1", port) &&
                       link.StreamAttendanceLog(1, [&](std::span<const AttendanceValues> part) {
                           first.insert(first.end(), part.begin(), part.end());
                       });
    // Stopping the punches and reading LogSize in one server-thread task leaves no gap for a
    // punch, so the second load must bring exactly this count.
    const uint64_t logAfterPunches = onServer([&] {
        punching = false;
        return terminal.LogSize();
    });
    uint64_t second = 0;
    const bool again = link.StreamAttendanceLog(
        1, [&](std::span<const AttendanceValues> part) { second += part.size(); });
    server.Stop();
    thread.join();

    // Assertions come only after join: returning early while the thread is still joinable would
    // call std::terminate.
    ASSERT_TRUE(whole) << LinkFailureText(link.LastFailure());
    const std::vector<AttendanceEntry> log = ReadStateFile(path).log;
    // The first load holds at least the 30000 imported records and no more than the final log.
    ASSERT_GE(first.size(), 30000u);
    ASSERT_LE(first.size(), log.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // Matching user and minute at every index shows that the first load is an in-order prefix
        // of the final log.
        ASSERT_EQ(first[i].userNumber, log[i].user) << i;
        ASSERT_EQ(first[i].minute, log[i].minute) << i;
    }
    // Punches came while the first load was on the line, and are not in it.
    EXPECT_GT(log.size(), first.size());
    ASSERT_TRUE(again) << LinkFailureText(link.LastFailure());
    // The second load is the log as it stood when punching stopped, which is also the file's final
    // log.
    EXPECT_EQ(second, logAfterPunches);
    EXPECT_EQ(log.size(), logAfterPunches);
}

// The log is stored in blocks of 1,024 records: erasing its front and
// punching after it must keep it exactly the log a plain terminal keeps,
// wherever the erase ends against the blocks, also after a reopen.
TEST(PersistentTerminal, ErasingTheFrontAndPunchingKeepTheLogAcrossBlockEdges) {
    // records is the imported length, erase the count cleared from the front, and punches the
    // count appended afterwards.
    struct Case {
        size_t records;
        uint32_t erase;
        int punches;
    };
    // The cases sit at and around multiples of 1024: erasing one short of a block, a whole block,
    // into the second block, the whole log, and nothing from an empty log that then gets more than
    // a block of punches.
    const Case cases[] = {
        {1024, 1023, 2}, {1024, 1024, 2}, {1025, 1024, 0},   {2048, 1024, 1},
        {2050, 2049, 3}, {3000, 1, 1100}, {5, 5, 0},         {0, 0, 1030},
        {4096, 4095, 0}, {1023, 0, 1},    {2500, 1500, 600},
    };
    // One 4096-record log is generated once, and each case imports its first c.records entries, so
    // no case may ask for more than 4096.
    const DemoData demo = MakeDemoData({20, 4096, 0, 9}, FixedNow());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records, " << c.erase << " erased, "
                                        << c.punches << " punches");
        TempDir dir;
        const std::string path = dir.File("state.db");
        DemoData data;
        data.records.assign(demo.records.begin(),
                            demo.records.begin() + static_cast<ptrdiff_t>(c.records));
        // The reference holds only the log, matching the import without users.
        TerminalState start;
        start.log = data.records;
        MemoryTerminal reference(start);
        {
            PersistentTerminal terminal(path);
            terminal.Import(data);
            std::vector<AttendanceEntry> front;
            // With erase 0, the page is empty and the digest covers no records.
            terminal.ReadLog(0, c.erase, front);
            RecordsDigestBuilder digest;
            for (const AttendanceEntry& e : front) digest.Add(terminal.ValuesOf(e));
            ASSERT_TRUE(terminal.ClearFirstRecords(c.erase, digest.value()));
            // Both terminals must accept the same digest, so they agree on what was erased.
            ASSERT_TRUE(reference.ClearFirstRecords(c.erase, digest.value()));
            for (int i = 0; i < c.punches; ++i) {
                // Minute i % 60 and second i / 60 make each punch distinct; 1100 punches reach
                // second 18.
                const AttendanceEntry punch{7, 1, 0, 2024, 6, 15, 9, i % 60, i / 60};
                terminal.AppendPunch(punch);
                reference.AppendRecord(punch);
            }
            // Neither 700 nor 1000 divides 1024, so pages cross block edges partway through.
            EXPECT_EQ(StateToJson(WholeState(terminal, 700)), StateToJson(reference.state()));
        }
        EXPECT_EQ(StateToJson(WholeState(PersistentTerminal(path), 1000)),
                  StateToJson(reference.state()));
        // ReadStateFile, which needs no terminal, must agree as well.
        EXPECT_EQ(StateToJson(ReadStateFile(path)), StateToJson(reference.state()));
    }
}

// A state file from before the packed log kept a row per record: it is read
// as it is, and the first open moves its rows into the packed log.
TEST(PersistentTerminal, AFileWithARowPerRecordIsReadAndMovedOnce) {
    TempDir dir;
    const std::string path = dir.File("old.db");
    {
        // An older file is built with raw SQL, and the block closes the database before the
        // readers open it.
        Database db(path);
        db.Execute(R"sql(
            CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
            CREATE TABLE users (number INTEGER PRIMARY KEY, name TEXT NOT NULL,
                password TEXT NOT NULL, privilege INTEGER NOT NULL,
                enabled INTEGER NOT NULL, card TEXT NOT NULL);
            CREATE TABLE templates (user INTEGER NOT NULL, finger INTEGER NOT NULL,
                text TEXT NOT NULL, PRIMARY KEY (user, finger));
            CREATE TABLE records (seq INTEGER PRIMARY KEY, user INTEGER NOT NULL,
                verify INTEGER NOT NULL, state INTEGER NOT NULL, year INTEGER NOT NULL,
                month INTEGER NOT NULL, day INTEGER NOT NULL, hour INTEGER NOT NULL,
                minute INTEGER NOT NULL, second INTEGER NOT NULL);
            INSERT INTO meta VALUES ('machine', 4), ('clockOffsetSeconds', 0);
            INSERT INTO users VALUES (10, 'Ayşe', '', 0, 1, '');
            INSERT INTO records VALUES (5, 10, 1, 0, 2024, 5, 2, 8, 2, 11);
            INSERT INTO records VALUES (2, -3, 15, 5, 2024, 5, 1, 23, 59, 59);
            INSERT INTO records VALUES (9, 2147483647, 0, 1, 2000, 1, 1, 0, 0, 0);
        )sql");
    }
    TerminalState expected;
    expected.machineNumber = 4;
    expected.users[10] = {10, "Ayşe", "", 0, true, ""};
    // The log comes back ordered by seq (2, 5, 9), not by insertion order. Its odd values, such as
    // user -3, verify 15 and the largest int32_t user, pass through unchanged.
    expected.log = {{-3, 15, 5, 2024, 5, 1, 23, 59, 59},
                    {10, 1, 0, 2024, 5, 2, 8, 2, 11},
                    {2147483647, 0, 1, 2000, 1, 1, 0, 0, 0}};
    EXPECT_EQ(StateToJson(ReadStateFile(path)), StateToJson(expected)) << "read as it is";
    {
        PersistentTerminal terminal(path);
        EXPECT_FALSE(terminal.IsNew());
        // A page size of 2 splits the three moved records over two pages.
        EXPECT_EQ(StateToJson(WholeState(terminal, 2)), StateToJson(expected));
        // A record appended after the move must land after the moved ones.
        terminal.AppendRecord({1, 1, 1, 2024, 6, 1, 1, 1, 1});
    }
    expected.log.push_back({1, 1, 1, 2024, 6, 1, 1, 1, 1});
    EXPECT_EQ(StateToJson(ReadStateFile(path)), StateToJson(expected)) << "moved, then appended";
    // The database is opened read-only, so the check cannot change the file.
    Database db(path, Database::Mode::ReadOnly);
    // sqlite_master lists the file's tables; after the move, no table named records may remain.
    Statement rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'records'");
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.Int(0), 0) << "the rows are not kept twice";
}
