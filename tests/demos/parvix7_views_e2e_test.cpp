// Parvix7's command-test and point-move views on the library and one simulated card under the
// virtual clock, driven by clicks: what the card did (pulses, decoded moves, stops, outputs,
// counters) for the rows and buttons, the cells and status lines showing the card's values, every
// runnable row in turn, and screenshots. No handler waits for card time: the clock stands still
// while each runs. Each scenario in a fresh process.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "cmd_test_rows.h"
#include "cmd_test_view.h"
#include "kvtsim/simulator.h"
#include "main_frame.h"
#include "param_list_ctrl.h"
#include "parvix7_globals.h"
#include "pmove_view.h"
#include "support/click_now.h"
#include "support/forked_test.h"
#include "support/program_run.h"
#include "support/view_driving.h"

namespace {

using kvtsim::Motion;
using kvtsim::StopCause;
using kvttest::ClickNow;
using kvttest::Ctl;
using kvttest::Parvix7Run;

constexpr auto kLongEnough = std::chrono::seconds(120);  // card time
constexpr double kSpeedTolerance = 0.02;  // relative: the card's speed counts are steps
constexpr int64_t kHomeHigh = 50;          // the demo home sensor spans -50..50 pulses

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

bool Idle(int axis) { return Sim().Axis(axis).State() == Motion::Idle; }
// Stopped: idle, or holding the rest of a stopped move.
bool AtRest(int axis) { return Idle(axis) || Sim().Axis(axis).State() == Motion::Holding; }

// The program's start-up sets logic 0 for the alarm and the slow-down inputs, under which the
// simulated card's inputs at rest are active: wire them idle, as the machine would be.
void WireInputsIdle() {
  ASSERT_TRUE(Sim().Card(1).SetAlarm(false));
  for (int a = 1; a <= 4; ++a) ASSERT_TRUE(Sim().Axis(a).SetSlowDown(false));
}

// What the axis did, for failure messages.
std::string Did(int axis) {
  const kvtsim::AxisView a = Sim().Axis(axis);
  std::string s = "state " + std::to_string(static_cast<int>(a.State())) + ", pulses " +
                  std::to_string(a.PulsesEmitted().total) + ", position " + std::to_string(a.PhysicalPosition()) +
                  ", stops:";
  for (const kvtsim::StopRecord& r : a.Stops()) {
    s += " (cause " + std::to_string(static_cast<int>(r.cause)) + " at " + std::to_string(r.position) + ")";
  }
  const kvtsim::MoveInfo m = a.CurrentMove();
  return s + ", move kind " + std::to_string(static_cast<int>(m.kind)) + " count " + std::to_string(m.count) +
         " start " + std::to_string(m.startPps) + " drive " + std::to_string(m.drivePps);
}

bool Near(double value, double expected) { return std::fabs(value - expected) <= kSpeedTolerance * expected; }

// Presses a stop button while axis 1 runs: one stop of the cause; a sudden stop on the click's
// clock where the axis was, a decelerating one later and further on; the rest of the move held.
void PressToStop(QWidget* button, StopCause cause) {
  const size_t stops = Sim().Axis(1).Stops().size();
  const uint64_t atStop = Sim().NowClocks();
  const int64_t before = Sim().Axis(1).PhysicalPosition();
  ClickNow(button);
  ASSERT_TRUE(Sim().RunUntil([] { return AtRest(1); }, kLongEnough)) << Did(1);
  const auto all = Sim().Axis(1).Stops();
  ASSERT_EQ(all.size(), stops + 1);
  EXPECT_EQ(all.back().cause, cause);
  if (cause == StopCause::RunCleared) {
    EXPECT_EQ(all.back().clock, atStop) << "stopped on the click's clock";
    EXPECT_EQ(all.back().position, before);
  } else {
    EXPECT_GT(all.back().clock, atStop) << "ramped down";
    EXPECT_GT(all.back().position, before);
  }
  EXPECT_GT(all.back().remaining, 0u) << "the move was cut short";
}

struct CmdTest {
  explicit CmdTest(Parvix7Run& run) : frame(run.app->MainFrame()) {
    frame->Action(ID_VIEW_CMDTEST)->trigger();  // the toolbar button
    view = qobject_cast<CCmdTestView*>(frame->ActiveView());
    EXPECT_NE(view, nullptr);
    list = view->paramList;
  }
  void Run(int number) {
    list->selectRow(number - 1);
    ClickNow(Ctl(view, IDC_RUN));
  }
  QString Cell(int number, int param) const { return list->GetItemText(number - 1, param + 1); }
  CMainFrame* frame;
  CCmdTestView* view = nullptr;
  CParamListCtrl* list = nullptr;
};

struct Pmove {
  explicit Pmove(Parvix7Run& run) : frame(run.app->MainFrame()) {
    frame->Action(ID_VIEW_PMOVE)->trigger();
    view = qobject_cast<CPmoveView*>(frame->ActiveView());
    EXPECT_NE(view, nullptr);
    frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
  }
  QWidget* C(int id) const { return Ctl(view, id); }
  void Tick(const std::vector<int>& axes) { kvttest::TickAxes(view, axes); }
  CMainFrame* frame;
  CPmoveView* view = nullptr;
};

KVT_FORK_TEST(Parvix7CmdTestOnTheCard, Row37MovesAxisOneAndRow141ShowsWhereItIs) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  CmdTest t(run);
  t.Run(37);  // con_pmove(1,10000)
  ASSERT_TRUE(Sim().RunUntil([] { return Idle(1) && Sim().Axis(1).PulsesEmitted().total > 0; }, kLongEnough)) << Did(1);
  EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, 10000u);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 10000);
  EXPECT_EQ(Sim().Axis(2).PulsesEmitted().total, 0u);
  t.Run(141);  // get_abs_pos(1,&)
  EXPECT_EQ(t.Cell(141, 2), "10000.000000");
  // The status lines: the card's positions and counts for axes 1 to 4.
  ASSERT_TRUE(t.view->TickTimer(kCmdTestTimer));
  const auto text = [&t](int id) { return static_cast<QLabel*>(Ctl(t.view, id))->text().toStdString(); };
  EXPECT_EQ(text(IDC_STATUS_POSITION), kvttest::StatusLine({"10000.0", "0.0", "0.0", "0.0"}, 15));
  EXPECT_EQ(text(IDC_STATUS_SPEED), kvttest::StatusLine({"0.0", "0.0", "0.0", "0.0"}, 15));
  std::vector<std::string> counts;
  for (int a = 1; a <= 4; ++a) counts.push_back(std::to_string(Sim().Axis(a).EncoderCounter()));
  EXPECT_EQ(text(IDC_STATUS_ENCODER), kvttest::StatusLine(counts, 15));
  // Zero clears every axis's position on the card.
  ClickNow(Ctl(t.view, IDC_ZERO));
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(Sim().Axis(a).PositionCounter(), 0) << "axis " << a;
  t.Run(141);
  EXPECT_EQ(t.Cell(141, 2), "0.000000");
}

