// The grid widget over the core grid model: what Qt sees, what the user can
// edit, how it sorts, what it paints and how often.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <array>
#include <string>
#include <vector>

#include "forms/GridView.h"
#include "forms/MessageBox.h"

namespace aktarim {
namespace {

// Positions of the columns in the list TestColumns builds. Tests pass them as the column argument
// to both the grid model and Index, so they must keep the same order as that list.
enum TestColumn : int { kName, kTick, kType, kNumber, kProgress, kPicture, kFixedTick };

std::vector<GridColumn> TestColumns() {
    // Builds one column description. Alignment defaults to left and sorting to ascending, so only
    // the centred columns and the descending number column pass those arguments.
    auto column = [](const char* header, ColumnKind kind, int width, bool editable,
                     Alignment alignment = Alignment::Left, bool descending = false) {
        GridColumn c;
        c.header = header;
        c.kind = kind;
        c.width = width;
        c.editable = editable;
        c.alignment = alignment;
        c.sortDescending = descending;
        return c;
    };
    // The widths add up to 450 px, less than the 520 px the fixture gives the view, so every cell
    // centre lies in the viewport for clicks and pixel reads. The two tick columns differ only in
    // being editable, which lets tests compare user toggling against a fixed tick.
    std::vector<GridColumn> columns = {
        column("Ad", ColumnKind::Text, 80, true),
        column("Seç", ColumnKind::Check, 40, true, Alignment::Centre),
        column("Tip", ColumnKind::DropDown, 90, true),
        column("No", ColumnKind::Numeric, 50, true, Alignment::Left, true),
        column("İlerleme", ColumnKind::Progress, 100, false),
        column("Resim", ColumnKind::Picture, 50, false, Alignment::Centre),
        column("Sabit", ColumnKind::Check, 40, false, Alignment::Centre),
    };
    // Only the drop-down column has items. The editor tests expect them in this order, with the
    // first one current for a cell that holds "Ethernet".
    columns[kType].items = {"Ethernet", "Comm Port"};
    return columns;
}

// A 50 by 50 pixmap filled with one colour, so any pixel the grid draws from it reads back as
// exactly that colour in a snapshot.
QIcon Solid(QColor colour) {
    QPixmap pixmap(50, 50);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Counts the viewport's paints and remembers the progress value each one saw.
class PaintProbe : public QObject {
  public:
    // The filter is installed on the viewport, where cells are painted, not on the view, so only
    // cell paints are counted.
    PaintProbe(GridView& view) : view_(view) { view.viewport()->installEventFilter(this); }
    int paints = 0;
    std::vector<int> progressSeen;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // Reads the model at the moment of the paint, so the last entry shows which progress
            // value the latest paint could have drawn.
            progressSeen.push_back(view_.grid().Value(kProgress, 0));
        }
        // Returning false lets the paint go on to the view; the probe only watches.
        return false;
    }

