// The main window, driven the way a user drives it, on a temporary program
// folder and an in-memory terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
// Another process and a silent loopback terminal, as POSIX gives them.
#include "AnotherTransfer.h"
#endif
#include "core/IniFile.h"
#include "core/Text.h"
#include "core/TransferLock.h"
#include "forms/AppState.h"
#include "forms/FormStyle.h"
#include "forms/GridView.h"
#include "forms/MainGrid.h"
#include "forms/MessageBox.h"
#include "forms/Tayarlarform.h"
#include "forms/Tmainform.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"
#include "terminal/MemoryLink.h"
#include "terminal/MemoryTerminal.h"
#include "terminal/WireFixtures.h"

namespace aktarim {
namespace {

using test::SplitLines;

// Lines joined with CR LF and stored in code page 1254, like the user's file.
std::string IniBytes(const std::vector<std::string>& lines) {
    // Every line, the last one included, ends in CR LF. The whole text is then converted from
    // UTF-8 to code page 1254, so names such as "Giriş Kapısı" are stored the way the program
    // reads them.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return Utf8ToCp1254(text);
}

// Builds the ten lines of one "[cihazN]" section. Port and baud rate are always Com1 and 115200,
// the password is empty, and an empty ip or ipPort is written as an empty value, as for the Comm
// Port device.
std::vector<std::string> DeviceSection(int number, const std::string& name, const std::string& type,
                                       const std::string& machine, const std::string& ip,
                                       const std::string& ipPort) {
    return {"[cihaz" + std::to_string(number) + "]",
            "adi=" + name,
            "baglantitipi=" + type,
            "makineno=" + machine,
            "portno=Com1",
            "baudrate=115200",
            "ipadres=" + ip,
            "ipport=" + ipPort,
            "parola=",
            "gcdurum=Standart"};
}

// Reaches the terminal over the network only; every serial attempt fails.
class NetworkOnlyLink : public MemoryLink {
  public:
    using MemoryLink::MemoryLink;
    // The attempt is recorded in the link's call list before it is refused, so a test can see that
    // a serial connection was tried.
    bool ConnectSerial(int32_t, int32_t, int32_t) override {
        calls.emplace_back("ConnectSerial");
        return false;
    }
};

// Holds the log's loading until the test lets it go (at most 5 s), so that
// a test can look at the window while a transfer is under way.
struct LoadGate {
    // Set on the transfer's thread when loading starts and read by the test thread, which is why
    // the flag is atomic.
    std::atomic<bool> loading{false};
    // Set by the test, or by a helper thread, to let the held load go on.
    std::atomic<bool> release{false};
};

class GatedLink : public NetworkOnlyLink {
  public:
    GatedLink(MemoryTerminal& terminal, LoadGate& gate) : NetworkOnlyLink(terminal), gate_(gate) {}
    // Runs on the transfer's thread. It marks the load as started, then polls the release flag
    // every 10 ms for at most 500 rounds (5 s), and loads anyway when time runs out, so a test
    // that never releases still ends.
    bool LoadAttendanceLog(int32_t m) override {
        gate_.loading = true;
        for (int i = 0; i < 500 && !gate_.release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return NetworkOnlyLink::LoadAttendanceLog(m);
    }

  private:
    // A reference, so the gate must outlive every link made from it. The tests keep the gate as a
    // local of the test body for this reason.
    LoadGate& gate_;
};

// Ends an event loop that a broken handler would leave running forever.
class LoopGuard {
  public:
    // After 5 s the single-shot timer quits the running loop with code 99, so a test stuck in exec
    // or in a modal window returns and fails instead of hanging. The timer is destroyed, and so
    // stopped, with the guard.
    LoopGuard() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        timer_.start(5000);
    }

  private:
    QTimer timer_;
};

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both recorders are static lists shared by all tests. Clearing them before each test
        // makes counts such as "one message shown" see only that test's messages.
        MessageBox::clearShown();
        WebPage::clearOpened();
    }

    std::string ConfigPath() const { return home.File("cihazlar.ini"); }
    std::string RecordPath() const { return home.File("kayit.txt"); }

    void WriteConfig(const std::vector<std::string>& lines) {
        test::WriteAll(ConfigPath(), IniBytes(lines));
    }

    // Ethernet, Comm Port and a type the program does not know.
    void WriteThreeDevices(const char* deleteOption = "1") {
        // The record file points into the temporary folder. The delete option defaults to "1",
        // which ticks the box.
        std::vector<std::string> lines = {"[ayarlar]", "dosya=" + RecordPath(),
                                          std::string("silkontrol=") + deleteOption};
        for (const auto& section :
             {DeviceSection(1, "Giriş Kapısı", "Ethernet", "1", "127.0.0.1", "4370"),
              DeviceSection(2, "Depo", "Comm Port", "2", "", ""),
              DeviceSection(3, "Eski Cihaz", "USB", "3", "10.0.0.9", "4370")})
            lines.insert(lines.end(), section.begin(), section.end());
        WriteConfig(lines);
    }

