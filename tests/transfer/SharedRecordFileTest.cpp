// Another program writes the record file (and, for good measure, a backup)
// while a device's transfer runs: at each step of it, on the real disk and
// on the in-memory one. Whatever it does, every punch ends up exactly once in
// the file at the path or stays on the terminal, every line the other
// program wrote is kept as it left it, and no line is torn or holds a zero
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CrashingFileSystem.h"
#include "FailingFileSystem.h"
#include "MeddlingFileSystem.h"
#include "TempDir.h"
#include "TestDevices.h"
#include "core/Errors.h"
#include "core/Transfer.h"
#include "terminal/MemoryLink.h"

namespace aktarim {
namespace {

namespace fsys = std::filesystem;
using test::TransferStep;

// What another program can do to a file, on either disk.
struct OtherProgram {
    // read gives nullopt when nothing readable is at the path; the check turns that into empty
    // text with value_or, so a deleted or renamed file counts as holding no lines.
    std::function<std::optional<std::string>(const std::string&)> read;
    std::function<void(const std::string&, const std::string&)> append;
    std::function<void(const std::string&, uint64_t)> truncate;
    std::function<void(const std::string&, const std::string&)> rewrite;  // the same file
    std::function<void(const std::string&)> remove;
    std::function<void(const std::string&, const std::string&)> rename;
    std::function<void(const std::string&, const std::string&)> link;
};

// Binds each action to std::filesystem calls and the test file helpers, so the other program works
// on the same real files the transfer opens by path.
OtherProgram OnRealDisk() {
    OtherProgram p;
    p.read = [](const std::string& path) -> std::optional<std::string> {
        // A missing path or a directory reads as absent rather than being handed to ReadAll.
        if (!fsys::is_regular_file(path)) return std::nullopt;
        return test::ReadAll(path);
    };
    p.append = [](const std::string& path, const std::string& bytes) {
        test::AppendAll(path, bytes);
    };
    // Cuts the file in place: the path keeps naming the same file, unlike the rename-based
    // actions.
    p.truncate = [](const std::string& path, uint64_t length) { fsys::resize_file(path, length); };
    p.rewrite = [](const std::string& path, const std::string& bytes) {
        test::WriteAll(path, bytes);
    };
    // std::filesystem::remove returns false for a path that does not exist, so deleting twice does
    // not throw.
    p.remove = [](const std::string& path) { fsys::remove(path); };
    p.rename = [](const std::string& from, const std::string& to) { fsys::rename(from, to); };
    p.link = [](const std::string& from, const std::string& to) {
        // A hard link is a second name for the same file, so bytes appended through it appear in
        // the file at the original path as well.
        fsys::create_hard_link(from, to);
    };
    return p;
}

// The same actions on the in-memory disk the transfer is given. Every lambda captures the disk by
// reference, so the returned OtherProgram must not outlive it; in the test both live in the same
// loop body.
OtherProgram OnDouble(test::CrashingFileSystem& disk) {
    OtherProgram p;
    p.read = [&disk](const std::string& path) { return disk.Live(path); };
    p.append = [&disk](const std::string& path, const std::string& bytes) {
        disk.OpenAppend(path)->Write(bytes);
    };
    p.truncate = [&disk](const std::string& path, uint64_t length) {
        // Truncates through an append handle, so the path keeps the same file while it shrinks.
        disk.OpenAppend(path)->Truncate(length);
    };
    p.rewrite = [&disk](const std::string& path, const std::string& bytes) {
        // Truncates to zero and writes through one handle, so the file at the path is emptied and
        // refilled rather than replaced by another.
        auto file = disk.OpenAppend(path);
        file->Truncate(0);
        file->Write(bytes);
    };
    p.remove = [&disk](const std::string& path) { disk.Remove(path); };
    p.rename = [&disk](const std::string& from, const std::string& to) { disk.Rename(from, to); };
    p.link = [&disk](const std::string& from, const std::string& to) { disk.Link(from, to); };
    return p;
}

// Written into both the record file and the backup before each case; every Action's kept list
// describes the target after acting on exactly these two lines.
const std::string kSeed = "BORDRO-1\r\nBORDRO-2\r\n";  // the other program's lines

// One thing the other program does to the target path, by name, with the lines it leaves there.
struct Action {
    const char* name;
    std::function<void(const OtherProgram&, const std::string& path)> act;
    std::vector<std::string> kept;  // the other program's lines at the path afterwards
};

const std::vector<Action>& Actions() {
    // Built once on first call. The truncation to 14 bytes keeps "BORDRO-1\r\n" (10 bytes) and the
    // first 4 bytes of the second line, hence the kept pieces "BORDRO-1" and "BORD" with no final
    // CR LF.
    static const std::vector<Action> all = {
        {"appends a whole line",
         [](const OtherProgram& p, const std::string& f) { p.append(f, "EK-SATIR\r\n"); },
         {"BORDRO-1", "BORDRO-2", "EK-SATIR"}},
        {"appends an unended fragment",
         [](const OtherProgram& p, const std::string& f) { p.append(f, "000,00"); },
         {"BORDRO-1", "BORDRO-2", "000,00"}},
        {"empties it", [](const OtherProgram& p, const std::string& f) { p.truncate(f, 0); }, {}},
        {"truncates it in place inside a line",
         [](const OtherProgram& p, const std::string& f) { p.truncate(f, 14); },
         {"BORDRO-1", "BORD"}},
        {"rewrites it in place",
         [](const OtherProgram& p, const std::string& f) { p.rewrite(f, "YENIDEN\r\n"); },
         {"YENIDEN"}},
        {"deletes it", [](const OtherProgram& p, const std::string& f) { p.remove(f); }, {}},
        {"renames it",
         [](const OtherProgram& p, const std::string& f) { p.rename(f, f + ".eski"); },
         {}},
        {"replaces it",
         [](const OtherProgram& p, const std::string& f) {
             // The new content goes to a sibling first; the rename then puts a different file at
             // the path, while any handle the transfer holds still points at the old one.
             p.rewrite(f + ".yeni", "DEGISTI\r\n");
             p.rename(f + ".yeni", f);
         },
         {"DEGISTI"}},
        {"appends through a hard link of it (another program folder)",
         [](const OtherProgram& p, const std::string& f) {
             // f.bag and f name one file, so EK-SATIR lands in the file at the path, as that
             // action's kept lines say.
             p.link(f, f + ".bag");
             p.append(f + ".bag", "EK-SATIR\r\n");
         },
         {"BORDRO-1", "BORDRO-2", "EK-SATIR"}},
        {"replaces it by a hard link of another file",
         [](const OtherProgram& p, const std::string& f) {
             // The path is removed and then given a second name of another file, so afterwards it
             // holds only BAGLI.
             p.rewrite(f + ".baska", "BAGLI\r\n");
             p.remove(f);
             p.link(f + ".baska", f);
         },
         {"BAGLI"}},
    };
    return all;
}

// Every piece the other program can leave in either file: kSeed's two lines and all pieces in the
// actions' kept lists. The check accepts a piece only if it is one of these or a whole punch line,
// so a punch glued to a fragment such as "000,00" matches neither.
const std::set<std::string> kForeignPieces = {"BORDRO-1", "BORDRO-2", "EK-SATIR", "000,00",
                                              "BORD",     "YENIDEN",  "DEGISTI",  "BAGLI"};

// LoadFails drops the link after two of the five records on the first transfer; WriteFails fails
// writes to any path containing yedekler with ENOSPC on the first transfer.
enum class Device { Succeeds, LoadFails, WriteFails };

// State user % 2 and minute user % 60 are what Case feeds to RecordLine for the expected lines, so
// users 100 to 104 give five distinct lines.
AttendanceEntry Punch(int32_t user) { return {user, 1, user % 2, 2024, 3, 4, 8, user % 60, 0}; }

// The pieces of a file: its CR LF lines, and an unended last piece.
std::vector<std::string> Pieces(const std::string& text) {
    // Splits on CR LF. A final CR LF adds no empty piece, and a tail without one becomes the last
    // piece: "BORDRO-1\r\nBORD" gives {"BORDRO-1", "BORD"}. Two CR LF in a row give an empty
    // piece, which no allow-list holds; empty text gives none.
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(at));
            break;
        }
        pieces.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return pieces;
}

