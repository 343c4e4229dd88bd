#include "core/Transfer.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/ConnectAhead.h"
#include "core/DeviceConnect.h"
#include "core/Errors.h"
#include "core/NumberField.h"
#include "core/RecordFile.h"
#include "core/RecordLineFormat.h"
#include "core/StreamedWrite.h"
#include "core/Text.h"
#include "core/TransferJournal.h"
#include "core/TransferLog.h"
#include "core/WritePlan.h"

namespace aktarim {
namespace {

constexpr const char* kBackupFolder = "yedekler";

// The link's own words for its last failure, or the fallback when it gave none.
std::string LinkReason(const TerminalLink& link, const std::string& fallback,
                       LinkFailureKind& kind) {
    const LinkFailure failure = link.LastFailure();
    kind = failure.kind;
    if (!failure) return fallback;
    return fallback.empty() ? LinkFailureText(failure)
                            : fallback + " (" + LinkFailureText(failure) + ")";
}

}  // namespace

std::optional<std::string> ConnectionDescription(const DeviceRecord& device) {
    if (device.connectionType() == kEthernet)
        return "IP: " + device.ipAddress() + " /Port: " + device.ipPort();
    if (device.connectionType() == kCommPort)
        return "Mak.No: " + device.machineNumber() + " /Port: " + device.port() +
               " /B.rate: " + device.baudRate();
    return std::nullopt;
}

int32_t StateToWrite(const std::string& inOutMode, int32_t terminalState) {
    return StateUnder(InOutRuleOf(inOutMode), terminalState);
}

std::string RecordLine(int32_t userNumber, int32_t state, int32_t year, int32_t month, int32_t day,
                       int32_t hour, int32_t minute) {
    std::string line = "000,";
    line += ZeroPadded(userNumber, 5);
    line += ',';
    line += std::to_string(state);
    line += ' ';
    line += ZeroPadded(year, 4);
    line += '/';
    line += ZeroPadded(month, 2);
    line += '/';
    line += ZeroPadded(day, 2);
    line += ' ';
    line += ZeroPadded(hour, 2);
    line += ':';
    line += ZeroPadded(minute, 2);
    line += ":00";
    return line;
}

std::string BackupFileName(const std::tm& today, int32_t deviceNumber) {
    return ZeroPadded(today.tm_year + 1900, 4) + ZeroPadded(today.tm_mon + 1, 2) +
           ZeroPadded(today.tm_mday, 2) + "." + ZeroPadded(deviceNumber, 3);
}

RecordProgress::RecordProgress(int device, int64_t done, int64_t counted)
    : device_(device), done_(done), total_(std::max(counted, done)) {
    if (device < 1 || done < 0 || counted < 0)
        throw std::invalid_argument("RecordProgress: device " + std::to_string(device) + ", " +
                                    std::to_string(done) + " of " + std::to_string(counted));
}

int RecordProgress::percent() const { return ProgressPercent(done_, total_); }

AttendanceTransfer::AttendanceTransfer(const DeviceTable& devices, TerminalLink& link,
                                       TransferListener listener, TransferSettings settings)
    : devices_(devices),
      link_(link),
      listener_(std::move(listener)),
      settings_(std::move(settings)) {}

void AttendanceTransfer::Run(const std::vector<int>& deviceNumbers) {
    outcomes_.clear();
    for (int number : deviceNumbers)
        if (number < 1 || number > devices_.deviceCount())
            throw AppError(ErrorKind::Range, "Cihaz " + std::to_string(number) + " yok");
    if (!deviceNumbers.empty()) {
        CheckRecordFilePath(*settings_.fileSystem, settings_.recordFilePath);
        RemoveLeftoverJournalFiles(*settings_.fileSystem, settings_.programFolder);
    }

    // The load of the device being visited reports its progress and heeds
    // the stop; the link forgets both when the transfer ends.
    int visiting = 0;
    link_.WatchLoads({[this, &visiting](uint64_t received, uint64_t announced) {
                          Emit(RecordProgress(visiting, static_cast<int64_t>(received),
                                              static_cast<int64_t>(announced)));
                      },
                      settings_.stop});
    struct Unwatch {
        TerminalLink& link;
        ~Unwatch() { link.WatchLoads({}); }
    } unwatch{link_};
    // Declared after the watch: its probes are waited for first.
    std::optional<ConnectAhead> ahead;
    if (settings_.makeProbeLink)
        ahead.emplace(ProbeTargets(devices_, deviceNumbers), settings_.makeProbeLink);

    for (size_t i = 0; i < deviceNumbers.size(); ++i) {
        const int number = deviceNumbers[i];
        if (settings_.stop != nullptr && settings_.stop->load()) break;
        transferRow_ = number;
        visiting = number;
        DeviceOutcome& outcome = outcomes_.emplace_back();
        outcome.number = number;
        Emit(DeviceStarted{number});
        try {
            VisitDevice(devices_.at(number), outcome,
                        ahead ? ahead->Await(i) : std::optional<LinkFailure>());
        } catch (const std::exception& error) {
            if (outcome.error.empty()) outcome.error = error.what();
            link_.Disconnect();
            Finish(outcome);
            throw;
        }
        Finish(outcome);
    }
}

void AttendanceTransfer::Emit(const TransferEvent& event) {
    if (std::holds_alternative<DeviceStarted>(event)) progressDone_ = -1;
    if (const auto* progress = std::get_if<RecordProgress>(&event)) {
        if (progress->device() == progressDevice_ && progress->done() <= progressDone_) return;
        progressDevice_ = progress->device();
        progressDone_ = progress->done();
    }
    if (listener_) listener_(event);
}

void AttendanceTransfer::Finish(const DeviceOutcome& outcome) {
    Emit(DeviceFinished{outcome});
    if (!settings_.writeTransferLog) return;
    const std::string& name = devices_.at(outcome.number).name();
    AppendToTransferLog(*settings_.fileSystem, JoinPath(settings_.programFolder, kTransferLogName),
                        TransferLogLine(settings_.today(), name, outcome));
}

void AttendanceTransfer::VisitDevice(const DeviceRecord& device, DeviceOutcome& outcome,
                                     const std::optional<LinkFailure>& probe) {
    // Found dead ahead: the same failure the connection would meet now,
    // without waiting for it again.
    if (probe && *probe) {
        outcome.result = DeviceOutcome::Result::ConnectFailed;
        outcome.failureKind = probe->kind;
        outcome.error = LinkFailureText(*probe);
        return;
    }
    const auto connected = ConnectByExactType(link_, ConnectionTexts::FromRecord(device),
                                              SerialOrder::BaudPortMachine);
    if (!connected.has_value()) {
        outcome.result = DeviceOutcome::Result::NotContacted;
        return;
    }
    if (!*connected) {
        outcome.result = DeviceOutcome::Result::ConnectFailed;
        outcome.error = LinkReason(link_, "", outcome.failureKind);
        return;
    }
    outcome.result = DeviceOutcome::Result::Connected;
    Emit(DeviceConnected{outcome.number});
    const int32_t machine = StrToInt(device.machineNumber());
    try {
        TransferDevice(machine, device.inOutMode(), JournalAddressOf(device), outcome);
    } catch (const AppError& error) {
        if (error.kind() == ErrorKind::Io) outcome.result = DeviceOutcome::Result::WriteFailed;
        throw;
    }
    link_.Disconnect();
}

std::string JournalAddressOf(const DeviceRecord& device) {
    if (device.connectionType() == kEthernet) return device.ipAddress() + ":" + device.ipPort();
    return "COM" + device.port();
}

void AttendanceTransfer::TransferDevice(int32_t machineNumber, const std::string& inOutMode,
                                        const std::string& address, DeviceOutcome& outcome) {
    if (std::optional<LogWritten> streamed =
            StreamLog(machineNumber, inOutMode, address, outcome)) {
        if (streamed->written) AfterWrite(machineNumber, address, *streamed, outcome);
        return;
    }
    const LogRead read = ReadLog(machineNumber, outcome.number);
    if (!read.whole()) {
        FailLoad(read.count, read.records.size(), read.loaded, read.loadFailure, read.loadReason,
                 outcome);
        return;
    }
    const LogWritten written{true, static_cast<uint64_t>(read.records.size()),
                             RecordsDigest(read.records), read.count};
    outcome.recordsWritten =
        WriteLog(machineNumber, inOutMode, address, read.records, outcome.number);
    AfterWrite(machineNumber, address, written, outcome);
}

void AttendanceTransfer::FailLoad(const LogCount& counted, uint64_t received, bool loaded,
                                  LinkFailureKind failure, const std::string& reason,
                                  DeviceOutcome& outcome) {
    // A log that did not load, or that lacks records the terminal counted,
    // is not written at all and stays on the terminal.
    outcome.result = DeviceOutcome::Result::LoadFailed;
    if (!loaded) {
        outcome.error = reason;
        outcome.failureKind = failure;
    } else {
        outcome.error = "Kayıtların tamamı alınamadı (" + std::to_string(received) + "/" +
                        std::to_string(counted.count) + ")";
    }
}

void AttendanceTransfer::AfterWrite(int32_t machineNumber, const std::string& address,
                                    const LogWritten& log, DeviceOutcome& outcome) {
    // Without the terminal's count nobody can tell whether every record came:
    // what arrived is written, and the log stays on the terminal.
    if (!log.counted.counted) {
        outcome.error = log.counted.reason + ", kayıtlar cihazda bırakıldı";
        outcome.failureKind = log.counted.failure;
        return;
    }
    if (settings_.newOnly) return;
    if (settings_.deleteAfterTransfer && settings_.deleteAfterTransfer())
        EraseLog(machineNumber, address, log.count, log.digest, outcome);
}

std::optional<AttendanceTransfer::LogWritten> AttendanceTransfer::StreamLog(
    int32_t machineNumber, const std::string& inOutMode, const std::string& address,
    DeviceOutcome& outcome) {
    FileSystem& fs = *settings_.fileSystem;
    const std::string& home = settings_.programFolder;
    std::unique_ptr<StreamedWrite> write =
        StreamedWrite::Begin(fs,
                             {home, settings_.recordFilePath, BackupPathFor(outcome.number),
                              machineNumber, address, inOutMode},
                             LoadJournal(fs, home, machineNumber, address));
    if (!write) return std::nullopt;
    const int device = outcome.number;
    LogWritten log;
    log.counted = CountLog(machineNumber);
    Emit(LoadProgress{device, true});
    const bool loaded =
        link_.StreamAttendanceLog(machineNumber, [&](std::span<const AttendanceValues> part) {
            write->Take(part);
            Emit(RecordProgress(device, static_cast<int64_t>(write->received()),
                                log.counted.total()));
        });
    std::string loadReason;
    LinkFailureKind loadFailure = LinkFailureKind::None;
    if (!loaded) loadReason = LinkReason(link_, "Kayıtlar okunamadı", loadFailure);
    Emit(LoadProgress{device, false});
    if (!loaded || !log.counted.Covers(write->received())) {
        write->Abandon();
        FailLoad(log.counted, write->received(), loaded, loadFailure, loadReason, outcome);
        return log;
    }
    const std::optional<uint64_t> written = write->Finish();
    // A file that changed under our eyes, or a log that no longer begins
    // with the records the journal vouches for: the whole log is read again.
    if (!written) return std::nullopt;
    outcome.recordsWritten = static_cast<int64_t>(*written);
    log.written = true;
    log.count = write->count();
    log.digest = write->digest();
    return log;
}

std::string AttendanceTransfer::BackupPathFor(int device) const {
    return JoinPath(JoinPath(settings_.programFolder, kBackupFolder),
                    BackupFileName(settings_.today(), device));
}

AttendanceTransfer::LogCount AttendanceTransfer::CountLog(int32_t machineNumber) {
    LogCount count;
    // Asked before the load: punches made while the log is read only make
    // the log longer than the count, never a failure.
    count.counted = link_.GetStatusValue(machineNumber, kStatusRecordCount, count.count);
    if (!count.counted) {
        count.reason = LinkReason(link_, "Kayıt sayısı okunamadı", count.failure);
        count.count = 0;
    }
    return count;
}

AttendanceTransfer::LogRead AttendanceTransfer::ReadLog(int32_t machineNumber, int device) {
    LogRead read;
    read.count = CountLog(machineNumber);
    Emit(LoadProgress{device, true});
    read.loaded = link_.LoadAttendanceLog(machineNumber);
    if (!read.loaded) read.loadReason = LinkReason(link_, "Kayıtlar okunamadı", read.loadFailure);
    Emit(LoadProgress{device, false});
    // The terminal's count is only a hint for the room to keep, and a
    // bounded one.
    read.records.reserve(std::min<size_t>(static_cast<size_t>(read.count.total()), 1u << 20));
    AttendanceValues v;
    while (link_.NextAttendanceRecord(machineNumber, v)) {
        read.records.push_back(v);
        Emit(RecordProgress(device, static_cast<int64_t>(read.records.size()), read.count.total()));
    }
    return read;
}

namespace {

// How often a device's lines are written again when another program changed
// a file between the plan and the check after the write.
constexpr int kWriteAttempts = 4;

std::string LinesFor(std::span<const AttendanceValues> log, const FilePlan& plan,
                     const std::string& inOutMode) {
    if (!plan.writes()) return {};
    return RecordLines(log.subspan(plan.first, plan.last - plan.first), inOutMode);
}

// Completes an earlier day's backup with the pending lines of the entry
// that names it, before anything else is written.
bool CompleteEarlierBackup(FileSystem& fs, AppendTarget& earlier, const FilePlan& plan,
                           std::span<const AttendanceValues> log, const std::string& inOutMode) {
    if (!earlier.Unchanged()) return false;
    try {
        earlier.Apply(plan, LinesFor(log, plan, inOutMode));
        earlier.Sync();
        fs.SyncDirectory(DirectoryOf(earlier.path()));
    } catch (const AppError&) {
        earlier.TakeBack();
        throw;
    }
    return true;
}

}  // namespace

int64_t AttendanceTransfer::WriteLog(int32_t machineNumber, const std::string& inOutMode,
                                     const std::string& address,
                                     std::span<const AttendanceValues> log, int device) {
    FileSystem& fs = *settings_.fileSystem;
    const std::string& home = settings_.programFolder;
    const std::string backupPath = BackupPathFor(device);
    MakeFolderOf(fs, backupPath);
    std::optional<JournalEntry> entry = LoadJournal(fs, home, machineNumber, address);
    std::optional<JournalEntry> before = entry;
    DeviceRecordFiles files(fs, settings_.recordFilePath, backupPath);

    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        files.Forget();
        // What each file holds now, under the lock: never a length from
        // before the log was read.
        PlanInput in{entry,
                     machineNumber,
                     address,
                     log,
                     inOutMode,
                     files.record().Observe(entry, true),
                     files.backup().Observe(entry, false),
                     std::nullopt};
        std::unique_ptr<AppendTarget> earlier;
        if (entry && entry->pending() && !entry->backup.path.empty() &&
            entry->backup.path != JournalLine(backupPath) && fs.Exists(entry->backup.path)) {
            earlier = std::make_unique<AppendTarget>(fs, entry->backup.path);
            in.earlierBackup = earlier->Observe(entry, false);
        }
        const WritePlan plan = PlanWrite(in);
        if (plan.dropEntry) {
            RemoveJournal(fs, home, machineNumber, address);
            entry.reset();
            before.reset();
        }
        if (plan.earlierBackup &&
            !CompleteEarlierBackup(fs, *earlier, *plan.earlierBackup, log, inOutMode))
            continue;

        const std::string recordLines = LinesFor(log, plan.record, inOutMode);
        const bool sameLines =
            plan.backup.first == plan.record.first && plan.backup.last == plan.record.last;
        const std::string backupOwnLines = sameLines ? "" : LinesFor(log, plan.backup, inOutMode);
        const std::string_view backupLines = sameLines ? recordLines : backupOwnLines;
        const JournalEntry pending = PendingEntryOf(in, plan);
        if (plan.record.writes() || plan.backup.writes() || plan.record.cutTo || plan.backup.cutTo)
            SaveJournal(fs, home, pending);
        try {
            if (!files.Commit(plan.record, recordLines, plan.backup, backupLines)) continue;
        } catch (const AppError&) {
            // Nothing of ours left in the files: the entry from before goes
            // back, so that no later transfer takes what another program
            // writes at that offset for lines of ours.
            if (files.RollBack()) RestoreJournal(fs, home, machineNumber, address, before);
            throw;
        }
        if (files.VouchFor(home, DoneEntryOf(in, plan), pending))
            return static_cast<int64_t>(plan.record.last - plan.record.first);
        // What can be proven ours is taken back; the pending entry describes
        // the rest, and the next round writes the lines to the files at the
        // paths again.
        files.RollBack();
        entry = pending;
    }
    files.RollBack();
    files.Keep();  // what could be taken back is; the pending entry tells the rest
    throw AppError(ErrorKind::Io, "'" + settings_.recordFilePath +
                                      "' aktarım sırasında durmadan değişti, kayıtlar cihazda "
                                      "bırakıldı");
}

void AttendanceTransfer::EraseLog(int32_t machineNumber, const std::string& address, uint64_t count,
                                  uint64_t digest, DeviceOutcome& outcome) {
    // Only the records read: the punches made since stay on the terminal.
    outcome.logErased =
        link_.ClearAttendanceRecords(machineNumber, static_cast<uint32_t>(count), digest);
    if (outcome.logErased) {
        // An entry that stays describes records the log no longer begins
        // with: the next transfer drops it. So the erased log is no failure
        // of the disk's.
        try {
            RemoveJournal(*settings_.fileSystem, settings_.programFolder, machineNumber, address);
        } catch (const AppError&) {
        }
    } else {
        outcome.eraseRefused = true;
        outcome.error = LinkReason(link_, "Kayıtlar cihazdan silinemedi", outcome.failureKind);
    }
}

}  // namespace aktarim