    // The program folder and the failing file system are set before the config file is opened on
    // them, so the config is read and written through fs. The settings form is made after the
    // window and stored in the state, where the "Ayarlar" button reaches it. The window must be
    // exposed before clicks and focus changes reach it.
    void Start() {
        state.programFolder = home.path();
        state.fileSystem = &fs;
        state.configFile = std::make_unique<IniFile>(state.ConfigFilePath(), fs);
        // Each call makes a new network-only link on the same in-memory terminal, so records
        // removed in one run stay removed for the next.
        state.makeLink = [this] { return std::make_unique<NetworkOnlyLink>(terminal); };
        window = std::make_unique<Tmainform>(state);
        settings = std::make_unique<Tayarlarform>(state);
        state.ayarlarform = settings.get();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T>
    T* Find(const char* name) {
        // A missing child fails the current test but still returns null, so loops that check for
        // null go on to the next control.
        T* widget = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    GridView& grid() { return window->deviceGrid(); }
    // The window's grid model, as opposed to grid(), which returns the view.
    GridModel& model() { return window->deviceGrid().grid(); }

    std::string StoredOption(const char* key) {
        IniFile ini(ConfigPath());
        return ini.ReadString(kSettingsSection, key, "<none>");
    }

    void ClickTick(int row) {
        // Clicks the centre of the tick cell through the viewport, the way a user's mouse would,
        // instead of setting the model directly.
        const QRect cell = grid().visualRect(grid().model()->index(row, kMainColumnTick));
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, cell.center());
    }

    // The terminal's log: user, state and time of each punch.
    void FillTerminalLog() {
        struct Punch {
            int32_t user, state, year, month, day, hour, minute;
        };
        // The punches test the "Standart" format. User 123 is padded to 00123, while user 123456
        // keeps its last five digits, 23456. States 0, 4 and 2 give 1, states 1, 5 and 3 give 0,
        // and 7 stays 7. A year end and a leap day are included.
        const std::array<Punch, 8> punches = {{
            {123, 0, 2024, 3, 5, 8, 7},
            {123456, 1, 2024, 3, 5, 12, 0},
            {7, 4, 2023, 12, 31, 23, 59},
            {42, 5, 2024, 1, 2, 3, 4},
            {42, 2, 2024, 1, 2, 17, 30},
            {42, 3, 2024, 1, 2, 18, 1},
            {99999, 7, 2024, 2, 29, 0, 0},
            {5, 1, 2024, 6, 15, 9, 45},
        }};
        for (const Punch& p : punches) {
            AttendanceEntry entry;
            entry.user = p.user;
            entry.state = p.state;
            entry.year = p.year;
            entry.month = p.month;
            entry.day = p.day;
            entry.hour = p.hour;
            entry.minute = p.minute;
            // Records are appended in the order above, and the expected lines keep that order.
            terminal.AppendRecord(entry);
        }
    }
    // The lines those punches give under "Standart".
    const std::vector<std::string> expectedLines = {
        "000,00123,1 2024/03/05 08:07:00", "000,23456,0 2024/03/05 12:00:00",
        "000,00007,1 2023/12/31 23:59:00", "000,00042,0 2024/01/02 03:04:00",
        "000,00042,1 2024/01/02 17:30:00", "000,00042,0 2024/01/02 18:01:00",
        "000,99999,7 2024/02/29 00:00:00", "000,00005,0 2024/06/15 09:45:00",
    };

    std::string BackupPath(int device) const {
        // The backup is named after today's date and the device number padded to three digits. For
        // example, device 1 on 5 March 2024 gives "yedekler/20240305.001".
        const QString name = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                             QStringLiteral(".%1").arg(device, 3, 10, QChar('0'));
        return home.File("yedekler/" + name.toStdString());
    }

    // Members are destroyed in reverse order. The forms go first, then the state, terminal and
    // file system they were built on, and the temporary folder is removed last.
    test::TempDir home;
    test::FailingFileSystem fs;
    MemoryTerminal terminal;
    AppState state;
    std::unique_ptr<Tmainform> window;
    std::unique_ptr<Tayarlarform> settings;
};

TEST_F(MainWindowTest, WindowHasItsCaptionFixedSizeAndPlace) {
    WriteThreeDevices();
    Start();
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("  -Ondera- Parmak İzi Bilgi Transferi (Ver. 1.01)"));
    // Size, minimum and maximum are all equal, so the window cannot be resized.
    EXPECT_EQ(window->size(), QSize(768, 514));
    EXPECT_EQ(window->minimumSize(), QSize(768, 514));
    EXPECT_EQ(window->maximumSize(), QSize(768, 514));
    EXPECT_EQ(window->pos(), QPoint(78, 119));
    EXPECT_EQ(window->objectName(), QStringLiteral("mainform"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->font(), DefaultFormFont());
}

TEST_F(MainWindowTest, ControlsSitWhereTheyBelongWithTheirTexts) {
    WriteThreeDevices();
    Start();
    struct Control {
        const char* name;
        QRect bounds;  // an empty size: only the place is fixed
        const char* text;
    };
    // Nine controls with their design positions. Image1 starts above the window and Image2 left of
    // it. A null text (the grid) skips the text check, while "" requires no caption.
    const std::array<Control, 9> controls = {{
        {"Image1", QRect(0, -6, 768, 103), ""},
        {"baglanbuton", QRect(8, 96, 159, 49), "Bilgileri Aktar"},
        {"silkontrol", QRect(14, 160, 19, 33), ""},
        {"Label1", QRect(38, 160, 0, 0), "Kayıtları aktardıktan"},
        {"Label2", QRect(38, 180, 0, 0), "Sonra sil"},
        {"ayarlarbuton", QRect(6, 272, 161, 49), "Ayarlar"},
        {"cikisbuton", QRect(6, 336, 161, 49), "Çıkış   "},
        {"GridView1", QRect(174, 93, 593, 297), nullptr},
        {"Image2", QRect(-9, 392, 777, 182), ""},
    }};
    for (const Control& c : controls) {
        QWidget* widget = Find<QWidget>(c.name);
        if (widget == nullptr) continue;
        // A rectangle such as (38, 160, 0, 0) is empty, so for the labels only the position is
        // compared. A non-empty one such as (8, 96, 159, 49) is compared as a whole.
        if (c.bounds.isEmpty())
            EXPECT_EQ(widget->pos(), c.bounds.topLeft()) << c.name;
        else
            EXPECT_EQ(widget->geometry(), c.bounds) << c.name;
        // Only widgets with a "text" property are compared, so the check is skipped for the grid
        // and the check box.
        if (c.text != nullptr && widget->property("text").isValid()) {
            EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.text)) << c.name;
        }
        EXPECT_TRUE(widget->isVisible()) << c.name;
    }
    EXPECT_FALSE(Find<QLabel>("Image1")->pixmap().isNull());
    EXPECT_FALSE(Find<QLabel>("Image2")->pixmap().isNull());
    for (const char* name : {"baglanbuton", "ayarlarbuton", "cikisbuton"}) {
        const QPushButton* button = Find<QPushButton>(name);
        EXPECT_FALSE(button->icon().isNull()) << name;
        // Picture, gap and caption inside the frame of the 159/161-pixel button.
        const int caption =
            QFontMetrics(button->font()).horizontalAdvance(button->text().trimmed());
        // Six pixels of frame on each side and four between picture and caption. For example, a
        // 32-pixel icon and a 100-pixel caption need 32 + 4 + 100 + 12 = 148 pixels, which fits in
        // 159.
        EXPECT_LE(button->iconSize().width() + 4 + caption + 2 * 6, button->width()) << name;
    }
}

TEST_F(MainWindowTest, CaptionsHaveTheirFontsAndColours) {
    WriteThreeDevices();
    Start();
    struct Look {
        const char* name;
        int pixelSize;
        bool bold;
        // Only the buttons have a caption colour to compare; nullopt skips that check for the two
        // labels.
        std::optional<QRgb> colour;
    };
    const std::array<Look, 5> looks = {{
        {"baglanbuton", 16, true, 0xFF0000FF},
        {"ayarlarbuton", 16, true, 0xFF800000},
        {"cikisbuton", 16, true, 0xFFFF0000},
        {"Label1", 13, false, std::nullopt},
        {"Label2", 13, false, std::nullopt},
    }};
    for (const Look& look : looks) {
        QWidget* widget = Find<QWidget>(look.name);
        if (widget == nullptr) continue;
        // pixelSize() is -1 for a font given in points, so these checks also require the fonts to
        // be set in pixels.
        EXPECT_EQ(widget->font().pixelSize(), look.pixelSize) << look.name;
        EXPECT_EQ(widget->font().bold(), look.bold) << look.name;
        if (look.colour) {
            EXPECT_EQ(widget->palette().color(QPalette::ButtonText).rgba(), *look.colour)
                << look.name;
        }
    }
}

