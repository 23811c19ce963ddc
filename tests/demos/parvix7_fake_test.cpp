// Parvix7 against the recording fake: the board start-up, the frame's view switching and keys,
// the system-parameter dialog and command, and the card-information text and box.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "about_dialog.h"
#include "board_info.h"
#include "fake/fake_recorder.h"
#include "parvix7_app.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "support/scripted_ui.h"
#include "support/test_view.h"
#include "sys_param_dlg.h"
#include "ui/dialog_units.h"

namespace {

using kvttest::Click;
using kvttest::CScriptedUi;
using kvttest::Ctl;
using kvttest::CTestView;

// The counts, the current card and the document are globals that outlive a test, so each test
// starts by putting them back. 1 card and 4 axes are also what a failed start-up is expected to
// leave behind. With no document set, a dialog built outside the frame has nothing to show. The
// reset of the fake matters too, since tests compare its whole call list.
void ResetProgramState() {
  theCardCount = 1;
  theTotalAxes = 4;
  theCurrentCard = 1;
  theDocument = nullptr;
  kvtfake::Reset();
}

// Builds the expected calls in the order the start-up makes them: card by card, then function by
// function, then axis by axis. Axes are numbered through all cards from 1, so the second card (k =
// 1) has a0 = 5 and axes 5 to 8. The alarm belongs to the card, so it gets one call with the
// card's first axis, such as set_alm_logic(5,0). With 0 cards the list is empty.
std::vector<std::string> SignalSetUpCalls(int cards) {
  std::vector<std::string> out;
  for (int k = 0; k < cards; ++k) {
    const int a0 = 4 * k + 1;
    for (const char* fn : {"set_org_logic", "set_el_logic", "set_sd_logic"}) {
      for (int a = a0; a < a0 + 4; ++a) out.push_back(std::string(fn) + "(" + std::to_string(a) + ",0)");
    }
    out.push_back("set_alm_logic(" + std::to_string(a0) + ",0)");
    for (const char* fn : {"enable_el", "enable_org", "enable_sd"}) {
      for (int a = a0; a < a0 + 4; ++a) out.push_back(std::string(fn) + "(" + std::to_string(a) + ",1)");
    }
    out.push_back("enable_alm(" + std::to_string(a0) + ",1)");
  }
  return out;
}

// The three numbers after the name are what the fake returns; the rest is what the start-up must
// make of them. The set-up count is kept apart from the card count because a failed start-up still
// reports 1 card but sets up no signals.
struct StartupCase {
  const char* name;
  int autoSet;
  int initBoard;
  int lastErr;
  const char* message;  // "" = none
  int cards, axes;
  int setUpCards;  // cards whose signals are set up
};

// The error code is shown in hexadecimal without a prefix, so 0xd ends the message as "d". When
// init_board is refused the axis count already follows auto_set (8), while the card count stays at
// 1.
const StartupCase kStartupCases[] = {
    {"no card", 0, 0, 0x10, "自动设置错误!  10", 1, 4, 0},
    {"auto_set refused", -1, 0, 0x2000022, "自动设置错误!  2000022", 1, 4, 0},
    {"init_board refused", 8, -1, 0xd, "初始化错误!  d", 1, 8, 0},
    {"one card", 4, 1, 0, "", 1, 4, 1},
    {"two cards", 8, 2, 0, "", 2, 8, 2},
};

TEST(Parvix7Startup, TableOfOutcomes) {
  kvttest::QtApp();
  for (const StartupCase& c : kStartupCases) {
    SCOPED_TRACE(c.name);
    ResetProgramState();
    CScriptedUi ui;
    kvtfake::SetResult("auto_set", c.autoSet);
    kvtfake::SetResult("init_board", c.initBoard);
    kvtfake::SetResult("get_last_err", c.lastErr);
    // The constructor alone talks to the board; InitInstance is not called here. The fake's
    // results therefore have to be set before this line.
    CParvix7App app;
    std::vector<std::string> expected{"auto_set()"};
    // Zero from auto_set counts as a failure just like a negative result: init_board is skipped
    // and the error is fetched at once.
    if (c.autoSet > 0) expected.push_back("init_board()");
    if (*c.message) expected.push_back("get_last_err()");
    const auto setUp = SignalSetUpCalls(c.setUpCards);
    expected.insert(expected.end(), setUp.begin(), setUp.end());
    EXPECT_EQ(kvtfake::Calls(), expected);
    // Guards the helper against building too short a list: each card takes 3 x 4 logic calls, 3 x
    // 4 enable calls and 2 alarm calls, 26 in all, so two cards make 52.
    if (c.setUpCards == 2) {
      EXPECT_EQ(setUp.size(), 52u);
    }
    if (*c.message) {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, QString::fromUtf8(c.message));
      EXPECT_EQ(ui.messages[0].type, ui::MB_OK);
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
    EXPECT_EQ(theCardCount, c.cards);
    EXPECT_EQ(theTotalAxes, c.axes);
  }
}

// The program as main() starts it, with the stand-in views, on one card of the fake.
class Parvix7Frame : public ::testing::Test {
 protected:
  // The order matters: the results must be set before the application is constructed, and the view
  // counter cleared before InitInstance creates the first view. The window has to be active for
  // the key tests to reach it. Clearing the calls last leaves each test with only the calls it
  // causes itself.
  void SetUp() override {
    kvttest::QtApp();
    ResetProgramState();
    CTestView::created = 0;
    kvtfake::SetResult("auto_set", 4);
    kvtfake::SetResult("init_board", 1);
    app = std::make_unique<CParvix7App>();
    ASSERT_TRUE(app->InitInstance(kvttest::TestViewFactory(&refused)));
    frame = app->MainFrame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    kvtfake::ClearCalls();
  }
  // The application goes first, so the check proves that closing it also destroys its last view.
  void TearDown() override {
    app.reset();
    EXPECT_EQ(CTestView::alive, 0);
  }
  // Asks the frame afresh each time, because a switch destroys the previous view; a pointer kept
  // across one would dangle.
  CTestView* View() const { return qobject_cast<CTestView*>(frame->ActiveView()); }
  // Clicks the real toolbar button instead of triggering the action, so the button's wiring is
  // tested too. It works only for actions on the bar; the system parameters and the card
  // information are triggered directly.
  void Press(int id) { Click(frame->findChild<QToolBar*>("toolbar130")->widgetForAction(frame->Action(id))); }