KVT_FORK_TEST(Parvix7CmdTestOnTheCard, RowsShowTheCardsEncoderVersionsAndSetItsOutput) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  CmdTest t(run);
  ASSERT_TRUE(Sim().Axis(1).AddEncoderCounts(-4321));
  ASSERT_NE(Sim().Axis(1).EncoderCounter(), 0);
  t.Run(143);  // get_encoder(1,&)
  EXPECT_EQ(t.Cell(143, 2), QString::number(Sim().Axis(1).EncoderCounter()));
  t.Run(164);
  EXPECT_EQ(QStringList({t.Cell(164, 1), t.Cell(164, 2), t.Cell(164, 3)}), QStringList({"1", "0", "19"}));
  t.Run(165);
  EXPECT_EQ(QStringList({t.Cell(165, 1), t.Cell(165, 2), t.Cell(165, 3)}), QStringList({"1", "0", "4"}));
  t.Run(166);
  EXPECT_EQ(QStringList({t.Cell(166, 2), t.Cell(166, 3), t.Cell(166, 4), t.Cell(166, 5)}),
            QStringList({"0", "1", "0", "0"}));
  // Row 87, outport_bit(1,1,0): output 1 on (its bit low) at the click's clock.
  Sim().Advance(std::chrono::milliseconds(5));
  const size_t changes = Sim().Card(1).OutputHistory().size();
  t.list->SetItemText(86, 4, "1");
  t.Run(87);
  EXPECT_FALSE(Sim().Card(1).OutputOn(1));
  t.list->SetItemText(86, 4, "0");
  t.Run(87);
  EXPECT_TRUE(Sim().Card(1).OutputOn(1));
  EXPECT_EQ(Sim().Card(1).Outputs() & 1u, 0u);
  const auto history = Sim().Card(1).OutputHistory();
  ASSERT_GT(history.size(), changes);
  EXPECT_EQ(history.back().clock, Sim().NowClocks());
}

