/*
 * Tests, through a table of cases, how PlanWrite decides where each of the five log records goes
 * for one device. For the record file and the day's backup, it checks the planned cut, the line
 * end written before new lines, and the first record to write. It can also plan to finish
 * yesterday's backup. Each case pairs an optional done or pending journal entry with the files as
 * they stand now. The loop builds a PlanInput, runs PlanWrite, checks each FilePlan, and then
 * checks that PendingEntryOf and DoneEntryOf, built from the same input and plan, agree with it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/TransferJournal.h"
#include "core/WritePlan.h"

namespace aktarim {
namespace {

const std::string kAddress = "127.0.0.1:4370";
const std::string kRecord = "/p/qb400.txt";
const std::string kBackup = "/p/yedekler/20261213.001";
const std::string kYesterday = "/p/yedekler/20261212.001";
// kOtherId matches none of the other identities, so a file carrying it counts as a different file,
// even at a known path.
constexpr FileIdentity kRecordId{1, 10}, kBackupId{1, 20}, kYesterdayId{1, 30}, kOtherId{1, 99};

std::vector<AttendanceValues> Log() {
    std::vector<AttendanceValues> log;
    // The records differ in two fields, so a record written twice or out of place changes the text
    // that is compared.
    for (int i = 0; i < 5; ++i) log.push_back({1, 100 + i, 1, 1, i % 2, 2026, 12, 12, 23, 50 + i});
    return log;
}
// Built once, so L, the journal entries and each PlanInput all see the same five records.
const std::vector<AttendanceValues> kLog = Log();

// The lines of records [first, last).
std::string L(uint64_t first, uint64_t last) {
    // For example, L(1, 3) is the lines of records 1 and 2. "Standart" is also the format given to
    // PlanInput, so expected text matches what the plan measures.
    return RecordLines(std::span(kLog).subspan(first, last - first), "Standart");
}

FileNow File(const std::string& path, std::optional<FileIdentity> id, const std::string& content) {
    // The size is taken from the content, so a test file's size and bytes always agree.
    return {path, id, content.size(), 0, content};
}

// An empty cut means the file is not truncated. An empty lineEnd means nothing is written before
// the new lines.
struct Want {
    std::optional<uint64_t> cut;
    std::string lineEnd;
    uint64_t first;
};

// last is passed on its own because today's files end at record 5, while yesterday's backup ends
// at the pending entry's 3.
void Check(const FilePlan& got, const Want& want, uint64_t last, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(got.cutTo, want.cut);
    EXPECT_EQ(got.lineEnd, want.lineEnd);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.last, last);
}

// The write of one device decided from the journal entry, the log and what
// each file holds at its end: each case one situation a real installation
// meets, and where every record goes.
TEST(WritePlan, WhatGoesWhereFromTheEntryTheLogAndTheFilesNow) {
    // A hand-written line stands before our records, so the plan must tell foreign bytes from
    // lines it wrote.
    const std::string foreign = "elle yazilan\r\n";
    const std::string before = foreign + L(0, 1);  // what stood before a pending write
    // The offset where a pending write of records 1 and 2 began, right after record 0.
    const uint64_t start = before.size();
    const JournalEntry done =
        MakeJournalEntry(1, kAddress, kLog, 3, {kRecord, kRecordId}, {kBackup, kBackupId});
    const JournalEntry doneYesterday =
        MakeJournalEntry(1, kAddress, kLog, 3, {kRecord, kRecordId}, {kYesterday, kYesterdayId});
    const JournalEntry pending = MakePendingEntry(
        1, kAddress, kLog, 3, {kRecord, kRecordId, start, 1}, {kBackup, kBackupId, start, 1});
    const JournalEntry pendingYesterday = MakePendingEntry(
        1, kAddress, kLog, 3, {kRecord, kRecordId, start, 1}, {kYesterday, kYesterdayId, start, 1});
    std::vector<AttendanceValues> taken = kLog;  // the log another PC took and erased
    // Changing record 1 makes the device's log disagree with the entry, so the plan drops the
    // entry and writes from record 0.
    taken[1].userNumber = 999;
    const FileNow emptyRecord = File(kRecord, kRecordId, "");
    const FileNow emptyBackup = File(kBackup, kBackupId, "");
    // Holds records 0 to 2 after the foreign line, exactly what the three-record entry promises.
    const FileNow keptRecord = File(kRecord, kRecordId, before + L(1, 3));
    const FileNow keptBackup = File(kBackup, kBackupId, before + L(1, 3));

    struct Case {
        const char* name;
        std::optional<JournalEntry> entry;
        FileNow record, backup;
        std::optional<FileNow> yesterday;
        Want record_, backup_;
        // earlier is set only when yesterday's backup itself must be finished. drop says whether
        // the entry is discarded.
        std::optional<Want> earlier = std::nullopt;
        bool drop = false;
    };
    // Worked case "killed in the record file's lines": the record file holds before plus 40 torn
    // bytes of L(1, 3), so it is cut back to start and rewritten from record 1. The backup is
    // whole, so it starts at 3. When another program's bytes follow the torn line, nothing is cut;
    // "\r\n" closes that line and writing restarts at 1.
    const Case cases[] = {
        {"first transfer", std::nullopt, emptyRecord, emptyBackup, {}, {{}, "", 0}, {{}, "", 0}},
        {"someone's last line left open is ended, never cut",
         std::nullopt,
         File(kRecord, kRecordId, foreign + "elle"),
         File(kBackup, kBackupId, "x\r"),
         {},
         {{}, "\r\n", 0},
         {{}, "\n", 0}},
        {"a whole record line without its end, identical to one the terminal holds, is kept",
         std::nullopt,
         File(kRecord, kRecordId, foreign + L(0, 1).substr(0, 31)),
         emptyBackup,
         {},
         {{}, "\r\n", 0},
         {{}, "", 0}},
        {"kept, then kept or erased: nothing written again",
         done,
         keptRecord,
         keptBackup,
         {},
         {{}, "", 3},
         {{}, "", 3}},
        {"kept, then the record file emptied by its reader (the same file)",
         done,
         emptyRecord,
         keptBackup,
         {},
         {{}, "", 3},
         {{}, "", 3}},
        {"kept, then the record file replaced: it gets them all",
         done,
         File(kRecord, kOtherId, foreign),
         keptBackup,
         {},
         {{}, "", 0},
         {{}, "", 3}},
        {"kept, then another record file chosen: it gets them all",
         done,
         File("/q/kayit.txt", kOtherId, ""),
         keptBackup,
         {},
         {{}, "", 0},
         {{}, "", 3}},
        {"kept, then the device moved rows: another backup, the same record file",
         done,
         keptRecord,
         File("/p/yedekler/20261213.004", FileIdentity{1, 44}, ""),
         {},
         {{}, "", 3},
         {{}, "", 3}},
        {"kept yesterday: today's backup takes what the record file takes",
         doneYesterday,
         keptRecord,
         emptyBackup,
         {},
         {{}, "", 3},
         {{}, "", 3}},
        {"the log was cleared elsewhere: the entry is dropped, all written",
         MakeJournalEntry(1, kAddress, taken, 3, {kRecord, kRecordId}, {kBackup, kBackupId}),
         keptRecord,
         keptBackup,
         {},
         {{}, "", 0},
         {{}, "", 0},
         {},
         true},
        {"killed after writing both: nothing again",
         pending,
         keptRecord,
         keptBackup,
         {},
         {{}, "", 3},
         {{}, "", 3}},
        {"killed in the record file's lines: our torn bytes cut, the backup kept",
         pending,
         File(kRecord, kRecordId, before + L(1, 3).substr(0, 40)),
         keptBackup,
         {},
         {start, "", 1},
         {{}, "", 3}},
        {"zeros of a power cut where our lines were going",
         pending,
         File(kRecord, kRecordId, before + std::string(50, '\0')),
         File(kBackup, kBackupId, before),
         {},
         {start, "", 1},
         {{}, "", 1}},
        {"torn, then another program appended after it: nothing cut",
         pending,
         File(kRecord, kRecordId, before + L(1, 2).substr(0, 9) + "000,00"),
         keptBackup,
         {},
         {{}, "\r\n", 1},
         {{}, "", 3}},
        {"torn, but the record file was replaced since: nothing cut, all written",
         pending,
         File(kRecord, kOtherId, before + L(1, 3).substr(0, 40)),
         keptBackup,
         {},
         {{}, "\r\n", 0},
         {{}, "", 3}},
        {"pending, the record file shortened below our start",
         pending,
         File(kRecord, kRecordId, foreign.substr(0, 4)),
         keptBackup,
         {},
         {{}, "\r\n", 1},
         {{}, "", 3}},
        {"killed at 23:59:58, repaired after midnight: not into today's backup",
         pendingYesterday,
         keptRecord,
         emptyBackup,
         File(kYesterday, kYesterdayId, before + L(1, 3)),
         {{}, "", 3},
         {{}, "", 3}},
        {"killed at 23:59:58 in yesterday's backup: completed there",
         pendingYesterday,
         keptRecord,
         emptyBackup,
         File(kYesterday, kYesterdayId, before + L(1, 2)),
         {{}, "", 3},
         {{}, "", 3},
         Want{start, "", 1}},
        {"killed after the record file's sync: the new backup did not survive the power cut",
         pending,
         keptRecord,
         File(kBackup, kOtherId, ""),
         {},
         {{}, "", 3},
         {{}, "", 1}},
        {"yesterday's backup gone: today's takes its pending lines too",
         pendingYesterday,
         keptRecord,
         emptyBackup,
         std::nullopt,
         {{}, "", 3},
         {{}, "", 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device number and address match those in the entries, so only the log, the files and
        // the entry's state vary between cases.
        PlanInput in{c.entry, 1, kAddress, kLog, "Standart", c.record, c.backup, c.yesterday};
        const WritePlan plan = PlanWrite(in);
        Check(plan.record, c.record_, 5, "record file");
        Check(plan.backup, c.backup_, 5, "backup");
        // ASSERT stops the test on a mismatch before *plan.earlierBackup is read below.
        ASSERT_EQ(plan.earlierBackup.has_value(), c.earlier.has_value());
        if (c.earlier) {
            Check(*plan.earlierBackup, *c.earlier, 3, "yesterday's backup");
        }
        // Five in every case, even when the entry is dropped, since the plan always covers the
        // whole log.
        EXPECT_EQ(plan.count, 5u);
        EXPECT_EQ(plan.dropEntry, c.drop);
        // Where the lines begin: after the cut or at the end, past the line end.
        EXPECT_EQ(plan.record.start, c.record_.cut.value_or(c.record.size));
        // The pending entry says where this transfer's lines go, and the done
        // entry vouches for the whole log in exactly the files in force.
        const JournalEntry p = PendingEntryOf(in, plan);
        // This is compared with linesStart(), not with the start checked above.
        EXPECT_EQ(p.record.start, plan.record.linesStart());
        EXPECT_EQ(p.record.first, plan.record.first);
        // The identity is that of the file found now, so a replaced file (kOtherId) is recorded as
        // itself.
        EXPECT_EQ(p.record.identity, c.record.identity);
        // The done entry is built even in cases where the old entry is dropped. It must stand for
        // all five records.
        const JournalEntry d = DoneEntryOf(in, plan);
        EXPECT_FALSE(d.pending());
        EXPECT_EQ(d.recordCount, 5u);
        EXPECT_EQ(d.record.path, c.record.path);
        // It follows the backup in force now, such as the moved-rows case's {1, 44}.
        EXPECT_EQ(d.backup.identity, c.backup.identity);
    }
}

}  // namespace
}  // namespace aktarim