  CScriptedUi ui;
  // Ids of the views the factory must fail to create. The factory gets the address, so a test can
  // add an id after the start, and the set has to outlive the application.
  std::set<int> refused;
  std::unique_ptr<CParvix7App> app;
  CMainFrame* frame = nullptr;
};

TEST_F(Parvix7Frame, StartsMaximisedWithTheDxfViewAndItsBars) {
  EXPECT_EQ(frame->windowTitle(), "Parvix7");
  EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
  // The window is maximised, so its current size would depend on the screen; the normal geometry
  // is the size it would be restored to.
  EXPECT_EQ(frame->normalGeometry().size(), QSize(800, 600));
  EXPECT_FALSE(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(View()->TemplateId(), IDD_DXF_VIEW);
  EXPECT_EQ(View()->initialUpdates, 1);
  EXPECT_EQ(theDocument, &app->Document());
  auto* bar = frame->findChild<QToolBar*>("toolbar130");
  ASSERT_NE(bar, nullptr);
  const int ids[] = {ID_VIEW_DXF, ID_VIEW_PMOVE, ID_VIEW_IOTEST, ID_VIEW_CMDTEST};
  QList<QAction*> actions = bar->actions();
  ASSERT_EQ(actions.size(), 7);  // four buttons, a separator between each pair
  // Buttons sit at the even places 0, 2, 4 and 6, and the separators at 1, 3 and 5.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(actions[2 * i], frame->Action(ids[i]));
    EXPECT_EQ(bar->widgetForAction(actions[2 * i])->size(), QSize(57, 29));
    if (i > 0) {
      EXPECT_TRUE(actions[2 * i - 1]->isSeparator());
    }
  }
  EXPECT_EQ(frame->Action(ID_VIEW_DXF)->objectName(), "ID_VIEW_DXF");
  for (const char* pane : {"paneCaps", "paneNum", "paneScroll"}) {
    auto* l = frame->statusBar()->findChild<QLabel*>(pane);
    ASSERT_NE(l, nullptr) << pane;
    EXPECT_TRUE(l->text().isEmpty()) << pane;
  }
}

// Choosing the view that is already open is ignored before the caption is touched: the title stays
// "Parvix7" and does not become the DXF caption, which appears only on coming back from another
// view.
TEST_F(Parvix7Frame, DxfAtStartChangesNothing) {
  CTestView* first = View();
  Press(ID_VIEW_DXF);
  EXPECT_EQ(View(), first);
  EXPECT_EQ(frame->windowTitle(), "Parvix7");
  EXPECT_EQ(CTestView::created, 1);
  EXPECT_EQ(first->initialUpdates, 1);
}

TEST_F(Parvix7Frame, SwitchingReplacesTheViewAndSilencesTheOldTimer) {
  // A QPointer turns null when its object is destroyed, so these two show that the old view and
  // its timer are really gone and not merely hidden or stopped.
  QPointer<CTestView> old = View();
  QPointer<QTimer> oldTimer = old->Timer(1);
  ASSERT_TRUE(oldTimer && oldTimer->isActive());
  struct Step {
    int action;
    int viewId;
    const char* caption;
  };
  // The round ends at the DXF view, which checks that the starting view can be created again and
  // then has a caption of its own.
  const Step steps[] = {{ID_VIEW_PMOVE, IDD_PMOVE_VIEW, "点位运动"},
                        {ID_VIEW_IOTEST, IDD_IOTEST_VIEW, "IO测试"},
                        {ID_VIEW_CMDTEST, IDD_CMDTEST_VIEW, "指令测试"},
                        {ID_VIEW_DXF, IDD_DXF_VIEW, "DXF文件处理"}};
  // SetUp has already made the first view.
  int created = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.caption);
    Press(s.action);
    ++created;
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(s.caption));
    EXPECT_EQ(frame->currentViewId, s.viewId);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->TemplateId(), s.viewId);
    EXPECT_EQ(View()->initialUpdates, 1);
    EXPECT_TRUE(View()->TimerActive(1));
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(oldTimer.isNull());
    // One view lives at a time, so two timers can never poll the card side by side.
    EXPECT_EQ(CTestView::alive, 1);
    // Twice: the view is created once.
    Press(s.action);
    EXPECT_EQ(CTestView::created, created);
    old = View();
    oldTimer = old->Timer(1);
  }
  // Switching views by itself sends nothing to the library.
  EXPECT_EQ(kvtfake::Calls().size(), 0u);
}

