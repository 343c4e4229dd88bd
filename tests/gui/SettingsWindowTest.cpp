// The settings window and the warning dialog, driven the way a user drives
// them, against a terminal served over loopback TCP and a pseudo-terminal
// through the program's own wire link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
// Another process and a silent loopback terminal, as POSIX gives them.
#include "AnotherTransfer.h"
#endif
#include "core/IniFile.h"
#include "core/Text.h"
#include "forms/AppState.h"
#include "forms/FileDialog.h"
#include "forms/FormStyle.h"
#include "forms/GridView.h"
#include "forms/Language.h"
#include "forms/MainGrid.h"
#include "forms/MessageBox.h"
#include "forms/Tayarlarform.h"
#include "forms/Tmainform.h"
#include "forms/Tpersonelform.h"
#include "forms/Tuyariform.h"
#include "personnel/PersonnelCommands.h"
#include "settings/SettingsCommands.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"
#include "terminal/WireFixtures.h"

namespace aktarim {
namespace {

// One device as WriteConfig writes it: each field becomes a key of a numbered device section. The
// type is written exactly as given, so a lowercase "ethernet" reaches the program unchanged. The
// ip and ipPort fields stay empty for a serial device.
struct Device {
    std::string name, type, machine, port, ip, ipPort;
};

// Runs body once widget is shown (inside the modal loop that shows it);
// gives up after a few seconds so that a broken handler cannot hang a test.
void WhenVisible(QWidget* widget, std::function<void()> body, int triesLeft = 300) {
    // The timer is parented to widget, so Qt drops the pending call if widget is destroyed first.
    // At 10 ms a try, 300 tries give up after about three seconds; body then never runs, and any
    // flag it would set stays false for the test to catch. The lambda is mutable so that
    // std::move(body) really moves the function into the next try rather than copying it.
    QTimer::singleShot(10, widget, [widget, body = std::move(body), triesLeft]() mutable {
        // body runs from inside the event loop that shows the window modally, so it can press the
        // button that ends that loop and let the caller's click return.
        if (widget->isVisible())
            body();
        else if (triesLeft > 0)
            WhenVisible(widget, std::move(body), triesLeft - 1);
    });
}

// Types text key by key; QTest::keyClicks knows ASCII only.
void TypeText(QWidget* widget, const QString& text) {
    // An ASCII character goes through keyClick, which gives both a key code and its text. Any
    // other character, such as a Turkish letter, is sent as Key_unknown carrying the character as
    // event text, which a line edit still inserts.
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Ends an event loop that a broken handler would leave running forever.
class LoopGuard {
  public:
    // The timer must be created before the click that starts a modal loop, since that click does
    // not return until the loop ends. After 10 seconds, exit(99) makes the running event loops
    // return, which lets the test fail instead of hanging. Destroying the guard at the end of the
    // test stops the timer.
    LoopGuard() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        timer_.start(10000);
    }

  private:
    QTimer timer_;
};

// Whether text is the clock text of some second in [from, to], shifted by
// offset seconds.
bool IsClockTextBetween(const QString& text, std::time_t from, std::time_t to, int64_t offset = 0) {
    // Clock texts have one-second resolution, so callers take std::time before and after the
    // action and accept any second in between. For example, a terminal 400 days behind passes
    // offset -34560000, and each candidate second is shifted by that before formatting.
    for (std::time_t t = from; t <= to; ++t)
        if (text == QString::fromStdString(LocalClockText(t + static_cast<std::time_t>(offset))))
            return true;
    // Also reached at once when from is later than to.
    return false;
}

// Members are built in declaration order: the temp folder, the failing file system, the served
// terminal, the state, then the windows. They are destroyed in reverse, so the four windows go
// before the state and the terminal they refer to.
class SettingsWindowTest : public ::testing::Test {
  protected:
    // The list of shown message boxes is reached through static calls, so it is emptied before
    // each test. Otherwise boxes from an earlier test would be counted.
    void SetUp() override { MessageBox::clearShown(); }

    // Users with every privilege, templates, a log, and a clock 400 days
    // behind the PC's.
    static TerminalState Terminal() {
        // SmallTerminal supplies the users, templates and log. Only the clock is moved here, by
        // -400 × 86400 = -34560000 seconds, far enough that the clock tests can tell a set clock
        // from an unset one.
        TerminalState terminal = test::SmallTerminal();
        terminal.clockOffsetSeconds = -400LL * 24 * 3600;
        return terminal;
    }

    // The tests read this file back directly. Start points the program folder at the same temp
    // folder, and the read-back checks rely on the program's config path landing on this file.
    std::string ConfigPath() const { return home.File("cihazlar.ini"); }

    // The fixed sections come first: the record file path, silkontrol=1, com1 mapped to the served
    // terminal's pseudo-terminal so "Comm Port" devices reach it, and 1000 for each timeout value.
    // Each device then gets its own section, with baud rate, password and in/out mode fixed. Lines
    // end in CRLF, and the text is converted to code page 1254 because the names hold Turkish
    // letters.
    void WriteConfig(const std::vector<Device>& devices) {
        std::vector<std::string> lines = {"[ayarlar]",
                                          "dosya=" + home.File("kayit.txt"),
                                          "silkontrol=1",
                                          "[seriport]",
                                          "com1=" + served.ptyPath,
                                          "[zamanasimi]",
                                          "baglanti=1000",
                                          "istek=1000",
                                          "bekleme=1000"};
        // The counter is pre-incremented, so the first device goes into cihaz1 and the device
        // numbers match the 1-based selectedRow used by the program.
        int number = 0;
        for (const Device& d : devices) {
            const std::vector<std::string> section = {"[cihaz" + std::to_string(++number) + "]",
                                                      "adi=" + d.name,
                                                      "baglantitipi=" + d.type,
                                                      "makineno=" + d.machine,
                                                      "portno=" + d.port,
                                                      "baudrate=115200",
                                                      "ipadres=" + d.ip,
                                                      "ipport=" + d.ipPort,
                                                      "parola=",
                                                      "gcdurum=Standart"};
            lines.insert(lines.end(), section.begin(), section.end());
        }
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        test::WriteAll(ConfigPath(), Utf8ToCp1254(text));
    }

    std::string Port() const { return std::to_string(served.port); }

    // The served terminal on the network and on the serial line, a closed
    // port, and a type the tests do not know.
    std::vector<Device> FourDevices() const {
        // Row 0 reaches the served terminal over TCP. Row 1 targets loopback port 1, where nothing
        // answers. Row 2 uses the serial type, which WriteConfig routes through com1 to the
        // pseudo-terminal. Row 3 repeats row 0's address with a lowercase type, and the tests
        // expect no connection attempt for it.
        return {{"Giriş Kapısı", "Ethernet", "5", "Com1", "127.0.0.1", Port()},
                {"Kapalı", "Ethernet", "5", "Com1", "127.0.0.1", "1"},
                {"Seri Hat", "Comm Port", "5", "Com1", "", ""},
                {"Eski", "ethernet", "5", "Com1", "127.0.0.1", Port()}};
    }

    // The four windows in their order, as the program makes them.
    void Start(bool showSettings = true) {
        // The config file is opened through the failing file system, so a test can refuse its
        // writes later. Wire links are installed before any window is built. The state gets its
        // window pointers only after all four windows exist.
        state.programFolder = home.path();
        state.fileSystem = &fs;
        state.configFile = std::make_unique<IniFile>(state.ConfigFilePath(), fs);
        UseWireLinks(state);
        mainform = std::make_unique<Tmainform>(state);
        settings = std::make_unique<Tayarlarform>(state);
        personel = std::make_unique<Tpersonelform>(state);
        uyari = std::make_unique<Tuyariform>(state);
        state.ayarlarform = settings.get();
        state.personelform = personel.get();
        state.uyariform = uyari.get();
        // Tests that open the window from the main window, or that check it while hidden, pass
        // false and show it themselves.
        if (!showSettings) return;
        settings->show();
        // A fatal assertion inside this void helper ends only the helper; the calling test goes on
        // running after the failure is recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings.get()));
    }