// Walks the focus chain from the settings button and keeps only named, tab-focusable, direct
// children of the window. Inner viewports and unnamed helpers are skipped. The 50-step limit ends
// a chain that loops without reaching all five controls.
TEST_F(MainWindowTest, TabOrderFollowsTheDesign) {
    WriteThreeDevices();
    Start();
    const std::vector<QString> expected = {"ayarlarbuton", "GridView1", "baglanbuton", "silkontrol",
                                           "cikisbuton"};
    std::vector<QString> order;
    QWidget* widget = Find<QWidget>("ayarlarbuton");
    for (int step = 0; widget != nullptr && step < 50 && order.size() < expected.size(); ++step) {
        // The test stops collecting once it has five names. A wrong order or a missing control
        // still shows as a mismatch with the expected list.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty() &&
            widget->parentWidget() == window.get())
            order.push_back(widget->objectName());
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindowTest, KeysTickAndMoveInTheGridAndTabLeavesItInOneStep) {
    WriteThreeDevices();
    Start();
    grid().setFocus();
    grid().setCurrentIndex(grid().model()->index(0, 0));
    // All rows start ticked. Space on row 0 unticks it; on row 1, two presses untick and tick
    // again. Checked takes the column first, so Checked(0, 1) is the tick of the second device.
    QTest::keyClick(&grid(), Qt::Key_Space);
    EXPECT_FALSE(grid().grid().Checked(0, 0));
    QTest::keyClick(&grid(), Qt::Key_Down);
    EXPECT_EQ(grid().currentIndex().row(), 1);
    QTest::keyClick(&grid(), Qt::Key_Space);
    EXPECT_FALSE(grid().grid().Checked(0, 1));
    QTest::keyClick(&grid(), Qt::Key_Space);
    EXPECT_TRUE(grid().grid().Checked(0, 1));
    QTest::keyClick(&grid(), Qt::Key_Right);
    EXPECT_EQ(grid().currentIndex().column(), 1);
    // From column 1, a single Tab must leave the grid for the transfer button, the next control in
    // tab order, rather than move to another cell.
    QTest::keyClick(&grid(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("baglanbuton"));
    QTest::keyClick(Find<QPushButton>("baglanbuton"), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), &grid());
    // Shift+Tab from the grid goes back to the settings button, the control before it in tab
    // order.
    QTest::keyClick(&grid(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("ayarlarbuton"));
}

TEST_F(MainWindowTest, DeviceGridListsEveryDeviceTicked) {
    WriteThreeDevices();
    Start();
    struct Column {
        const char* header;
        int width;
    };
    const std::array<Column, 5> columns = {{
        {"Bağlan", 51},
        {"Cihaz Adı", 122},
        {"Bağlantı Şekli", 238},
        {"Transfer Durumu", 105},
        {"Durum", 72},
    }};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(grid().model()->headerData(c, Qt::Horizontal).toString(),
                  QString::fromUtf8(columns[c].header));
        EXPECT_EQ(grid().columnWidth(c), columns[c].width) << columns[c].header;
    }
    // The header is 18 pixels high and each row 24; with the widths above they come from the
    // form's design.
    EXPECT_EQ(grid().horizontalHeader()->height(), 18);
    EXPECT_EQ(grid().rowHeight(0), 24);
    // Blank, green, red, and the amber sign of a terminal reached whose log
    // was not taken.
    ASSERT_EQ(grid().pictures().size(), 4u);
    // The fourth picture is rendered at 50×50. A pixel left of the centre must be amber (strong
    // red, middling green, little blue), and one near the top centre must be white, for the mark.
    const QImage amber = grid().pictures()[3].pixmap(QSize(50, 50)).toImage();
    const QColor sign = amber.pixelColor(10, 25);
    EXPECT_TRUE(sign.red() > 200 && sign.green() > 130 && sign.green() < 200 && sign.blue() < 60)
        << sign.name().toStdString();
    EXPECT_EQ(amber.pixelColor(25, 20), QColor(Qt::white)) << "the mark";

    struct Row {
        const char* name;
        const char* connection;
    };
    // Ethernet shows IP and port, and Comm Port shows machine number, port and baud rate. The
    // "USB" type is unknown, so its connection text is empty.
    const std::array<Row, 3> rows = {{
        {"Giriş Kapısı", "IP: 127.0.0.1 /Port: 4370"},
        {"Depo", "Mak.No: 2 /Port: Com1 /B.rate: 115200"},
        {"Eski Cihaz", ""},
    }};
    ASSERT_EQ(model().RowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(model().Checked(kMainColumnTick, r)) << r;
        EXPECT_EQ(model().Text(kMainColumnName, r), rows[r].name);
        EXPECT_EQ(model().Text(kMainColumnConnection, r), rows[r].connection);
        // Each row starts with no picture and an empty bar.
        EXPECT_EQ(model().Value(kMainColumnStatus, r), kPictureNone);
        EXPECT_EQ(model().Value(kMainColumnProgress, r), 0);
    }
    // Ticked because the file stores silkontrol=1.
    EXPECT_TRUE(Find<QCheckBox>("silkontrol")->isChecked());

    // The rows stay paired with the devices: a header click does not sort.
    QHeaderView* header = grid().horizontalHeader();
    // Clicks inside the name column's header section. Row 0 must still be the first device
    // afterwards, which proves that header clicks do not sort.
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(kMainColumnName) + 10, header->height() / 2));
    EXPECT_EQ(model().Text(kMainColumnName, 0), "Giriş Kapısı");

    // The user unticks and ticks a device in the grid.
    ClickTick(1);
    EXPECT_FALSE(model().Checked(kMainColumnTick, 1));
    ClickTick(1);
    EXPECT_TRUE(model().Checked(kMainColumnTick, 1));
}

