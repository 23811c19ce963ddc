// Parvix7 on the library and one simulated card: the start-up's writes reach the card, the
// system parameters change the axes' mode registers, the about box reads the versions, and no
// handler waits for card time (the virtual clock stands still while they run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>

#include "KVT6430.h"
#include "kvtsim/simulator.h"
#include "main_frame.h"
#include "parvix7_globals.h"
#include "support/forked_test.h"
#include "support/program_run.h"
#include "sys_param_dlg.h"

namespace {

using kvttest::Click;
using kvttest::Ctl;
using kvttest::Parvix7Run;

constexpr uint32_t kKindWriteRegister = 7;
constexpr uint32_t kSignalConfig = 528;     // card register: input logic and enables
constexpr uint32_t kAxisMode = 56;          // axis register: mode word
constexpr uint32_t kModeTwoPulses = 1u << 7;  // mode-word bit of the two-pulse output

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

kvtsim::TraceList CallerWrites(uint64_t mark) {
  return Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).Kind(kKindWriteRegister).Device(1);
}

KVT_FORK_TEST(Parvix7OnTheCard, StartUpWritesTheSignalSetUpToTheCard) {
  const uint64_t mark = Sim().trace().Mark();
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  EXPECT_TRUE(run.ui.messages.empty());
  EXPECT_EQ(theCardCount, 1);
  EXPECT_EQ(theTotalAxes, 4);
  EXPECT_EQ(Sim().NowClocks(), 0u) << "the start-up waited for card time";
  // The logic and enable calls come after the library's own initialisation: the last writes to
  // the signal register are theirs, and leave every home input at logic 0.
  const auto writes = CallerWrites(mark).Register(kSignalConfig);
  ASSERT_FALSE(writes.empty()) << CallerWrites(mark).Text();
  const uint32_t config = Sim().Card(1).Register(kSignalConfig);
  EXPECT_EQ(writes[writes.size() - 1].value, config);
  for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ((config >> (6 * (ch - 1) + 10)) & 1u, 0u) << "channel " << ch;
}

KVT_FORK_TEST(Parvix7OnTheCard, DoublePulseModeChangesTheModeRegisters) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  CMainFrame* frame = run.app->MainFrame();
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(Sim().Axis(a).Register(kAxisMode) & kModeTwoPulses, 0u) << "axis " << a;
  const uint64_t mark = Sim().trace().Mark();
  const uint64_t clock = Sim().NowClocks();
  run.ui.dialogScripts.push_back([](QDialog& d) {
    Click(Ctl(&d, IDC_DOUBLE_PULSE));
    Click(Ctl(&d, ui::IDOK));
  });
  frame->Action(ID_SYS_PARAM)->trigger();
  EXPECT_EQ(Sim().NowClocks(), clock);
  for (int a = 1; a <= 4; ++a) {
    SCOPED_TRACE(testing::Message() << "axis " << a);
    const auto writes = CallerWrites(mark).Register(static_cast<uint32_t>(a - 1) * 128 + kAxisMode);
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes[writes.size() - 1].value & kModeTwoPulses, 0u);
    EXPECT_NE(Sim().Axis(a).Register(kAxisMode) & kModeTwoPulses, 0u);
  }
  EXPECT_EQ(frame->pulseMode, 0);
}

KVT_FORK_TEST(Parvix7OnTheCard, TheAboutBoxReadsTheVersions) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  QString text;
  const uint64_t clock = Sim().NowClocks();
  run.ui.dialogScripts.push_back([&](QDialog& d) {
    text = static_cast<QPlainTextEdit*>(Ctl(&d, 1098))->toPlainText();
    Click(Ctl(&d, ui::IDOK));
  });
  run.app->MainFrame()->Action(ID_BOARD_INFO)->trigger();
  EXPECT_EQ(Sim().NowClocks(), clock);
  EXPECT_EQ(text, QString::fromUtf8("计算机内插有 1 张板卡。共有 4 根轴。\n函数库版本号    ：1.0.19\n"
                                    "驱动程序版本号  ：1.0.4\n1号卡类型号     ：0\n1号卡硬件版本号 ：1.0.0\n"));
}

}  // namespace
