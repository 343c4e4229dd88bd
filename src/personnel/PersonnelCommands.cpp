/*
 * Implements the commands of a personnel window with two grids: grid_ holds the users read from a
 * terminal through TerminalLink, and griddisk_ holds the persons read from PersonnelStore.
 * LoadBothLists fills both grids once per opening, and Release clears them and the flags so the
 * next opening loads again. The copy commands pass the ticked rows of one grid to RunCopy, which
 * sends the terminal calls in batched steps and lets a per-row callback update the other grid and
 * untick the row. Commands that write the store run inside RunStoreCommand, which commits one
 * store batch and puts both grids back from snapshots when the commit is refused. DeleteTicked
 * deletes on the terminal first and touches the store only if that finished.
 */
#include "personnel/PersonnelCommands.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "core/Errors.h"
#include "core/NumberField.h"
#include "core/TerminalLink.h"
#include "core/Text.h"
#include "personnel/PersonnelStore.h"
#include "terminal/ConnectionRules.h"

namespace aktarim {
namespace {

constexpr size_t kKeyCharacters = 10;
// Sent to the terminal: the first 8 characters of a name, 5 of a password.
constexpr size_t kSentNameCharacters = 8;
constexpr size_t kSentPasswordCharacters = 5;
// Fewer removed rows than this are deleted one by one; more, in one pass.
constexpr size_t kSingleRowDeletes = 32;
// Rows whose terminal calls go out together: a few round trips for
// thousands of users, and the progress bar still moves during the command,
// also on a slow serial line (where 32 KB take half a minute at 9600 baud).
constexpr size_t kRowsPerStep = 128;
// A step closes at 128 rows or once the CallBytes estimate reaches 32 KB. The limit is checked
// before a row is added, so one row's calls can take a step past 32 KB.
constexpr size_t kBytesPerStep = size_t{32} * 1024;

// About what a call takes on the wire.
size_t CallBytes(const PersonnelCall& call) {
    // A fixed 8 per call plus the three string sizes. For example, an 8-byte name, a 5-byte
    // password and empty text come to 8 + 8 + 5 + 0 = 21.
    return 8 + call.name.size() + call.password.size() + call.text.size();
}

// Indexed by column - kPersonnelColumnIsim, so the columns İsim, Yetki, Kart no and Şifre must
// follow each other in this order, as PersonnelColumns lays them out.
constexpr PersonField kFieldOfColumn[] = {PersonField::isim, PersonField::yetki,
                                          PersonField::kartno, PersonField::sifre};

// The Per.No text of a row cut to kKeyCharacters. This is the form used for lookups, for terminal
// numbers and for the rebuilt store list.
std::string KeyOf(const GridModel& grid, int row) {
    return Utf8Left(grid.Text(kPersonnelColumnPerNo, row), kKeyCharacters);
}

// Counts the Seç ticks. The commands use this count as the 100% mark of their progress bars.
int CountTicked(const GridModel& grid) {
    int ticked = 0;
    for (int r = 0; r < grid.RowCount(); ++r)
        if (grid.Checked(kPersonnelColumnSec, r)) ++ticked;
    return ticked;
}

// Per.No text -> first row holding it, so that a command looks a person up
// in constant time; rows a command appends are added as it goes.
class RowIndex {
  public:
    // Indexes every current row under its full Per.No text. The callers look up the cut form, so a
    // full text longer than the cut form is not found under it.
    explicit RowIndex(const GridModel& grid) {
        rows_.reserve(static_cast<size_t>(grid.RowCount()));
        for (int r = 0; r < grid.RowCount(); ++r) Add(grid.Text(kPersonnelColumnPerNo, r), r);
    }
    void Add(const std::string& perNo, int row) {
        rows_.emplace(perNo, row);
    }  // the first row wins
    int Find(const std::string& key) const {
        const auto it = rows_.find(key);
        // Returns -1 when the key is absent; callers then append a row and Add it.
        return it == rows_.end() ? -1 : it->second;
    }

  private:
    // Row indexes stay right only while the grid just grows. The commands that hold a RowIndex
    // only append rows, never delete or sort them.
    std::unordered_map<std::string, int> rows_;
};

// The cells of a grid, to put back when a command's store writes are refused.
class GridSnapshot {
  public:
    // Holds its own GridCell for every cell of every row, so later edits to the grid do not change
    // what RestoreTo puts back.
    explicit GridSnapshot(const GridModel& grid) {
        rows_.resize(static_cast<size_t>(grid.RowCount()));
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 0; c < grid.ColumnCount(); ++c)
                rows_[static_cast<size_t>(r)].push_back(grid.Cell(c, r));
    }
    void RestoreTo(GridModel& grid) const { Refill(grid, rows_); }

    // Clears the grid and appends one row per saved row. Text, tick and background are set only
    // when present, so those parts of a cell keep what AppendRows gave the new row. The value is
    // always set.
    static void Refill(GridModel& grid, const std::vector<std::vector<GridCell>>& rows) {
        grid.Clear();
        grid.AppendRows(static_cast<int>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const GridCell& cell = rows[r][c];
                const int column = static_cast<int>(c);
                const int row = static_cast<int>(r);
                if (!cell.text.empty()) grid.SetText(column, row, cell.text);
                if (cell.checked) grid.SetChecked(column, row, true);
                grid.SetValue(column, row, cell.value);
                if (cell.background) grid.SetBackground(column, row, *cell.background);
            }
        }
    }

