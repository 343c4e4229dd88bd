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
    void Apply(const FilePlan& plan, std::shared_ptr<const std::string> lines);
    void Sync();
    // The file at the path holds what Apply wrote where it wrote it, on a
    // line of its own.
    bool Verify();
    // Takes back what Apply wrote when the file at the path still ends with
    // exactly those bytes at that offset; true when nothing of ours is left
    // there. Never shortens or grows anything else.
    bool TakeBack();
    // Lets go of what Apply wrote: it is no longer this target's to check
    // or take back.
    void Forget() { wrote_ = false; }

  private:
    FileSystem& fs_;
    std::string path_;
    std::unique_ptr<WritableFile> file_;
    std::optional<FileIdentity> observedIdentity_;
    uint64_t observedSize_ = 0;
    // What Apply wrote, at start_: lineEnd_ then lines_.
    bool wrote_ = false;
    uint64_t start_ = 0;
    std::string lineEnd_;
    std::shared_ptr<const std::string> lines_;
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
    bool Commit(const FilePlan& recordPlan, std::shared_ptr<const std::string> recordLines,
                const FilePlan& backupPlan, std::shared_ptr<const std::string> backupLines);
    // Both files at their paths hold this transfer's lines.
    bool Verify() { return record_.Verify() && backup_.Verify(); }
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