    template <typename T>
    T* Find(const char* name, QWidget* in = nullptr) {
        T* widget = (in != nullptr ? in : settings.get())->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Clicks the centre with the mouse, as a user would, so a hidden or disabled button does not
    // fire. A missing button was already reported by Find.
    void Click(const char* button) {
        QPushButton* b = Find<QPushButton>(button);
        if (b != nullptr) QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    GridView& grid() { return settings->deviceGrid(); }
    // GridModel takes its arguments as (column, row), the reverse of Qt's index(row, column). The
    // helpers below keep that column-first order.
    GridModel& model() { return settings->deviceGrid().grid(); }

    // visualRect is in viewport coordinates, which is why ClickCell sends the click to the
    // viewport rather than to the view.
    QPoint CellCentre(int column, int row) {
        return grid().visualRect(grid().model()->index(row, column)).center();
    }
    void ClickCell(int column, int row) {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, CellCentre(column, row));
    }

    std::vector<std::string> StatusColumn() {
        std::vector<std::string> texts;
        for (int r = 0; r < model().RowCount(); ++r)
            texts.push_back(model().Text(kSettingsColumnStatus, r));
        return texts;
    }

    std::string Stored(const std::string& section, const char* key) {
        IniFile ini(ConfigPath());
        return ini.ReadString(section, key, "<none>");
    }

    test::TempDir home;
    test::FailingFileSystem fs;
    // serial=true also serves the terminal on a pseudo-terminal whose path WriteConfig stores as
    // com1. The terminal starts from Terminal(), so its clock begins 400 days behind.
    test::ServedTerminal served{Terminal(), {}, /*serial=*/true};
    AppState state;
    std::unique_ptr<Tmainform> mainform;
    std::unique_ptr<Tayarlarform> settings;
    std::unique_ptr<Tpersonelform> personel;
    std::unique_ptr<Tuyariform> uyari;
};

// --- the window and its controls -------------------------------------------

TEST_F(SettingsWindowTest, WindowIsAFixedModalDialogWithItsCaption) {
    WriteConfig(FourDevices());
    Start();
    EXPECT_EQ(settings->objectName(), QStringLiteral("ayarlarform"));
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Ayarlar"));
    // Equal minimum and maximum sizes fix the window at 745×501, so it cannot be resized.
    EXPECT_EQ(settings->size(), QSize(745, 501));
    EXPECT_EQ(settings->minimumSize(), QSize(745, 501));
    EXPECT_EQ(settings->maximumSize(), QSize(745, 501));
    EXPECT_TRUE(settings->isModal());
    const Qt::WindowFlags flags = settings->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(settings->font(), DefaultFormFont());
}

TEST_F(SettingsWindowTest, ControlsSitWhereTheyBelongWithTheirCaptions) {
    WriteConfig(FourDevices());
    Start();
    struct Control {
        const char* name;
        const char* parent;           // the group that holds it, or nullptr
        std::optional<QPoint> place;  // in window coordinates
        QSize size;                   // an invalid size: only the place is fixed
        const char* caption;          // text or group title; nullptr: none to check
    };
    // Entries with a parent leave their place open and are checked to lie inside their group.
    // Label3 is the exception: its place is given, and in window coordinates.
    const std::array<Control, 22> controls = {{
        {"Label2", nullptr, QPoint(8, 8), QSize(), "Kayıtların Kaydedileceği Dosya:"},
        {"kayityeriedit", nullptr, QPoint(8, 24), QSize(473, 24), nullptr},
        {"BitBtn1", nullptr, QPoint(488, 24), QSize(75, 25), "Değiştir"},
        {"cihazlist", nullptr, QPoint(8, 56), QSize(729, 193), nullptr},
        {"cihazayarlari", nullptr, QPoint(8, 256), QSize(257, 65), "Cihazlar"},
        {"yeni", "cihazayarlari", std::nullopt, QSize(), "Yeni"},
        {"kaydet", "cihazayarlari", std::nullopt, QSize(), "Kaydet"},
        {"sil", "cihazayarlari", std::nullopt, QSize(), "Sil"},
        {"GroupBox1", nullptr, QPoint(8, 328), QSize(257, 83), "Tarih / Saat Düzenleme"},
        {"tarihoku", "GroupBox1", std::nullopt, QSize(), "Tarihi Oku"},
        {"tarihtext", "GroupBox1", std::nullopt, QSize(), ""},
        {"tarihkaydet", "GroupBox1", std::nullopt, QSize(), "Tarihi Kaydet"},
        {"Label3", "GroupBox1", QPoint(118, 382), QSize(), nullptr},
        {"GroupBox4", nullptr, QPoint(8, 416), QSize(257, 73), "Cihaz İşlemleri"},
        {"BitBtn4", "GroupBox4", std::nullopt, QSize(), "Yetkilileri Sil"},
        {"BitBtn2", "GroupBox4", std::nullopt, QSize(), "Cihazı Sıfırla"},
        {"GroupBox3", nullptr, QPoint(272, 256), QSize(273, 105), "Personel İşlemleri"},
        {"personelbuton", "GroupBox3", std::nullopt, QSize(), "Personel İşlemleri"},
        {"GroupBox2", nullptr, QPoint(552, 256), QSize(185, 105), "Bağlantı Test"},
        {"bagtest", "GroupBox2", std::nullopt, QSize(), "Bağlantı Test"},
        {"tumtest", "GroupBox2", std::nullopt, QSize(), "Tüm  CihazlarıTest et"},
        {"cikisbuton", nullptr, QPoint(624, 440), QSize(97, 41), "Çıkış"},
    }};
    for (const Control& c : controls) {
        QWidget* widget = Find<QWidget>(c.name);
        // Find has already recorded the missing widget; skipping keeps one absent control from
        // stopping the rest of the checks.
        if (widget == nullptr) continue;
        EXPECT_TRUE(widget->isVisible()) << c.name;
        const QString parent =
            c.parent != nullptr ? QLatin1String(c.parent) : settings->objectName();
        EXPECT_EQ(widget->parentWidget()->objectName(), parent) << c.name;
        // mapTo converts the widget's origin to settings-window coordinates through any group box
        // in between, so places are compared in window terms even for children of groups.
        const QRect inWindow(widget->mapTo(settings.get(), QPoint(0, 0)), widget->size());
        if (c.parent != nullptr) {
            // Wholly inside its group, below the group's title.
            const QRect group = widget->parentWidget()->rect().adjusted(0, 12, 0, 0);
            EXPECT_TRUE(group.contains(widget->geometry())) << c.name;
        }
        if (c.place) {
            EXPECT_EQ(inWindow.topLeft(), *c.place) << c.name;
        }
        if (c.size.isValid()) {
            EXPECT_EQ(inWindow.size(), c.size) << c.name;
        }
        if (c.caption != nullptr) {
            // Group boxes keep their caption in the title property and every other widget in text.
            // An empty expected caption, as for tarihtext, therefore asserts that the line edit
            // starts empty.
            const QVariant text =
                widget->property(qobject_cast<QGroupBox*>(widget) ? "title" : "text");
            EXPECT_EQ(text.toString(), QString::fromUtf8(c.caption)) << c.name;
        }
    }
    for (const char* name : {"yeni", "kaydet", "sil"}) {
        const QSize size = Find<QWidget>(name)->size();
        // The three device buttons may differ in width by up to two pixels, but all must be
        // exactly 33 high.
        EXPECT_TRUE(size.width() >= 73 && size.width() <= 75 && size.height() == 33) << name;
    }
    EXPECT_EQ(Find<QWidget>("personelbuton")->size(), QSize(137, 41));
    EXPECT_TRUE(Find<QLineEdit>("tarihtext")->isReadOnly());
}

TEST_F(SettingsWindowTest, CaptionsHaveTheirFontsAndColours) {
    WriteConfig(FourDevices());
    Start();
    struct Look {
        const char* name;
        int points;
        bool bold;
        std::optional<QRgb> colour;
    };
    const std::array<Look, 14> looks = {{
        {"kayityeriedit", 10, false, std::nullopt},
        {"BitBtn1", 10, true, 0xFF000080},
        {"yeni", 10, true, 0xFF0000FF},
        {"kaydet", 10, true, 0xFF008000},
        {"sil", 10, true, 0xFFFF0000},
        {"Label3", 8, true, std::nullopt},
        {"tarihoku", 8, false, std::nullopt},
        {"BitBtn4", 8, true, std::nullopt},
        {"BitBtn2", 8, true, 0xFFFF0000},
        {"personelbuton", 10, true, 0xFF800000},
        {"bagtest", 10, true, 0xFF0000FF},
        {"tumtest", 8, true, 0xFF0000FF},
        {"cikisbuton", 10, true, 0xFFFF0000},
        {"Label2", 8, false, std::nullopt},
    }};
    // The window's own ButtonText colour is the expected value for any entry without a colour, so
    // a widget coloured when it should not be also fails.
    const QRgb plain = settings->palette().color(QPalette::ButtonText).rgba();
    for (const Look& look : looks) {
        QWidget* widget = Find<QWidget>(look.name);
        if (widget == nullptr) continue;
        // The whole font is compared with the form font of that size. Boldness is then checked on
        // its own, so a failure shows whether it was the weight that differed.
        EXPECT_EQ(widget->font(), FormFont(look.points, look.bold)) << look.name;
        EXPECT_EQ(widget->font().bold(), look.bold) << look.name;
        EXPECT_EQ(widget->palette().color(QPalette::ButtonText).rgba(), look.colour.value_or(plain))
            << look.name;
    }
}

TEST_F(SettingsWindowTest, DeviceGridHasTheTenColumnsAndItsLook) {
    WriteConfig(FourDevices());
    Start();
    struct Column {
        const char* header;
        int width;
        bool editable;
    };
    const std::array<Column, 10> columns = {{
        {"Cihaz Adı", 72, true},
        {"Bağ.Tipi", 66, true},
        {"Chz.No", 51, true},
        {"Port No", 53, true},
        {"B.rate", 54, true},
        {"IP Adres", 92, true},
        {"IP Port", 48, true},
        {"Parola", 47, true},
        {"G/Ç Durumu", 90, true},
        {"İşlem Durumu", 146, false},
    }};
    // An ASSERT here guards the loop below, which indexes ten columns and would otherwise run past
    // the model.
    ASSERT_EQ(grid().model()->columnCount(), 10);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(grid().model()->headerData(c, Qt::Horizontal).toString(),
                  QString::fromUtf8(columns[c].header));
        EXPECT_EQ(grid().columnWidth(c), columns[c].width) << c;
        // Editability is read from row 0's flags. Every column but the status column must let the
        // user edit.
        EXPECT_EQ(bool(grid().model()->index(0, c).flags() & Qt::ItemIsEditable),
                  columns[c].editable)
            << c;
    }
    EXPECT_EQ(grid().horizontalHeader()->height(), 18);
    EXPECT_EQ(grid().rowHeight(0), 16);
    EXPECT_EQ(grid().selectionBehavior(), QAbstractItemView::SelectRows);
    // qobject_cast yields nullptr if the view uses some other delegate, so the ASSERT stops the
    // test before blendedSelection is read.
    auto* delegate = qobject_cast<GridDelegate*>(grid().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_TRUE(delegate->blendedSelection);

    // Rows coloured from the top, the first one the lighter.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(model().Cell(c, r).background, r % 2 == 0 ? 0xF2F8FFu : 0xE8F0FFu)
                << c << "," << r;

    // A click on a header does not sort.
    QTest::mouseClick(grid().horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid().columnViewportPosition(0) + 10, 9));
    EXPECT_EQ(model().Text(0, 0), "Giriş Kapısı");
    EXPECT_EQ(model().Text(0, 3), "Eski");
}

TEST_F(SettingsWindowTest, ShowingFillsTheGridFromTheTableAndSelectsTheFirstRow) {
    WriteConfig(FourDevices());
    // Label3 is filled while the window shows, so the seconds just before and just after Start
    // bound its clock text.
    const std::time_t before = std::time(nullptr);
    Start();
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(model().RowCount(), 4);
    // The baud rate comes from the file's fixed 115200 and the password is empty. The status
    // column is left out here and checked to be blank on every row.
    const std::array<std::string, 9> first = {"Giriş Kapısı", "Ethernet", "5", "Com1",    "115200",
                                              "127.0.0.1",    Port(),     "",  "Standart"};
    for (int f = 0; f < 9; ++f) EXPECT_EQ(model().Text(f, 0), first[f]) << f;
    EXPECT_EQ(StatusColumn(), std::vector<std::string>(4, ""));
    EXPECT_EQ(Find<QLineEdit>("kayityeriedit")->text(),
              QString::fromStdString(home.File("kayit.txt")));
    EXPECT_TRUE(Find<QLineEdit>("tarihtext")->text().isEmpty());
    EXPECT_TRUE(IsClockTextBetween(Find<QLabel>("Label3")->text(), before, after))
        << Find<QLabel>("Label3")->text().toStdString();
    // selectedRow is 1-based: grid row 0 is device 1. Clicking grid row 2 below therefore gives
    // selectedRow 3.
    EXPECT_EQ(state.connection.selectedRow, 1);
    EXPECT_EQ(grid().currentIndex().row(), 0);
    EXPECT_TRUE(MessageBox::shown().empty());

    // The grid follows the user's selection.
    ClickCell(2, 2);
    EXPECT_EQ(state.connection.selectedRow, 3);
    EXPECT_TRUE(grid().selectionModel()->isRowSelected(2, {}));
}

// --- editing and saving the device list -------------------------------------

TEST_F(SettingsWindowTest, EditedCellsAreSavedByKaydet) {
    WriteConfig(FourDevices());
    Start();
    struct Edit {
        int column;
        const char* typed;
        const char* stored;  // what the editor lets through
        const char* key;
        const char* before;  // in the file until "Kaydet"
    };
    const std::array<Edit, 3> edits = {{
        {0, "Ana Kapı", "Ana Kapı", "adi", "Kapalı"},
        {2, "1a2", "12", "makineno", "5"},  // digits only in a numeric column
        {4, "9600", "9600", "baudrate", "115200"},
    }};
    // Editing starts at row 1, column 0. Each edit then walks right from wherever the previous one
    // left the cursor.
    ClickCell(0, 1);
    for (const Edit& e : edits) {
        // The way a user edits: arrow keys to the cell, F2.
        for (int step = 0; step < 10 && grid().currentIndex().column() < e.column; ++step)
            QTest::keyClick(&grid(), Qt::Key_Right);
        QTest::keyClick(&grid(), Qt::Key_F2);
        QWidget* editor = grid().indexWidget(grid().model()->index(1, e.column));
        ASSERT_NE(editor, nullptr) << e.column;
        QLineEdit* line = qobject_cast<QLineEdit*>(editor);
        // Drop-down columns give an editable combo box, which is typed into through its line edit.
        // The baud rate column is one of these.
        if (auto* combo = qobject_cast<QComboBox*>(editor)) line = combo->lineEdit();
        ASSERT_NE(line, nullptr) << e.column;
        // Selecting everything first makes the typed text replace the cell's old value instead of
        // adding to it.
        line->selectAll();
        TypeText(line, QString::fromUtf8(e.typed));
        QTest::keyClick(line, Qt::Key_Return);
        QCoreApplication::processEvents();  // the view commits the edit as a posted call
        EXPECT_EQ(model().Text(e.column, 1), e.stored) << e.column;
    }
    // Until "Kaydet" is pressed, the edits live only in the grid and the file still holds the
    // values WriteConfig gave device 2.
    for (const Edit& e : edits) EXPECT_EQ(Stored("cihaz2", e.key), e.before) << e.key;
    Click("kaydet");
    for (const Edit& e : edits) EXPECT_EQ(Stored("cihaz2", e.key), e.stored) << e.key;
    EXPECT_EQ(Stored("cihaz1", "adi"), "Giriş Kapısı");
    EXPECT_EQ(Stored("cihaz4", "adi"), "Eski");
    EXPECT_EQ(Stored("ayarlar", "silkontrol"), "1") << "the options are not touched";
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(SettingsWindowTest, SilDeletesTheMiddleOfThreeAndRenumbersTheFile) {
    // Drops "Eski", leaving three devices, so row 1 is the middle one.
    std::vector<Device> devices = FourDevices();
    devices.pop_back();
    WriteConfig(devices);
    Start();
    Click("bagtest");  // a status text on row 0 stays on its row position
    ClickCell(0, 1);
    Click("sil");
    // After the middle row goes, the row that moves up into its place is current: selectedRow 2 is
    // now "Seri Hat". The file is rewritten as cihaz1 and cihaz2, with cihaz3 gone.
    ASSERT_EQ(model().RowCount(), 2);
    EXPECT_EQ(model().Text(0, 0), "Giriş Kapısı");
    EXPECT_EQ(model().Text(0, 1), "Seri Hat");
    EXPECT_EQ(model().Text(1, 1), "Comm Port");
    EXPECT_EQ(state.connection.selectedRow, 2);
    EXPECT_EQ(Stored("cihaz1", "adi"), "Giriş Kapısı");
    EXPECT_EQ(Stored("cihaz2", "adi"), "Seri Hat");
    EXPECT_EQ(Stored("cihaz2", "baglantitipi"), "Comm Port");
    EXPECT_FALSE(IniFile(ConfigPath()).SectionExists("cihaz3"));

    // The last device stays.
    Click("sil");
    Click("sil");
    EXPECT_EQ(model().RowCount(), 1);
    EXPECT_EQ(Stored("cihaz1", "adi"), "Giriş Kapısı");
    EXPECT_FALSE(IniFile(ConfigPath()).SectionExists("cihaz2"));
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(SettingsWindowTest, YeniAddsADefaultRowThatReachesTheTableOnClose) {
    WriteConfig(FourDevices());
    Start();
    Click("yeni");
    ASSERT_EQ(model().RowCount(), 5);
    // With four rows, the new one is named Cihaz5 and given the shown defaults; its status is
    // empty. It becomes current, as device 5 at grid row 4, column 0.
    const std::array<std::string, 10> row = {"Cihaz5",        "Ethernet", "1", "Com1",     "115200",
                                             "192.168.1.201", "4370",     "",  "Standart", ""};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(model().Text(c, 4), row[c]) << c;
    EXPECT_EQ(state.connection.selectedRow, 5);
    EXPECT_EQ(grid().currentIndex(), grid().model()->index(4, 0));
    EXPECT_FALSE(IniFile(ConfigPath()).SectionExists("cihaz5")) << "Yeni writes nothing";

    // A name longer than its field: written whole by the save at closing,
    // kept cut to 20 characters in the device table.
    model().SetText(kFieldName, 4, "Çok Uzun Bir Cihaz Adı Burada");
    Click("cikisbuton");
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(Stored("cihaz5", "adi"), "Çok Uzun Bir Cihaz Adı Burada");
    // The device table is 1-based, so at(5) is the row added by "Yeni".
    ASSERT_EQ(state.config.devices.deviceCount(), 5);
    EXPECT_EQ(state.config.devices.at(5).fields[kFieldName], "Çok Uzun Bir Cihaz A");
}

TEST_F(SettingsWindowTest, CloseBoxWritesTheListBackLikeCikis) {
    WriteConfig(FourDevices());
    Start();
    model().SetText(kFieldIpAddress, 1, "10.1.2.3");
    // close() sends the same close event as the title bar, so the save on closing runs and also
    // updates the device table in state.
    settings->close();  // what the title bar's close box does
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(Stored("cihaz2", "ipadres"), "10.1.2.3");
    EXPECT_EQ(state.config.devices.at(2).fields[kFieldIpAddress], "10.1.2.3");

    // Esc is no way out.
    settings->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings.get()));
    // Esc would normally reject a QDialog and hide it; this window must stay shown.
    QTest::keyClick(settings.get(), Qt::Key_Escape);
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(SettingsWindowTest, RefusedWriteShowsTheErrorAndKeepsTheFile) {
    WriteConfig(FourDevices());
    Start();
    const std::string before = test::ReadAll(ConfigPath());
    // Makes the file system refuse any write to a path containing this text, here the config file.
    fs.failPathContaining = "cihazlar.ini";
    model().SetText(kFieldName, 0, "Değişti");
    Click("kaydet");
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].kind, MessageBox::Kind::Error);
    EXPECT_EQ(MessageBox::shown()[0].text,
              QString::fromStdString("Unable to write to " + ConfigPath()));
    // The bytes on disk are compared in full, so even a partial write would fail the check.
    EXPECT_EQ(test::ReadAll(ConfigPath()), before);