  private:
    std::vector<std::vector<GridCell>> rows_;
};

// Removes the marked rows. Deleting many rows one at a time from the top of
// a long grid moves the rows below each time, so those are rebuilt in one pass.
void RemoveRows(GridModel& grid, const std::vector<bool>& remove) {
    size_t removed = 0;
    for (bool r : remove) removed += r ? 1 : 0;
    if (removed == 0) return;
    // Fewer than 32 marks: rows are deleted from the bottom up, so the marks above still point at
    // the right rows. For example, with rows 2 and 5 marked, row 5 goes first and row 2 is still
    // at index 2.
    if (removed < kSingleRowDeletes) {
        for (int r = static_cast<int>(remove.size()) - 1; r >= 0; --r)
            if (remove[static_cast<size_t>(r)]) grid.DeleteRow(r);
        return;
    }
    // From 32 marks up, the cells of the unmarked rows are copied and the grid is refilled once.
    // This costs one pass, however many rows go.
    std::vector<std::vector<GridCell>> kept;
    kept.reserve(remove.size() - removed);
    for (int r = 0; r < grid.RowCount(); ++r) {
        // Grid rows past the end of remove count as unmarked and are kept.
        if (static_cast<size_t>(r) < remove.size() && remove[static_cast<size_t>(r)]) continue;
        std::vector<GridCell> cells;
        cells.reserve(static_cast<size_t>(grid.ColumnCount()));
        for (int c = 0; c < grid.ColumnCount(); ++c) cells.push_back(grid.Cell(c, r));
        kept.push_back(std::move(cells));
    }
    GridSnapshot::Refill(grid, kept);
}

// Used by commands that need no terminal call per row. The batch stays empty, RunPersonnelCalls is
// skipped, and finish gets an empty span of outcomes.
std::vector<PersonnelCall> NoCalls(int) { return {}; }

// Builds the same seven columns for both grids. The store flag changes the Kart no caption, turns
// Parmak izi from a Text column into a Picture column, and is passed to MakeColumn for the others.
std::vector<GridColumn> PersonnelColumns(bool store) {
    std::vector<std::string> privileges(std::begin(kPrivilegeNames), std::end(kPrivilegeNames));
    return {
        MakeColumn("Per.No", ColumnKind::Text, 57, false, Alignment::Left, store),
        MakeColumn("İsim", ColumnKind::Text, 64, store),
        MakeColumn("Yetki", ColumnKind::DropDown, 57, store, Alignment::Left, false,
                   std::move(privileges)),
        MakeColumn(store ? "Kart no" : "Kart No", ColumnKind::Text, 63, store),
        MakeColumn("Şifre", ColumnKind::Text, 44, store),
        MakeColumn("Parmak izi", store ? ColumnKind::Picture : ColumnKind::Text, 70, false,
                   Alignment::Centre),
        MakeColumn("Seç", ColumnKind::Check, 41, true, Alignment::Centre, !store),
    };
}

}  // namespace

std::string TerminalLostMessage(const LinkFailure& failure) {
    std::string text = "Cihazla bağlantı kesildi";
    // The failure text is added in parentheses only when failure tests true.
    if (failure) text += " (" + LinkFailureText(failure) + ")";
    return text + ". İşaretli kalan satırlar işlenmedi.";
}

std::string TerminalLoadMessage(const LinkFailure& failure, int read, int counted) {
    std::string text = "Cihazdaki personel listesi okunamadı";
    // When some users were read, the partial-list message is used instead, with the read and
    // counted numbers, for example "40 / 120".
    if (read > 0)
        text = "Cihazdaki personel listesi yarım kaldı: " + std::to_string(read) + " / " +
               std::to_string(counted) + " kişi okundu";
    if (failure) text += " (" + LinkFailureText(failure) + ")";
    return text + ".";
}

std::string TerminalRefusedMessage(int rows) {
    return "Cihaz " + std::to_string(rows) +
           " kişiyi kabul etmedi; bu satırlar işaretli bırakıldı.";
}

std::vector<GridColumn> TerminalGridColumns() { return PersonnelColumns(false); }
std::vector<GridColumn> StoreGridColumns() { return PersonnelColumns(true); }

PersonnelCommands::PersonnelCommands(GridModel& grid, GridModel& griddisk, PersonnelStore& store,
                                     TerminalLink& link, ConnectionState& state,
                                     PersonnelView& view)
    : grid_(grid), griddisk_(griddisk), store_(store), link_(link), state_(state), view_(view) {}

// --- window ------------------------------------------------------------------

void PersonnelCommands::ConnectTerminal() {
    // Set before connecting, so Release still closes the store and clears the grids after a failed
    // connection closed the window.
    shown_ = true;
    if (!ConnectFromLinkParameters(link_, state_,
                                   [this](const std::string& text) { view_.ShowMessage(text); }))
        view_.CloseWindow();
    view_.HideProgress();
}

