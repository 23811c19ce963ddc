// The editable parameter table and its in-cell editor, driven by clicks and keys at cell centres
// (offscreen): Esc, the character filter, the second-click quirk, read-only columns and modifier
// clicks, clicks outside every cell, horizontal scrolling into view, commits on focus changes and
// scrolls, header drags, and the editor's end with its table.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include "cell_edit.h"
#include "cmd_test_view.h"
#include "fake/fake_recorder.h"
#include "param_list_ctrl.h"
#include "parvix7_globals.h"
#include "support/cmd_test_view_on_fake.h"
#include "support/scripted_ui.h"
#include "support/view_driving.h"

namespace {

using kvttest::ClickAt;
using kvttest::ClickCell;
using kvttest::EditorWindow;
using kvttest::Settle;

constexpr int kNumberColumn = 0, kFunctionColumn = 1;
constexpr int kRowConPmove = 36;  // 序号 37, "con_pmove(int ch,double step)": 参数1 "1", 参数2 "10000"
// Parameter k sits in column k + 1, so 参数3 is logical column 4, the index used by the header-drag
// test. Row constants are the 序号 less one.
constexpr int kParam1 = 2, kParam2 = 3;

// The whole cell, its grid line included, in viewport pixels.
QRect CellBox(CParamListCtrl* list, int row, int column) {
  // Built from the header positions because visualItemRect leaves the grid line out while the grid
  // is shown. The origin turns negative once a cell is scrolled off to the left or the top.
  return QRect(list->columnViewportPosition(column), list->rowViewportPosition(row), list->columnWidth(column),
               list->rowHeight(row));
}

// A wheel turn over the widget as the window system delivers it (a sent one would not propagate).
void TurnWheel(QWidget* w, int delta) {
  const QPoint at = w->rect().center();
  // The pixel delta is null, so the angle delta alone decides the scroll: -120 is one notch and
  // moves the table down.
  QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  // Goes straight to notify, because QCoreApplication::sendEvent would reset the spontaneous flag
  // set just above.
  qApp->notify(w, &wheel);
}

// A short table of three 100-pixel columns, narrower than its columns, alone in its window.
std::unique_ptr<CParamListCtrl> SmallTable(int width, int height) {
  auto t = std::make_unique<CParamListCtrl>(77);
  t->resize(width, height);
  for (int c = 0; c < 3; ++c) t->InsertColumn(c, QString::number(c), 0, 100, c);
  for (int r = 0; r < 3; ++r) {
    t->InsertItem(r, QString::number(r));
    // Each text names its cell: row 1, column 1 holds 10 * 1 + 1 = "11". Column 0 holds the bare
    // row number.
    for (int c = 1; c < 3; ++c) t->SetItemText(r, c, QString::number(10 * r + c));
  }
  t->SetEditLabels(true);
  t->show();
  t->activateWindow();
  // EXPECT rather than ASSERT, since the fatal form cannot be used in a function that returns a
  // value. The window must be active before an editor in it can take the keyboard focus.
  EXPECT_TRUE(QTest::qWaitForWindowActive(t.get()));
  return t;
}

// The command-test view's table; the editor ends with the view.
class ParamList : public kvttest::CCmdTestViewOnFake {
 protected:
  // Several tests finish with an editor still open, so this check also covers an edit cut off by
  // the teardown. It has to follow the base class's TearDown; before that, such an editor would
  // still exist.
  void TearDown() override {
    CCmdTestViewOnFake::TearDown();
    EXPECT_FALSE(CCellEdit::Exists());
  }
  QString Cell(int row, int column) const { return list->GetItemText(row, column); }
};

TEST_F(ParamList, AClickOpensTheEditorOverTheCellWithItsTextSelected) {
  ClickCell(list, kRowConPmove, kParam2);
  QLineEdit* e = EditorWindow();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->hasFocus());
  EXPECT_EQ(e->text(), "10000");
  EXPECT_EQ(e->selectedText(), "10000");
  // The editor's geometry is relative to its parent, so comparing it with CellBox below is valid
  // only when that parent is the viewport.
  EXPECT_EQ(e->parentWidget(), list->viewport());
  EXPECT_EQ(e->geometry(), CellBox(list, kRowConPmove, kParam2));
  EXPECT_EQ(e->font(), list->font());
  EXPECT_EQ(list->currentRow(), kRowConPmove);
}