    fs.failPathContaining.clear();
    Click("kaydet");
    EXPECT_EQ(Stored("cihaz1", "adi"), "Değişti");
    // The box list is not cleared, so a size of 1 means the successful save showed no box of its
    // own.
    EXPECT_EQ(MessageBox::shown().size(), 1u);
}

#ifndef _WIN32
// aktarim-cli, started by the scheduler, transfers from this program folder
// while the user edits its list: nothing is written meanwhile, the edits stay
// on the screen, the record file box keeps the path in force and the window
// stays open. Once that transfer is over (here killed), closing saves them.
TEST_F(SettingsWindowTest, WhileAnotherTransferRunsTheEditsWaitInTheOpenWindow) {
    test::AnotherTransfer other;
    const std::vector<Device> devices = FourDevices();
    // "Sessiz" points at the silent terminal that the other process holds, followed by the served
    // network device and the serial device. Row 1, the one edited below, is therefore the served
    // network device.
    WriteConfig(
        {{"Sessiz", "Ethernet", "1", "Com1", "127.0.0.1", other.port()}, devices[0], devices[2]});
    other.Start(home.path());
    Start();
    const std::string before = test::ReadAll(ConfigPath());
    // The expected box text is the busy text followed by the program folder that the other
    // transfer uses.
    const QString busy = QString::fromUtf8(kTransferBusyText) + QString::fromStdString(home.path());
    QLineEdit* recordBox = Find<QLineEdit>("kayityeriedit");
    const std::string recordPath = recordBox->text().toStdString();
    model().SetText(kFieldName, 1, "Değişti");
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"Kaydet", [&] { Click("kaydet"); }},
        {"Sil", [&] { Click("sil"); }},
        {"a key in the record file box", [&] { TypeText(recordBox, "x"); }},
        {"Çıkış", [&] { Click("cikisbuton"); }},
        {"the close box", [&] { settings->close(); }},
    };
    // Each action runs on a cleared box list. It must show exactly one box with the busy text, and
    // leave the file's bytes, the window, the three rows, the edit and the record path all
    // unchanged, Sil included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBox::clearShown();
        c.act();
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].text, busy);
        EXPECT_EQ(test::ReadAll(ConfigPath()), before);
        EXPECT_TRUE(settings->isVisible());
        EXPECT_EQ(model().RowCount(), 3);
        EXPECT_EQ(model().Text(kFieldName, 1), "Değişti");
        EXPECT_EQ(recordBox->text().toStdString(), recordPath);
    }

    // Once the other process is gone, the same exit shows no box, closes the window and saves the
    // edit held since the loop.
    other.Kill();
    MessageBox::clearShown();
    Click("cikisbuton");
    EXPECT_TRUE(MessageBox::shown().empty());
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(Stored("cihaz2", "adi"), "Değişti");
    EXPECT_EQ(state.config.devices.at(2).fields[kFieldName], "Değişti");
}
#endif

