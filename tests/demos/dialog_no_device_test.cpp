// The four dialog programs without a card: the start-up message, no timer, and every button
// then fails in the library without a message of the program's own (Tovaquill's range warning
// aside: its empty ratio reads as 0).
#include <gtest/gtest.h>

#include <QPushButton>

#include "KVT6430.h"
#include "support/dialog_programs.h"
#include "support/forked_test.h"
#include "support/scripted_ui.h"
#include "tovaquill_dlg.h"

namespace {

KVT_FORK_TEST(DialogProgramsWithoutACard, StartUpMessageThenEveryButtonQuietly) {
  for (const auto& program : kvttest::DialogPrograms()) {
    SCOPED_TRACE(program.name);
    kvttest::CScriptedUi ui;
    auto dlg = kvttest::ShowDialogProgram(program);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith(QString::fromUtf8("自动设置错误 auto_set返回 ")))
        << ui.messages[0].text.toStdString();
    EXPECT_FALSE(dlg->TimerActive(kDemoTimer));
    EXPECT_FALSE(dlg->BoardsReady());
    ui.messages.clear();
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
      SCOPED_TRACE(b->text().toStdString());
      kvttest::Click(b);
      const bool warned = program.name == "Tovaquill" && b->objectName() == "ctl1006";
      EXPECT_EQ(ui.messages.size(), warned ? 1u : 0u);
      ui.messages.clear();
    }
    EXPECT_TRUE(dlg->isVisible());
  }
}

}  // namespace
