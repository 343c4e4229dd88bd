/*
 * Builds the settings dialog's fixed-position widgets, connects each control to a handler method,
 * and has every handler forward to one SettingsCommands method through RunHandler, so that thrown
 * errors reach the error box. The commands object is made on first use by Commands() for whichever
 * cihazlar.ini AppState holds at that moment, and it is remade when that file changes. The
 * commands reach back into the window only through the nested View, a SettingsView over the
 * window's widgets. Every way of closing the window passes through done(), which lets FormClose
 * write the device list back and keep the window open when that write fails as busy. An activation
 * that follows a show, or follows another window of this program, selects the first device.
 */
#include "forms/Tayarlarform.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <ctime>
#include <optional>
#include <utility>

#include "core/Errors.h"
#include "forms/AppState.h"
#include "forms/FileDialog.h"
#include "forms/FormStyle.h"
#include "forms/GridView.h"
#include "forms/MessageBox.h"
#include "forms/Tpersonelform.h"
#include "forms/Tuyariform.h"
#include "settings/SettingsCommands.h"
#include "terminal/WireLink.h"

namespace aktarim {
namespace {

// Thin wrapper so that the helpers below size their fonts the same way the rest of the forms do.
QFont PointFont(int points, bool bold) { return FormFont(points, bold); }

// Captions marked bold are 10-point unless the window says otherwise.
constexpr int kBoldCaptionPoints = 10;

// Leaves the font alone when boldPoints is 0 and the text colour alone when colour is empty. For
// example, passing kBoldCaptionPoints gives a 10-point bold caption, and passing 8 gives an
// 8-point bold caption.
QPushButton* Button(QWidget* parent, const char* name, const QString& text, QRect bounds,
                    std::optional<QRgb> colour = std::nullopt, int boldPoints = 0) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(bounds);
    // Enter in the record file box must not press a button.
    button->setAutoDefault(false);
    if (boldPoints > 0) button->setFont(PointFont(boldPoints, true));
    if (colour) SetTextColour(button, QColor(*colour));
    return button;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, QRect bounds) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QLatin1String(name));
    group->setGeometry(bounds);
    return group;
}

}  // namespace

// SettingsView over the window's widgets.
class Tayarlarform::View : public SettingsView {
  public:
    // Holds a reference to the window, which owns this View through view_, so the window always
    // outlives it.
    explicit View(Tayarlarform& form) : form_(form) {}

    void RepaintGrid() override { form_.cihazlist->RepaintNow(); }
    // Repaints the window, then passes force=true to the grid's paint throttle; RepaintGrid goes
    // through the same throttle without forcing.
    void RepaintWindow() override {
        form_.repaint();
        form_.cihazlist->RepaintNow(true);
    }
    void ShowMessage(const std::string& text) override {
        aktarim::ShowMessage(&form_, QString::fromStdString(text));
    }
    void AskResetConfirmation() override {
        // Runs the warning dialog modally and blocks until it closes. When AppState has no warning
        // dialog, it returns without asking anything.
        Tuyariform* dialog = form_.state_.uyariform;
        if (dialog == nullptr) return;  // no dialog, no confirmation
        dialog->PrepareQuestion(QString::fromUtf8(kResetWarningLine1),
                                QString::fromUtf8(kResetWarningLine2));
        dialog->exec();
    }
    void SetClockText(const std::string& text) override {
        form_.tarihtext->setText(QString::fromStdString(text));
    }
    void SetPcClockLabel(const std::string& text) override {
        form_.Label3->setText(QString::fromStdString(text));
        // Label3 was placed with move() only and has no size, so it must be resized to fit each
        // new text or the text would be clipped.
        form_.Label3->adjustSize();
    }
    void SetRecordFileText(const std::string& text) override {
        // setText reports textChanged only, never textEdited: the commands
        // run the change handler themselves.
        form_.kayityeriedit->setText(QString::fromStdString(text));
    }
    // FocusCell makes cell (0, row) current, which selects the whole row and fires onCellSelected.
    // That callback reaches cihazlistSelectCell, which calls Commands().SelectDevice(row), so a
    // selection asked for by the commands runs SelectDevice again.
    void SelectRow(int row) override { form_.cihazlist->FocusCell(0, row); }
    // Deferred until the grid's next paint; when several rows are asked for in a row, only the
    // last one is scrolled to.
    void ScrollToRow(int row) override { form_.cihazlist->ScrollToRow(row); }
    std::optional<std::string> ChooseFile() override {
        // OpenDialog1.
        const std::optional<QString> chosen = OpenFileDialog::ChooseFile(&form_);
        // Returns no file when the dialog yields none, for example when it is cancelled.
        if (!chosen) return std::nullopt;
        return chosen->toStdString();
    }
    void ShowPersonnelWindow() override {
        // The personnel window runs modally, and only when AppState has one.
        if (form_.state_.personelform != nullptr) form_.state_.personelform->exec();
    }
    // Goes through done(), so FormClose writes the list back first and may keep the window open.
    void CloseWindow() override { form_.close(); }