TEST_F(ParamList, EnterStoresTheTextAndEscRestoresIt) {
  struct Case {
    const char* name;
    Qt::Key key;
    const char* stored;
  };
  const Case cases[] = {{"Enter", Qt::Key_Return, "55"}, {"Esc", Qt::Key_Escape, "10000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Enter case leaves "55" in the cell. Without this reset the Esc case would start from
    // "55" and its expected "10000" could not come back.
    list->SetItemText(kRowConPmove, kParam2, "10000");
    Settle();
    // Made anew for each case and after SetItemText, so the count of one below belongs to this
    // edit alone.
    QSignalSpy ended(list, &CParamListCtrl::editEnded);
    ClickCell(list, kRowConPmove, kParam2);
    QLineEdit* e = EditorWindow();
    ASSERT_NE(e, nullptr);
    // The editor opens with its text selected, so the first key replaces "10000" and the result is
    // "55", not "1000055".
    QTest::keyClicks(e, "55");
    EXPECT_EQ(e->text(), "55");
    QTest::keyClick(e, c.key);
    EXPECT_EQ(Cell(kRowConPmove, kParam2), c.stored);
    EXPECT_TRUE(list->hasFocus());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0][0].toInt(), IDC_PARAM_LIST);
    EXPECT_EQ(ended[0][1].toInt(), kRowConPmove);
    EXPECT_EQ(ended[0][2].toInt(), kParam2);
    // The notice carries the text the cell holds after the edit, not the text typed: on Esc that
    // is "10000" although the box showed "55".
    EXPECT_EQ(ended[0][3].toString(), c.stored);
    Settle();
    EXPECT_EQ(EditorWindow(), nullptr) << "the window is closed after the edit";
  }
}

TEST_F(ParamList, ALetterBeepsAndIsDroppedAndBackspaceStillWorks) {
  ClickCell(list, kRowConPmove, kParam2);
  QLineEdit* e = EditorWindow();
  ASSERT_NE(e, nullptr);
  // The "1" replaces the selected "10000", the "a" is refused with one beep, and the "2" is
  // appended. The beep counts in this test are running totals.
  QTest::keyClicks(e, "1a2");
  EXPECT_EQ(e->text(), "12");
  EXPECT_EQ(ui.beeps, 1);
  // Minus and point are accepted anywhere in the text, not only where a number could have them;
  // only the "x" adds a beep.
  QTest::keyClicks(e, "-.x");
  EXPECT_EQ(e->text(), "12-.");
  EXPECT_EQ(ui.beeps, 2);
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClick(e, Qt::Key_Backspace);
  EXPECT_EQ(e->text(), "12");
  EXPECT_EQ(ui.beeps, 2) << "backspace passes the filter";
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);  // character 1: refused
  EXPECT_EQ(ui.beeps, 3);
  QTest::keyClick(e, Qt::Key_Left);  // no character: never filtered
  EXPECT_EQ(ui.beeps, 3);
  // Paste, cut and copy pass the filter, and pasted text is not filtered.
  QGuiApplication::clipboard()->setText("ab");
  // The Left key above put the cursor between "1" and "2"; without End the paste would give
  // "1ab2".
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "12ab");
  EXPECT_EQ(ui.beeps, 3);
  QTest::keyClick(e, Qt::Key_Return);
  // Enter stores the text as it stands, with no second check of its characters, so the pasted
  // letters reach the cell.
  EXPECT_EQ(Cell(kRowConPmove, kParam2), "12ab");
}

// The editor window outlives its edit until pending events run. A click on another cell in that
// time ends the first edit but starts none, so the user has to click the cell again.
TEST_F(ParamList, TheSecondClickQuirkStoresTheFirstEditAndOpensNothingUntilTheNextClick) {
  ClickCell(list, kRowConPmove, kParam1);
  QLineEdit* first = EditorWindow();
  ASSERT_NE(first, nullptr);
  QTest::keyClicks(first, "7");
  ClickCell(list, kRowConPmove, kParam2);
  EXPECT_EQ(Cell(kRowConPmove, kParam1), "7") << "the first edit's text is stored";
  EXPECT_EQ(EditorWindow(), first) << "the old window is still closing: no new one";
  Settle();
  EXPECT_EQ(EditorWindow(), nullptr);
  ClickCell(list, kRowConPmove, kParam2);
  QLineEdit* second = EditorWindow();
  ASSERT_NE(second, nullptr);
  // The swallowed click must not have carried the first edit's "7" into this cell: it still holds
  // its own default.
  EXPECT_EQ(second->text(), "10000");
  EXPECT_EQ(second->geometry(), CellBox(list, kRowConPmove, kParam2));
}