// --- the record file ---------------------------------------------------------

TEST_F(SettingsWindowTest, EveryKeystrokeInTheRecordFileBoxWritesDosya) {
    WriteConfig(FourDevices());
    Start();
    const std::string path = home.File("kayit.txt");
    auto* edit = Find<QLineEdit>("kayityeriedit");
    edit->setFocus();
    // End moves the cursor past the path, so 'x' is appended rather than inserted at the start.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, 'x');
    // The write happens on the keystroke itself, with no save button; the file and state.config
    // change together.
    EXPECT_EQ(Stored("ayarlar", "dosya"), path + "x");
    EXPECT_EQ(state.config.recordFilePath, path + "x");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(Stored("ayarlar", "dosya"), path);
    EXPECT_EQ(state.config.recordFilePath, path);
    EXPECT_TRUE(settings->isVisible()) << "Enter in the box presses no button";
}

TEST_F(SettingsWindowTest, DegistirTakesTheChosenFileAndKeepsThePathWhenCancelled) {
    WriteConfig(FourDevices());
    Start();
    const std::string chosen = home.File("bordro/giriş.txt");
    // The dialog keeps a running count across tests, so the counts below are taken relative to
    // this value.
    const int asked = OpenFileDialog::timesAsked();
    // The next ask returns this path as if the user had picked it; nullopt below stands for
    // cancel.
    OpenFileDialog::setNextAnswer(QString::fromStdString(chosen));
    Click("BitBtn1");
    EXPECT_EQ(OpenFileDialog::timesAsked(), asked + 1);
    EXPECT_EQ(Find<QLineEdit>("kayityeriedit")->text(), QString::fromStdString(chosen));
    EXPECT_EQ(state.config.recordFilePath, chosen);
    EXPECT_EQ(Stored("ayarlar", "dosya"), chosen);

    OpenFileDialog::setNextAnswer(std::nullopt);
    Click("BitBtn1");
    EXPECT_EQ(OpenFileDialog::timesAsked(), asked + 2);
    // A cancelled choice changes neither the path in memory nor the file.
    EXPECT_EQ(state.config.recordFilePath, chosen);
    EXPECT_EQ(Stored("ayarlar", "dosya"), chosen);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// --- connection tests --------------------------------------------------------

TEST_F(SettingsWindowTest, BaglantiTestReportsOnTheCurrentRowOnly) {
    WriteConfig(FourDevices());
    Start();
    struct Case {
        int row;
        std::vector<std::string> status;
    };
    const std::array<Case, 4> cases = {{
        {0, {"Bağlantı Kuruldu", "", "", ""}},
        {1, {"", "Bağlantı Kurulamadı", "", ""}},
        {2, {"", "", "Bağlantı Kuruldu", ""}},
        {3, {"", "", "", "Kontrol Ediliyor"}},  // an unknown type makes no attempt
    }};
    for (const Case& c : cases) {
        // Each row is made current and tested on its own. The expected vectors show that the
        // previous row's status is cleared, so only one row ever has text.
        ClickCell(0, c.row);
        Click("bagtest");
        EXPECT_EQ(StatusColumn(), c.status) << c.row;
        // After every test, including the failed one, the settings window's link is closed again.
        EXPECT_FALSE(settings->terminalLink().IsConnected()) << c.row;
    }
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(SettingsWindowTest, TumCihazlariTestEtReportsEveryRow) {
    WriteConfig(FourDevices());
    Start();
    ClickCell(0, 2);
    // Row 2 is made current first, to show that testing all rows runs through every row without
    // moving the selection.
    Click("tumtest");
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"Bağlantı Kuruldu", "Bağlantı Kurulamadı",
                                                        "Bağlantı Kuruldu", "Kontrol Ediliyor"}));
    EXPECT_EQ(state.connection.selectedRow, 3) << "the current row does not move";
    EXPECT_FALSE(settings->terminalLink().IsConnected());
    EXPECT_TRUE(MessageBox::shown().empty());

    // The status texts are drawn, not only stored.
    QTest::qWait(3 * GridView::kRepaintIntervalMs);
    EXPECT_EQ(grid().model()->index(1, 9).data().toString(), QStringLiteral("Bağlantı Kurulamadı"));
}