  private:
    Tayarlarform& form_;
};

// The flags give a title bar, a system menu, a minimise button and a close box, and no maximise
// button. The link comes from AppState's factory when one is set; otherwise a WireLink is made.
// The View is made before any widget exists, which works because it only touches widgets when it
// is called.
Tayarlarform::Tayarlarform(AppState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      state_(state),
      terminalLink_(state.makeLink ? state.makeLink() : std::make_unique<WireLink>()),
      view_(std::make_unique<View>(*this)) {
    setObjectName(QStringLiteral("ayarlarform"));
    setWindowTitle(QStringLiteral("Ayarlar"));
    setFont(DefaultFormFont());
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);
    BuildControls();
    EnterPressesFocusedButton(this);
    // Starts while the window is still hidden and keeps ticking until the window is destroyed,
    // even while it is not shown.
    Timer1->start();
}

Tayarlarform::~Tayarlarform() = default;

// Each geometry is given in its parent's coordinates, so a button inside a group box is placed
// relative to that box, not to the window.
void Tayarlarform::BuildControls() {
    Label2 = new QLabel(QStringLiteral("Kayıtların Kaydedileceği Dosya:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 8);
    Label2->adjustSize();

    kayityeriedit = new QLineEdit(QString::fromUtf8(kDefaultRecordFile), this);
    kayityeriedit->setObjectName(QStringLiteral("kayityeriedit"));
    kayityeriedit->setGeometry(8, 24, 473, 24);
    kayityeriedit->setFont(PointFont(10, false));

    BitBtn1 = Button(this, "BitBtn1", QStringLiteral("Değiştir"), QRect(488, 24, 75, 25),
                     kColourNavy, kBoldCaptionPoints);

    cihazlist = new GridView(SettingsGridColumns(), this);
    cihazlist->setObjectName(QStringLiteral("cihazlist"));
    cihazlist->setGeometry(8, 56, 729, 193);
    cihazlist->SetHeaderHeight(18);
    cihazlist->SetRowHeight(16);
    cihazlist->SetWholeRowSelection(true);
    cihazlist->SetBlendedSelection(true);
    // Header clicks leave the row order alone, so row indices keep matching the order the commands
    // built.
    cihazlist->SetSortable(false);

    cihazayarlari =
        Group(this, "cihazayarlari", QStringLiteral("Cihazlar"), QRect(8, 256, 257, 65));
    yeni = Button(cihazayarlari, "yeni", QStringLiteral("Yeni"), QRect(8, 22, 75, 33), kColourBlue,
                  kBoldCaptionPoints);
    kaydet = Button(cihazayarlari, "kaydet", QStringLiteral("Kaydet"), QRect(91, 22, 75, 33),
                    kColourGreen, kBoldCaptionPoints);
    sil = Button(cihazayarlari, "sil", QStringLiteral("Sil"), QRect(174, 22, 75, 33), kColourRed,
                 kBoldCaptionPoints);

    GroupBox1 =
        Group(this, "GroupBox1", QStringLiteral("Tarih / Saat Düzenleme"), QRect(8, 328, 257, 83));
    tarihoku = Button(GroupBox1, "tarihoku", QStringLiteral("Tarihi Oku"), QRect(8, 18, 97, 25));
    tarihtext = new QLineEdit(GroupBox1);
    tarihtext->setObjectName(QStringLiteral("tarihtext"));
    tarihtext->setGeometry(110, 20, 139, 21);
    tarihtext->setReadOnly(true);
    tarihkaydet =
        Button(GroupBox1, "tarihkaydet", QStringLiteral("Tarihi Kaydet"), QRect(8, 50, 97, 25));
    // At (118, 382) in the window.
    Label3 = new QLabel(GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(PointFont(8, true));
    // Converts the window position into GroupBox1's coordinates. The box sits at (8, 328), so the
    // label lands at (110, 54) inside it.
    Label3->move(QPoint(118, 382) - GroupBox1->pos());

    GroupBox4 = Group(this, "GroupBox4", QStringLiteral("Cihaz İşlemleri"), QRect(8, 416, 257, 73));
    BitBtn4 = Button(GroupBox4, "BitBtn4", QStringLiteral("Yetkilileri Sil"), QRect(8, 24, 117, 33),
                     std::nullopt, 8);
    BitBtn2 = Button(GroupBox4, "BitBtn2", QStringLiteral("Cihazı Sıfırla"),
                     QRect(132, 24, 117, 33), kColourRed, 8);

    GroupBox3 =
        Group(this, "GroupBox3", QStringLiteral("Personel İşlemleri"), QRect(272, 256, 273, 105));
    personelbuton = Button(GroupBox3, "personelbuton", QStringLiteral("Personel İşlemleri"),
                           QRect(68, 38, 137, 41), kColourMaroon, kBoldCaptionPoints);

    GroupBox2 =
        Group(this, "GroupBox2", QStringLiteral("Bağlantı Test"), QRect(552, 256, 185, 105));
    bagtest = Button(GroupBox2, "bagtest", QStringLiteral("Bağlantı Test"), QRect(12, 22, 161, 33),
                     kColourBlue, kBoldCaptionPoints);
    tumtest = Button(GroupBox2, "tumtest", QStringLiteral("Tüm  CihazlarıTest et"),
                     QRect(12, 62, 161, 33), kColourBlue, 8);

    cikisbuton = Button(this, "cikisbuton", QStringLiteral("Çıkış"), QRect(624, 440, 97, 41),
                        kColourRed, kBoldCaptionPoints);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerIntervalMs);

    // The tab chain follows the layout: record file and its button, the grid, device buttons,
    // clock, maintenance, personnel, tests, and finally Çıkış.
    setTabOrder(kayityeriedit, BitBtn1);
    setTabOrder(BitBtn1, cihazlist);
    setTabOrder(cihazlist, yeni);
    setTabOrder(yeni, kaydet);
    setTabOrder(kaydet, sil);
    setTabOrder(sil, tarihoku);
    setTabOrder(tarihoku, tarihtext);
    setTabOrder(tarihtext, tarihkaydet);
    setTabOrder(tarihkaydet, BitBtn4);
    setTabOrder(BitBtn4, BitBtn2);
    setTabOrder(BitBtn2, personelbuton);
    setTabOrder(personelbuton, bagtest);
    setTabOrder(bagtest, tumtest);
    setTabOrder(tumtest, cikisbuton);

    // The column is dropped later on, because with whole-row selection only the row matters.
    cihazlist->onCellSelected = [this](int column, int row) { cihazlistSelectCell(column, row); };
    connect(cihazlist, &GridView::clicked, this, [this] { cihazlistClick(); });
    // Keystrokes only; the text the commands put there runs no handler.
    connect(kayityeriedit, &QLineEdit::textEdited, this,
            [this](const QString& text) { kayityerieditChange(text); });
    // Maps each button to its handler member, so the connections below are made in one loop.
    const std::pair<QPushButton*, void (Tayarlarform::*)()> buttons[] = {
        {BitBtn1, &Tayarlarform::BitBtn1Click},
        {yeni, &Tayarlarform::yeniClick},
        {kaydet, &Tayarlarform::kaydetClick},
        {sil, &Tayarlarform::silClick},
        {tarihoku, &Tayarlarform::tarihokuClick},
        {tarihkaydet, &Tayarlarform::tarihkaydetClick},
        {BitBtn4, &Tayarlarform::BitBtn4Click},
        {BitBtn2, &Tayarlarform::BitBtn2Click},
        {personelbuton, &Tayarlarform::personelbutonClick},
        {bagtest, &Tayarlarform::bagtestClick},
        {tumtest, &Tayarlarform::tumtestClick},
        {cikisbuton, &Tayarlarform::cikisbutonClick},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { (this->*handler)(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

SettingsCommands& Tayarlarform::Commands() {
    IniFile* file = state_.configFile.get();
    // Every command goes through here, so while no cihazlar.ini is open each handler shows this
    // usage error instead of running.
    if (file == nullptr) throw AppError(ErrorKind::Usage, "cihazlar.ini açık değil");
    // Made for the cihazlar.ini that is open now (the main window opens it
    // at start and frees it at the end).
    if (file != commandsFile_) {
        commands_ = std::make_unique<SettingsCommands>(cihazlist->grid(), state_.config, *file,
                                                       state_.connection, state_.dialogAnswer,
                                                       *terminalLink_, *view_);
        // Probe links are passed on only when a link factory exists; otherwise the commands keep
        // their default probe links.
        if (state_.makeLink) commands_->SetProbeLinks(state_.makeLink);
        commandsFile_ = file;
    }
    return *commands_;
}

void Tayarlarform::Run(void (SettingsCommands::*handler)()) {
    // Commands() is called inside the handler, so its no-file error is reported like any failure
    // of the command itself.
    RunHandler(this, [this, handler] { (Commands().*handler)(); });
}

// --- window events ---------------------------------------------------------

void Tayarlarform::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Not when the window comes back from being minimised.
    if (!event->spontaneous()) {
        // Lets the WindowActivate that follows run FormActivate once. FormShow fills the list
        // right away.
        selectOnActivate_ = true;
        FormShow();
    }
}

bool Tayarlarform::event(QEvent* event) {
    // The base class handles every event first, and its result is returned unchanged; the code
    // below only watches activation changes.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowDeactivate) {
        // The window that takes over is already the active one: none when
        // the user went to another program.
        QWidget* next = QApplication::activeWindow();
        // For example, when the personnel window opens over this one, the flag is set, so coming
        // back to this window selects the first device again.
        if (next != nullptr && next != this) selectOnActivate_ = true;
    } else if (event->type() == QEvent::WindowActivate && selectOnActivate_) {
        selectOnActivate_ = false;
        FormActivate();
    }
    return handled;
}

void Tayarlarform::keyPressEvent(QKeyEvent* event) {
    // Esc does not close this window; only "Çıkış" and the close box do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tayarlarform::done(int result) {
    // A hidden window skips the write-back. Returning without calling the base class leaves the
    // dialog open and its exec() still running.
    if (isVisible() && !FormClose()) return;
    QDialog::done(result);
}

void Tayarlarform::FormShow() { Run(&SettingsCommands::ShowDeviceList); }
void Tayarlarform::FormActivate() { Run(&SettingsCommands::SelectFirstDevice); }
bool Tayarlarform::FormClose() {
    // A transfer holding the program folder keeps the window open, with the
    // edits of its grid, until the list can be written; any other failed
    // write closes it as before.
    bool busy = false;
    // busy is captured by reference so the result can leave the handler.
    RunHandler(this, [this, &busy] {
        try {
            Commands().WriteBackDevices();
        } catch (const AppError& error) {
            busy = error.kind() == ErrorKind::Busy;
            // Rethrown so RunHandler still shows the error. Only the Busy kind keeps the window
            // open; any other AppError, and any other exception, leaves busy false, so the window
            // closes.
            throw;
        }
    });
    return !busy;
}

// --- controls --------------------------------------------------------------

void Tayarlarform::cihazlistSelectCell(int /*column*/, int row) {
    RunHandler(this, [&] { Commands().SelectDevice(row); });
}

// A click on the grid clears the clock text read from a device.
void Tayarlarform::cihazlistClick() { Run(&SettingsCommands::ClearClockText); }
void Tayarlarform::yeniClick() { Run(&SettingsCommands::AddDevice); }
void Tayarlarform::silClick() { Run(&SettingsCommands::DeleteSelectedDevice); }
void Tayarlarform::kaydetClick() { Run(&SettingsCommands::SaveDeviceList); }

void Tayarlarform::kayityerieditChange(const QString& text) {
    // Reached only from user keystrokes, because text set by the commands does not emit
    // textEdited.
    RunHandler(this, [&] { Commands().SetRecordFile(text.toStdString()); });
}

void Tayarlarform::BitBtn1Click() { Run(&SettingsCommands::ChooseRecordFile); }
void Tayarlarform::personelbutonClick() { Run(&SettingsCommands::OpenPersonnelWindow); }
void Tayarlarform::bagtestClick() { Run(&SettingsCommands::TestSelectedDevice); }
void Tayarlarform::tumtestClick() { Run(&SettingsCommands::TestAllDevices); }
void Tayarlarform::tarihokuClick() { Run(&SettingsCommands::ReadTerminalClock); }
void Tayarlarform::tarihkaydetClick() { Run(&SettingsCommands::WriteTerminalClock); }
void Tayarlarform::BitBtn4Click() { Run(&SettingsCommands::ClearAdministrators); }
void Tayarlarform::BitBtn2Click() { Run(&SettingsCommands::ResetTerminal); }

// Goes through done() like every other way of closing.
void Tayarlarform::cikisbutonClick() { close(); }

void Tayarlarform::Timer1Timer() {
    RunHandler(this, [this] {
        // While a cihazlar.ini is open, the commands' Tick does the periodic work.
        if (state_.configFile) {
            Commands().Tick();
            return;
        }
        // cihazlar.ini is gone only while the program ends; the clock and the
        // disconnect still run until then.
        view_->SetPcClockLabel(LocalClockText(std::time(nullptr)));
        // Without a configuration, the PC clock label is set here through the View, and the
        // terminal link is told to disconnect on every tick.
        terminalLink_->Disconnect();
    });
}

}  // namespace aktarim