TEST_F(ParamList, ReadOnlyColumnsAndModifierClicksSelectWithoutEditing) {
  struct Case {
    const char* name;
    int row, column;
    Qt::KeyboardModifiers modifiers;
  };
  // Each case clicks a row of its own, 3 to 6, so a selection left by the case before cannot
  // satisfy the checks.
  const Case cases[] = {
      {"序号 column", 3, kNumberColumn, Qt::NoModifier},
      {"function column", 4, kFunctionColumn, Qt::NoModifier},
      {"Shift", 5, kParam1, Qt::ShiftModifier},
      {"Ctrl", 6, kParam2, Qt::ControlModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settle();
    ClickCell(list, c.row, c.column, c.modifiers);
    EXPECT_EQ(EditorWindow(), nullptr);
    // The selection must be a single range before its first entry is read, hence ASSERT.
    ASSERT_EQ(list->selectedRanges().size(), 1);
    EXPECT_EQ(list->selectedRanges()[0].topRow(), c.row);
    EXPECT_EQ(view->selectedRow, c.row);
  }
}

TEST_F(ParamList, AClickOutsideEveryCellChangesNothingAndSendsNoNotice) {
  // A short table with room below its rows and right of its columns.
  std::unique_ptr<CParamListCtrl> table = SmallTable(500, 300);
  CParamListCtrl& small = *table;
  // Opening and closing one edit makes row 1 the current and selected row, the state that the
  // clicks outside must leave as it is.
  ClickCell(&small, 1, 1);
  ASSERT_NE(EditorWindow(), nullptr);
  QTest::keyClick(EditorWindow(), Qt::Key_Return);
  Settle();
  // The spies are made after the set-up click, which would otherwise be counted.
  QSignalSpy clicks(&small, &CParamListCtrl::listClicked);
  QSignalSpy selections(&small, &QTableWidget::itemSelectionChanged);
  QSignalSpy qtClicks(&small, &QTableWidget::cellClicked);
  const QRect last = CellBox(&small, 2, 2);
  // The last cell ends at x = 299, so the second point is x = 339, inside the 500-pixel table but
  // beyond its columns. It is level with row 2: a lookup by height alone would move the selection
  // there from row 1.
  const QPoint outside[] = {{last.center().x(), last.bottom() + 40}, {last.right() + 40, last.center().y()}};
  for (const QPoint& p : outside) {
    SCOPED_TRACE(testing::Message() << "at " << p.x() << "," << p.y());
    ClickAt(&small, p);
    EXPECT_EQ(small.currentRow(), 1);
    ASSERT_EQ(small.selectedRanges().size(), 1);
    EXPECT_EQ(small.selectedRanges()[0].topRow(), 1);
    EXPECT_EQ(EditorWindow(), nullptr);
  }
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(selections.count(), 0);
  EXPECT_EQ(qtClicks.count(), 0);
}

TEST_F(ParamList, APartlyHiddenColumnScrollsIntoViewFromEitherSide) {
  QScrollBar* bar = list->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the columns are wider than the table";
  const int viewWidth = list->viewport()->width();
  // 参数k starts at 340 + 60 (k - 1) pixels; find one cut by the right edge.
  int cut = -1;
  for (int c = kParam1; c < list->columnCount(); ++c) {
    const int left = list->columnViewportPosition(c);
    // A column is cut when it starts inside the view and ends beyond it. If a column boundary fell
    // exactly on the view's edge, none would match and the ASSERT below would stop the test.
    if (left < viewWidth && left + list->columnWidth(c) > viewWidth) cut = c;
  }
  ASSERT_GE(cut, 0);
  // Taken before the click, because the click itself scrolls the column to a new position.
  const int hiddenX = list->columnViewportPosition(cut);
  // The centre of a cut column may be hidden, so the click goes to the middle of the strip that
  // still shows.
  ClickAt(list, {(hiddenX + viewWidth) / 2, list->visualItemRect(list->item(0, cut)).center().y()});
  ASSERT_NE(EditorWindow(), nullptr);
  EXPECT_EQ(CCellEdit::GetInstance()->column, cut);
  EXPECT_EQ(list->columnViewportPosition(cut) + list->columnWidth(cut), viewWidth) << "right edge in view";
  EXPECT_EQ(EditorWindow()->geometry(), CellBox(list, 0, cut));
  QTest::keyClick(EditorWindow(), Qt::Key_Return);
  Settle();

  // In a narrow table: column 1 cut by the right edge, then starting 20 pixels left of the view.
  std::unique_ptr<CParamListCtrl> narrow = SmallTable(180, 200);
  const int width = narrow->viewport()->width();
  // Column 1 spans 100 to 200, so any narrower viewport cuts it. With a width of 180 the click
  // below lands at x = (100 + 180) / 2 = 140.
  ASSERT_LT(width, 200);
  ClickAt(narrow.get(), {(100 + width) / 2, CellBox(narrow.get(), 1, 1).center().y()});
  ASSERT_NE(EditorWindow(), nullptr);
  EXPECT_EQ(narrow->columnViewportPosition(1) + 100, width) << "right edge in view";
  EXPECT_EQ(EditorWindow()->geometry(), CellBox(narrow.get(), 1, 1));
  QTest::keyClick(EditorWindow(), Qt::Key_Return);
  Settle();
  // Three columns take 300 pixels and the view is at most 180 wide, so 120 is within the bar's
  // range. Column 1 then starts at 100 - 120 = -20 and ends at 80, which puts the click at x = 30
  // inside it.
  narrow->horizontalScrollBar()->setValue(120);
  ASSERT_EQ(narrow->columnViewportPosition(1), -20);
  ClickAt(narrow.get(), {30, CellBox(narrow.get(), 1, 1).center().y()});
  ASSERT_NE(EditorWindow(), nullptr);
  EXPECT_EQ(CCellEdit::GetInstance()->column, 1);
  EXPECT_EQ(narrow->columnViewportPosition(1), 0) << "scrolled to the left edge";
  EXPECT_EQ(EditorWindow()->geometry(), CellBox(narrow.get(), 1, 1));
  EXPECT_EQ(EditorWindow()->text(), "11");
  QTest::keyClick(EditorWindow(), Qt::Key_Return);
}

TEST_F(ParamList, AFocusChangeOrAScrollCommitsTheText) {
  ClickCell(list, 2, kParam1);
  ASSERT_NE(EditorWindow(), nullptr);
  QTest::keyClicks(EditorWindow(), "42");
  // The text must be in the cell as soon as the focus has moved; only the closing of the window
  // waits for Settle.
  kvttest::Ctl(view.get(), IDC_CARD_COUNT)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Cell(2, kParam1), "42");
  Settle();
  EXPECT_EQ(EditorWindow(), nullptr);

  ClickCell(list, 3, kParam1);
  // A QPointer turns null when the box is deleted, so the later check reads no dead pointer.
  QPointer<QLineEdit> e = EditorWindow();
  ASSERT_NE(e, nullptr);
  QTest::keyClicks(e, "43");
  const int before = list->verticalScrollBar()->value();
  // The wheel turns over the box, not the table. The event has to pass from the box to its parent
  // for the table to scroll.
  TurnWheel(e, -120);
  EXPECT_NE(list->verticalScrollBar()->value(), before) << "the wheel scrolled the table";
  EXPECT_EQ(Cell(3, kParam1), "43");
  Settle();
  EXPECT_TRUE(e.isNull()) << "no editor floats over a moved cell";

  ClickCell(list, 20, kParam2);
  ASSERT_NE(EditorWindow(), nullptr);
  QTest::keyClicks(EditorWindow(), "44");
  // Scrolls without a mouse press, so it is the scroll itself that must end the edit.
  list->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Cell(20, kParam2), "44");
  EXPECT_TRUE(list->hasFocus()) << "a scroll bar takes the focus for the table";
  Settle();

  // A key the box does not take scrolls the table: the edit ends first.
  list->verticalScrollBar()->setValue(0);
  ClickCell(list, 1, kParam1);
  ASSERT_NE(EditorWindow(), nullptr);
  QTest::keyClicks(EditorWindow(), "45");
  QTest::keyClick(EditorWindow(), Qt::Key_PageDown);
  EXPECT_NE(list->verticalScrollBar()->value(), 0);
  EXPECT_EQ(Cell(1, kParam1), "45");
  Settle();
  EXPECT_EQ(EditorWindow(), nullptr);
}

