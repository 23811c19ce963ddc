// Parvix7's DXF view and I/O test view on the library and one simulated card: the sample plate
// run as a batch list passes every rounded vertex and ends at the sum of its moves with the dot
// on the card's position; pause, resume and stop; the lamps show the card's inputs, the buttons
// switch its outputs, an unchecked limit lets a move pass; on the demo's card the sample runs once
// high level active is chosen. No handler waits for card time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>

#include "KVT6430.h"
#include "dxf_view.h"
#include "io_test_view.h"
#include "kvtsim/simulator.h"
#include "main_frame.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "support/forked_test.h"
#include "support/program_run.h"

namespace {

using kvttest::Click;
using kvttest::Ctl;
using kvttest::Parvix7Run;
using Point = std::pair<int64_t, int64_t>;

constexpr auto kLongest = std::chrono::seconds(120);

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
Point CardPosition() { return {Sim().Axis(1).PositionCounter(), Sim().Axis(2).PositionCounter()}; }
bool ListEnded() { return check_done(0) == 0; }

// Clicks a control and checks that the handler did not wait for card time.
void ClickNow(QWidget* view, int id) {
  const uint64_t clock = Sim().NowClocks();
  Click(Ctl(view, id));
  EXPECT_EQ(Sim().NowClocks(), clock) << "control " << id << " waited for card time";
}

int64_t Rounded(double x) { return x < 0 ? static_cast<int64_t>(x - 0.5) : static_cast<int64_t>(x + 0.5); }

// Where each move of a start ends on the card: the running sum of the moves, each rounded alone.
std::vector<Point> VertexPulses(const CDxfView& v) {
  std::vector<Point> out;
  double lx = v.lastX, ly = v.lastY;
  Point at{0, 0};
  auto move = [&](double x, double y) {
    at.first += Rounded(v.pulsesPerMm * (x - lx));
    at.second += Rounded(v.pulsesPerMm * (y - ly));
    lx = x;
    ly = y;
    out.push_back(at);
  };
  // The start point first: the run begins there.
  const DxfNode& n0 = v.nodes[0];
  lx = n0.type == SK_NODE_LINE ? n0.x1 : n0.xs[0];
  ly = n0.type == SK_NODE_LINE ? n0.y1 : n0.ys[0];
  for (const DxfNode& n : v.nodes) {
    if (n.type == SK_NODE_LINE) {
      move(n.x1, n.y1);
      move(n.x2, n.y2);
    } else {
      for (int i = 0; i < n.vertexCount; ++i) move(n.xs[i], n.ys[i]);
      if (n.closed) move(n.xs[0], n.ys[0]);
    }
  }
  return out;
}

// Every input of the card inactive at the program's logic (low level active): the simulated
// card's inputs otherwise rest at the low level.
void InputsInactive() {
  for (int a = 1; a <= 4; ++a) {
    ASSERT_TRUE(Sim().Axis(a).SetLimit(+1, false));
    ASSERT_TRUE(Sim().Axis(a).SetLimit(-1, false));
    ASSERT_TRUE(Sim().Axis(a).SetHome(false));
    ASSERT_TRUE(Sim().Axis(a).SetSlowDown(false));
  }
  ASSERT_TRUE(Sim().Card(1).SetAlarm(false));
  for (int n = 1; n <= kGeneralInputCount; ++n) ASSERT_TRUE(Sim().Card(1).SetInput(n, false));
}

// The program with the sample plate loaded in the DXF view and the batch mode chosen.
CDxfView* LoadPlate(Parvix7Run& run) {
  auto* view = qobject_cast<CDxfView*>(run.app->MainFrame()->ActiveView());
  if (!view) return nullptr;
  run.ui.files.push_back(QStringLiteral(PARVIX7_SAMPLES "/plate.dxf"));
  ClickNow(view, IDC_DXF_OPEN);
  Click(Ctl(view, IDC_DXF_BATCH));
  return view;
}

// The sample plate started in batch mode and played until axis 1 is 3000 pulses on its way
// (null when any step failed).
CDxfView* StartPlateAndPlayAWhile(Parvix7Run& run) {
  if (!run.initialised) return nullptr;
  InputsInactive();
  CDxfView* view = LoadPlate(run);
  if (!view) return nullptr;
  ClickNow(view, IDC_DXF_START);
  const bool on_its_way =
      Sim().RunUntil([] { return std::abs(Sim().Axis(1).PositionCounter()) > 3000; }, kLongest);
  return on_its_way ? view : nullptr;
}

// Runs the sample in the mode's radio and checks every vertex, the end and the dot.
void RunTheSample(int modeRadio) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  InputsInactive();
  CDxfView* view = LoadPlate(run);
  ASSERT_NE(view, nullptr);
  Click(Ctl(view, modeRadio));
  ASSERT_EQ(view->nodeCount, 2);
  ASSERT_TRUE(run.ui.messages.empty());
  ClickNow(view, IDC_DXF_START);
  const std::vector<Point> vertices = VertexPulses(*view);
  ASSERT_GT(vertices.size(), 20u);
  // Every position the card shows on the way; each move ends on a slice's end.
  std::set<Point> seen{CardPosition()};
  ASSERT_TRUE(Sim().RunUntil(
      [&] {
        seen.insert(CardPosition());
        return ListEnded();
      },
      kLongest));
  for (size_t i = 0; i < vertices.size(); ++i) {
    EXPECT_TRUE(seen.count(vertices[i])) << "vertex " << i << " at " << vertices[i].first << "," << vertices[i].second;
  }
  EXPECT_EQ(CardPosition(), vertices.back());
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), vertices.back().first);
  // The read-out and the dot follow the card.
  ASSERT_TRUE(view->TickTimer(kDxfTimer));
  EXPECT_EQ(view->axisPos1, static_cast<double>(vertices.back().first));
  EXPECT_EQ(view->axisPos2, static_cast<double>(vertices.back().second));
  EXPECT_EQ(static_cast<QLineEdit*>(Ctl(view, IDC_DXF_X_POS))->text().toLongLong(), vertices.back().first);
  EXPECT_DOUBLE_EQ(view->dotX, vertices.back().first / 100.0 * view->scale + view->originX);
  EXPECT_DOUBLE_EQ(view->dotY, view->originY - vertices.back().second / 100.0 * view->scale);
}

