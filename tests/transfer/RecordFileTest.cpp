/*
 * Tests that appends to record files take back only the bytes they can prove are their own, and
 * that transfer log lines keep a fixed field layout. AppendTarget is driven through a fixed order:
 * Observe, Unchanged, Apply, Sync, then Verify and TakeBack after another program has changed the
 * file in one of the ways listed in Meddlings. DeviceRecordFiles is checked by failing each write
 * or sync of a two-file Commit in turn. The TransferLog tests cover the text of a line, its code
 * page and line ends, trimming past a size limit, and a disk error returned as false.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FailingFileSystem.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/RecordFile.h"
#include "core/TransferLog.h"

using namespace aktarim;
using aktarim::test::ReadAll;
using aktarim::test::WriteAll;

namespace {

// Two different records without line ends; each test adds "\r\n" itself, so whole-line counts and
// byte sizes depend on that.
const std::string kLine = "000,00123,1 2024/03/05 08:07:00";
const std::string kOther = "000,00456,0 2024/03/05 17:30:00";

namespace fsys = std::filesystem;

// What another program does to a file after this transfer appended to it.
struct Meddling {
    // Used in SCOPED_TRACE and matched by its text in the second test, so renaming "nothing" or
    // the "hard-links" entry changes which cases that test skips.
    const char* name;
    std::function<void(const std::string& path)> act;
    bool stillVerified;  // the file at the path still holds our lines, on a line of their own
    bool takenBack;      // our bytes can still be proven ours, and are removed
};

// Built once as a function-local static and shared by both AppendTarget tests.
const std::vector<Meddling>& Meddlings() {
    static const std::vector<Meddling> all = {
        {"nothing", [](const std::string&) {}, true, true},
        {"appends a whole line", [](const std::string& p) { test::AppendAll(p, kOther + "\r\n"); },
         true, false},
        {"appends an unended fragment", [](const std::string& p) { test::AppendAll(p, "000,00"); },
         true, false},
        {"empties it", [](const std::string& p) { fsys::resize_file(p, 0); }, false, false},
        // A target keeps a check of its bytes, not the bytes: a beginning of
        // them cannot be proven ours. The pending entry describes them, and
        // the next transfer cuts them.
        {"truncates it inside our lines",
         [](const std::string& p) { fsys::resize_file(p, fsys::file_size(p) - 5); }, false, false},
        {"rewrites it in place, shorter", [](const std::string& p) { WriteAll(p, "bordro\r\n"); },
         false, false},
        {"deletes it", [](const std::string& p) { fsys::remove(p); }, false, false},
        {"renames it", [](const std::string& p) { fsys::rename(p, p + ".eski"); }, false, false},
        {"replaces it",
         [](const std::string& p) {
             // The new file is written beside the target and renamed over it, so the path names a
             // different file even though nothing was appended to the old one.
             WriteAll(p + ".yeni", "yeni\r\n");
             fsys::rename(p + ".yeni", p);
         },
         false, false},
        {"replaces it by a hard link of another file",
         [](const std::string& p) {
             // The path ends up naming another file's inode, with content that never held our
             // lines.
             WriteAll(p + ".baska", "baska\r\n");
             fsys::remove(p);
             fsys::create_hard_link(p + ".baska", p);
         },
         false, false},
        {"hard-links it elsewhere",
         [](const std::string& p) { fsys::create_hard_link(p, p + ".bag"); }, true, true},
    };
    return all;
}

TEST(AppendTarget, VerifiesAndTakesBackOnlyWhatItCanProveIsItsOwn) {
    // It has no line end, so Apply must put "\r\n" before our lines; the check after Sync expects
    // exactly foreign + "\r\n" + lines.
    const std::string foreign = "elle yazilan";  // someone's last line, left open
    const std::string lines = kLine + "\r\n" + kOther + "\r\n";
    for (const Meddling& m : Meddlings()) {
        SCOPED_TRACE(m.name);
        test::TempDir dir;
        const std::string path = dir.File("qb400.txt");
        WriteAll(path, foreign);
        AppendTarget target(RealFileSystem(), path);
        const FileNow now = target.Observe(std::nullopt, true);
        ASSERT_EQ(now.size, foreign.size());
        // The last byte of "elle yazilan" is 'n', so the observed tail really is the open line and
        // not a line end.
        ASSERT_EQ(now.ByteBefore(now.size), 'n');
        FilePlan plan;
        plan.first = 0, plan.last = 2, plan.start = now.size, plan.lineEnd = "\r\n";
        ASSERT_TRUE(target.Unchanged());
        target.Apply(plan, lines);
        target.Sync();
        ASSERT_EQ(ReadAll(path), foreign + "\r\n" + lines);
        m.act(path);
        // Read before Verify and TakeBack, so a case that is not taken back can be compared with
        // exactly what the meddling left.
        const std::string meddled = fsys::exists(path) ? ReadAll(path) : "";
        EXPECT_EQ(target.Verify(), m.stillVerified);
        EXPECT_EQ(target.TakeBack(), m.takenBack);
        // Taken back to the foreign line as it was, or not touched at all.
        const std::string after = fsys::exists(path) ? ReadAll(path) : "";
        // A take back removes the "\r\n" it inserted as well, restoring the foreign line byte for
        // byte.
        EXPECT_EQ(after, m.takenBack ? foreign : meddled);
        // A take back that resized the file past its end would fill the gap with zero bytes; this
        // catches that.
        EXPECT_EQ(after.find('\0'), std::string::npos);
    }
}

TEST(AppendTarget, AFileChangedBetweenTheLookAndTheWriteIsLookedAtAgain) {
    for (const Meddling& m : Meddlings()) {
        // Skipped because neither case changes the file at the path, so Unchanged would stay true.
        if (std::string(m.name) == "nothing" || std::string(m.name).find("hard-links") == 0)
            continue;
        SCOPED_TRACE(m.name);
        test::TempDir dir;
        const std::string path = dir.File("qb400.txt");
        WriteAll(path, kOther + "\r\n");
        AppendTarget target(RealFileSystem(), path);
        target.Observe(std::nullopt, true);
        m.act(path);
        EXPECT_FALSE(target.Unchanged());
        const FileNow again = target.Observe(std::nullopt, true);
        EXPECT_TRUE(target.Unchanged());
        // The last two bytes, or fewer when the file is shorter (an emptied file has none), must
        // match what the second Observe saw.
        EXPECT_EQ(again.end.substr(again.end.size() - std::min<size_t>(2, again.end.size())),
                  ReadAll(path).substr(ReadAll(path).size() - std::min<size_t>(2, again.size)));
        EXPECT_EQ(again.identity, RealFileSystem().IdentityAt(path));
    }
}

TEST(DeviceRecordFiles, AFailedWriteTakesBackWhatWasWrittenOfItInBothFiles) {
    const std::string old = kOther + "\r\n";
    const std::string lines = kLine + "\r\n" + kLine + "\r\n";
    // Counted after the opens: the record file's Write, the backup's Write,
    // then the two Syncs.
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        test::TempDir dir;
        WriteAll(dir.File("qb400.txt"), old);
        test::FailingFileSystem fs;
        fs.errorNumber = ENOSPC;
        fs.failingWriteWritesHalf = true;  // the failing write leaves half its bytes
        {
            DeviceRecordFiles files(fs, dir.File("qb400.txt"), dir.File("yedek"));
            const FileNow record = files.record().Observe(std::nullopt, true);
            const FileNow backup = files.backup().Observe(std::nullopt, false);
            FilePlan recordPlan, backupPlan;
            recordPlan.last = backupPlan.last = 2;
            recordPlan.start = record.size, backupPlan.start = backup.size;
            // Counted from the current call count, so the opens already made are not counted;
            // failing = 1 to 4 fails each Write and Sync in turn.
            fs.failAt = fs.calls + failing;
            EXPECT_THROW(files.Commit(recordPlan, lines, backupPlan, lines), AppError);
            fs.failAt = 0;
        }
        // Checked after the scope closes, so both files show the state after DeviceRecordFiles is
        // destroyed: the record file back to its old line, the backup empty.
        EXPECT_EQ(ReadAll(dir.File("qb400.txt")), old);
        EXPECT_EQ(ReadAll(dir.File("yedek")), "");
    }
}

TEST(TransferLog, LineHoldsWhenWhoWhatHowManyAndWhy) {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from zero, giving the expected "2026-12-09".
    when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 9, when.tm_hour = 3, when.tm_min = 4,
    when.tm_sec = 5;
    DeviceOutcome o;
    o.number = 12;
    o.result = DeviceOutcome::Result::LoadFailed;
    // The "\r\n" inside the error becomes two spaces, as in "koptu:  x", so the reason stays
    // inside its field.
    o.error = "Kayıtlar okunamadı (Bağlantı koptu:\r\nx)";
    EXPECT_EQ(TransferLogLine(when, "Giriş", o),
              "2026-12-09 03:04:05\t12\tGiriş\tkayıtlar alınamadı\t0 kayıt\tbırakıldı\t"
              "Kayıtlar okunamadı (Bağlantı koptu:  x)");
}

// Every line has its seven fields whatever the name or the reason hold,
// and the result words never blame the connection type for another cause.
TEST(TransferLog, ControlCharactersNeverShiftTheFieldsAndTheReasonNamesTheCause) {
    std::tm when{};
    when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 9;
    // The same NotContacted result reads "bağlantı tipi tanınmadı" only when the error is empty;
    // with an error it reads "aktarılamadı" and the error names the cause.
    const struct {
        const char* name;
        DeviceOutcome::Result result;
        const char* error;
        const char* expectedTail;  // after the date and the number
    } cases[] = {
        {"Kapı\tGiriş", DeviceOutcome::Result::Connected, "",
         "Kapı Giriş\taktarıldı\t0 kayıt\tbırakıldı\t"},
        {"A\x01\x1f\x7f\xc2\x85Z", DeviceOutcome::Result::Connected, "",
         "A    Z\taktarıldı\t0 kayıt\tbırakıldı\t"},
        {"Depo", DeviceOutcome::Result::NotContacted, "",
         "Depo\tbağlantı tipi tanınmadı\t0 kayıt\tbırakıldı\t"},
        {"Depo", DeviceOutcome::Result::NotContacted, "'43x0' is not a valid integer value",
         "Depo\taktarılamadı\t0 kayıt\tbırakıldı\t'43x0' is not a valid integer value"},
        {"Depo", DeviceOutcome::Result::LoadFailed, "bir\tiki",
         "Depo\tkayıtlar alınamadı\t0 kayıt\tbırakıldı\tbir iki"},
    };
    for (const auto& c : cases) {
        DeviceOutcome o;
        o.number = 3;
        o.result = c.result;
        o.error = c.error;
        const std::string line = TransferLogLine(when, c.name, o);
        EXPECT_EQ(line, std::string("2026-12-09 00:00:00\t3\t") + c.expectedTail) << c.name;
        // Six tabs mean seven fields, whatever the name or error held.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    }
}

TEST(TransferLog, AppendsInCodePage1254AndEndsAnOpenLastLine) {
    test::TempDir dir;
    const std::string path = dir.File("aktarim.log");
    EXPECT_TRUE(AppendToTransferLog(RealFileSystem(), path, "ilk"));
    // The "\n" inside the text ends a line, so one call writes two lines, each ended with "\r\n"
    // and encoded in code page 1254.
    EXPECT_TRUE(AppendToTransferLog(RealFileSystem(), path, "Çıkış\nikinci"));
    EXPECT_EQ(ReadAll(path), "ilk\r\n\xC7\xFDk\xFD\xFE\r\nikinci\r\n");
    // The file is left with an open last line, so the next append must first end it with "\r\n".
    WriteAll(path, "elle");
    EXPECT_TRUE(AppendToTransferLog(RealFileSystem(), path, "son"));
    EXPECT_EQ(ReadAll(path), "elle\r\nson\r\n");
}

TEST(TransferLog, PastItsLimitKeepsItsNewerHalfFromALineStart) {
    test::TempDir dir;
    const std::string path = dir.File("aktarim.log");
    std::string all;
    for (int i = 0; i < 40; ++i) {
        const std::string line = "satir " + std::to_string(i);
        // A 200-byte limit. The 40 lines take 10 × 9 + 30 × 10 = 390 bytes in all, so the log must
        // be cut several times.
        ASSERT_TRUE(AppendToTransferLog(RealFileSystem(), path, line, 200));
        all += line + "\r\n";
        const std::string text = ReadAll(path);
        EXPECT_LE(text.size(), 200u);
        // What is kept is the end of everything written, from a line start.
        ASSERT_GE(all.size(), text.size());
        EXPECT_EQ(all.substr(all.size() - text.size()), text);
        // The byte before the kept text is '\n', so the cut always falls at a line start.
        EXPECT_TRUE(text.size() == all.size() || all[all.size() - text.size() - 1] == '\n');
        // The newest line always survives a cut.
        EXPECT_EQ(text.substr(text.size() - line.size() - 2), line + "\r\n");
    }
    EXPECT_LT(ReadAll(path).size(), all.size()) << "the log was never cut";
}

TEST(TransferLog, AFailingDiskIsSwallowed) {
    test::TempDir dir;
    test::FailingFileSystem fs;
    fs.failPathContaining = "aktarim.log";
    // Any call on a path containing "aktarim.log" fails; the append reports false instead of
    // throwing.
    EXPECT_FALSE(AppendToTransferLog(fs, dir.File("aktarim.log"), "satır"));
}

}  // namespace
