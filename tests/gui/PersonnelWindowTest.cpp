// The personnel window, driven the way a user drives it, against a terminal
// served over loopback TCP and a personnel store in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "core/Text.h"
#include "forms/AppState.h"
#include "forms/FormStyle.h"
#include "forms/GridView.h"
#include "forms/MessageBox.h"
#include "forms/Tpersonelform.h"
#include "personnel/PersonnelCommands.h"
#include "personnel/PersonnelStore.h"
#include "support/TempDir.h"
#include "terminal/WireFixtures.h"
#include "terminal/WireLink.h"

namespace aktarim {
namespace {

using test::SplitLines;

constexpr int kPerNo = kPersonnelColumnPerNo;
constexpr int kIsim = kPersonnelColumnIsim;
constexpr int kYetki = kPersonnelColumnYetki;
constexpr int kKartNo = kPersonnelColumnKartNo;
constexpr int kSifre = kPersonnelColumnSifre;
constexpr int kMark = kPersonnelColumnParmakIzi;
constexpr int kSec = kPersonnelColumnSec;

// Tpl('A', 600) gives a text of 600 'A' characters. Because each template text has its own letter
// and length, every check below can tell which finger, person or side a stored or sent template
// came from.
std::string Tpl(char c, size_t n) { return std::string(n, c); }

// Users delivered in number order; by Per.No text 123456 comes before 99999.
TerminalState SeededTerminal() {
    // Seven users, each with a fixed template layout. User 7 has fingers 2 and 5, user 42 has
    // finger 0 and user 12 has a ten-character text on finger 1. The other users have none, so
    // each template rule below has a row to show it.
    TerminalState state;
    state.machineNumber = test::kMachine;
    // Fields go number, name, password, privilege, enabled. Privileges 0, 1, 2 and 3 appear in the
    // grid as Normal, Kayıtçı, Yetkili and Supervizor. Hasan Tek's 14 has no name, so his Yetki
    // cell stays empty.
    const std::array<TerminalUser, 7> users = {{
        {3, "Şule İnce", "7", 2, true, ""},
        {7, "Ali Veli", "1234", 0, true, ""},
        {12, "Zeynep Kaya", "", 1, true, ""},
        {42, "Mehmet Öz", "55", 3, true, ""},
        {500, "Hasan Tek", "", 14, true, ""},
        {99999, "Son Kişi", "", 0, true, ""},
        {123456, "Büyük Numara", "", 0, true, ""},
    }};
    // users is keyed by the user number, so a repeated number would replace the earlier entry
    // rather than add a second user.
    for (const TerminalUser& user : users) state.users[user.number] = user;
    // Templates are keyed by {user number, finger index}. User 7's fingers 2 and 5 are what the
    // template load packs into store slots 0 and 1.
    state.templates[{7, 2}] = Tpl('A', 600);
    state.templates[{7, 5}] = Tpl('B', 700);
    state.templates[{42, 0}] = Tpl('C', 500);
    state.templates[{12, 1}] = "0123456789";  // ten characters: no template
    return state;
}

// The terminal grid after the load, in Per.No order.
const std::vector<std::string> kTerminalKeys = {"00003", "00007",  "00012", "00042",
                                                "00500", "123456", "99999"};

// Every line gets "\r\n", the last one included. The whole text then goes through Utf8ToCp1254, so
// names like "Şule İnce" reach the files in the encoding the store reads, not as UTF-8 bytes.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return Utf8ToCp1254(text);
}

// Types text key by key; QTest's own typing knows only ASCII.
void TypeText(QWidget* widget, const QString& text) {
    // Each character goes out as a press and a release with key code 0 and the character as the
    // event's text. Editors take the text field, so Turkish letters arrive intact.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Stops a modal loop that a broken handler leaves running. A dialog hidden
// before its loop began can no longer end that loop by closing, so a stuck
// loop ends the test process with a message rather than hanging it.
class ModalGuard {
  public:
    // The single-shot timer starts when the guard is built. It must therefore be built before
    // exec() is entered, or it cannot rescue that loop.
    explicit ModalGuard(QDialog& dialog) {
        timer_.setSingleShot(true);
        // The dialog is the connection's context object. If the dialog is destroyed first, the
        // connection goes with it and the lambda never runs on a dead window.
        QObject::connect(&timer_, &QTimer::timeout, &dialog, [&dialog] {
            // A hidden dialog whose loop is still running cannot be ended by done(), so the only
            // way out is to stop the whole process with a message on stderr.
            if (!dialog.isVisible()) {
                std::fputs("modal loop of a hidden window never ended\n", stderr);
                std::abort();
            }
            ADD_FAILURE() << "the window was still open after 10 s";
            // The qualified call QDialog::done skips any override in the form, so the loop ends
            // even when the form's own closing logic is what got stuck.
            dialog.QDialog::done(QDialog::Rejected);
        });
        timer_.start(10000);
    }

  private:
    // The timer belongs to the guard, so it is stopped and destroyed when the guard leaves scope
    // at the end of the test.
    QTimer timer_;
};

// One snapshot of the progress box, taken when the bar's value changes. It holds the title,
// whether the box was shown, and the new value.
struct ProgressStep {
    QString caption;
    bool visible;
    int value;
};

class PersonnelWindowTest : public ::testing::Test {
  protected:
    // The served terminal starts with the seven seeded users. Its port is what Prepare hands to
    // the window unless a test passes another one.
    PersonnelWindowTest() : served(SeededTerminal()) {}

    // MessageBox keeps one shared record of every box shown. Clearing it before each test makes
    // counts like shown().size() == 1 belong to that test alone.
    void SetUp() override { MessageBox::clearShown(); }

    std::string ListPath() const { return home.File("personel/personel.ini"); }
    std::string DetailsPath() const { return home.File("personel/parmakizi.ini"); }

    // The store lists 00012, 00099 and 00250. 00012 also exists on the terminal and has one
    // 20-character template. 00099 has a long name, a seven-digit password and two templates.
    // 00250 has no card number, password or template, so every copy and cut rule has a row.
    void WriteStore() {
        std::filesystem::create_directories(home.File("personel"));
        test::WriteAll(ListPath(), Crlf({"00012", "00099", "00250"}));
        test::WriteAll(
            DetailsPath(),
            Crlf({"[00012]", "isim=Zeynep Eski", "yetki=Normal", "kartno=777", "sifre=9",
                  "parmakizi0=" + Tpl('Z', 20), "[00099]", "isim=ABCDEFGHIJKL", "yetki=Supervizor",
                  "kartno=55", "sifre=1234567", "parmakizi0=" + Tpl('D', 300),
                  "parmakizi1=" + Tpl('E', 310), "[00250]", "isim=Ece", "yetki=Yetkili"}));
    }

    // Starts from the shared fast options and only widens the request and idle timeouts to two
    // seconds.
    static LinkOptions Options() {
        LinkOptions options = test::FastOptions();
        // Generous enough for a busy machine; the peer is on loopback.
        options.requestTimeout = std::chrono::milliseconds(2000);
        options.idleTimeout = std::chrono::milliseconds(2000);
        return options;
    }

    // The window is built here but loads nothing yet. Showing and activating it in Open is what
    // connects and fills both grids.
    void Prepare(int32_t port) {
        state.programFolder = home.path();
        // The window owns every link the factory returns. lastLink only keeps the raw pointer so
        // tests can ask it whether it is still connected.
        state.makeLink = [this] {
            auto link = std::make_unique<WireLink>(Options());
            lastLink = link.get();
            return link;
        };
        state.connection.link.linkType = 1;
        state.connection.link.linkIpAddress = "127.0.0.1";
        state.connection.link.linkIpPort = port;
        state.connection.link.linkMachineNumber = test::kMachine;
        // The link settings must be filled in before the window is built from state, so the window
        // sees the loopback address and the chosen port.
        window = std::make_unique<Tpersonelform>(state);
    }

    // Shows the window the way the settings window's button does, without
    // the modal loop; activation runs the load.
    void Open() {
        // A window that already exists is reused. Reopening after a close therefore shows the same
        // window with the same link, and a test that called Prepare with another port keeps that
        // port.
        if (!window) Prepare(served.port);
        window->show();
        window->activateWindow();
        // ASSERT_TRUE inside a void helper returns only from the helper, so a test that calls Open
        // goes on after an activation that never came.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename T>
    T* Find(const char* name) {
        // If the name is missing, the EXPECT records a failure and nullptr is returned. Callers
        // that loop over names skip such a widget rather than crash.
        T* widget = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // These are the models behind the two views: the terminal grid on the left and the PC store
    // grid on the right.
    GridModel& terminal() { return window->terminalGrid().grid(); }
    GridModel& store() { return window->storeGrid().grid(); }

    // Reads one column top to bottom, in the rows' current displayed order. After a sort, the
    // result follows the new order.
    static std::vector<std::string> Column(const GridModel& model, int column) {
        std::vector<std::string> texts;
        for (int r = 0; r < model.RowCount(); ++r) texts.push_back(model.Text(column, r));
        return texts;
    }
    static std::vector<bool> Ticks(const GridModel& model) {
        std::vector<bool> ticks;
        for (int r = 0; r < model.RowCount(); ++r) ticks.push_back(model.Checked(kSec, r));
        return ticks;
    }
    // Returns -1 when no row has that Per.No. ClickTick asserts against this, so a wrong key fails
    // the test instead of clicking a row that does not exist.
    static int RowOf(const GridModel& model, const std::string& perNo) {
        for (int r = 0; r < model.RowCount(); ++r)
            if (model.Text(kPerNo, r) == perNo) return r;
        return -1;
    }
    // Every row's seven cells carry the colour of its index's parity.
    static void ExpectAlternatingColours(const GridModel& model) {
        // Even rows must carry kPersonnelEvenRowColour and odd rows kPersonnelOddRowColour in
        // every column. After a sort or an insert, every row has to be coloured again, not only
        // the moved ones.
        for (int r = 0; r < model.RowCount(); ++r)
            for (int c = 0; c < kPersonnelColumnCount; ++c)
                EXPECT_EQ(model.Background(c, r),
                          r % 2 == 0 ? kPersonnelEvenRowColour : kPersonnelOddRowColour)
                    << "row " << r << " column " << c;
    }

    // Ticks a row the way the user does: a click on its Seç box.
    void ClickTick(GridView& view, int row) {
        ASSERT_GE(row, 0);
        // visualRect gives the Seç cell in viewport coordinates. The click therefore goes to the
        // viewport at the cell's centre, just as a user's mouse would.
        const QRect cell = view.visualRect(view.model()->index(row, kSec));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    }
    void Tick(GridView& view, const std::vector<std::string>& perNos) {
        // Each row is looked up by Per.No just before its click, so the helper works in any sort
        // order.
        for (const std::string& perNo : perNos) ClickTick(view, RowOf(view.grid(), perNo));
    }

    void ClickHeader(GridView& view, int column) {
        QHeaderView* header = view.horizontalHeader();
        // The x coordinate is the middle of the section as placed in the header's viewport, so it
        // still hits the right column if the header is scrolled. The y coordinate is half the
        // header height.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    void Click(const char* button) {
        QPushButton* b = Find<QPushButton>(button);
        // This assert ends only the helper, so a missing button fails the test but the checks
        // after it still run.
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Records what the progress box shows at each change of the bar.
    void RecordProgress() {
        // Only changes made after this call are recorded. Called after Open, it leaves out the
        // progress of the initial load and keeps the operation under test alone.
        auto* bar = Find<QProgressBar>("ProgressBar1");
        auto* box = Find<QGroupBox>("GroupBox1");
        // The window is the context, so recording stops when the window is destroyed. The box's
        // title and visibility are read at the moment each value arrives.
        QObject::connect(bar, &QProgressBar::valueChanged, window.get(), [this, box](int value) {
            progress.push_back({box->title(), box->isVisible(), value});
        });
    }
    // Keeps, in order, the values recorded under one caption. It also expects that the box was
    // visible for each of them, so a step shown in a hidden box fails.
    std::vector<int> ProgressValues(const char* caption) const {
        std::vector<int> values;
        for (const ProgressStep& step : progress)
            if (step.caption == QString::fromUtf8(caption)) {
                EXPECT_TRUE(step.visible) << caption;
                values.push_back(step.value);
            }
        return values;
    }
    // Once an operation ends, the box must be hidden. Its title must still be that operation's
    // caption, which shows that the last step ran under that operation.
    void ExpectProgressBoxHiddenAfter(const char* caption) {
        auto* box = Find<QGroupBox>("GroupBox1");
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(box->title(), QString::fromUtf8(caption));
    }

    // What a fresh reader finds in the store.
    PersonRecord StoredPerson(const std::string& key) const {
        // A new store opened from disk, so these checks see what was written to the files, not
        // what the window holds in memory.
        PersonnelStore reader(home.path());
        reader.OpenStore();
        return reader.ReadPerson(key);
    }
    std::string StoredTemplate(const std::string& key, int index) const {
        PersonnelStore reader(home.path());
        reader.OpenStore();
        return reader.ReadTemplate(key, index);
    }
    bool StoredSection(const std::string& key) const {
        // Reads the details file directly, so a section left behind after a delete is seen even if
        // the store's own reader would hide it.
        return IniFile(DetailsPath()).SectionExists(key);
    }
    // The list file split into lines, in file order. That order is the same as the PC grid's load
    // order.
    std::vector<std::string> ListLines() const { return SplitLines(test::ReadAll(ListPath())); }

    test::TempDir home;
    test::ServedTerminal served;
    AppState state;
    // Not owning. The window owns the link through the factory's unique_ptr, so this pointer is
    // read only while the window exists.
    WireLink* lastLink = nullptr;
    // Declared after home, served and state, so it is destroyed before them. Members are destroyed
    // in reverse order of declaration.
    std::unique_ptr<Tpersonelform> window;
    std::vector<ProgressStep> progress;
};

// --- the window ------------------------------------------------------------------

TEST_F(PersonnelWindowTest, WindowHasItsCaptionSizeAndPlace) {
    // The window is built but never shown. Size, place and modality are set at construction, so no
    // terminal load is needed.
    Prepare(served.port);
    EXPECT_EQ(window->objectName(), QStringLiteral("personelform"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Personel"));
    // 999 x 589 is the outer size: the client area ends 14 pixels under
    // "Çıkış" and 8 right of the PC grid.
    EXPECT_EQ(window->size(), QSize(993, 559));
    // Equal minimum and maximum sizes make the window a fixed size: the user cannot resize it.
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    EXPECT_EQ(window->pos(), QPoint(6, 114));
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(window->font(), DefaultFormFont());
}

TEST_F(PersonnelWindowTest, ControlsHaveTheirPlacesCaptionsFontsAndColours) {
    // The store is written first, so both grids have rows when the controls are measured and
    // checked for visibility.
    WriteStore();
    Open();
    struct Control {
        const char* name;
        const char* parent;
        QRect bounds;
        const char* text;  // nullptr: no caption
        // A negative pixelSize skips the size check but still checks boldness. Label3 and Label4
        // use -1 and get their size checked at the end of this test instead.
        int pixelSize;     // 0: the form's font
        bool bold;
        QRgb colour;  // 0: the default
    };
    // The table holds twenty-five controls. A default-constructed QRect is null, so labels placed
    // by their panel skip the bounds check.
    const std::array<Control, 25> controls = {{
        {"Panel3", "personelform", {8, 8, 425, 25}, "Cihazdaki Kayıtlar", 13, true, 0xFF000080},
        {"grid", "personelform", {8, 40, 425, 409}, nullptr, 0, false, 0},
        {"Panel4",
         "personelform",
         {560, 8, 425, 25},
         "Bilgisayardaki Kayıtlar",
         13,
         true,
         0xFF000080},
        {"griddisk", "personelform", {560, 40, 425, 409}, nullptr, 0, false, 0},
        {"Panel1", "personelform", {440, 40, 113, 193}, nullptr, 0, false, 0},
        {"Label1", "Panel1", {}, "Personel", 16, true, 0xFF800000},
        {"Label2", "Panel1", {}, "Bilgileri", 16, true, 0xFF800000},
        {"Label3", "Panel1", {}, "(İsim, Kartno ", -1, true, 0xFF0000FF},
        {"Label4", "Panel1", {}, "Yetki Durumu)", -1, true, 0xFF0000FF},
        {"personelgonderbuton", "Panel1", {8, 92, 97, 41}, "Gönder", 13, true, 0},
        {"personelalbuton", "Panel1", {8, 140, 97, 41}, "Al", 13, true, 0},
        {"Panel2", "personelform", {440, 240, 113, 153}, nullptr, 0, false, 0},
        {"Label5", "Panel2", {}, "Parmak İzi", 16, true, 0xFF800000},
        {"Label6", "Panel2", {}, "Kayıtları", 16, true, 0xFF800000},
        {"parmakizigonderbuton", "Panel2", {8, 56, 97, 41}, "Gönder", 13, true, 0xFF0000FF},
        {"parmakizialbuton", "Panel2", {8, 104, 97, 41}, "Al", 13, true, 0xFF0000FF},
        {"silbuton", "personelform", {440, 408, 113, 41}, "Sil", 16, true, 0xFF800000},
        {"ctumsec", "personelform", {8, 456, 75, 25}, "Tümünü Seç", 0, false, 0},
        {"cseckaldir", "personelform", {88, 456, 75, 25}, "Seçimi kaldır", 0, false, 0},
        {"cdigersec", "personelform", {168, 456, 75, 25}, "Diğerlerini Seç", 0, false, 0},
        {"dtumsec", "personelform", {744, 456, 75, 25}, "Tümünü Seç", 0, false, 0},
        {"dseckaldir", "personelform", {824, 456, 75, 25}, "Seçimi kaldır", 0, false, 0},
        {"ddigersec", "personelform", {904, 456, 75, 25}, "Diğerlerini Seç", 0, false, 0},
        {"ProgressBar1", "GroupBox1", {16, 24, 241, 17}, nullptr, 0, false, 0},
        {"cikisbuton", "personelform", {840, 504, 137, 41}, "Çıkış", 16, true, 0xFF0000FF},
    }};
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Find<QWidget>(c.name);
        // Find has already recorded a missing widget as a failure. Skipping it here keeps one
        // missing control from hiding the checks on the rest.
        if (widget == nullptr) continue;
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent));
        if (!c.bounds.isNull()) {
            EXPECT_EQ(widget->geometry(), c.bounds);
        }
        if (c.text != nullptr) {
            EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.text));
        }
        if (c.pixelSize > 0) {
            EXPECT_EQ(widget->font().pixelSize(), c.pixelSize);
        }
        // pixelSize 0 means the form's font, so boldness is checked only for entries that set a
        // size or use -1.
        if (c.pixelSize != 0) {
            EXPECT_EQ(widget->font().bold(), c.bold);
        }
        if (c.colour != 0) {
            // Buttons paint their caption with the ButtonText role and labels and panels with
            // WindowText, so the colour is read from the role the widget actually uses.
            const QPalette::ColorRole role =
                qobject_cast<QPushButton*>(widget) ? QPalette::ButtonText : QPalette::WindowText;
            EXPECT_EQ(widget->palette().color(role).rgba(), c.colour);
        }
        // The progress bar sits inside GroupBox1, which is hidden until an operation runs, so the
        // bar is the one control not expected to be visible.
        if (std::string(c.name) != "ProgressBar1") {
            EXPECT_TRUE(widget->isVisible());
        }
    }
    // Every caption fits its button, next to its picture.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // A button with a picture needs the icon's width plus four pixels of gap. A button without
        // one needs only its text width.
        const int picture = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // Four pixels are kept free for the button's frame. For example, a 90-pixel caption with a
        // 16-pixel icon needs 90 + 20 ≤ width − 4, so the button must be at least 114 pixels wide.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + picture,
                  button->width() - 4)
            << button->objectName().toStdString();
    }
    // The six selection buttons share one type size.
    const QFont selection = Find<QPushButton>("ctumsec")->font();
    for (const char* name : {"cseckaldir", "cdigersec", "dtumsec", "dseckaldir", "ddigersec"}) {
        const QFont font = Find<QPushButton>(name)->font();
        EXPECT_EQ(font.pointSizeF(), selection.pointSizeF()) << name;
        EXPECT_EQ(font.stretch(), selection.stretch()) << name;
    }
    // The two note labels share the panel's width, one under the other.
    EXPECT_LT(Find<QLabel>("Label3")->font().pixelSize(), 16);
    EXPECT_LT(Find<QLabel>("Label3")->y(), Find<QLabel>("Label4")->y());