KVT_FORK_TEST(DxfViewOnTheCard, TheSampleInBatchModePassesEveryVertexAndEndsAtTheSum) { RunTheSample(IDC_DXF_BATCH); }

KVT_FORK_TEST(DxfViewOnTheCard, TheSampleInLookaheadModePassesEveryVertexAndEndsAtTheSum) {
  RunTheSample(IDC_DXF_LOOKAHEAD);
}

// The card scripts/demo runs on: home sensors at -50..50 and limits at +-1,000,000 pulses, the
// other inputs at rest; with high level active chosen in the I/O view the sample runs to its end.
KVT_FORK_TEST(DxfViewOnTheCard, OnTheDemosCardTheSampleRunsAtHighLevelActive) {
  kvtsim::SimConfig config = Sim().Config();
  config.sensors = kvtsim::SensorPreset::Demo;
  ASSERT_TRUE(Sim().Configure(config));
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  CDxfView* view = LoadPlate(run);
  ASSERT_NE(view, nullptr);
  const Point end = VertexPulses(*view).back();
  run.app->MainFrame()->Action(ID_VIEW_IOTEST)->trigger();
  auto* io = qobject_cast<CIOTestView*>(run.app->MainFrame()->ActiveView());
  ASSERT_NE(io, nullptr);
  ClickNow(io, IDC_IO_HIGH_ACTIVE);
  run.app->MainFrame()->Action(ID_VIEW_DXF)->trigger();
  view = qobject_cast<CDxfView*>(run.app->MainFrame()->ActiveView());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->nodeCount, 2) << "the drawing survives the view switches";
  ClickNow(view, IDC_DXF_START);
  ASSERT_TRUE(Sim().RunUntil(ListEnded, kLongest));
  EXPECT_EQ(CardPosition(), end);
}

KVT_FORK_TEST(DxfViewOnTheCard, PauseHoldsAndResumeEndsExactly) {
  Parvix7Run run;
  CDxfView* view = StartPlateAndPlayAWhile(run);
  ASSERT_NE(view, nullptr);
  const Point end = VertexPulses(*view).back();
  ClickNow(view, IDC_DXF_PAUSE);
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).SpeedPps() == 0.0 && Sim().Axis(2).SpeedPps() == 0.0; },
                             kLongest));
  const Point held = CardPosition();
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(CardPosition(), held) << "moved while paused";
  EXPECT_EQ(check_done(0), 1) << "a paused list is still active";
  // A start while the list is held does nothing.
  ClickNow(view, IDC_DXF_START);
  EXPECT_EQ(run.app->MainFrame()->statusBar()->currentMessage(), QString::fromUtf8(kMsgListRunning));
  ClickNow(view, IDC_DXF_RESUME);
  ASSERT_TRUE(Sim().RunUntil(ListEnded, kLongest));
  EXPECT_EQ(CardPosition(), end);
}

KVT_FORK_TEST(DxfViewOnTheCard, StopEndsTheList) {
  Parvix7Run run;
  CDxfView* view = StartPlateAndPlayAWhile(run);
  ASSERT_NE(view, nullptr);
  const Point end = VertexPulses(*view).back();
  ClickNow(view, IDC_DXF_STOP);
  ASSERT_TRUE(Sim().RunUntil(ListEnded, kLongest));
  const Point stopped = CardPosition();
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(CardPosition(), stopped);
  EXPECT_NE(stopped, end);
  // The next start runs the drawing again from where the axes are, counted from 0.
  ClickNow(view, IDC_DXF_START);
  EXPECT_EQ(CardPosition(), (Point{0, 0}));
  ASSERT_TRUE(Sim().RunUntil(ListEnded, kLongest));
  EXPECT_EQ(CardPosition(), end);
}