TEST_F(SettingsWindowTest, ATextThatIsNoNumberEndsTheTestsInTheErrorBox) {
    std::vector<Device> devices = FourDevices();
    // Row 1's port becomes text that does not convert to an integer.
    devices[1].ipPort = "43x0";
    WriteConfig(devices);
    Start();
    Click("tumtest");
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].kind, MessageBox::Kind::Error);
    EXPECT_EQ(MessageBox::shown()[0].text, QStringLiteral("'43x0' is not a valid integer value"));
    // Row 0 was tested and row 1 kept its "Kontrol Ediliyor", while rows 2 and 3 stay blank: the
    // error box ends the run at the row that failed.
    EXPECT_EQ(StatusColumn(),
              (std::vector<std::string>{"Bağlantı Kuruldu", "Kontrol Ediliyor", "", ""}));
}

// --- the device clock --------------------------------------------------------

TEST_F(SettingsWindowTest, TarihiOkuShowsTheTerminalsClockUntilTheGridIsClicked) {
    WriteConfig(FourDevices());
    Start();
    const std::time_t before = std::time(nullptr);
    Click("tarihoku");
    const std::time_t after = std::time(nullptr);
    const QString text = Find<QLineEdit>("tarihtext")->text();
    // The terminal's own offset is added, so the text must be the terminal's clock, 400 days
    // behind the PC, not the PC's.
    EXPECT_TRUE(IsClockTextBetween(text, before, after, served.terminal.state().clockOffsetSeconds))
        << text.toStdString();
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"Tarih/Saat okundu", "", "", ""}));
    EXPECT_FALSE(settings->terminalLink().IsConnected());
    EXPECT_FALSE(state.connection.settingsConnected);
    // The machine number is taken from row 0's "5", and the connection flags show that the window
    // disconnected after reading.
    EXPECT_EQ(state.connection.currentMachineNumber, 5);

    // A click on any grid cell, here on another row, clears the date box.
    ClickCell(3, 2);
    EXPECT_TRUE(Find<QLineEdit>("tarihtext")->text().isEmpty());

    // An unreachable terminal leaves the box as it was.
    ClickCell(0, 1);
    // A marker text in the box shows that a failed read leaves it alone rather than emptying it.
    Find<QLineEdit>("tarihtext")->setText(QStringLiteral("önceki"));
    Click("tarihoku");
    EXPECT_EQ(Find<QLineEdit>("tarihtext")->text(), QStringLiteral("önceki"));
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"", "Bağlantı Kurulamadı", "", ""}));
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(SettingsWindowTest, TarihiKaydetSetsTheTerminalsClockToThePcTime) {
    WriteConfig(FourDevices());
    Start();
    ClickCell(0, 2);  // over the serial line
    // The clock starts 34560000 seconds behind; the ASSERT only makes sure it is well away from
    // zero before the write.
    ASSERT_LT(served.terminal.state().clockOffsetSeconds, -3600);
    const std::time_t before = std::time(nullptr);
    Click("tarihkaydet");
    const std::time_t after = std::time(nullptr);
    // Within one second of zero, to allow for the PC's second changing during the write.
    EXPECT_LE(std::abs(served.terminal.state().clockOffsetSeconds), 1);
    const QString text = Find<QLineEdit>("tarihtext")->text();
    // One second of slack after the action, matching the tolerance above. Label3 must show the
    // same text as the box.
    EXPECT_TRUE(IsClockTextBetween(text, before, after + 1)) << text.toStdString();
    EXPECT_EQ(Find<QLabel>("Label3")->text(), text);
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"", "", "Tarih/Saat Kaydedildi", ""}));
    EXPECT_FALSE(settings->terminalLink().IsConnected());
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(SettingsWindowTest, TimerShowsThePcClockAndDisconnectsWhileTheWindowIsHidden) {
    WriteConfig(FourDevices());
    // The window is never shown here, to prove that Timer1 runs while it is hidden.
    Start(/*showSettings=*/false);
    auto* timer = settings->findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(settings->isVisible());

    TerminalLink& link = settings->terminalLink();
    // A connection opened by hand, which the next tick must close.
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    auto* label = Find<QLabel>("Label3");
    label->setText(QStringLiteral("-"));
    QSignalSpy ticks(timer, &QTimer::timeout);
    const std::time_t before = std::time(nullptr);
    // The interval is 1000 ms, so a tick should come within 1500 ms. The label is set to "-"
    // beforehand so that a tick which updates nothing shows up as a failure.
    ASSERT_TRUE(ticks.wait(1500));
    const std::time_t after = std::time(nullptr);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(IsClockTextBetween(label->text(), before, after)) << label->text().toStdString();
}

