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

void AppendTarget::Apply(const FilePlan& plan, std::shared_ptr<const std::string> lines) {
    if (plan.cutTo && ShrinkTo(*file_, *plan.cutTo)) observedSize_ = *plan.cutTo;
    if (!plan.writes()) return;
    start_ = plan.start;
    lineEnd_ = plan.lineEnd;
    lines_ = std::move(lines);
    wrote_ = true;
    if (!lineEnd_.empty()) file_->Write(lineEnd_);
    file_->Write(*lines_);
}

void AppendTarget::Sync() { file_->Sync(); }

bool AppendTarget::Verify() {
    if (!wrote_) return true;
    if (!StandsAt(fs_, *file_, path_)) return false;
    const uint64_t length = lineEnd_.size() + lines_->size();
    const uint64_t size = file_->Size();
    if (size < start_ + length) return false;
    const uint64_t from = start_ > 0 ? start_ - 1 : 0;
    const std::optional<std::string> end = fs_.ReadTail(path_, size - from);
    if (!end || end->size() != size - from) return false;
    const std::string_view ours = std::string_view(*end).substr(start_ - from, length);
    if (ours.substr(0, lineEnd_.size()) != lineEnd_ || ours.substr(lineEnd_.size()) != *lines_)
        return false;
    // Our first line must not have been glued onto a line left open since.
    return start_ == 0 || !lineEnd_.empty() || end->front() == '\n';
}

bool AppendTarget::TakeBack() {
    if (!wrote_) return true;
    try {
        // All of what Apply wrote, or a beginning of it where a write failed
        // half way, must still end the file at the path.
        const uint64_t length = lineEnd_.size() + lines_->size();
        if (!StandsAt(fs_, *file_, path_)) return false;
        const uint64_t size = file_->Size();
        if (size < start_ || size > start_ + length) return false;
        const uint64_t held = size - start_;
        const std::optional<std::string> end = fs_.ReadTail(path_, held);
        if (!end || end->size() != held) return false;
        const std::string_view tail(*end);
        const size_t inLineEnd = std::min<size_t>(tail.size(), lineEnd_.size());
        if (tail.substr(0, inLineEnd) != std::string_view(lineEnd_).substr(0, inLineEnd) ||
            tail.substr(inLineEnd) != std::string_view(*lines_).substr(0, tail.size() - inLineEnd))
            return false;
        if (held > 0) {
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

bool DeviceRecordFiles::Commit(const FilePlan& recordPlan,
                               std::shared_ptr<const std::string> recordLines,
                               const FilePlan& backupPlan,
                               std::shared_ptr<const std::string> backupLines) {
    if (!record_.Unchanged() || !backup_.Unchanged()) return false;
    try {
        record_.Apply(recordPlan, std::move(recordLines));
        backup_.Apply(backupPlan, std::move(backupLines));
        record_.Sync();
        backup_.Sync();
        // A file this transfer created survives a power cut only once its
        // folder's entry for it is on the disk too.
        fs_.SyncDirectory(DirectoryOf(record_.path()));
        fs_.SyncDirectory(DirectoryOf(backup_.path()));
    } catch (const AppError&) {
        RollBack();
        throw;
    }
    return true;
}

bool DeviceRecordFiles::RollBack() {
    const bool record = record_.TakeBack();
    const bool backup = backup_.TakeBack();
    return record && backup;
}

}  // namespace aktarim