void PersonnelCommands::LoadBothLists() {
    // Loads once per opening: becoming active again adds no rows.
    if (!state_.personnelConnected || loaded_) return;
    loaded_ = true;
    view_.RepaintTerminalGrid();
    view_.RepaintStoreGrid();
    // The terminal list is loaded before the store list; LoadStoreList opens the store.
    LoadTerminalList();
    LoadStoreList();
    view_.HideProgress();
    // Only a non-empty grid is scrolled back to its first row.
    if (griddisk_.RowCount() > 0) view_.ScrollStoreTo(0);
    if (grid_.RowCount() > 0) view_.ScrollTerminalTo(0);
}

void PersonnelCommands::LoadTerminalList() {
    const int32_t m = state_.currentMachineNumber;
    view_.ShowProgress(kLoadingTerminalCaption);
    view_.SetProgress(0);
    userCount_ = 0;  // a terminal that does not answer has no users to show
    // userCount_ was zeroed just before, so a failed status read leaves 0 and the loop reads
    // nobody.
    link_.GetStatusValue(m, kStatusUserCount, userCount_);
    // When LoadUserIds fails, complete is false, the loop never runs, and the message at the end
    // reports the failure.
    bool complete = link_.LoadUserIds(m);
    LinkFailure failure = link_.LastFailure();
    int read = 0;
    // b counts users from 1 up to the counted number; it drives the repaint rhythm and the
    // progress.
    for (int32_t b = 1; complete && b <= userCount_; ++b) {
        int32_t number = 0;
        std::string name, password;
        int32_t privilege = 0;
        bool enabled = true;
        // A terminal that delivers fewer users than it counted ends the
        // list; one that went away meanwhile is told to the user.
        if (!link_.NextUserId(m, number, name, password, privilege, enabled)) {
            if (!link_.IsConnected()) {
                complete = false;
                failure = link_.LastFailure();
            }
            break;
        }
        // What the list delivered stands when the detailed read is refused,
        // but not when the terminal is gone.
        if (!link_.ReadUserInfo(m, number, name, password, privilege, enabled) &&
            !link_.IsConnected()) {
            complete = false;
            failure = link_.LastFailure();
            break;
        }
        const int row = grid_.RowCount();
        grid_.AppendRows(1);
        grid_.SetText(kPersonnelColumnPerNo, row, PersonnelKey(number));
        grid_.SetText(kPersonnelColumnIsim, row, name);
        grid_.SetText(kPersonnelColumnYetki, row, PrivilegeName(privilege));
        grid_.SetText(kPersonnelColumnSifre, row, password);
        ColourTerminalRow(row);
        ++read;
        // The grid scrolls and paints at its own pace (a frame at most), not
        // once per row.
        view_.ScrollTerminalTo(row);
        // Repaints at b = 1, 11, 21 and so on.
        if (b % 10 == 1) view_.RepaintTerminalGrid();
        view_.SetProgress(ProgressPercent(b, userCount_));
        view_.RepaintProgress();
    }
    // Rows are recoloured after sorting because the sort moves rows away from the colour of their
    // old index.
    grid_.SortByColumn(kPersonnelColumnPerNo, false);
    ColourAllTerminalRows();
    view_.RepaintTerminalGrid();
    // The load message appears only when the list was cut short or never read.
    if (!complete) view_.ShowMessage(TerminalLoadMessage(failure, read, userCount_));
}

void PersonnelCommands::LoadStoreList() {
    store_.OpenStore();
    view_.RepaintTerminalGrid();
    view_.ShowProgress(kLoadingStoreCaption);
    const std::vector<std::string> keys = store_.ReadPersonnelList();
    const auto n = static_cast<int64_t>(keys.size());
    for (int c = 0; c < static_cast<int>(keys.size()); ++c) {
        // Progress is set from c before row c is added, so the last of 100 rows shows 99 of 100
        // until HideProgress.
        view_.SetProgress(ProgressPercent(c, n));
        view_.RepaintProgress();
        const std::string& key = keys[static_cast<size_t>(c)];
        const PersonRecord person = store_.ReadPerson(key);
        // Row c is filled by index, which matches the row just appended only while griddisk_
        // started empty, as it is after Release.
        griddisk_.AppendRows(1);
        griddisk_.SetText(kPersonnelColumnPerNo, c, key);
        griddisk_.SetText(kPersonnelColumnIsim, c, person.isim);
        griddisk_.SetText(kPersonnelColumnYetki, c, person.yetki);
        griddisk_.SetText(kPersonnelColumnKartNo, c, person.kartno);
        griddisk_.SetText(kPersonnelColumnSifre, c, person.sifre);
        griddisk_.SetValue(kPersonnelColumnParmakIzi, c, person.fingerprintMark);
        view_.ScrollStoreTo(c);
        if (c % 10 == 1) view_.RepaintStoreGrid();
    }
    ColourAllStoreRows();
    view_.RepaintStoreGrid();
    // DeleteTickedInStore does nothing until this flag is set.
    storeLoaded_ = true;
}

