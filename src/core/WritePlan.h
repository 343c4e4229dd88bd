#pragma once
// The write of one device's log, decided as data: which records go to which
// file, from which byte on, what of an interrupted transfer may be cut, and
// what the journal will say. PlanWrite is a pure function of plain values:
// the journal entry, the log, and what each file holds at its end now (read
// under the lock, just before the write). The transfer carries the plan out.
//
// The one rule: the records a journal entry vouches for in a file (the same
// name, the same file standing there) are not written to it again; every
// other record of the log is. A record file that changed since the entry
// (another name, deleted, replaced) gets them all. The backup the entry
// speaks for gets what the entry does not vouch for in it; another backup
// (a new day, a device moved to another row, a backup deleted) takes what
// the record file takes.
// Only bytes a pending entry says this program was writing at that offset,
// and that the file still holds there as a beginning of those lines, are
// ever cut.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/FileSystem.h"
#include "core/TerminalLink.h"
#include "core/TransferJournal.h"

namespace aktarim {

// A file as it stands now.
struct FileNow {
    std::string path;
    std::optional<FileIdentity> identity;  // nullopt: nothing stands at the path
    uint64_t size = 0;
    // The file's bytes [endFrom, size): at least its last two bytes, and
    // everything from where a pending entry says its lines begin.
    uint64_t endFrom = 0;
    std::string end;

    // The byte before `offset` (offset in [endFrom + 1, size]); '\n' at 0.
    char ByteBefore(uint64_t offset) const;
};

// The entry's file is the file standing at its path now: the same name and
// the same file.
bool NamesFile(const JournalFile& journaled, const FileNow& file);

// Where a file's own bytes must be read from for PlanWrite: the entry's
// start in it when the entry names it, and its last two bytes.
uint64_t EndFromFor(const std::optional<JournalEntry>& entry, bool recordFile,
                    const std::string& path, uint64_t size);

// What one file gets.
struct FilePlan {
    std::optional<uint64_t> cutTo;  // first cut back here: torn lines of our own
    std::string lineEnd;            // ends a last line that was left open
    uint64_t first = 0;             // the lines of records [first, last)
    uint64_t last = 0;
    uint64_t start = 0;  // where this transfer's bytes (lineEnd first) begin

    bool writes() const { return first < last; }
    uint64_t linesStart() const { return start + lineEnd.size(); }
};

// Where the plan's lines go in the file (at plan.cutTo, else at its end),
// and the line end a last line left open needs first (a lone CR gets its LF).
void PlaceLines(FilePlan& plan, const FileNow& file);
// The file as a journal entry names it, with where the plan's lines begin.
JournalFile JournalFileOf(const FileNow& file, const FilePlan& plan);

struct WritePlan {
    FilePlan record;
    FilePlan backup;
    // A pending entry's backup of an earlier day, still standing: its
    // pending lines are completed there, not in today's backup.
    std::optional<FilePlan> earlierBackup;
    bool dropEntry = false;  // the entry describes records the log no longer begins with
    uint64_t count = 0;      // records in the log
};

struct PlanInput {
    std::optional<JournalEntry> entry;  // this terminal's, as loaded
    int32_t machineNumber = 0;
    std::string address;
    std::span<const AttendanceValues> log;
    std::string inOutMode;
    FileNow record;
    FileNow backup;  // today's
    // The file at a pending entry's backup path when that is not today's.
    std::optional<FileNow> earlierBackup;
};

WritePlan PlanWrite(const PlanInput& input);

// The lines of the records, CR LF each, as the files take them.
std::string RecordLines(std::span<const AttendanceValues> records, const std::string& inOutMode);

// The pending entry a transfer saves before carrying out the plan, and the
// done entry after the files were verified.
JournalEntry PendingEntryOf(const PlanInput& input, const WritePlan& plan);
JournalEntry DoneEntryOf(const PlanInput& input, const WritePlan& plan);

}  // namespace aktarim
