// The dialog programs' shared shell against the recording fake: the card start-up and its
// messages, the about entry and system commands, the menu, the keys and the status lines.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "about_dialog.h"
#include "demo_app.h"
#include "demo_globals.h"
#include "mirelcove_dlg.h"
#include "ravelstone_dlg.h"
#include "support/dialog_on_fake.h"
#include "tovaquill_dlg.h"
#include "ui/demo_application.h"

namespace {

using kvttest::CScriptedUi;
using kvttest::DialogPrograms;

// Builds the call texts in the order the fake must have recorded them: the axis is the outer loop,
// so axis 1 gets its four logic calls before axis 2 gets its first. Two cards with 8 axes give 32
// entries, from "set_sd_logic(1,0)" to "set_alm_logic(8,0)"; a count of 0 or less gives an empty
// list.
std::vector<std::string> LogicCalls(int axes) {
  std::vector<std::string> out;
  for (int a = 1; a <= axes; ++a) {
    for (const char* fn : {"set_sd_logic", "set_el_logic", "set_org_logic", "set_alm_logic"}) {
      out.push_back(std::string(fn) + "(" + std::to_string(a) + ",0)");
    }
  }
  return out;
}

// autoSet and initBoard are the answers fed to the fake, while cards and axes are what the dialog
// must show afterwards. They are kept apart because a start-up that stops early never gets a card
// count.
struct StartupCase {
  const char* name;
  int autoSet, initBoard;
  const char* message;  // "" = none
  int cards, axes;      // shown in the card information
};

// A refused auto_set leaves the card count at 0, since init_board is not reached, yet its -1 still
// shows as the axis count. A refused init_board shows -1 cards beside the 4 axes already found.
const StartupCase kStartupCases[] = {
    {"no card", 0, 0, "自动设置错误 auto_set返回 0", 0, 0},
    {"auto_set refused", -1, 0, "自动设置错误 auto_set返回 -1", 0, -1},
    {"init_board refused", 4, -1, "初始化错误 init_board -1", -1, 4},
    {"one card", 4, 1, "", 1, 4},
    {"two cards", 8, 2, "", 2, 8},
};

// Indexed by the same p as DialogPrograms(), so a program added or moved there needs the matching
// change here.
const int kPeriods[] = {200, 50, 50, 50};  // ms, in the order of DialogPrograms()

TEST(DialogShell, StartUpTableForEveryProgram) {
  for (size_t p = 0; p < DialogPrograms().size(); ++p) {
    const auto& program = DialogPrograms()[p];
    for (const StartupCase& c : kStartupCases) {
      SCOPED_TRACE(program.name + ": " + c.name);
      kvttest::FakeStartUp(c.autoSet, c.initBoard);
      CScriptedUi ui;
      auto dlg = kvttest::ShowDialogProgram(program);
      const bool good = !*c.message;
      std::vector<std::string> expected{"auto_set()"};
      // Both 0 and -1 end the start-up after the first call, so those two rows expect a single
      // entry.
      if (c.autoSet > 0) expected.push_back("init_board()");
      if (good) {
        const auto logic = LogicCalls(c.axes);
        expected.insert(expected.end(), logic.begin(), logic.end());
      }
      const auto calls = kvtfake::Calls();
      // Only the leading calls are compared, because a program may go on to make calls of its own
      // after a good start-up. The min keeps the range inside the list when too few calls were
      // made; the comparison then fails instead of reading past the end.
      EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::min(calls.size(), expected.size())),
                expected);
      if (good) {
        EXPECT_TRUE(ui.messages.empty());
        ASSERT_TRUE(dlg->TimerActive(kDemoTimer));
        EXPECT_EQ(dlg->Timer(kDemoTimer)->interval(), kPeriods[p]);
      } else {
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(ui.messages[0].type, ui::MB_OK);
        EXPECT_FALSE(dlg->TimerActive(kDemoTimer));
        // The prefix check above would let extra calls through, so a failed start-up is also held
        // to the exact number.
        EXPECT_EQ(calls.size(), expected.size()) << "calls after a failed start-up";
      }
      EXPECT_EQ(dlg->BoardsReady(), good);
      // The card information shows what the start-up answered.
      QString info;
      // Queued before the trigger, because the dialog runs its script while it is open; info is
      // filled by the time the text is checked.
      ui.dialogScripts.push_back([&](QDialog& d) {
        info = static_cast<QPlainTextEdit*>(kvttest::Ctl(&d, dlg->Program().about.editId))->toPlainText();
      });
      dlg->MenuCommand(ID_DEMO_BOARD_INFO)->trigger();
      EXPECT_TRUE(info.startsWith(QStringLiteral("计算机内插有 %1 张板卡。共有 %2 根轴。\n").arg(c.cards).arg(c.axes)))
          << info.toStdString();
    }
  }
}