    auto* box = Find<QGroupBox>("GroupBox1");
    // The box sits at the bottom middle of the window, between the two grids' selection buttons.
    // It stays hidden while no operation runs.
    EXPECT_EQ(box->geometry(), QRect(352, 464, 281, 57));
    EXPECT_FALSE(box->isVisible());
    auto* bar = Find<QProgressBar>("ProgressBar1");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
}

TEST_F(PersonnelWindowTest, ButtonsCarryTheirPicturesRightOfTheCaption) {
    Prepare(served.port);
    // The four transfer buttons and Sil are the only ones checked for a picture.
    const std::array<const char*, 5> pictured = {"personelgonderbuton", "personelalbuton",
                                                 "parmakizigonderbuton", "parmakizialbuton",
                                                 "silbuton"};
    for (const char* name : pictured) {
        auto* button = Find<QPushButton>(name);
        EXPECT_FALSE(button->icon().isNull()) << name;
        // No button turns into the default one: Enter presses nothing.
        EXPECT_FALSE(button->autoDefault()) << name;
    }
    // Right-to-left layout puts the picture on the caption's right. Only the four transfer buttons
    // use it; Sil is left out.
    for (const char* name :
         {"personelgonderbuton", "personelalbuton", "parmakizigonderbuton", "parmakizialbuton"})
        EXPECT_EQ(Find<QPushButton>(name)->layoutDirection(), Qt::RightToLeft) << name;

    // The arrows are green and point the way the data goes: "Gönder" to the
    // terminal grid on the left, "Al" to the PC grid on the right. The point
    // is the narrow end.
    auto pointsLeft = [this](const char* name) {
        const QImage image = Find<QPushButton>(name)->icon().pixmap(QSize(20, 20)).toImage();
        std::vector<int> green(static_cast<size_t>(image.width()), 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as green only when it is mostly opaque and its green is more than
                // twice both its red and its blue, so grey edges and shadows do not count.
                if (c.alpha() > 128 && c.green() > 2 * c.red() && c.green() > 2 * c.blue())
                    ++green[static_cast<size_t>(x)];
            }
        const auto first = std::find_if(green.begin(), green.end(), [](int n) { return n > 0; });
        // Searching in reverse finds the last column that has any green, which is the arrow's
        // right end.
        const auto last = std::find_if(green.rbegin(), green.rend(), [](int n) { return n > 0; });
        EXPECT_NE(first, green.end()) << name << " has no green";
        // With no green at all the direction is unknown, and the EXPECT above has already failed.
        if (first == green.end()) return false;
        // Equal counts at both ends would make the direction undecidable, so equal counts count as
        // a failure.
        EXPECT_NE(*first, *last) << name;
        return *first < *last;
    };
    EXPECT_TRUE(pointsLeft("personelgonderbuton"));
    EXPECT_FALSE(pointsLeft("personelalbuton"));
    EXPECT_TRUE(pointsLeft("parmakizigonderbuton"));
    EXPECT_FALSE(pointsLeft("parmakizialbuton"));
}

