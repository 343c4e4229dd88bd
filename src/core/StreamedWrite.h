#pragma once
// The write of a log that streams in from the terminal. Its lines are
// formatted as the records arrive into a spool file of this program's own
// (in the journal folder, never synced: a kill leaves only a leftover that
// the next transfer removes); once the whole log is in and checked, the
// record file and the backup each take them in one append, under the
// journal's pending and done entries, as in the write of a whole log
// (core/WritePlan.h). So nothing of the log is held in memory, and the
// files that other programs share take the lines as briefly as ever.
//
// Only the usual case streams: no journal entry, or a finished one that
// names the record file standing at its path. The records such an entry
// vouches for only pass by, their digest checked against the entry's.
// Anything else (an interrupted transfer to repair, a record file changed
// since the entry, a log that no longer begins with the entry's records, a
// file changed under our eyes) is written from the whole log by the caller:
// StreamedWrite then leaves the files as they were, or as the pending entry
// describes them.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/ByteHash.h"
#include "core/FileSystem.h"
#include "core/RecordFile.h"
#include "core/RecordLineFormat.h"
#include "core/TerminalLink.h"
#include "core/TransferJournal.h"

namespace aktarim {

struct StreamTarget {
    std::string programFolder;  // holds the journal
    std::string recordPath;
    std::string backupPath;
    int32_t machineNumber = 0;
    std::string address;  // as the journal names it
    std::string inOutMode;
};

class StreamedWrite {
  public:
    // nullptr when the journal entry or the record file call for the write
    // of the whole log.
    static std::unique_ptr<StreamedWrite> Begin(FileSystem& fs, StreamTarget target,
                                                std::optional<JournalEntry> entry);
    ~StreamedWrite();
    StreamedWrite(const StreamedWrite&) = delete;
    StreamedWrite& operator=(const StreamedWrite&) = delete;

    // The next records of the log as they arrive. Throws AppError(Io, ...)
    // when the spool cannot take their lines.
    void Take(std::span<const AttendanceValues> part);
    uint64_t received() const { return digest_.count(); }

    // The load failed or did not bring the whole log: the spool goes, and
    // the files and the journal were never touched.
    void Abandon();
    // The whole log is in and checked. Its lines go to both files, which
    // are synced and verified, and the done entry is saved. Returns how many
    // lines the record file got; nullopt when the log must be written whole
    // (see above). Throws AppError(Io, ...) when a file refuses the lines,
    // with what was written of them taken back where that can be proven.
    std::optional<uint64_t> Finish();

    // The log as it arrived: its count and RecordsDigest.
    uint64_t count() const { return digest_.count(); }
    uint64_t digest() const { return digest_.value(); }

  private:
    StreamedWrite(FileSystem& fs, StreamTarget target, std::optional<JournalEntry> entry);
    void Flush();
    // The spool's lines appended to both files, checked on the way.
    void CopySpoolTo(DeviceRecordFiles& files);
    void RemoveSpool();

    FileSystem& fs_;
    StreamTarget target_;
    std::optional<JournalEntry> before_;
    InOutRule rule_;
    uint64_t vouched_ = 0;  // leading records the entry vouches for
    RecordsDigestBuilder digest_;
    bool prefixChanged_ = false;
    std::string spoolPath_;
    std::unique_ptr<WritableFile> spool_;
    ByteHash spooled_;   // what the spool was given
    std::string lines_;  // not yet in the spool
};

}  // namespace aktarim