// The three things a case needs: the program folder, the disk the failing and meddling layers
// wrap, and the other program acting on that same disk.
struct Disk {
    std::string root;  // the program folder
    FileSystem* disk;  // the disk under the meddling one
    OtherProgram other;
};

// The parameter is false for the real disk and true for the in-memory one.
class SharedRecordFile : public testing::TestWithParam<bool> {
  protected:
    // One case, then the next transfer with the other program gone.
    void Case(Disk& run, const Action& action, TransferStep step, bool onBackup, Device device) {
        // The backup name is the transfer's day (2024-03-05, from settings.today below) with
        // device number 1 as a three-digit extension.
        const std::string record = run.root + "/qb400.txt";
        const std::string backup = run.root + "/yedekler/20240305.001";
        const std::string target = onBackup ? backup : record;
        // Both files start every case from kSeed, so the check can expect its two lines wherever
        // nobody acted.
        run.other.rewrite(record, kSeed);
        run.other.rewrite(backup, kSeed);

        // Machine number 1 matches the machine field of the test device row.
        MemoryTerminal terminal{[] {
            TerminalState s;
            s.machineNumber = 1;
            return s;
        }()};
        std::vector<std::string> punches;
        // Each punch on the terminal gets its expected record line built with the same values that
        // Punch uses.
        for (int i = 0; i < 5; ++i) {
            terminal.AppendRecord(Punch(100 + i));
            punches.push_back(RecordLine(100 + i, StateToWrite("Standart", (100 + i) % 2), 2024, 3,
                                         4, 8, (100 + i) % 60));
        }
        DeviceTable devices;
        test::AddTestDevice(devices);

        // The transfer's calls pass through meddling, then failing, then the disk. ENOSPC is set
        // in every case but only matters when a path filter is set.
        test::FailingFileSystem failing(*run.disk);
        failing.errorNumber = ENOSPC;
        if (device == Device::WriteFails) failing.failWritePathContaining = "yedekler";
        // meddling runs act when the transfer reaches the chosen step on the target; BeforeLoad
        // and DuringLoad are signalled from the event callback below.
        test::MeddlingFileSystem meddling(failing, target);
        meddling.step = step;
        // Set only if the step was reached: a case where the transfer stops earlier leaves the
        // target with kSeed's lines, and the check must expect those instead of action.kept.
        bool acted = false;
        meddling.act = [&] {
            acted = true;
            action.act(run.other, target);
        };

        // A new link and transfer on each call, but the same terminal, files and meddling stack,
        // so the second transfer starts from whatever the first left.
        auto transferOnce = [&](bool dropLink) {
            MemoryLink link(terminal);
            if (dropLink) link.dropAfterRecords = 2;
            TransferSettings settings;
            settings.programFolder = run.root;
            settings.recordFilePath = record;
            // Erase is always on, so a finished transfer must empty the terminal's log.
            settings.deleteAfterTransfer = [] { return true; };
            settings.today = [] {
                std::tm t{};
                t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5;
                return t;
            };
            settings.fileSystem = &meddling;
            // No transfer log, so only the record file and the backup are checked.
            settings.writeTransferLog = false;
            AttendanceTransfer transfer(
                devices, link,
                [&](const TransferEvent& e) {
                    if (const auto* load = std::get_if<LoadProgress>(&e); load && load->loading)
                        meddling.Reach(TransferStep::BeforeLoad);
                    if (std::holds_alternative<RecordProgress>(e))
                        meddling.Reach(TransferStep::DuringLoad);
                },
                settings);
            // A failed backup write ends Run with an AppError; it is swallowed so the files and
            // the outcome can still be checked.
            try {
                transfer.Run({1});
            } catch (const AppError&) {
            }
            // A default outcome when Run threw before any device finished.
            return transfer.outcomes().empty() ? DeviceOutcome{} : transfer.outcomes()[0];
        };

        // What must hold after any transfer, finished or not.
        auto check = [&](const char* when, bool mustBeErasedOnce) {
            SCOPED_TRACE(when);
            // Judged once per check: whether the terminal still holds records decides how strict
            // the punch counts are.
            const bool onTerminal = !terminal.AttendanceLog().empty();
            for (const std::string& path : {record, backup}) {
                SCOPED_TRACE(path);
                const std::string text = run.other.read(path).value_or("");
                SCOPED_TRACE("holds:\n" + text);
                EXPECT_EQ(text.find('\0'), std::string::npos) << "a zero byte";
                std::map<std::string, int> counts;
                const std::vector<std::string> pieces = Pieces(text);
                for (size_t i = 0; i < pieces.size(); ++i) {
                    const bool punch =
                        std::find(punches.begin(), punches.end(), pieces[i]) != punches.end();
                    EXPECT_TRUE(punch || kForeignPieces.count(pieces[i]) != 0)
                        << "a torn or glued line: '" << pieces[i] << "'";
                    // Only the other program leaves a last line open.
                    if (i + 1 == pieces.size() && text.size() >= 2 &&
                        text.substr(text.size() - 2) != "\r\n") {
                        // Only for text over one byte that does not end in CR LF: its last piece
                        // is open and must be a foreign one, so a punch written without its CR LF
                        // fails here.
                        EXPECT_EQ(kForeignPieces.count(pieces[i]), 1u) << pieces[i];
                    }
                    counts[pieces[i]]++;
                }
                // The target holds the action's lines after acting; the other file, or a target
                // never acted on, holds kSeed's two lines. Each must occur exactly once.
                const std::vector<std::string> kept =
                    acted && path == target ? action.kept
                                            : std::vector<std::string>{"BORDRO-1", "BORDRO-2"};
                for (const std::string& line : kept)
                    EXPECT_EQ(counts[line], 1) << "the other program's '" << line << "'";
                for (const std::string& punch : punches) {
                    if (mustBeErasedOnce || !onTerminal) {
                        EXPECT_EQ(counts[punch], 1) << punch;
                    } else {
                        EXPECT_LE(counts[punch], 1) << punch;
                    }
                }
            }
        };

        // Only the LoadFails case drops the first transfer's link.
        const DeviceOutcome first = transferOnce(device == Device::LoadFails);
        // Only a succeeding device must have moved every punch into both files on the first
        // transfer.
        check("the transfer", device == Device::Succeeds);
        if (device == Device::Succeeds) {
            // Even with the other program at work, a succeeding device must get its log erased;
            // the outcome's error explains a failure.
            EXPECT_TRUE(first.logErased) << first.error;
        }
        // The next transfer, the other program gone: all delivered, once.
        failing.failWritePathContaining.clear();
        meddling.act = nullptr;
        const DeviceOutcome next = transferOnce(false);
        EXPECT_EQ(next.error, "");
        check("the next transfer", true);
        EXPECT_TRUE(terminal.AttendanceLog().empty());
    }
};