TEST_F(PersonnelWindowTest, GridsHaveTheirColumnsAndLook) {
    Prepare(served.port);
    struct Header {
        int column;
        const char* terminal;
        const char* store;
        int width;
    };
    const std::array<Header, 7> headers = {{
        {0, "Per.No", "Per.No", 57},
        {1, "İsim", "İsim", 64},
        {2, "Yetki", "Yetki", 57},
        {3, "Kart No", "Kart no", 63},
        {4, "Şifre", "Şifre", 44},
        {5, "Parmak izi", "Parmak izi", 70},
        {6, "Seç", "Seç", 41},
    }};
    // The terminal grid and the PC grid must have the same row height, selection behaviour and
    // column widths. They differ only in the column four caption and the kind of the mark column.
    for (GridView* view : {&window->terminalGrid(), &window->storeGrid()}) {
        const bool isStore = view == &window->storeGrid();
        SCOPED_TRACE(isStore ? "griddisk" : "grid");
        EXPECT_EQ(view->horizontalHeader()->height(), 18);
        EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), 16);
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_TRUE(view->hidesSelectionWhenUnfocused());
        for (const Header& h : headers) {
            EXPECT_EQ(view->model()->headerData(h.column, Qt::Horizontal).toString(),
                      QString::fromUtf8(isStore ? h.store : h.terminal));
            EXPECT_EQ(view->columnWidth(h.column), h.width);
        }
        // The PC grid's mark column shows pictures, while the terminal grid's shows plain text.
        EXPECT_EQ(view->grid().Column(kMark).kind,
                  isStore ? ColumnKind::Picture : ColumnKind::Text);
        EXPECT_EQ(view->grid().Column(kYetki).kind, ColumnKind::DropDown);
    }

    // ImageList1: a red cross, a grey fingerprint and a white box, 16 x 16.
    const auto& pictures = window->storeGrid().pictures();
    ASSERT_EQ(pictures.size(), 3u);
    struct Look {
        int red, grey, white;
    };
    // Counts pixels that are at least 200 opaque by colour class. Grey means a spread under 20
    // between channels with red between 60 and 200, so a white pixel, whose red is above 230,
    // never counts as grey.
    auto look = [](const QIcon& icon) {
        const QImage image = icon.pixmap(QSize(16, 16)).toImage();
        EXPECT_EQ(image.size(), QSize(16, 16));
        Look l{0, 0, 0};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 200) continue;
                if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++l.red;
                if (c.red() > 230 && c.green() > 230 && c.blue() > 230) ++l.white;
                const int spread = std::max({c.red(), c.green(), c.blue()}) -
                                   std::min({c.red(), c.green(), c.blue()});
                if (spread < 20 && c.red() > 60 && c.red() < 200) ++l.grey;
            }
        return l;
    };
    // The three icons are told apart by colour alone: the cross needs red and no grey, the
    // fingerprint grey and no red, and the box more than 100 white pixels and no red.
    const Look cross = look(pictures[0]);
    const Look fingerprint = look(pictures[1]);
    const Look box = look(pictures[2]);
    EXPECT_GT(cross.red, 20);
    EXPECT_EQ(cross.grey, 0);
    EXPECT_GT(fingerprint.grey, 20);
    EXPECT_EQ(fingerprint.red, 0);
    EXPECT_GT(box.white, 100);
    EXPECT_EQ(box.red, 0);
}

