// Editable parameter table.
#include "param_list_ctrl.h"

#include <algorithm>

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include "cell_edit.h"

namespace {

// The editor's edit of this list, when one is open.
CCellEdit* OpenEdit(const CParamListCtrl* list) {
  if (!CCellEdit::Exists()) return nullptr;
  // Exists is asked first, so looking for an open edit never goes through GetInstance when there
  // is no editor. The editor is shared between tables, and EditingOn filters out an edit that
  // belongs to another one.
  CCellEdit* e = CCellEdit::GetInstance();
  return e->EditingOn(list) ? e : nullptr;
}

}  // namespace

CParamListCtrl::CParamListCtrl(int controlId, QWidget* parent) : QTableWidget(parent), controlId_(controlId) {
  // Qt's own item editors stay shut; a cell is edited only through EditCell, which mousePressEvent
  // calls.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setShowGrid(true);
  // Pixel scrolling: a column is brought into view by exactly the pixels it lies outside.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  verticalHeader()->hide();
  // Once the user drags a header, the shown order differs from the logical column numbers. Code
  // that measures positions must therefore walk visual indexes, as ColumnLeft and HitTestCell do,
  // while texts and per-column settings keep using logical ones.
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  // A column moved under an open editor would leave it over another cell.
  connect(horizontalHeader(), &QHeaderView::sectionPressed, this, [this] {
    if (CCellEdit* e = OpenEdit(this)) e->EndEdit();
  });
  // Qt emits actionTriggered before the bar's new value takes effect, so the open edit ends while
  // its cell is still in place.
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this] { TakeFocusBeforeScroll(); });
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { TakeFocusBeforeScroll(); });
}

CParamListCtrl::~CParamListCtrl() { CCellEdit::DeleteInstance(); }

int CParamListCtrl::InsertColumn(int index, const QString& title, int, int width, int) {
  // An index outside the range is pulled in rather than refused: with 3 columns, 9 becomes 3 and
  // -1 becomes 0. Callers should go on with the returned index.
  index = std::clamp(index, 0, columnCount());
  insertColumn(index);
  setHorizontalHeaderItem(index, new QTableWidgetItem(title));
  horizontalHeaderItem(index)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setColumnWidth(index, width);
  return index;
}

int CParamListCtrl::InsertItem(int index, const QString& text) {
  index = std::clamp(index, 0, rowCount());
  insertRow(index);
  // With no columns yet, SetItemText drops this text silently, so columns have to be inserted
  // before rows.
  SetItemText(index, 0, text);
  return index;
}

void CParamListCtrl::SetItemText(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  if (QTableWidgetItem* it = item(row, column)) {
    it->setText(text);
    return;
  }
  auto* it = new QTableWidgetItem(text);
  // Leaving out ItemIsEditable keeps Qt's item editing off for the cell; an item that already
  // exists keeps the flags it has.
  it->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  setItem(row, column, it);
}

QString CParamListCtrl::GetItemText(int row, int column) const {
  const QTableWidgetItem* it = item(row, column);
  // A cell without an item and a position outside the table both read as empty text.
  return it ? it->text() : QString();
}

void CParamListCtrl::DeleteAllItems() {
  // An open edit keeps its text in the table it began in.
  if (CCellEdit* e = OpenEdit(this)) e->EndEdit();
  // Only the rows go; columns, headers, read-only marks and valid characters stay for the next
  // filling.
  setRowCount(0);
}

void CParamListCtrl::SetColumnReadOnly(int column, bool readOnly) {
  const bool present = readOnlyColumns_.contains(column);
  // The list holds logical column numbers without duplicates. InsertColumn does not renumber them,
  // so mark columns once they all stand in their final places.
  if (readOnly && !present) readOnlyColumns_.push_back(column);
  if (!readOnly && present) readOnlyColumns_.removeAll(column);
}

bool CParamListCtrl::ColumnReadOnly(int column) const { return readOnlyColumns_.contains(column); }

void CParamListCtrl::SetColumnValidChars(const QString& chars, int column) {
  if (column == -1) {
    // This fills all kMaxColumns entries, so a column inserted later has the same characters too.
    for (QString& c : validChars_) c = chars;
  } else if (column >= 0 && column < kMaxColumns) {
    validChars_[column] = chars;
  }
}

QString CParamListCtrl::ColumnValidChars(int column) const {
  return column >= 0 && column < kMaxColumns ? validChars_[column] : QString();
}

int CParamListCtrl::ColumnLeft(int column) const {
  // Starts left of the viewport by the scrolled distance. With an offset of 20 and visible columns
  // of 50 and 30 pixels shown before this one, the result is -20 + 50 + 30 = 60.
  int left = -horizontalOffset();
  const int shownAt = horizontalHeader()->visualIndex(column);
  for (int v = 0; v < shownAt; ++v) {
    const int logical = horizontalHeader()->logicalIndex(v);
    if (!isColumnHidden(logical)) left += columnWidth(logical);
  }
  return left;
}