// The program's own initial values come only with a good start-up.
TEST(DialogShell, InitialValuesOnlyAfterAGoodStartUp) {
  // With auto_set at 0 the good init_board answer of 1 goes unused, so one failing call is enough
  // to withhold the initial values.
  for (int autoSet : {0, 4}) {
    SCOPED_TRACE(autoSet);
    kvttest::FakeStartUp(autoSet, 1);
    CScriptedUi ui;
    const bool good = autoSet > 0;
    auto rav = kvttest::ShowDialog<CRavelstoneDlg>();
    EXPECT_EQ(rav->Control<QLineEdit>(1007)->text(), good ? "100000" : "");
    auto tova = kvttest::ShowDialog<CTovaquillDlg>();
    // An index of -1 is a combo box with nothing selected.
    EXPECT_EQ(tova->Control<QComboBox>(tovaquill::IDC_MULTIPLIER)->currentIndex(), good ? 0 : -1);
    EXPECT_EQ(tova->Control<QComboBox>(tovaquill::IDC_MASTER_AXIS)->currentIndex(), good ? 0 : -1);
    EXPECT_EQ(tova->Control<QLineEdit>(tovaquill::IDC_GEAR_RATIO)->text(), good ? "0.1" : "");
    auto mir = kvttest::ShowDialog<CMirelcoveDlg>();
    EXPECT_EQ(mir->explanation.isEmpty(), !good);
  }
}

TEST(DialogShell, SystemCommandsSixteenToThirtyOneOpenTheAboutBox) {
  kvttest::FakeStartUp();
  for (const auto& program : DialogPrograms()) {
    SCOPED_TRACE(program.name);
    CScriptedUi ui;
    auto dlg = kvttest::ShowDialogProgram(program);
    const QString title = QStringLiteral("关于 ") + QString::fromStdString(program.name);
    for (int id : {16, 17, 31}) {
      EXPECT_TRUE(dlg->OnSysCommand(id)) << id;
    }
    // 15 and 32 lie just outside the accepted range on either side.
    for (int id : {0, 15, 32, 0xF060}) {
      EXPECT_FALSE(dlg->OnSysCommand(id)) << id;
    }
    // Checked after both loops, so exactly three titles also proves that the refused ids opened no
    // dialog.
    EXPECT_EQ(ui.dialogTitles, std::vector<QString>(3, title));
    // The about entry of string 101 sits in the about menu, after a separator.
    QAction* entry = dlg->MenuCommand(IDM_ABOUTBOX);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), title + QStringLiteral("(&A)..."));
    QMenu* about = dlg->MenuBar()->actions().value(1)->menu();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->title(), QStringLiteral("关于(&A)"));
    const auto items = about->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("板卡信息"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2], entry);
    entry->trigger();
    EXPECT_EQ(ui.dialogTitles.size(), 4u);
    EXPECT_EQ(dlg->MenuBar()->actions().value(0)->menu()->title(), QStringLiteral("文件(&F)"));
    EXPECT_EQ(dlg->MenuCommand(ID_DEMO_EXIT)->text(), QStringLiteral("退出"));
  }
}

TEST(DialogShell, CaptionsAndMenus) {
  // Both tables run parallel to DialogPrograms(). The third caption is written with a space,
  // unlike the program name "Tovaquill" used for the about title.
  const char* captions[] = {"Lumbrik4", "Ravelstone", "Tova quill", "Mirelcove"};
  const char* menus[] = {"menu129", "menu129", "menu130", "menu129"};
  kvtfake::Reset();
  for (size_t p = 0; p < DialogPrograms().size(); ++p) {
    CScriptedUi ui;
    auto dlg = kvttest::ShowDialogProgram(DialogPrograms()[p]);
    EXPECT_EQ(dlg->windowTitle(), captions[p]);
    EXPECT_EQ(dlg->MenuBar()->objectName(), menus[p]);
    EXPECT_EQ(dlg->objectName(), "dlg102");
    EXPECT_FALSE(dlg->windowIcon().isNull());
  }
}

// Runs the program's dialog modally through the application object with a script.
int RunProgram(const kvttest::DialogProgram& program, CScriptedUi& ui, const std::function<void(QDialog&)>& script) {
  kvttest::FakeStartUp();
  ui::ConfigureDemoApplication(kvttest::QtApp(), QString::fromStdString(program.name));
  // The script has to be queued before InitInstance, which returns only once the dialog has ended.
  ui.dialogScripts.push_back(script);
  CDemoApp app([&] { return program.make(); });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.MainWindow(), nullptr);
  return app.DialogResult();
}