KVT_FORK_TEST(Parvix7CmdTestOnTheCard, StopAfterAFastMoveDeceleratesAndAfterAConstantMoveStopsAtOnce) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  CmdTest t(run);
  const struct {
    int row;
    StopCause cause;
  } cases[] = {{41, StopCause::Decelerated}, {37, StopCause::RunCleared}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "序号 " << c.row);
    t.Run(c.row);
    ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).State() == Motion::Running; }, kLongEnough)) << Did(1);
    PressToStop(Ctl(t.view, IDC_STOP), c.cause);
  }
}

KVT_FORK_TEST(Parvix7CmdTestOnTheCard, EveryRunnableRowRunsInTurnWithItsDefaults) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  CmdTest t(run);
  for (int number = 1; number <= kCmdTestRowCount; ++number) {
    SCOPED_TRACE(testing::Message() << "序号 " << number);
    t.Run(number);
    Sim().Advance(std::chrono::milliseconds(20));
  }
  // The program still answers: the last rows wrote their cells, the status lines still read.
  EXPECT_EQ(t.Cell(164, 3), "19");
  EXPECT_TRUE(t.view->TickTimer(kCmdTestTimer));
  Sim().RunUntil([] { return false; }, std::chrono::milliseconds(200));
}

KVT_FORK_TEST(Parvix7PmoveOnTheCard, AFastMoveOfTwoAxesRunsTheProfilesSpeedsAndAcceleration) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  Pmove p(run);
  p.Tick({1, 2});
  kvttest::Click(p.C(IDC_PM_PROFILED));
  ClickNow(p.C(IDC_PM_START));
  for (int a = 1; a <= 2; ++a) {
    SCOPED_TRACE(testing::Message() << "axis " << a);
    const kvtsim::MoveInfo m = Sim().Axis(a).CurrentMove();
    EXPECT_EQ(m.kind, kvtsim::MoveKind::Profiled);
    EXPECT_EQ(m.count, 100u);
    EXPECT_EQ(m.direction, 1);
    EXPECT_TRUE(Near(m.startPps, 20.0)) << m.startPps;
    EXPECT_TRUE(Near(m.drivePps, 100.0)) << m.drivePps;
    EXPECT_TRUE(Near(m.accelPps2, 100.0)) << m.accelPps2;
  }
  // Mid-move: the status lines and a picture.
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).PhysicalPosition() >= 40; }, kLongEnough));
  ASSERT_TRUE(p.view->TickTimer(kPmoveTimer));
  const auto text = [&p](int id) { return static_cast<QLabel*>(p.C(id))->text().toStdString(); };
  std::vector<std::string> positions, counts;
  for (int a = 1; a <= 4; ++a) {
    positions.push_back(QString::number(static_cast<double>(Sim().Axis(a).PositionCounter()), 'f', 1).toStdString());
    counts.push_back(std::to_string(Sim().Axis(a).EncoderCounter()));
  }
  EXPECT_EQ(text(IDC_PM_STATUS_POSITION), kvttest::StatusLine(positions, 15));
  EXPECT_EQ(text(IDC_PM_STATUS_ENCODER), kvttest::StatusLine(counts, 16));
  EXPECT_NE(text(IDC_PM_STATUS_SPEED), kvttest::StatusLine({"0.0", "0.0", "0.0", "0.0"}, 15));
  kvttest::SaveScreenshot(p.frame, "parvix7_pmove_moving");
  ASSERT_TRUE(Sim().RunUntil([] { return Idle(1) && Idle(2); }, kLongEnough));
  for (int a = 1; a <= 4; ++a) {
    EXPECT_EQ(Sim().Axis(a).PulsesEmitted().total, a <= 2 ? 100u : 0u) << "axis " << a;
  }
}