void PersonnelCommands::Release() {
    // Only a window that was shown is released. The flags are reset so the next LoadBothLists
    // reads both lists again.
    if (!shown_) return;
    shown_ = false;
    loaded_ = false;
    storeLoaded_ = false;
    store_.CloseStore();
    // The link is disconnected only if it was connected.
    if (state_.personnelConnected) link_.Disconnect();
    grid_.Clear();
    griddisk_.Clear();
}

void PersonnelCommands::Exit() {
    Release();
    view_.CloseWindow();
}

void PersonnelCommands::StoreEditedCell(int column, int row) {
    // Only the İsim to Şifre columns go to the store; edits in Per.No, Parmak izi or Seç are not
    // written. The key is the full Per.No text of the row.
    if (column < kPersonnelColumnIsim || column > kPersonnelColumnSifre) return;
    store_.WritePersonField(griddisk_.Text(kPersonnelColumnPerNo, row),
                            kFieldOfColumn[column - kPersonnelColumnIsim],
                            griddisk_.Text(column, row));
}

void PersonnelCommands::RecolourTerminalRows() {
    ColourAllTerminalRows();
    view_.RepaintTerminalGrid();
}

void PersonnelCommands::RecolourStoreRows() {
    ColourAllStoreRows();
    view_.RepaintStoreGrid();
}

// --- selection ---------------------------------------------------------------

void PersonnelCommands::SetAllTicks(GridModel& grid, const std::function<bool(bool)>& tick) {
    // tick maps each row's old tick to its new one; the repaint picks the grid by comparing
    // addresses.
    for (int r = 0; r < grid.RowCount(); ++r)
        grid.SetChecked(kPersonnelColumnSec, r, tick(grid.Checked(kPersonnelColumnSec, r)));
    if (&grid == &grid_)
        view_.RepaintTerminalGrid();
    else
        view_.RepaintStoreGrid();
}

void PersonnelCommands::TickAllTerminalRows() {
    SetAllTicks(grid_, [](bool) { return true; });
}
void PersonnelCommands::UntickAllTerminalRows() {
    SetAllTicks(grid_, [](bool) { return false; });
}
void PersonnelCommands::InvertTerminalTicks() {
    SetAllTicks(grid_, [](bool on) { return !on; });
}
void PersonnelCommands::TickAllStoreRows() {
    SetAllTicks(griddisk_, [](bool) { return true; });
}
void PersonnelCommands::UntickAllStoreRows() {
    SetAllTicks(griddisk_, [](bool) { return false; });
}
void PersonnelCommands::InvertStoreTicks() {
    SetAllTicks(griddisk_, [](bool on) { return !on; });
}

// --- shared routines -----------------------------------------------------------

void PersonnelCommands::ColourTerminalRow(int row) {
    // Even rows get one colour and odd rows the other, across kPersonnelColumnCount columns, so
    // colours depend on the row index alone.
    grid_.SetRowBackground(row, row % 2 == 0 ? kPersonnelEvenRowColour : kPersonnelOddRowColour,
                           kPersonnelColumnCount);
}

void PersonnelCommands::ColourStoreRow(int row) {
    griddisk_.SetRowBackground(row, row % 2 == 0 ? kPersonnelEvenRowColour : kPersonnelOddRowColour,
                               kPersonnelColumnCount);
}

void PersonnelCommands::ColourAllTerminalRows() {
    for (int r = 0; r < grid_.RowCount(); ++r) ColourTerminalRow(r);
}

void PersonnelCommands::ColourAllStoreRows() {
    for (int r = 0; r < griddisk_.RowCount(); ++r) ColourStoreRow(r);
}

void PersonnelCommands::AddPersonFromTerminalRow(int32_t number, int terminalRow,
                                                 int templateIndex) {
    // Writes the list line, then the four fields, then appends a PC row. templateIndex >= 0 marks
    // the row with the fingerprint picture; the callers pass -1 or the last stored template slot.
    const std::string key = grid_.Text(kPersonnelColumnPerNo, terminalRow);
    // The list line names the same key as the section, even for a row whose
    // Per.No is not the usual form of its number.
    if (key == PersonnelKey(number))
        store_.AppendPersonnelNumber(number);
    else
        store_.AppendPersonnelKey(key);
    for (int c = kPersonnelColumnIsim; c <= kPersonnelColumnSifre; ++c)
        store_.WritePersonField(key, kFieldOfColumn[c - kPersonnelColumnIsim],
                                grid_.Text(c, terminalRow));
    const int row = griddisk_.RowCount();
    griddisk_.AppendRows(1);
    griddisk_.SetText(kPersonnelColumnPerNo, row, key);
    // The PC row shows what the store holds, as the next load would.
    for (int c = kPersonnelColumnIsim; c <= kPersonnelColumnSifre; ++c)
        griddisk_.SetText(c, row,
                          store_.ReadPersonField(key, kFieldOfColumn[c - kPersonnelColumnIsim]));
    if (templateIndex >= 0) griddisk_.SetValue(kPersonnelColumnParmakIzi, row, kFingerprintPicture);
    ColourStoreRow(row);
}

int PersonnelCommands::FindTerminalRow(std::string_view key) const {
    // A linear scan by exact full text, returning the first matching row or -1.
    for (int r = 0; r < grid_.RowCount(); ++r)
        if (grid_.Text(kPersonnelColumnPerNo, r) == key) return r;
    return -1;
}

