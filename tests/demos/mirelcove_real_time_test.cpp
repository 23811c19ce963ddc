// Mirelcove on the simulated card in real time (ten times faster): the routine calls the library
// on its worker thread while the dialog's own timer polls positions, speeds and the timer count
// on the program's thread (the case the thread sanitizer build watches).
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "KVT6430.h"
#include "mirelcove_dlg.h"
#include "support/dialog_e2e.h"
#include "support/dialog_programs.h"
#include "support/forked_test.h"

namespace {

using namespace mirelcove;
using kvttest::DemoSim;

constexpr int kWaitMs = 60000;  // real time, for a loaded machine; the run takes under a second

KVT_FORK_TEST(MirelcoveInRealTime, RoutineRunsWhileTheTimerPolls) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CMirelcoveDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  int ticks = 0;
  QObject::connect(dlg->Timer(kDemoTimer), &QTimer::timeout, [&ticks] { ++ticks; });
  kvttest::Click(kvttest::Ctl(dlg.get(), IDC_ENABLE_ISR));
  kvttest::Click(kvttest::Ctl(dlg.get(), IDC_AXIS1_MOVE));
  EXPECT_TRUE(QTest::qWaitFor(
      [] {
        return DemoSim().Axis(2).PhysicalPosition() == 20000 &&
               DemoSim().Axis(2).State() == kvtsim::Motion::Idle;
      },
      kWaitMs));
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), 50000);
  EXPECT_GT(ticks, 0) << "the timer never ran while the axes moved";
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->ItemText(IDC_POSITION_LINE).contains("20000.00"); }, kWaitMs));
  EXPECT_TRUE(dlg->ItemText(IDC_POSITION_LINE).startsWith("AbsPos(1~4):        50000.00        20000.00"));
}

}  // namespace
