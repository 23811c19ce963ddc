// Mirelcove on the library and one simulated card under the virtual clock: axis 1's stop runs
// the routine on the library's worker thread, which moves axis 2; switched off, it does not;
// the timer-interrupt display counts thousands of served timer interrupts.
#include <gtest/gtest.h>

#include "KVT6430.h"
#include "mirelcove_dlg.h"
#include "support/dialog_e2e.h"
#include "support/dialog_programs.h"
#include "support/forked_test.h"
#include "support/program_run.h"

namespace {

using namespace mirelcove;
using kvttest::DemoSim;
using kvttest::ClickNow;
using namespace std::chrono_literals;

// Asks the simulated card, not the dialog. The waits below pair it with a position, so they end
// only when the axis is at its target and has also finished moving.
bool Idle(int axis) { return DemoSim().Axis(axis).State() == kvtsim::Motion::Idle; }

KVT_FORK_TEST(MirelcoveOnTheCard, AxisOneStopStartsAxisTwo) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CMirelcoveDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  ClickNow(dlg.get(), IDC_ENABLE_ISR);
  ClickNow(dlg.get(), IDC_AXIS1_MOVE);
  // At the 10000 pulses per second that the buttons set, 50000 pulses take about 5 s and the
  // following 20000 about 2 s, so 20 s of virtual time leaves ample room.
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return DemoSim().Axis(2).PhysicalPosition() == 20000 && Idle(2); }, 20s))
      << "axis 1 at " << DemoSim().Axis(1).PhysicalPosition() << ", axis 2 at " << DemoSim().Axis(2).PhysicalPosition();
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), 50000);
  // Axis 2 started only after axis 1 had stopped at its count.
  const auto stops = DemoSim().Axis(1).Stops();
  // Fatal on purpose, because stops[0] is read next and must exist. A second entry would mean that
  // axis 1 had been moved again.
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].cause, kvtsim::StopCause::CountReached);
  // Equality is allowed, since the routine may start axis 2 at the same clock value at which axis
  // 1 stopped.
  EXPECT_GE(DemoSim().Axis(2).CurrentMove().startClock, stops[0].clock);
  EXPECT_EQ(DemoSim().Axis(2).CurrentMove().count, 20000u);
  // The status lines show both.
  dlg->TickTimer(kDemoTimer);
  EXPECT_TRUE(dlg->ItemText(IDC_POSITION_LINE).startsWith("AbsPos(1~4):        50000.00        20000.00"))
      << dlg->ItemText(IDC_POSITION_LINE).toStdString();
  kvttest::SaveScreenshot(dlg.get(), "mirelcove");
}

KVT_FORK_TEST(MirelcoveOnTheCard, SwitchedOffAxisTwoStays) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CMirelcoveDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  ClickNow(dlg.get(), IDC_ENABLE_ISR);
  // Enabling first makes this a test of switching off a routine that is already installed, not of
  // one that was never set.
  ClickNow(dlg.get(), IDC_DISABLE_ISR);
  ClickNow(dlg.get(), IDC_AXIS1_MOVE);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return DemoSim().Axis(1).PhysicalPosition() == 50000 && Idle(1); }, 20s));
  // The condition never holds, so this simply lets one more second pass, giving a late routine
  // time to show itself before the checks that nothing moved.
  kvttest::RunWithTimer(*dlg, [] { return false; }, 1s);
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), 0);
  EXPECT_EQ(DemoSim().Axis(2).CurrentMove().kind, kvtsim::MoveKind::None);
  // Switched on again, the next stop of axis 1 moves axis 2.
  ClickNow(dlg.get(), IDC_RESET_POS);
  ClickNow(dlg.get(), IDC_ENABLE_ISR);
  ClickNow(dlg.get(), IDC_AXIS1_MOVE);
  EXPECT_TRUE(kvttest::RunWithTimer(*dlg, [] { return DemoSim().Axis(2).PhysicalPosition() == 20000 && Idle(2); }, 20s));
}

KVT_FORK_TEST(MirelcoveOnTheCard, StopEndsBothAxes) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CMirelcoveDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  ClickNow(dlg.get(), IDC_AXIS1_MOVE);
  DemoSim().Advance(1s);
  // One second into a move of about five, the axis must still be running, or the stop below would
  // prove nothing.
  ASSERT_FALSE(Idle(1));
  ClickNow(dlg.get(), IDC_STOP);
  DemoSim().Advance(10ms);
  // The 10 ms let the stop take effect before the position is sampled. The same value a second
  // later shows that the axis really stands.
  const int64_t at = DemoSim().Axis(1).PhysicalPosition();
  DemoSim().Advance(1s);
  EXPECT_EQ(DemoSim().Axis(1).SpeedPps(), 0.0);
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), at);
  EXPECT_GT(at, 0);
  EXPECT_LT(at, 50000);
}

KVT_FORK_TEST(MirelcoveOnTheCard, TimerDisplayCountsThousands) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CMirelcoveDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  int count = 0;
  ASSERT_TRUE(DemoSim().RunUntil([&] { return check_timer_num(&count) == 0 && count >= 2999; }, 10s));
  // The poll may step over 2999, so this check is made only when it lands there exactly: 2999 /
  // 1000 truncates to 2.
  if (count == 2999) {
    dlg->TickTimer(kDemoTimer);
    EXPECT_EQ(dlg->ItemText(IDC_TIMER_COUNT), "2");
  }
  ASSERT_TRUE(DemoSim().RunUntil([&] { return check_timer_num(&count) == 0 && count >= 3000; }, 10s));
  // The poll may also overshoot 3000, which is harmless up to 3999, the last count displayed as 3.
  ASSERT_LT(count, 4000);
  dlg->TickTimer(kDemoTimer);
  EXPECT_EQ(dlg->ItemText(IDC_TIMER_COUNT), "3") << count << " ticks";
  EXPECT_EQ(dlg->TimerCount(), count);
}

}  // namespace


