/*
 * Exercises PersonnelCommands, which keeps a terminal grid and a PC grid in step with a
 * fingerprint terminal reached through a link, and with a personnel store made of a list file and
 * a details INI file. Each fixture wires an in-memory terminal behind FlakyLink, a store in a
 * temporary directory over a file system that can refuse writes to chosen paths, and FakeView,
 * which records the captions, progress steps, scrolls and messages the commands produce. Tests
 * seed the terminal with AddUser and the store with WriteStore, then call Open, which connects,
 * loads both grids and clears the link call log and the view record, so assertions see only the
 * command under test. Commands act on rows ticked in the Seç column. The checks cover grid
 * contents, row colours, files on disk and link calls in order, and how a refused write, a failing
 * link or a vanished terminal leaves ticks, rows and files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FailingFileSystem.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "personnel/PersonnelCommands.h"
#include "personnel/PersonnelStore.h"
#include "terminal/ConnectionRules.h"
#include "terminal/MemoryLink.h"

using namespace aktarim;
using aktarim::test::ReadAll;
using aktarim::test::WriteAll;

namespace {

// Short aliases for the column indices shared by both grids; kSec is the tick column that every
// transfer and delete command reads to pick its rows.
constexpr int kPerNo = kPersonnelColumnPerNo;
constexpr int kIsim = kPersonnelColumnIsim;
constexpr int kYetki = kPersonnelColumnYetki;
constexpr int kKartNo = kPersonnelColumnKartNo;
constexpr int kSifre = kPersonnelColumnSifre;
constexpr int kMark = kPersonnelColumnParmakIzi;
constexpr int kSec = kPersonnelColumnSec;

// A template text of n characters.
std::string Tpl(char c, size_t n = 40) { return std::string(n, c); }

// Stands in for Tpersonelform: records what the commands show.
class FakeView : public PersonnelView {
  public:
    // Set by the fixture so that CloseWindow can release the commands, the same path a real window
    // close takes.
    PersonnelCommands* commands = nullptr;
    std::vector<std::string> captions;
    // Every percentage passed to SetProgress, in order, so tests can compare whole step sequences
    // such as 0, 33, 67, 100.
    std::vector<int> progress;
    // True from ShowProgress until HideProgress; a command that throws midway leaves it true.
    bool progressVisible = false;
    std::vector<std::string> messages;
    // Counts close requests; Exit raises it, while a direct Release does not.
    int closed = 0;
    std::vector<int> terminalScrolls, storeScrolls;
    int terminalRepaints = 0, storeRepaints = 0;

    void ShowProgress(const std::string& caption) override {
        captions.push_back(caption);
        progressVisible = true;
    }
    void SetProgress(int percent) override { progress.push_back(percent); }
    void HideProgress() override { progressVisible = false; }
    void RepaintTerminalGrid() override { ++terminalRepaints; }
    void RepaintStoreGrid() override { ++storeRepaints; }
    void RepaintProgress() override {}
    void ScrollTerminalTo(int row) override { terminalScrolls.push_back(row); }
    void ScrollStoreTo(int row) override { storeScrolls.push_back(row); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // Mirrors the real window: asking it to close also calls Release, so a command that closes the
    // window releases the link and store through this path.
    void CloseWindow() override {
        ++closed;
        if (commands != nullptr) commands->Release();
    }
    // Clears only the per-command records; messages, the close count, repaint counts and
    // progressVisible carry over, so tests that check those reset or read them directly.
    void Forget() {
        captions.clear();
        progress.clear();
        terminalScrolls.clear();
        storeScrolls.clear();
    }
};

// A MemoryLink whose n-th call of one operation fails in the link itself.
class FlakyLink : public MemoryLink {
  public:
    using MemoryLink::MemoryLink;
    // Name of the operation to fail; only ReadFingerTemplate, WriteFingerTemplate and
    // DeleteFingerTemplate consult it.
    std::string failOperation;
    // One-based count of failOperation calls at which the link throws; 0 never fires, because the
    // counter is incremented before the compare and so is at least 1 there.
    int failAtCall = 0;
    // Added to the user count the terminal reports, to model a terminal whose count is larger than
    // the users it hands over.
    int32_t extraUsersCounted = 0;

    // Passes every status query through and inflates only a successful kStatusUserCount answer; a
    // failed query leaves the value as the base link set it.
    bool GetStatusValue(int32_t m, int32_t item, int32_t& value) override {
        const bool answered = MemoryLink::GetStatusValue(m, item, value);
        if (answered && item == kStatusUserCount) value += extraUsersCounted;
        return answered;
    }

    // Users the terminal says no to (a full terminal, a number it cannot hold).
    std::set<int32_t> refusedUsers;
    // A refused user number returns false before reaching the in-memory terminal, so nothing is
    // stored for it and the command sees a plain refusal, not an exception.
    bool WriteUserInfo(int32_t m, int32_t user, const std::string& name,
                       const std::string& password, int32_t privilege, bool enabled) override {
        if (refusedUsers.count(user) != 0) return false;
        return MemoryLink::WriteUserInfo(m, user, name, password, privilege, enabled);
    }

    // Each template operation counts toward the failure first, so on the failing call the throw
    // comes before the terminal is touched.
    bool ReadFingerTemplate(int32_t m, int32_t user, int32_t finger, std::string& text,
                            int32_t& length) override {
        MaybeFail("ReadFingerTemplate");
        return MemoryLink::ReadFingerTemplate(m, user, finger, text, length);
    }
    bool WriteFingerTemplate(int32_t m, int32_t user, int32_t finger,
                             const std::string& text) override {
        MaybeFail("WriteFingerTemplate");
        return MemoryLink::WriteFingerTemplate(m, user, finger, text);
    }
    bool DeleteFingerTemplate(int32_t m, int32_t user, int32_t finger) override {
        MaybeFail("DeleteFingerTemplate");
        return MemoryLink::DeleteFingerTemplate(m, user, finger);
    }

  private:
    // The name compare comes first, so calls made before failOperation is set are not counted;
    // seen_ is never reset, so failAtCall counts from the first matching call after the name is
    // set.
    void MaybeFail(const std::string& operation) {
        if (operation == failOperation && ++seen_ == failAtCall)
            throw AppError(ErrorKind::Terminal, "Terminal not answering");
    }
    int seen_ = 0;
};

// Fixture holding one terminal, link, store, view and command set; members are built in
// declaration order, so every object that commands binds to is declared before it.
class PersonnelTest : public testing::Test {
  protected:
    // Gives the shared connection state a network link setup before any command runs, and ties the
    // view to the commands so that a window close releases them.
    PersonnelTest() {
        state.link.linkType = 1;
        state.link.linkIpAddress = "127.0.0.1";
        state.link.linkIpPort = 4370;
        state.link.linkMachineNumber = 1;
        view.commands = &commands;
    }

    test::TempDir home;
    // Writes to any path containing its failPathContaining text fail; the refused-write tests use
    // it to stop the store partway.
    test::FailingFileSystem fs;
    MemoryTerminal terminal;
    FlakyLink link{terminal};
    ConnectionState state;
    // grid mirrors the terminal and griddisk the store, each with its own seven column
    // definitions.
    GridModel grid{TerminalGridColumns()};
    GridModel griddisk{StoreGridColumns()};
    PersonnelStore store{home.path(), fs};
    FakeView view;
    PersonnelCommands commands{grid, griddisk, store, link, state, view};

    // Seeds the in-memory terminal directly, without link calls, as an enabled user whose
    // templates are keyed by finger number.
    void AddUser(int32_t number, const std::string& name, int32_t privilege = 0,
                 const std::string& password = "",
                 const std::map<int32_t, std::string>& templates = {}) {
        terminal.WriteUser(number, name, password, privilege, true);
        for (const auto& [finger, text] : templates) terminal.WriteTemplate(number, finger, text);
    }
    // Creates the personel directory and writes the raw list file, and writes the details file
    // only when text is given, so a test can leave the details file absent.
    void WriteStore(const std::string& list, const std::string& details = "") {
        std::filesystem::create_directories(home.File("personel"));
        WriteAll(store.listPath(), list);
        if (!details.empty()) WriteAll(store.detailsPath(), details);
    }
    // Shows the window and loads both grids, then forgets what that showed.
    void Open() {
        commands.ConnectTerminal();
        commands.LoadBothLists();
        // Clearing here makes later checks of link.calls and of the view cover only what the test
        // itself triggers.
        link.calls.clear();
        view.Forget();
    }
    // Exit releases everything and empties both grids, so the following Open reloads from the
    // terminal and the disk, as a new window would.
    void Reopen() {
        commands.Exit();
        Open();
    }
    static void Tick(GridModel& g, std::initializer_list<int> rows) {
        // Only sets ticks; rows outside the list keep whatever tick they had.
        for (int r : rows) g.SetChecked(kSec, r, true);
    }
    static std::vector<std::string> Texts(const GridModel& g, int column) {
        std::vector<std::string> texts;
        for (int r = 0; r < g.RowCount(); ++r) texts.push_back(g.Text(column, r));
        return texts;
    }
    static std::vector<int> Values(const GridModel& g, int column) {
        std::vector<int> values;
        for (int r = 0; r < g.RowCount(); ++r) values.push_back(g.Value(column, r));
        return values;
    }
    static std::vector<bool> Ticks(const GridModel& g) {
        std::vector<bool> ticks;
        for (int r = 0; r < g.RowCount(); ++r) ticks.push_back(g.Checked(kSec, r));
        return ticks;
    }
    // Every row's colour over columns 0..6 alternates from the first row.
    static void ExpectAlternatingColours(const GridModel& g) {
        // Even rows use one background and odd rows the other, across every column below
        // kPersonnelColumnCount, whatever order the rows were sorted into.
        for (int r = 0; r < g.RowCount(); ++r)
            for (int c = 0; c < kPersonnelColumnCount; ++c)
                EXPECT_EQ(g.Background(c, r), r % 2 == 0 ? 0xFFFFE1u : 0xFFFFC5u)
                    << "row " << r << " column " << c;
    }
    std::string OnDisk(const std::string& section, const std::string& key) const {
        // Reads a key from the details file as it is on disk; "<missing>" stands for an absent key
        // or section, so it can be told apart from an empty value.
        return IniFile(store.detailsPath()).ReadString(section, key, "<missing>");
    }
    std::string List() const { return ReadAll(store.listPath()); }
    int CallCount(const std::string& operation) const {
        // Counts an operation name in the link's call log since the log was last cleared.
        return static_cast<int>(std::count(link.calls.begin(), link.calls.end(), operation));
    }
};

// --- columns -------------------------------------------------------------------

TEST(PersonnelColumns, HeadersKindsAndSortDirections) {
    // Both grids have seven columns with the same widths; they differ in which columns may be
    // edited, which column sorts descending, and how column 5 shows templates.
    const auto terminal = TerminalGridColumns();
    const auto pc = StoreGridColumns();
    ASSERT_EQ(terminal.size(), 7u);
    ASSERT_EQ(pc.size(), 7u);
    const std::array<const char*, 7> terminalHeaders = {"Per.No", "İsim",       "Yetki", "Kart No",
                                                        "Şifre",  "Parmak izi", "Seç"};
    const std::array<int, 7> widths = {57, 64, 57, 63, 44, 70, 41};
    for (size_t c = 0; c < 7; ++c) {
        EXPECT_EQ(terminal[c].header, terminalHeaders[c]);
        // Only the fourth header differs between the two sides, by letter case.
        EXPECT_EQ(pc[c].header, c == 3 ? "Kart no" : terminalHeaders[c]);
        EXPECT_EQ(terminal[c].width, widths[c]);
        EXPECT_EQ(pc[c].width, widths[c]);
        // Only ticks are editable on the terminal side; İsim to Şifre and the tick on the PC side.
        EXPECT_EQ(terminal[c].editable, c == 6) << c;
        EXPECT_EQ(pc[c].editable, (c >= 1 && c <= 4) || c == 6) << c;
        EXPECT_EQ(terminal[c].sortDescending, c == 6) << c;
        EXPECT_EQ(pc[c].sortDescending, c == 0) << c;
    }
    // Privilege numbers 0 to 3 map to these names by position, which the load and Gönder tests
    // rely on.
    const std::vector<std::string> privileges = {"Normal", "Kayıtçı", "Yetkili", "Supervizor"};
    EXPECT_EQ(terminal[2].kind, ColumnKind::DropDown);
    EXPECT_EQ(pc[2].items, privileges);
    EXPECT_EQ(terminal[5].kind, ColumnKind::Text);
    EXPECT_EQ(pc[5].kind, ColumnKind::Picture);
    EXPECT_EQ(pc[5].alignment, Alignment::Centre);
    EXPECT_EQ(terminal[6].kind, ColumnKind::Check);
    EXPECT_EQ(pc[6].alignment, Alignment::Centre);
}

// --- showing, loading, closing ---------------------------------------------------------

TEST_F(PersonnelTest, LoadShowsTheTerminalSortedByPerNoWithPrivilegeNames) {
    // Privilege 14 lies outside the four named levels and shows as empty text.
    AddUser(23456, "Mehmet", 2);
    AddUser(7, "Ayşe", 0);
    AddUser(100001, "İbrahim", 14);
    AddUser(12, "Gül", 3, "99");
    commands.ConnectTerminal();
    commands.LoadBothLists();

    // By text: the six-digit key sorts before 23456.
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00007", "00012", "100001", "23456"}));
    EXPECT_EQ(Texts(grid, kIsim), (std::vector<std::string>{"Ayşe", "Gül", "İbrahim", "Mehmet"}));
    // Rows follow the Per.No sort, so the privilege texts follow that order: 7 Normal, 12
    // Supervizor, 100001 blank, 23456 Yetkili.
    EXPECT_EQ(Texts(grid, kYetki),
              (std::vector<std::string>{"Normal", "Supervizor", "", "Yetkili"}));
    EXPECT_EQ(Texts(grid, kSifre), (std::vector<std::string>{"", "99", "", ""}));
    // The load gives the terminal grid no card numbers and no template marks.
    EXPECT_EQ(Texts(grid, kKartNo), std::vector<std::string>(4, ""));
    EXPECT_EQ(Texts(grid, kMark), std::vector<std::string>(4, ""));
    EXPECT_EQ(Ticks(grid), std::vector<bool>(4, false));
    ExpectAlternatingColours(grid);
    EXPECT_EQ(commands.userCount(), 4);

    EXPECT_EQ(view.captions, (std::vector<std::string>{"Cihazdaki Personeller Yükleniyor",
                                                       "Bilgisayardaki Personeller Yükleniyor"}));
    EXPECT_EQ(view.progress, (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_FALSE(view.progressVisible);
    // After loading, the terminal grid is scrolled back to its first row.
    EXPECT_EQ(view.terminalScrolls.back(), 0);
    EXPECT_TRUE(state.personnelConnected);
    // Connecting sends ConnectNetwork and then SetLinkValue before any user is read.
    EXPECT_EQ(link.calls.front(), "ConnectNetwork");
    EXPECT_EQ(link.calls[1], "SetLinkValue");
}

TEST_F(PersonnelTest, LoadFillsThePcGridInListOrder) {
    // The list holds a blank line and an unpadded 12; only 00099 and 00012 become rows, and the
    // [00077] section, absent from the list, gives none.
    WriteStore("00099\r\n\r\n12\r\n00012\r\n",
               "[00012]\r\nisim=G\xFCl\r\nyetki=Yetkili\r\nkartno=555\r\nsifre=1\r\nparmakizi2=" +
                   Tpl('A', 11) + "\r\n[00077]\r\nisim=Unlisted\r\n");
    Open();
    EXPECT_EQ(Texts(griddisk, kPerNo), (std::vector<std::string>{"00099", "00012"}));
    EXPECT_EQ(Texts(griddisk, kIsim), (std::vector<std::string>{"", "Gül"}));
    // A listed key with no section shows empty texts, Normal privilege and no template mark.
    EXPECT_EQ(Texts(griddisk, kYetki), (std::vector<std::string>{"Normal", "Yetkili"}));
    EXPECT_EQ(Texts(griddisk, kKartNo), (std::vector<std::string>{"", "555"}));
    EXPECT_EQ(Texts(griddisk, kSifre), (std::vector<std::string>{"", "1"}));
    // Row 00012 has an eleven-character parmakizi2 and gets mark 1; row 00099 has no templates and
    // gets 0.
    EXPECT_EQ(Values(griddisk, kMark), (std::vector<int>{0, 1}));
    ExpectAlternatingColours(griddisk);
    EXPECT_TRUE(grid.RowCount() == 0);  // a terminal of no users
}

// No store files exist before Open; loading creates the list file and leaves the PC grid empty.
TEST_F(PersonnelTest, AMissingStoreIsCreatedEmptyAtTheLoad) {
    AddUser(1, "A");
    Open();
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(griddisk.RowCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(store.listPath()));
}

// A list line that is not an integer aborts the PC load with the conversion message, after the
// terminal grid has already been filled.
TEST_F(PersonnelTest, ABadListLineStopsThePcLoadWithTheConversionError) {
    AddUser(1, "A");
    WriteStore("00012\r\nabc\r\n");
    commands.ConnectTerminal();
    try {
        commands.LoadBothLists();
        ADD_FAILURE() << "the load went through";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(griddisk.RowCount(), 0);
    // The progress box stays up, because the load threw before it could hide it.
    EXPECT_TRUE(view.progressVisible);
    EXPECT_EQ(view.captions.back(), "Bilgisayardaki Personeller Yükleniyor");
}

TEST_F(PersonnelTest, ATerminalCountingMoreUsersThanItDeliversShowsOnlyThoseItHas) {
    AddUser(1, "A");
    AddUser(2, "B");
    link.extraUsersCounted = 3;
    Open();
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00001", "00002"}));
    // The grid shows the two users delivered, while userCount keeps the inflated count of 2 + 3 =
    // 5.
    EXPECT_EQ(commands.userCount(), 5);
}

TEST_F(PersonnelTest, BecomingActiveAgainLoadsNothingTwice) {
    AddUser(1, "A");
    AddUser(2, "B");
    WriteStore("00001\r\n");
    Open();
    // Loading again while both grids are filled makes no link call and adds no rows.
    commands.LoadBothLists();
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(griddisk.RowCount(), 1);
    EXPECT_TRUE(link.calls.empty());
    // A new opening starts from empty grids.
    Reopen();
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(griddisk.RowCount(), 1);
}

TEST_F(PersonnelTest, AFailedConnectionSaysSoAndClosesTheWindow) {
    AddUser(1, "A");
    // refuseConnect makes the connection fail, so ConnectNetwork is the only call logged.
    link.refuseConnect = true;
    commands.ConnectTerminal();
    commands.LoadBothLists();
    // The failure is reported once, the window is asked to close, and the store is never opened.
    EXPECT_EQ(view.messages, std::vector<std::string>{"Bağlantı Kurulamadı"});
    EXPECT_EQ(view.closed, 1);
    EXPECT_FALSE(state.personnelConnected);
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(link.calls, std::vector<std::string>{"ConnectNetwork"});
    EXPECT_FALSE(view.progressVisible);
}

TEST_F(PersonnelTest, ClosingReleasesEverythingOnceWhicheverWay) {
    struct Case {
        // Exit asks the view to close, which releases through FakeView::CloseWindow; the title-bar
        // case calls Release directly and makes no close request.
        const char* name;
        void (*close)(PersonnelCommands&);
        int closeRequests;
    };
    const std::array<Case, 2> cases = {{
        {"Çıkış", [](PersonnelCommands& c) { c.Exit(); }, 1},
        {"title bar", [](PersonnelCommands& c) { c.Release(); }, 0},
    }};
    AddUser(1, "A");
    WriteStore("00001\r\n");
    for (const auto& c : cases) {
        Open();
        view.closed = 0;
        c.close(commands);
        commands.Release();  // a second close does nothing more
        // Open clears the log each round, so one Disconnect here means the second Release did
        // nothing.
        EXPECT_EQ(CallCount("Disconnect"), 1) << c.name;
        EXPECT_FALSE(link.IsConnected()) << c.name;
        EXPECT_FALSE(store.IsOpen()) << c.name;
        EXPECT_EQ(grid.RowCount(), 0) << c.name;
        EXPECT_EQ(griddisk.RowCount(), 0) << c.name;
        EXPECT_EQ(view.closed, c.closeRequests) << c.name;
    }
}

TEST_F(PersonnelTest, EditingAPcCellWritesItsFieldAtOnce) {
    WriteStore("00012\r\n", "[00012]\r\nisim=Eski\r\n");
    Open();
    // Each of the four text columns is saved to its own details key as soon as the edited cell is
    // stored.
    const std::array<std::pair<int, const char*>, 4> fields = {
        {{kIsim, "isim"}, {kYetki, "yetki"}, {kKartNo, "kartno"}, {kSifre, "sifre"}}};
    for (const auto& [column, key] : fields) {
        const std::string text = std::string("Yeni ") + key;
        griddisk.SetText(column, 0, text);
        commands.StoreEditedCell(column, 0);
        EXPECT_EQ(OnDisk("00012", key), text);
    }
    // The tick column has no details key, so storing it leaves the file unchanged byte for byte.
    const std::string before = ReadAll(store.detailsPath());
    griddisk.SetChecked(kSec, 0, true);
    commands.StoreEditedCell(kSec, 0);
    EXPECT_EQ(ReadAll(store.detailsPath()), before);
}

TEST_F(PersonnelTest, ARefusedEditSaysWhereAndKeepsTheCell) {
    WriteStore("00012\r\n", "[00012]\r\nisim=Eski\r\n");
    Open();
    // Any write to a path containing parmakizi.ini fails, and the error text shows that is the
    // details file.
    fs.failPathContaining = "parmakizi.ini";
    griddisk.SetText(kIsim, 0, "Yeni");
    try {
        commands.StoreEditedCell(kIsim, 0);
        ADD_FAILURE() << "the write went through";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + store.detailsPath());
    }
    // The grid keeps the edited text while the disk keeps the old value, so grid and disk differ
    // until the next successful write.
    EXPECT_EQ(griddisk.Text(kIsim, 0), "Yeni");
    EXPECT_EQ(OnDisk("00012", "isim"), "Eski");
}

TEST_F(PersonnelTest, SortingRecoloursAndSilKeepsTheSortedOrder) {
    WriteStore("00001\r\n00002\r\n00003\r\n",
               "[00001]\r\nisim=Zeki\r\n[00002]\r\nisim=Ali\r\n[00003]\r\nisim=Mert\r\n");
    AddUser(5, "E");
    AddUser(6, "F");
    Open();
    // The PC grid sorted by name ascending reads Ali 00002, Mert 00003, Zeki 00001; the terminal
    // grid sorted descending reads 00006, 00005.
    griddisk.SortByColumn(kIsim, false);
    // Sorting reorders rows without recolouring them, so the recolour calls restore the
    // alternation by new position.
    commands.RecolourStoreRows();
    ExpectAlternatingColours(griddisk);
    grid.SortByColumn(kPerNo, true);
    commands.RecolourTerminalRows();
    ExpectAlternatingColours(grid);
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00006", "00005"}));

    // With nothing ticked, Sil still rewrites the list, in the grid's current sorted order rather
    // than the old file order.
    commands.DeleteTicked();
    EXPECT_EQ(List(), "00002\r\n00003\r\n00001\r\n");
}

TEST_F(PersonnelTest, SelectionButtons) {
    struct Case {
        const char* name;
        void (PersonnelCommands::*click)();
        bool terminalSide;
        std::vector<bool> after;
    };
    const std::array<Case, 6> cases = {{
        {"ctumsec", &PersonnelCommands::TickAllTerminalRows, true, {true, true, true}},
        {"cseckaldir", &PersonnelCommands::UntickAllTerminalRows, true, {false, false, false}},
        {"cdigersec", &PersonnelCommands::InvertTerminalTicks, true, {false, true, false}},
        {"dtumsec", &PersonnelCommands::TickAllStoreRows, false, {true, true, true}},
        {"dseckaldir", &PersonnelCommands::UntickAllStoreRows, false, {false, false, false}},
        {"ddigersec", &PersonnelCommands::InvertStoreTicks, false, {false, true, false}},
    }};
    AddUser(1, "A");
    AddUser(2, "B");
    AddUser(3, "C");
    WriteStore("00001\r\n00002\r\n00003\r\n");
    Open();
    const std::string details = ReadAll(store.detailsPath());
    for (const auto& c : cases) {
        for (GridModel* g : {&grid, &griddisk}) {
            // Each case starts from ticks true, false, true on both grids, so inverting gives
            // false, true, false, and the other grid must stay as it was set.
            for (int r = 0; r < 3; ++r) g->SetChecked(kSec, r, r != 1);
        }
        (commands.*c.click)();
        GridModel& chosen = c.terminalSide ? grid : griddisk;
        GridModel& other = c.terminalSide ? griddisk : grid;
        EXPECT_EQ(Ticks(chosen), c.after) << c.name;
        EXPECT_EQ(Ticks(other), (std::vector<bool>{true, false, true})) << c.name;
    }
    // Tick changes stay in the grids: neither the details file nor the link is touched.
    EXPECT_EQ(ReadAll(store.detailsPath()), details);
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(PersonnelTest, FindTerminalRow) {
    EXPECT_EQ(commands.FindTerminalRow("00001"), -1);  // an empty grid is no error
    AddUser(1, "A");
    Open();
    EXPECT_EQ(commands.FindTerminalRow("00001"), 0);
    // Matching is on exact text, so an unpadded 1 does not find 00001.
    EXPECT_EQ(commands.FindTerminalRow("1"), -1);
    EXPECT_EQ(commands.FindTerminalRow("00002"), -1);
}

// --- progress, shared by the four transfers ------------------------------------------------

struct ProgressCase {
    // Names a transfer button, the grid whose ticks it reads and the caption it shows in the
    // progress box.
    const char* name;
    void (PersonnelCommands::*click)();
    bool ticksTerminal;
    const char* caption;
};

// Lets gtest print the case name instead of the raw struct bytes.
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class TransferProgress : public PersonnelTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(TransferProgress, ThreeTickedRowsGive33_67_100) {
    const ProgressCase& c = GetParam();
    // Three terminal users with a template each and four stored persons, one with a template, so
    // every transfer has three ticked rows with work to do.
    for (int32_t u = 1; u <= 3; ++u) AddUser(u, "U", 0, "", {{0, Tpl('A')}});
    WriteStore("00001\r\n00002\r\n00003\r\n00004\r\n",
               "[00001]\r\nparmakizi0=" + Tpl('A') + "\r\n");
    Open();
    GridModel& g = c.ticksTerminal ? grid : griddisk;
    Tick(g, {0, 1, 2});
    (commands.*c.click)();
    EXPECT_EQ(view.captions, std::vector<std::string>{c.caption});
    // Step k of n shows 100·k/n: 33.3 shows as 33, 66.7 as 67, then 100.
    EXPECT_EQ(view.progress, (std::vector<int>{0, 33, 67, 100}));
    EXPECT_FALSE(view.progressVisible);
    // Each finished row is unticked, so a full run leaves no ticks.
    EXPECT_EQ(Ticks(g), std::vector<bool>(static_cast<size_t>(g.RowCount()), false));
}

TEST_P(TransferProgress, EightTickedRowsStartAt12) {
    const ProgressCase& c = GetParam();
    std::string list;
    for (int32_t u = 1; u <= 8; ++u) {
        AddUser(u, "U");
        // PersonnelKey gives the zero-padded key the grids show, so list rows and terminal rows
        // line up one to one.
        list += PersonnelKey(u) + "\r\n";
    }
    WriteStore(list);
    Open();
    GridModel& g = c.ticksTerminal ? grid : griddisk;
    for (int r = 0; r < 8; ++r) g.SetChecked(kSec, r, true);
    (commands.*c.click)();
    ASSERT_GE(view.progress.size(), 2u);
    // 100/8 = 12.5, and the first step after 0 shows as 12.
    EXPECT_EQ(view.progress[1], 12);
    EXPECT_EQ(view.progress.back(), 100);
}

TEST_P(TransferProgress, NothingTickedShowsAndHidesTheBoxOnly) {
    const ProgressCase& c = GetParam();
    AddUser(1, "U", 0, "", {{0, Tpl('A')}});
    WriteStore("00001\r\n", "[00001]\r\nisim=U\r\n");
    Open();
    // Snapshots of both files, to show that an empty run writes neither.
    const std::string list = List(), details = ReadAll(store.detailsPath());
    (commands.*c.click)();
    EXPECT_EQ(view.captions, std::vector<std::string>{c.caption});
    EXPECT_FALSE(view.progressVisible);
    EXPECT_EQ(List(), list);
    EXPECT_EQ(ReadAll(store.detailsPath()), details);
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(griddisk.RowCount(), 1);
    // Only the template "Al" loads the templates, and the personnel "Gönder"
    // asks for the user count; nothing is written to the terminal.
    std::vector<std::string> expected;
    if (c.click == &PersonnelCommands::CopyTemplatesToStore) expected = {"LoadAllTemplates"};
    if (c.click == &PersonnelCommands::CopyPersonnelToTerminal) expected = {"GetStatusValue"};
    // Any other call, such as a write, would show up in this log.
    EXPECT_EQ(link.calls, expected);
}

// Runs the progress tests once for each transfer button, named by its case.
INSTANTIATE_TEST_SUITE_P(
    Commands, TransferProgress,
    testing::Values(ProgressCase{"personel_al", &PersonnelCommands::CopyPersonnelToStore, true,
                                 "Personel bilgileri bilgisayara kopyalanıyor"},
                    ProgressCase{"personel_gonder", &PersonnelCommands::CopyPersonnelToTerminal,
                                 false, "Personel bilgileri cihaza kopyalanıyor"},
                    ProgressCase{"parmakizi_al", &PersonnelCommands::CopyTemplatesToStore, true,
                                 "Parmak izleri bilgisayara kopyalanıyor"},
                    ProgressCase{"parmakizi_gonder", &PersonnelCommands::CopyTemplatesToTerminal,
                                 false, "Parmak izleri cihaza kopyalanıyor"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// --- personnel information ---------------------------------------------------------------------

TEST_F(PersonnelTest, AlAddsAPersonMissingFromTheStore) {
    // Al copies from the terminal grid's row, so it needs no link call; privilege 1 is written by
    // its name.
    AddUser(12, "Gül", 1, "99");
    Open();
    Tick(grid, {0});
    commands.CopyPersonnelToStore();
    // A key not yet in the list is appended to it, and a matching PC row is added.
    EXPECT_EQ(List(), "00012\r\n");
    EXPECT_EQ(OnDisk("00012", "isim"), "Gül");
    EXPECT_EQ(OnDisk("00012", "yetki"), "Kayıtçı");
    EXPECT_EQ(OnDisk("00012", "kartno"), "");
    EXPECT_EQ(OnDisk("00012", "sifre"), "99");
    EXPECT_EQ(Texts(griddisk, kPerNo), std::vector<std::string>{"00012"});
    EXPECT_EQ(Texts(griddisk, kIsim), std::vector<std::string>{"Gül"});
    EXPECT_EQ(Texts(griddisk, kYetki), std::vector<std::string>{"Kayıtçı"});
    EXPECT_EQ(Values(griddisk, kMark), std::vector<int>{0});
    ExpectAlternatingColours(griddisk);
    EXPECT_FALSE(grid.Checked(kSec, 0));
    EXPECT_TRUE(link.calls.empty());  // nothing is asked of the terminal
}

TEST_F(PersonnelTest, AlOverwritesAStoredPersonButNotItsPicture) {
    AddUser(12, "Gül Yeni", 2, "7");
    WriteStore("00001\r\n00012\r\n",
               "[00012]\r\nisim=G\xFCl\r\nyetki=Normal\r\nkartno=555\r\nsifre=1\r\nparmakizi0=" +
                   Tpl('A') + "\r\n");
    Open();
    // A PC tick set before the command survives, showing that Al changes only the texts of an
    // existing row.
    griddisk.SetChecked(kSec, 1, true);
    Tick(grid, {0});
    commands.CopyPersonnelToStore();
    EXPECT_EQ(List(), "00001\r\n00012\r\n");
    EXPECT_EQ(OnDisk("00012", "isim"), "Gül Yeni");
    EXPECT_EQ(OnDisk("00012", "yetki"), "Yetkili");
    EXPECT_EQ(OnDisk("00012", "kartno"), "");  // the terminal grid has no card numbers
    EXPECT_EQ(OnDisk("00012", "sifre"), "7");
    // Template slots are not part of personnel Al, so parmakizi0 and the mark stay as they were.
    EXPECT_EQ(OnDisk("00012", "parmakizi0"), Tpl('A'));
    EXPECT_EQ(griddisk.RowCount(), 2);
    EXPECT_EQ(griddisk.Text(kIsim, 1), "Gül Yeni");
    EXPECT_EQ(griddisk.Text(kKartNo, 1), "");
    EXPECT_EQ(griddisk.Value(kMark, 1), 1);
    EXPECT_TRUE(griddisk.Checked(kSec, 1));
}

TEST_F(PersonnelTest, TextsThatWouldBreakTheStoreAreStoredAsOneValue) {
    AddUser(12, "Ali\r\nVeli", 0, "ş日");
    Open();
    Tick(grid, {0});
    commands.CopyPersonnelToStore();
    // Each line-break character becomes a space, which leaves two spaces between the words, so the
    // name cannot split the details file into extra lines or sections.
    EXPECT_EQ(OnDisk("00012", "isim"), "Ali  Veli");
    // The second password character comes back as a question mark, and the PC grid shows this
    // stored form, not the terminal's text.
    EXPECT_EQ(OnDisk("00012", "sifre"), "ş?");
    EXPECT_EQ(List(), "00012\r\n");
    // Only the one section exists, so the line break did not open a new one.
    EXPECT_EQ(IniFile(store.detailsPath()).SectionNames(), std::vector<std::string>{"00012"});
    // The PC row shows what the next load shows.
    EXPECT_EQ(griddisk.Text(kIsim, 0), "Ali  Veli");
    EXPECT_EQ(griddisk.Text(kSifre, 0), "ş?");
    // A fresh load shows the same texts, so what Al shows matches what was stored.
    Reopen();
    EXPECT_EQ(Texts(griddisk, kIsim), std::vector<std::string>{"Ali  Veli"});
    EXPECT_EQ(Texts(griddisk, kSifre), std::vector<std::string>{"ş?"});
}

TEST_F(PersonnelTest, GonderCutsNameAndPasswordButShowsThemWhole) {
    AddUser(1, "A");
    WriteStore("00012\r\n",
               "[00012]\r\nisim=ABCDEFGHIJKL\r\nyetki=Yetkili\r\nkartno=42\r\nsifre=1234567\r\n");
    Open();
    Tick(griddisk, {0});
    commands.CopyPersonnelToTerminal();
    const auto user = terminal.ReadUser(12);
    ASSERT_TRUE(user.has_value());
    // The terminal keeps at most 8 name characters and 5 password characters: ABCDEFGHIJKL becomes
    // ABCDEFGH, and 1234567 becomes 12345.
    EXPECT_EQ(user->name, "ABCDEFGH");
    EXPECT_EQ(user->password, "12345");
    // Yetkili is sent as privilege 2.
    EXPECT_EQ(user->privilege, 2);
    EXPECT_TRUE(user->enabled);
    // A new last row, not sorted in, with the colour of its index.
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00001", "00012"}));
    // The terminal grid row keeps the full stored texts and the card number, which WriteUserInfo
    // has no parameter for.
    EXPECT_EQ(grid.Text(kIsim, 1), "ABCDEFGHIJKL");
    EXPECT_EQ(grid.Text(kKartNo, 1), "42");
    EXPECT_EQ(grid.Text(kSifre, 1), "1234567");
    ExpectAlternatingColours(grid);
    EXPECT_FALSE(griddisk.Checked(kSec, 0));
    // userCount grows by one for each person added.
    EXPECT_EQ(commands.userCount(), 2);
    // The terminal grid is scrolled to the appended row.
    EXPECT_EQ(view.terminalScrolls.back(), 1);
}

TEST_F(PersonnelTest, GonderSendsEachRowsOwnPrivilege) {
    WriteStore("00001\r\n00002\r\n00003\r\n00004\r\n",
               "[00001]\r\nyetki=Supervizor\r\n[00002]\r\nyetki=bilinmeyen\r\n[00003]\r\nyetki="
               "Kay\xFDt\xE7\xFD\r\n"
               "[00004]\r\nyetki=Yetkili\r\n");
    Open();
    Tick(griddisk, {0, 1, 2, 3});
    commands.CopyPersonnelToTerminal();
    // By row: Supervizor gives 3, an unknown name 0, the third row's stored name 1 and Yetkili 2,
    // so each row sends its own value.
    const std::array<int32_t, 4> expected = {3, 0, 1, 2};
    for (int32_t u = 1; u <= 4; ++u) {
        const auto user = terminal.ReadUser(u);
        ASSERT_TRUE(user.has_value()) << u;
        EXPECT_EQ(user->privilege, expected[static_cast<size_t>(u - 1)]) << u;
    }
}

TEST_F(PersonnelTest, GonderOfAListedPersonUpdatesItsRowInPlace) {
    AddUser(12, "Eski");
    AddUser(13, "Diğer");
    WriteStore("00012\r\n", "[00012]\r\nisim=Yeni\r\n");
    Open();
    Tick(griddisk, {0});
    commands.CopyPersonnelToTerminal();
    // 00012 was already listed, so its row is updated where it stands and no row is added.
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00012", "00013"}));
    EXPECT_EQ(Texts(grid, kIsim), (std::vector<std::string>{"Yeni", "Diğer"}));
    EXPECT_EQ(terminal.ReadUser(12)->name, "Yeni");
}

// --- fingerprint templates ---------------------------------------------------------------------

TEST_F(PersonnelTest, TemplatesMoveToConsecutiveSlotsAndBackToFingersFromZero) {
    // Fingers 2 and 5 hold templates; the other eight finger numbers are empty.
    AddUser(12, "Gül", 0, "", {{2, Tpl('B')}, {5, Tpl('E')}});
    WriteStore("00012\r\n");
    Open();
    Tick(grid, {0});
    commands.CopyTemplatesToStore();
    // Templates fill slots parmakizi0 and parmakizi1 in finger order, leaving no gap for the empty
    // fingers.
    EXPECT_EQ(OnDisk("00012", "parmakizi0"), Tpl('B'));
    EXPECT_EQ(OnDisk("00012", "parmakizi1"), Tpl('E'));
    EXPECT_EQ(OnDisk("00012", "parmakizi2"), "<missing>");
    EXPECT_EQ(Values(griddisk, kMark), std::vector<int>{1});
    // One bulk template load, then one read for each of the ten finger numbers of the single
    // ticked user.
    EXPECT_EQ(CallCount("LoadAllTemplates"), 1);
    EXPECT_EQ(CallCount("ReadFingerTemplate"), 10);

    // Emptying the terminal's fingers lets the send be checked against a clean terminal.
    terminal.DeleteTemplate(12, 2);
    terminal.DeleteTemplate(12, 5);
    Tick(griddisk, {0});
    link.calls.clear();
    commands.CopyTemplatesToTerminal();
    // Slots go back to fingers 0 and 1, not to the original 2 and 5.
    EXPECT_EQ(terminal.ReadTemplate(12, 0), Tpl('B'));
    EXPECT_EQ(terminal.ReadTemplate(12, 1), Tpl('E'));
    EXPECT_FALSE(terminal.ReadTemplate(12, 2).has_value());
    // The terminal grid lists the person: only the templates go.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"WriteFingerTemplate", "WriteFingerTemplate"}));
    EXPECT_EQ(grid.RowCount(), 1);
}

TEST_F(PersonnelTest, AnEarlierThirdTemplateStaysAndIsSentAgain) {
    AddUser(12, "Gül", 0, "", {{0, Tpl('N')}, {1, Tpl('M')}});
    WriteStore("00012\r\n", "[00012]\r\nparmakizi0=" + Tpl('a') + "\r\nparmakizi1=" + Tpl('b') +
                                "\r\nparmakizi2=" + Tpl('c') + "\r\n");
    Open();
    Tick(grid, {0});
    commands.CopyTemplatesToStore();
    EXPECT_EQ(OnDisk("00012", "parmakizi0"), Tpl('N'));
    EXPECT_EQ(OnDisk("00012", "parmakizi1"), Tpl('M'));
    // The terminal gave only two templates, so slot 2 from the earlier store keeps its text and is
    // sent again as finger 2.
    EXPECT_EQ(OnDisk("00012", "parmakizi2"), Tpl('c'));
    Tick(griddisk, {0});
    commands.CopyTemplatesToTerminal();
    EXPECT_EQ(terminal.ReadTemplate(12, 2), Tpl('c'));
}

TEST_F(PersonnelTest, ATemplateNeedsElevenCharacters) {
    struct Case {
        size_t length;
        int mark;
    };
    for (const Case c : {Case{10, 0}, Case{11, 1}}) {
        // Each case builds fresh objects, so the second case starts with an empty store and its
        // own link counter.
        MemoryTerminal fresh;
        fresh.WriteUser(12, "Gül", "", 0, true);
        fresh.WriteTemplate(12, 3, Tpl('T', c.length));
        FlakyLink freshLink{fresh};
        GridModel g{TerminalGridColumns()}, d{StoreGridColumns()};
        test::TempDir freshHome;
        // Built from the path alone, without the fixture's file system, so no write here is
        // refused.
        PersonnelStore freshStore{freshHome.path()};
        PersonnelCommands cmds{g, d, freshStore, freshLink, state, view};
        cmds.ConnectTerminal();
        cmds.LoadBothLists();
        // A PC row for 00012 is added by hand so both cases can read its mark, since a person
        // without a stored template joins only a non-empty PC grid.
        d.AppendRows(1);
        d.SetText(kPerNo, 0, "00012");
        g.SetChecked(kSec, 0, true);
        cmds.CopyTemplatesToStore();
        // Ten characters count as no template: mark 0 and no key; eleven are stored and marked.
        EXPECT_EQ(d.Value(kMark, 0), c.mark) << c.length;
        EXPECT_EQ(IniFile(freshStore.detailsPath()).ReadString("00012", "parmakizi0", "<missing>"),
                  c.mark ? Tpl('T', c.length) : "<missing>")
            << c.length;
        // Releases this case's link and store before the next case builds its own.
        cmds.Release();
    }
}

TEST_F(PersonnelTest, APersonWithoutTemplatesJoinsOnlyANonEmptyPcGrid) {
    struct Case {
        const char* list;
        std::vector<std::string> pcRows;
        const char* listAfter;
    };
    const std::array<Case, 2> cases = {{
        {"00001\r\n", {"00001", "00012"}, "00001\r\n00012\r\n"},
        {"", {}, ""},
    }};
    AddUser(12, "Gül", 2);
    for (const auto& c : cases) {
        WriteStore(c.list);
        // The details file is removed each round, so the person stored in the first round does not
        // carry into the second.
        std::filesystem::remove(store.detailsPath());
        Open();
        Tick(grid, {0});
        // User 12 has no templates, so only whether the PC grid has rows decides whether a row and
        // a section are made.
        commands.CopyTemplatesToStore();
        EXPECT_EQ(Texts(griddisk, kPerNo), c.pcRows) << c.list;
        EXPECT_EQ(List(), c.listAfter) << c.list;
        if (!c.pcRows.empty()) {
            // The added row has no mark but carries the name and privilege from the terminal grid.
            EXPECT_EQ(griddisk.Value(kMark, 1), 0);
            EXPECT_EQ(griddisk.Text(kYetki, 1), "Yetkili");
            EXPECT_EQ(OnDisk("00012", "isim"), "Gül");
        }
        // The tick is cleared either way, since the row counts as done.
        EXPECT_FALSE(grid.Checked(kSec, 0)) << c.list;
        // Exit empties the grids, so the next round's Open reloads from disk.
        commands.Exit();
    }
}

TEST_F(PersonnelTest, AStoredPersonsPictureChangesOnlyWhenTemplatesCame) {
    AddUser(1, "Has", 0, "", {{0, Tpl('A')}});
    AddUser(2, "HasNot");
    AddUser(3, "HadBefore");
    WriteStore("00001\r\n00002\r\n00003\r\n", "[00003]\r\nparmakizi0=" + Tpl('Z') + "\r\n");
    Open();
    // Before the command, only 00003 has a stored template.
    EXPECT_EQ(Values(griddisk, kMark), (std::vector<int>{0, 0, 1}));
    Tick(grid, {0, 1, 2});
    commands.CopyTemplatesToStore();
    // 00001 gains a mark from its template; 00002, which has none on the terminal, keeps 0; 00003
    // keeps 1 and its stored Z template even though the terminal sent none for it.
    EXPECT_EQ(Values(griddisk, kMark), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(griddisk.RowCount(), 3);
    EXPECT_EQ(OnDisk("00003", "parmakizi0"), Tpl('Z'));
}

TEST_F(PersonnelTest, GonderCreatesAPersonTheTerminalLacksFirst) {
    WriteStore("00012\r\n",
               "[00012]\r\nisim=Yeni Ki\xFEi\r\nyetki=Supervizor\r\nkartno=9\r\nsifre=1234567\r\n"
               "parmakizi0=" +
                   Tpl('P') + "\r\nparmakizi1=short\r\nparmakizi2=" + Tpl('Q') + "\r\n");
    AddUser(1, "A");
    Open();
    Tick(griddisk, {0});
    commands.CopyTemplatesToTerminal();
    // User 12 is absent from the terminal, so it is written first; the short slot is skipped,
    // which leaves two template writes.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"WriteUserInfo", "WriteFingerTemplate",
                                                    "WriteFingerTemplate"}));
    const auto user = terminal.ReadUser(12);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->name, "Yeni Kişi");  // passed whole here
    // The seven-character password also arrives uncut, and Supervizor arrives as 3.
    EXPECT_EQ(user->password, "1234567");
    EXPECT_EQ(user->privilege, 3);
    EXPECT_EQ(terminal.ReadTemplate(12, 0), Tpl('P'));
    // The Q slot lands on finger 1, because the short slot before it was not sent.
    EXPECT_EQ(terminal.ReadTemplate(12, 1), Tpl('Q'));
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00001", "00012"}));
    EXPECT_EQ(grid.Text(kKartNo, 1), "9");
    ExpectAlternatingColours(grid);
}

// --- deleting --------------------------------------------------------------------------------

TEST_F(PersonnelTest, SilDeletesTickedTerminalRowsTwoAndThreeOfFive) {
    for (int32_t u = 1; u <= 5; ++u) AddUser(u, "U", 0, "", {{0, Tpl('A')}});
    Open();
    Tick(grid, {1, 2});
    commands.DeleteTicked();
    std::vector<std::string> expectedCalls;
    for (int user = 0; user < 2; ++user) {
        // Each deleted user costs ten template deletions, one per finger number, and then its
        // record.
        expectedCalls.insert(expectedCalls.end(), 10, "DeleteFingerTemplate");
        expectedCalls.push_back("DeleteUserRecord");
    }
    EXPECT_EQ(link.calls, expectedCalls);
    std::vector<int> expectedProgress = {0};
    // Twenty template deletions in all, so progress climbs in steps of 5 to 100.
    for (int step = 1; step <= 20; ++step) expectedProgress.push_back(step * 5);
    expectedProgress.push_back(0);  // the store side starts
    EXPECT_EQ(view.progress, expectedProgress);
    // Rows 1 and 2 (users 2 and 3) are removed, and the rest are recoloured by their new
    // positions.
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00001", "00004", "00005"}));
    ExpectAlternatingColours(grid);
    EXPECT_FALSE(terminal.ReadUser(2).has_value());
    EXPECT_FALSE(terminal.ReadUser(3).has_value());
    EXPECT_FALSE(terminal.ReadTemplate(2, 0).has_value());
    EXPECT_TRUE(terminal.ReadUser(4).has_value());
    // The terminal side runs first, then the store side with its own caption.
    EXPECT_EQ(view.captions, (std::vector<std::string>{"Personeller cihazdan siliniyor",
                                                       "Personeller bilgisayardan siliniyor"}));
    EXPECT_FALSE(view.progressVisible);
}

TEST_F(PersonnelTest, SilWithManyRowsKeepsTheOthersInOrder) {
    std::string list;
    for (int32_t u = 1; u <= 100; ++u) {
        AddUser(u, "U" + std::to_string(u));
        list += PersonnelKey(u) + "\r\n";
    }
    WriteStore(list);
    Open();
    std::vector<std::string> keptTerminal, keptList;
    for (int r = 0; r < 100; ++r) {
        // Every row whose index is not a multiple of three is ticked on both sides, which keeps 34
        // rows: users 1, 4, 7, up to 100.
        if (r % 3 != 0) {
            grid.SetChecked(kSec, r, true);
            griddisk.SetChecked(kSec, r, true);
        } else {
            keptTerminal.push_back(PersonnelKey(r + 1));
        }
    }
    commands.DeleteTicked();
    EXPECT_EQ(Texts(grid, kPerNo), keptTerminal);
    EXPECT_EQ(Texts(griddisk, kPerNo), keptTerminal);
    std::string expectedList;
    for (const auto& key : keptTerminal) expectedList += key + "\r\n";
    EXPECT_EQ(List(), expectedList);
    // The second kept row is index 3, user 4, which shows that names moved with their rows.
    EXPECT_EQ(Texts(grid, kIsim)[1], "U4");
    ExpectAlternatingColours(grid);
    ExpectAlternatingColours(griddisk);
}

TEST_F(PersonnelTest, SilWithNothingTickedStillRewritesTheList) {
    AddUser(1, "A");
    WriteStore("00012\r\n12\r\n00013\r\n", "[00012]\r\nisim=A\r\n[00013]\r\nisim=B\r\n");
    Open();
    const std::string details = ReadAll(store.detailsPath());
    commands.DeleteTicked();
    EXPECT_TRUE(link.calls.empty());
    // The unpadded 12 line, which gave no PC row, is gone from the rewritten list.
    EXPECT_EQ(List(), "00012\r\n00013\r\n");
    EXPECT_EQ(ReadAll(store.detailsPath()), details);
    EXPECT_EQ(grid.RowCount(), 1);
    // The rewrite leaves no rebuild file behind.
    EXPECT_FALSE(std::filesystem::exists(store.rebuildPath()));
}

TEST_F(PersonnelTest, SilOfAKeyListedTwiceErasesTheSharedSection) {
    WriteStore("00012\r\n00013\r\n00012\r\n", "[00012]\r\nisim=A\r\n[00013]\r\nisim=B\r\n");
    Open();
    // The duplicated key gives two rows that share one section.
    EXPECT_EQ(griddisk.RowCount(), 3);
    Tick(griddisk, {0});
    commands.DeleteTicked();
    // Only the ticked first row leaves the list, but the section both rows used is erased, so the
    // remaining 00012 row has no details.
    EXPECT_EQ(List(), "00013\r\n00012\r\n");
    EXPECT_EQ(OnDisk("00012", "isim"), "<missing>");
    EXPECT_EQ(OnDisk("00013", "isim"), "B");
    EXPECT_EQ(Texts(griddisk, kPerNo), (std::vector<std::string>{"00013", "00012"}));
    ExpectAlternatingColours(griddisk);
}

TEST_F(PersonnelTest, SilDeletesOnBothSidesInOnePressTerminalFirst) {
    AddUser(12, "Gül");
    WriteStore("00012\r\n00013\r\n", "[00012]\r\nisim=A\r\n[00013]\r\nisim=B\r\n");
    Open();
    Tick(grid, {0});
    Tick(griddisk, {1});
    commands.DeleteTicked();
    EXPECT_FALSE(terminal.ReadUser(12).has_value());
    EXPECT_EQ(grid.RowCount(), 0);
    // The terminal delete of 12 leaves the store's 00012 alone, and the store delete of 00013
    // needs no terminal user.
    EXPECT_EQ(List(), "00012\r\n");
    EXPECT_EQ(OnDisk("00013", "isim"), "<missing>");
    EXPECT_EQ(OnDisk("00012", "isim"), "A");  // deleting on one side never touches the other
    EXPECT_EQ(view.captions.front(), "Personeller cihazdan siliniyor");
}

// --- commands that end early --------------------------------------------------------------------

struct RefusedCommand {
    const char* name;
    void (PersonnelCommands::*click)();
    bool ticksTerminal;
    // Text that a store path must contain for its write to fail.
    const char* failingPath;
};

void PrintTo(const RefusedCommand& c, std::ostream* os) { *os << c.name; }

class RefusedStoreWrite : public PersonnelTest,
                          public testing::WithParamInterface<RefusedCommand> {};

TEST_P(RefusedStoreWrite, TakesTheCommandBackAndKeepsTheRowsTicked) {
    const RefusedCommand& c = GetParam();
    AddUser(1, "A", 0, "", {{0, Tpl('A')}});
    AddUser(2, "B", 0, "", {{0, Tpl('B')}});
    AddUser(3, "C", 0, "", {{0, Tpl('C')}});
    WriteStore("00001\r\n00009\r\n", "[00001]\r\nisim=Eski\r\n[00009]\r\nisim=Z\r\n");
    Open();
    GridModel& ticked = c.ticksTerminal ? grid : griddisk;
    // Every row on the command's side is ticked, including rows whose action would change the
    // store.
    for (int r = 0; r < ticked.RowCount(); ++r) ticked.SetChecked(kSec, r, true);
    // Snapshots of files, rows, names and marks, to show that a refused write leaves every one of
    // them as it was.
    const std::string list = List(), details = ReadAll(store.detailsPath());
    const auto terminalBefore = Texts(grid, kPerNo);
    const auto pcBefore = Texts(griddisk, kPerNo);
    const auto pcNames = Texts(griddisk, kIsim);
    const auto marks = Values(griddisk, kMark);

    fs.failPathContaining = c.failingPath;
    // The refused write surfaces as an AppError from the command itself.
    EXPECT_THROW((commands.*c.click)(), AppError);
    EXPECT_EQ(List(), list);
    EXPECT_EQ(ReadAll(store.detailsPath()), details);
    EXPECT_FALSE(std::filesystem::exists(store.rebuildPath()));
    EXPECT_EQ(Texts(grid, kPerNo), terminalBefore);
    EXPECT_EQ(Texts(griddisk, kPerNo), pcBefore);
    EXPECT_EQ(Texts(griddisk, kIsim), pcNames);
    EXPECT_EQ(Values(griddisk, kMark), marks);
    // Rows stay ticked, so the same press can be repeated once the disk takes writes again.
    EXPECT_EQ(Ticks(ticked), std::vector<bool>(static_cast<size_t>(ticked.RowCount()), true));
    ExpectAlternatingColours(griddisk);

    // Once the disk takes writes again, the same press does the work.
    fs.failPathContaining.clear();
    (commands.*c.click)();
    // The two files are compared together, so a change to either one counts as the retry having
    // done its work.
    EXPECT_NE(List() + ReadAll(store.detailsPath()), list + details);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedStoreWrite,
    testing::Values(
        RefusedCommand{"personel_al_details", &PersonnelCommands::CopyPersonnelToStore, true,
                       "parmakizi.ini"},
        RefusedCommand{"personel_al_list", &PersonnelCommands::CopyPersonnelToStore, true,
                       "personel.ini"},
        RefusedCommand{"parmakizi_al_details", &PersonnelCommands::CopyTemplatesToStore, true,
                       "parmakizi.ini"},
        RefusedCommand{"parmakizi_al_list", &PersonnelCommands::CopyTemplatesToStore, true,
                       "personel.ini"},
        RefusedCommand{"sil_list", &PersonnelCommands::DeleteTicked, false, "_personel.ini"},
        RefusedCommand{"sil_details", &PersonnelCommands::DeleteTicked, false, "parmakizi.ini"}),
    [](const testing::TestParamInfo<RefusedCommand>& info) {
        return std::string(info.param.name);
    });

TEST_F(PersonnelTest, ALinkFailingMidwayKeepsTheFinishedRowsOnly) {
    AddUser(1, "A", 0, "", {{0, Tpl('A')}});
    AddUser(2, "B", 0, "", {{0, Tpl('B')}});
    AddUser(3, "C", 0, "", {{0, Tpl('C')}});
    WriteStore("00009\r\n");
    Open();
    Tick(grid, {0, 1, 2});
    link.failOperation = "ReadFingerTemplate";
    link.failAtCall = 15;  // the second person's fifth finger
    try {
        commands.CopyTemplatesToStore();
        ADD_FAILURE() << "the command went through";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Terminal);
    }
    // The first person finished and is unticked; the second failed mid-read and the third never
    // started, so both stay ticked.
    EXPECT_EQ(Ticks(grid), (std::vector<bool>{false, true, true}));
    // Only 00001 reached the store; 00002 has no section because its reads never completed.
    EXPECT_EQ(List(), "00009\r\n00001\r\n");
    EXPECT_EQ(OnDisk("00001", "parmakizi0"), Tpl('A'));
    EXPECT_EQ(OnDisk("00002", "parmakizi0"), "<missing>");
    EXPECT_EQ(Texts(griddisk, kPerNo), (std::vector<std::string>{"00009", "00001"}));
    EXPECT_TRUE(view.progressVisible);  // until the next command hides it
}

TEST_F(PersonnelTest, ALinkFailingDuringSilKeepsTheDeletedRowsDeleted) {
    for (int32_t u = 1; u <= 3; ++u) AddUser(u, "U", 0, "", {{0, Tpl('A')}});
    WriteStore("00001\r\n", "[00001]\r\nisim=A\r\n");
    Open();
    Tick(grid, {0, 1, 2});
    Tick(griddisk, {0});
    link.failOperation = "DeleteFingerTemplate";
    // Calls 1 to 10 delete user 1's templates and calls 11 to 13 are user 2's first three, so the
    // throw comes on user 2's third finger, after user 1's record is gone.
    link.failAtCall = 13;
    EXPECT_THROW(commands.DeleteTicked(), AppError);
    EXPECT_FALSE(terminal.ReadUser(1).has_value());
    EXPECT_TRUE(terminal.ReadUser(2).has_value());
    EXPECT_EQ(Texts(grid, kPerNo), (std::vector<std::string>{"00002", "00003"}));
    // The rows for users 2 and 3 keep their ticks.
    EXPECT_EQ(Ticks(grid), (std::vector<bool>{true, true}));
    ExpectAlternatingColours(grid);
    // The store side did not run.
    EXPECT_EQ(List(), "00001\r\n");
    EXPECT_EQ(OnDisk("00001", "isim"), "A");
}

TEST_F(PersonnelTest, ALinkFailingDuringGonderLeavesTheRestTicked) {
    WriteStore("00001\r\n00002\r\n00003\r\n", "[00001]\r\nparmakizi0=" + Tpl('A') +
                                                  "\r\n[00002]\r\nparmakizi0=" + Tpl('B') +
                                                  "\r\n[00003]\r\nparmakizi0=" + Tpl('C') + "\r\n");
    Open();
    Tick(griddisk, {0, 1, 2});
    link.failOperation = "WriteFingerTemplate";
    // Call 1 writes person 1's template; call 2, person 2's template write, throws.
    link.failAtCall = 2;
    EXPECT_THROW(commands.CopyTemplatesToTerminal(), AppError);
    EXPECT_EQ(Ticks(griddisk), (std::vector<bool>{false, true, true}));
    // Only person 1 finished, so only its row joins the terminal grid.
    EXPECT_EQ(Texts(grid, kPerNo), std::vector<std::string>{"00001"});
    EXPECT_EQ(terminal.ReadTemplate(1, 0), Tpl('A'));
}

// --- a terminal that goes away ---------------------------------------------------------

// The terminal vanishes at a given call of a command: the command says so,
// the rows it finished show what the terminal and the store now hold, and
// the rest stay ticked for another try. Terminal users 1..3 (a template
// each), stored persons 4..6 (a template each); every row of the command's
// side is ticked.
struct GoneCase {
    // Each case gives the command, the grid it ticks, the link call at which the terminal drops,
    // and the ticks, terminal rows, terminal users, PC rows and list text that should remain.
    const char* name;
    void (PersonnelCommands::*click)();
    bool ticksTerminal;
    size_t dropAtCall;  // counted from the command's first call
    std::vector<bool> ticksAfter;
    std::vector<std::string> terminalRows;
    // User numbers the in-memory terminal holds afterwards, in the order its state lists them.
    std::vector<int32_t> terminalUsers;
    std::vector<std::string> pcRows;
    std::string list;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class TerminalGone : public PersonnelTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(TerminalGone, MidCommandSaysSoAndLeavesTheRowsAsTheyAre) {
    const GoneCase& c = GetParam();
    for (int32_t u = 1; u <= 3; ++u) AddUser(u, "U" + std::to_string(u), 0, "", {{0, Tpl('T')}});
    WriteStore("00004\r\n00005\r\n00006\r\n", "[00004]\r\nparmakizi0=" + Tpl('A') +
                                                  "\r\n[00005]\r\nparmakizi0=" + Tpl('B') +
                                                  "\r\n[00006]\r\nparmakizi0=" + Tpl('C') + "\r\n");
    Open();
    GridModel& g = c.ticksTerminal ? grid : griddisk;
    Tick(g, {0, 1, 2});
    link.dropAtCall = c.dropAtCall;
    (commands.*c.click)();

    // Unlike a FlakyLink throw, a dropped terminal does not escape the command: it returns and
    // shows exactly one message.
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0],
              "Cihazla bağlantı kesildi (Bağlantı koptu: cihaz bağlantıyı kapattı). İşaretli "
              "kalan satırlar işlenmedi.");
    EXPECT_EQ(Ticks(g), c.ticksAfter);
    EXPECT_EQ(Texts(grid, kPerNo), c.terminalRows);
    std::vector<int32_t> users;
    for (const auto& [number, user] : terminal.state().users) users.push_back(number);
    EXPECT_EQ(users, c.terminalUsers);
    EXPECT_EQ(Texts(griddisk, kPerNo), c.pcRows);
    EXPECT_EQ(List(), c.list);
    // The box stays up, as after any command that ended early.
    EXPECT_TRUE(view.progressVisible);
}

// The list as WriteStore leaves it, shared by every case that stores nobody new.
const std::string kStoreList = "00004\r\n00005\r\n00006\r\n";

INSTANTIATE_TEST_SUITE_P(Commands, TerminalGone,
                         testing::Values(
                             // The first user's ten template deletions and its record, then the
                             // second user's first deletion finds the terminal gone; the store
                             // side does not run.
                             GoneCase{"sil",
                                      &PersonnelCommands::DeleteTicked,
                                      true,
                                      11,
                                      {true, true},
                                      {"00002", "00003"},
                                      {2, 3},
                                      {"00004", "00005", "00006"},
                                      kStoreList},
                             // One user written, then the terminal is gone: only that one shows.
                             GoneCase{"personel_gonder",
                                      &PersonnelCommands::CopyPersonnelToTerminal,
                                      false,
                                      1,
                                      {false, true, true},
                                      {"00001", "00002", "00003", "00004"},
                                      {1, 2, 3, 4},
                                      {"00004", "00005", "00006"},
                                      kStoreList},
                             // A user and its template, then the next user's write is lost.
                             GoneCase{"parmakizi_gonder",
                                      &PersonnelCommands::CopyTemplatesToTerminal,
                                      false,
                                      2,
                                      {false, true, true},
                                      {"00001", "00002", "00003", "00004"},
                                      {1, 2, 3, 4},
                                      {"00004", "00005", "00006"},
                                      kStoreList},
                             // The load of the templates and one person's ten reads, then the
                             // terminal is gone: that person is stored, nobody else.
                             GoneCase{"parmakizi_al",
                                      &PersonnelCommands::CopyTemplatesToStore,
                                      true,
                                      1 + 10,
                                      {false, true, true},
                                      {"00001", "00002", "00003"},
                                      {1, 2, 3},
                                      {"00004", "00005", "00006", "00001"},
                                      kStoreList + "00001\r\n"},
                             // Gone before the templates came: nothing is stored.
                             GoneCase{"parmakizi_al_yukleme",
                                      &PersonnelCommands::CopyTemplatesToStore,
                                      true,
                                      0,
                                      {true, true, true},
                                      {"00001", "00002", "00003"},
                                      {1, 2, 3},
                                      {"00004", "00005", "00006"},
                                      kStoreList}),
                         [](const testing::TestParamInfo<GoneCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PersonnelTest, ATerminalGoneDuringTheLoadLeavesAMessageAndWhatCame) {
    for (int32_t u = 1; u <= 3; ++u) AddUser(u, "U");
    // Connect, link value, count, list, then the first user's two calls.
    link.dropAtCall = 6;
    commands.ConnectTerminal();
    commands.LoadBothLists();
    // Only the first user arrived before the drop, so one row shows and the message reports 1 of
    // 3.
    EXPECT_EQ(Texts(grid, kPerNo), std::vector<std::string>{"00001"});
    EXPECT_EQ(view.messages,
              std::vector<std::string>{"Cihazdaki personel listesi yarım kaldı: 1 / 3 kişi okundu "
                                       "(Bağlantı koptu: cihaz bağlantıyı kapattı)."});
}

TEST_F(PersonnelTest, GonderOfPersonsTheTerminalRefusesLeavesThemTicked) {
    WriteStore("00001\r\n99999\r\n");
    Open();
    Tick(griddisk, {0, 1});
    // The terminal refuses 99999 without an exception, so the command runs on and counts the
    // refusal.
    link.refusedUsers = {99999};
    commands.CopyPersonnelToTerminal();
    EXPECT_FALSE(terminal.ReadUser(99999).has_value());
    // The accepted row is unticked, the refused one stays ticked, and only 00001 joins the
    // terminal grid.
    EXPECT_EQ(Ticks(griddisk), (std::vector<bool>{false, true}));
    EXPECT_EQ(Texts(grid, kPerNo), std::vector<std::string>{"00001"});
    EXPECT_EQ(view.messages, std::vector<std::string>{
                                 "Cihaz 1 kişiyi kabul etmedi; bu satırlar işaretli bırakıldı."});
}

TEST_F(PersonnelTest, ANonIntegerPerNoStopsTheCommandAtItsRow) {
    AddUser(1, "A");
    AddUser(2, "B");
    Open();
    // A Per.No text is converted to an integer only when its row is processed, so row 0 is done
    // before this one fails.
    grid.SetText(kPerNo, 1, "0000x");
    Tick(grid, {0, 1});
    try {
        commands.CopyPersonnelToStore();
        ADD_FAILURE() << "the command went through";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "'0000x' is not a valid integer value");
    }
    // Row 0 finished before the failure and stays stored, while row 1 keeps its tick.
    EXPECT_EQ(List(), "00001\r\n");
    EXPECT_EQ(Ticks(grid), (std::vector<bool>{false, true}));
}

}  // namespace

// --- damaged lists ---------------------------------------------------------------

TEST_F(PersonnelTest, SilAfterAPcLoadThatStoppedLeavesTheStoreAsOnDisk) {
    AddUser(12, "Gül");
    AddUser(13, "Can");
    const std::string list = "00012\r\nabc\r\n00013\r\n";
    const std::string details = "[00012]\r\nisim=A\r\n[00013]\r\nisim=B\r\n";
    WriteStore(list, details);
    commands.ConnectTerminal();
    // The abc line stops the PC load, leaving the PC grid empty while the list file still holds
    // three keys.
    EXPECT_THROW(commands.LoadBothLists(), AppError);
    ASSERT_EQ(griddisk.RowCount(), 0);
    Tick(grid, {0});
    // The Sil press runs the terminal side on its own.
    commands.DeleteTicked();
    // The terminal side still runs.
    EXPECT_FALSE(terminal.ReadUser(12).has_value());
    EXPECT_TRUE(terminal.ReadUser(13).has_value());
    EXPECT_EQ(Texts(grid, kPerNo), std::vector<std::string>{"00013"});
    // With an empty PC grid, both store files stay as they were instead of being rewritten from no
    // rows.
    EXPECT_EQ(List(), list);
    EXPECT_EQ(ReadAll(store.detailsPath()), details);
    EXPECT_FALSE(std::filesystem::exists(store.rebuildPath()));

    // Once the list is mended, the next opening loads it and "Sil" works.
    WriteAll(store.listPath(), "00012\r\n00013\r\n");
    Reopen();
    Tick(griddisk, {0});
    commands.DeleteTicked();
    EXPECT_EQ(List(), "00013\r\n");
}

TEST_F(PersonnelTest, AlAfterAListWhoseLastLineHasNoEndKeepsEveryKey) {
    AddUser(13, "Can");
    // The last key in the list has no line end.
    WriteStore("00011\r\n00012", "[00011]\r\nisim=A\r\n[00012]\r\nisim=B\r\n");
    Open();
    ASSERT_EQ(Texts(griddisk, kPerNo), (std::vector<std::string>{"00011", "00012"}));
    Tick(grid, {0});
    commands.CopyPersonnelToStore();
    // The appended key starts on its own line, so the unterminated 00012 is kept rather than run
    // together with 00013.
    EXPECT_EQ(List(), "00011\r\n00012\r\n00013\r\n");
    Reopen();
    // A fresh load reads all three keys back with their names.
    EXPECT_EQ(Texts(griddisk, kPerNo), (std::vector<std::string>{"00011", "00012", "00013"}));
    EXPECT_EQ(Texts(griddisk, kIsim), (std::vector<std::string>{"A", "B", "Can"}));
}
