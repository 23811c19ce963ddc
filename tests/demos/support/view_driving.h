// A person's actions on Parvix7's views: clicks at table-cell centres, typing into the in-cell
// editor or an edit box, and letting the posted events (the editor's close) run.
#pragma once

#include <string>
#include <vector>

#include <QPoint>
#include <QString>

class CParamListCtrl;
class CPmoveView;
class QLineEdit;
class QWidget;

namespace kvttest {

// Runs posted events, the deferred deletions among them.
void Settle();
// The centre of the cell in the table's viewport (the row scrolled into view vertically first).
QPoint CellCentre(CParamListCtrl* list, int row, int column);
// A left click at a viewport point, or at a cell's centre, with the modifiers held.
void ClickAt(CParamListCtrl* list, const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void ClickCell(CParamListCtrl* list, int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The in-cell editor's window while one exists, else null.
QLineEdit* EditorWindow();
// Types the text key by key into the focused widget below root.
void Type(QWidget* w, const QString& text);
// Replaces an edit box's text as a person does: focus, select all, type.
void Retype(QWidget* edit, const QString& text);

// Ticks exactly the given axes (1..4 of the card) of the point-move view by clicking the boxes
// that differ.
void TickAxes(CPmoveView* view, const std::vector<int>& axes);

// A status line as a user reads it: "Axes(1~4):", then each field right-aligned in width after
// two blanks.
std::string StatusLine(const std::vector<std::string>& fields, size_t width);

}  // namespace kvttest
