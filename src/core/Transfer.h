#pragma once
// The main job: the chosen devices are read out, one after the other, into
// the record file and the day's backup file of each device. The transfer
// tells whoever shows it what happens through typed events; it knows nothing
// of windows or grids.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/DeviceConfig.h"
#include "core/FileSystem.h"
#include "core/TerminalLink.h"

namespace aktarim {

// "IP: a /Port: p", "Mak.No: m /Port: Comx /B.rate: b", or nothing.
std::optional<std::string> ConnectionDescription(const DeviceRecord& device);

// The state written for a terminal state under the device's in/out mode.
int32_t StateToWrite(const std::string& inOutMode, int32_t terminalState);
// The 31-character line of one record (longer when the state has more digits).
std::string RecordLine(int32_t userNumber, int32_t state, int32_t year, int32_t month, int32_t day,
                       int32_t hour, int32_t minute);
// The device's address as its journal names it: "ip:port" or "COM<n>".
std::string JournalAddressOf(const DeviceRecord& device);
// YYYYMMDD.NNN
std::string BackupFileName(const std::tm& today, int32_t deviceNumber);

// What became of one visited device.
struct DeviceOutcome {
    enum class Result {
        NotContacted,   // a connection type that is neither "Ethernet" nor "Comm Port"
        Connected,      // connected and read out (error may still say what was odd)
        ConnectFailed,  // no connection
        LoadFailed,     // connected, but the log did not arrive whole: nothing written
        WriteFailed,    // connected, but the files refused the lines: nothing written
    };
    int number = 0;  // the device's number, 1-based
    Result result = Result::NotContacted;
    int64_t recordsWritten = 0;
    bool logErased = false;
    // The erase was asked for and the terminal refused it: the records are
    // in the files and on the terminal, and the journal keeps the next
    // transfer from writing them again.
    bool eraseRefused = false;
    LinkFailureKind failureKind = LinkFailureKind::None;  // when the link said why
    std::string error;  // the reason in the user's words; empty when all went well
};

// --- events, in the order they come for one device ---------------------------

struct DeviceStarted {
    int device = 0;
};
// The connection stands.
struct DeviceConnected {
    int device = 0;
};
// The terminal's log is being loaded (loading) or has arrived (!loading).
struct LoadProgress {
    int device = 0;
    bool loading = true;
};
// done of total records read. The only way to build one keeps
// 0 <= done <= total: a count the terminal did not give (0) or gave too low
// (punches made while the log was read) grows to the records that did arrive.
// What no transfer can report (a device below 1, a negative done or count) is
// a fault of the caller: it throws std::invalid_argument rather than showing
// a bar that hides it. A terminal's own count is the caller's to check first.
class RecordProgress {
  public:
    RecordProgress(int device, int64_t done, int64_t counted);
    int device() const { return device_; }
    int64_t done() const { return done_; }
    int64_t total() const { return total_; }
    // done × 100 / total, halves to the even neighbour; 0 when nothing was read.
    int percent() const;

  private:
    int device_;
    int64_t done_;
    int64_t total_;
};
struct DeviceFinished {
    DeviceOutcome outcome;
};

using TransferEvent =
    std::variant<DeviceStarted, DeviceConnected, LoadProgress, RecordProgress, DeviceFinished>;
// Called on the thread that runs the transfer.
using TransferListener = std::function<void(const TransferEvent&)>;

struct TransferSettings {
    std::string programFolder;                  // holds yedekler/ and aktarim.log
    std::string recordFilePath;                 // relative paths: the current directory
    std::function<bool()> deleteAfterTransfer;  // read at the moment it matters
    std::function<std::tm()> today;             // the PC's local date and time
    FileSystem* fileSystem = &RealFileSystem();
    // Set from another thread: no device is started after it is set, and the
    // load under way gives up within a fraction of a second; that device
    // writes nothing and its log stays on the terminal.
    const std::atomic<bool>* stop = nullptr;
    // Makes the links that try the next network devices ahead
    // (core/ConnectAhead.h); none: every device is reached in its turn.
    std::function<std::unique_ptr<TerminalLink>()> makeProbeLink;
    // Whether the transfer log gets a line per visited device.
    bool writeTransferLog = true;
    // "Only new records" ([ayarlar] sadeceyeni=1): the log is never erased.
    // Which records are written follows one rule whatever the options (the
    // journal's, core/WritePlan.h).
    bool newOnly = false;
};

class AttendanceTransfer {
  public:
    AttendanceTransfer(const DeviceTable& devices, TerminalLink& link, TransferListener listener,
                       TransferSettings settings);