void PersonnelCommands::CopyTextsToTerminalRow(int pcRow, int terminalRow) {
    // Copies the columns from Per.No through Şifre by index; Parmak izi and Seç of the terminal
    // row are left alone.
    for (int c = kPersonnelColumnPerNo; c <= kPersonnelColumnSifre; ++c)
        grid_.SetText(c, terminalRow, griddisk_.Text(c, pcRow));
}

void PersonnelCommands::RunStoreCommand(const std::function<void()>& body) {
    // Both grids are snapshotted before body runs, so a refused commit can undo every grid change
    // body made.
    const GridSnapshot terminalBefore(grid_);
    const GridSnapshot storeBefore(griddisk_);
    auto restore = [&] {
        terminalBefore.RestoreTo(grid_);
        storeBefore.RestoreTo(griddisk_);
        view_.RepaintTerminalGrid();
        view_.RepaintStoreGrid();
    };
    PersonnelStore::Batch batch(store_);
    try {
        body();
    } catch (...) {
        // Keep the rows finished before the error, if the store takes them.
        try {
            batch.Commit();
        } catch (const AppError&) {
            restore();
        }
        throw;
    }
    try {
        // When body succeeds but Commit throws an AppError, the grids are restored and the error
        // propagates.
        batch.Commit();
    } catch (const AppError&) {
        restore();
        throw;
    }
}

// --- the copy skeleton ----------------------------------------------------------------

bool PersonnelCommands::RunCopy(
    GridModel& from, const std::function<std::vector<PersonnelCall>(int row)>& calls,
    const std::function<RowEnd(int row, std::span<const CallOutcome>)>& finish) {
    // Sends the terminal calls of each step in one RunPersonnelCalls, then calls finish for each
    // row with its slice of the outcomes. Returns false after showing the lost-link message when
    // the terminal went away; otherwise returns true or rethrows.
    const int32_t m = state_.currentMachineNumber;
    const int total = CountTicked(from);
    int done = 0;
    int next = 0;
    // Each row's slice of batch. For rows with 2, 1 and 3 calls, firstCall is 0, 2 and 3.
    struct Pending {
        int row;
        size_t firstCall;
        size_t callCount;
    };
    std::vector<Pending> rows;
    std::vector<PersonnelCall> batch;
    std::vector<CallOutcome> outcomes;
    // Finishes the rows whose outcomes are all in; false at the first row
    // the link did not carry (the terminal went away).
    const auto finishRows = [&]() {
        for (const Pending& p : rows) {
            // A short outcomes list stops finishing at this row. The rows after it keep their
            // ticks, and the throwing path then rethrows.
            if (p.firstCall + p.callCount > outcomes.size()) return true;  // the link threw
            const std::span<const CallOutcome> mine(outcomes.data() + p.firstCall, p.callCount);
            // A NotDone outcome means the link did not carry this call, so the row and all rows
            // after it stay ticked.
            if (std::find(mine.begin(), mine.end(), CallOutcome::NotDone) != mine.end())
                return false;
            const RowEnd end = finish(p.row, mine);
            if (end == RowEnd::TerminalLost) return false;
            ++done;
            // Kept rows count toward progress but stay ticked; only Done unticks a row.
            if (end == RowEnd::Done) from.SetChecked(kPersonnelColumnSec, p.row, false);
            view_.SetProgress(ProgressPercent(done, total));
            view_.RepaintProgress();
            if (&from == &grid_)
                view_.RepaintTerminalGrid();
            else
                view_.RepaintStoreGrid();
        }
        return true;
    };
    while (next < from.RowCount()) {
        rows.clear();
        batch.clear();
        outcomes.clear();
        // A row that cannot be asked for (a Per.No that is no number) ends
        // the command after the rows before it.
        std::exception_ptr stop;
        size_t bytes = 0;
        // next advances over unticked rows too. A step ends at the end of the grid or at either
        // limit.
        for (; next < from.RowCount() && rows.size() < kRowsPerStep && bytes < kBytesPerStep;
             ++next) {
            if (!from.Checked(kPersonnelColumnSec, next)) continue;
            try {
                std::vector<PersonnelCall> mine = calls(next);
                for (const PersonnelCall& call : mine) bytes += CallBytes(call);
                rows.push_back({next, batch.size(), mine.size()});
                std::move(mine.begin(), mine.end(), std::back_inserter(batch));
            } catch (...) {
                stop = std::current_exception();
                break;
            }
        }
        // With an empty batch, as with NoCalls, the link is never called.
        if (!batch.empty()) {
            try {
                link_.RunPersonnelCalls(m, batch, outcomes);
            } catch (...) {
                // The rows whose outcomes came back before the throw are finished and unticked
                // first.
                finishRows();
                throw;
            }
        }
        if (!finishRows()) {
            view_.ShowMessage(TerminalLostMessage(link_.LastFailure()));
            return false;
        }
        // The calls error is rethrown only after the rows before the failing row were finished.
        if (stop) std::rethrow_exception(stop);
    }
    return true;
}

// --- personnel information -------------------------------------------------------