TEST(DialogShell, EnterEscExitAndCloseEndTheDialogAndF1DoesNothing) {
  const auto& ravelstone = DialogPrograms()[1];
  const auto& tovaquill = DialogPrograms()[2];
  CScriptedUi ui;
  bool closed = false;
  // Enter in an edit box ends the dialog as OK does.
  EXPECT_EQ(RunProgram(ravelstone, ui, [&](QDialog& d) {
              QWidget* edit = kvttest::Ctl(&d, 1004);
              edit->setFocus();
              QTest::keyClick(edit, Qt::Key_Return);
              // Read inside the script, straight after the key, so it is the key itself that must
              // have hidden the dialog.
              closed = !d.isVisible();
            }), ui::IDOK);
  EXPECT_TRUE(closed);
  closed = false;
  EXPECT_EQ(RunProgram(tovaquill, ui, [&](QDialog& d) {
              QTest::keyClick(kvttest::Ctl(&d, tovaquill::IDC_GEAR_RATIO), Qt::Key_Escape);
              closed = !d.isVisible();
            }), ui::IDCANCEL);
  EXPECT_TRUE(closed);
  for (const auto& program : DialogPrograms()) {
    SCOPED_TRACE(program.name);
    closed = false;
    RunProgram(program, ui, [&](QDialog& d) {
      static_cast<CDemoDlg&>(d).MenuCommand(ID_DEMO_EXIT)->trigger();
      closed = !d.isVisible();
    });
    EXPECT_TRUE(closed) << "文件/退出";
    closed = false;
    RunProgram(program, ui, [&](QDialog& d) {
      d.close();  // the window's close button
      closed = !d.isVisible();
    });
    EXPECT_TRUE(closed) << "close button";
    bool open = false;
    // Counts taken before the run, since ui is shared by all the runs in this test. Running the
    // program's dialog adds one title itself, hence the dialogs + 1 below; a help window would
    // make it two.
    const size_t messages = ui.messages.size(), dialogs = ui.dialogTitles.size();
    RunProgram(program, ui, [&](QDialog& d) {
      // Drops the calls of the start-up, so an empty list afterwards means neither F1 nor the end
      // of the dialog reached the library.
      kvtfake::ClearCalls();
      QTest::keyClick(&d, Qt::Key_F1);
      open = d.isVisible();
    });
    EXPECT_TRUE(open) << "F1";
    EXPECT_EQ(ui.messages.size(), messages);
    EXPECT_EQ(ui.dialogTitles.size(), dialogs + 1);
    EXPECT_TRUE(kvtfake::Calls().empty());
  }
}

// Four positions and speeds through the two lines; a refused query shows 0, never the last value.
TEST(DialogShell, StatusLinesOfEveryProgram) {
  const double pos[] = {1.5, -2000.25, 0, 123456.789};
  // Each value is right-aligned in 16 characters with two decimals, so 123456.789 becomes
  // 123456.79 after seven spaces. Tovaquill's speed line has one more space after the colon.
  const char* kPositions = "AbsPos(1~4):            1.50        -2000.25            0.00       123456.79";
  const char* kSpeeds = "Speed(1~4):            0.00         5000.00          -12.25      1000000.00";
  const char* kTovaquillSpeeds = "Speed(1~4):             0.00         5000.00          -12.25      1000000.00";
  const char* kZeros = "AbsPos(1~4):            0.00            0.00            0.00            0.00";
  for (const auto& program : DialogPrograms()) {
    SCOPED_TRACE(program.name);
    kvttest::FakeStartUp();
    CScriptedUi ui;
    auto dlg = kvttest::ShowDialogProgram(program);
    kvtfake::SetHook("get_abs_pos", [&](const std::string& call) {
      // Takes the single digit after the bracket: "get_abs_pos(3,&)" gives 3 and so pos[2], handed
      // out through the second argument. An axis of two digits would be misread.
      const int axis = call[std::string("get_abs_pos(").size()] - '0';
      kvtfake::SetOut("get_abs_pos", 2, pos[axis - 1]);
    });
    // One result per get_rate call, which fits the axes only because the tick asks for them in the
    // order 1 to 4.
    kvtfake::QueueResults("get_rate", {0, 5000, -12.25, 1e6});
    kvtfake::ClearCalls();
    ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
    const auto calls = kvtfake::Calls();
    // Must stop the test on failure, as the next check reads eight entries.
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 8),
              (std::vector<std::string>{"get_abs_pos(1,&)", "get_rate(1)", "get_abs_pos(2,&)", "get_rate(2)",
                                        "get_abs_pos(3,&)", "get_rate(3)", "get_abs_pos(4,&)", "get_rate(4)"}));
    const DemoProgram& p = dlg->Program();
    EXPECT_EQ(dlg->ItemText(p.positionLineId), kPositions);
    EXPECT_EQ(dlg->ItemText(p.speedLineId), program.name == "Tovaquill" ? kTovaquillSpeeds : kSpeeds);
    kvtfake::Reset();  // the queries now write nothing
    ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
    EXPECT_EQ(dlg->ItemText(p.positionLineId), kZeros);
  }
}

}  // namespace
