/*
 * Runs the personnel window's commands without a window. Parts builds one set of watched link,
 * connection state, both grids, store, quiet view and PersonnelCommands, all wired to each other.
 * Open fills the link parameters from a device record, connects, then loads both lists; ticking,
 * the commands and reading rows out as PersonRow come after it. WatchedLink records terminal calls
 * that did not go through, and the quiet view keeps the messages, so the caller can inspect both.
 * Close, or destruction, releases the store and the connection through the commands.
 */
#include "personnel/PersonnelSession.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/GridModel.h"
#include "core/TerminalLink.h"
#include "core/Text.h"
#include "personnel/PersonnelCommands.h"
#include "personnel/PersonnelStore.h"
#include "terminal/ConnectionRules.h"

namespace aktarim {
namespace {

// A Per.No is cut to this many UTF-8 characters before it is read as a number, the same length the
// store keeps for list keys.
constexpr size_t kKeyCharacters = 10;

// Passes every call on and notes the ones that did not go through. A false
// answer that the commands expect in normal work (no template on a finger,
// nothing left to delete, the end of the user list) counts only when the
// connection is gone with it.
class WatchedLink final : public TerminalLink {
  public:
    explicit WatchedLink(TerminalLink& inner) : inner_(inner) {}
    // Only grows during the session. Each entry is the operation's name, the user in brackets when
    // there is one, and the cause.
    std::vector<std::string> failures;

    // Connecting, disconnecting and the connection queries pass straight through and are not
    // noted. Only the operations below feed failures.
    bool ConnectNetwork(const std::string& ipAddress, int32_t port) override {
        return inner_.ConnectNetwork(ipAddress, port);
    }
    bool ConnectSerial(int32_t port, int32_t machineNumber, int32_t baudRate) override {
        return inner_.ConnectSerial(port, machineNumber, baudRate);
    }
    void Disconnect() override { inner_.Disconnect(); }
    bool IsConnected() const override { return inner_.IsConnected(); }
    LinkFailure LastFailure() const override { return inner_.LastFailure(); }

