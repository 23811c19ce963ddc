// Parvix7 on a machine without the card: the start-up's message with the library's error code,
// no initialisation, and the window opens all the same with 1 card and 4 axes assumed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>

#include "KVT6430.h"
#include "main_frame.h"
#include "parvix7_globals.h"
#include "support/forked_test.h"
#include "support/program_run.h"

namespace {

KVT_FORK_TEST(Parvix7NoDevice, TheMessageAppearsAndTheWindowStillOpens) {
  kvttest::Parvix7Run run;
  ASSERT_EQ(run.ui.messages.size(), 1u);
  const QString expected = QString::asprintf("自动设置错误!  %x", static_cast<unsigned>(get_last_err()));
  EXPECT_EQ(run.ui.messages[0].text, expected);
  EXPECT_NE(get_last_err(), 0);
  EXPECT_TRUE(run.initialised);
  CMainFrame* frame = run.app->MainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->windowTitle(), "Parvix7");
  EXPECT_EQ(theCardCount, 1);
  EXPECT_EQ(theTotalAxes, 4);
  // The about box still asks for card 1.
  QString text;
  run.ui.dialogScripts.push_back([&](QDialog& d) {
    text = static_cast<QPlainTextEdit*>(kvttest::Ctl(&d, 1098))->toPlainText();
  });
  frame->Action(ID_BOARD_INFO)->trigger();
  EXPECT_TRUE(text.startsWith(QString::fromUtf8("计算机内插有 1 张板卡。共有 4 根轴。\n"))) << text.toStdString();
  EXPECT_NE(text.indexOf(QString::fromUtf8("1号卡类型号")), -1) << text.toStdString();
}

}  // namespace