// --- personnel ---------------------------------------------------------------

TEST_F(SettingsWindowTest, PersonelIslemleriOpensThePersonnelWindowAndTheTimerClosesTheTest) {
    WriteConfig(FourDevices());
    Start();
    auto* timer = settings->findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    timer->start();  // a whole second before the next tick
    bool shownModal = false;
    bool connectedMeanwhile = false;
    // Checks run while the personnel window is open: that it is the active modal widget and that
    // the settings link is connected. Closing it then ends its modal loop, so the click below
    // returns.
    WhenVisible(personel.get(), [&] {
        shownModal = personel->isModal() && QApplication::activeModalWidget() == personel.get();
        connectedMeanwhile = settings->terminalLink().IsConnected();
        personel->close();
    });
    LoopGuard guard;
    Click("personelbuton");
    EXPECT_TRUE(shownModal);
    EXPECT_TRUE(connectedMeanwhile);
    // For row 0, an Ethernet device, the link details handed on are type 1, the loopback address,
    // the served port and machine number 5.
    EXPECT_EQ(state.connection.link.linkType, 1);
    EXPECT_EQ(state.connection.link.linkIpAddress, "127.0.0.1");
    EXPECT_EQ(state.connection.link.linkIpPort, served.port);
    EXPECT_EQ(state.connection.link.linkMachineNumber, 5);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(MessageBox::shown().empty());

    // The button leaves its test connection to the next tick.
    EXPECT_TRUE(settings->terminalLink().IsConnected());
    QSignalSpy ticks(timer, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(1500));
    EXPECT_FALSE(settings->terminalLink().IsConnected());
}

TEST_F(SettingsWindowTest, PersonelIslemleriOnAnUnreachableTerminalClosesTheWindow) {
    WriteConfig(FourDevices());
    Start();
    bool personnelShown = false;
    WhenVisible(personel.get(), [&] {
        personnelShown = true;
        personel->close();
    });
    // Row 1, where nothing answers, is made current before the button is pressed.
    ClickCell(0, 1);
    // A change that exists only in the grid; the check at the end shows that closing the window
    // saved it.
    model().SetText(kFieldName, 0, "Kapanırken Yazıldı");
    Click("personelbuton");
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].kind, MessageBox::Kind::Message);
    EXPECT_EQ(MessageBox::shown()[0].text, QStringLiteral("Bağlantı Kurulamadı"));
    EXPECT_FALSE(settings->isVisible());
    // Gives the 10 ms polls of WhenVisible a few chances, so a personnel window shown after the
    // failure would set the flag.
    QTest::qWait(30);
    EXPECT_FALSE(personnelShown);
    EXPECT_EQ(Stored("cihaz1", "adi"), "Kapanırken Yazıldı") << "closing writes the list back";
}

// --- maintenance -------------------------------------------------------------

TEST_F(SettingsWindowTest, YetkilileriSilTakesThePrivilegesAwayWithoutAQuestion) {
    WriteConfig(FourDevices());
    Start();
    // User 70000 starts with privilege 3, so the change to 0 below is a real one.
    ASSERT_EQ(served.terminal.state().users.at(70000).privilege, 3);
    Click("BitBtn4");
    // Every user left on the terminal has privilege 0, and all four users remain.
    for (const auto& [number, user] : served.terminal.state().users)
        EXPECT_EQ(user.privilege, 0) << number;
    EXPECT_EQ(served.terminal.state().users.size(), 4u) << "the users themselves stay";
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"Yetkililer silindi", "", "", ""}));
    // No warning dialog is shown: the privileges go at once.
    EXPECT_FALSE(uyari->isVisible());
    EXPECT_FALSE(settings->terminalLink().IsConnected());
    EXPECT_TRUE(MessageBox::shown().empty());

    ClickCell(0, 1);
    Click("BitBtn4");
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"", "Bağlantı Kurulamadı", "", ""}));
}

TEST_F(SettingsWindowTest, WarningDialogHasItsControlsAndPlace) {
    WriteConfig(FourDevices());
    Start(/*showSettings=*/false);
    EXPECT_EQ(uyari->objectName(), QStringLiteral("uyariform"));
    EXPECT_EQ(uyari->windowTitle(), QStringLiteral("Uyarı"));
    EXPECT_EQ(uyari->size(), QSize(455, 105));
    EXPECT_EQ(uyari->minimumSize(), uyari->maximumSize());
    // The dialog has a fixed position as well as a fixed size, and both are checked before it is
    // ever shown.
    EXPECT_EQ(uyari->pos(), QPoint(227, 370));
    const Qt::WindowFlags flags = uyari->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
    struct Control {
        const char* name;
        QRect bounds;
        const char* text;
        bool bold;
    };
    // Bounds are in the dialog's own coordinates. Both labels start empty and bold, and the
    // picture's text property is empty too.
    const std::array<Control, 5> controls = {{
        {"Image1", QRect(24, 14, 33, 39), "", false},
        {"Label1", QRect(72, 16, 345, 13), "", true},
        {"Label2", QRect(72, 32, 345, 13), "", true},
        {"evetbuton", QRect(136, 64, 81, 25), "Evet", false},
        {"hayirbuton", QRect(232, 64, 81, 25), "Hayır", false},
    }};
    for (const Control& c : controls) {
        QWidget* widget = Find<QWidget>(c.name, uyari.get());
        if (widget == nullptr) continue;
        EXPECT_EQ(widget->geometry(), c.bounds) << c.name;
        EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(widget->font().bold(), c.bold) << c.name;
    }
    // The warning picture: yellow inside the sign, dark at the mark.
    const QImage picture = Find<QLabel>("Image1", uyari.get())->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // Two sample pixels are compared with loose colour ranges rather than exact values, so small
    // differences in how the picture is drawn still pass.
    const QColor fill = picture.pixelColor(8, 26);
    EXPECT_TRUE(fill.red() > 200 && fill.green() > 170 && fill.blue() < 80)
        << fill.name().toStdString();
    const QColor mark = picture.pixelColor(15, 15);
    EXPECT_TRUE(mark.red() < 80 && mark.green() < 80 && mark.blue() < 80)
        << mark.name().toStdString();
}

// The three ways the warning dialog can end.
enum class Answer { Evet, Hayir, CloseBox };

// dialogAnswer is the value expected in state.dialogAnswer afterwards, and erased tells whether
// users, templates and log must all be empty. status is row 2's expected final text.
struct ResetCase {
    const char* name;
    Answer answer;
    int dialogAnswer;
    bool erased;
    const char* status;
};

