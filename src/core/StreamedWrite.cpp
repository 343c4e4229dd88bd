#include "core/StreamedWrite.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/RecordFile.h"
#include "core/WritePlan.h"

namespace aktarim {
namespace {

// Lines gathered before a write to the spool: few calls, little memory.
constexpr size_t kFlushBytes = size_t{256} * 1024;
// The piece in which the spool is copied to the files.
constexpr uint64_t kCopyBytes = 1 << 20;

// All of the lines at the file's end.
FilePlan PlanAtEnd(const FileNow& file, uint64_t first, uint64_t last) {
    FilePlan plan;
    plan.first = first;
    plan.last = last;
    PlaceLines(plan, file);
    return plan;
}

}  // namespace

StreamedWrite::StreamedWrite(FileSystem& fs, StreamTarget target, std::optional<JournalEntry> entry)
    : fs_(fs),
      target_(std::move(target)),
      before_(std::move(entry)),
      rule_(InOutRuleOf(target_.inOutMode)) {
    vouched_ = before_ ? before_->recordCount : 0;
    // Named like a journal save's temporary file: a leftover goes with them.
    spoolPath_ =
        JournalPath(target_.programFolder, target_.machineNumber, target_.address) + ".tmp-akis";
}

StreamedWrite::~StreamedWrite() { RemoveSpool(); }

std::unique_ptr<StreamedWrite> StreamedWrite::Begin(FileSystem& fs, StreamTarget target,
                                                    std::optional<JournalEntry> entry) {
    if (entry && (entry->pending() || entry->record.path != JournalLine(target.recordPath) ||
                  fs.IdentityAt(target.recordPath) != entry->record.identity))
        return nullptr;
    return std::unique_ptr<StreamedWrite>(
        new StreamedWrite(fs, std::move(target), std::move(entry)));
}

void StreamedWrite::Take(std::span<const AttendanceValues> part) {
    const uint64_t first = digest_.count();
    for (const AttendanceValues& record : part) {
        digest_.Add(record);
        // The log must begin with the records the entry vouches for.
        if (digest_.count() == vouched_ && before_ && digest_.value() != before_->digest)
            prefixChanged_ = true;
    }
    if (prefixChanged_ || digest_.count() <= vouched_) return;
    const uint64_t skip = vouched_ > first ? vouched_ - first : 0;
    AppendRecordLines(lines_, part.subspan(static_cast<size_t>(skip)), rule_);
    if (lines_.size() >= kFlushBytes) Flush();
}

void StreamedWrite::Flush() {
    if (lines_.empty()) return;
    if (!spool_) {
        // The journal's folder, made as a save makes it: durable.
        MakeFolderOf(fs_, spoolPath_);
        spool_ = fs_.Create(spoolPath_);
    }
    spool_->Write(lines_);
    spooled_.Add(lines_);
    lines_.clear();
}

void StreamedWrite::RemoveSpool() {
    lines_.clear();
    lines_.shrink_to_fit();
    if (!spool_) return;
    try {
        spool_->Close();
        spool_.reset();
        fs_.Remove(spoolPath_);
    } catch (const AppError&) {
        spool_.reset();  // a leftover only takes room, and the next transfer removes it
    }
}

void StreamedWrite::Abandon() { RemoveSpool(); }

void StreamedWrite::CopySpoolTo(DeviceRecordFiles& files) {
    ByteHash read;
    const uint64_t length = spooled_.length();
    for (uint64_t at = 0; at < length;) {
        const uint64_t want = std::min(kCopyBytes, length - at);
        const std::optional<std::string> piece = fs_.ReadRange(spoolPath_, at, want);
        if (!piece || piece->size() != want)
            throw AppError(ErrorKind::Io, "'" + spoolPath_ + "' okunamadı");
        read.Add(*piece);
        files.record().Append(*piece);
        files.backup().Append(*piece);
        at += want;
    }
    // What was read back is what the spool was given.
    if (read.value() != spooled_.value())
        throw AppError(ErrorKind::Io, "'" + spoolPath_ + "' bozuldu");
}

std::optional<uint64_t> StreamedWrite::Finish() {
    if (prefixChanged_ || digest_.count() < vouched_) {
        RemoveSpool();
        return std::nullopt;
    }
    Flush();
    MakeFolderOf(fs_, target_.backupPath);
    DeviceRecordFiles files(fs_, target_.recordPath, target_.backupPath);
    if (!spool_) {
        // Nothing after the records the entry vouches for: the files stand
        // (made when missing, as every transfer leaves them), the entry
        // stays right.
        files.Sync();
        files.Keep();
        return 0;
    }
    const uint64_t count = digest_.count();
    const LogPrefix log{count, digest_.value()};
    // What each file holds now, under the lock, right before the write.
    const FileNow record = files.record().Observe(before_, true);
    const FileNow backup = files.backup().Observe(before_, false);
    if (before_ && !NamesFile(before_->record, record)) {
        files.Keep();
        RemoveSpool();
        return std::nullopt;
    }
    const FilePlan recordPlan = PlanAtEnd(record, vouched_, count);
    const FilePlan backupPlan = PlanAtEnd(backup, vouched_, count);
    const JournalEntry pending =
        MakePendingEntry(target_.machineNumber, target_.address, log,
                         JournalFileOf(record, recordPlan), JournalFileOf(backup, backupPlan));
    const std::string& home = target_.programFolder;
    bool copied = false;
    try {
        SaveJournal(fs_, home, pending);
        if (files.record().Unchanged() && files.backup().Unchanged()) {
            files.record().Begin(recordPlan);
            files.backup().Begin(backupPlan);
            CopySpoolTo(files);
            files.Sync();
            copied = true;
        }
    } catch (const AppError&) {
        // Nothing of ours left in the files: the entry from before goes back.
        if (files.RollBack())
            RestoreJournal(fs_, home, target_.machineNumber, target_.address, before_);
        files.Keep();
        throw;
    }
    if (copied && files.VouchFor(home,
                                 MakeJournalEntry(target_.machineNumber, target_.address, log,
                                                  JournalFileOf(record, recordPlan),
                                                  JournalFileOf(backup, backupPlan)),
                                 pending)) {
        RemoveSpool();
        return count - vouched_;
    }
    // A file changed under our eyes: what is provably ours is taken back,
    // the pending entry describes the rest, and the whole log is written.
    if (files.RollBack())
        RestoreJournal(fs_, home, target_.machineNumber, target_.address, before_);
    files.Keep();
    RemoveSpool();
    return std::nullopt;
}

}  // namespace aktarim