void PersonnelCommands::CopyPersonnelToStore() {
    view_.ShowProgress(kPersonnelToStoreCaption);
    view_.SetProgress(0);
    // With NoCalls, each ticked terminal row goes straight to the callback. The callback updates
    // the PC row whose key matches the first 10 characters, or appends a PC row when none matches.
    RunStoreCommand([&] {
        RowIndex pcRows(griddisk_);
        RunCopy(grid_, NoCalls, [&](int i, std::span<const CallOutcome>) {
            const std::string perNo = grid_.Text(kPersonnelColumnPerNo, i);
            const int32_t number = StrToInt(perNo);
            // An empty PC grid skips the lookup.
            const int p =
                griddisk_.RowCount() == 0 ? -1 : pcRows.Find(Utf8Left(perNo, kKeyCharacters));
            if (p >= 0) {
                for (int c = kPersonnelColumnIsim; c <= kPersonnelColumnSifre; ++c)
                    store_.WritePersonField(perNo, kFieldOfColumn[c - kPersonnelColumnIsim],
                                            grid_.Text(c, i));
                // The PC row takes the full terminal Per.No text, and its fields are read back
                // from the store.
                griddisk_.SetText(kPersonnelColumnPerNo, p, perNo);
                for (int c = kPersonnelColumnIsim; c <= kPersonnelColumnSifre; ++c)
                    griddisk_.SetText(
                        c, p,
                        store_.ReadPersonField(perNo, kFieldOfColumn[c - kPersonnelColumnIsim]));
            } else {
                AddPersonFromTerminalRow(number, i, -1);
                const int added = griddisk_.RowCount() - 1;
                // The new row is indexed, so a later terminal row with the same key in this
                // command updates it rather than appending a second one.
                pcRows.Add(griddisk_.Text(kPersonnelColumnPerNo, added), added);
            }
            view_.RepaintStoreGrid();
            return RowEnd::Done;
        });
    });
    // Reached only when no exception left RunStoreCommand.
    view_.HideProgress();
}

void PersonnelCommands::CopyPersonnelToTerminal() {
    view_.ShowProgress(kPersonnelToTerminalCaption);
    view_.SetProgress(0);
    // With no PC rows there is nothing to send; the progress bar is hidden again.
    if (griddisk_.RowCount() == 0) {
        view_.HideProgress();
        return;
    }
    const int32_t m = state_.currentMachineNumber;
    RowIndex terminalRows(grid_);
    int refused = 0;
    const bool whole = RunCopy(
        griddisk_,
        [&](int i) {
            // The terminal number comes from the full Per.No text. Name and password are cut to 8
            // and 5 characters before sending.
            const int32_t number = StrToInt(griddisk_.Text(kPersonnelColumnPerNo, i));
            // An unknown Yetki text is sent as "Normal", never as the
            // privilege of the person before.
            return std::vector<PersonnelCall>{PersonnelCall::WriteUser(
                number, Utf8Left(griddisk_.Text(kPersonnelColumnIsim, i), kSentNameCharacters),
                Utf8Left(griddisk_.Text(kPersonnelColumnSifre, i), kSentPasswordCharacters),
                PrivilegeNumber(griddisk_.Text(kPersonnelColumnYetki, i)), true)};
        },
        [&](int i, std::span<const CallOutcome> outcome) {
            // A person the terminal did not take is not shown as sent.
            if (outcome[0] != CallOutcome::Done) {
                ++refused;
                return RowEnd::Kept;
            }
            const std::string perNo = griddisk_.Text(kPersonnelColumnPerNo, i);
            // The terminal row is found by the first 10 characters; without a match a row is
            // appended and indexed.
            int p = terminalRows.Find(Utf8Left(perNo, kKeyCharacters));
            if (p < 0) {
                p = grid_.RowCount();
                grid_.AppendRows(1);
                CopyTextsToTerminalRow(i, p);
                terminalRows.Add(grid_.Text(kPersonnelColumnPerNo, p), p);
            } else {
                CopyTextsToTerminalRow(i, p);
            }
            ColourTerminalRow(p);
            // The row just written, rather than the one at the PC row's index.
            view_.ScrollTerminalTo(p);
            view_.RepaintTerminalGrid();
            return RowEnd::Done;
        });
    // When the link was lost, RunCopy already showed its message; the progress bar stays and the
    // user count is not read again.
    if (!whole) return;
    // userCount_ is read again after the writes.
    link_.GetStatusValue(m, kStatusUserCount, userCount_);
    view_.HideProgress();
    if (refused > 0) view_.ShowMessage(TerminalRefusedMessage(refused));
}

// --- fingerprint templates ---------------------------------------------------------