// Lets googletest print a parameter by its name in failure messages, instead of as raw bytes.
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetFromWindow : public SettingsWindowTest,
                        public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetFromWindow, ErasesTheTerminalOnlyAfterEvet) {
    const ResetCase& c = GetParam();
    WriteConfig(FourDevices());
    Start();
    // Row 2, the serial device, so the reset goes over the pseudo-terminal.
    ClickCell(0, 2);  // the serial line
    // An "Evet" from an earlier showing must not carry over to this one.
    state.dialogAnswer = kDialogYes;
    // What the previous question left in the labels is replaced.
    uyari->PrepareQuestion(QStringLiteral("eski"), QStringLiteral("soru"));

    bool shownModal = false;
    QString line1, line2, statusMeanwhile;
    WhenVisible(uyari.get(), [&] {
        shownModal = QApplication::activeModalWidget() == uyari.get();
        for (const char* name : {"Label1", "Label2"}) {
            const QLabel* label = Find<QLabel>(name, uyari.get());
            (label->objectName() == QLatin1String("Label1") ? line1 : line2) = label->text();
            // The whole line is shown, in bold.
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
                << name;
            EXPECT_TRUE(label->font().bold()) << name;
        }
        // Read while the dialog is still open, to catch the status that is shown during the
        // question.
        statusMeanwhile = QString::fromStdString(model().Text(kSettingsColumnStatus, 2));
        switch (c.answer) {
            case Answer::Evet:
                Find<QPushButton>("evetbuton", uyari.get())->click();
                break;
            case Answer::Hayir:
                Find<QPushButton>("hayirbuton", uyari.get())->click();
                break;
            case Answer::CloseBox:
                uyari->close();
                break;
        }
    });
    LoopGuard guard;
    // Starts the dialog's modal loop. WhenVisible answers the dialog, and only then does the click
    // return.
    Click("BitBtn2");

    EXPECT_TRUE(shownModal);
    EXPECT_EQ(line1,
              QStringLiteral("Cihaz içinde kayıtlı bulunan tüm personel bilgileri silinecektir."));
    EXPECT_EQ(line2, QStringLiteral("Cihazı sıfırlamak istediğinizden emin misiniz ?"));
    EXPECT_EQ(statusMeanwhile, QStringLiteral("Cihaz Sıfırlanıyor"));
    EXPECT_FALSE(uyari->isVisible());
    EXPECT_EQ(state.dialogAnswer, c.dialogAnswer);
    const TerminalState& terminal = served.terminal.state();
    EXPECT_EQ(terminal.users.empty(), c.erased);
    EXPECT_EQ(terminal.templates.empty(), c.erased);
    EXPECT_EQ(terminal.log.empty(), c.erased);
    // Only row 2 ever has a status. After no or the close box, the status shown during the
    // question is cleared again.
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"", "", c.status, ""}));
    EXPECT_FALSE(settings->terminalLink().IsConnected());
    EXPECT_TRUE(MessageBox::shown().empty());
}

// Each case's name becomes the test name suffix, which googletest allows only in letters, digits
// and underscores; hence "close_box".
INSTANTIATE_TEST_SUITE_P(
    SettingsWindow, ResetFromWindow,
    ::testing::Values(ResetCase{"evet", Answer::Evet, kDialogYes, true, "Cihaz Sıfırlandı"},
                      ResetCase{"hayir", Answer::Hayir, kDialogNo, false, ""},
                      ResetCase{"close_box", Answer::CloseBox, kDialogNoAnswer, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the device the user chose ----------------------------------------------

// The program loses the focus to another one, then gets it back.
void LeaveForAnotherProgramAndReturn(QWidget* window) {
    // With no active window, the program appears to have lost the focus to another program; making
    // window active again is the return.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QApplication::setActiveWindow(window);
    ASSERT_EQ(QApplication::activeWindow(), window);
}

TEST_F(SettingsWindowTest, ReturnFromAnotherProgramKeepsTheRowTheCommandsActOn) {
    WriteConfig(FourDevices());
    Start();
    ClickCell(0, 1);  // "Kapalı": nothing answers there
    LeaveForAnotherProgramAndReturn(settings.get());
    // Row 1 stays chosen: selectedRow 2 and current grid row 1, unlike the reselection of the
    // first row tested below.
    EXPECT_EQ(state.connection.selectedRow, 2);
    EXPECT_EQ(grid().currentIndex().row(), 1);

    // Acting on the first row would take the rights of the served terminal.
    Click("BitBtn4");
    // The command went to row 1, so only that row shows a failure and the served terminal's user
    // keeps privilege 3.
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"", "Bağlantı Kurulamadı", "", ""}));
    EXPECT_EQ(served.terminal.state().users.at(70000).privilege, 3);

    // A window of the program opened over this one selects the first row
    // when it closes.
    QDialog over(settings.get());
    over.show();
    QApplication::setActiveWindow(&over);
    over.close();
    QApplication::setActiveWindow(settings.get());
    EXPECT_EQ(state.connection.selectedRow, 1);
    EXPECT_EQ(grid().currentIndex().row(), 0);
}

TEST_F(SettingsWindowTest, ResetActsOnTheChosenRowWhenTheDialogMovesTheSelection) {
    WriteConfig(FourDevices());
    Start();
    // Row 1 is chosen; nothing answers there.
    ClickCell(0, 1);  // "Kapalı"
    WhenVisible(uyari.get(), [&] {
        QApplication::setActiveWindow(uyari.get());
        Find<QPushButton>("evetbuton", uyari.get())->click();
        // The settings window is active again before the reset goes on: its
        // first row is selected, as after any window of the program.
        QApplication::setActiveWindow(settings.get());
    });
    LoopGuard guard;
    Click("BitBtn2");
    EXPECT_EQ(state.connection.selectedRow, 1);
    EXPECT_EQ(StatusColumn(), (std::vector<std::string>{"", "Bağlantı Kurulamadı", "", ""}));
    // The reset went to row 1 as chosen. The served terminal behind the newly selected first row
    // keeps its users, even though selectedRow was 1 when the reset went on.
    EXPECT_FALSE(served.terminal.state().users.empty()) << "the first row's terminal was reset";
}

// --- keys ---------------------------------------------------------------------

TEST_F(SettingsWindowTest, EnterPressesTheFocusedButtonOnlyAndTabLeavesTheGrid) {
    WriteConfig(FourDevices());
    Start();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // findChildren searches the whole tree, so buttons inside group boxes are spied on too.
    for (QPushButton* button : settings->findChildren<QPushButton*>())
        spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    const auto clicks = [&] {
        int total = 0;
        for (const auto& spy : spies) total += static_cast<int>(spy->count());
        return total;
    };

    // Enter in the record file box presses nothing.
    QLineEdit* edit = Find<QLineEdit>("kayityeriedit");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks(), 0);

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // The keypad Enter is sent with KeypadModifier, as a real keypad key would be. Both presses go
    // to tarihoku, which fires once for each.
    for (const Press press :
         {Press{Qt::Key_Return, {}}, Press{Qt::Key_Enter, Qt::KeypadModifier}}) {
        QPushButton* button = Find<QPushButton>("tarihoku");
        QSignalSpy pressed(button, &QPushButton::clicked);
        button->setFocus();
        QTest::keyClick(button, press.key, press.modifiers);
        EXPECT_EQ(pressed.count(), 1) << press.key;
    }
    // Exactly the two presses above, so no default button fired on any of the three Enter keys.
    EXPECT_EQ(clicks(), 2) << "no other button";

    // Tab from the grid goes to "Yeni" in one step; the arrows move the row.
    grid().setFocus();
    // Down from row 0 makes row 1 current, which is selectedRow 2.
    QTest::keyClick(&grid(), Qt::Key_Down);
    EXPECT_EQ(state.connection.selectedRow, 2);
    // One Tab must leave the grid, instead of moving between its cells.
    QTest::keyClick(&grid(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("yeni"));
}

// --- texts in their columns ---------------------------------------------------

// Whether text is drawn whole in a cell of this column (not elided).
bool FitsColumn(GridView& view, int column, const QString& text, bool bold) {
    // Builds a view option like the one a cell is painted with: the view's font, made bold when
    // bold is set, and a cell the size of the column's width by row 0's height. The delegate then
    // decides whether the text fits.
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.widget = &view;
    option.font = view.font();
    option.font.setBold(bold);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.rect = QRect(0, 0, view.columnWidth(column), view.rowHeight(0));
    return GridDelegate::TextFits(option, text);
}