TEST_F(MainWindowTest, StatusPicturesAreWhiteGreenWithTickAndRedWithBar) {
    WriteThreeDevices();
    Start();
    enum class Colour { White, Green, Red };
    // The thresholds are loose rather than exact colours, so smoothing when the pictures are
    // scaled to 50×50 does not break the probes.
    auto looksLike = [](QColor c, Colour colour) {
        switch (colour) {
            case Colour::White:
                return c.red() > 240 && c.green() > 240 && c.blue() > 240;
            case Colour::Green:
                return c.green() > 120 && c.red() < 100 && c.blue() < 100;
            case Colour::Red:
                return c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
        return false;
    };
    struct Probe {
        int picture;
        QPoint at;
        Colour colour;
    };
    // Picture 0 is white at its centre. Picture 1 is green near the top and white at (21, 33), on
    // the tick. Picture 2 is red near the top and white at the centre, on the bar.
    const std::array<Probe, 5> probes = {{
        {0, {25, 25}, Colour::White},
        {1, {25, 10}, Colour::Green},
        {1, {21, 33}, Colour::White},
        {2, {25, 10}, Colour::Red},
        {2, {25, 25}, Colour::White},
    }};
    for (const Probe& p : probes) {
        const QImage image =
            grid().pictures()[static_cast<size_t>(p.picture)].pixmap(50, 50).toImage();
        ASSERT_EQ(image.size(), QSize(50, 50));
        const QColor c = image.pixelColor(p.at);
        EXPECT_TRUE(looksLike(c, p.colour)) << "picture " << p.picture << " at " << p.at.x() << ","
                                            << p.at.y() << ": " << c.name().toStdString();
    }
}

struct DeleteOptionCase {
    const char* name;
    bool writeFile;
    // nullopt means that no silkontrol line is written.
    std::optional<std::string> stored;  // nullopt: no key
    bool ticked;
    std::optional<std::string> storedAfter;  // nullopt: the file is untouched
};
// Makes gtest print the case by its name in failure messages instead of its raw bytes.
void PrintTo(const DeleteOptionCase& c, std::ostream* os) { *os << c.name; }

class DeleteOptionAtStart : public MainWindowTest,
                            public ::testing::WithParamInterface<DeleteOptionCase> {};

// Only "1" or a missing key ticks the box. Any other stored value, including "yes" and an empty
// value, leaves it unticked and ends up stored as "0". Without a file the box is ticked, no file
// is created and the grid is empty.
TEST_P(DeleteOptionAtStart, TicksTheBoxAndWritesOnlyAnUntick) {
    const DeleteOptionCase& c = GetParam();
    if (c.writeFile) {
        std::vector<std::string> lines = {"[ayarlar]"};
        if (c.stored) lines.push_back("silkontrol=" + *c.stored);
        for (const auto& line : DeviceSection(1, "Tek", "Ethernet", "1", "127.0.0.1", "4370"))
            lines.push_back(line);
        WriteConfig(lines);
    }
    // The raw bytes are taken before Start, so the check below finds any rewrite that changes the
    // file, down to its line ends and code page.
    const std::string before = c.writeFile ? test::ReadAll(ConfigPath()) : "";
    Start();
    EXPECT_EQ(Find<QCheckBox>("silkontrol")->isChecked(), c.ticked);
    EXPECT_TRUE(MessageBox::shown().empty());
    if (c.storedAfter) {
        EXPECT_EQ(StoredOption("silkontrol"), *c.storedAfter);
    } else if (c.writeFile) {
        EXPECT_EQ(test::ReadAll(ConfigPath()), before) << "nothing may be written at start";
    } else {
        EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
    }
    // The written file holds one device; without a file there are none.
    EXPECT_EQ(model().RowCount(), c.writeFile ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, DeleteOptionAtStart,
    ::testing::Values(DeleteOptionCase{"zero", true, "0", false, "0"},
                      DeleteOptionCase{"yes", true, "yes", false, "0"},
                      DeleteOptionCase{"empty", true, "", false, "0"},
                      DeleteOptionCase{"one", true, "1", true, std::nullopt},
                      DeleteOptionCase{"missing_key", true, std::nullopt, true, std::nullopt},
                      DeleteOptionCase{"no_file", false, std::nullopt, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, TogglingTheBoxWritesTheOption) {
    // With no file the box starts ticked, so the first click unticks it and must write "0".
    Start();  // no file yet: the first change creates it
    QCheckBox* box = Find<QCheckBox>("silkontrol");
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(StoredOption("silkontrol"), "0");
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_TRUE(box->isChecked());
    // The second click ticks the box again and stores "1"; neither click shows a message.
    EXPECT_EQ(StoredOption("silkontrol"), "1");
    EXPECT_TRUE(MessageBox::shown().empty());
}

#ifndef _WIN32
// aktarim-cli, started by the scheduler, transfers from this program folder
// while the user unticks the box: the option is not written meanwhile and the
// box goes back to the option in force; once that transfer is over (here
// killed), a toggle is written.
TEST_F(MainWindowTest, TogglingTheBoxWhileAnotherTransferRunsChangesNothing) {
    test::AnotherTransfer other;
    std::vector<std::string> lines = {"[ayarlar]", "dosya=" + RecordPath(), "silkontrol=1"};
    // The device uses the port the other process listens on, with the option stored as "1".
    for (const auto& line : DeviceSection(1, "Sessiz", "Ethernet", "1", "127.0.0.1", other.port()))
        lines.push_back(line);
    WriteConfig(lines);
    // The other transfer starts on this program folder before the window, so the first click finds
    // the folder busy.
    other.Start(home.path());
    Start();
    const std::string before = test::ReadAll(ConfigPath());
    QCheckBox* box = Find<QCheckBox>("silkontrol");
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    // The busy text is followed directly by the program folder's path.
    EXPECT_EQ(MessageBox::shown()[0].text,
              QString::fromUtf8(kTransferBusyText) + QString::fromStdString(home.path()));
    EXPECT_TRUE(box->isChecked()) << "the option in force";
    EXPECT_TRUE(state.config.deleteAfterTransfer);
    // The file is compared byte for byte, so any write made during the refused click shows here.
    EXPECT_EQ(test::ReadAll(ConfigPath()), before);

    // Once the other process is killed, the next click succeeds with no new message. This shows
    // that the process's death frees the folder.
    other.Kill();
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(StoredOption("silkontrol"), "0");
}
#endif

TEST_F(MainWindowTest, RefusedWriteShowsTheErrorBoxAndTheProgramGoesOn) {
    WriteThreeDevices();
    const std::string before = test::ReadAll(ConfigPath());
    Start();
    // From here on, every file operation on a path containing this name fails. It is set after
    // Start, so the config was read normally.
    fs.failPathContaining = "cihazlar.ini";  // as a read-only folder would
    QCheckBox* box = Find<QCheckBox>("silkontrol");
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].kind, MessageBox::Kind::Error);
    // The error text is in English and names the full path of the config file.
    EXPECT_EQ(MessageBox::shown()[0].text,
              QString::fromStdString("Unable to write to " + ConfigPath()));
    EXPECT_EQ(test::ReadAll(ConfigPath()), before);

    // Still alive: the next change goes through once the folder is writable.
    fs.failPathContaining.clear();
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    // The box's state after the failed click is not fixed by this test, so the stored value is
    // compared with whatever the box now shows.
    EXPECT_EQ(StoredOption("silkontrol"), box->isChecked() ? "1" : "0");
    // Still only one message, so the second click wrote without error.
    EXPECT_EQ(MessageBox::shown().size(), 1u);
}

// Before opening the settings window, row 0 is unticked and row 1 has a red picture and a 40% bar.
// After the window returns, all four rows are rebuilt from the device table, so ticks, pictures
// and bars are back to their initial values.
TEST_F(MainWindowTest, SettingsWindowReturnRebuildsTheGridFromTheTable) {
    WriteThreeDevices();
    Start();
    ClickTick(0);
    model().SetValue(kMainColumnStatus, 1, kPictureFailed);
    model().SetValue(kMainColumnProgress, 1, 40);

    bool shownModal = false;
    QString caption;
    // Runs on the first turn of the event loop, which happens inside the settings window's modal
    // loop started by the click. The window as context drops the call if the settings form no
    // longer exists.
    QTimer::singleShot(0, settings.get(), [&] {
        shownModal = settings->isVisible() && settings->isModal();
        caption = settings->windowTitle();
        // A new device, renamed in the settings grid; closing hands it over.
        settings->findChild<QPushButton*>(QStringLiteral("yeni"))->click();
        // Column first, then row: the new device is row 3, after the three from the file.
        settings->deviceGrid().grid().SetText(kFieldName, 3, "Yeni Cihaz");
        settings->close();
    });
    // If the settings window never closes, the guard ends its modal loop after 5 s.
    LoopGuard guard;
    QPushButton* ayarlar = Find<QPushButton>("ayarlarbuton");
    QTest::mouseClick(ayarlar, Qt::LeftButton, {}, ayarlar->rect().center());

    EXPECT_TRUE(shownModal);
    EXPECT_EQ(caption, QStringLiteral("Ayarlar"));
    EXPECT_EQ(settings->size(), QSize(745, 501));
    ASSERT_EQ(model().RowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_TRUE(model().Checked(kMainColumnTick, r)) << r;
        EXPECT_EQ(model().Value(kMainColumnStatus, r), kPictureNone) << r;
        EXPECT_EQ(model().Value(kMainColumnProgress, r), 0) << r;
    }
    EXPECT_EQ(model().Text(kMainColumnName, 3), "Yeni Cihaz");
    EXPECT_EQ(model().Text(kMainColumnConnection, 3), "IP: 192.168.1.201 /Port: 4370");
}

TEST_F(MainWindowTest, EmptyDeviceTableGivesAnEmptyGridBeforeAndAfterSettings) {
    WriteConfig({"[ayarlar]", "silkontrol=1"});
    Start();
    EXPECT_EQ(model().RowCount(), 0);
    // accept() ends the modal loop at once, without any change to the empty table.
    QTimer::singleShot(0, settings.get(), [&] { settings->accept(); });
    LoopGuard guard;
    Find<QPushButton>("ayarlarbuton")->click();
    EXPECT_EQ(model().RowCount(), 0);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(MainWindowTest, ExitButtonEndsTheProgramWithoutTheCloseHandler) {
    WriteThreeDevices();
    Start();
    QTimer::singleShot(0, Find<QPushButton>("cikisbuton"), &QPushButton::click);
    LoopGuard guard;
    // exec returns only because the exit button quits the application. The config file is still
    // held afterwards, which shows that the close handler did not run.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_NE(state.configFile, nullptr);
}

TEST_F(MainWindowTest, ClosingTheWindowFreesTheConfigFileAndEndsTheProgram) {
    WriteThreeDevices();
    Start();
    // Quit on last window closed is switched on only here and restored after, so the other tests
    // can close windows without ending the application.
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, window.get(), &QWidget::close);
    LoopGuard guard;
    const int result = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_EQ(result, 0);
    // The close handler released the config file before the loop ended.
    EXPECT_EQ(state.configFile, nullptr);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, DoubleClickOnEitherPictureOpensTheHelpPage) {
    WriteThreeDevices();
    Start();
    QTest::mouseDClick(Find<QLabel>("Image1"), Qt::LeftButton, {}, QPoint(300, 50));
    QTest::mouseDClick(Find<QLabel>("Image2"), Qt::LeftButton, {}, QPoint(300, 50));
    // The single click must open nothing, so exactly two pages come from the two double-clicks.
    QTest::mouseClick(Find<QLabel>("Image1"), Qt::LeftButton, {}, QPoint(300, 50));
    ASSERT_EQ(WebPage::opened().size(), 2u);
    // The page shipped next to the program file, whatever the program folder.
    const QString page = QDir(QCoreApplication::applicationDirPath()).filePath("yardim.html");
    for (const QUrl& url : WebPage::opened()) {
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        EXPECT_EQ(url.toLocalFile(), page);
    }
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The page must exist next to the executable and mention the transfer button's caption.
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("Bilgileri Aktar")));
}