TEST_F(Parvix7Frame, AViewThatCannotBeCreatedLeavesTheOldOneButTheCaptionChanges) {
  refused.insert(IDD_IOTEST_VIEW);
  CTestView* first = View();
  Press(ID_VIEW_IOTEST);
  EXPECT_EQ(View(), first);
  // The id must keep naming the view that is really shown, even though the caption has moved on.
  EXPECT_EQ(frame->currentViewId, IDD_DXF_VIEW);
  EXPECT_EQ(frame->windowTitle(), "IO测试");
  // The old view must not be torn down before the new one exists, or a failed switch would leave
  // the frame with a dead view.
  EXPECT_TRUE(first->TimerActive(1));
}

TEST_F(Parvix7Frame, CtrlNRunsTheInitialUpdateAgainAndTheKeysNeverReachTheEdits) {
  auto* edit = static_cast<QLineEdit*>(Ctl(View(), 1001));
  edit->setFocus();
  QTest::keyClicks(edit, "12");
  QTest::keyClick(edit, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(View()->initialUpdates, 2);
  // Two updates have run by now; without the clearing the list would hold 6 entries.
  EXPECT_EQ(static_cast<QListWidget*>(Ctl(View(), 1000))->count(), 3);  // cleared before filled
  // Accelerators that do nothing here are still taken from the edit box.
  edit->selectAll();
  // With the whole text selected, either cut key would empty the edit box if it got through, and
  // undo would change the typed text, so an unchanged "12" shows that all three were taken.
  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(edit->text(), "12");
  // Open reads nothing: a chosen file runs the initial update again, a cancelled one does not.
  ui.files = {"drawing.dxf"};
  // The scripted list holds one name, which this first key uses up; the second finds it empty,
  // which stands for a cancelled file dialog.
  QTest::keyClick(edit, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(View()->initialUpdates, 3);
  QTest::keyClick(edit, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(View()->initialUpdates, 3);
  // Save is not bound: the edit box gets the key, nothing is written.
  QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(View()->initialUpdates, 3);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(kvtfake::Calls().size(), 0u);
}

// Both calls for one axis come before the next axis, so (4, 0, 0, 1) begins with
// set_outmode(1,0,0) and set_encoder_mode(1,0,1,0). The home mode has no place here, because the
// command does not send it.
std::vector<std::string> SysParamCalls(int axes, int pulse, int enc, int mul) {
  std::vector<std::string> out;
  for (int a = 1; a <= axes; ++a) {
    out.push_back("set_outmode(" + std::to_string(a) + "," + std::to_string(pulse) + ",0)");
    out.push_back("set_encoder_mode(" + std::to_string(a) + "," + std::to_string(enc) + "," + std::to_string(mul) + ",0)");
  }
  return out;
}

// What the dialog shows: the checked radio of each pair and the two lists' texts.
struct Shown {
  // Each radio has its own flag, so a pair with neither button checked can be told from a valid
  // choice.
  bool pulseDir, doublePulse, encAb, encUpDown;
  QString multiplier, homeMode;
};

Shown Read(QDialog& d) {
  auto radio = [&](int id) { return static_cast<QRadioButton*>(Ctl(&d, id))->isChecked(); };
  return {radio(IDC_PULSE_DIR), radio(IDC_DOUBLE_PULSE), radio(IDC_ENC_AB), radio(IDC_ENC_UPDOWN),
          static_cast<QComboBox*>(Ctl(&d, IDC_MULTIPLIER))->currentText(),
          static_cast<QComboBox*>(Ctl(&d, IDC_HOME_MODE))->currentText()};
}

TEST_F(Parvix7Frame, SystemParametersChosenSentAndShownAgain) {
  Shown first{};
  // The script runs while the modal dialog is open, inside the trigger below, so the captured
  // locals are still alive. It reads the controls before it changes them.
  ui.dialogScripts.push_back([&](QDialog& d) {
    first = Read(d);
    Click(Ctl(&d, IDC_DOUBLE_PULSE));
    Click(Ctl(&d, IDC_ENC_UPDOWN));
    kvttest::Choose(static_cast<QComboBox*>(Ctl(&d, IDC_MULTIPLIER)), "1");
    kvttest::Choose(static_cast<QComboBox*>(Ctl(&d, IDC_HOME_MODE)), QString::fromUtf8("方式3"));
    Click(Ctl(&d, ui::IDOK));
  });
  frame->Action(ID_SYS_PARAM)->trigger();
  EXPECT_EQ(ui.dialogTitles, std::vector<QString>{QString::fromUtf8("系统参数设置")});
  EXPECT_TRUE(first.pulseDir && !first.doublePulse && first.encAb && !first.encUpDown);
  EXPECT_EQ(first.multiplier, "4");
  EXPECT_EQ(first.homeMode, QString::fromUtf8("方式0"));
  EXPECT_EQ(frame->pulseMode, 0);
  EXPECT_EQ(frame->encoderMode, 0);
  EXPECT_EQ(frame->encoderMultiplier, 1);
  EXPECT_EQ(frame->homeMode, 3);
  // The choice is stored in the document as well as in the frame, since the dialog fills its
  // controls from the document when it opens.
  const CParvix7Doc& doc = app->Document();
  EXPECT_EQ(doc.pulseMode, 0);
  EXPECT_EQ(doc.encoderMode, 0);
  EXPECT_EQ(doc.encoderMultiplier, 1);
  EXPECT_EQ(doc.homeMode, 3);
  EXPECT_EQ(kvtfake::Calls(), SysParamCalls(4, 0, 0, 1));

  // The next opening shows the choice; Cancel sends the last accepted values all the same.
  kvtfake::ClearCalls();
  Shown second{};
  ui.dialogScripts.push_back([&](QDialog& d) {
    second = Read(d);
    // Changes a radio before cancelling, so that a value leaking through would show up as pulse
    // mode 1 below.
    Click(Ctl(&d, IDC_PULSE_DIR));
    Click(Ctl(&d, ui::IDCANCEL));
  });
  frame->Action(ID_SYS_PARAM)->trigger();
  EXPECT_TRUE(!second.pulseDir && second.doublePulse && !second.encAb && second.encUpDown);
  EXPECT_EQ(second.multiplier, "1");
  EXPECT_EQ(second.homeMode, QString::fromUtf8("方式3"));
  EXPECT_EQ(frame->pulseMode, 0);
  EXPECT_EQ(kvtfake::Calls(), SysParamCalls(4, 0, 0, 1));
}

TEST_F(Parvix7Frame, CancelAtFirstSendsTheDefaultsToEveryAxis) {
  // Raised after the start-up, so the test also shows that the command reads the axis count when
  // it runs. Escape acts as Cancel, and 8 axes give 16 calls.
  theTotalAxes = 8;
  ui.dialogScripts.push_back([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  frame->Action(ID_SYS_PARAM)->trigger();
  EXPECT_EQ(kvtfake::Calls(), SysParamCalls(8, 1, 1, 4));
}

TEST(Parvix7SysParamDlg, CancelKeepsTheConstructionValuesAndNoDocumentShowsNothing) {
  kvttest::QtApp();
  ResetProgramState();
  CScriptedUi ui;
  CSysParamDlg cancelled;
  ui.dialogScripts.push_back([](QDialog& d) {
    Click(Ctl(&d, IDC_DOUBLE_PULSE));
    kvttest::Choose(static_cast<QComboBox*>(Ctl(&d, IDC_HOME_MODE)), QString::fromUtf8("方式5"));
    Click(Ctl(&d, ui::IDCANCEL));
  });
  EXPECT_EQ(cancelled.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(cancelled.pulseMode, 1);
  EXPECT_EQ(cancelled.encoderMode, 1);
  EXPECT_EQ(cancelled.encoderMultiplier, 4);
  EXPECT_EQ(cancelled.homeMode, 0);

  // Without a document nothing is selected; OK then reads -1 and 4 and keeps the radios' values.
  CSysParamDlg empty;
  // Starts with values the dialog must not show, so a script that never ran would fail the checks.
  Shown shown{true, true, true, true, "x", "x"};
  ui.dialogScripts.push_back([&](QDialog& d) {
    shown = Read(d);
    Click(Ctl(&d, ui::IDOK));
  });
  EXPECT_EQ(empty.DoModal(), ui::IDOK);
  EXPECT_FALSE(shown.pulseDir || shown.doublePulse || shown.encAb || shown.encUpDown);
  EXPECT_EQ(shown.multiplier, "");
  EXPECT_EQ(shown.homeMode, "");
  // The home mode was 0 at construction, so -1, the index of a list with no selection, proves that
  // OK read the list.
  EXPECT_EQ(empty.homeMode, -1);
  EXPECT_EQ(empty.encoderMultiplier, 4);
  EXPECT_EQ(empty.pulseMode, 1);
  EXPECT_EQ(empty.encoderMode, 1);
}

// The number after the function name is the argument's position, counted from 1. The card number
// is the first argument of get_card_ver, so its outputs start at 2: the type 0, then the version
// 1.0.0. The values do not depend on the card, so both cards report the same.
void ProgramVersions(int cards) {
  kvtfake::SetOut("get_lib_ver", 1, 1);
  kvtfake::SetOut("get_lib_ver", 2, 0);
  kvtfake::SetOut("get_lib_ver", 3, 19);
  kvtfake::SetOut("get_sys_ver", 1, 1);
  kvtfake::SetOut("get_sys_ver", 2, 0);
  kvtfake::SetOut("get_sys_ver", 3, 4);
  kvtfake::SetOut("get_card_ver", 2, 0);
  kvtfake::SetOut("get_card_ver", 3, 1);
  kvtfake::SetOut("get_card_ver", 4, 0);
  kvtfake::SetOut("get_card_ver", 5, 0);
}

TEST(BoardInfo, ByteExactForZeroOneAndTwoCards) {
  ResetProgramState();
  ProgramVersions(2);
  const std::string head =
      "计算机内插有 %C 张板卡。共有 %A 根轴。\r\n函数库版本号    ：1.0.19\r\n驱动程序版本号  ：1.0.4\r\n";
  auto card = [](int i) {
    const std::string n = std::to_string(i);
    return n + "号卡类型号     ：0\r\n" + n + "号卡硬件版本号 ：1.0.0\r\n";
  };
  // Works on a copy of the head, so the placeholders are still there for the next pair of counts.
  auto withCounts = [&](int c, int a) {
    std::string h = head;
    h.replace(h.find("%C"), 2, std::to_string(c));
    h.replace(h.find("%A"), 2, std::to_string(a));
    return h;
  };
  EXPECT_EQ(FormatBoardInfo(0, 0), withCounts(0, 0));
  EXPECT_EQ(FormatBoardInfo(1, 4), withCounts(1, 4) + card(1));
  EXPECT_EQ(FormatBoardInfo(2, 8), withCounts(2, 8) + card(1) + card(2));
  // The three texts ask for 0, 1 and 2 cards, which adds up to 3 calls; with no card the function
  // is not called at all.
  EXPECT_EQ(kvtfake::CallsOf("get_card_ver").size(), 3u);
  EXPECT_EQ(kvtfake::CallsOf("get_card_ver").back(), "get_card_ver(2,&,&,&,&)");
}

TEST(BoardInfo, AFailedDriverVersionShowsZeros) {
  ResetProgramState();
  ProgramVersions(1);
  // The outputs are still set to 1.0.4 and 1.0.0, so the zeros in the text can only come from the
  // failed results. The library version is read separately and is not affected.
  kvtfake::SetResult("get_sys_ver", -1);
  kvtfake::SetResult("get_card_ver", -1);
  const std::string text = FormatBoardInfo(1, 4);
  EXPECT_NE(text.find("驱动程序版本号  ：0.0.0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1号卡类型号     ：0\r\n1号卡硬件版本号 ：0.0.0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("函数库版本号    ：1.0.19\r\n"), std::string::npos) << text;
}

TEST_F(Parvix7Frame, BoardInfoShowsTheTextInTheAboutBox) {
  ProgramVersions(1);
  QString shown, title;
  QRect editRect;
  ui.dialogScripts.push_back([&](QDialog& d) {
    title = d.windowTitle();
    auto* e = static_cast<QPlainTextEdit*>(Ctl(&d, 1098));
    ASSERT_NE(e, nullptr);
    shown = e->toPlainText();
    editRect = e->geometry();
    QTest::keyClicks(e, "typed");
    Click(Ctl(&d, ui::IDOK));
  });
  frame->Action(ID_BOARD_INFO)->trigger();
  EXPECT_EQ(title, QString::fromUtf8("关于 Parvix7"));
  // The text is built with "\r\n", but the edit box gives its lines back separated by "\n" alone.
  EXPECT_EQ(shown, QString::fromUtf8("计算机内插有 1 张板卡。共有 4 根轴。\n函数库版本号    ：1.0.19\n"
                                     "驱动程序版本号  ：1.0.4\n1号卡类型号     ：0\n1号卡硬件版本号 ：1.0.0\n"));
  // The template's rectangle is in dialog units, so it is converted to pixels before the
  // comparison.
  EXPECT_EQ(editRect, ui::DluRect(26, 48, 181, 67));
  EXPECT_EQ(kvtfake::Calls(), (std::vector<std::string>{"get_lib_ver(&,&,&)", "get_sys_ver(&,&,&)",
                                                         "get_card_ver(1,&,&,&,&)"}));
}

}  // namespace