void PersonnelCommands::CopyTemplatesToStore() {
    const int32_t m = state_.currentMachineNumber;
    view_.ShowProgress(kTemplatesToStoreCaption);
    view_.SetProgress(0);
    // Without the templates, a template missing cannot be told from a
    // terminal gone: then nothing is stored.
    if (!link_.LoadAllTemplates(m) && !link_.IsConnected()) {
        view_.ShowMessage(TerminalLostMessage(link_.LastFailure()));
        return;
    }
    bool whole = true;
    RunStoreCommand([&] {
        RowIndex pcRows(griddisk_);
        // NoCalls again: the template reads happen in the callback, directly over the link.
        whole = RunCopy(grid_, NoCalls, [&](int p, std::span<const CallOutcome>) {
            const std::string perNo = grid_.Text(kPersonnelColumnPerNo, p);
            const std::string key = Utf8Left(perNo, kKeyCharacters);
            const int32_t number = StrToInt(key);
            // All ten reads first: a link that fails half-way leaves no
            // half-stored person behind.
            std::vector<std::string> templates;
            for (int32_t finger = 0; finger < kTemplateSlots; ++finger) {
                std::string text;
                int32_t length = 0;
                if (!link_.ReadFingerTemplate(m, number, finger, text, length) &&
                    !link_.IsConnected())
                    return RowEnd::TerminalLost;
                // Only texts that IsTemplateText accepts are kept. A failed read while the link is
                // up just skips that finger.
                if (IsTemplateText(text)) templates.push_back(std::move(text));
            }
            // Templates are stored packed into slots 0 to k. For example, templates on fingers 1
            // and 6 go to slots 0 and 1, with k = 1; with none, k is -1.
            const int k = static_cast<int>(templates.size()) - 1;
            for (int slot = 0; slot <= k; ++slot)
                store_.WriteTemplate(perNo, slot, templates[static_cast<size_t>(slot)]);

            const int found = pcRows.Find(key);
            if (found >= 0) {
                if (k >= 0)
                    griddisk_.SetValue(kPersonnelColumnParmakIzi, found, kFingerprintPicture);
            } else if (griddisk_.RowCount() > 0 || k >= 0) {
                AddPersonFromTerminalRow(number, p, k);
                const int added = griddisk_.RowCount() - 1;
                pcRows.Add(griddisk_.Text(kPersonnelColumnPerNo, added), added);
                view_.RepaintStoreGrid();
            }
            view_.ScrollTerminalTo(p);
            return RowEnd::Done;
        });
    });
    // The progress bar stays after a lost link or an exception.
    if (whole) view_.HideProgress();
}

void PersonnelCommands::CopyTemplatesToTerminal() {
    view_.ShowProgress(kTemplatesToTerminalCaption);
    view_.SetProgress(0);
    RowIndex terminalRows(grid_);
    int refused = 0;
    // Whether each row's person had to be created first.
    std::vector<bool> created(static_cast<size_t>(griddisk_.RowCount()), false);
    const bool whole = RunCopy(
        griddisk_,
        [&](int i) {
            const std::string key = KeyOf(griddisk_, i);
            const int32_t number = StrToInt(key);
            std::vector<PersonnelCall> calls;
            // A person missing from the terminal grid gets a WriteUser call first. Its name and
            // password are sent as they stand in the PC grid.
            const bool listed = terminalRows.Find(key) >= 0;
            created[static_cast<size_t>(i)] = !listed;
            if (!listed)
                calls.push_back(PersonnelCall::WriteUser(
                    number, griddisk_.Text(kPersonnelColumnIsim, i),
                    griddisk_.Text(kPersonnelColumnSifre, i),
                    PrivilegeNumber(griddisk_.Text(kPersonnelColumnYetki, i)), true));
            // Found templates are renumbered from finger 0. For example, slots 0 and 3 holding
            // templates are sent as fingers 0 and 1.
            int32_t finger = -1;
            for (int q = 0; q < kTemplateSlots; ++q) {
                std::string text = store_.ReadTemplate(key, q);
                if (IsTemplateText(text))
                    calls.push_back(
                        PersonnelCall::WriteTemplate(number, ++finger, std::move(text)));
            }
            return calls;
        },
        [&](int i, std::span<const CallOutcome> outcomes) {
            // A person created now gets a row once the terminal took it.
            if (created[static_cast<size_t>(i)] && outcomes[0] == CallOutcome::Done) {
                const int t = grid_.RowCount();
                grid_.AppendRows(1);
                CopyTextsToTerminalRow(i, t);
                terminalRows.Add(grid_.Text(kPersonnelColumnPerNo, t), t);
                ColourTerminalRow(t);
                view_.RepaintTerminalGrid();
            }
            // Every call must be Done for the row to be unticked. A row with no calls and no
            // creation has an empty span and counts as Done.
            if (std::all_of(outcomes.begin(), outcomes.end(),
                            [](CallOutcome o) { return o == CallOutcome::Done; }))
                return RowEnd::Done;
            ++refused;
            return RowEnd::Kept;
        });
    if (!whole) return;
    view_.HideProgress();
    if (refused > 0) view_.ShowMessage(TerminalRefusedMessage(refused));
}

// --- deleting ------------------------------------------------------------------------

void PersonnelCommands::DeleteTicked() {
    // The store is touched only when the terminal deletion returned true; a lost link or an
    // exception leaves the store as it was.
    if (DeleteTickedOnTerminal()) DeleteTickedInStore();
}