// --- loading -----------------------------------------------------------------------

TEST_F(PersonnelWindowTest, ShowingConnectsAndLoadsBothSides) {
    WriteStore();
    Open();
    // personnelConnected and currentMachineNumber are set in the shared AppState, so the rest of
    // the program can see that this window holds the link.
    EXPECT_TRUE(state.connection.personnelConnected);
    EXPECT_EQ(state.connection.currentMachineNumber, test::kMachine);
    ASSERT_NE(lastLink, nullptr);
    EXPECT_TRUE(lastLink->IsConnected());
    EXPECT_TRUE(MessageBox::shown().empty());

    // The terminal side: Per.No order, five-digit keys, privileges by name.
    EXPECT_EQ(Column(terminal(), kPerNo), kTerminalKeys);
    EXPECT_EQ(Column(terminal(), kIsim),
              (std::vector<std::string>{"Şule İnce", "Ali Veli", "Zeynep Kaya", "Mehmet Öz",
                                        "Hasan Tek", "Büyük Numara", "Son Kişi"}));
    // Privilege 14 has no name, so Hasan Tek's Yetki is empty. The other cells follow the 0 to 3
    // naming.
    EXPECT_EQ(Column(terminal(), kYetki),
              (std::vector<std::string>{"Yetkili", "Normal", "Kayıtçı", "Supervizor", "", "Normal",
                                        "Normal"}));
    EXPECT_EQ(Column(terminal(), kSifre),
              (std::vector<std::string>{"7", "1234", "", "55", "", "", ""}));
    // The terminal delivers no card numbers, so every Kart No cell on the terminal side is empty.
    EXPECT_EQ(Column(terminal(), kKartNo), std::vector<std::string>(7, ""));
    EXPECT_EQ(Column(terminal(), kMark), std::vector<std::string>(7, ""));
    EXPECT_EQ(Ticks(terminal()), std::vector<bool>(7, false));
    ExpectAlternatingColours(terminal());

    // The PC side: file order, the details and the fingerprint marks.
    EXPECT_EQ(Column(store(), kPerNo), (std::vector<std::string>{"00012", "00099", "00250"}));
    EXPECT_EQ(Column(store(), kIsim),
              (std::vector<std::string>{"Zeynep Eski", "ABCDEFGHIJKL", "Ece"}));
    EXPECT_EQ(Column(store(), kYetki),
              (std::vector<std::string>{"Normal", "Supervizor", "Yetkili"}));
    EXPECT_EQ(Column(store(), kKartNo), (std::vector<std::string>{"777", "55", ""}));
    EXPECT_EQ(Column(store(), kSifre), (std::vector<std::string>{"9", "1234567", ""}));
    // 00012 and 00099 have a parmakizi0 line, so their mark is 1. 00250 has none, so its mark is
    // 0.
    for (const auto& [row, mark] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 0}})
        EXPECT_EQ(store().Value(kMark, row), mark) << row;
    ExpectAlternatingColours(store());

    EXPECT_FALSE(Find<QGroupBox>("GroupBox1")->isVisible());
    // The terminal grid comes up already sorted by Per.No, and the header's indicator shows it.
    EXPECT_EQ(window->terminalGrid().horizontalHeader()->sortIndicatorSection(), kPerNo);

    // Becoming active again loads nothing more.
    window->FormActivate();
    QApplication::processEvents();
    EXPECT_EQ(terminal().RowCount(), 7);
    EXPECT_EQ(store().RowCount(), 3);
}