// Ten actions, seven steps, two target files and three device modes: 420 cases for each disk.
TEST_P(SharedRecordFile, AnotherProgramAtEachStepLosesTearsAndDoublesNothing) {
    const bool onDouble = GetParam();
    int cases = 0;
    for (const Action& action : Actions())
        for (const TransferStep step :
             {TransferStep::BeforeLoad, TransferStep::DuringLoad, TransferStep::AfterReopenCheck,
              TransferStep::BeforeWrite, TransferStep::AfterCommit, TransferStep::AfterSync,
              TransferStep::BeforeErase})
            for (const bool onBackup : {false, true})
                for (const Device device :
                     {Device::Succeeds, Device::LoadFails, Device::WriteFails}) {
                    SCOPED_TRACE(std::string(action.name) + ", " + test::StepName(step) +
                                 (onBackup ? ", the backup" : ", the record file") +
                                 (device == Device::Succeeds    ? ", device succeeds"
                                  : device == Device::LoadFails ? ", load fails"
                                                                : ", backup write fails"));
                    if (onDouble) {
                        // Each case gets a fresh disk with the program folder /ev and its backup
                        // folder; the real-disk branch a fresh temporary folder.
                        test::CrashingFileSystem disk;
                        disk.PutDirectory("/ev/yedekler");
                        Disk run{"/ev", &disk, OnDouble(disk)};
                        Case(run, action, step, onBackup, device);
                    } else {
                        test::TempDir dir;
                        fsys::create_directories(dir.File("yedekler"));
                        Disk run{dir.path(), &RealFileSystem(), OnRealDisk()};
                        Case(run, action, step, onBackup, device);
                    }
                    ++cases;
                    // Stops at the first case with a fatal failure instead of running the rest.
                    if (HasFatalFailure()) return;
                }
    std::cout << "[ figures  ] " << cases << " cases\n";
}

// The test names end in RealDisk or InMemory by the parameter.
INSTANTIATE_TEST_SUITE_P(Disks, SharedRecordFile, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InMemory" : "RealDisk");
                         });

}  // namespace
}  // namespace aktarim