bool CParamListCtrl::HitTestCell(const QPoint& point, int* row, int* column) const {
  *row = rowAt(point.y());
  *column = 0;
  // rowAt gives -1 where there is no row, for example below the last one. The outputs are written
  // even when the result is false, so callers must test the result first.
  if (*row < 0) return false;
  int total = 0;
  for (int c = 0; c < columnCount(); ++c) {
    if (!isColumnHidden(c)) total += columnWidth(c);
  }
  const QRect bounds(-horizontalOffset(), rowViewportPosition(*row), total, rowHeight(*row));
  if (!bounds.contains(point)) return false;
  // In the order the columns are shown, both edges of a column inclusive.
  int left = bounds.left();
  for (int v = 0; v < columnCount(); ++v) {
    const int logical = horizontalHeader()->logicalIndex(v);
    if (isColumnHidden(logical)) continue;
    const int width = columnWidth(logical);
    // The first match wins, so a shared edge belongs to the column on its left: with widths 50 and
    // 30 and no scroll, x = 50 hits the first column and x = 51 the second. The bounds test above
    // has already refused x = 80.
    if (point.x() >= left && point.x() <= left + width) {
      *column = logical;
      return true;
    }
    left += width;
  }
  return false;
}

void CParamListCtrl::ScrollColumnIntoView(int column) {
  const int x = ColumnLeft(column);
  const int w = columnWidth(column);
  const int right = viewport()->width();
  int dx = 0;
  // A column starting outside the viewport is scrolled until its left edge is at 0, as far as the
  // bar allows. One that merely sticks out on the right moves by the excess: in a 200 pixel
  // viewport, x = 150 and width 80 give dx = 30.
  if (x < 0 || x > right) {
    dx = x;
  } else if (x + w > right) {
    dx = x + w - right;
  }
  if (dx != 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
}

QRect CParamListCtrl::CellRect(int row, int column) {
  ScrollColumnIntoView(column);
  // Measured after the scroll, so a scroll the bar's range cut short still gives the cell.
  const int left = ColumnLeft(column);
  return QRect(left, rowViewportPosition(row), columnWidth(column), rowHeight(row));
}

void CParamListCtrl::EditCell(int row, int column) {
  CCellEdit* editor = CCellEdit::GetInstance();
  // Taken before the cell's text is read, because CellRect may scroll, and scrollContentsBy ends
  // an edit still open on this table.
  const QRect rect = CellRect(row, column);
  editor->ShowEditor(rect, this, row, column, ColumnValidChars(column), GetItemText(row, column));
}

void CParamListCtrl::OnEndLabelEdit(int row, int column, const QString& text) {
  // The cell is written before the signal, so a slot that reads the table finds the new text.
  SetItemText(row, column, text);
  emit editEnded(controlId_, row, column, text);
}

void CParamListCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QTableWidget::mousePressEvent(event);
  int row = -1, column = 0;
  if (!HitTestCell(event->position().toPoint(), &row, &column)) {
    // Outside every cell: the table never sees the click, nor its release.
    swallowing_ = true;
    event->accept();
    return;
  }
  // Clears a mark left by an earlier swallowed press whose release never arrived here.
  swallowing_ = false;
  QTableWidget::mousePressEvent(event);
  emit listClicked();
  if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return;
  // Tested after the base handler and the listClicked slots have run, so a current row, label
  // setting or read-only mark they changed is respected.
  if (currentRow() == row && editLabels_ && !ColumnReadOnly(column)) EditCell(row, column);
}

void CParamListCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (swallowing_ && event->button() == Qt::LeftButton) {
    swallowing_ = false;
    event->accept();
    return;
  }
  QTableWidget::mouseReleaseEvent(event);
}

void CParamListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  int row = -1, column = 0;
  if (event->button() == Qt::LeftButton && !HitTestCell(event->position().toPoint(), &row, &column)) {
    event->accept();
    return;
  }
  QTableWidget::mouseDoubleClickEvent(event);
}

void CParamListCtrl::TakeFocusBeforeScroll() {
  if (!hasFocus()) setFocus(Qt::OtherFocusReason);
  // The editor is looked up only after the focus change, since losing focus may already have ended
  // the edit.
  if (CCellEdit* e = OpenEdit(this)) e->EndEdit();
}

void CParamListCtrl::scrollContentsBy(int dx, int dy) {
  // Catches scrolls that do not start at a scroll bar, such as setValue in ScrollColumnIntoView,
  // before the cells move away from under the editor.
  if (CCellEdit* e = OpenEdit(this)) e->EndEdit();
  QTableWidget::scrollContentsBy(dx, dy);
}

void CParamListCtrl::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const int x = horizontalScrollBar()->value();
  QTableWidget::scrollTo(index, hint);
  // The base call may scroll both ways; putting the old value back leaves just its vertical part.
  horizontalScrollBar()->setValue(x);
}