  private:
    // Held by reference, so the probe must not outlive the view it watches.
    GridView& view_;
};

class GridViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Empties the record of message boxes, so the callback-error test counts from zero.
        MessageBox::clearShown();
        view.resize(520, 200);
        // An 18 px header plus three 24 px rows is 90 px, inside the 200 px height, so all three
        // rows are visible.
        view.SetHeaderHeight(18);
        view.SetRowHeight(24);
        // Picture values index this list: 0 is white, 1 red and 2 blue.
        view.SetPictures({Solid(Qt::white), Solid(Qt::red), Solid(Qt::blue)});
        // The rows are in no sorted order. By name they become Ali, Bora, Cem; by number
        // descending (3, 2, 1) they become Ali, Cem, Bora. Each sort therefore gives a different,
        // checkable order.
        const std::array<const char*, 3> names = {"Cem", "Ali", "Bora"};
        const std::array<const char*, 3> numbers = {"2", "3", "1"};
        grid().AppendRows(3);
        for (int r = 0; r < 3; ++r) {
            grid().SetText(kName, r, names[r]);
            grid().SetText(kType, r, "Ethernet");
            grid().SetText(kNumber, r, numbers[r]);
        }
        // Each callback appends to a fixture vector, so tests can compare the exact sequence of
        // reported edits, sorts and selections.
        view.onAfterEdit = [this](int column, int row) { edits.emplace_back(column, row); };
        view.onAfterSort = [this](int column) { sorts.push_back(column); };
        view.onCellSelected = [this](int column, int row) { selections.emplace_back(column, row); };
        view.show();
        // Clicks and grabs made before the window is exposed would hit no visible cell.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    GridModel& grid() { return view.grid(); }
    // Qt's index takes the row first while the grid's calls take the column first; this helper
    // keeps the tests in grid order.
    QModelIndex Index(int column, int row) { return view.model()->index(row, column); }
    QPoint CellCentre(int column, int row) { return view.visualRect(Index(column, row)).center(); }
    // Grabs what the viewport shows now, so a test repaints first for its changes to appear.
    QImage Snapshot() { return view.viewport()->grab().toImage(); }

    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int r = 0; r < grid().RowCount(); ++r) names.push_back(grid().Text(kName, r));
        return names;
    }

    // Built fresh for each test as a member of the fixture, before SetUp runs.
    GridView view{TestColumns()};
    std::vector<std::pair<int, int>> edits;
    std::vector<int> sorts;
    std::vector<std::pair<int, int>> selections;
};