    bool SetLinkValue(int32_t m, int32_t value) override {
        // A user of -1 keeps Note from adding a bracketed user number to the text.
        return Must("bağlantı ayarı", -1, inner_.SetLinkValue(m, value));
    }
    bool GetStatusValue(int32_t m, int32_t item, int32_t& value) override {
        return Must("durum sorgusu", -1, inner_.GetStatusValue(m, item, value));
    }
    bool LoadAttendanceLog(int32_t m) override {
        return Must("kayıt listesi", -1, inner_.LoadAttendanceLog(m));
    }
    bool ClearAttendanceLog(int32_t m) override {
        return Must("kayıtları silme", -1, inner_.ClearAttendanceLog(m));
    }
    bool ClearAttendanceRecords(int32_t m, uint32_t count, uint64_t digest) override {
        return Must("aktarılan kayıtları silme", -1,
                    inner_.ClearAttendanceRecords(m, count, digest));
    }
    bool ClearAdministrators(int32_t m) override {
        return Must("yöneticileri silme", -1, inner_.ClearAdministrators(m));
    }
    bool ClearAllData(int32_t m) override {
        return Must("cihazı sıfırlama", -1, inner_.ClearAllData(m));
    }
    bool LoadUserIds(int32_t m) override {
        return Must("personel listesi", -1, inner_.LoadUserIds(m));
    }
    bool LoadAllTemplates(int32_t m) override {
        return Must("parmak izi listesi", -1, inner_.LoadAllTemplates(m));
    }
    bool NextAttendanceRecord(int32_t m, AttendanceValues& values) override {
        // A false answer here ends the log, so it is noted only when the connection has dropped as
        // well.
        return May("kayıt okuma", -1, inner_.NextAttendanceRecord(m, values));
    }
    bool GetDeviceClock(int32_t m, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                        int32_t& minute, int32_t& second) override {
        return Must("saat okuma", -1,
                    inner_.GetDeviceClock(m, year, month, day, hour, minute, second));
    }
    bool SetDeviceClock(int32_t m, int32_t year, int32_t month, int32_t day, int32_t hour,
                        int32_t minute, int32_t second) override {
        return Must("saat ayarı", -1,
                    inner_.SetDeviceClock(m, year, month, day, hour, minute, second));
    }
    bool NextUserId(int32_t m, int32_t& userNumber, std::string& name, std::string& password,
                    int32_t& privilege, bool& enabled) override {
        // False also marks the end of the user list, which is normal.
        return May("personel listesi", -1,
                   inner_.NextUserId(m, userNumber, name, password, privilege, enabled));
    }
    bool ReadUserInfo(int32_t m, int32_t userNumber, std::string& name, std::string& password,
                      int32_t& privilege, bool& enabled) override {
        return May("personel okuma", userNumber,
                   inner_.ReadUserInfo(m, userNumber, name, password, privilege, enabled));
    }
    bool WriteUserInfo(int32_t m, int32_t userNumber, const std::string& name,
                       const std::string& password, int32_t privilege, bool enabled) override {
        return Must("personel yazma", userNumber,
                    inner_.WriteUserInfo(m, userNumber, name, password, privilege, enabled));
    }
    bool DeleteUserRecord(int32_t m, int32_t userNumber, int32_t reserved1,
                          int32_t reserved2) override {
        // A false answer can mean there was nothing to delete, so it counts only when the
        // connection is gone.
        return May("personel silme", userNumber,
                   inner_.DeleteUserRecord(m, userNumber, reserved1, reserved2));
    }
    bool DeleteFingerTemplate(int32_t m, int32_t userNumber, int32_t finger) override {
        return May("parmak izi silme", userNumber,
                   inner_.DeleteFingerTemplate(m, userNumber, finger));
    }
    bool ReadFingerTemplate(int32_t m, int32_t userNumber, int32_t finger, std::string& text,
                            int32_t& length) override {
        return May("parmak izi okuma", userNumber,
                   inner_.ReadFingerTemplate(m, userNumber, finger, text, length));
    }
    bool WriteFingerTemplate(int32_t m, int32_t userNumber, int32_t finger,
                             const std::string& text) override {
        return Must("parmak izi yazma", userNumber,
                    inner_.WriteFingerTemplate(m, userNumber, finger, text));
    }
    // The calls go on together; their outcomes are noted as the single
    // calls' answers would be: a refused write, and the terminal gone once.
    void RunPersonnelCalls(int32_t m, std::span<const PersonnelCall> calls,
                           std::vector<CallOutcome>& outcomes) override {
        // The inner link appends to outcomes, so only entries from first on belong to these calls.
        // Outcome i pairs with calls[i - first], and the bound on calls.size() stops at the calls
        // given.
        const size_t first = outcomes.size();
        inner_.RunPersonnelCalls(m, calls, outcomes);
        for (size_t i = first; i < outcomes.size() && i - first < calls.size(); ++i) {
            const PersonnelCall& call = calls[i - first];
            const bool write = call.kind == PersonnelCall::Kind::WriteUser ||
                               call.kind == PersonnelCall::Kind::WriteTemplate;
            // NotDone is where the batch stopped, so it is noted once and the later outcomes are
            // not looked at. For example, [WriteUser 12 Done, WriteTemplate 12 Refused, DeleteUser
            // 13 NotDone] notes "parmak izi yazma (12)" and then "personel silme (13)".
            if (outcomes[i] == CallOutcome::NotDone) {
                Note(CallName(call.kind), call.user);
                break;
            }
            // A refused delete is not noted, just as the single delete calls go through May while
            // connected.
            if (outcomes[i] == CallOutcome::Refused && write) Note(CallName(call.kind), call.user);
        }
    }

  private:
    static const char* CallName(PersonnelCall::Kind kind) {
        switch (kind) {
            case PersonnelCall::Kind::WriteUser:
                return "personel yazma";
            case PersonnelCall::Kind::DeleteUser:
                return "personel silme";
            case PersonnelCall::Kind::WriteTemplate:
                return "parmak izi yazma";
            case PersonnelCall::Kind::DeleteTemplate:
                return "parmak izi silme";
        }
        return "";
    }
    // A call that must answer true.
    bool Must(const char* operation, int32_t user, bool ok) {
        if (!ok) Note(operation, user);
        return ok;
    }
    // A call whose false answer is normal while the connection holds.
    bool May(const char* operation, int32_t user, bool ok) {
        // The connection is checked after the call, so a false answer that came with a dropped
        // link is the only kind recorded.
        if (!ok && !inner_.IsConnected()) Note(operation, user);
        return ok;
    }
    void Note(const char* operation, int32_t user) {
        // The link's own failure text is preferred. Without one, the text says whether the
        // terminal was still connected ("cihaz yapmadı") or not ("bağlantı yok").
        const LinkFailure failure = inner_.LastFailure();
        std::string text = operation;
        if (user >= 0) text += " (" + std::to_string(user) + ")";
        text += ": ";
        if (failure)
            text += LinkFailureText(failure);
        else
            text += inner_.IsConnected() ? "cihaz yapmadı" : "bağlantı yok";
        failures.push_back(std::move(text));
    }