bool PersonnelCommands::DeleteTickedOnTerminal() {
    view_.ShowProgress(kDeletingOnTerminalCaption);
    view_.SetProgress(0);
    const int32_t m = state_.currentMachineNumber;
    const int64_t selected = CountTicked(grid_);
    int64_t steps = 0;
    // Deleted users leave the grid together at the end (or when the link
    // fails), which keeps the command linear in the number of rows.
    std::vector<bool> deleted(static_cast<size_t>(grid_.RowCount()), false);
    const auto removeDeleted = [&] {
        RemoveRows(grid_, deleted);
        ColourAllTerminalRows();
        view_.RepaintTerminalGrid();
    };
    std::vector<int> rows;
    std::vector<PersonnelCall> batch;
    std::vector<CallOutcome> outcomes;
    // Each user takes one DeleteTemplate call per finger, then DeleteUser.
    constexpr size_t kCallsPerUser = kTemplateSlots + 1;
    // The rows whose eleven calls all came back: a refusal (no template on
    // a finger, a user already gone) still deletes the row.
    const auto takeOutcomes = [&] {
        for (size_t k = 0; k < rows.size(); ++k) {
            // Row k of the step starts at k * kCallsPerUser; with eleven calls per user, k = 2
            // starts at 22.
            const size_t first = k * kCallsPerUser;
            // Outcomes that stop short of this row's calls end the pass. Returning true leaves the
            // throwing path to rethrow.
            if (first + kCallsPerUser > outcomes.size()) return true;
            if (std::find(outcomes.begin() + static_cast<std::ptrdiff_t>(first),
                          outcomes.begin() + static_cast<std::ptrdiff_t>(first + kCallsPerUser),
                          CallOutcome::NotDone) !=
                outcomes.begin() + static_cast<std::ptrdiff_t>(first + kCallsPerUser))
                return false;
            const int i = rows[k];
            for (int32_t finger = 0; finger < kTemplateSlots; ++finger) {
                ++steps;
                // Each deleted user advances progress by kTemplateSlots steps out of selected *
                // kTemplateSlots. With 4 selected users and ten slots, the total is 40 and each
                // user adds 10.
                view_.SetProgress(ProgressPercent(steps, selected * kTemplateSlots));
                view_.RepaintProgress();
            }
            deleted[static_cast<size_t>(i)] = true;
            grid_.SetChecked(kPersonnelColumnSec, i, false);
            view_.RepaintTerminalGrid();
        }
        return true;
    };
    int next = 0;
    while (next < grid_.RowCount()) {
        rows.clear();
        batch.clear();
        outcomes.clear();
        std::exception_ptr stop;
        // The step is limited by rows only, not by bytes.
        for (; next < grid_.RowCount() && rows.size() < kRowsPerStep; ++next) {
            if (!grid_.Checked(kPersonnelColumnSec, next)) continue;
            int32_t number = 0;
            try {
                number = StrToInt(KeyOf(grid_, next));
            } catch (...) {
                stop = std::current_exception();
                break;
            }
            rows.push_back(next);
            for (int32_t finger = 0; finger < kTemplateSlots; ++finger)
                batch.push_back(PersonnelCall::DeleteTemplate(number, finger));
            batch.push_back(PersonnelCall::DeleteUser(number));
        }
        try {
            if (!batch.empty()) link_.RunPersonnelCalls(m, batch, outcomes);
        } catch (...) {
            // Before rethrowing, the users the link did delete are removed from the grid.
            takeOutcomes();
            removeDeleted();
            throw;
        }
        if (!takeOutcomes()) {
            removeDeleted();
            view_.ShowMessage(TerminalLostMessage(link_.LastFailure()));
            return false;
        }
        // A Per.No that could not be read as a number ends the command after the rows before it
        // were removed.
        if (stop) {
            removeDeleted();
            std::rethrow_exception(stop);
        }
    }
    // Rows are removed once at the end, then all rows are recoloured for their new indexes.
    removeDeleted();
    view_.HideProgress();
    return true;
}

void PersonnelCommands::DeleteTickedInStore() {
    if (!storeLoaded_) return;
    view_.ShowProgress(kDeletingInStoreCaption);
    view_.SetProgress(0);
    const int selected = CountTicked(griddisk_);
    // Each ticked person is erased by the full Per.No text. The kept rows' cut keys become the new
    // personnel list, and the erased rows leave the grid in one RemoveRows.
    RunStoreCommand([&] {
        int done = 0;
        std::vector<std::string> kept;
        std::vector<bool> erased(static_cast<size_t>(griddisk_.RowCount()), false);
        for (int i = 0; i < griddisk_.RowCount(); ++i) {
            if (griddisk_.Checked(kPersonnelColumnSec, i)) {
                store_.ErasePerson(griddisk_.Text(kPersonnelColumnPerNo, i));
                ++done;
                view_.SetProgress(ProgressPercent(done, selected));
                view_.RepaintProgress();
                erased[static_cast<size_t>(i)] = true;
            } else {
                kept.push_back(KeyOf(griddisk_, i));
            }
        }
        store_.RebuildPersonnelList(kept);
        RemoveRows(griddisk_, erased);
        view_.RepaintStoreGrid();
    });
    // Recolouring is needed because removal shifts rows; it is skipped when the store command
    // throws.
    ColourAllStoreRows();
    view_.RepaintStoreGrid();
    view_.HideProgress();
}

}  // namespace aktarim