TEST_F(PersonnelWindowTest, MissingStoreIsCreatedEmpty) {
    // Without WriteStore, the personel folder and its files do not exist before the window opens.
    Open();
    EXPECT_EQ(terminal().RowCount(), 7);
    EXPECT_EQ(store().RowCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(ListPath()));
    // The list is created as an empty file, so a later load reads zero persons instead of failing
    // on a missing file.
    EXPECT_TRUE(test::ReadAll(ListPath()).empty());
}

TEST_F(PersonnelWindowTest, ABadListLineStopsTheLoadWithTheConversionError) {
    WriteStore();
    // The list is replaced with a line that is not a number. "12x" stops the store load.
    test::WriteAll(ListPath(), Crlf({"00012", "12x", "00250"}));
    Open();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].kind, MessageBox::Kind::Error);
    // The box carries the conversion error word for word, with the bad text quoted.
    EXPECT_EQ(MessageBox::shown()[0].text, QStringLiteral("'12x' is not a valid integer value"));
    // The terminal side stands; the progress box keeps the step that failed.
    EXPECT_EQ(terminal().RowCount(), 7);
    EXPECT_EQ(store().RowCount(), 0);
    auto* box = Find<QGroupBox>("GroupBox1");
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->title(), QString::fromUtf8(kLoadingStoreCaption));
    // The window still leaves cleanly, and the list is as it was.
    Click("cikisbuton");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(lastLink->IsConnected());
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"00012", "12x", "00250"}));
}

TEST_F(PersonnelWindowTest, FailedConnectionShowsTheMessageAndClosesTheModalWindow) {
    WriteStore();
    // Connecting fails at once, so the window is expected to close itself inside exec().
    Prepare(1);  // nothing listens on port 1 of loopback
    // The guard is built before exec() so it can end or abort the loop if the window never closes.
    ModalGuard guard(*window);
    window->exec();
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].kind, MessageBox::Kind::Message);
    EXPECT_EQ(MessageBox::shown()[0].text, QStringLiteral("Bağlantı Kurulamadı"));
    EXPECT_FALSE(state.connection.personnelConnected);
    // Both grids stay empty: the store is not loaded when the connection fails.
    EXPECT_EQ(terminal().RowCount(), 0);
    EXPECT_EQ(store().RowCount(), 0);
}

// --- editing, sorting, selecting -------------------------------------------------------

TEST_F(PersonnelWindowTest, EditingACellOfThePcGridWritesTheStoreAtOnce) {
    WriteStore();
    Open();
    GridView& view = window->storeGrid();
    const int row = RowOf(store(), "00250");
    struct Edit {
        int column;
        const char* typed;
        // A pointer to a PersonRecord member, so one loop can compare each typed text with the
        // field it must land in.
        std::string PersonRecord::*field;
    };
    const std::array<Edit, 4> edits = {{
        {kIsim, "Ece Nur Şahin", &PersonRecord::isim},
        {kYetki, "Kayıtçı", &PersonRecord::yetki},
        {kKartNo, "0004455", &PersonRecord::kartno},
        {kSifre, "8642", &PersonRecord::sifre},
    }};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.typed);
        const QModelIndex cell = view.model()->index(row, e.column);
        // The view must have focus before edit(), or the editor might not get focus and
        // focusWidget would not return it.
        view.setFocus();
        view.setCurrentIndex(cell);
        view.edit(cell);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        // The drop-down's editor takes the keys itself and hands them on.
        auto* combo = qobject_cast<QComboBox*>(editor);
        // For the combo, the keys go to the combo and reach its line edit. Selecting all in that
        // line edit makes the typed text replace the old value.
        QLineEdit* line = combo != nullptr ? combo->lineEdit() : qobject_cast<QLineEdit*>(editor);
        ASSERT_NE(line, nullptr) << editor->metaObject()->className();
        // Only the Yetki column opens a drop-down editor. The other three use a plain line edit.
        EXPECT_EQ(combo != nullptr, e.column == kYetki);
        line->selectAll();
        TypeText(editor, QString::fromUtf8(e.typed));
        // Return commits the editor. processEvents then lets the model's change reach the store
        // before the file is read.
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(store().Text(e.column, row), e.typed);
        // A new reader must already see the typed value, which shows the edit is written at once
        // and not at close.
        EXPECT_EQ(StoredPerson("00250").*e.field, e.typed);
    }
    // The other persons are untouched.
    EXPECT_EQ(StoredPerson("00012").isim, "Zeynep Eski");
    EXPECT_TRUE(MessageBox::shown().empty());

    // Ticking a row writes nothing.
    const std::string before = test::ReadAll(DetailsPath());
    ClickTick(view, row);
    EXPECT_TRUE(store().Checked(kSec, row));
    EXPECT_EQ(test::ReadAll(DetailsPath()), before);
}

TEST_F(PersonnelWindowTest, TerminalGridTakesNoEditsButItsTicks) {
    WriteStore();
    Open();
    GridView& view = window->terminalGrid();
    // Columns kPerNo through kMark are all read-only. kSec is left out because its ticks are the
    // one thing the user may change.
    for (int column = kPerNo; column <= kMark; ++column) {
        const QModelIndex cell = view.model()->index(0, column);
        EXPECT_FALSE(view.model()->flags(cell) & Qt::ItemIsEditable) << column;
    }
    // Row 2 in Per.No order is 00012, so only the third tick turns on.
    ClickTick(view, 2);
    EXPECT_EQ(Ticks(terminal()),
              (std::vector<bool>{false, false, true, false, false, false, false}));
}

TEST_F(PersonnelWindowTest, SortingByAHeaderOrdersTheRowsAndRecoloursThem) {
    WriteStore();
    Open();
    struct Sort {
        bool storeGrid;
        int column;
        std::vector<std::string> perNos;  // after the click
    };
    // The sorts run in sequence, each on the previous sort's order. The first orders the marks 1,
    // 1, 0 by value: 00250 (0) comes first, and 00012 stays before 00099 because the sort is
    // stable.
    const std::array<Sort, 4> sorts = {{
        // Pictures by value, stable: no fingerprint first.
        {true, kMark, {"00250", "00012", "00099"}},
        // The PC grid's Per.No sorts descending.
        {true, kPerNo, {"00250", "00099", "00012"}},
        // Names: ABCDEFGHIJKL, Ece, Zeynep Eski.
        {true, kIsim, {"00099", "00250", "00012"}},
        // Turkish order: Ali, Büyük, Hasan, Mehmet, Son, Şule, Zeynep.
        {false, kIsim, {"00007", "123456", "00500", "00042", "99999", "00003", "00012"}},
    }};
    for (const Sort& s : sorts) {
        SCOPED_TRACE(s.perNos.front());
        GridView& view = s.storeGrid ? window->storeGrid() : window->terminalGrid();
        ClickHeader(view, s.column);
        EXPECT_EQ(Column(view.grid(), kPerNo), s.perNos);
        EXPECT_EQ(view.horizontalHeader()->sortIndicatorSection(), s.column);
        ExpectAlternatingColours(view.grid());
    }
    // The PC rows keep their own cells through the sorts.
    const int row = RowOf(store(), "00099");
    EXPECT_EQ(store().Text(kIsim, row), "ABCDEFGHIJKL");
    EXPECT_EQ(store().Value(kMark, row), 1);

    // Ticked rows first when the terminal grid is sorted by Seç (descending).
    ClickTick(window->terminalGrid(), RowOf(terminal(), "00500"));
    ClickHeader(window->terminalGrid(), kSec);
    EXPECT_EQ(terminal().Text(kPerNo, 0), "00500");
    EXPECT_TRUE(terminal().Checked(kSec, 0));
    ExpectAlternatingColours(terminal());
}

