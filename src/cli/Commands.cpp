/*
 * Runs the command-line commands — list devices, test connections, transfer attendance logs and
 * read or set a device clock — against cihazlar.ini in the program folder. Each command loads the
 * configuration, narrows the device numbers with SelectDevices and gets a link from
 * context.makeLink, writing TAB-separated rows to standard output and errors to standard error. It
 * returns one of the kExit codes. The transfer holds a TransferLock from before any file is
 * opened, installs a SIGINT handler whose flag is handed to the transfer as its stop signal, and
 * draws progress bars from the transfer's events.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/ConnectAhead.h"
#include "core/DeviceConfig.h"
#include "core/DeviceConnect.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/IniFile.h"
#include "core/Platform.h"
#include "core/TerminalLink.h"
#include "core/Text.h"
#include "core/Transfer.h"
#include "core/TransferLock.h"
#include "settings/ClockSession.h"
#include "terminal/ConnectionRules.h"

namespace aktarim {
namespace {

std::string ConfigPath(const CliContext& context) {
    return JoinPath(context.home, kConfigFileName);
}

// A device's name in a line of TAB-separated fields.
std::string ShownName(const DeviceRecord& device) { return ControlsAsBlanks(device.name()); }

// Device numbers named on the command line, or all, in the grid's order and
// each once; nullopt after a usage error has been reported.
std::optional<std::vector<int>> SelectDevices(const Configuration& config,
                                              const std::vector<int>& numbers) {
    // Duplicates are removed and the numbers are sorted: {3, 1, 3} becomes {1, 3}; an empty list
    // means every configured device.
    std::vector<int> chosen = numbers;
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    if (chosen.empty())
        for (int k = 1; k <= config.devices.deviceCount(); ++k) chosen.push_back(k);
    for (int k : chosen) {
        // One out-of-range number rejects the whole selection, so nothing runs on a partly valid
        // list.
        if (k < 1 || k > config.devices.deviceCount()) {
            std::cerr << "aktarim-cli: no device " << k << " (" << config.devices.deviceCount()
                      << " configured)\n";
            return std::nullopt;
        }
    }
    return chosen;
}

// Draws one progress bar per device on a terminal; prints nothing otherwise.
class ConsoleProgress {
  public:
    // Whether output is a terminal is decided once; when it is not, Show draws nothing.
    explicit ConsoleProgress(const DeviceTable& devices)
        : devices_(devices), tty_(StandardOutputIsTerminal()) {}
    void Show(const TransferEvent& event) {
        if (!tty_) return;
        if (const auto* progress = std::get_if<RecordProgress>(&event))
            Draw(progress->device(), progress->percent());
        else if (const auto* started = std::get_if<DeviceStarted>(&event))
            Draw(started->device, 0);
        else if (std::holds_alternative<DeviceFinished>(event))
            EndLine();
    }
    // Blanks 60 columns to wipe the bar line, only if a bar was drawn; it always flushes and
    // resets, so the next bar redraws even with the same values.
    void EndLine() {
        // Through std::cout, which on a Windows console writes Unicode.
        if (tty_ && lastNumber_ != 0) std::cout << '\r' << std::string(60, ' ') << '\r';
        std::cout << std::flush;
        lastNumber_ = 0;
        lastPercent_ = -1;
    }

  private:
    void Draw(int number, int percent) {
        // A repeated device and percent is not redrawn, since progress events can repeat the same
        // value.
        if (number == lastNumber_ && percent == lastPercent_) return;
        lastNumber_ = number;
        lastPercent_ = percent;
        // Twenty cells at 5% each: 45% fills 9 cells with '#' and leaves 11 spaces.
        const int filled = percent / 5;
        char head[16];
        char tail[16];
        // The leading carriage return makes each draw overwrite the same line.
        std::snprintf(head, sizeof head, "\r%3d ", number);
        std::snprintf(tail, sizeof tail, "] %3d%%", percent);
        const std::string name = ShownName(devices_.at(number));
        std::cout << head << name << std::string(name.size() < 20 ? 20 - name.size() : 0, ' ')
                  << " [" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(20 - filled), ' ') << tail << std::flush;
    }

    const DeviceTable& devices_;
    bool tty_;
    int lastNumber_ = 0;
    int lastPercent_ = -1;
};

// Ctrl+C during a transfer: the load under way stops and nothing more is
// started. A second Ctrl+C ends the program at once (the journal makes even
// that safe).
std::atomic<bool> interrupted{false};
// The flag is written from a signal handler, so it must be lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

// Putting back the default action makes a second Ctrl+C end the process instead of setting the
// flag again.
extern "C" void OnInterrupt(int) {
    interrupted = true;
    std::signal(SIGINT, SIG_DFL);
}

class InterruptScope {
  public:
    // The flag is cleared for each scope, and the previous handler is kept to be put back.
    InterruptScope() {
        interrupted = false;
        previous_ = std::signal(SIGINT, OnInterrupt);
    }
    // If installing the handler failed, SIG_ERR was stored, and the default action is restored
    // instead.
    ~InterruptScope() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

  private:
    void (*previous_)(int) = SIG_DFL;
};

// Load and write failures still print as connected: the device answered, and the failure is
// reported separately.
const char* ResultText(DeviceOutcome::Result result) {
    switch (result) {
        case DeviceOutcome::Result::Connected:
        case DeviceOutcome::Result::LoadFailed:
        case DeviceOutcome::Result::WriteFailed:
            return kConnectedText;
        default:
            return kConnectFailedText;
    }
}

// The configuration of the program folder; nullopt after a configuration
// error (no cihazlar.ini, or no device in it) has been reported.
std::optional<Configuration> LoadCliConfiguration(const CliContext& context, const IniFile& ini) {
    const std::string path = ConfigPath(context);
    // Checked on the real file system before anything else, so a missing file is reported as such
    // rather than loading as an empty configuration.
    if (RealFileSystem().KindOf(path) != PathKind::RegularFile) {
        std::cerr << "aktarim-cli: " << path << " bulunamadı\n";
        return std::nullopt;
    }
    Configuration config = LoadConfiguration(ini);
    if (config.devices.deviceCount() == 0) {
        std::cerr << "aktarim-cli: " << path << " içinde tanımlı cihaz yok\n";
        return std::nullopt;
    }
    return config;
}

}  // namespace

// Uses LoadConfiguration directly, not LoadCliConfiguration, so a missing file or an empty device
// list still prints, with no devices.
int DevicesCommand(const CliContext& context, bool json) {
    const IniFile ini(ConfigPath(context));
    const Configuration config = LoadConfiguration(ini);
    if (json) {
        nlohmann::json out;
        out["recordFile"] = config.recordFilePath;
        // What a transfer will do: only new records never erase, whatever
        // silkontrol says.
        out["deleteAfterTransfer"] = config.deleteAfterTransfer && !config.newOnly;
        out["newOnly"] = config.newOnly;
        out["devices"] = nlohmann::json::array();
        for (int k = 1; k <= config.devices.deviceCount(); ++k) {
            nlohmann::json device;
            device["number"] = k;
            for (int f = 0; f < kDeviceFieldCount; ++f)
                device[kDeviceFields[f].key] = config.devices.at(k).fields[f];
            out["devices"].push_back(device);
        }
        // The replace handler turns invalid UTF-8 in cells into replacement characters instead of
        // throwing during dump.
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    std::cout << "Kayıt dosyası: " << config.recordFilePath << "\n"
              << "Aktardıktan sonra sil: "
              << (config.newOnly ? "hayır (yalnız yeni kayıtlar aktarılır, cihazdan silinmez)"
                  : config.deleteAfterTransfer ? "evet"
                                               : "hayır")
              << "\n"
              << "Yalnız yeni kayıtlar: " << (config.newOnly ? "evet" : "hayır") << "\n";
    for (int k = 1; k <= config.devices.deviceCount(); ++k) {
        const DeviceRecord& d = config.devices.at(k);
        // When no description can be built for the connection, the raw connection-type text is
        // shown.
        std::cout << k << "\t" << ShownName(d) << "\t"
                  << ConnectionDescription(d).value_or(d.connectionType()) << "\t" << d.inOutMode()
                  << "\n";
    }
    return kExitOk;
}

int TestCommand(const CliContext& context, const std::vector<int>& numbers) {
    const IniFile ini(ConfigPath(context));
    const auto config = LoadCliConfiguration(context, ini);
    if (!config) return kExitUsage;
    const auto chosen = SelectDevices(*config, numbers);
    if (!chosen) return kExitUsage;
    auto link = context.makeLink(ini);
    // The network terminals further down are tried ahead; each row is
    // printed in order, as soon as its answer is known.
    const auto targets = ProbeTargets(config->devices, *chosen);
    // Network terminals are probed ahead on links built up front; Await(i) gives device i's probe
    // result when it is ready.
    ConnectAhead ahead(targets,
                       PrebuiltLinks(targets, [&context, &ini] { return context.makeLink(ini); }));
    int result = kExitOk;
    for (size_t i = 0; i < chosen->size(); ++i) {
        const int k = (*chosen)[i];
        const DeviceRecord& d = config->devices.at(k);
        std::string status;
        try {
            const std::optional<LinkFailure> probe = ahead.Await(i);
            // Found dead ahead: its failure as the connection would meet it.
            const auto connected = probe && *probe
                                       ? std::optional<bool>(false)
                                       : ConnectByExactType(*link, ConnectionTexts::FromRecord(d),
                                                            SerialOrder::BaudMachinePort);
            status = connected.value_or(false) ? kConnectedText : kConnectFailedText;
            if (!connected)
                status += " (bağlantı tipi: \"" + ControlsAsBlanks(d.connectionType()) + "\")";
            else if (!*connected)
                if (const LinkFailure failure = probe && *probe ? *probe : link->LastFailure())
                    status += "\t" + LinkFailureText(failure);
            // Disconnected after each device so the next connects on a clean link.
            link->Disconnect();
        } catch (const AppError& e) {
            status = std::string(kConnectFailedText) + " (" + ControlsAsBlanks(e.what()) + ")";
            // A cell that is no number is the configuration's fault.
            if (e.kind() == ErrorKind::Conversion) result = kExitUsage;
        }
        if (status != kConnectedText && result == kExitOk) result = kExitFailed;
        // std::endl flushes each row so it shows as soon as that device's answer is known.
        std::cout << k << "\t" << ShownName(d) << "\t" << status << std::endl;
    }
    return result;
}

int TransferCommand(const CliContext& context, const TransferRequest& request) {
    const IniFile ini(ConfigPath(context));
    const auto config = LoadCliConfiguration(context, ini);
    if (!config) return kExitUsage;
    const auto chosen = SelectDevices(*config, request.numbers);
    if (!chosen) return kExitUsage;

    // Before any file is opened: one transfer at a time on this folder and
    // this record file.
    std::optional<TransferLock> lock;
    try {
        // Waits up to waitSeconds for another transfer on this folder or record file; a Busy
        // failure gives its own exit code.
        lock.emplace(context.home, config->recordFilePath,
                     std::chrono::seconds(request.waitSeconds));
    } catch (const AppError& e) {
        std::cerr << "aktarim-cli: " << e.what() << "\n";
        return e.kind() == ErrorKind::Busy ? kExitBusy : kExitFailed;
    }

    auto link = context.makeLink(ini);
    TransferSettings settings;
    settings.programFolder = context.home;
    settings.recordFilePath = config->recordFilePath;
    // The command line's erase choice, when given, overrides the configuration's; either source
    // can turn on new-only.
    const bool erase = request.eraseLog.value_or(config->deleteAfterTransfer);
    settings.deleteAfterTransfer = [erase] { return erase; };
    settings.newOnly = request.newOnly || config->newOnly;
    settings.today = [] { return LocalTime(std::time(nullptr)); };
    settings.makeProbeLink = PrebuiltLinks(ProbeTargets(config->devices, *chosen),
                                           [&context, &ini] { return context.makeLink(ini); });
    // Declared before the transfer, so the handler stays installed for all of Run and is restored
    // only after the transfer is destroyed.
    const InterruptScope interruptScope;
    settings.stop = &interrupted;
    ConsoleProgress progress(config->devices);
    AttendanceTransfer transfer(
        config->devices, *link, [&progress](const TransferEvent& event) { progress.Show(event); },
        settings);

    int status = kExitOk;
    try {
        transfer.Run(*chosen);
    } catch (const AppError& e) {
        progress.EndLine();
        std::cerr << "aktarim-cli: " << e.what() << "\n";
        status = e.kind() == ErrorKind::Conversion ? kExitUsage : kExitFailed;
    }
    // Also runs after the catch above; it only blanks a bar that is still drawn, so the second
    // call does nothing more.
    progress.EndLine();
    // Outcomes are printed even when Run threw, covering the devices reached before the error.
    for (const DeviceOutcome& o : transfer.outcomes()) {
        const DeviceRecord& d = config->devices.at(o.number);
        std::cout << o.number << "\t" << ShownName(d) << "\t" << ResultText(o.result) << "\t"
                  << o.recordsWritten << " kayıt";
        if (o.logErased) std::cout << ", cihazdan silindi";
        if (o.eraseRefused) std::cout << ", cihaz silmeyi reddetti";
        // The reason, when there is one, names the real cause (a number cell
        // that does not convert stops a device before its connection too).
        if (o.result == DeviceOutcome::Result::NotContacted && o.error.empty())
            std::cout << "\tbağlantı tipi tanınmadı: \"" << ControlsAsBlanks(d.connectionType())
                      << "\"";
        if (!o.error.empty()) std::cout << "\t" << ControlsAsBlanks(o.error);
        std::cout << "\n";
        // Anything short of "read out and done as asked" is a failure for a
        // scheduled job, a log kept against the option included.
        const bool whole = o.result == DeviceOutcome::Result::Connected && o.error.empty();
        if (!whole && status == kExitOk) status = kExitFailed;
    }
    if (interrupted) {
        std::cerr << "aktarim-cli: durduruldu (Ctrl+C)\n";
        // An interrupt turns any non-usage status, Ok included, into kExitStopped.
        if (status != kExitUsage) status = kExitStopped;
    }
    return status;
}

int ClockCommand(const CliContext& context, ClockAction action, int number) {
    IniFile ini(ConfigPath(context));
    Configuration config = LoadConfiguration(ini);
    // Checks only that the one number exists; the file and device count are not checked as in the
    // other commands.
    if (!SelectDevices(config, {number})) return kExitUsage;
    const std::string name = ShownName(config.devices.at(number));
    auto link = context.makeLink(ini);
    const auto report = [&](const std::string& text) {
        std::cerr << "aktarim-cli: " << number << "\t" << name << "\t" << text << "\n";
    };
    const bool set = action == ClockAction::Set;
    DeviceClockResult result;
    try {
        // Progress messages from the session go to standard error, keeping standard output for the
        // clock text alone.
        result = RunDeviceClock(config, ini, *link, number, set, [](const std::string& text) {
            std::cerr << "aktarim-cli: " << text << "\n";
        });
    } catch (const AppError& e) {
        report(e.what());
        return e.kind() == ErrorKind::Conversion ? kExitUsage : kExitFailed;
    }
    if (!result.connected) {
        report(result.status);
        return kExitFailed;
    }
    // Connected but unanswered: the link's last failure, when there is one, explains why.
    if (!result.answered) {
        // The window's status cell says "Kaydedildi" whatever the terminal
        // answered; the command line says what happened, and why.
        std::string text = set ? "cihaz saati ayarlanamadı" : "cihaz saati okunamadı";
        if (const LinkFailure failure = link->LastFailure())
            text += " (" + LinkFailureText(failure) + ")";
        report(text);
        return kExitFailed;
    }
    // Only the clock text goes to standard output, so a script can read it directly.
    std::cout << result.clockText << "\n";
    return kExitOk;
}

}  // namespace aktarim