struct TransferCase {
    const char* name;
    bool deleteAfter;
    // The records expected to remain on the terminal: 0 when they are deleted, all 8 when they are
    // kept.
    size_t logLeft;
};
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class TransferFromWindow : public MainWindowTest,
                           public ::testing::WithParamInterface<TransferCase> {};

// Row 1 (Ethernet) connects and gets a full bar. Row 2 (Comm Port) fails, because the link refuses
// serial connections. Row 3 (unknown type) is never tried, so it has no picture. The record file
// and device 1's backup get the same lines; device 2 has no backup.
TEST_P(TransferFromWindow, WritesTheRecordsAndShowsPicturesAndProgress) {
    const TransferCase& c = GetParam();
    WriteThreeDevices(c.deleteAfter ? "1" : "0");
    FillTerminalLog();
    Start();
    QPushButton* aktar = Find<QPushButton>("baglanbuton");
    QTest::mouseClick(aktar, Qt::LeftButton, {}, aktar->rect().center());
    // Blocks until the transfer's thread has ended, so the checks below see its final results.
    window->WaitForTransfer();

    EXPECT_TRUE(MessageBox::shown().empty());
    const std::array<int, 3> pictures = {kPictureConnected, kPictureFailed, kPictureNone};
    const std::array<int, 3> progress = {100, 0, 0};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model().Value(kMainColumnStatus, r), pictures[r]) << r;
        EXPECT_EQ(model().Value(kMainColumnProgress, r), progress[r]) << r;
    }
    EXPECT_EQ(SplitLines(test::ReadAll(RecordPath())), expectedLines);
    EXPECT_EQ(SplitLines(test::ReadAll(BackupPath(1))), expectedLines);
    EXPECT_FALSE(std::filesystem::exists(BackupPath(2)));
    EXPECT_EQ(terminal.AttendanceLog().size(), c.logLeft);
    EXPECT_GE(state.transferRow, 3) << "the window keeps the last device number";

    // What the user sees: the green picture and a full bar in the first row.
    QTest::qWait(3 * GridView::kRepaintIntervalMs);
    const QImage shot = grid().viewport()->grab().toImage();
    const QRect status = grid().visualRect(grid().model()->index(0, kMainColumnStatus));
    // Three pixels below the top of the status cell at its centre, inside the disc.
    const QColor disc = shot.pixelColor(status.center().x(), status.top() + 3);
    EXPECT_TRUE(disc.green() > 120 && disc.red() < 100) << disc.name().toStdString();
    const QRect bar = grid().visualRect(grid().model()->index(0, kMainColumnProgress));
    // Six pixels in from the right edge of the progress cell, a point that only a full bar
    // reaches.
    EXPECT_EQ(shot.pixel(bar.right() - 6, bar.center().y()), kProgressBarColour);

    // A second run on the same day, the log kept: the journal vouches for
    // its records in these files, so no punch is written twice.
    if (!c.deleteAfter) {
        QTest::mouseClick(aktar, Qt::LeftButton, {}, aktar->rect().center());
        window->WaitForTransfer();
        // Record file and backup are unchanged after the second run.
        EXPECT_EQ(SplitLines(test::ReadAll(RecordPath())), expectedLines);
        EXPECT_EQ(SplitLines(test::ReadAll(BackupPath(1))), expectedLines);
    }
}