    // "Bilgileri Aktar" on the given devices (1-based numbers, in the order
    // given). The caller holds the TransferLock. Each device's journal
    // (core/TransferJournal.h) keeps a record from being written twice
    // across transfers; the erase takes only the records read. A record file path that is no
    // regular file is refused before any terminal is contacted. An error that ends the whole
    // transfer (a conversion error, a refused record file) disconnects before it is rethrown; the
    // device it hit has its DeviceFinished when it had been connected.
    void Run(const std::vector<int>& deviceNumbers);

    int32_t transferRow() const { return transferRow_; }
    const std::vector<DeviceOutcome>& outcomes() const { return outcomes_; }

  private:
    // How many records the terminal said it holds, asked before the load.
    struct LogCount {
        bool counted = false;  // the terminal said it
        int32_t count = 0;     // 0 when it did not
        LinkFailureKind failure = LinkFailureKind::None;
        std::string reason;  // why it did not
        // At least as many records as the terminal counted arrived.
        bool Covers(uint64_t received) const {
            return !counted || static_cast<int64_t>(received) >= count;
        }
        // For progress: a count below zero says as little as none.
        int64_t total() const { return std::max<int64_t>(count, 0); }
    };

    // A terminal's log as it arrived.
    struct LogRead {
        std::vector<AttendanceValues> records;
        bool loaded = false;
        LogCount count;
        LinkFailureKind loadFailure = LinkFailureKind::None;
        std::string loadReason;
        // Loaded, and at least as many records as the terminal counted.
        bool whole() const { return loaded && count.Covers(records.size()); }
    };

    // A log written to the files: what the erase needs of it, and what the
    // terminal said of its count.
    struct LogWritten {
        bool written = false;  // false: the load failed, nothing written
        uint64_t count = 0;
        uint64_t digest = 0;
        LogCount counted;
    };

    // probe: what a probe ahead found of this device, when it was probed.
    void VisitDevice(const DeviceRecord& device, DeviceOutcome& outcome,
                     const std::optional<LinkFailure>& probe);
    // Read the log; write it as a plan; erase.
    void TransferDevice(int32_t machineNumber, const std::string& inOutMode,
                        const std::string& address, DeviceOutcome& outcome);
    // The log streamed into the files (core/StreamedWrite.h); nullopt when
    // it must be read and written whole.
    std::optional<LogWritten> StreamLog(int32_t machineNumber, const std::string& inOutMode,
                                        const std::string& address, DeviceOutcome& outcome);
    LogCount CountLog(int32_t machineNumber);
    LogRead ReadLog(int32_t machineNumber, int device);
    void FailLoad(const LogCount& counted, uint64_t received, bool loaded, LinkFailureKind failure,
                  const std::string& reason, DeviceOutcome& outcome);
    // The count's verdict and the erase, once the log is in the files.
    void AfterWrite(int32_t machineNumber, const std::string& address, const LogWritten& log,
                    DeviceOutcome& outcome);
    // Today's backup of the device.
    std::string BackupPathFor(int device) const;
    // Writes the records of the log that are not in the record file in force
    // (nor, for the backup, in it) and leaves a done journal entry that
    // vouches for them there. Returns how many records the record file got.
    int64_t WriteLog(int32_t machineNumber, const std::string& inOutMode,
                     const std::string& address, std::span<const AttendanceValues> log, int device);
    // Erases the first `count` records, whose RecordsDigest is `digest`.
    void EraseLog(int32_t machineNumber, const std::string& address, uint64_t count,
                  uint64_t digest, DeviceOutcome& outcome);
    void Finish(const DeviceOutcome& outcome);
    // Progress that does not advance (the walk through a log whose load
    // already reported it) is not passed on.
    void Emit(const TransferEvent& event);

    const DeviceTable& devices_;
    TerminalLink& link_;
    TransferListener listener_;
    TransferSettings settings_;
    int32_t transferRow_ = 0;
    std::vector<DeviceOutcome> outcomes_;
    int progressDevice_ = 0;
    int64_t progressDone_ = -1;
};

}  // namespace aktarim
