/*
 * The settings window's commands, written against a GridModel of device rows, the Configuration's
 * DeviceTable, the config IniFile, the shared ConnectionState, a TerminalLink and an abstract
 * SettingsView. Grid rows are 0-based, while state_.selectedRow is 1-based and any value outside
 * 1..RowCount counts as no selection; CurrentRow converts between the two. Every write of the
 * device list or the record file option happens while a TransferLock on the program folder is
 * held. A command on one row runs BeginRowCommand, then ConnectRow, its link call and
 * DisconnectCommand, updating the row's status cell between those steps.
 */
#include "settings/SettingsCommands.h"

#include <chrono>
#include <utility>

#include "core/ConnectAhead.h"
#include "core/DeviceConnect.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/IniFile.h"
#include "core/NumberField.h"
#include "core/Platform.h"
#include "core/TerminalLink.h"
#include "core/Text.h"
#include "core/TransferLock.h"
#include "terminal/ConnectionRules.h"

namespace aktarim {
namespace {

// The device list and the options are not written while a transfer of this
// program folder runs; the lock of the folder alone is enough for that.
TransferLock LockProgramFolder(const IniFile& configFile) {
    // A zero timeout means a folder already held by a transfer is never waited on; callers treat
    // the resulting AppError of kind Busy as that refusal.
    return TransferLock(DirectoryOf(configFile.path()), configFile.path(),
                        std::chrono::milliseconds(0));
}

// The six connection cells of a row, in the order ConnectionTexts takes them: type, machine
// number, port, baud rate, IP address, IP port.
ConnectionTexts RowConnectionTexts(const GridModel& grid, int row) {
    return {grid.Text(kFieldConnectionType, row), grid.Text(kFieldMachineNumber, row),
            grid.Text(kFieldPort, row),           grid.Text(kFieldBaudRate, row),
            grid.Text(kFieldIpAddress, row),      grid.Text(kFieldIpPort, row)};
}

// The defaults of a row made by "Yeni", after its name.
constexpr const char* kNewDeviceTexts[kDeviceFieldCount] = {
    "", kEthernet, "1", "Com1", "115200", "192.168.1.201", "4370", "", "Standart"};

}  // namespace

std::vector<GridColumn> SettingsGridColumns() {
    return {
        MakeColumn("Cihaz Adı", ColumnKind::Text, 72, true),
        MakeColumn("Bağ.Tipi", ColumnKind::DropDown, 66, true, Alignment::Left, false,
                   {kEthernet, kCommPort}),
        MakeColumn("Chz.No", ColumnKind::Numeric, 51, true),
        MakeColumn("Port No", ColumnKind::DropDown, 53, true, Alignment::Left, false,
                   {"Com1", "Com2", "Com3", "Com4"}),
        MakeColumn("B.rate", ColumnKind::DropDown, 54, true, Alignment::Left, false,
                   {"115200", "19200", "9600"}),
        MakeColumn("IP Adres", ColumnKind::Text, 92, true),
        MakeColumn("IP Port", ColumnKind::Numeric, 48, true),
        MakeColumn("Parola", ColumnKind::Text, 47, true),
        MakeColumn("G/Ç Durumu", ColumnKind::DropDown, 90, true, Alignment::Left, false,
                   {"Standart", "Her Zaman Giriş", "Her Zaman Çıkış"}),
        MakeColumn("İşlem Durumu", ColumnKind::Text, 146, false),
    };
}

// For example, ClockText(0, 0, 0, 0, 0, 0) gives "00/00/0000  00:00:00", which is what a terminal
// that does not answer shows.
std::string ClockText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                      int32_t second) {
    return ZeroPadded(day, 2) + "/" + ZeroPadded(month, 2) + "/" + ZeroPadded(year, 4) + "  " +
           ZeroPadded(hour, 2) + ":" + ZeroPadded(minute, 2) + ":" + ZeroPadded(second, 2);
}