TEST_F(PersonnelWindowTest, SelectionButtonsSetClearAndInvertTheTicksOfTheirGrid) {
    WriteStore();
    Open();
    enum class Effect { On, Off, Invert };
    struct Case {
        const char* button;
        bool storeGrid;
        Effect effect;
    };
    const std::array<Case, 6> cases = {{
        {"ctumsec", false, Effect::On},
        {"cseckaldir", false, Effect::Off},
        {"cdigersec", false, Effect::Invert},
        {"dtumsec", true, Effect::On},
        {"dseckaldir", true, Effect::Off},
        {"ddigersec", true, Effect::Invert},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // On, off, on, ... in both grids before each press.
        for (GridModel* model : {&terminal(), &store()})
            for (int r = 0; r < model->RowCount(); ++r) model->SetChecked(kSec, r, r % 2 == 0);
        GridModel& target = c.storeGrid ? store() : terminal();
        GridModel& other = c.storeGrid ? terminal() : store();
        // A snapshot of the other grid's ticks, which the press must leave as they are.
        const std::vector<bool> otherBefore = Ticks(other);
        Click(c.button);
        for (int r = 0; r < target.RowCount(); ++r) {
            const bool before = r % 2 == 0;
            // On sets every row, Off clears every row, and Invert flips each row. Row 0, ticked
            // before, becomes unticked, and row 1 becomes ticked.
            const bool expected = c.effect == Effect::On    ? true
                                  : c.effect == Effect::Off ? false
                                                            : !before;
            EXPECT_EQ(target.Checked(kSec, r), expected) << "row " << r;
        }
        EXPECT_EQ(Ticks(other), otherBefore);
    }
}

// --- closing and reopening ---------------------------------------------------------------

class PersonnelWindowCloseTest : public PersonnelWindowTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(PersonnelWindowCloseTest, ClosingReleasesEverythingAndReopeningLoadsOnce) {
    // true closes through the Çıkış button, false through close(), so both ways of leaving are
    // held to the same result.
    const bool viaCikis = GetParam();
    WriteStore();
    Open();
    ASSERT_EQ(terminal().RowCount(), 7);
    // The pointer is kept because reopening must show the same link connected again.
    WireLink* link = lastLink;
    if (viaCikis)
        Click("cikisbuton");
    else
        window->close();  // what the title bar's close button does
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(link->IsConnected());
    // Closing empties both grids, so the next opening shows fresh data and not leftover rows.
    EXPECT_EQ(terminal().RowCount(), 0);
    EXPECT_EQ(store().RowCount(), 0);
    EXPECT_TRUE(MessageBox::shown().empty());

    // Changes made meanwhile show at the next opening, which loads once.
    served.terminal.WriteUser(8, "Yeni Gelen", "", 0, true);
    test::WriteAll(ListPath(), test::ReadAll(ListPath()) + "00300\r\n");
    Open();
    // The factory is not called again: lastLink is unchanged because the window reconnects with
    // its existing link.
    EXPECT_EQ(lastLink, link);  // the window keeps its own link
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(terminal().RowCount(), 8);
    // Per.No order puts 00008 after 00003 and 00007, at row 2.
    EXPECT_EQ(terminal().Text(kPerNo, 2), "00008");
    EXPECT_EQ(Column(store(), kPerNo),
              (std::vector<std::string>{"00012", "00099", "00250", "00300"}));
}

// The two cases are named after the way of closing, so a failure shows which path broke.
INSTANTIATE_TEST_SUITE_P(TitleBarOrCikis, PersonnelWindowCloseTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Cikis" : "TitleBar"; });

TEST_F(PersonnelWindowTest, ModalWindowLoadsAndLeavesThroughCikis) {
    WriteStore();
    Prepare(served.port);
    ModalGuard guard(*window);
    // -1 stays if the poll never sees the terminal grid filled before the loop ends.
    int rowsSeen = -1;
    QTimer poll;
    // The poll runs every 10 ms inside exec()'s event loop. The first time rows appear, it stops
    // itself, records the count and presses Çıkış, which must end the modal loop.
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        if (terminal().RowCount() == 0) return;
        poll.stop();
        rowsSeen = terminal().RowCount();
        Find<QPushButton>("cikisbuton")->click();
    });
    poll.start(10);
    window->exec();
    EXPECT_EQ(rowsSeen, 7);
    ASSERT_NE(lastLink, nullptr);
    EXPECT_FALSE(lastLink->IsConnected());
    EXPECT_EQ(terminal().RowCount(), 0);
}

// --- personnel information -------------------------------------------------------------------

