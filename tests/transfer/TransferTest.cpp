/*
 * Tests record-line layout, the in/out state table, backup names and connection descriptions, then
 * runs AttendanceTransfer against an in-memory terminal through MemoryLink and its subclasses on a
 * temporary program folder. Each fixture test adds device rows, fills the terminal's log, builds a
 * transfer with Make, runs chosen device numbers and checks outcomes, events, the record file, the
 * day's backup under yedekler and what stays on the terminal. Later tests disturb runs through the
 * meanwhile hook, failing or crashing file systems and dropping links, and check that the journal
 * under gunluk keeps each punch once in each file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <variant>

#include "CrashingFileSystem.h"
#include "FailingFileSystem.h"
#include "TempDir.h"
#include "TestDevices.h"
#include "core/Errors.h"
#include "core/Transfer.h"
#include "terminal/MemoryLink.h"

using namespace aktarim;
using aktarim::test::ReadAll;
using aktarim::test::WriteAll;

// The layout the cases show: "000,", the user's last five digits zero-padded, a comma, the state
// as written, a space, then date and time with the seconds always 00.
TEST(RecordLine, LayoutUserNumbersAndStates) {
    struct Case {
        int32_t user, state;
        const char* expected;
    };
    constexpr std::array<Case, 5> cases = {{
        {123, 1, "000,00123,1 2024/03/05 08:07:00"},
        {7, 0, "000,00007,0 2024/03/05 08:07:00"},
        {123456, 1, "000,23456,1 2024/03/05 08:07:00"},  // the last five digits
        {5, 15, "000,00005,15 2024/03/05 08:07:00"},     // wider state shifts the rest
        {5, -3, "000,00005,-3 2024/03/05 08:07:00"},
    }};
    for (const auto& c : cases)
        EXPECT_EQ(RecordLine(c.user, c.state, 2024, 3, 5, 8, 7), c.expected);
    // 4 + 5 + 1 + 1 + 1 + 10 + 1 + 8 = 31 characters for a one-digit state; with CR LF each line
    // is 33 bytes, which is why file sizes below are multiples of 33.
    EXPECT_EQ(RecordLine(1, 1, 2024, 3, 5, 8, 7).size(), 31u);
}

// Under Standart, an empty mode or any text not matched exactly, states 0 to 5 are written by
// parity (even as 1, odd as 0) and other states pass unchanged; the two exact mode texts write 1
// or 0 for every state.
TEST(StateToWrite, InOutModeTable) {
    struct Case {
        const char* mode;
        std::array<int32_t, 9> states;  // terminal states
        std::array<int32_t, 9> written;
    };
    const std::array<int32_t, 9> states = {0, 1, 2, 3, 4, 5, 7, 15, -1};
    const std::array<int32_t, 9> standard = {1, 0, 1, 0, 1, 0, 7, 15, -1};
    const Case cases[] = {
        {"Standart", states, standard},
        {"", states, standard},
        {"her zaman giriş", states, standard},  // exact text only
        {"Her Zaman Giriş", states, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"Her Zaman Çıkış", states, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        for (size_t i = 0; i < c.states.size(); ++i)
            EXPECT_EQ(StateToWrite(c.mode, c.states[i]), c.written[i])
                << c.mode << " state " << c.states[i];
}

// tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 2024-03. The extension is three
// digits: 1234 comes out as 234.
TEST(BackupFileName, DateAndDeviceNumber) {
    std::tm day{};
    day.tm_year = 124, day.tm_mon = 2, day.tm_mday = 5;
    EXPECT_EQ(BackupFileName(day, 2), "20240305.002");
    EXPECT_EQ(BackupFileName(day, 1234), "20240305.234");
}

// The description depends on the exact type text: lowercase ethernet gives none, and empty fields
// still give the Ethernet layout with nothing between the labels.
TEST(ConnectionDescription, ByExactType) {
    DeviceRecord d;
    d.Set(kFieldIpAddress, "127.0.0.1");
    d.Set(kFieldIpPort, "4370");
    d.Set(kFieldMachineNumber, "2");
    d.Set(kFieldPort, "Com1");
    d.Set(kFieldBaudRate, "115200");
    d.Set(kFieldConnectionType, "Ethernet");
    EXPECT_EQ(ConnectionDescription(d), "IP: 127.0.0.1 /Port: 4370");
    d.Set(kFieldConnectionType, "Comm Port");
    EXPECT_EQ(ConnectionDescription(d), "Mak.No: 2 /Port: Com1 /B.rate: 115200");
    d.Set(kFieldConnectionType, "ethernet");
    EXPECT_EQ(ConnectionDescription(d), std::nullopt);
    DeviceRecord empty;
    empty.Set(kFieldConnectionType, "Ethernet");
    EXPECT_EQ(ConnectionDescription(empty), "IP:  /Port: ");
}

namespace {

// Keeps every event, and the percentages of the record progress.
struct EventLog {
    // Every event in arrival order, and the percent of each record progress event.
    std::vector<TransferEvent> events;
    std::vector<int> progress;
    void operator()(const TransferEvent& event) {
        events.push_back(event);
        if (const auto* p = std::get_if<RecordProgress>(&event)) {
            // Checked on every record progress event any test sees.
            EXPECT_GE(p->done(), 0);
            EXPECT_LE(p->done(), p->total());
            progress.push_back(p->percent());
        }
    }
};

// A terminal that reports a record count of its own choosing.
class CountingLink : public MemoryLink {
  public:
    using MemoryLink::MemoryLink;
    int32_t reportedCount = 0;
    // Only the record count is replaced; the base link's success flag is returned unchanged.
    bool GetStatusValue(int32_t m, int32_t item, int32_t& value) override {
        const bool ok = MemoryLink::GetStatusValue(m, item, value);
        if (item == kStatusRecordCount) value = reportedCount;
        return ok;
    }
};

// Seconds 31 do not reach the line, which shows 00. With state 0 and the Standart mode, user 100
// becomes "000,00100,1 2024/03/04 08:07:00".
AttendanceEntry Punch(int32_t user, int32_t state, int32_t day = 4) {
    return {user, 1, state, 2024, 3, day, 8, 7, 31};
}

// A fresh temporary program folder per test; the terminal has machine number 1, matching the
// default device row.
class TransferTest : public testing::Test {
  protected:
    test::TempDir home;
    std::string recordPath = home.File("qb400.txt");
    DeviceTable devices;
    EventLog log;
    MemoryTerminal terminal{[] {
        TerminalState s;
        s.machineNumber = 1;
        return s;
    }()};
    // Read when the transfer asks, through the lambda Make installs, so changing it affects
    // transfers already made.
    bool deleteAfter = true;
    bool newOnly = false;
    // Copied into the settings by Make, so a test must set it before calling Make.
    FileSystem* fs = &RealFileSystem();
    // What another program, or the terminal, does while the transfer runs.
    std::function<void(const TransferEvent&)> meanwhile;

    void AddDevice(const std::string& name, const std::string& type,
                   const std::string& machine = "1", const std::string& mode = "Standart") {
        test::AddTestDevice(devices, name, type, machine, mode);
    }
    void Fill(int records, int32_t state = 0) {
        for (int i = 0; i < records; ++i) terminal.AppendRecord(Punch(100 + i, state));
    }
    // Fixes the day at 2024-03-05, so every backup is yedekler/20240305.00N. Every event goes to
    // log first and then to meanwhile, if set.
    AttendanceTransfer Make(TerminalLink& link) {
        TransferSettings settings;
        settings.programFolder = home.path();
        settings.recordFilePath = recordPath;
        settings.deleteAfterTransfer = [this] { return deleteAfter; };
        settings.today = [] {
            std::tm t{};
            t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5;
            return t;
        };
        settings.fileSystem = fs;
        settings.newOnly = newOnly;
        return AttendanceTransfer(
            devices, link,
            [this](const TransferEvent& e) {
                log(e);
                if (meanwhile) meanwhile(e);
            },
            settings);
    }
    std::vector<int> All() const {
        std::vector<int> numbers;
        for (int k = 1; k <= devices.deviceCount(); ++k) numbers.push_back(k);
        return numbers;
    }
    // The result of the first outcome for that device number; a device not visited is a test
    // failure and reads as NotContacted.
    static DeviceOutcome::Result ResultOf(const AttendanceTransfer& t, int device) {
        for (const DeviceOutcome& o : t.outcomes())
            if (o.number == device) return o.result;
        ADD_FAILURE() << "device " << device << " not visited";
        return DeviceOutcome::Result::NotContacted;
    }
    // Builds the three-digit extension by prefixing 00, which matches BackupFileName only for
    // devices 1 to 9.
    std::string Backup(int device) {
        return ReadAll(home.File("yedekler/20240305.00" + std::to_string(device)));
    }
};

}  // namespace

TEST_F(TransferTest, ReadsEveryRecordIntoBothFilesAndErasesTheLog) {
    AddDevice("Giriş", "Ethernet");
    Fill(8);
    MemoryLink link(terminal);
    auto transfer = Make(link);
    transfer.Run({1});
    // 100 * done / 8 for done 1 to 8; the halves 12.5, 37.5, 62.5 and 87.5 are expected as 12, 38,
    // 62 and 88.
    const std::vector<int> expected = {12, 25, 38, 50, 62, 75, 88, 100};
    EXPECT_EQ(log.progress, expected);
    // The events of one device, in their order: the records' progress
    // while the log loads.
    ASSERT_EQ(log.events.size(), 2u + 2u + 8u + 1u);
    EXPECT_EQ(std::get<DeviceStarted>(log.events[0]).device, 1);
    EXPECT_EQ(std::get<DeviceConnected>(log.events[1]).device, 1);
    EXPECT_TRUE(std::get<LoadProgress>(log.events[2]).loading);
    EXPECT_EQ(std::get<RecordProgress>(log.events[3]).done(), 1);
    EXPECT_EQ(std::get<RecordProgress>(log.events[10]).done(), 8);
    EXPECT_EQ(std::get<RecordProgress>(log.events[10]).total(), 8);
    EXPECT_FALSE(std::get<LoadProgress>(log.events[11]).loading);
    const DeviceOutcome& outcome = std::get<DeviceFinished>(log.events.back()).outcome;
    EXPECT_EQ(outcome.result, DeviceOutcome::Result::Connected);
    EXPECT_EQ(outcome.recordsWritten, 8);
    EXPECT_TRUE(outcome.logErased);
    EXPECT_EQ(outcome.error, "");

    const std::string lines = ReadAll(recordPath);
    // Eight lines of 33 bytes, in terminal order, starting with user 100.
    EXPECT_EQ(lines.size(), 8u * 33);
    EXPECT_EQ(lines.substr(0, 33), "000,00100,1 2024/03/04 08:07:00\r\n");
    // Both files started empty, so the backup holds exactly the record file's lines.
    EXPECT_EQ(Backup(1), lines);
    EXPECT_TRUE(terminal.AttendanceLog().empty());
    EXPECT_FALSE(link.IsConnected());
    // The row of the last device visited: rows 1 and 3 below give 3.
    EXPECT_EQ(transfer.transferRow(), 1);
}

// An empty list emits no event; row 2's type is not matched exactly, so it makes no link call,
// writes no file and keeps the log; a row that does not exist throws.
TEST_F(TransferTest, OnlyTheGivenDevicesAreVisitedAndUnknownTypesNotContacted) {
    AddDevice("A", "Ethernet");
    AddDevice("B", "ethernet");
    Fill(3);
    MemoryLink link(terminal);
    auto transfer = Make(link);
    transfer.Run({});
    EXPECT_TRUE(log.events.empty());
    transfer.Run({2});
    EXPECT_TRUE(link.calls.empty());
    ASSERT_EQ(transfer.outcomes().size(), 1u);
    EXPECT_EQ(ResultOf(transfer, 2), DeviceOutcome::Result::NotContacted);
    EXPECT_FALSE(std::filesystem::exists(recordPath));
    EXPECT_EQ(terminal.AttendanceLog().size(), 3u);
    EXPECT_THROW(transfer.Run({3}), AppError) << "no device 3";
}

// With an empty log the day's backup is still created, empty; no progress is reported and the
// erase is asked for once.
TEST_F(TransferTest, ATerminalWithoutRecordsCreatesAnEmptyBackupAndStillErases) {
    AddDevice("A", "Comm Port");
    MemoryLink link(terminal);
    Make(link).Run({1});
    EXPECT_TRUE(std::filesystem::exists(home.File("yedekler/20240305.001")));
    EXPECT_EQ(Backup(1), "");
    EXPECT_TRUE(log.progress.empty());
    EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "ClearAttendanceRecords"), 1);
}

// Rows 1 and 2 share one endpoint and row 3 has another, both reading the same terminal. The log
// is kept, so the second run writes only punch 300 for each visited device: each backup gets 2 + 1
// lines, the record file 2 × (2 + 1) = 6, and row 2's backup never appears.
TEST_F(TransferTest, BackupFilesAreNamedByDeviceNumberAndAccumulateOverTheDay) {
    AddDevice("A", "Ethernet");
    AddDevice("B", "Ethernet");
    AddDevice("C", "Ethernet");
    devices.at(3).Set(kFieldIpPort, "4371");  // another terminal, as the journal sees it
    deleteAfter = false;
    Fill(2);
    MemoryLink link(terminal);
    auto transfer = Make(link);
    transfer.Run({1, 3});
    // A kept log: only the punch made since goes to the files.
    terminal.AppendRecord(Punch(300, 0));
    transfer.Run({1, 3});
    EXPECT_EQ(Backup(1).size(), 3u * 33);  // two records, then one
    EXPECT_EQ(Backup(3).size(), 3u * 33);
    EXPECT_FALSE(std::filesystem::exists(home.File("yedekler/20240305.002")));
    EXPECT_EQ(ReadAll(recordPath).size(), 6u * 33);
    EXPECT_EQ(terminal.AttendanceLog().size(), 3u);  // the option was off
    EXPECT_EQ(transfer.transferRow(), 3);
}

// A link that gives a reason of its own for its failures.
class ExplainingLink : public MemoryLink {
  public:
    using MemoryLink::MemoryLink;
    LinkFailure failure;
    // Reports the failure set by the test instead of the base link's.
    LinkFailure LastFailure() const override { return failure; }
};

TEST_F(TransferTest, ALogThatDoesNotArriveIsNotWrittenWithTheLinksReason) {
    struct Case {
        const char* name;
        LinkFailure failure;
        const char* reason;
    };
    // The link's failure, when it has a kind, adds a parenthesised reason to the error text.
    const Case cases[] = {
        {"no reason from the link", {}, "Kayıtlar okunamadı"},
        {"timeout",
         {LinkFailureKind::Timeout, "3000 ms"},
         "Kayıtlar okunamadı (Zaman aşımı: 3000 ms)"},
        {"dropped", {LinkFailureKind::ConnectionClosed, ""}, "Kayıtlar okunamadı (Bağlantı koptu)"},
    };
    AddDevice("Kopan", "Ethernet");
    AddDevice("Sağlam", "Comm Port");
    Fill(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExplainingLink link(terminal);
        link.failure = c.failure;
        // The link drops after two of five records, so the load never completes.
        link.dropAfterRecords = 2;
        auto transfer = Make(link);
        transfer.Run({1});
        ASSERT_EQ(transfer.outcomes().size(), 1u);
        const DeviceOutcome& o = transfer.outcomes()[0];
        EXPECT_EQ(o.result, DeviceOutcome::Result::LoadFailed);
        EXPECT_EQ(o.error, c.reason);
        EXPECT_EQ(o.failureKind, c.failure.kind);
        EXPECT_EQ(o.recordsWritten, 0);
        // Nothing is written from a partial load, and the log stays.
        EXPECT_EQ(ReadAll(recordPath), "");
        EXPECT_EQ(Backup(1), "");
        EXPECT_EQ(terminal.AttendanceLog().size(), 5u);  // still on the terminal
        EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "ClearAttendanceLog"), 0);
    }
    // The other row, of type Comm Port, still gets all five records over a link that does not
    // drop.
    MemoryLink whole(terminal);
    auto transfer = Make(whole);
    transfer.Run({2});
    EXPECT_EQ(ResultOf(transfer, 2), DeviceOutcome::Result::Connected);
    EXPECT_EQ(ReadAll(recordPath).size(), 5u * 33);
}

TEST_F(TransferTest, RecordsThatDoNotAllArriveAreNotWrittenAndNotErased) {
    AddDevice("A", "Ethernet");
    Fill(3);
    CountingLink link(terminal);
    // Three arrived against a count of four: the error shows received/counted and nothing is
    // written.
    link.reportedCount = 4;  // the terminal counted one more than it sent
    auto transfer = Make(link);
    transfer.Run({1});
    EXPECT_EQ(ResultOf(transfer, 1), DeviceOutcome::Result::LoadFailed);
    EXPECT_EQ(transfer.outcomes()[0].error, "Kayıtların tamamı alınamadı (3/4)");
    EXPECT_EQ(ReadAll(recordPath), "");
    EXPECT_EQ(terminal.AttendanceLog().size(), 3u);
}

// A terminal that loads its log but cannot say how many records it holds.
class UncountedLink : public MemoryLink {
  public:
    using MemoryLink::MemoryLink;
    // Fails only the record count, leaving 99 in value; the transfer must not read that as a
    // count.
    bool GetStatusValue(int32_t m, int32_t item, int32_t& value) override {
        MemoryLink::GetStatusValue(m, item, value);
        if (item != kStatusRecordCount) return true;
        value = 99;  // whatever the link left there is not a count
        return false;
    }
};

// Without a count the records that arrived are written, but the log is kept since completeness
// cannot be checked.
TEST_F(TransferTest, WithoutARecordCountTheRecordsAreWrittenAndTheLogKept) {
    AddDevice("A", "Ethernet");
    Fill(4);
    UncountedLink link(terminal);
    auto transfer = Make(link);
    transfer.Run({1});
    const DeviceOutcome& o = transfer.outcomes().at(0);
    EXPECT_EQ(o.result, DeviceOutcome::Result::Connected);
    EXPECT_EQ(o.recordsWritten, 4);
    EXPECT_FALSE(o.logErased);
    EXPECT_EQ(o.error, "Kayıt sayısı okunamadı, kayıtlar cihazda bırakıldı");
    EXPECT_EQ(ReadAll(recordPath).size(), 4u * 33);
    EXPECT_EQ(Backup(1).size(), 4u * 33);
    EXPECT_EQ(terminal.AttendanceLog().size(), 4u) << "nobody knows whether every record came";
    EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "ClearAttendanceLog"), 0);
    // With no count the total grows to each done value, so every event is 100 percent.
    EXPECT_EQ(log.progress, (std::vector<int>{100, 100, 100, 100}));  // a count of 0
}

TEST_F(TransferTest, ProgressStaysInRangeWhenTheCountIsZeroOrShort) {
    struct Case {
        int32_t reported;
        std::vector<int> progress;
    };
    // With a count of 2 and four records, 1/2 gives 50, then the total grows to done and 2/2, 3/3,
    // 4/4 give 100. With 8, 1/8, 2/8, 3/8, 4/8 give 12, 25, 38 and 50.
    const Case cases[] = {
        {0, {100, 100, 100, 100}},
        {2, {50, 100, 100, 100}},
        {8, {12, 25, 38, 50}},
        {-3, {100, 100, 100, 100}},  // a terminal's nonsense count counts as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        // Each case starts with one device row, an empty event log and four records.
        devices.Clear();
        log = {};
        AddDevice("A", "Ethernet");
        terminal.ClearAttendanceLog();
        Fill(4);
        CountingLink link(terminal);
        link.reportedCount = c.reported;
        Make(link).Run({1});
        EXPECT_EQ(log.progress, c.progress);  // EventLog checks 0 <= done <= total
    }
}

// The total is the larger of done and counted; percent is 100 * done / total, and 0 when both are
// 0. For done 5 counted 2 the total is 5 and the percent 100.
TEST(RecordProgress, KeepsDoneWithinTotal) {
    struct Case {
        int64_t done, counted, total;
        int percent;
    };
    // Nothing counted, or fewer counted than arrived: the total grows to done.
    const Case cases[] = {
        {0, 0, 0, 0}, {0, 5, 5, 0}, {3, 8, 8, 38}, {5, 2, 5, 100}, {4, 0, 4, 100}};
    for (const Case& c : cases) {
        const RecordProgress p(1, c.done, c.counted);
        EXPECT_EQ(p.done(), c.done);
        EXPECT_EQ(p.total(), c.total) << c.done << "/" << c.counted;
        EXPECT_EQ(p.percent(), c.percent) << c.done << "/" << c.counted;
    }
}

TEST(RecordProgress, ImpossibleValuesThrow) {
    struct Case {
        int device;
        int64_t done, counted;
    };
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Negative done or counted, including the lowest int64 value, and device numbers below 1 all
    // throw.
    const Case cases[] = {{1, -1, 3},   {1, -1, 0},   {1, 0, -1}, {1, 5, -5},
                          {1, kMin, 8}, {1, 3, kMin}, {0, 1, 2},  {-2, 0, 0}};
    for (const Case& c : cases)
        EXPECT_THROW(RecordProgress(c.device, c.done, c.counted), std::invalid_argument)
            << "device " << c.device << ", " << c.done << " of " << c.counted;
}

// A refused connect reports the link's detail after the fixed text and writes nothing; the same
// transfer object then runs again with rows 1 and 2, and device 2 connects.
TEST_F(TransferTest, ConnectionFailureIsReportedWithTheReasonAndTheNextDeviceRuns) {
    AddDevice("A", "Ethernet");
    AddDevice("B", "Ethernet");
    Fill(2);
    ExplainingLink link(terminal);
    link.refuseConnect = true;
    link.failure = {LinkFailureKind::ConnectFailed, "127.0.0.1:4370"};
    auto transfer = Make(link);
    transfer.Run({1});
    EXPECT_EQ(ResultOf(transfer, 1), DeviceOutcome::Result::ConnectFailed);
    EXPECT_EQ(transfer.outcomes()[0].error, "Bağlantı kurulamadı: 127.0.0.1:4370");
    EXPECT_FALSE(std::filesystem::exists(recordPath));
    link.refuseConnect = false;
    link.failure = {};
    transfer.Run({1, 2});
    EXPECT_EQ(ResultOf(transfer, 2), DeviceOutcome::Result::Connected);
}

// An empty machine number fails the integer conversion after the connect. Run rethrows it, device
// 1's outcome carries its message, the link is disconnected as its last call, row 2 is never
// visited and the log stays.
TEST_F(TransferTest, AConversionErrorEndsTheTransferAfterDisconnecting) {
    AddDevice("Boş numara", "Ethernet", "");
    AddDevice("Sonraki", "Ethernet");
    Fill(2);
    MemoryLink link(terminal);
    auto transfer = Make(link);
    try {
        transfer.Run({1, 2});
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "'' is not a valid integer value");
    }
    // Connected before the conversion; the next device never visited.
    ASSERT_EQ(transfer.outcomes().size(), 1u);
    EXPECT_EQ(ResultOf(transfer, 1), DeviceOutcome::Result::Connected);
    EXPECT_EQ(std::get<DeviceFinished>(log.events.back()).outcome.error,
              "'' is not a valid integer value");
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.calls.back(), "Disconnect");
    EXPECT_EQ(terminal.AttendanceLog().size(), 2u);
}

TEST_F(TransferTest, AWriteFailureCutsBothFilesBackAndKeepsTheLog) {
    AddDevice("A", "Ethernet");
    Fill(4);
    WriteAll(recordPath, "000,00001,1 2024/03/01 08:00:00\r\n");
    std::filesystem::create_directories(home.File("yedekler"));
    WriteAll(home.File("yedekler/20240305.001"), "eski\r\n");
    // Each file call that can fail: the two opens, the two writes, the two syncs.
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        test::FailingFileSystem failing;
        failing.errorNumber = ENOSPC;
        failing.failAt = step;
        fs = &failing;
        MemoryLink link(terminal);
        auto transfer = Make(link);
        try {
            transfer.Run({1});
            FAIL() << "no error";
        } catch (const AppError& e) {
            // The text the transfer uses for ENOSPC.
            EXPECT_EQ(std::string(e.what()), "Disk dolu");
        }
        // The records already there stay byte for byte, whichever call failed.
        EXPECT_EQ(ReadAll(recordPath), "000,00001,1 2024/03/01 08:00:00\r\n");
        EXPECT_EQ(Backup(1), "eski\r\n");
        EXPECT_EQ(terminal.AttendanceLog().size(), 4u);
        EXPECT_FALSE(link.IsConnected());
        EXPECT_EQ(ResultOf(transfer, 1), DeviceOutcome::Result::WriteFailed);
        EXPECT_FALSE(transfer.outcomes()[0].logErased);
    }
}

TEST_F(TransferTest, ARefusedBackupFolderEndsTheTransferWithoutTouchingTheRecordFile) {
    AddDevice("A", "Ethernet");
    Fill(2);
    test::FailingFileSystem failing;
    // Every call on a path containing yedekler fails, so the transfer stops at the backup folder
    // before creating the record file.
    failing.failPathContaining = "yedekler";
    fs = &failing;
    MemoryLink link(terminal);
    EXPECT_THROW(Make(link).Run({1}), AppError);
    EXPECT_FALSE(std::filesystem::exists(recordPath));
    EXPECT_EQ(terminal.AttendanceLog().size(), 2u);
    EXPECT_FALSE(link.IsConnected());
}

TEST_F(TransferTest, ARecordFileThatIsNoRegularFileIsRefusedBeforeAnyTerminal) {
    AddDevice("A", "Ethernet");
    Fill(2);
    const std::string fifo = home.File("boru");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A directory, a FIFO and a device file are each refused with an Io error naming the path,
    // before any link call and before the backup folder is made.
    for (const std::string& path : {home.path(), fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        recordPath = path;
        MemoryLink link(terminal);
        try {
            Make(link).Run({1});
            FAIL() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Io);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_TRUE(link.calls.empty());
        EXPECT_FALSE(std::filesystem::exists(home.File("yedekler")));
    }
    EXPECT_EQ(terminal.AttendanceLog().size(), 2u);
}

// One tab-separated line per visited row, each ending in a tab and CR LF. The time is 00:00:00
// because the day function sets only the date. Row 2 reads the same terminal after row 1 erased
// it, so it shows 0 records; row 3's type is not matched exactly, so its log stays.
TEST_F(TransferTest, EveryVisitedDeviceGetsALineInTheTransferLog) {
    AddDevice("Giriş", "Ethernet");
    AddDevice("Çıkış", "Ethernet", "1", "Standart");
    AddDevice("Tanımsız", "ethernet");
    Fill(3);
    MemoryLink link(terminal);
    Make(link).Run({1, 2, 3});
    const std::string text = ReadAll(home.File("aktarim.log"));
    const std::vector<std::string> expected = {
        "2024-03-05 00:00:00\t1\tGiri\xFE\taktar\xFDld\xFD\t3 kay\xFDt\tsilindi\t",
        "2024-03-05 00:00:00\t2\t\xC7\xFDk\xFD\xFE\taktar\xFDld\xFD\t0 kay\xFDt\tsilindi\t",
        "2024-03-05 00:00:00\t3\tTan\xFDms\xFDz\tba\xF0lant\xFD tipi tan\xFDnmad\xFD\t0 "
        "kay\xFDt\tb\xFDrak\xFDld\xFD\t",
    };
    std::string joined;
    for (const auto& line : expected) joined += line + "\r\n";
    EXPECT_EQ(text, joined);
}

TEST_F(TransferTest, ALogThatCannotBeWrittenDoesNotFailTheTransfer) {
    AddDevice("A", "Ethernet");
    Fill(2);
    test::FailingFileSystem failing;
    // Only the transfer log's path fails; the transfer still writes the records and erases the
    // log, and no log file appears.
    failing.failPathContaining = "aktarim.log";
    fs = &failing;
    MemoryLink link(terminal);
    auto transfer = Make(link);
    transfer.Run({1});
    EXPECT_EQ(ResultOf(transfer, 1), DeviceOutcome::Result::Connected);
    EXPECT_EQ(ReadAll(recordPath).size(), 2u * 33);
    EXPECT_TRUE(terminal.AttendanceLog().empty());
    EXPECT_FALSE(std::filesystem::exists(home.File("aktarim.log")));
}

TEST_F(TransferTest, AStopStartsNoFurtherDevice) {
    AddDevice("A", "Ethernet");
    AddDevice("B", "Ethernet");
    Fill(2);
    std::atomic<bool> stop{false};
    MemoryLink link(terminal);
    TransferSettings settings;
    settings.programFolder = home.path();
    settings.recordFilePath = recordPath;
    settings.deleteAfterTransfer = [] { return false; };
    settings.today = [] { return std::tm{}; };
    settings.stop = &stop;
    // The stop comes while device 1 is being read: it finishes, 2 is not begun.
    AttendanceTransfer transfer(
        devices, link,
        [&stop](const TransferEvent& e) {
            // The stop is set at the first record progress of device 1: it finishes and writes its
            // two records, and device 2 gets no outcome.
            if (std::holds_alternative<RecordProgress>(e)) stop = true;
        },
        settings);
    transfer.Run({1, 2});
    ASSERT_EQ(transfer.outcomes().size(), 1u);
    EXPECT_EQ(transfer.outcomes()[0].recordsWritten, 2);
    EXPECT_EQ(ReadAll(recordPath).size(), 2u * 33);
}

TEST_F(TransferTest, AnEraseTheTerminalRefusesIsReportedAndTheLinesStay) {
    AddDevice("A", "Ethernet");
    Fill(3);
    MemoryLink link(terminal);
    // The terminal refuses the erase: the records are written, the outcome says the erase was
    // refused, and the log keeps all three.
    link.failClear = true;
    auto transfer = Make(link);
    transfer.Run({1});
    const DeviceOutcome& o = transfer.outcomes().at(0);
    EXPECT_EQ(o.result, DeviceOutcome::Result::Connected);
    EXPECT_EQ(o.recordsWritten, 3);
    EXPECT_FALSE(o.logErased);
    EXPECT_TRUE(o.eraseRefused);
    EXPECT_EQ(o.error, "Kayıtlar cihazdan silinemedi (Cihaz isteği reddetti)");
    EXPECT_EQ(ReadAll(recordPath).size(), 3u * 33);
    EXPECT_EQ(terminal.AttendanceLog().size(), 3u);

    // The next transfer writes only the punch made since, and erases all four.
    const std::string before = ReadAll(recordPath);
    terminal.AppendRecord(Punch(200, 0));
    link.failClear = false;
    transfer.Run({1});
    EXPECT_EQ(transfer.outcomes().at(0).recordsWritten, 1);
    EXPECT_TRUE(transfer.outcomes().at(0).logErased);
    const std::string after = ReadAll(recordPath);
    ASSERT_EQ(after.size(), 4u * 33);
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_TRUE(terminal.AttendanceLog().empty());
}

// --- each punch exactly once ------------------------------------------------

namespace {

// How often each line occurs in a file's text.
std::map<std::string, int> LineCounts(const std::string& text) {
    // Splits on CR LF like the shared-record test: a final CR LF adds no empty line and an open
    // tail counts as a line; empty text gives an empty map.
    std::map<std::string, int> counts;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            counts[text.substr(at)]++;
            break;
        }
        counts[text.substr(at, end - at)]++;
        at = end + 2;
    }
    return counts;
}

// True only for the load-progress event that ends the load.
bool IsLoaded(const TransferEvent& e) {
    const auto* load = std::get_if<LoadProgress>(&e);
    return load != nullptr && !load->loading;
}

}  // namespace

TEST_F(TransferTest, ARecordFileMovedAwayWhileTheLogIsReadGetsItsLinesAtThePath) {
    namespace fsys = std::filesystem;
    const std::string old = "000,00001,1 2024/03/01 08:00:00\r\n";
    const struct {
        const char* name;
        std::function<void(const std::string&)> act;
        std::string keptAtPath;  // what stays at the path before the new lines
    } cases[] = {
        {"deleted", [](const std::string& p) { fsys::remove(p); }, ""},
        {"renamed", [](const std::string& p) { fsys::rename(p, p + ".eski"); }, ""},
        {"emptied", [](const std::string& p) { fsys::resize_file(p, 0); }, ""},
        {"replaced",
         [](const std::string& p) {
             WriteAll(p + ".yeni", "elle\r\n");
             fsys::rename(p + ".yeni", p);
         },
         "elle\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices = DeviceTable();
        terminal.ClearAttendanceLog();
        // Each case starts without a journal folder and without the renamed copy a previous case
        // left.
        fsys::remove_all(home.File("gunluk"));
        fsys::remove(recordPath + ".eski");
        AddDevice("A", "Ethernet");
        Fill(3);
        WriteAll(recordPath, old);
        // The record file is moved or changed once the log has been loaded and before anything is
        // written.
        meanwhile = [&](const TransferEvent& e) {
            if (IsLoaded(e)) c.act(recordPath);
        };
        MemoryLink link(terminal);
        auto transfer = Make(link);
        transfer.Run({1});
        meanwhile = nullptr;
        EXPECT_TRUE(transfer.outcomes().at(0).logErased);
        const std::string text = ReadAll(recordPath);
        // A write at the old offset into a file that is now shorter would leave zero bytes in
        // between.
        EXPECT_EQ(text.find('\0'), std::string::npos) << "no zero bytes";
        // The old line is gone in every case; only the replaced file's "elle" line stays ahead of
        // the three new lines.
        ASSERT_EQ(text.size(), c.keptAtPath.size() + 3u * 33);
        EXPECT_EQ(text.substr(0, c.keptAtPath.size()), c.keptAtPath);
        // The backup is not reset between cases and keeps growing over the day, so the new lines
        // are compared with its last three.
        EXPECT_EQ(text.substr(c.keptAtPath.size()), Backup(1).substr(Backup(1).size() - 3 * 33));
        if (std::string(c.name) == "renamed") {
            // The renamed file keeps the old line and gets none of the new ones.
            EXPECT_EQ(ReadAll(recordPath + ".eski"), old);
        }
    }
}

TEST_F(TransferTest, PunchesWhileTheLogIsReadAreWrittenOrStayOnTheTerminal) {
    AddDevice("A", "Ethernet");
    Fill(3);
    // One punch after the count, before the load; one after the load.
    meanwhile = [&](const TransferEvent& e) {
        if (const auto* load = std::get_if<LoadProgress>(&e))
            terminal.AppendRecord(Punch(load->loading ? 300 : 400, 0));
    };
    MemoryLink link(terminal);
    auto transfer = Make(link);
    transfer.Run({1});
    meanwhile = nullptr;
    const DeviceOutcome& o = transfer.outcomes().at(0);
    EXPECT_EQ(o.result, DeviceOutcome::Result::Connected);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.recordsWritten, 4);
    EXPECT_TRUE(o.logErased);
    ASSERT_EQ(terminal.AttendanceLog().size(), 1u) << "the punch nobody read stays";
    EXPECT_EQ(terminal.AttendanceLog()[0].user, 400);

    transfer.Run({1});
    // The second run writes the remaining punch: five distinct lines, each once, the same in the
    // backup.
    const std::map<std::string, int> counts = LineCounts(ReadAll(recordPath));
    EXPECT_EQ(counts.size(), 5u);
    for (const auto& [line, times] : counts) EXPECT_EQ(times, 1) << line;
    EXPECT_EQ(LineCounts(Backup(1)), counts);
    EXPECT_TRUE(terminal.AttendanceLog().empty());
}

// With only new records on, the log is never erased and each transfer writes only the punches not
// written before.
TEST_F(TransferTest, OnlyNewRecordsWritesEachRecordOnceAndNeverErases) {
    AddDevice("A", "Ethernet");
    newOnly = true;
    Fill(3);
    MemoryLink link(terminal);
    auto transfer = Make(link);
    transfer.Run({1});
    EXPECT_EQ(transfer.outcomes().at(0).recordsWritten, 3);
    EXPECT_FALSE(transfer.outcomes().at(0).logErased);
    terminal.AppendRecord(Punch(300, 1));
    transfer.Run({1});
    EXPECT_EQ(transfer.outcomes().at(0).recordsWritten, 1);
    EXPECT_EQ(terminal.AttendanceLog().size(), 4u);
    EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "ClearAttendanceRecords"), 0);
    std::map<std::string, int> counts = LineCounts(ReadAll(recordPath));
    EXPECT_EQ(counts.size(), 4u);
    for (const auto& [line, times] : counts) EXPECT_EQ(times, 1) << line;

    // Another PC took the log: the journal no longer matches, everything new
    // is written.
    terminal.ClearAttendanceLog();
    terminal.AppendRecord(Punch(500, 0));
    terminal.AppendRecord(Punch(501, 0));
    transfer.Run({1});
    EXPECT_EQ(transfer.outcomes().at(0).recordsWritten, 2);
    counts = LineCounts(ReadAll(recordPath));
    EXPECT_EQ(counts.size(), 6u);
    for (const auto& [line, times] : counts) EXPECT_EQ(times, 1) << line;

    // Without the option the same rule: a kept log's records that the journal
    // vouches for in this record file are not written again.
    newOnly = false;
    deleteAfter = false;
    auto kept = Make(link);
    kept.Run({1});
    EXPECT_EQ(kept.outcomes().at(0).recordsWritten, 0);
    EXPECT_EQ(LineCounts(ReadAll(recordPath)), counts);
}

// --- the journal: one rule whatever the options --------------------------------

// A kept log (the erase option off) and the next transfer, whatever it does:
// the records the journal vouches for in the record file in force are not
// written to it again; a record file that changed gets them all. None lost,
// none twice in one file.
TEST_F(TransferTest, TheJournalVouchesOnlyForTheRecordFileItNames) {
    namespace fsys = std::filesystem;
    struct Case {
        const char* name;
        bool secondErases;
        bool secondNewOnly;
        std::function<void()> between;  // what changes between the two transfers
        bool newRecordFile;             // the second transfer writes into another file
        int deviceRow;                  // the device's row in the second transfer
    };
    // Changing the record file, by name or by replacing the file at the path, makes the second
    // transfer write all four punches; moving the device to row 2 behind another endpoint does
    // not, so it writes only punch 300.
    const Case cases[] = {
        {"kept, then kept", false, false, nullptr, false, 1},
        {"kept, then erased", true, false, nullptr, false, 1},
        {"kept, then erased into another record file", true, false,
         [this] { recordPath = home.File("baska.txt"); }, true, 1},
        {"kept, then the record file replaced, then erased", true, false,
         [this] {
             WriteAll(recordPath + ".yeni", "bordro\r\n");
             fsys::rename(recordPath + ".yeni", recordPath);
         },
         true, 1},
        {"kept, then erased after the device moved rows", true, false,
         [this] {
             devices = DeviceTable();
             AddDevice("Yeni", "Ethernet", "1", "Standart");
             // Port 5000 gives row 1 a different endpoint from the moved device's 4370.
             devices.at(1).Set(kFieldIpPort, "5000");  // another terminal before it
             AddDevice("A", "Ethernet");
         },
         false, 2},
        {"only new, then only new after a changed record file", false, true,
         [this] { recordPath = home.File("baska.txt"); }, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no journal, no backups, no record files and the device on row 1
        // with three punches.
        fsys::remove_all(home.File("gunluk"));
        fsys::remove_all(home.File("yedekler"));
        recordPath = home.File("qb400.txt");
        fsys::remove(recordPath);
        fsys::remove(home.File("baska.txt"));
        devices = DeviceTable();
        terminal.ClearAttendanceLog();
        AddDevice("A", "Ethernet");
        Fill(3);
        MemoryLink link(terminal);
        deleteAfter = false;
        // The first transfer already uses the case's only-new option, with erase off, so the log
        // is kept for the second.
        newOnly = c.secondNewOnly;
        Make(link).Run({1});
        const std::string firstFile = recordPath;
        const std::map<std::string, int> firstLines = LineCounts(ReadAll(firstFile));
        ASSERT_EQ(firstLines.size(), 3u);

        if (c.between) c.between();
        // One punch that no journal entry covers.
        terminal.AppendRecord(Punch(300, 1));
        deleteAfter = c.secondErases;
        auto second = Make(link);
        second.Run({c.deviceRow});
        EXPECT_EQ(second.outcomes().at(0).error, "");
        // The second transfer empties the log exactly when it erases.
        EXPECT_EQ(terminal.AttendanceLog().empty(), c.secondErases);

        // Every punch exactly once in the record file in force; all of them
        // when it changed, else the three already there and the new one.
        const std::map<std::string, int> now = LineCounts(ReadAll(recordPath));
        int punches = 0;
        for (const auto& [line, times] : now) {
            // Only punch lines start with 000,; a line such as bordro is not counted.
            if (line.rfind("000,", 0) != 0) continue;
            EXPECT_EQ(times, 1) << line;
            ++punches;
        }
        EXPECT_EQ(punches, 4);
        EXPECT_EQ(second.outcomes().at(0).recordsWritten, c.newRecordFile ? 4 : 1);
        // When the path changed, the first file keeps its three lines, no more.
        if (recordPath != firstFile) {
            EXPECT_EQ(LineCounts(ReadAll(firstFile)), firstLines) << "the old file untouched";
        }
        // The backups: each punch at most once in each.
        for (const auto& entry : fsys::directory_iterator(home.File("yedekler")))
            for (const auto& [line, times] : LineCounts(ReadAll(entry.path().string())))
                EXPECT_EQ(times, 1) << entry.path() << " " << line;
    }
}

// A transfer killed (a power cut) at each step of its write at 23:59:58,
// and the next one after midnight: each punch once in the record file, and
// in exactly one day's backup.
TEST(TransferJournalAcrossMidnight, AKillAtEachStepWritesNothingTwice) {
    // Kills the day-12 transfer, at 23:59, at its first call, its second and so on, each time
    // restarting the disk and running the day-13 transfer at 00:00. tm_year 126 and tm_mon 11 give
    // the backups 20261212.001 and 20261213.001.
    MemoryTerminal terminal{[] {
        TerminalState s;
        s.machineNumber = 1;
        return s;
    }()};
    DeviceTable devices;
    test::AddTestDevice(devices);
    auto run = [&](test::CrashingFileSystem& disk, int day) {
        MemoryLink link(terminal);
        TransferSettings settings;
        settings.programFolder = "/ev";
        settings.recordFilePath = "/ev/qb400.txt";
        settings.deleteAfterTransfer = [] { return true; };
        settings.today = [day] {
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 11, t.tm_mday = day;
            t.tm_hour = day == 12 ? 23 : 0, t.tm_min = day == 12 ? 59 : 0;
            return t;
        };
        settings.fileSystem = &disk;
        settings.writeTransferLog = false;
        AttendanceTransfer transfer(devices, link, nullptr, settings);
        transfer.Run({1});
    };
    int points = 0;
    // At most 999 kill points; the loop ends at the first point the transfer gets through without
    // a power cut.
    for (int crashAt = 1; crashAt < 1000; ++crashAt) {
        SCOPED_TRACE("killed at call " + std::to_string(crashAt));
        terminal.ClearAttendanceLog();
        for (int i = 0; i < 4; ++i) terminal.AppendRecord(Punch(100 + i, i % 2));
        test::CrashingFileSystem disk;
        disk.keepHalfOfUnsyncedAppends = true;
        disk.Put("/ev/qb400.txt", "bordro\r\n");
        // A backup of the same day already holds a line, so the day-12 transfer appends to an
        // existing file.
        disk.Put("/ev/yedekler/20261212.001", "sabah\r\n");  // the day's earlier transfer
        disk.crashAt = crashAt;
        bool crashed = false;
        try {
            run(disk, 12);
        } catch (const test::PowerCut&) {
            crashed = true;
        }
        if (!crashed) break;  // every step had its kill
        ++points;
        disk.Restart();
        run(disk, 13);
        // After the restart the day-13 transfer must empty the log, whatever the kill left.
        ASSERT_TRUE(terminal.AttendanceLog().empty());
        const auto files = disk.Durable();
        const auto record = LineCounts(files.at("/ev/qb400.txt"));
        const auto yesterday = LineCounts(
            files.count("/ev/yedekler/20261212.001") ? files.at("/ev/yedekler/20261212.001") : "");
        const auto today = LineCounts(
            files.count("/ev/yedekler/20261213.001") ? files.at("/ev/yedekler/20261213.001") : "");
        EXPECT_EQ(record.at("bordro"), 1);
        for (int i = 0; i < 4; ++i) {
            // State i % 2 goes through the Standart table, and the date and time come from Punch's
            // defaults.
            const std::string line =
                RecordLine(100 + i, StateToWrite("Standart", i % 2), 2024, 3, 4, 8, 7);
            EXPECT_EQ(record.count(line) ? record.at(line) : 0, 1) << line;
            const int inYesterday = yesterday.count(line) ? yesterday.at(line) : 0;
            const int inToday = today.count(line) ? today.at(line) : 0;
            // A punch may sit in either day's backup, but in exactly one of them.
            EXPECT_EQ(inYesterday + inToday, 1) << line;
        }
        // No line twice in any of the three files, the bordro and sabah lines included.
        for (const auto& counts : {record, yesterday, today})
            for (const auto& [line, times] : counts) EXPECT_EQ(times, 1) << line;
    }
    // More than ten kill points, so the loop crossed many write steps.
    EXPECT_GT(points, 10);
}

// A failing load leaves the files alone, even when the record file was
// moved while the log was read (a rollback to a length remembered from
// before the move would cut another program's file).
TEST_F(TransferTest, ALoadThatFailsWhileTheRecordFileMovesTouchesNoFile) {
    namespace fsys = std::filesystem;
    AddDevice("A", "Ethernet");
    Fill(5);
    const std::string old = "000,00001,1 2024/03/01 08:00:00\r\n";
    WriteAll(recordPath, old + old);
    meanwhile = [&](const TransferEvent& e) {
        // Acts once, at the first load-progress event: the exists check on the renamed copy stops
        // it repeating.
        if (!std::holds_alternative<LoadProgress>(e) || fsys::exists(recordPath + ".eski")) return;
        fsys::rename(recordPath, recordPath + ".eski");
        WriteAll(recordPath, old);              // a new, shorter file in its place
        test::AppendAll(recordPath, "000,00");  // and another program's line, still open
    };
    MemoryLink link(terminal);
    // Drops after three of five records, so the load fails after the move.
    link.dropAfterRecords = 3;
    auto transfer = Make(link);
    transfer.Run({1});
    meanwhile = nullptr;
    EXPECT_EQ(ResultOf(transfer, 1), DeviceOutcome::Result::LoadFailed);
    // Neither the moved file nor the new one at the path is cut or extended, and the open fragment
    // stays open.
    EXPECT_EQ(ReadAll(recordPath + ".eski"), old + old);
    EXPECT_EQ(ReadAll(recordPath), old + "000,00");
    // A failed load creates no journal folder.
    EXPECT_FALSE(fsys::exists(home.File("gunluk")));
    EXPECT_EQ(terminal.AttendanceLog().size(), 5u);
}

// A terminal whose log arrives in parts of a few records and whose
// connection drops after a given number of them.
class DroppingLink : public MemoryLink {
  public:
    using MemoryLink::MemoryLink;
    size_t partSize = 3;
    std::optional<size_t> dropAfterParts;
    bool dropped = false;
    // Delivers the log in parts of partSize records, the last one shorter. When dropAfterParts
    // equals the parts already delivered it disconnects and fails before sending that part: 0
    // drops before the first.
    bool StreamAttendanceLog(int32_t m, const AttendancePartSink& sink) override {
        dropped = false;
        if (!LoadAttendanceLog(m)) return false;
        std::vector<AttendanceValues> part;
        AttendanceValues values;
        size_t parts = 0;
        for (bool more = true; more;) {
            more = NextAttendanceRecord(m, values);
            if (more) part.push_back(values);
            // A part goes out when full or when the records end with some left over; an empty log
            // sends no part.
            if (part.size() == partSize || (!more && !part.empty())) {
                if (dropAfterParts && parts == *dropAfterParts) {
                    dropped = true;
                    Disconnect();
                    return false;
                }
                sink(part);
                part.clear();
                ++parts;
            }
        }
        return true;
    }
    LinkFailure LastFailure() const override {
        // After a drop the failure is a closed connection, which gives the error text checked
        // below.
        return dropped ? LinkFailure{LinkFailureKind::ConnectionClosed, ""}
                       : MemoryLink::LastFailure();
    }
};

// The connection drops at each part of a streamed load, with no journal
// entry and with the done entry of a kept log: the record file, the backup
// and the journal stay byte for byte as they were, nothing is left in the
// journal folder, and the next transfer writes each punch once.
TEST_F(TransferTest, ADropAtEveryPartOfAStreamedLoadLeavesTheFilesAsTheyWere) {
    AddDevice("A", "Ethernet");
    const std::string backupPath = home.File("yedekler/20240305.001");
    auto journal = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(home.File("gunluk")))
            files[e.path().filename().string()] = ReadAll(e.path().string());
        return files;
    };
    // First with no journal entry, then after a kept log's transfer has written the first four
    // punches and left its done entry.
    for (const bool keptLog : {false, true}) {
        SCOPED_TRACE(keptLog ? "after a kept log's transfer" : "no journal entry");
        std::filesystem::remove_all(home.File("gunluk"));
        std::filesystem::remove_all(home.File("yedekler"));
        std::filesystem::create_directories(home.File("gunluk"));
        std::filesystem::create_directories(home.File("yedekler"));
        test::WriteAll(recordPath, "bordro\r\n");
        // The backup's last line is open, so a later transfer must not glue a punch onto it.
        test::WriteAll(backupPath, "sabah");  // a last line left open
        terminal.ClearAttendanceLog();
        Fill(4);
        if (keptLog) {
            deleteAfter = false;
            MemoryLink link(terminal);
            Make(link).Run({1});
            deleteAfter = true;
            for (int i = 0; i < 6; ++i) terminal.AppendRecord(Punch(200 + i, 1));
        } else {
            for (int i = 0; i < 6; ++i) terminal.AppendRecord(Punch(200 + i, 1));
        }
        // Each drop must leave the files and the journal exactly as in this snapshot.
        const std::string record = ReadAll(recordPath), backup = ReadAll(backupPath);
        const auto entries = journal();
        ASSERT_EQ(entries.size(), keptLog ? 1u : 0u);
        // Four plus six gives ten records, in parts of 3, 3, 3 and 1.
        for (size_t drop = 0; drop < 4; ++drop) {  // 10 records in parts of 3: 4 parts
            SCOPED_TRACE("dropped before part " + std::to_string(drop + 1));
            DroppingLink link(terminal);
            link.dropAfterParts = drop;
            auto transfer = Make(link);
            transfer.Run({1});
            ASSERT_EQ(transfer.outcomes().size(), 1u);
            EXPECT_EQ(transfer.outcomes()[0].result, DeviceOutcome::Result::LoadFailed);
            EXPECT_EQ(transfer.outcomes()[0].error, "Kayıtlar okunamadı (Bağlantı koptu)");
            EXPECT_EQ(ReadAll(recordPath), record);
            EXPECT_EQ(ReadAll(backupPath), backup);
            EXPECT_EQ(journal(), entries);
            EXPECT_EQ(terminal.AttendanceLog().size(), 10u);
        }
        DroppingLink link(terminal);
        Make(link).Run({1});
        EXPECT_TRUE(terminal.AttendanceLog().empty());
        for (const std::string& path : {recordPath, backupPath}) {
            SCOPED_TRACE(path);
            const auto counts = LineCounts(ReadAll(path));
            // bordro or sabah, and ten punches, each once: the first punch was not glued onto the
            // open sabah line.
            EXPECT_EQ(counts.size(), 11u);  // the line found there, and ten punches
            for (const auto& [line, times] : counts) EXPECT_EQ(times, 1) << line;
        }
    }
}

// The done entry is what lets the next transfer skip the records; the erase
// waits until its name is on the disk. A save syncs gunluk/ once, after the
// rename; a transfer saves a pending and a done entry. Each of the two syncs
// failed in turn: the log stays on the terminal; in every case the next
// transfer leaves each punch once in each file.
TEST_F(TransferTest, AFailedSyncOfTheJournalFolderKeepsTheLog) {
    AddDevice("A", "Ethernet");
    class FailingJournalSync : public test::FailingFileSystem {
      public:
        int failSync = 0;
        int syncs = 0;
        bool failRemove = false;
        // Counts syncs of paths containing gunluk and fails the one whose number is failSync;
        // other syncs and other paths go through.
        void SyncDirectory(const std::string& path) override {
            if (path.find("gunluk") != std::string::npos && ++syncs == failSync)
                throw AppError(ErrorKind::Io, IoErrorText(EIO));
            FailingFileSystem::SyncDirectory(path);
        }
        void Remove(const std::string& path) override {
            // With failRemove, removing anything under gunluk also fails.
            if (failRemove && path.find("gunluk") != std::string::npos)
                throw AppError(ErrorKind::Io, IoErrorText(EIO));
            FailingFileSystem::Remove(path);
        }
    };
    // failRemove: the entry cannot be removed either, so a done entry that
    // went in place stays: the lines it vouches for must stay too.
    const struct {
        int failing;
        bool erased;
        bool failRemove;
    } cases[] = {{1, false, false}, {2, false, false}, {2, false, true}, {3, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.failing) + (c.failRemove ? ", no remove" : ""));
        std::filesystem::remove_all(home.File("gunluk"));
        std::filesystem::remove_all(home.File("yedekler"));
        std::filesystem::remove(recordPath);
        terminal.ClearAttendanceLog();
        Fill(3);
        FailingJournalSync disk;
        disk.failSync = c.failing;
        disk.failRemove = c.failRemove;
        fs = &disk;
        MemoryLink link(terminal);
        bool failed = false;
        try {
            Make(link).Run({1});
        } catch (const AppError&) {
            failed = true;
        }
        // A failed sync throws out of Run.
        EXPECT_EQ(failed, !c.erased);
        EXPECT_EQ(terminal.AttendanceLog().empty(), c.erased);
        EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "ClearAttendanceRecords"),
                  c.erased ? 1 : 0);
        // The second transfer runs on the real file system; fs is read when Make builds the
        // transfer.
        fs = &RealFileSystem();
        Make(link).Run({1});
        EXPECT_TRUE(terminal.AttendanceLog().empty());
        // Whatever the first run left, the second writes the three punches once each, the same in
        // the backup.
        const auto counts = LineCounts(ReadAll(recordPath));
        EXPECT_EQ(counts.size(), 3u);
        for (const auto& [line, times] : counts) EXPECT_EQ(times, 1) << line;
        EXPECT_EQ(LineCounts(Backup(1)), counts);
    }
}

// Saves cut short by a kill leave temporary files in gunluk/; the next
// transfer removes them and keeps the entries.
TEST_F(TransferTest, TemporaryJournalFilesOfKilledRunsAreRemoved) {
    AddDevice("A", "Ethernet");
    AddDevice("B", "Ethernet");
    devices.at(2).Set(kFieldIpPort, "4371");
    Fill(2);
    deleteAfter = false;
    MemoryLink link(terminal);
    Make(link).Run({2});
    const std::string entry = home.File("gunluk/1-127_0_0_1_4371.txt");
    const std::string entryText = ReadAll(entry);
    ASSERT_FALSE(entryText.empty());
    // Leftovers for both endpoints: device 1's transfer removes the one for row 2's entry too.
    const std::string leftovers[] = {"1-127_0_0_1_4370.txt.tmp4711-0",
                                     "1-127_0_0_1_4371.txt.tmp9-3"};
    for (const std::string& name : leftovers) WriteAll(home.File("gunluk/" + name), "aktarim-gu");
    // A name that does not match an entry's temporary files stays.
    WriteAll(home.File("gunluk/not.txt"), "elle");  // no file of ours: left alone
    Make(link).Run({1});
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(home.File("gunluk/" + name))) << name;
    // Removing the leftovers leaves row 2's entry unchanged.
    EXPECT_EQ(ReadAll(entry), entryText);
    EXPECT_EQ(ReadAll(home.File("gunluk/not.txt")), "elle");
}