KVT_FORK_TEST(Parvix7PmoveOnTheCard, SuddenStopStopsAtOnceAndDecelStopRampsDown) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  Pmove p(run);
  p.Tick({1});
  kvttest::Retype(p.C(IDC_PM_INCREMENT), "1000000");
  kvttest::Retype(p.C(IDC_PM_LOW_SPEED), "100");
  kvttest::Retype(p.C(IDC_PM_HIGH_SPEED), "5000");
  kvttest::Retype(p.C(IDC_PM_ACCEL), "20000");
  kvttest::Click(p.C(IDC_PM_PROFILED));
  const struct {
    int button;
    StopCause cause;
  } cases[] = {{IDC_PM_SUDDEN_STOP, StopCause::RunCleared}, {IDC_PM_DECEL_STOP, StopCause::Decelerated}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    ClickNow(p.C(IDC_PM_START));
    ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).State() == Motion::Running; }, kLongEnough));
    PressToStop(p.C(c.button), c.cause);
  }
}

KVT_FORK_TEST(Parvix7PmoveOnTheCard, HomingTowardTheHomeSensorStopsThere) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  Pmove p(run);
  p.Tick({1});
  kvttest::Retype(p.C(IDC_PM_INCREMENT), "1000");
  kvttest::Retype(p.C(IDC_PM_LOW_SPEED), "2000");
  ClickNow(p.C(IDC_PM_START));
  ASSERT_TRUE(Sim().RunUntil([] { return Idle(1) && Sim().Axis(1).PulsesEmitted().total > 0; }, kLongEnough));
  ASSERT_EQ(Sim().Axis(1).PhysicalPosition(), 1000);
  const size_t stops = Sim().Axis(1).Stops().size();
  kvttest::Click(p.C(IDC_PM_NEGATIVE));
  ClickNow(p.C(IDC_PM_HOME));
  ASSERT_TRUE(Sim().RunUntil([] { return Idle(1); }, kLongEnough));
  const auto all = Sim().Axis(1).Stops();
  ASSERT_EQ(all.size(), stops + 1);
  EXPECT_EQ(all.back().cause, StopCause::Home);
  EXPECT_LE(all.back().position, kHomeHigh);
  EXPECT_GE(all.back().position, kHomeHigh - 2) << "stopped where the sensor begins";
  // Zero clears the card's position counters, once the worker has closed the homing.
  Sim().Advance(std::chrono::milliseconds(50));
  ClickNow(p.C(IDC_PM_ZERO));
  ASSERT_TRUE(p.view->TickTimer(kPmoveTimer));
  EXPECT_EQ(static_cast<QLabel*>(p.C(IDC_PM_STATUS_POSITION))->text().toStdString(),
            kvttest::StatusLine({"0.0", "0.0", "0.0", "0.0"}, 15));
  EXPECT_EQ(Sim().Axis(1).PositionCounter(), 0);
}

KVT_FORK_TEST(Parvix7Screenshots, TheCommandTestViewWithAResultAndAnOpenEditor) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  WireInputsIdle();
  CmdTest t(run);
  t.frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(t.frame));
  t.Run(164);
  ASSERT_TRUE(t.view->TickTimer(kCmdTestTimer));
  t.list->scrollToItem(t.list->item(150, 0));
  t.Run(149);
  kvttest::ClickCell(t.list, 160, 3);
  ASSERT_NE(kvttest::EditorWindow(), nullptr);
  QTest::keyClicks(kvttest::EditorWindow(), "12");
  kvttest::SaveScreenshot(t.frame, "parvix7_cmd_test");
}

}  // namespace
