#include "core/RecordFile.h"

#include <algorithm>

#include "core/Errors.h"

namespace aktarim {
namespace {

// How often a file that keeps changing under our eyes is looked at again.
constexpr int kObserveTries = 8;

}  // namespace

void CheckRecordFilePath(FileSystem& fs, const std::string& path) {
    switch (fs.KindOf(path)) {
        case PathKind::Missing:
        case PathKind::RegularFile:
            return;
        case PathKind::Directory:
            throw AppError(ErrorKind::Io, "'" + path + "' bir klasör, kayıt dosyası olamaz");
        case PathKind::Other:
            break;
    }
    throw AppError(ErrorKind::Io, "'" + path + "' düz bir dosya değil, kayıt dosyası olamaz");
}

AppendTarget::AppendTarget(FileSystem& fs, std::string path)
    : fs_(fs), path_(std::move(path)), file_(fs.OpenAppend(path_)) {}

FileNow AppendTarget::Observe(const std::optional<JournalEntry>& entry, bool recordFile) {
    for (int attempt = 0; attempt < kObserveTries; ++attempt) {
        if (!StandsAt(fs_, *file_, path_)) {
            // Nothing of ours is in the old file: it is left as it is.
            try {
                file_->Close();
            } catch (const AppError&) {
            }
            file_ = fs_.OpenAppend(path_);
        }
        const uint64_t size = file_->Size();
        const FileIdentity identity = file_->Identity();
        const uint64_t from = EndFromFor(entry, recordFile, path_, size);
        std::optional<std::string> end = fs_.ReadTail(path_, size - from);
        if (!end || end->size() != size - from || file_->Size() != size ||
            !StandsAt(fs_, *file_, path_))
            continue;
        observedIdentity_ = identity;
        observedSize_ = size;
        return FileNow{path_, identity, size, from, std::move(*end)};
    }
    throw AppError(ErrorKind::Io, "'" + path_ + "' okunurken durmadan değişti");
}

bool AppendTarget::Unchanged() {
    return observedIdentity_ && StandsAt(fs_, *file_, path_) &&
           file_->Identity() == *observedIdentity_ && file_->Size() == observedSize_;
}

void AppendTarget::Begin(const FilePlan& plan) {
    if (plan.cutTo && ShrinkTo(*file_, *plan.cutTo)) observedSize_ = *plan.cutTo;
    wrote_ = false;
    hash_ = ByteHash();
    failedPiece_.clear();
    if (!plan.writes()) return;
    start_ = plan.start;
    wrote_ = true;
    lineEndWritten_ = !plan.lineEnd.empty();
    Write(plan.lineEnd);
}

void AppendTarget::Append(std::string_view lines) {
    if (wrote_) Write(lines);
}

void AppendTarget::Write(std::string_view bytes) {
    if (bytes.empty()) return;
    try {
        file_->Write(bytes);
    } catch (const AppError&) {
        failedPiece_.assign(bytes);
        throw;
    }
    hash_.Add(bytes);
}

void AppendTarget::Sync() { file_->Sync(); }

bool AppendTarget::Holds(uint64_t from, uint64_t length, uint64_t expected) {
    constexpr uint64_t kPiece = 1 << 20;
    ByteHash read;
    for (uint64_t at = from; at < from + length;) {
        const uint64_t want = std::min(kPiece, from + length - at);
        const std::optional<std::string> piece = fs_.ReadRange(path_, at, want);
        if (!piece || piece->size() != want) return false;
        read.Add(*piece);
        at += want;
    }
    return read.value() == expected;
}

bool AppendTarget::Verify() {
    if (!wrote_) return true;
    if (!StandsAt(fs_, *file_, path_)) return false;
    const uint64_t length = hash_.length();
    if (file_->Size() < start_ + length || !Holds(start_, length, hash_.value())) return false;
    // Our first line must not have been glued onto a line left open since.
    if (start_ == 0 || lineEndWritten_) return true;
    const std::optional<std::string> before = fs_.ReadRange(path_, start_ - 1, 1);
    return before && *before == "\n";
}

bool AppendTarget::TakeBack() {
    if (!wrote_) return true;
    try {
        // All of what was appended, and a beginning of a piece whose write
        // failed half way, must still end the file at the path.
        if (!StandsAt(fs_, *file_, path_)) return false;
        const uint64_t length = hash_.length();
        const uint64_t size = file_->Size();
        if (size < start_ + length || size > start_ + length + failedPiece_.size()) return false;
        if (!Holds(start_, length, hash_.value())) return false;
        const uint64_t torn = size - start_ - length;
        if (torn > 0) {
            const std::optional<std::string> rest = fs_.ReadRange(path_, start_ + length, torn);
            if (!rest || *rest != std::string_view(failedPiece_).substr(0, torn)) return false;
        }
        if (size > start_) {
            file_->Truncate(start_);
            file_->Sync();
        }
        wrote_ = false;
        return true;
    } catch (const AppError&) {
        return false;
    }
}

DeviceRecordFiles::DeviceRecordFiles(FileSystem& fs, const std::string& recordPath,
                                     const std::string& backupPath)
    : fs_(fs), record_(fs, recordPath), backup_(fs, backupPath) {}

bool DeviceRecordFiles::VouchFor(const std::string& home, const JournalEntry& done,
                                 const JournalEntry& pending) {
    // Deleted, renamed, replaced, emptied or rewritten between the write
    // and now: the lines did not reach the file at the path.
    if (!Verify()) return false;
    try {
        SaveJournal(fs_, home, done);
        if (Verify()) {
            Keep();
            return true;
        }
        // Back to the pending entry before anything is taken back.
        SaveJournal(fs_, home, pending);
    } catch (const AppError&) {
        Keep();
        throw;
    }
    return false;
}

bool DeviceRecordFiles::Commit(const FilePlan& recordPlan, std::string_view recordLines,
                               const FilePlan& backupPlan, std::string_view backupLines) {
    if (!record_.Unchanged() || !backup_.Unchanged()) return false;
    try {
        record_.Apply(recordPlan, recordLines);
        backup_.Apply(backupPlan, backupLines);
        Sync();
    } catch (const AppError&) {
        RollBack();
        throw;
    }
    return true;
}

void DeviceRecordFiles::Sync() {
    record_.Sync();
    backup_.Sync();
    // A file made anew survives a power cut only once its folder's entry for
    // it is on the disk too: made by this transfer, by another program just
    // before (the record file), or by an earlier transfer killed before it
    // synced the folder (a backup).
    fs_.SyncDirectory(DirectoryOf(record_.path()));
    fs_.SyncDirectory(DirectoryOf(backup_.path()));
}

bool DeviceRecordFiles::RollBack() {
    const bool record = record_.TakeBack();
    const bool backup = backup_.TakeBack();
    return record && backup;
}

}  // namespace aktarim
