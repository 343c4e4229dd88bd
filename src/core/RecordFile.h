#pragma once
// The files a device's records go to: the record file and the day's backup
// of that device. Other programs write the record file too (the payroll
// program imports it, then empties, deletes or replaces it, or appends lines
// of its own), so every decision about a file's end is taken on the file as
// it is at that moment, and only bytes this transfer can prove are its own
// are ever taken back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ByteHash.h"
#include "core/FileSystem.h"
#include "core/TransferJournal.h"
#include "core/WritePlan.h"

namespace aktarim {

// Throws AppError(Io, ...) naming the path when it names something that is
// neither a regular file nor missing (a folder, a FIFO, a device): appending
// to it would hang or fail after a terminal was already contacted.
void CheckRecordFilePath(FileSystem& fs, const std::string& path);

// One file a transfer appends to, opened (created when missing) at its path.
class AppendTarget {
  public:
    AppendTarget(FileSystem& fs, std::string path);
    AppendTarget(const AppendTarget&) = delete;
    AppendTarget& operator=(const AppendTarget&) = delete;

    const std::string& path() const { return path_; }

    // The file standing at the path now, reopened when another program
    // deleted, renamed or replaced it: its identity, length and its bytes
    // from EndFromFor(entry, ...) on.
    FileNow Observe(const std::optional<JournalEntry>& entry, bool recordFile);
    // Still the file observed, at the length observed.
    bool Unchanged();
    // Cuts the file back to plan.cutTo (never growing it), then appends the
    // line end and the lines; the caller syncs.
    void Apply(const FilePlan& plan, std::string_view lines) {
        Begin(plan);
        Append(lines);
    }
    // The same in pieces: the cut and the line end, then the lines as they
    // come. Appending nothing is allowed.
    void Begin(const FilePlan& plan);
    void Append(std::string_view lines);
    void Sync();
    // Bytes this target appended since Begin (the line end included), and
    // where they begin.
    uint64_t written() const { return wrote_ ? hash_.length() : 0; }
    uint64_t start() const { return start_; }
    // ByteHash of those bytes.
    uint64_t writtenHash() const { return hash_.value(); }
    // The file at the path holds what was appended where it was appended,
    // on a line of its own.
    bool Verify();
    // Takes back what was appended when the file at the path still ends with
    // exactly those bytes at that offset (or those and a beginning of a piece
    // whose write failed); true when nothing of ours is left there. Never
    // shortens or grows anything else.
    bool TakeBack();
    // Lets go of what was appended: it is no longer this target's to check
    // or take back.
    void Forget() { wrote_ = false; }

  private:
    void Write(std::string_view bytes);
    // The file's bytes [from, from + length) hash to `expected`.
    bool Holds(uint64_t from, uint64_t length, uint64_t expected);

    FileSystem& fs_;
    std::string path_;
    std::unique_ptr<WritableFile> file_;
    std::optional<FileIdentity> observedIdentity_;
    uint64_t observedSize_ = 0;
    // What was appended at start_ since Begin, as a hash and a length: the
    // bytes themselves are not kept.
    bool wrote_ = false;
    bool lineEndWritten_ = false;
    uint64_t start_ = 0;
    ByteHash hash_;
    // The piece whose write failed: a beginning of it may be in the file.
    std::string failedPiece_;
};

// The record file and the backup of one device, written as one: both or
// neither.
class DeviceRecordFiles {
  public:
    DeviceRecordFiles(FileSystem& fs, const std::string& recordPath, const std::string& backupPath);
    ~DeviceRecordFiles() {
        if (!kept_) RollBack();
    }
    DeviceRecordFiles(const DeviceRecordFiles&) = delete;
    DeviceRecordFiles& operator=(const DeviceRecordFiles&) = delete;

    AppendTarget& record() { return record_; }
    AppendTarget& backup() { return backup_; }

    // Carries out both files' plans and forces both files and their folders
    // to the disk. False, with nothing written, when a file is no longer as
    // it was observed (the caller observes and plans again). On a failure
    // takes back what it can prove is its own and rethrows.
    bool Commit(const FilePlan& recordPlan, std::string_view recordLines,
                const FilePlan& backupPlan, std::string_view backupLines);
    // Forces both files and their folders' entries to the disk.
    void Sync();
    // Both files at their paths hold this transfer's lines.
    bool Verify() { return record_.Verify() && backup_.Verify(); }
    // The lines are written and synced: checked at their paths, vouched for
    // by the done entry saved in the journal of `home`, and checked once more
    // right before an erase may follow; then kept. False when a file changed
    // under our eyes: the pending entry is back, nothing is taken back yet.
    // Throws AppError when an entry cannot be saved; the lines then stay, as
    // the done entry may be in place.
    bool VouchFor(const std::string& home, const JournalEntry& done, const JournalEntry& pending);
    // Takes back both files' bytes where still provable; true when both were.
    bool RollBack();
    // The lines are verified in both files: nothing is taken back any more.
    void Keep() { kept_ = true; }
    void Forget() {
        record_.Forget();
        backup_.Forget();
    }

  private:
    FileSystem& fs_;
    AppendTarget record_;
    AppendTarget backup_;
    bool kept_ = false;
};

}  // namespace aktarim
