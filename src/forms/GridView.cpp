/*
 * GridTableModel presents a core GridModel to Qt's views: it registers as the core model's
 * observer and turns its CellChanged, RowsInserted, RowRemoved and Reset calls into Qt's change
 * signals. It keeps its own row count, so Qt sees the number of rows change only between the
 * matching begin and end calls. GridView owns the core grid, this adapter and the delegate; it
 * sets up headers, selection and edit triggers, and passes edits, selection changes and
 * header-click sorts to optional callbacks through RunCallback. GridDelegate paints tick, progress
 * and picture columns itself, builds combo and digit-only editors, toggles ticks, and turns
 * clipped text into a tooltip.
 */
#include "forms/GridView.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "forms/MessageBox.h"

namespace aktarim {
namespace {

// The kinds whose cell text is shown and edited; Check, Progress and Picture cells hold no text
// here.
bool HoldsText(ColumnKind kind) {
    return kind == ColumnKind::Text || kind == ColumnKind::DropDown || kind == ColumnKind::Numeric;
}

// Left, and any value not listed, come out as left-aligned and vertically centred.
Qt::Alignment ToQt(Alignment alignment) {
    switch (alignment) {
        case Alignment::Centre:
            return Qt::AlignCenter;
        case Alignment::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Alignment::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Reads the kind that data() exposes under kKindRole, so the delegate learns a column's kind
// without access to the grid.
ColumnKind KindOf(const QModelIndex& index) {
    return static_cast<ColumnKind>(index.data(kKindRole).toInt());
}

}  // namespace

// ---------------------------------------------------------------------------
// GridTableModel

GridTableModel::GridTableModel(GridModel& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), rows_(grid.RowCount()) {
    // The destructor clears this registration, so the core model never calls back into an adapter
    // that has been destroyed.
    grid_.SetObserver(this);
}

GridTableModel::~GridTableModel() { grid_.SetObserver(nullptr); }

bool GridTableModel::Exists(int column, int row) const {
    return row >= 0 && row < grid_.RowCount() && column >= 0 && column < grid_.ColumnCount();
}

// Reports rows_, not the core count, so Qt only sees the row count change inside the begin and end
// insert or remove calls. A valid parent has no children, because the table is flat.
int GridTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int GridTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.ColumnCount();
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
    // Qt may still ask for a row the core model has already dropped.
    if (!index.isValid() || !Exists(index.column(), index.row())) return {};
    // Each role is answered from the column definition or from the cell; a role that does not
    // apply to the column's kind gives an empty QVariant.
    const GridColumn& column = grid_.Column(index.column());
    const GridCell& cell = grid_.Cell(index.column(), index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (HoldsText(column.kind)) return QString::fromStdString(cell.text);
            return {};
        case Qt::CheckStateRole:
            if (column.kind == ColumnKind::Check) return cell.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::BackgroundRole:
            // The core colour is 0xRRGGBB with no alpha, so it gets full opacity: 0x00FF00 becomes
            // 0xFF00FF00, opaque green.
            if (cell.background) return QColor(QRgb(0xFF000000u | *cell.background));
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(ToQt(column.alignment));
        case Qt::ToolTipRole:
            if (!cell.toolTip.empty()) return QString::fromStdString(cell.toolTip);
            return {};
        case kValueRole:
            return cell.value;
        case kKindRole:
            return static_cast<int>(column.kind);
        default:
            return {};
    }
}

// Text is written only under EditRole in text-holding columns, and ticks only under CheckStateRole
// in Check columns. Anything else is refused without a cellEdited signal. cellEdited is sent only
// after the core model already holds the new value.
bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !Exists(index.column(), index.row())) return false;
    const GridColumn& column = grid_.Column(index.column());
    if (role == Qt::EditRole && HoldsText(column.kind)) {
        grid_.SetText(index.column(), index.row(), value.toString().toStdString());
    } else if (role == Qt::CheckStateRole && column.kind == ColumnKind::Check) {
        grid_.SetChecked(index.column(), index.row(), value.toInt() == Qt::Checked);
    } else {
        return false;
    }
    emit cellEdited(index.column(), index.row());
    return true;
}

// Cells are editable only when their column is editable and holds text, and checkable only when
// their column is an editable Check column. Rows the core model no longer has get no flags.
Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !Exists(index.column(), index.row())) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const GridColumn& column = grid_.Column(index.column());
    if (column.editable && HoldsText(column.kind)) flags |= Qt::ItemIsEditable;
    if (column.editable && column.kind == ColumnKind::Check) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= grid_.ColumnCount()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(grid_.Column(section).header);
    return {};
}

