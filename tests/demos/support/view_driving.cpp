// Driving the views.
#include "support/view_driving.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "cell_edit.h"
#include "param_list_ctrl.h"
#include "pmove_view.h"
#include "support/scripted_ui.h"

namespace kvttest {

// Acts on Parvix7's views through Qt events, so their own click and key handling runs. A cell
// click is turned into a viewport point and then a mouse click, text goes in by keys, and posted
// events are run on request.
void Settle() {
  // Sent explicitly, because processEvents alone can leave deferred deletions waiting.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

QPoint CellCentre(CParamListCtrl* list, int row, int column) {
  // Scrolling comes first because the rectangle read next depends on the scroll position.
  list->scrollToItem(list->item(row, column));
  return list->visualItemRect(list->item(row, column)).center();
}

void ClickAt(CParamListCtrl* list, const QPoint& point, Qt::KeyboardModifiers modifiers) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, point);
}

void ClickCell(CParamListCtrl* list, int row, int column, Qt::KeyboardModifiers modifiers) {
  ClickAt(list, CellCentre(list, row, column), modifiers);
}

QLineEdit* EditorWindow() { return CCellEdit::Exists() ? CCellEdit::GetInstance()->Window() : nullptr; }

void Type(QWidget* w, const QString& text) {
  for (QChar c : text) QTest::keyClicks(w, QString(c));
}

void Retype(QWidget* edit, const QString& text) {
  edit->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  // Typing an empty text sends no key and would leave the selected text in place, so Delete
  // removes it.
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
    return;
  }
  QTest::keyClicks(edit, text);
}

void TickAxes(CPmoveView* view, const std::vector<int>& axes) {
  const int ids[] = {IDC_PM_AXIS1, IDC_PM_AXIS2, IDC_PM_AXIS3, IDC_PM_AXIS4};
  for (int i = 0; i < 4; ++i) {
    auto* box = view->Control<QCheckBox>(ids[i]);
    // Axes count from 1 and the array from 0. With boxes 1 and 2 ticked and axes {1, 3} wanted,
    // boxes 2 and 3 are clicked.
    const bool want = std::find(axes.begin(), axes.end(), i + 1) != axes.end();
    if (box->isChecked() != want) Click(box);
  }
}

std::string StatusLine(const std::vector<std::string>& fields, size_t width) {
  std::string s = "Axes(1~4):";
  // A field longer than width stays whole; without the test the unsigned subtraction would wrap to
  // a huge count. Width 6 and "1.00" give two separating and two padding blanks.
  for (const std::string& f : fields) s += "  " + std::string(width > f.size() ? width - f.size() : 0, ' ') + f;
  return s;
}

}  // namespace kvttest