INSTANTIATE_TEST_SUITE_P(MainWindow, TransferFromWindow,
                         ::testing::Values(TransferCase{"delete_after", true, 0},
                                           TransferCase{"keep", false, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, UntickedDevicesAreNotContacted) {
    WriteThreeDevices();
    FillTerminalLog();
    Start();
    // Both reachable devices are unticked; the third has an unknown type. So no record file is
    // created and all 8 records stay on the terminal.
    ClickTick(0);
    ClickTick(1);
    Find<QPushButton>("baglanbuton")->click();
    window->WaitForTransfer();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(model().Value(kMainColumnStatus, r), kPictureNone) << r;
    EXPECT_FALSE(std::filesystem::exists(RecordPath()));
    EXPECT_EQ(terminal.AttendanceLog().size(), 8u);
}

TEST_F(MainWindowTest, RefusedRecordFileShowsTheErrorAndLosesNothing) {
    WriteThreeDevices();
    FillTerminalLog();
    Start();
    // Only paths containing "kayit.txt" fail. The backup stays empty as well, so the device stops
    // before its records are saved anywhere.
    fs.failPathContaining = "kayit.txt";
    QPushButton* aktar = Find<QPushButton>("baglanbuton");
    aktar->click();
    window->WaitForTransfer();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, QStringLiteral("Dosyaya erişim engellendi"));
    EXPECT_EQ(terminal.AttendanceLog().size(), 8u)
        << "records not written must stay on the terminal";
    EXPECT_TRUE(test::ReadAll(RecordPath()).empty());
    EXPECT_TRUE(test::ReadAll(BackupPath(1)).empty());

    // Once the file can be written, the same click transfers everything, empties the terminal and
    // shows no new message.
    fs.failPathContaining.clear();
    aktar->click();
    window->WaitForTransfer();
    EXPECT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(SplitLines(test::ReadAll(RecordPath())), expectedLines);
    EXPECT_EQ(model().Value(kMainColumnProgress, 0), 100);
    EXPECT_EQ(terminal.AttendanceLog().size(), 0u);
}

#ifndef _WIN32
TEST_F(MainWindowTest, AnotherTransferRunningShowsTheMessageAndTransfersNothing) {
    WriteThreeDevices();
    FillTerminalLog();
    Start();
    QPushButton* aktar = Find<QPushButton>("baglanbuton");
    {
        // aktarim-cli, started by the scheduler on the same program folder.
        const TransferLock other(home.path(), RecordPath(), std::chrono::milliseconds(0));
        aktar->click();
        window->WaitForTransfer();
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].text,
                  QString::fromUtf8(kTransferBusyText) + QString::fromStdString(home.path()));
        EXPECT_FALSE(std::filesystem::exists(RecordPath()));
        EXPECT_EQ(terminal.AttendanceLog().size(), 8u);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(model().Value(kMainColumnStatus, r), kPictureNone) << r;
    }
    // Leaving the block releases the lock, and the next click transfers normally.
    aktar->click();
    window->WaitForTransfer();
    EXPECT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(SplitLines(test::ReadAll(RecordPath())), expectedLines);
    EXPECT_EQ(terminal.AttendanceLog().size(), 0u);
}
#endif

TEST_F(MainWindowTest, ConversionErrorEndsTheTransferInTheErrorBox) {
    // Device 1's port "43x0" cannot be converted to a number. The error ends the whole run, so
    // device 2 is never visited.
    WriteConfig([] {
        std::vector<std::string> lines = {"[ayarlar]", "silkontrol=1"};
        for (const auto& section :
             {DeviceSection(1, "Bozuk", "Ethernet", "1", "127.0.0.1", "43x0"),
              DeviceSection(2, "Sonraki", "Ethernet", "1", "127.0.0.1", "4370")})
            lines.insert(lines.end(), section.begin(), section.end());
        return lines;
    }());
    Start();
    Find<QPushButton>("baglanbuton")->click();
    window->WaitForTransfer();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, QStringLiteral("'43x0' is not a valid integer value"));
    EXPECT_EQ(model().Value(kMainColumnStatus, 1), kPictureNone)
        << "devices after the error are not visited";
}