TEST_F(ParamList, TheBoxsOwnContextMenuKeepsTheEditOpen) {
  ClickCell(list, kRowConPmove, kParam2);
  QPointer<QLineEdit> e = EditorWindow();
  ASSERT_NE(e, nullptr);
  QTest::keyClicks(e, "8");
  // Only the event is sent, with the reason a popup menu gives; no menu opens and the focus really
  // stays in the box, so the Enter key further down still reaches it.
  QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(e, &toMenu);
  Settle();
  ASSERT_FALSE(e.isNull());
  EXPECT_TRUE(CCellEdit::GetInstance()->EditingOn(list));
  // Unlike the focus change with the Tab reason, this one commits nothing: the typed "8" is still
  // only in the box.
  EXPECT_EQ(Cell(kRowConPmove, kParam2), "10000");
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_EQ(Cell(kRowConPmove, kParam2), "8");
}

TEST_F(ParamList, AfterAHeaderDragAClickEditsTheCellUnderThePointer) {
  QHeaderView* header = list->horizontalHeader();
  // 参数3 (logical 4) dragged in front of 参数1.
  header->moveSection(header->visualIndex(4), header->visualIndex(kParam1));
  // 参数1 used to start at x = 340, so the moved column now covers 340 to 400 and the click at 370
  // hits its centre.
  ASSERT_EQ(header->logicalIndexAt(345), 4);
  const int row = 2;  // 序号 3, set_outmode(1,1,0)
  ClickAt(list, {370, list->visualItemRect(list->item(row, 4)).center().y()});
  ASSERT_NE(EditorWindow(), nullptr);
  // The editor records the logical column, 4, although the column now stands third on the screen.
  EXPECT_EQ(CCellEdit::GetInstance()->column, 4);
  EXPECT_EQ(EditorWindow()->text(), "0");
  EXPECT_EQ(EditorWindow()->geometry(), CellBox(list, row, 4));
  // The "0" is selected when the editor opens, so one Backspace empties the box.
  QTest::keyClick(EditorWindow(), Qt::Key_Backspace);
  QTest::keyClicks(EditorWindow(), "9");
  QTest::keyClick(EditorWindow(), Qt::Key_Return);
  EXPECT_EQ(Cell(row, 4), "9");
  // Parameter 3 still comes from 参数3.
  kvtfake::ClearCalls();
  kvttest::Click(kvttest::Ctl(view.get(), IDC_RUN));
  // Taken in screen order the row would give set_outmode(9,1,1); the arguments must follow the
  // logical columns.
  EXPECT_EQ(kvtfake::Calls(), std::vector<std::string>{"set_outmode(1,1,9)"});
}