// Ignores cells of rows Qt has not been told about yet, so no dataChanged is sent for a row
// outside rowCount.
void GridTableModel::CellChanged(int column, int row) {
    if (row >= rows_) return;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
}

// rows_ grows between begin and end, so the view sees the old count until the insert is announced:
// first 5 with count 3 announces rows 5 to 7.
void GridTableModel::RowsInserted(int first, int count) {
    beginInsertRows({}, first, first + count - 1);
    rows_ += count;
    endInsertRows();
}

void GridTableModel::RowRemoved(int row) {
    beginRemoveRows({}, row, row);
    --rows_;
    endRemoveRows();
}

// Takes the row count from the core model again, since after a reset any number of rows may have
// changed.
void GridTableModel::Reset() {
    beginResetModel();
    rows_ = grid_.RowCount();
    endResetModel();
}

// ---------------------------------------------------------------------------
// GridView

GridView::GridView(std::vector<GridColumn> columns, QWidget* parent)
    : QTableView(parent),
      grid_(std::move(columns)),
      model_(grid_),
      delegate_(new GridDelegate(*this)),
      paintThrottle_([this] {
          // Applies a waiting scroll before the forced repaint, so the repaint already shows the
          // row that was asked for.
          ApplyPendingScroll();
          viewport()->repaint();
      }) {
    setModel(&model_);
    setItemDelegate(delegate_);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    // Rows get one fixed height, set through SetRowHeight; a minimum of 1 lets very small heights
    // take effect.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid for the next control; the arrows move inside it.
    setTabKeyNavigation(false);
    // AnyKeyPressed lets typing on an editable text cell start an edit with that key.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Grid lines take the palette's Button colour.
    setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }")
                      .arg(palette().color(QPalette::Button).name()));
    ApplyColumnWidths();

    // A header click sorts only while sortable_ is set.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (sortable_) SortByColumn(column);
    });
    // onAfterEdit runs after the core model has taken the edit, so it reads the new value.
    connect(&model_, &GridTableModel::cellEdited, this, [this](int column, int row) {
        if (onAfterEdit) RunCallback([&] { onAfterEdit(column, row); });
    });
    // A current index that was cleared (invalid) does not reach onCellSelected.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid() && onCellSelected)
                    RunCallback([&] { onCellSelected(current.column(), current.row()); });
            });
}

void GridView::SetHeaderHeight(int pixels) { horizontalHeader()->setFixedHeight(pixels); }

void GridView::SetRowHeight(int pixels) { verticalHeader()->setDefaultSectionSize(pixels); }

void GridView::SetPictures(std::vector<QIcon> pictures) {
    pictures_ = std::move(pictures);
    viewport()->update();
}