    TerminalLink& inner_;
};

// Copies the shown texts in grid order, so the rows follow the grid's current sort. The
// fingerprint mark is read only when asked for, which leaves it 0 on the terminal side.
std::vector<PersonRow> Rows(const GridModel& grid, bool withMark) {
    std::vector<PersonRow> rows;
    for (int r = 0; r < grid.RowCount(); ++r) {
        PersonRow row;
        row.perNo = grid.Text(kPersonnelColumnPerNo, r);
        row.isim = grid.Text(kPersonnelColumnIsim, r);
        row.yetki = grid.Text(kPersonnelColumnYetki, r);
        row.kartno = grid.Text(kPersonnelColumnKartNo, r);
        row.sifre = grid.Text(kPersonnelColumnSifre, r);
        if (withMark) row.fingerprintMark = grid.Value(kPersonnelColumnParmakIzi, r);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The user number of a row, as the commands take it; nullopt for a Per.No
// that is no integer.
std::optional<int32_t> RowUser(const GridModel& grid, int row) {
    // A Per.No that is not an integer gives nullopt, so that row never matches a user in Tick.
    try {
        return StrToInt(Utf8Left(grid.Text(kPersonnelColumnPerNo, row), kKeyCharacters));
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// Only sets ticks; rows already ticked stay ticked. Every row of a given user is ticked,
// duplicates included.
std::vector<int32_t> Tick(GridModel& grid, const std::vector<int32_t>& users) {
    std::vector<int32_t> missing;
    // No users given means every row is ticked, and nothing can be missing.
    if (users.empty()) {
        for (int r = 0; r < grid.RowCount(); ++r) grid.SetChecked(kPersonnelColumnSec, r, true);
        return missing;
    }
    for (const int32_t user : users) {
        bool found = false;
        for (int r = 0; r < grid.RowCount(); ++r) {
            // A nullopt RowUser never equals a user, so rows whose Per.No is not an integer are
            // skipped.
            if (RowUser(grid, r) != user) continue;
            grid.SetChecked(kPersonnelColumnSec, r, true);
            found = true;
        }
        // Missing users come back in the order given; a user given twice and absent appears twice.
        if (!found) missing.push_back(user);
    }
    return missing;
}

}  // namespace

// Members are constructed in order, and commands takes references to all the members before it, so
// it must stay last. It is also destroyed first.
struct PersonnelSession::Parts {
    Parts(const std::string& folder, TerminalLink& link, FileSystem& fs)
        : watched(link), store(folder, fs) {
        // Closing the window releases the store and the connection, as any close.
        view.onClose = [this] { commands.Release(); };
    }
    // Wraps the caller's link, which must outlive the session.
    WatchedLink watched;
    ConnectionState state;
    GridModel grid{TerminalGridColumns()};
    GridModel griddisk{StoreGridColumns()};
    PersonnelStore store;
    QuietPersonnelView view;
    // Gets the watched link rather than the raw one, so every terminal call the commands make can
    // land in failures.
    PersonnelCommands commands{grid, griddisk, store, watched, state, view};
};

// Parts lives on the heap, so the this that onClose captures keeps its address for the session's
// life.
PersonnelSession::PersonnelSession(const std::string& programFolder, TerminalLink& link,
                                   FileSystem& fs)
    : parts_(std::make_unique<Parts>(programFolder, link, fs)) {}

// A destructor must not throw, so an AppError from Release is dropped here. An explicit Close lets
// the caller see it.
PersonnelSession::~PersonnelSession() {
    try {
        Close();
    } catch (const AppError&) {
    }
}

bool PersonnelSession::Open(const DeviceRecord& device) {
    // A device number field that is not an integer throws here, before any connection is tried.
    parts_->state.link = LinkParametersFromTexts(ConnectionTexts::FromRecord(device));
    parts_->commands.ConnectTerminal();
    // An unreachable terminal returns false without loading either grid.
    if (!parts_->state.personnelConnected) return false;
    try {
        parts_->commands.LoadBothLists();
    } catch (const AppError& e) {
        // Terminal errors leave Open. Any other AppError is taken as the store's side, so the
        // loaded terminal grid remains usable.
        if (e.kind() == ErrorKind::Terminal) throw;
        // The terminal side was loaded before the store was opened.
        storeError_ = e.what();
    }
    return true;
}

std::vector<PersonRow> PersonnelSession::TerminalRows() const { return Rows(parts_->grid, false); }
std::vector<PersonRow> PersonnelSession::StoreRows() const { return Rows(parts_->griddisk, true); }

// Call after Open, once the grids hold the loaded rows.
std::vector<int32_t> PersonnelSession::TickTerminal(const std::vector<int32_t>& users) {
    return Tick(parts_->grid, users);
}

std::vector<int32_t> PersonnelSession::TickStore(const std::vector<int32_t>& users) {
    return Tick(parts_->griddisk, users);
}

PersonnelCommands& PersonnelSession::commands() { return parts_->commands; }

// Accumulates over every command of the session, not only the latest one.
const std::vector<std::string>& PersonnelSession::terminalFailures() const {
    return parts_->watched.failures;
}

const std::vector<std::string>& PersonnelSession::messages() const { return parts_->view.messages; }

// Runs the same Release that closing the window runs.
void PersonnelSession::Close() { parts_->commands.Release(); }

}  // namespace aktarim