std::string LocalClockText(std::time_t moment) {
    const std::tm t = LocalTime(moment);
    // std::tm counts years from 1900 and months from 0, hence the +1900 and +1.
    return ClockText(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

SettingsCommands::SettingsCommands(GridModel& grid, Configuration& config, IniFile& configFile,
                                   ConnectionState& state, int& dialogAnswer, TerminalLink& link,
                                   SettingsView& view, std::function<std::time_t()> clock)
    : grid_(grid),
      config_(config),
      configFile_(configFile),
      state_(state),
      dialogAnswer_(dialogAnswer),
      link_(link),
      view_(view),
      clock_(clock ? std::move(clock) : [] { return std::time(nullptr); }) {}

// --- window events ---------------------------------------------------------

void SettingsCommands::ShowDeviceList() {
    // The PC clock label is set at once, without waiting for the first Tick.
    view_.SetPcClockLabel(LocalClockText(clock_()));
    const std::string path = config_.recordFilePath;
    view_.SetRecordFileText(path);
    // Like the edit box, the option is written only when its text changes.
    // It is the path in force already: a transfer holding the folder puts
    // the writing off to the next change, and the list shows all the same.
    if (path != recordFileText_) {
        try {
            WriteRecordFile(path);
        } catch (const AppError& error) {
            // Only Busy is absorbed. Noting the path stops every later showing from retrying the
            // write until the text really changes.
            if (error.kind() != ErrorKind::Busy) throw;
            recordFileText_ = path;
        }
    }
    // The grid is refilled from the table before it is repainted, and the row colours come last
    // because the fill resets the rows.
    FillSettingsGrid();
    view_.RepaintGrid();
    ColourDeviceRows();
}

void SettingsCommands::SelectFirstDevice() {
    // With an empty grid the selection is left as it was.
    if (grid_.RowCount() == 0) return;
    view_.SelectRow(0);
    state_.selectedRow = 1;
}

void SettingsCommands::WriteBackDevices() {
    const TransferLock lock = LockProgramFolder(configFile_);
    DeviceTable& devices = config_.devices;
    // The table is sized to the grid first, so rows added or deleted since the last fill have a
    // slot or are dropped.
    devices.Resize(grid_.RowCount());
    for (int d = 1; d <= devices.deviceCount(); ++d) {
        for (int f = 0; f < kDeviceFieldCount; ++f) {
            // The table holds what the file can: 8-bit text, cut to the field.
            const std::string eightBit = Cp1254ToUtf8(Utf8ToCp1254(grid_.Text(f, d - 1)));
            devices.at(d).Set(static_cast<DeviceField>(f), eightBit);
        }
    }
    // The lock is already held here, so this calls WriteGridDevices rather than SaveGridDevices,
    // which would take the lock a second time.
    WriteGridDevices();
}

// --- device list -----------------------------------------------------------

void SettingsCommands::SelectDevice(int row) { state_.selectedRow = row + 1; }

void SettingsCommands::ClearClockText() { view_.SetClockText(""); }

void SettingsCommands::AddDevice() {
    // cihazlar.ini holds cihaz1..cihaz256 only; a 257th would vanish at the
    // next start.
    if (grid_.RowCount() >= kMaxStoredDevices) {
        view_.ShowMessage(kTooManyDevicesText);
        return;
    }
    grid_.AppendRows(1);
    const int count = grid_.RowCount();
    config_.devices.Resize(count);
    // The new last row becomes the selection. Its name comes from the row count, so a third row is
    // "Cihaz3", even if an earlier row already has that name.
    state_.selectedRow = count;
    const int row = count - 1;
    grid_.SetText(kFieldName, row, "Cihaz" + std::to_string(count));
    // This starts after the name field, so the empty first entry of kNewDeviceTexts is never
    // copied.
    for (int f = kFieldConnectionType; f < kDeviceFieldCount; ++f)
        grid_.SetText(f, row, kNewDeviceTexts[f]);
    SetStatus(row, "");
    view_.SelectRow(row);
    view_.ScrollToRow(row);
    view_.RepaintGrid();
    ColourDeviceRows();
}

void SettingsCommands::DeleteSelectedDevice() {
    const int rows = grid_.RowCount();
    if (rows < 2) return;  // the last device stays
    if (!CheckSelectedRow()) return;
    // Before the row goes: a busy folder leaves grid and file alike.
    const TransferLock lock = LockProgramFolder(configFile_);
    // Each later row moves up by one and the last row is dropped. With 4 rows and row 1 deleted,
    // rows 2 and 3 move to 1 and 2, and row 3 goes.
    for (int r = CurrentRow(); r <= rows - 2; ++r)
        for (int f = 0; f < kDeviceFieldCount; ++f) grid_.SetText(f, r, grid_.Text(f, r + 1));
    grid_.DeleteRow(rows - 1);
    config_.devices.Resize(rows - 1);
    // Otherwise selectedRow keeps its number and now names the row that moved into the deleted
    // one's place.
    if (state_.selectedRow > rows - 1) {
        // The selected last row is gone: its predecessor takes its place.
        state_.selectedRow = rows - 1;
        view_.SelectRow(rows - 2);
    }
    view_.RepaintGrid();
    WriteGridDevices();
}

void SettingsCommands::SaveDeviceList() { SaveGridDevices(); }

// --- record file -----------------------------------------------------------

void SettingsCommands::SetRecordFile(const std::string& text) {
    try {
        // Every error is rethrown, so the caller's error box still shows Busy and the others.
        WriteRecordFile(text);
    } catch (const AppError& error) {
        // Refused while a transfer runs: the box goes back to the text
        // before the change, so that it never shows a path not in force.
        if (error.kind() == ErrorKind::Busy) view_.SetRecordFileText(recordFileText_);
        throw;
    }
}

void SettingsCommands::WriteRecordFile(const std::string& text) {
    const TransferLock lock = LockProgramFolder(configFile_);
    // This is assigned only once the lock is held, so a Busy refusal leaves the earlier text for
    // SetRecordFile to restore.
    recordFileText_ = text;
    WriteRecordFileOption(configFile_, config_, text);
}

void SettingsCommands::ChooseRecordFile() {
    const std::optional<std::string> chosen = view_.ChooseFile();
    if (!chosen) return;  // cancelled: the path stays
    view_.SetRecordFileText(*chosen);
    // An unchanged choice writes nothing, like an unchanged edit box.
    if (*chosen != recordFileText_) SetRecordFile(*chosen);
}

// --- personnel -------------------------------------------------------------

void SettingsCommands::OpenPersonnelWindow() {
    if (!CheckSelectedRow()) return;
    // FillLinkParameters turns the selected row's cells into state_.link. A serial row, whose
    // linkType is not 1, opens the personnel window without this test.
    FillLinkParameters(grid_, CurrentRow(), state_.link);
    const LinkParameters& p = state_.link;
    // Only a network row is tried first; the timer closes this test connection.
    if (p.linkType == 1 && !link_.ConnectNetwork(p.linkIpAddress, p.linkIpPort)) {
        view_.ShowMessage(kConnectFailedText);
        // Closing the window makes it run WriteBackDevices, so the grid is still saved.
        view_.CloseWindow();
        return;
    }
    view_.ShowPersonnelWindow();
}

// --- connection tests ------------------------------------------------------

void SettingsCommands::TestSelectedDevice() {
    if (!CheckSelectedRow()) return;
    const int row = CurrentRow();
    BeginRowCommand(row, kCheckingText);
    TestRow(row);
    view_.RepaintGrid();
}

void SettingsCommands::TestAllDevices() {
    // The status column is cleared before the empty check, so stale results vanish even when there
    // is nothing to test.
    ClearStatusColumn();
    if (grid_.RowCount() == 0) {
        view_.ShowMessage(kNoDevicesText);
        return;
    }
    std::optional<ConnectAhead> ahead;
    // Probing ahead happens only when SetProbeLinks supplied a factory; without one, every row
    // goes through TestRow.
    if (makeProbeLink_) {
        std::vector<ConnectionTexts> rows;
        rows.reserve(static_cast<size_t>(grid_.RowCount()));
        for (int r = 0; r < grid_.RowCount(); ++r) rows.push_back(RowConnectionTexts(grid_, r));
        const auto targets = ProbeTargets(rows);
        ahead.emplace(targets, PrebuiltLinks(targets, makeProbeLink_));
    }
    for (int r = 0; r < grid_.RowCount(); ++r) {
        SetStatus(r, kCheckingText);
        view_.RepaintGrid();
        // Found dead ahead: the answer the connection would give now.
        const std::optional<LinkFailure> probe =
            ahead ? ahead->Await(static_cast<size_t>(r)) : std::nullopt;
        // A probe that reports a failure marks the row failed without connecting. No probe answer,
        // or one that is no failure, falls back to a real connection.
        if (probe && *probe)
            ShowTestResult(r, false);
        else
            TestRow(r);
        view_.RepaintGrid();
    }
}

void SettingsCommands::TestRow(int row) {
    // ConnectByExactType gives nullopt for an unknown connection type. ShowTestResult then leaves
    // the status cell as it was, still showing kCheckingText.
    const std::optional<bool> connected =
        ConnectByExactType(link_, RowConnectionTexts(grid_, row), SerialOrder::BaudMachinePort);
    ShowTestResult(row, connected);
    // Only a link that did connect is closed here.
    if (connected.value_or(false)) link_.Disconnect();
}

void SettingsCommands::ShowTestResult(int row, std::optional<bool> connected) {
    if (!connected) return;
    SetStatus(row, *connected ? kConnectedText : kConnectFailedText);
}

// --- device clock ----------------------------------------------------------

void SettingsCommands::ReadTerminalClock() {
    if (!CheckSelectedRow()) return;
    // This is reset before connecting, so a failed connection leaves lastClockAnswered false.
    lastClockAnswered_ = false;
    const int row = CurrentRow();
    BeginRowCommand(row, kClockReadingText);
    ConnectRow(row);
    // If the connection fails, the command ends here: no clock is read and the link is not touched
    // again.
    if (!state_.settingsConnected) return;
    SetStatus(row, kClockReadText);
    view_.SetClockText(ReadDeviceClock());
    DisconnectCommand();
    view_.RepaintGrid();
}

void SettingsCommands::WriteTerminalClock() {
    if (!CheckSelectedRow()) return;
    lastClockAnswered_ = false;
    const int row = CurrentRow();
    BeginRowCommand(row, kClockSavingText);
    ConnectRow(row);
    if (!state_.settingsConnected) return;
    // The terminal is set to the PC's local time, taken from the injected clock.
    const std::tm now = LocalTime(clock_());
    const bool set =
        link_.SetDeviceClock(state_.currentMachineNumber, now.tm_year + 1900, now.tm_mon + 1,
                             now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    SetStatus(row, kClockSavedText);
    const std::string text = ReadDeviceClock();
    // This is true only when both the set and the read-back succeeded.
    lastClockAnswered_ = lastClockAnswered_ && set;
    view_.SetClockText(text);
    // Label3 shows the terminal's read-back until the next Tick puts the PC time back.
    view_.SetPcClockLabel(text);
    DisconnectCommand();
    view_.RepaintGrid();
}

void SettingsCommands::Tick() {
    view_.SetPcClockLabel(LocalClockText(clock_()));
    // Each tick also drops the link, which ends the test connection OpenPersonnelWindow left open.
    link_.Disconnect();
}

std::string SettingsCommands::ReadDeviceClock() {
    // A terminal that does not answer leaves zeros, which show as such.
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    lastClockAnswered_ =
        link_.GetDeviceClock(state_.currentMachineNumber, year, month, day, hour, minute, second);
    return ClockText(year, month, day, hour, minute, second);
}

// --- maintenance -----------------------------------------------------------

void SettingsCommands::ClearAdministrators() {
    if (!CheckSelectedRow()) return;
    const int row = CurrentRow();
    BeginRowCommand(row, kAdminsClearingText);
    ConnectRow(row);
    if (state_.settingsConnected) {
        link_.ClearAdministrators(state_.currentMachineNumber);
        SetStatus(row, kAdminsClearedText);
        DisconnectCommand();
    } else {
        // Unlike the clock commands, a failed connection here is reported on the row.
        SetStatus(row, kConnectFailedText);
    }
    view_.RepaintGrid();
}

void SettingsCommands::ResetTerminal() {
    if (!CheckSelectedRow()) return;
    const int row = CurrentRow();
    BeginRowCommand(row, kResettingText);
    // Cleared before every showing, so that leaving through the close box
    // never takes up an "Evet" from an earlier one.
    dialogAnswer_ = kDialogNoAnswer;
    view_.AskResetConfirmation();
    // Only an "Evet" connects. "Hayır" or the close box clears the row's status. A failed
    // connection after "Evet" leaves kResettingText on the row.
    if (dialogAnswer_ == kDialogYes) {
        view_.RepaintWindow();
        ConnectRow(row);
        if (state_.settingsConnected) {
            link_.ClearAllData(state_.currentMachineNumber);
            SetStatus(row, kResetDoneText);
            DisconnectCommand();
        }
    } else {
        SetStatus(row, "");
    }
    view_.RepaintGrid();
}

// --- shared steps ----------------------------------------------------------

void SettingsCommands::FillSettingsGrid() {
    const DeviceTable& devices = config_.devices;
    // Devices are numbered from 1 in the table, so device d fills grid row d - 1.
    grid_.Clear();
    grid_.AppendRows(devices.deviceCount());
    for (int d = 1; d <= devices.deviceCount(); ++d) {
        for (int f = 0; f < kDeviceFieldCount; ++f)
            grid_.SetText(f, d - 1, devices.at(d).fields[f]);
        SetStatus(d - 1, "");
    }
}

void SettingsCommands::ColourDeviceRows() {
    for (int row = 0; row < grid_.RowCount(); ++row)
        grid_.SetRowBackground(row, row % 2 == 0 ? kEvenRowColour : kOddRowColour,
                               kSettingsColumnCount);
}

bool SettingsCommands::CheckSelectedRow() {
    if (grid_.RowCount() == 0) {
        view_.ShowMessage(kNoDevicesText);
        return false;
    }
    // A selectedRow left over from a longer list, or 0, fails this check.
    if (state_.selectedRow < 1 || state_.selectedRow > grid_.RowCount()) {
        view_.ShowMessage(kNoSelectedDeviceText);
        return false;
    }
    return true;
}

int SettingsCommands::CurrentRow() const { return state_.selectedRow - 1; }

void SettingsCommands::ClearStatusColumn() {
    for (int row = 0; row < grid_.RowCount(); ++row) SetStatus(row, "");
}

void SettingsCommands::SetStatus(int row, const std::string& text) {
    grid_.SetText(kSettingsColumnStatus, row, text);
}

void SettingsCommands::BeginRowCommand(int row, const char* text) {
    ClearStatusColumn();
    SetStatus(row, text);
    view_.RepaintGrid();
    ColourDeviceRows();
}

void SettingsCommands::ConnectRow(int row) {
    // ConnectSelectedDevice connects the selected row. A dialog or message
    // box that closed meanwhile selects the first row when the window becomes
    // active again; the command still belongs to the row it started on.
    struct Restore {
        int& selected;
        int value;
        ~Restore() { selected = value; }
    } restore{state_.selectedRow, state_.selectedRow};
    state_.selectedRow = row + 1;
    ConnectSelectedDevice(link_, grid_, state_, [this] { view_.RepaintGrid(); });
}

void SettingsCommands::SaveGridDevices() {
    const TransferLock lock = LockProgramFolder(configFile_);
    WriteGridDevices();
}

void SettingsCommands::WriteGridDevices() {
    // SaveDevices reads each cell through this callback, so the file takes the grid's current
    // text.
    SaveDevices(configFile_, grid_.RowCount(),
                [this](int column, int row) { return grid_.Text(column, row); });
}

void SettingsCommands::DisconnectCommand() {
    link_.Disconnect();
    // Clearing the flag makes the next ConnectRow decide afresh whether the row is connected.
    state_.settingsConnected = false;
}

}  // namespace aktarim