// The window during a transfer: the picture of a connected device shows at
// once, the pointer says it is working, and the button does nothing more.
TEST_F(MainWindowTest, TheWindowStaysAliveWhileALogLoads) {
    WriteThreeDevices("0");
    FillTerminalLog();
    Start();
    LoadGate gate;
    // The factory is replaced after Start and applies to this transfer, so the gated link holds
    // the first device's load.
    state.makeLink = [&] { return std::make_unique<GatedLink>(terminal, gate); };
    QPushButton* aktar = Find<QPushButton>("baglanbuton");
    aktar->click();
    // Waits up to 5 s, 10 ms at a time, for the transfer's thread to start the load.
    for (int i = 0; i < 500 && !gate.loading; ++i) QTest::qWait(10);
    ASSERT_TRUE(gate.loading);
    QTest::qWait(20);  // the queued events reach the window
    EXPECT_TRUE(window->transferRunning());
    EXPECT_EQ(model().Value(kMainColumnStatus, 0), kPictureConnected);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    aktar->click();  // a second press would reset the pictures and start again
    EXPECT_EQ(model().Value(kMainColumnStatus, 0), kPictureConnected);

    // The release lets the load finish. Afterwards the busy pointer is gone, the bar is full and
    // the records are written.
    gate.release = true;
    window->WaitForTransfer();
    EXPECT_FALSE(window->transferRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(model().Value(kMainColumnProgress, 0), 100);
    EXPECT_EQ(SplitLines(test::ReadAll(RecordPath())), expectedLines);
    // After all three devices, transferRow is 3.
    EXPECT_EQ(state.transferRow, 3);
}

TEST_F(MainWindowTest, ClosingDuringATransferLetsTheDeviceFinishAndStartsNoOther) {
    WriteThreeDevices("1");
    FillTerminalLog();
    Start();
    LoadGate gate;
    state.makeLink = [&] { return std::make_unique<GatedLink>(terminal, gate); };
    Find<QPushButton>("baglanbuton")->click();
    for (int i = 0; i < 500 && !gate.loading; ++i) QTest::qWait(10);
    ASSERT_TRUE(gate.loading);
    // Releases the gate 100 ms later from another thread, because the test thread is busy in close
    // and WaitForTransfer.
    std::thread releaser([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.release = true;
    });
    // A link whose load does not heed the stop: the device finishes, then
    // the window closes; the close itself does not wait.
    window->close();
    // close returns at once and leaves the window stopping while the thread still runs.
    EXPECT_TRUE(window->stopping());
    window->WaitForTransfer();
    releaser.join();
    EXPECT_FALSE(window->transferRunning());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(SplitLines(test::ReadAll(RecordPath())), expectedLines);
    EXPECT_EQ(SplitLines(test::ReadAll(BackupPath(1))), expectedLines);
    // The delete option is "1", so the device that finished has its records removed from the
    // terminal.
    EXPECT_TRUE(terminal.AttendanceLog().empty());
    EXPECT_EQ(model().Value(kMainColumnStatus, 0), kPictureConnected);
    EXPECT_EQ(model().Value(kMainColumnStatus, 1), kPictureNone) << "device 2 not started";
    // transferRow stays at 1, since the run stopped after the first device.
    EXPECT_EQ(state.transferRow, 1);
}

// Amber: connected, but the log did not come (the reason is the tool tip);
// red: no connection.
TEST_F(MainWindowTest, ALogThatDoesNotArriveShowsAmberWithTheReason) {
    WriteThreeDevices("1");
    FillTerminalLog();
    Start();
    state.makeLink = [this] {
        auto link = std::make_unique<NetworkOnlyLink>(terminal);
        // This link stops delivering after three records, so the device connects but its log load
        // fails.
        link->dropAfterRecords = 3;
        return link;
    };
    Find<QPushButton>("baglanbuton")->click();
    window->WaitForTransfer();
    EXPECT_TRUE(MessageBox::shown().empty());
    EXPECT_EQ(model().Value(kMainColumnStatus, 0), kPictureNotTaken);
    EXPECT_EQ(model().Value(kMainColumnProgress, 0), 0);
    // rfind from position 0 checks that the tool tip starts with this text.
    EXPECT_EQ(model().ToolTip(kMainColumnStatus, 0).rfind("Kayıtlar okunamadı", 0), 0u)
        << model().ToolTip(kMainColumnStatus, 0);
    // The same reason reaches the view through Qt::ToolTipRole, which is what the user hovers
    // over.
    EXPECT_EQ(grid().model()->index(0, kMainColumnStatus).data(Qt::ToolTipRole).toString(),
              QString::fromStdString(model().ToolTip(kMainColumnStatus, 0)));
    EXPECT_EQ(model().Value(kMainColumnStatus, 1), kPictureFailed);
    // Nothing is written and all 8 records stay on the terminal.
    EXPECT_EQ(terminal.AttendanceLog().size(), 8u);
    EXPECT_TRUE(test::ReadAll(RecordPath()).empty());

    QTest::qWait(3 * GridView::kRepaintIntervalMs);
    const QImage shot = grid().viewport()->grab().toImage();
    const QRect status = grid().visualRect(grid().model()->index(0, kMainColumnStatus));
    const QColor disc = shot.pixelColor(status.center().x(), status.top() + 3);
    // Amber on screen: strong red, some green and little blue, unlike the red of a failed
    // connection.
    EXPECT_TRUE(disc.red() > 180 && disc.green() > 100 && disc.blue() < 90)
        << disc.name().toStdString();

    // The next run clears the reason with the picture.
    state.makeLink = [this] { return std::make_unique<NetworkOnlyLink>(terminal); };
    // The old window is destroyed before a new one is built on the same state. model() and grid()
    // now refer to the new window's grid.
    window.reset();
    window = std::make_unique<Tmainform>(state);
    window->show();
    Find<QPushButton>("baglanbuton")->click();
    window->WaitForTransfer();
    EXPECT_EQ(model().Value(kMainColumnStatus, 0), kPictureConnected);
    EXPECT_EQ(model().ToolTip(kMainColumnStatus, 0), "");
}

// The program's own link: the wire protocol to a terminal served on loopback
// TCP and on a pseudo-terminal, with the timeouts read from cihazlar.ini.
TEST_F(MainWindowTest, TransferOverTheWireReadsNetworkAndSerialTerminals) {
    // One terminal is served over loopback TCP and on a pseudo-terminal. The pseudo-terminal's
    // path is given as com1 in the "[seriport]" section, and each timeout is 1000.
    test::ServedTerminal served(test::SmallTerminal(), {}, /*serial=*/true);
    std::vector<std::string> lines = {"[ayarlar]",
                                      "dosya=" + RecordPath(),
                                      "silkontrol=0",
                                      "[seriport]",
                                      "com1=" + served.ptyPath,
                                      "[zamanasimi]",
                                      "baglanti=1000",
                                      "istek=1000",
                                      "bekleme=1000"};
    for (const auto& section :
         {DeviceSection(1, "Ağ", "Ethernet", "5", "127.0.0.1", std::to_string(served.port)),
          DeviceSection(2, "Seri", "Comm Port", "5", "", "")})
        lines.insert(lines.end(), section.begin(), section.end());
    WriteConfig(lines);
    Start();
    // Replaces the in-memory links with the program's wire links. This happens after Start, which
    // set up the in-memory factory.
    UseWireLinks(state);

    Find<QPushButton>("baglanbuton")->click();
    window->WaitForTransfer();
    EXPECT_TRUE(MessageBox::shown().empty());
    const std::vector<std::string> terminalLines = {"000,00001,1 2024/03/04 08:01:00",
                                                    "000,70000,0 2024/03/04 17:59:00",
                                                    "000,00003,0 2024/12/31 23:59:00"};
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(model().Value(kMainColumnStatus, r), kPictureConnected) << r;
        EXPECT_EQ(model().Value(kMainColumnProgress, r), 100) << r;
        // Each device's backup gets the terminal's three lines.
        EXPECT_EQ(SplitLines(test::ReadAll(BackupPath(r + 1))), terminalLines) << r;
    }
    std::vector<std::string> both = terminalLines;
    both.insert(both.end(), terminalLines.begin(), terminalLines.end());
    // The record file gets the lines twice, once for each device, in device order.
    EXPECT_EQ(SplitLines(test::ReadAll(RecordPath())), both);
    EXPECT_EQ(served.terminal.AttendanceLog().size(), 3u) << "the option was off";
}