void GridView::SetWholeRowSelection(bool on) {
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void GridView::SetBlendedSelection(bool on) {
    delegate_->blendedSelection = on;
    viewport()->update();
}

void GridView::SetHideSelectionWhenUnfocused(bool on) {
    hideSelectionWhenUnfocused_ = on;
    viewport()->update();
}

void GridView::ApplyColumnWidths() {
    for (int c = 0; c < grid_.ColumnCount(); ++c) setColumnWidth(c, grid_.Column(c).width);
}

// Each column sorts in one fixed direction taken from its definition: a second click on the same
// header sorts the same way again and does not reverse it.
void GridView::SortByColumn(int column) {
    if (column < 0 || column >= grid_.ColumnCount()) return;
    const bool descending = grid_.Column(column).sortDescending;
    grid_.SortByColumn(column, descending);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column,
                                         descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (onAfterSort) RunCallback([&] { onAfterSort(column); });
}

// A column or row out of range gives an invalid index, and then the current cell stays as it was.
void GridView::FocusCell(int column, int row) {
    const QModelIndex cell = model_.index(row, column);
    if (!cell.isValid()) return;
    setCurrentIndex(cell);
}

// Requests are merged: only the last row asked for is scrolled to, and only one zero timer is
// pending at a time. ScrollToRow(10) followed by ScrollToRow(40) before events run sets one timer,
// and that timer scrolls to row 40.
void GridView::ScrollToRow(int row) {
    const bool scheduled = pendingScrollRow_ >= 0;
    pendingScrollRow_ = row;
    // Events run at the latest when the loop that asked ends.
    if (!scheduled) QTimer::singleShot(0, this, [this] { ApplyPendingScroll(); });
}

// Runs from the zero timer and from the paint throttle; -1 means no scroll is waiting. The request
// is cleared before the validity check, so a row that no longer exists does not stay pending.
void GridView::ApplyPendingScroll() {
    if (pendingScrollRow_ < 0) return;
    const QModelIndex cell = model_.index(pendingScrollRow_, 0);
    pendingScrollRow_ = -1;
    if (!cell.isValid()) return;
    // Rows added since the last layout count: one layout here, not one per row.
    executeDelayedItemsLayout();
    scrollTo(cell);
}

// Tells the throttle that a paint happened, then paints as usual.
void GridView::paintEvent(QPaintEvent* event) {
    paintThrottle_.Painted();
    QTableView::paintEvent(event);
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // A tick cell of its own toggles through the delegate.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        state() != QAbstractItemView::EditingState && current.isValid() &&
        !(current.flags() & Qt::ItemIsUserCheckable)) {
        // Space toggles the first checkable Check column of the current row, scanning left to
        // right; if the row has none, the key goes on to QTableView.
        for (int c = 0; c < grid_.ColumnCount(); ++c) {
            if (grid_.Column(c).kind != ColumnKind::Check) continue;
            const QModelIndex tick = model_.index(current.row(), c);
            if (!(tick.flags() & Qt::ItemIsUserCheckable)) continue;
            const bool checked = tick.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model_.setData(tick, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Repaints so that a selection hidden while unfocused appears again, or disappears on focus out.
void GridView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (hideSelectionWhenUnfocused_) viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    if (hideSelectionWhenUnfocused_) viewport()->update();
}

// Every callback runs through RunHandler with the grid's top-level window.
void GridView::RunCallback(const std::function<void()>& body) { RunHandler(window(), body); }

// ---------------------------------------------------------------------------
// GridDelegate

GridDelegate::GridDelegate(GridView& view) : QStyledItemDelegate(&view), view_(view) {}

// The style's indicator size, placed by the column's horizontal alignment, vertically centred, in
// the cell inset by 2 pixels on each side.
QRect GridDelegate::CheckRect(const QStyleOptionViewItem& option, const QWidget* widget) {
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
    const Qt::Alignment alignment = option.displayAlignment & Qt::AlignHorizontal_Mask;
    return QStyle::alignedRect(option.direction, alignment | Qt::AlignVCenter, QSize(w, h),
                               option.rect.adjusted(2, 0, -2, 0));
}

// With blendedSelection, the style draws the panel as unselected, and then a translucent highlight
// (alpha 96 of 255) is laid over it, so the cell's own background colour still shows through.
void GridDelegate::PaintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex&) const {
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    QStyleOptionViewItem panel = option;
    const bool selected = option.state & QStyle::State_Selected;
    if (blendedSelection) panel.state &= ~QStyle::State_Selected;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
    if (blendedSelection && selected) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlpha(96);
        painter->fillRect(option.rect, highlight);
    }
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Blended selection draws no focus frame, and a grid that hides its selection when unfocused
    // draws cells as unselected while it has no focus.
    if (blendedSelection) opt.state &= ~QStyle::State_HasFocus;
    if (view_.hidesSelectionWhenUnfocused() && !view_.hasFocus())
        opt.state &= ~QStyle::State_Selected;
    const QWidget* widget = opt.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

    switch (KindOf(index)) {
        case ColumnKind::Check: {
            PaintBackground(painter, opt, index);
            QStyleOptionButton box;
            box.rect = CheckRect(opt, widget);
            box.state = QStyle::State_Enabled;
            box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                               : QStyle::State_Off;
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
            return;
        }
        case ColumnKind::Progress: {
            PaintBackground(painter, opt, index);
            const QRect frame = opt.rect.adjusted(2, 3, -3, -4);
            // A cell too small for a frame of at least 3 by 3 pixels gets only its background.
            if (frame.width() < 3 || frame.height() < 3) return;
            // Values outside 0 to 100 are drawn as the nearest end: 150 draws a full bar.
            const int value = std::clamp(index.data(kValueRole).toInt(), 0, 100);
            const int inner = frame.width() - 1;
            painter->save();
            painter->setPen(QColor(kProgressBorderColour));
            painter->setBrush(Qt::white);
            painter->drawRect(frame);
            // The bar gets value percent of the inner width, rounded down: a frame 81 pixels wide
            // has inner width 80, and 50 fills 40 pixels.
            const int filled = inner * value / 100;
            if (filled > 0)
                painter->fillRect(
                    QRect(frame.left() + 1, frame.top() + 1, filled, frame.height() - 1),
                    QColor(kProgressBarColour));
            painter->restore();
            return;
        }
        case ColumnKind::Picture: {
            PaintBackground(painter, opt, index);
            const int picture = index.data(kValueRole).toInt();
            const auto& pictures = view_.pictures();
            // A picture index outside the list set by SetPictures draws only the background.
            if (picture < 0 || picture >= static_cast<int>(pictures.size())) return;
            // A square as large as the shorter side allows, less 2 pixels: a 20 by 18 cell gets a
            // 16-pixel picture.
            const int side = std::max(0, std::min(opt.rect.width(), opt.rect.height()) - 2);
            const QRect target =
                QStyle::alignedRect(opt.direction, opt.displayAlignment, QSize(side, side),
                                    opt.rect.adjusted(1, 1, -1, -1));
            pictures[static_cast<size_t>(picture)].paint(painter, target);
            return;
        }
        default:
            break;
    }
    // A selected text cell in blended mode gets the blended highlight, then bold text without the
    // style's own selection fill.
    if (blendedSelection && (opt.state & QStyle::State_Selected)) {
        PaintBackground(painter, opt, index);
        opt.state &= ~QStyle::State_Selected;
        opt.backgroundBrush = QBrush();
        opt.font.setBold(true);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const GridColumn& column = view_.grid().Column(index.column());
    switch (column.kind) {
        case ColumnKind::DropDown: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            // The combo is editable, so free text may be typed, and NoInsert keeps typed text out
            // of the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
            int widest = 0;
            for (const std::string& item : column.items) {
                combo->addItem(QString::fromStdString(item));
                widest = std::max(widest, combo->fontMetrics().horizontalAdvance(
                                              combo->itemText(combo->count() - 1)));
            }
            // The list as wide as its longest item, however narrow the column.
            combo->view()->setTextElideMode(Qt::ElideNone);
            // The drop-down list is widened to its widest item, plus its frame on both sides and a
            // further margin, even when the column is narrower.
            combo->view()->setMinimumWidth(widest + 2 * combo->view()->frameWidth() + 16);
            // A choice from the list ends the edit at once.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                // createEditor is const, but the commit and close signals need a non-const
                // delegate.
                auto* self = const_cast<GridDelegate*>(this);
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            return combo;
        }
        case ColumnKind::Numeric: {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(false);
            // Only digits are accepted, and an empty cell is allowed: typing "12a" keeps "12".
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
            return edit;
        }
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QString text = index.data(Qt::EditRole).toString();
        // findText gives -1 for a value that is not in the list; the combo then selects no item
        // but still shows the cell's text.
        const int found = combo->findText(text);
        combo->setCurrentIndex(found);
        combo->setEditText(text);
        // A cell narrower than its value shows the value's start ("1152…"),
        // not its end ("15200").
        if (combo->lineEdit() != nullptr) combo->lineEdit()->setCursorPosition(0);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // currentText holds typed text as well as a choice from the list, so free text reaches the
        // model.
        model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool GridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (KindOf(index) != ColumnKind::Check)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A tick in a column that is not editable takes no event, and returns false so the event is
    // not consumed.
    if (!(index.flags() & Qt::ItemIsUserCheckable)) return false;
    bool toggle = false;
    switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The release must fall inside the cell's rect, not necessarily inside the box itself.
            toggle = mouse->button() == Qt::LeftButton &&
                     option.rect.contains(mouse->position().toPoint());
            break;
        }
        case QEvent::MouseButtonDblClick:
            // Each release of a double click toggles; the double click itself
            // must not open an editor.
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
            break;
        }
        default:
            return false;
    }
    if (!toggle) return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Returns what the model's setData returns, so a refused change reports the event as not
    // handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool GridDelegate::TextFits(const QStyleOptionViewItem& option, const QString& text) {
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The margins the style leaves either side of a cell's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // The text fits when its width is no more than the cell's width minus one style margin on each
    // side.
    return QFontMetrics(option.font).horizontalAdvance(text) <= option.rect.width() - 2 * margin;
}

bool GridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
    // A tooltip of the cell's own comes first.
    if (event->type() == QEvent::ToolTip && index.isValid() &&
        !index.data(Qt::ToolTipRole).isValid()) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Shows the whole text only when it is clipped and the cell has no tooltip of its own; in
        // every other case the base class handles the event.
        if (!opt.text.isEmpty() && !TextFits(opt, opt.text)) {
            QToolTip::showText(event->globalPos(), opt.text, view, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace aktarim