TEST_F(SettingsWindowTest, LongTextsFitTheirColumnsAndDropDownsShowWholeItems) {
    // One device carrying the widest values: a five-digit machine number, the longest dotted
    // address and a five-digit port.
    WriteConfig({{"Giriş Kapısı", "Comm Port", "12345", "Com4", "192.168.100.200", "65535"}});
    Start();
    // The form font, which was made for these widths.
    EXPECT_EQ(grid().font(), DefaultFormFont());
    EXPECT_EQ(grid().font().family(), FormFontFamily());
    struct Text {
        int column;
        const char* text;
    };
    const Text texts[] = {
        {kFieldName, "Giriş Kapısı"},
        {kFieldConnectionType, "Comm Port"},
        {kFieldConnectionType, "Ethernet"},
        {kFieldMachineNumber, "12345"},
        {kFieldBaudRate, "115200"},
        {kFieldIpAddress, "192.168.100.200"},
        {kFieldIpPort, "65535"},
        {kFieldInOutMode, "Her Zaman Giriş"},
        {kFieldInOutMode, "Her Zaman Çıkış"},
        {kSettingsColumnStatus, "Tarih/saat kaydediliyor"},
    };
    // Whole in a plain row; the selected row is bold, where the widest may
    // be elided (with its tooltip).
    for (const Text& t : texts)
        EXPECT_TRUE(FitsColumn(grid(), t.column, QString::fromUtf8(t.text), false)) << t.text;

    // A text that cannot fit is elided, with the whole text as its tooltip.
    model().SetText(kFieldName, 0, "Çok Uzun Bir Cihaz Adı Olur Bu");
    const QRect cell = grid().visualRect(grid().model()->index(0, kFieldName));
    // A ToolTip help event sent straight to the viewport, at the cell's centre in both local and
    // global coordinates, as the view would receive it when the mouse rests there.
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid().viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid().viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Çok Uzun Bir Cihaz Adı Olur Bu"));
    // A text that fits has none: the tip goes away (after its fade).
    const QRect ip = grid().visualRect(grid().model()->index(0, kFieldIpAddress));
    QHelpEvent noHelp(QEvent::ToolTip, ip.center(), grid().viewport()->mapToGlobal(ip.center()));
    QApplication::sendEvent(grid().viewport(), &noHelp);
    // Polls up to 100 × 20 ms, two seconds in all, for the tip to fade out.
    for (int wait = 0; wait < 100 && QToolTip::isVisible(); ++wait) QTest::qWait(20);
    EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();

    // The personnel window's grids, same font, same rule.
    struct PersonnelText {
        int column;
        const char* text;
    };
    const PersonnelText personnelTexts[] = {
        {kPersonnelColumnPerNo, "123456"},      {kPersonnelColumnIsim, "Ali Veli"},
        {kPersonnelColumnYetki, "Supervizor"},  {kPersonnelColumnYetki, "Kayıtçı"},
        {kPersonnelColumnKartNo, "4294967295"}, {kPersonnelColumnSifre, "123456"},
    };
    // The same fit check runs on both grids of the personnel window.
    for (GridView* view : {&personel->terminalGrid(), &personel->storeGrid()}) {
        EXPECT_EQ(view->font().family(), FormFontFamily());
        for (const PersonnelText& t : personnelTexts)
            EXPECT_TRUE(FitsColumn(*view, t.column, QString::fromUtf8(t.text), false)) << t.text;
    }

    // The drop-down lists are as wide as their longest item.
    for (const int column : {kFieldConnectionType, kFieldPort, kFieldBaudRate, kFieldInOutMode}) {
        const QModelIndex index = grid().model()->index(0, column);
        QStyleOptionViewItem option;
        option.rect = grid().visualRect(index);
        // The editor is owned by the unique_ptr, so each one is deleted at the end of its loop
        // pass.
        std::unique_ptr<QWidget> editor(
            grid().itemDelegate()->createEditor(grid().viewport(), option, index));
        auto* combo = qobject_cast<QComboBox*>(editor.get());
        ASSERT_NE(combo, nullptr) << column;
        ASSERT_GT(combo->count(), 1);
        // The drop-down's minimum width must be at least the pixel advance of every item, so no
        // item in the list is cut.
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_GE(combo->view()->minimumWidth(),
                      combo->fontMetrics().horizontalAdvance(combo->itemText(i)))
                << combo->itemText(i).toStdString();
    }
}

// --- from the main window ------------------------------------------------------

TEST_F(SettingsWindowTest, AyarlarOpensTheWindowModallyAndTheMainGridFollowsItsEdits) {
    WriteConfig(FourDevices());
    Start(/*showSettings=*/false);
    mainform->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainform.get()));
    bool shownModal = false;
    // Inside the modal window, row 0 is deleted and a new device added: with three rows left, the
    // new one is row 3 and is renamed. Leaving by "Çıkış" saves the list and ends the modal loop.
    WhenVisible(settings.get(), [&] {
        shownModal = QApplication::activeModalWidget() == settings.get();
        ClickCell(0, 0);
        Click("sil");
        Click("yeni");
        model().SetText(kFieldName, 3, "Arka Kapı");
        Click("cikisbuton");
    });
    LoopGuard guard;
    QPushButton* ayarlar = Find<QPushButton>("ayarlarbuton", mainform.get());
    QTest::mouseClick(ayarlar, Qt::LeftButton, {}, ayarlar->rect().center());

    EXPECT_TRUE(shownModal);
    EXPECT_FALSE(settings->isVisible());
    GridModel& mainGrid = mainform->deviceGrid().grid();
    const std::array<const char*, 4> names = {"Kapalı", "Seri Hat", "Eski", "Arka Kapı"};
    ASSERT_EQ(mainGrid.RowCount(), 4);
    // The main grid shows the three remaining devices in order, followed by the renamed new one.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(mainGrid.Text(kMainColumnName, r), names[r]) << r;
    EXPECT_EQ(Stored("cihaz4", "adi"), "Arka Kapı");
    EXPECT_TRUE(MessageBox::shown().empty());
}

// --- screenshots ---------------------------------------------------------------

// With AKTARIM_SCREENSHOT_DIR set, saves the window after the connection
// tests and the warning dialog as the reset asks.
TEST_F(SettingsWindowTest, Screenshot) {
    // Without the variable the test is skipped, so normal runs write no files.
    const QString folder = qEnvironmentVariable("AKTARIM_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "AKTARIM_SCREENSHOT_DIR not set";
    QDir().mkpath(folder);
    WriteConfig(FourDevices());
    Start();
    Click("tarihoku");
    Click("tumtest");
    // A long address and both in/out modes, written after the tests so that
    // nothing tries the address.
    model().SetText(kFieldIpAddress, 3, "192.168.100.200");
    model().SetText(kFieldInOutMode, 1, "Her Zaman Giriş");
    model().SetText(kFieldInOutMode, 2, "Her Zaman Çıkış");
    QTest::qWait(50);
    ASSERT_TRUE(settings->grab().save(folder + QStringLiteral("/settings-window.png")));

    // OpenDialog1, as "Değiştir" shows it, in Turkish.
    InstallTurkishTranslations(QCoreApplication::applicationDirPath());
    // A folder and a text file give the file dialog something to list in its picture.
    QDir(QString::fromStdString(home.path())).mkdir(QStringLiteral("yedekler"));
    test::WriteAll(home.File("qb400.txt"), "000,00123,1 2024/03/05 08:07:00\r\n");
    const std::unique_ptr<QFileDialog> dialog =
        OpenFileDialog::Make(settings.get(), QString::fromStdString(home.path()));
    dialog->setFont(DefaultFormFont());  // the program sets it application-wide
    dialog->show();
    QTest::qWait(200);
    EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/file-dialog.png")));
    dialog->close();

    bool saved = false;
    // The dialog is saved while the reset asks its question. Hayır is then pressed, so the
    // terminal is not erased and the modal loop ends.
    WhenVisible(uyari.get(), [&] {
        QTest::qWait(50);
        saved = uyari->grab().save(folder + QStringLiteral("/warning-dialog.png"));
        Find<QPushButton>("hayirbuton", uyari.get())->click();
    });
    LoopGuard guard;
    Click("BitBtn2");
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace aktarim