// A terminal on a 9,600 baud line with about ten seconds of log, for the
// tests that look at the window while the log comes in.
class SlowSerialDownload {
  public:
    // 1000 records are sent at 9600 baud in 256-byte chunks, which makes the load last long enough
    // to watch.
    SlowSerialDownload()
        : served(test::LogOf(1000), test::Faults([](ServerFaults& f) {
                     f.baud = 9600;
                     f.chunkBytes = 256;
                 }),
                 /*serial=*/true) {}
    std::vector<std::string> ConfigLines(const std::string& recordPath) const {
        std::vector<std::string> lines = {"[ayarlar]",
                                          "dosya=" + recordPath,
                                          "silkontrol=1",
                                          "[seriport]",
                                          "com1=" + served.ptyPath,
                                          "[zamanasimi]",
                                          "baglanti=1000",
                                          "istek=1000",
                                          "bekleme=1000"};
        std::vector<std::string> device =
            DeviceSection(1, "Seri", "Comm Port", std::to_string(test::kMachine), "", "");
        // The device's baud rate is changed to 9600 to match the served line.
        for (std::string& line : device)
            if (line.rfind("baudrate=", 0) == 0) line = "baudrate=9600";
        lines.insert(lines.end(), device.begin(), device.end());
        return lines;
    }
    test::ServedTerminal served;
};

// Runs the event loop until the first row's bar is between low and high
// percent (at most 8 s); the bar's value then.
int WaitForProgress(GridModel& model, int low, int high) {
    // Polls every 10 ms for 800 rounds. It returns the last value even when that is out of range,
    // which is why callers assert the range.
    int value = 0;
    for (int i = 0; i < 800; ++i) {
        value = model.Value(kMainColumnProgress, 0);
        if (value >= low && value <= high) break;
        QTest::qWait(10);
    }
    return value;
}

TEST_F(MainWindowTest, ClosingDuringASlowSerialLoadStopsItAtOnceAndWritesNothing) {
    SlowSerialDownload slow;
    WriteConfig(slow.ConfigLines(RecordPath()));
    Start();
    UseWireLinks(state);
    Find<QPushButton>("baglanbuton")->click();

    // The bar moves while the log comes in over the serial line.
    const int shown = WaitForProgress(model(), 5, 60);
    ASSERT_GE(shown, 5);
    ASSERT_LE(shown, 60);
    ASSERT_TRUE(window->transferRunning());

    const auto start = std::chrono::steady_clock::now();
    window->close();
    // The close does not wait on the interface thread: the window is there,
    // painted, and says that it is stopping.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->stopping());
    EXPECT_TRUE(window->windowTitle().contains(QString::fromUtf8(Tmainform::kStoppingCaption)));
    EXPECT_FALSE(window->grab().isNull());
    // Waits up to 3 s for the window to hide; the check below requires it to happen within 2 s of
    // the close.
    for (int i = 0; i < 300 && window->isVisible(); ++i) QTest::qWait(10);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(window->isVisible());
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    EXPECT_FALSE(window->transferRunning());

    // Nothing of the device was written, its log is whole on the terminal,
    // and its row says why.
    EXPECT_EQ(test::ReadAll(RecordPath()), "");
    EXPECT_EQ(test::ReadAll(BackupPath(1)), "");
    EXPECT_EQ(slow.served.terminal.AttendanceLog().size(), 1000u);
    // Stopped in the middle of the load, the row shows amber with "Durduruldu" in its tool tip,
    // and its bar returns to 0.
    EXPECT_EQ(model().Value(kMainColumnStatus, 0), kPictureNotTaken);
    EXPECT_EQ(model().Value(kMainColumnProgress, 0), 0);
    EXPECT_NE(model().ToolTip(kMainColumnStatus, 0).find("Durduruldu"), std::string::npos)
        << model().ToolTip(kMainColumnStatus, 0);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// With AKTARIM_SCREENSHOT_DIR set, saves the window mid-way through a serial
// download, its bar partly filled.
TEST_F(MainWindowTest, ScreenshotDuringASerialDownload) {
    const QString folder = qEnvironmentVariable("AKTARIM_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "AKTARIM_SCREENSHOT_DIR not set";
    SlowSerialDownload slow;
    WriteConfig(slow.ConfigLines(RecordPath()));
    Start();
    UseWireLinks(state);
    Find<QPushButton>("baglanbuton")->click();
    // Waits until the bar is between 35 and 65 percent, so the saved picture shows it partly
    // filled.
    const int shown = WaitForProgress(model(), 35, 65);
    ASSERT_GE(shown, 35);
    // A short wait lets the last progress value be painted before the grab.
    QTest::qWait(50);
    QDir().mkpath(folder);
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/main-window-serial.png")));
    // Closes the window and waits up to 3 s for it to hide, as the close ends the load in the test
    // above.
    window->close();
    for (int i = 0; i < 300 && window->isVisible(); ++i) QTest::qWait(10);
    EXPECT_FALSE(window->isVisible());
}

// With AKTARIM_SCREENSHOT_DIR set, saves the window after a transfer.
TEST_F(MainWindowTest, Screenshot) {
    const QString folder = qEnvironmentVariable("AKTARIM_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "AKTARIM_SCREENSHOT_DIR not set";
    WriteThreeDevices();
    FillTerminalLog();
    Start();
    Find<QPushButton>("baglanbuton")->click();
    window->WaitForTransfer();
    // A short wait lets the final pictures and bars be painted before the window is saved.
    QTest::qWait(50);
    QDir().mkpath(folder);
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/main-window.png")));
}

}  // namespace
}  // namespace aktarim