TEST_F(GridViewTest, QtSeesTheCoreModelAndItsChanges) {
    QAbstractItemModel& model = *view.model();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.headerData(kTick, Qt::Horizontal).toString(), QStringLiteral("Seç"));

    grid().SetText(kName, 1, "Çağrı");
    grid().SetChecked(kTick, 1, true);
    grid().SetValue(kProgress, 1, 42);
    // The colour is given as 0xRRGGBB. The model reports it as a QColor with those three bytes,
    // and a cell with no colour set reports no background at all.
    grid().SetBackground(kName, 1, 0xE8F0FF);
    EXPECT_EQ(model.data(Index(kName, 1)).toString(), QStringLiteral("Çağrı"));
    EXPECT_EQ(model.data(Index(kTick, 1), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(Index(kTick, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model.data(Index(kProgress, 1), kValueRole).toInt(), 42);
    EXPECT_EQ(model.data(Index(kName, 1), Qt::BackgroundRole).value<QColor>(),
              QColor(0xE8, 0xF0, 0xFF));
    EXPECT_FALSE(model.data(Index(kName, 0), Qt::BackgroundRole).isValid());

    // Editable text and user-checkable ticks only where the column says so.
    EXPECT_TRUE(model.flags(Index(kName, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(Index(kProgress, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(Index(kTick, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(Index(kFixedTick, 0)) & Qt::ItemIsUserCheckable);

    // Deleting the current last row, appending and clearing keep Qt in step.
    view.FocusCell(kName, 2);
    // Row 2 is both current and last. After it is deleted, the current index must move to a row
    // that still exists.
    grid().DeleteRow(2);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_LT(view.currentIndex().row(), 2);
    grid().AppendRows(2);
    EXPECT_EQ(model.rowCount(), 4);
    // Appended rows start with empty text.
    EXPECT_EQ(model.data(Index(kName, 3)).toString(), QString());
    grid().Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(GridViewTest, HeaderAndRowHeightsAndColumnWidthsApply) {
    EXPECT_EQ(view.horizontalHeader()->height(), 18);
    EXPECT_EQ(view.rowHeight(0), 24);
    EXPECT_EQ(view.columnWidth(kName), 80);
    EXPECT_EQ(view.columnWidth(kProgress), 100);
    // The new height applies to rows that already exist, row 2 included.
    view.SetRowHeight(16);
    EXPECT_EQ(view.rowHeight(2), 16);
}

TEST_F(GridViewTest, ClickOnATickCellTogglesItAndReportsTheEdit) {
    // Each click on the centre flips the tick and reports one edit, so two clicks leave two
    // identical entries.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(kTick, 1));
    EXPECT_TRUE(grid().Checked(kTick, 1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(kTick, 1));
    EXPECT_FALSE(grid().Checked(kTick, 1));
    EXPECT_EQ(edits, (std::vector<std::pair<int, int>>{{kTick, 1}, {kTick, 1}}));

    // A column that is not editable ignores the user.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(kFixedTick, 0));
    // The non-editable tick stays unchecked, and no third edit is recorded.
    EXPECT_FALSE(grid().Checked(kFixedTick, 0));
    EXPECT_EQ(edits.size(), 2u);

    // The space bar toggles the current tick too.
    view.setFocus();
    view.FocusCell(kTick, 2);
    // The key goes to the view, which had to be given focus for it to arrive.
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(grid().Checked(kTick, 2));
}

TEST_F(GridViewTest, SpaceTicksTheRowFromAnyColumn) {
    view.setFocus();
    // Whatever column has focus, the space bar toggles the one editable tick of row 1. Six presses
    // flip it six times and report six edits.
    for (const int column : {kName, kType, kNumber, kProgress, kPicture, kFixedTick}) {
        SCOPED_TRACE(column);
        const bool before = grid().Checked(kTick, 1);
        view.FocusCell(column, 1);
        QTest::keyClick(&view, Qt::Key_Space);
        EXPECT_EQ(grid().Checked(kTick, 1), !before);
        // No editor opened with a blank in it; the texts are as they were.
        EXPECT_EQ(view.indexWidget(Index(column, 1)), nullptr);
        EXPECT_EQ(Names(), (std::vector<std::string>{"Cem", "Ali", "Bora"}));
        EXPECT_EQ(grid().Text(kType, 1), "Ethernet");
        EXPECT_FALSE(grid().Checked(kFixedTick, 1));
    }
    EXPECT_EQ(edits.size(), 6u);
}

TEST_F(GridViewTest, ADropDownEditorShowsTheStartOfItsValue) {
    // "115200" is wider than a 30 px column, so the editor can show only part of it.
    grid().SetText(kType, 0, "115200");
    view.setColumnWidth(kType, 30);
    view.FocusCell(kType, 0);
    view.edit(Index(kType, 0));
    auto* combo = qobject_cast<QComboBox*>(view.indexWidget(Index(kType, 0)));
    ASSERT_NE(combo, nullptr);
    // Lets the editor finish setting itself up before its line edit is read.
    QApplication::processEvents();
    ASSERT_NE(combo->lineEdit(), nullptr);
    EXPECT_EQ(combo->lineEdit()->text(), QStringLiteral("115200"));
    // The cursor at the start keeps the first digits in view, not "15200".
    EXPECT_EQ(combo->lineEdit()->cursorPosition(), 0);
}

// Scrolling to a row lays the view out; a fill that asks for every row it
// adds must cost one scroll, when events run, not one per row.
class ScrollCountingView : public GridView {
  public:
    using GridView::GridView;
    int scrolls = 0;
    // Counts every scroll, whether the grid calls it at once or later from a queued request.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        ++scrolls;
        GridView::scrollTo(index, hint);
    }
};

TEST(GridViewFill, ScrollingToEveryAddedRowScrollsOnceWhenEventsRun) {
    ScrollCountingView view(TestColumns());
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    constexpr int kRows = 2000;
    for (int r = 0; r < kRows; ++r) {
        view.grid().AppendRows(1);
        view.grid().SetText(kName, r, "Kişi " + std::to_string(r));
        // Asked once per appended row, 2000 times in all, while no events run.
        view.ScrollToRow(r);
    }
    // Nothing has scrolled yet: the requests wait until events are processed.
    EXPECT_EQ(view.scrolls, 0);
    QApplication::processEvents();
    // The 2000 requests collapse into one scroll, to the last row asked for, as row 1999 lying in
    // the viewport shows.
    EXPECT_EQ(view.scrolls, 1);
    const QRect last = view.visualRect(view.model()->index(kRows - 1, kName));
    EXPECT_TRUE(view.viewport()->rect().intersects(last));
    // A repaint asked for meanwhile brings the row into view first.
    view.ScrollToRow(0);
    // A forced repaint carries out the pending scroll to row 0 before painting, which makes the
    // second scroll.
    view.RepaintNow(true);
    EXPECT_EQ(view.scrolls, 2);
    EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(view.model()->index(0, 0))));
}

TEST_F(GridViewTest, DropDownEditorOffersTheItemsAndTakesFreeText) {
    view.FocusCell(kType, 0);
    view.edit(Index(kType, 0));
    auto* combo = qobject_cast<QComboBox*>(view.indexWidget(Index(kType, 0)));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Ethernet"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Comm Port"));
    // A cell holding "Ethernet" opens with that item current.
    EXPECT_EQ(combo->currentText(), QStringLiteral("Ethernet"));

    // Picking from the list ends the edit at once.
    QTest::keyClick(combo, Qt::Key_Down);
    // The down key moves from item 0 to item 1. The cell already holds "Comm Port" and the editor
    // is closed.
    EXPECT_EQ(grid().Text(kType, 0), "Comm Port");
    EXPECT_EQ(view.indexWidget(Index(kType, 0)), nullptr);
    ASSERT_EQ(edits, (std::vector<std::pair<int, int>>{{kType, 0}}));

    view.FocusCell(kType, 1);
    view.edit(Index(kType, 1));
    combo = qobject_cast<QComboBox*>(view.indexWidget(Index(kType, 1)));
    ASSERT_NE(combo, nullptr);
    // Text that is not one of the items, non-ASCII letters included, is stored as typed.
    combo->setEditText(QStringLiteral("Modem İ"));
    // Emitting commitData by hand stores the editor's text just as a user commit would.
    emit view.itemDelegate()->commitData(combo);
    EXPECT_EQ(grid().Text(kType, 1), "Modem İ");
    EXPECT_EQ(edits.back(), std::make_pair(int{kType}, 1));
}

TEST_F(GridViewTest, NumericEditorTakesDigitsOnly) {
    view.FocusCell(kNumber, 2);
    view.edit(Index(kNumber, 2));
    auto* edit = qobject_cast<QLineEdit*>(view.indexWidget(Index(kNumber, 2)));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    // Of "12a-3 ", the letter, the minus and the space are refused, leaving "123".
    QTest::keyClicks(edit, "12a-3 ");
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    emit view.itemDelegate()->commitData(edit);
    EXPECT_EQ(grid().Text(kNumber, 2), "123");
}

TEST_F(GridViewTest, HeaderClickSortsInTheColumnsDirection) {
    struct Case {
        int column;
        std::vector<std::string> names;
    };
    const std::array<Case, 2> cases = {{
        {kName, {"Ali", "Bora", "Cem"}},    // ascending by text
        {kNumber, {"Ali", "Cem", "Bora"}},  // descending: 3, 2, 1
    }};
    QHeaderView* header = view.horizontalHeader();
    auto clickHeader = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };

    // With sorting off, a header click leaves the rows in fill order and reports no sort.
    clickHeader(kName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Cem", "Ali", "Bora"}))
        << "sorting is off by default";
    EXPECT_TRUE(sorts.empty());

    view.SetSortable(true);
    // The clicks follow one another, so the second sort starts from the order the first one left.
    // Each reports its column once, making two sorts in all.
    for (const Case& c : cases) {
        clickHeader(c.column);
        EXPECT_EQ(Names(), c.names) << "column " << c.column;
        ASSERT_FALSE(sorts.empty());
        EXPECT_EQ(sorts.back(), c.column);
    }
    EXPECT_EQ(sorts.size(), cases.size());
}

TEST_F(GridViewTest, CellSelectionIsReportedAndCanSelectWholeRows) {
    // Starts from an empty record, whatever was reported before.
    selections.clear();
    view.FocusCell(kNumber, 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(kName, 2));
    // Both the focus call and the click report their cell, column first.
    EXPECT_EQ(selections, (std::vector<std::pair<int, int>>{{kNumber, 1}, {kName, 2}}));
    // In cell mode, clicking a cell does not select its whole row.
    EXPECT_FALSE(view.selectionModel()->isRowSelected(2, {}));

    view.SetWholeRowSelection(true);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(kType, 0));
    // With whole-row selection the row is selected, yet the report still names the clicked column.
    EXPECT_TRUE(view.selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(selections.back(), std::make_pair(int{kType}, 0));
}

TEST_F(GridViewTest, PaintsProgressBarsPicturesBackgroundsAndGridLines) {
    struct Case {
        int progress;
        bool quarterFilled;
        bool threeQuartersFilled;
    };
    // A 100 px progress cell is sampled at 25 px and at 75 px. A value of 0 fills neither point,
    // 50 fills only the first and 100 fills both.
    const std::array<Case, 3> cases = {{{0, false, false}, {50, true, false}, {100, true, true}}};
    for (int r = 0; r < 3; ++r)
        grid().SetValue(kProgress, r, cases[static_cast<size_t>(r)].progress);
    grid().SetValue(kPicture, 0, 1);
    grid().SetValue(kPicture, 1, 2);
    grid().SetValue(kPicture, 2, 7);  // no such picture: nothing drawn
    // With no picture drawn, this green background is all that shows at the cell's centre.
    grid().SetBackground(kPicture, 2, 0x00FF00);
    grid().SetBackground(kName, 1, 0xE8F0FF);
    // Forces an immediate paint, so the grab shows the new values.
    view.RepaintNow(true);

    const QImage image = Snapshot();
    for (int r = 0; r < 3; ++r) {
        const Case& c = cases[static_cast<size_t>(r)];
        const QRect cell = view.visualRect(Index(kProgress, r));
        const int y = cell.center().y();
        EXPECT_EQ(image.pixel(cell.left() + cell.width() / 4, y) == kProgressBarColour,
                  c.quarterFilled)
            << "progress " << c.progress;
        EXPECT_EQ(image.pixel(cell.left() + cell.width() * 3 / 4, y) == kProgressBarColour,
                  c.threeQuartersFilled)
            << "progress " << c.progress;
    }
    auto colourAt = [&](QPoint at) { return image.pixelColor(at).name().toStdString(); };
    EXPECT_EQ(colourAt(CellCentre(kPicture, 0)), "#ff0000");
    EXPECT_EQ(colourAt(CellCentre(kPicture, 1)), "#0000ff");
    EXPECT_EQ(colourAt(CellCentre(kPicture, 2)), "#00ff00");

    const QRect name = view.visualRect(Index(kName, 1));
    // Two pixels inside the right edge, away from the left-aligned name, the cell's own background
    // shows.
    EXPECT_EQ(colourAt({name.right() - 2, name.center().y()}), "#e8f0ff");
    // Grid lines under and right of a cell are in the button-face colour.
    const std::string buttonFace = view.palette().color(QPalette::Button).name().toStdString();
    // One pixel past the cell's bottom edge, and likewise past its right edge, lies on a grid
    // line.
    EXPECT_EQ(colourAt({name.center().x(), name.bottom() + 1}), buttonFace);
    EXPECT_EQ(colourAt({name.right() + 1, name.center().y()}), buttonFace);
}

TEST_F(GridViewTest, SelectionLooksFollowTheOptions) {
    enum class Look { Highlight, Blend, Plain };
    struct Case {
        const char* what;
        bool blended;
        bool hideUnfocused;
        bool focused;
        Look look;
    };
    const std::array<Case, 4> cases = {{
        {"standard", false, false, true, Look::Highlight},
        {"blended", true, false, true, Look::Blend},
        {"hidden without focus", false, true, false, Look::Plain},
        {"shown with focus", false, true, true, Look::Highlight},
    }};
    // A light colour on the sampled cell, against which the highlighted, blended and plain looks
    // can be told apart.
    constexpr QRgb kBackground = 0xF2F8FF;
    grid().SetBackground(kName, 1, kBackground);
    // The window must be active, because whether it is decides which palette group's highlight the
    // blend is compared with.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (const Case& c : cases) {
        view.SetBlendedSelection(c.blended);
        view.SetHideSelectionWhenUnfocused(c.hideUnfocused);
        view.FocusCell(kName, 1);
        if (c.focused)
            view.setFocus();
        else
            view.clearFocus();
        // Checks that the focus really changed before painting, since the hide option depends on
        // it.
        ASSERT_EQ(view.hasFocus(), c.focused) << c.what;
        view.RepaintNow(true);
        const QRect cell = view.visualRect(Index(kName, 1));
        // Three pixels inside the right edge, clear of the name text.
        const QColor seen = Snapshot().pixelColor(cell.right() - 3, cell.center().y());
        const QColor background(kBackground);
        const QColor highlight = view.palette().color(
            view.isActiveWindow() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        switch (c.look) {
            case Look::Plain:
                EXPECT_EQ(seen.name().toStdString(), background.name().toStdString()) << c.what;
                break;
            case Look::Highlight:
                EXPECT_NE(seen.name().toStdString(), background.name().toStdString()) << c.what;
                break;
            case Look::Blend: {
                // Highlight laid over the cell's own colour at 96/255.
                auto mix = [](int under, int over) {
                    // For example, a background red of 0xF2 (242) under a highlight red of 48
                    // gives (242*159 + 48*96)/255 = 168. The tolerance of 3 allows for rounding.
                    return (under * (255 - 96) + over * 96) / 255;
                };
                EXPECT_NEAR(seen.red(), mix(background.red(), highlight.red()), 3) << c.what;
                EXPECT_NEAR(seen.green(), mix(background.green(), highlight.green()), 3) << c.what;
                EXPECT_NEAR(seen.blue(), mix(background.blue(), highlight.blue()), 3) << c.what;
                break;
            }
        }
    }
}

TEST_F(GridViewTest, RepaintNowSkipsPaintsWithinAFrameButPaintsTheLastState) {
    PaintProbe probe(view);
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    // A long loop on the UI thread, like a transfer of many records.
    while (clock.elapsed() < 120) {
        // Each pass changes the progress value and asks for a repaint without forcing it, so far
        // more passes than paints are expected.
        grid().SetValue(kProgress, 0, calls % 100);
        view.RepaintNow();
        ++calls;
    }
    const qint64 elapsed = clock.elapsed();
    const int paintsInLoop = probe.paints;
    EXPECT_GT(calls, 200);
    EXPECT_GE(paintsInLoop, 2) << "paints must happen during the loop, not only after it";
    // Paints are capped at one per interval plus two. Were the interval 20 ms, 120 ms would allow
    // 6 + 2 = 8 paints, however many calls ran.
    EXPECT_LE(paintsInLoop, elapsed / GridView::kRepaintIntervalMs + 2);

    // A skipped repaint must not lose the final state. Within three intervals, a paint has seen
    // 100.
    grid().SetValue(kProgress, 0, 100);
    view.RepaintNow();
    QTest::qWait(3 * GridView::kRepaintIntervalMs);
    ASSERT_FALSE(probe.progressSeen.empty());
    EXPECT_EQ(probe.progressSeen.back(), 100);

    const int before = probe.paints;
    // Forced repaints skip nothing: five calls give exactly five paints.
    for (int i = 0; i < 5; ++i) view.RepaintNow(true);
    EXPECT_EQ(probe.paints - before, 5);
}

TEST_F(GridViewTest, AnErrorInACallbackIsShownAndTheGridGoesOn) {
    // Every edit callback now throws.
    view.onAfterEdit = [](int, int) { throw std::runtime_error("kayıt yazılamadı"); };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(kTick, 0));
    // The tick still flips although the callback failed, and the error's text appears in exactly
    // one error box.
    EXPECT_TRUE(grid().Checked(kTick, 0));
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].kind, MessageBox::Kind::Error);
    EXPECT_EQ(MessageBox::shown()[0].text, QStringLiteral("kayıt yazılamadı"));
    // The grid keeps working: a second click flips the tick back and shows a second box.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(kTick, 0));
    EXPECT_FALSE(grid().Checked(kTick, 0));
    EXPECT_EQ(MessageBox::shown().size(), 2u);
}

}  // namespace
}  // namespace aktarim