TEST_F(PersonnelWindowTest, PersonnelAlCopiesTickedTerminalRowsIntoTheStore) {
    WriteStore();
    Open();
    // The terminal's user count, kept to prove that Al sends nothing back.
    const auto usersBefore = served.terminal.Users().size();
    RecordProgress();
    // 00007 and 123456 are not in the store. 00012 is, so both the add path and the replace path
    // run.
    Tick(window->terminalGrid(), {"00007", "00012", "123456"});
    Click("personelalbuton");

    // New persons get a list line, a section and a PC row; the one already
    // stored has its four fields replaced, card number included.
    EXPECT_EQ(ListLines(),
              (std::vector<std::string>{"00012", "00099", "00250", "00007", "123456"}));
    const PersonRecord ali = StoredPerson("00007");
    EXPECT_EQ(ali.isim, "Ali Veli");
    EXPECT_EQ(ali.yetki, "Normal");
    // The terminal gives no card number, so the stored 777 is replaced by an empty value rather
    // than kept.
    EXPECT_EQ(ali.kartno, "");
    EXPECT_EQ(ali.sifre, "1234");
    EXPECT_EQ(StoredPerson("123456").isim, "Büyük Numara");
    const PersonRecord zeynep = StoredPerson("00012");
    EXPECT_EQ(zeynep.isim, "Zeynep Kaya");
    EXPECT_EQ(zeynep.yetki, "Kayıtçı");
    EXPECT_EQ(zeynep.kartno, "");
    EXPECT_EQ(zeynep.sifre, "");
    // Al copies only the person fields: 00012's stored template is left as it was.
    EXPECT_EQ(StoredTemplate("00012", 0), Tpl('Z', 20));

    EXPECT_EQ(Column(store(), kPerNo),
              (std::vector<std::string>{"00012", "00099", "00250", "00007", "123456"}));
    EXPECT_EQ(store().Text(kIsim, 0), "Zeynep Kaya");
    // Row 0 keeps mark 1, since its template is still stored. New row 3 (00007) shows 0 because
    // person data came over without templates.
    EXPECT_EQ(store().Value(kMark, 0), 1);  // the picture stays
    EXPECT_EQ(store().Value(kMark, 3), 0);
    ExpectAlternatingColours(store());
    EXPECT_EQ(Ticks(terminal()), std::vector<bool>(7, false));

    EXPECT_EQ(served.terminal.Users().size(), usersBefore);  // nothing sent
    // Three ticked rows make four values: 0, then 1/3 → 33, 2/3 → 67 and 3/3 → 100.
    EXPECT_EQ(ProgressValues(kPersonnelToStoreCaption), (std::vector<int>{0, 33, 67, 100}));
    ExpectProgressBoxHiddenAfter(kPersonnelToStoreCaption);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(PersonnelWindowTest, PersonnelGonderWritesTickedPcRowsToTheTerminal) {
    WriteStore();
    Open();
    const std::string listBefore = test::ReadAll(ListPath());
    const std::string detailsBefore = test::ReadAll(DetailsPath());
    Tick(window->storeGrid(), {"00012", "00099"});
    Click("personelgonderbuton");

    // The terminal gets the name cut to 8 and the password to 5 characters.
    const std::optional<TerminalUser> created = served.terminal.ReadUser(99);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->name, "ABCDEFGH");
    EXPECT_EQ(created->password, "12345");
    // Supervizor becomes privilege 3, the reverse of the naming used for the terminal grid.
    EXPECT_EQ(created->privilege, 3);
    EXPECT_TRUE(created->enabled);
    const std::optional<TerminalUser> updated = served.terminal.ReadUser(12);
    ASSERT_TRUE(updated.has_value());
    // "Zeynep Eski" is cut to its first eight characters, "Zeynep E". Normal becomes privilege 0.
    EXPECT_EQ(updated->name, "Zeynep E");
    EXPECT_EQ(updated->password, "9");
    EXPECT_EQ(updated->privilege, 0);

    // The grid shows the whole texts; a new person is a new last row.
    ASSERT_EQ(terminal().RowCount(), 8);
    EXPECT_EQ(terminal().Text(kPerNo, 7), "00099");
    EXPECT_EQ(terminal().Text(kIsim, 7), "ABCDEFGHIJKL");
    EXPECT_EQ(terminal().Text(kYetki, 7), "Supervizor");
    EXPECT_EQ(terminal().Text(kKartNo, 7), "55");
    EXPECT_EQ(terminal().Text(kSifre, 7), "1234567");
    const int zeynep = RowOf(terminal(), "00012");
    // The terminal grid row copies the store's whole values, not the cut ones sent to the
    // terminal.
    EXPECT_EQ(terminal().Text(kIsim, zeynep), "Zeynep Eski");
    EXPECT_EQ(terminal().Text(kKartNo, zeynep), "777");
    ExpectAlternatingColours(terminal());
    EXPECT_EQ(Ticks(store()), std::vector<bool>(3, false));

    // Sending to the terminal leaves both store files byte for byte as they were.
    EXPECT_EQ(test::ReadAll(ListPath()), listBefore);
    EXPECT_EQ(test::ReadAll(DetailsPath()), detailsBefore);
    ExpectProgressBoxHiddenAfter(kPersonnelToTerminalCaption);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(PersonnelWindowTest, GonderToATerminalThatWentAwaySaysSoAndShowsNothingAsSent) {
    WriteStore();
    Open();
    const std::vector<std::string> terminalBefore = Column(terminal(), kPerNo);
    Tick(window->storeGrid(), {"00099", "00250"});
    // Once the server has stopped, the send has to run into its timeout.
    served.server.Stop();  // the terminal answers no more
    Click("personelgonderbuton");

    ASSERT_EQ(MessageBox::shown().size(), 1u);
    // Only the start of the message is fixed; what follows the timeout text is left open.
    EXPECT_TRUE(MessageBox::shown()[0].text.startsWith(
        QStringLiteral("Cihazla bağlantı kesildi (Zaman aşımı")))
        << MessageBox::shown()[0].text.toStdString();
    EXPECT_EQ(Column(terminal(), kPerNo), terminalBefore);
    // The ticks of 00099 and 00250 stay on, so the user can see which rows were not sent.
    EXPECT_EQ(Ticks(store()), (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(served.terminal.ReadUser(99).has_value());
}

// --- fingerprint templates -------------------------------------------------------------------

TEST_F(PersonnelWindowTest, TemplatesAlStoresTheTerminalsTemplatesWithoutGaps) {
    WriteStore();
    Open();
    RecordProgress();
    Tick(window->terminalGrid(), {"00007", "00012", "00042"});
    Click("parmakizialbuton");

    // Fingers 2 and 5 become slots 0 and 1.
    EXPECT_EQ(StoredTemplate("00007", 0), Tpl('A', 600));
    EXPECT_EQ(StoredTemplate("00007", 1), Tpl('B', 700));
    // User 7 has two templates, so slot 2 stays empty. Finger numbers are not kept as slot
    // numbers.
    EXPECT_EQ(StoredTemplate("00007", 2), "");
    EXPECT_EQ(StoredTemplate("00042", 0), Tpl('C', 500));
    // A ten-character text is no template: the stored one stays.
    EXPECT_EQ(StoredTemplate("00012", 0), Tpl('Z', 20));
    EXPECT_EQ(StoredTemplate("00012", 1), "");

    // 00007 and 00042 are new and added to the end. 00012 keeps its one line.
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"00012", "00099", "00250", "00007", "00042"}));
    EXPECT_EQ(StoredPerson("00007").isim, "Ali Veli");
    // The new person's fields come with the templates. 00042's privilege 3 is stored as
    // Supervizor.
    EXPECT_EQ(StoredPerson("00042").yetki, "Supervizor");
    EXPECT_EQ(Column(store(), kPerNo),
              (std::vector<std::string>{"00012", "00099", "00250", "00007", "00042"}));
    // Rows 3 and 4 are new persons with templates, so both show mark 1. Row 0 keeps its old
    // template and its mark.
    for (int row : {3, 4}) EXPECT_EQ(store().Value(kMark, row), 1) << row;
    EXPECT_EQ(store().Value(kMark, 0), 1);
    ExpectAlternatingColours(store());
    EXPECT_EQ(Ticks(terminal()), std::vector<bool>(7, false));
    EXPECT_EQ(ProgressValues(kTemplatesToStoreCaption), (std::vector<int>{0, 33, 67, 100}));
    ExpectProgressBoxHiddenAfter(kTemplatesToStoreCaption);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// A load that comes in several parts moves the progress box as they arrive;
// the walk through what arrived then takes the box over.
TEST_F(PersonnelWindowTest, TheProgressBoxFollowsATemplateLoadThatComesInParts) {
    // One template a chunk: four parts.
    test::ServedTerminal chunked(SeededTerminal(),
                                 test::Faults([](ServerFaults& f) { f.chunkBytes = 256; }));
    // The chunked server's port is set before Open, so Open uses this window and not the fixture's
    // served terminal.
    Prepare(chunked.port);
    WriteStore();
    Open();
    RecordProgress();
    Tick(window->terminalGrid(), {"00007", "00012", "00042"});
    Click("parmakizialbuton");
    // The first four values follow the parts as they arrive. Then 33, 67 and 100 follow the walk
    // through the three ticked rows.
    EXPECT_EQ(ProgressValues(kTemplatesToStoreCaption),
              (std::vector<int>{0, 25, 50, 75, 33, 67, 100}));
    EXPECT_EQ(StoredTemplate("00042", 0), Tpl('C', 500));
    ExpectProgressBoxHiddenAfter(kTemplatesToStoreCaption);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(PersonnelWindowTest, TemplatesGonderCreatesMissingUsersAndSendsTheStoredTemplates) {
    WriteStore();
    Open();
    const std::string detailsBefore = test::ReadAll(DetailsPath());
    Tick(window->storeGrid(), {"00012", "00099"});
    Click("parmakizigonderbuton");

    // 00099 was not on the terminal: created with name and password whole.
    const std::optional<TerminalUser> created = served.terminal.ReadUser(99);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->name, "ABCDEFGHIJKL");
    EXPECT_EQ(created->password, "1234567");
    EXPECT_EQ(created->privilege, 3);
    // Stored slots 0 and 1 go to the terminal's fingers 0 and 1, and no third finger is written.
    EXPECT_EQ(served.terminal.ReadTemplate(99, 0), Tpl('D', 300));
    EXPECT_EQ(served.terminal.ReadTemplate(99, 1), Tpl('E', 310));
    EXPECT_FALSE(served.terminal.ReadTemplate(99, 2).has_value());
    // 00012 was listed: only its template, on finger 0; the user is unchanged.
    EXPECT_EQ(served.terminal.ReadTemplate(12, 0), Tpl('Z', 20));
    // A person already on the terminal only gets the template, so the terminal keeps its own name.
    EXPECT_EQ(served.terminal.ReadUser(12)->name, "Zeynep Kaya");

    ASSERT_EQ(terminal().RowCount(), 8);
    EXPECT_EQ(terminal().Text(kPerNo, 7), "00099");
    // 00012 stays at row 2 and no duplicate is added for it.
    EXPECT_EQ(RowOf(terminal(), "00012"), 2);  // no second row
    ExpectAlternatingColours(terminal());
    EXPECT_EQ(Ticks(store()), std::vector<bool>(3, false));
    // Sending templates leaves the details file unchanged.
    EXPECT_EQ(test::ReadAll(DetailsPath()), detailsBefore);
    ExpectProgressBoxHiddenAfter(kTemplatesToTerminalCaption);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// --- deleting ---------------------------------------------------------------------------------

TEST_F(PersonnelWindowTest, SilDeletesTickedRowsOnTheTerminalThenInTheStore) {
    WriteStore();
    Open();
    RecordProgress();
    // Terminal and store ticks are taken in one press: the two terminal users first, then the
    // store person.
    Tick(window->terminalGrid(), {"00042", "00500"});
    Tick(window->storeGrid(), {"00099"});
    Click("silbuton");

    EXPECT_FALSE(served.terminal.ReadUser(42).has_value());
    EXPECT_FALSE(served.terminal.ReadUser(500).has_value());
    // Deleting a user also deletes its templates: user 42's finger 0 is gone.
    EXPECT_FALSE(served.terminal.ReadTemplate(42, 0).has_value());
    EXPECT_TRUE(served.terminal.ReadUser(7).has_value());
    EXPECT_EQ(Column(terminal(), kPerNo),
              (std::vector<std::string>{"00003", "00007", "00012", "123456", "99999"}));
    ExpectAlternatingColours(terminal());

    EXPECT_EQ(ListLines(), (std::vector<std::string>{"00012", "00250"}));
    EXPECT_FALSE(StoredSection("00099"));
    EXPECT_TRUE(StoredSection("00012"));
    // No file named _personel.ini is left in the personel folder after the list is rewritten.
    EXPECT_FALSE(std::filesystem::exists(home.File("personel/_personel.ini")));
    EXPECT_EQ(Column(store(), kPerNo), (std::vector<std::string>{"00012", "00250"}));
    ExpectAlternatingColours(store());

    // Ten steps per terminal user, then the store side.
    std::vector<int> expected = {0};
    for (int step = 1; step <= 20; ++step) expected.push_back(step * 5);
    EXPECT_EQ(ProgressValues(kDeletingOnTerminalCaption), expected);
    // The store side reports only its start and its end.
    EXPECT_EQ(ProgressValues(kDeletingInStoreCaption), (std::vector<int>{0, 100}));
    ExpectProgressBoxHiddenAfter(kDeletingInStoreCaption);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(PersonnelWindowTest, SilWithNothingTickedRewritesTheListInTheGridsOrder) {
    WriteStore();
    Open();
    // One click on the PC grid's Per.No header sorts it descending, so its rows read 00250, 00099,
    // 00012.
    ClickHeader(window->storeGrid(), kPerNo);  // descending
    Click("silbuton");
    // With nothing ticked, Sil deletes nothing but still writes the list in the grid's current
    // order.
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"00250", "00099", "00012"}));
    EXPECT_EQ(served.terminal.Users().size(), 7u);
    EXPECT_TRUE(StoredSection("00099"));
    EXPECT_EQ(terminal().RowCount(), 7);
    EXPECT_EQ(store().RowCount(), 3);
}