TEST_F(ParamList, DestroyingTheTableFreesTheEditor) {
  ClickCell(list, kRowConPmove, kParam2);
  QPointer<QLineEdit> e = EditorWindow();
  ASSERT_NE(e, nullptr);
  QTest::keyClicks(e, "5");
  // Destroys the table in the middle of an edit. From here on list points to nothing usable, so
  // the checks go through CCellEdit and the QPointer.
  view.reset();
  EXPECT_FALSE(CCellEdit::Exists());
  EXPECT_TRUE(e.isNull());
  // Runs whatever the edit left in the event queue; none of it may touch the destroyed table.
  Settle();
}

// The table here has no columns at all: both settings are kept by index, whether or not the column
// exists. Index -1 sets every column, and the calls with 100 and -2 change nothing.
TEST_F(ParamList, ValidCharactersAndReadOnlyColumnsByIndex) {
  CParamListCtrl t(5);
  t.SetColumnValidChars("ab", -1);
  EXPECT_EQ(t.ColumnValidChars(0), "ab");
  EXPECT_EQ(t.ColumnValidChars(99), "ab");
  t.SetColumnValidChars("x", 100);
  t.SetColumnValidChars("x", -2);
  EXPECT_EQ(t.ColumnValidChars(99), "ab");
  EXPECT_EQ(t.ColumnValidChars(0), "ab");
  t.SetColumnValidChars("", 7);
  EXPECT_EQ(t.ColumnValidChars(7), "");
  t.SetColumnReadOnly(3, true);
  // Set twice and cleared once below: the flag is a plain on or off, not a count.
  t.SetColumnReadOnly(3, true);
  EXPECT_TRUE(t.ColumnReadOnly(3));
  t.SetColumnReadOnly(3, false);
  EXPECT_FALSE(t.ColumnReadOnly(3));
}

}  // namespace
