#pragma once
// The journal of a device: which leading records of a terminal's log are
// already in which record file and backup. An entry names both files by
// path and identity and vouches for its records only in them: a record file
// changed since (another path, deleted, renamed, replaced) gets them all
// (core/WritePlan.h has the rule). A transfer writes it (synced,
// replaced in one step) twice: before its lines, as a pending entry naming
// the files and their lengths before them, and after the files are synced,
// as a done entry, before the erase; it removes it once the erase went
// through. When a transfer dies or the terminal refuses
// the erase in between, the next transfer of that terminal finds the entry,
// sees that the log still begins with exactly those records, and writes only
// what follows them; it erases them with the rest. A log kept on the
// terminal (by the erase option or "only new records") is so written once.
//
// An entry is trusted only when the log begins with the records it
// describes: their count and a digest over their values, in order. A log
// that was cleared elsewhere or taken by another PC no longer begins with
// them, so the entry is dropped and everything is written. A journal that is
// missing, torn or damaged counts as absent: it may cost a record written
// twice, never a record left out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/FileSystem.h"
#include "core/TerminalLink.h"

namespace aktarim {

// A file the entry speaks for: the name it was written under, the file that
// stood there (its identity), and, in a pending entry, where the lines of
// records [first, recordCount) begin in it.
struct JournalFile {
    std::string path;
    std::optional<FileIdentity> identity;
    uint64_t start = 0;
    uint64_t first = 0;

    bool operator==(const JournalFile&) const = default;
};

struct JournalEntry {
    int32_t machineNumber = 0;
    std::string address;       // the connection: "192.168.1.10:4370", "COM1"
    uint64_t recordCount = 0;  // leading records of the log that are in the files
    // RecordsDigest (core/TerminalLink.h) of those records: over what the
    // terminal returns, not the lines, so it does not depend on the line format.
    uint64_t digest = 0;
    // Of recordCount, how many were in both files before this transfer began
    // writing: recordCount in a done entry. Fewer in a pending entry, written
    // before the lines: those of the rest may or may not have reached the
    // files (record.first and backup.first say from which record on, per file).
    uint64_t confirmedCount = 0;
    // The entry vouches for its records only in these files: the same name
    // and the same file standing there. Another record file gets them all.
    JournalFile record;
    JournalFile backup;

    bool pending() const { return confirmedCount < recordCount; }
    bool operator==(const JournalEntry&) const = default;
};

// The first records of a log, as an entry describes them.
struct LogPrefix {
    uint64_t count = 0;
    uint64_t digest = 0;  // RecordsDigest of those records
};
// The done and the pending entry (below) of a log known by its prefix.
JournalEntry MakeJournalEntry(int32_t machineNumber, const std::string& address, LogPrefix written,
                              JournalFile record, JournalFile backup);
JournalEntry MakePendingEntry(int32_t machineNumber, const std::string& address, LogPrefix written,
                              JournalFile record, JournalFile backup);
// The done entry for the first `count` records of `log` (count <= log.size()),
// in the two files given (their start and first do not matter in it).
JournalEntry MakeJournalEntry(int32_t machineNumber, const std::string& address,
                              std::span<const AttendanceValues> log, uint64_t count,
                              JournalFile record = {}, JournalFile backup = {});
// The pending entry of a transfer about to write records [record.first,
// count) of `log` to the record file at record.start, and [backup.first,
// count) to the backup at backup.start.
JournalEntry MakePendingEntry(int32_t machineNumber, const std::string& address,
                              std::span<const AttendanceValues> log, uint64_t count,
                              JournalFile record, JournalFile backup);

struct JournalMatch {
    // Leading records of the log that are already in the files: write from
    // here on, and erase them with the rest.
    uint64_t alreadyWritten = 0;
    // Records after those whose lines an interrupted transfer may have left
    // in the files (a pending entry): check each file with FindPendingLines
    // at the entry's record.start and backup.start before writing them.
    uint64_t unconfirmed = 0;
    // The entry describes records this log no longer begins with: remove it.
    bool dropEntry = false;
};

// Whether the lines an interrupted transfer was writing at a file's journaled
// length are there. `fileFromStart` is the file's content from that length to
// its end (empty when the file is shorter now); `expected` the lines of the
// unconfirmed records, as they would be written.
// A zero byte stands for any byte of `expected`: a power cut can leave zeros
// where the lines were being written.
enum class PendingLines {
    Present,  // all there: do not write them to this file again
    Torn,     // only a beginning of them (zeros allowed) ends the file: these
              // bytes are this program's own, cut the file back to the start
              // (never grow it) and write them all
    Absent,   // not there (never written, or the file was emptied or
              // replaced since): write them all, cut nothing
};
PendingLines FindPendingLines(std::string_view fileFromStart, std::string_view expected);

// What the entry (nullopt: none) says about the freshly loaded log of the
// terminal (machineNumber, address). An entry of another terminal is left
// alone and says nothing.
JournalMatch MatchJournal(const std::optional<JournalEntry>& entry, int32_t machineNumber,
                          std::string_view address, std::span<const AttendanceValues> log);

// A text as the journal keeps it: one line, control characters as '?'.
// Paths are compared in this form.
std::string JournalLine(std::string_view text);

// The file's text, CR LF lines with a check of their own.
std::string FormatJournal(const JournalEntry& entry);
// nullopt for a text that is not a whole, undamaged journal.
std::optional<JournalEntry> ParseJournal(std::string_view text);

// The folder of the journals, in the program folder.
inline constexpr const char* kJournalFolder = "gunluk";
// One file per terminal: <program folder>/gunluk/<machine>-<address>.txt,
// with every character of the address but letters and digits as '_'.
std::string JournalPath(const std::string& programFolder, int32_t machineNumber,
                        std::string_view address);

// The terminal's entry, or nullopt when there is none or it cannot be
// trusted (unreadable, torn, damaged, or of another terminal).
std::optional<JournalEntry> LoadJournal(FileSystem& fs, const std::string& programFolder,
                                        int32_t machineNumber, std::string_view address);
// Writes the entry in one step and syncs it and its folder entries; throws
// AppError(Io, ...) and leaves the old entry when it cannot.
void SaveJournal(FileSystem& fs, const std::string& programFolder, const JournalEntry& entry);
// Removes what saves cut short by a kill left in the journal folder (their
// temporary files); the caller holds the transfer lock, so no save is under
// way. Failures are ignored: a leftover only takes room.
void RemoveLeftoverJournalFiles(FileSystem& fs, const std::string& programFolder);
// Puts back the entry a transfer found (nullopt: none) once nothing of its
// own is left in the files; a failure only leaves the newer entry, which
// describes no lines then, so it is not reported.
void RestoreJournal(FileSystem& fs, const std::string& programFolder, int32_t machineNumber,
                    std::string_view address, const std::optional<JournalEntry>& entry);
// Removes the terminal's entry; no entry is no error. Throws AppError(Io,
// ...) when it cannot.
void RemoveJournal(FileSystem& fs, const std::string& programFolder, int32_t machineNumber,
                   std::string_view address);

}  // namespace aktarim