// --- picture -------------------------------------------------------------------------------------

// With AKTARIM_SCREENSHOT_DIR set, saves the loaded window.
TEST(PersonnelWindowScreenshot, Screenshot) {
    const QString folder = qEnvironmentVariable("AKTARIM_SCREENSHOT_DIR");
    // GTEST_SKIP returns from the test at once, so normal runs neither open a window nor write
    // files.
    if (folder.isEmpty()) GTEST_SKIP() << "AKTARIM_SCREENSHOT_DIR not set";
    struct Person {
        int32_t number;
        const char* name;
        int32_t privilege;
        const char* password;
    };
    // Twelve people with every privilege from 0 to 3, and some empty passwords, fill both grids
    // for the picture.
    const std::array<Person, 12> people = {{
        {101, "Ahmet Yıldız", 0, "1111"},
        {102, "Ayşe Demir", 1, ""},
        {103, "Mehmet Kaya", 0, "2580"},
        {104, "Fatma Şahin", 2, ""},
        {105, "Mustafa Çelik", 0, "7777"},
        {106, "Emine Öztürk", 3, "1907"},
        {107, "Ali Aydın", 0, ""},
        {108, "Hatice Arslan", 0, "4242"},
        {109, "Hüseyin Doğan", 1, ""},
        {110, "Zeynep Koç", 0, "1234"},
        {111, "İbrahim Kurt", 0, ""},
        {112, "Elif Özdemir", 2, "9090"},
    }};
    TerminalState terminalState;
    terminalState.machineNumber = test::kMachine;
    for (const Person& p : people) {
        terminalState.users[p.number] = {p.number, p.name, p.password, p.privilege, true, ""};
        // Numbers not divisible by 3 get a terminal template. 102, 105, 108 and 111 get none.
        if (p.number % 3 != 0) terminalState.templates[{p.number, 0}] = Tpl('T', 400);
    }
    test::ServedTerminal served(terminalState);

    test::TempDir home;
    std::filesystem::create_directories(home.File("personel"));
    std::vector<std::string> list, details;
    for (const Person& p : people) {
        // The store keys are built from number + 100. The PC side therefore lists different
        // persons from the terminal, and both grids show twelve rows.
        const std::string key = PersonnelKey(p.number + 100);
        list.push_back(key);
        details.insert(details.end(), {"[" + key + "]", std::string("isim=") + p.name,
                                       std::string("yetki=") + PrivilegeName(p.privilege),
                                       "kartno=" + std::to_string(4400000 + p.number),
                                       std::string("sifre=") + p.password});
        // Only even numbers get a stored template, so the mark column shows a mix of pictures.
        if (p.number % 2 == 0) details.push_back("parmakizi0=" + Tpl('P', 400));
    }
    test::WriteAll(home.File("personel/personel.ini"), Crlf(list));
    test::WriteAll(home.File("personel/parmakizi.ini"), Crlf(details));

    AppState state;
    state.programFolder = home.path();
    state.makeLink = [] { return std::make_unique<WireLink>(test::FastOptions()); };
    state.connection.link = {1, "127.0.0.1", served.port, 0, 0, test::kMachine};
    // A window built on the stack with its own state. It is destroyed at the end of the test,
    // after Çıkış has released its link.
    Tpersonelform window(state);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(window.terminalGrid().grid().RowCount(), 12);
    ASSERT_EQ(window.storeGrid().grid().RowCount(), 12);
    // Ticks are set straight in the models so some rows show ticked in the picture without mouse
    // clicks.
    for (int row : {1, 2, 5, 9}) window.terminalGrid().grid().SetChecked(kSec, row, true);
    for (int row : {0, 3, 4}) window.storeGrid().grid().SetChecked(kSec, row, true);
    // Waiting briefly lets the window paint its grids before grab() reads it.
    QTest::qWait(100);
    QDir().mkpath(folder);
    ASSERT_TRUE(window.grab().save(folder + QStringLiteral("/personnel-window.png")));
    // Calling the button's handler directly closes the window and releases the link before the
    // served terminal and the folder are destroyed.
    window.cikisbutonClick();
}

}  // namespace
}  // namespace aktarim