KVT_FORK_TEST(DxfViewOnTheCard, ScreenshotMidRun) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  InputsInactive();
  CDxfView* view = LoadPlate(run);
  ASSERT_NE(view, nullptr);
  ClickNow(view, IDC_DXF_START);
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(2).PositionCounter() > 4000; }, kLongest));
  ClickNow(view, IDC_DXF_PAUSE);
  ASSERT_TRUE(view->TickTimer(kDxfTimer));
  QApplication::processEvents();
  kvttest::SaveScreenshot(run.app->MainFrame(), "parvix7_dxf_run");
  ClickNow(view, IDC_DXF_STOP);
}

constexpr uint32_t kSignalConfig = 528;  // card register: input logic and enables

// The I/O view, with high level active chosen: the simulated card's inputs rest low, inactive.
CIOTestView* OpenIoView(Parvix7Run& run) {
  run.app->MainFrame()->Action(ID_VIEW_IOTEST)->trigger();
  auto* view = qobject_cast<CIOTestView*>(run.app->MainFrame()->ActiveView());
  if (!view) return nullptr;
  ClickNow(view, IDC_IO_HIGH_ACTIVE);
  // The logic bits of the four channels' slow-down, limits and home, and the alarm's.
  const uint32_t config = Sim().Card(1).Register(kSignalConfig);
  for (int k = 0; k < 4; ++k) {
    for (int bit : {6, 8, 10}) EXPECT_NE(config & (1u << (6 * k + bit)), 0u) << "channel " << k + 1 << " bit " << bit;
  }
  EXPECT_NE(config & (1u << 30), 0u) << "alarm logic";
  return view;
}

KVT_FORK_TEST(IoViewOnTheCard, LampsShowTheCardsInputs) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  CIOTestView* view = OpenIoView(run);
  ASSERT_NE(view, nullptr);
  const uint64_t clock = Sim().NowClocks();
  ASSERT_TRUE(view->TickTimer(kIoTimer));
  EXPECT_EQ(view->Lamp(kGeneralInputLampIds[2])->State(), kLampGreen);
  EXPECT_EQ(view->Lamp(kHomeLampIds[1])->State(), kLampGreen);
  ASSERT_TRUE(Sim().Card(1).SetInput(3, true));
  ASSERT_TRUE(Sim().Axis(2).SetHome(true));
  ASSERT_TRUE(view->TickTimer(kIoTimer));
  EXPECT_EQ(Sim().NowClocks(), clock) << "the lamps waited for card time";
  for (int n = 1; n <= kGeneralInputCount; ++n) {
    EXPECT_EQ(view->Lamp(kGeneralInputLampIds[n - 1])->State(), n == 3 ? kLampRed : kLampGreen) << "input " << n;
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(view->Lamp(kHomeLampIds[k])->State(), k == 1 ? kLampRed : kLampGreen) << "home " << k + 1;
    EXPECT_EQ(view->Lamp(kPosLimitLampIds[k])->State(), kLampGreen);
  }
  EXPECT_EQ(view->Lamp(IDC_IO_ALARM_LAMP)->State(), kLampGreen);
  // Output 5 on, so the screenshot shows a green button too.
  ClickNow(view, kOutputButtonIds[4]);
  QApplication::processEvents();
  kvttest::SaveScreenshot(run.app->MainFrame(), "parvix7_io_test");
}

KVT_FORK_TEST(IoViewOnTheCard, ButtonsSwitchTheCardsOutputs) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  CIOTestView* view = OpenIoView(run);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(Sim().Card(1).OutputOn(5));
  ClickNow(view, kOutputButtonIds[4]);
  EXPECT_TRUE(Sim().Card(1).OutputOn(5));
  EXPECT_EQ(Sim().Card(1).Outputs(), 0xffffffu & ~(1u << 4));
  ClickNow(view, kOutputButtonIds[4]);
  EXPECT_FALSE(Sim().Card(1).OutputOn(5));
  ClickNow(view, kOutputButtonIds[23]);
  EXPECT_TRUE(Sim().Card(1).OutputOn(24));
}

KVT_FORK_TEST(IoViewOnTheCard, AnUncheckedLimitLetsAMovePass) {
  Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  CIOTestView* view = OpenIoView(run);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Sim().Axis(1).SetLimit(+1, true));
  view->TickTimer(kIoTimer);
  EXPECT_EQ(view->Lamp(kPosLimitLampIds[0])->State(), kLampRed);
  // Enabled, the active limit stops the move at once.
  con_pmove(1, 1000);
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, kLongest));
  EXPECT_EQ(Sim().Axis(1).PositionCounter(), 0);
  ClickNow(view, 1026);
  EXPECT_FALSE(static_cast<QCheckBox*>(Ctl(view, 1026))->isChecked());
  EXPECT_EQ(theLimitEnable[0], 0);
  con_pmove(1, 1000);
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, kLongest));
  EXPECT_EQ(Sim().Axis(1).PositionCounter(), 1000);
}

}  // namespace
