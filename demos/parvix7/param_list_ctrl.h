// A report-style table whose cells are edited in place by the one in-cell editor: read-only
// columns, per-column valid characters, and a notice to the parent at the end of every edit.
#pragma once

#include <QString>
#include <QTableWidget>
#include <QVector>

class QMouseEvent;

class CParamListCtrl : public QTableWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxColumns = 100;  // columns that can have valid characters

  // controlId: the id the end-of-edit notice carries.
  explicit CParamListCtrl(int controlId, QWidget* parent = nullptr);
  ~CParamListCtrl() override;

  int ControlId() const { return controlId_; }
  // A cell opens the editor only while labels are editable (the form's style).
  void SetEditLabels(bool on) { editLabels_ = on; }
  bool EditLabels() const { return editLabels_; }

  // Inserts a column of the width (pixels) at index; format and subitem are kept for the caller's
  // sake and change nothing here (text is left-aligned).
  int InsertColumn(int index, const QString& title, int format, int width, int subitem);
  // A row of empty cells at index; its column-0 text as given.
  int InsertItem(int index, const QString& text);
  void SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  // Rows and columns go; the editor's list then has no cell to write to.
  void DeleteAllItems();

  void SetColumnReadOnly(int column, bool readOnly);
  bool ColumnReadOnly(int column) const;
  // column -1 sets every column; other columns outside 0..99 are ignored.
  void SetColumnValidChars(const QString& chars, int column);
  QString ColumnValidChars(int column) const;

  // The cell under a viewport point, walking the columns in their shown order; false on none.
  bool HitTestCell(const QPoint& point, int* row, int* column) const;
  // Brings the column into view horizontally, then returns the cell's viewport rectangle.
  QRect CellRect(int row, int column);
  void ScrollColumnIntoView(int column);
  // Opens the in-cell editor over the cell (none opens while an earlier editor's window lives).
  void EditCell(int row, int column);

  // The end of an edit: the text goes into the cell, then editEnded tells the parent.
  void OnEndLabelEdit(int row, int column, const QString& text);

 signals:
  // After the new text is in the cell (the parent's end-of-edit notice).
  void editEnded(int listId, int row, int column, const QString& text);
  // A press on a cell, after the table has focused and selected its row (the click notice).
  void listClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Every scroll, by bar, wheel or keyboard, first ends an open edit so its text is kept.
  void scrollContentsBy(int dx, int dy) override;
  // Keeps a row in view vertically only: the columns scroll when a cell is edited, as a list does.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  // The client-area left edge of a column: the row's left plus the widths shown before it.
  int ColumnLeft(int column) const;
  void TakeFocusBeforeScroll();

  int controlId_;
  bool editLabels_ = false;
  bool swallowing_ = false;  // a press outside every cell: its release goes too
  QVector<int> readOnlyColumns_;
  QString validChars_[kMaxColumns];
};
