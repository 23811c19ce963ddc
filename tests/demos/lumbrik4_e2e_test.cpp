// Lumbrik4 on the library and one simulated card under the virtual clock: each example's list
// plays back to where it started, the trace passes the outline's vertices, and Start while the
// list plays sends nothing.
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include "KVT6430.h"
#include "lumbrik4_dlg.h"
#include "lumbrik4_examples.h"
#include "support/dialog_e2e.h"
#include "support/dialog_programs.h"
#include "support/forked_test.h"
#include "support/program_run.h"
#include "ui/gdi_canvas.h"

namespace {

using namespace lumbrik4;
using kvttest::DemoSim;
using kvttest::ClickNow;
using namespace std::chrono_literals;

constexpr int kTraceReach = 2;  // pixels: the trace's chords between ticks cut the corners by less
constexpr QRgb kYellow = 0xffff00;

bool TraceNear(const QImage& image, QPoint p) {
  for (int dy = -kTraceReach; dy <= kTraceReach; ++dy) {
    for (int dx = -kTraceReach; dx <= kTraceReach; ++dx) {
      if ((image.pixel(p + QPoint(dx, dy)) & 0xffffff) == kYellow) return true;
    }
  }
  return false;
}

// Starts the example in the mode and plays it to its end; the trace's vertices then checked.
void PlayExample(CLumbrik4Dlg& dlg, int exampleId, int modeId, std::chrono::seconds max) {
  ClickNow(&dlg, exampleId);
  ClickNow(&dlg, modeId);
  ClickNow(&dlg, IDC_START);
  bool left = false;  // the axes have moved away from the start
  ASSERT_TRUE(kvttest::RunWithTimer(
      dlg,
      [&] {
        left = left || DemoSim().Axis(1).PhysicalPosition() != 0 || DemoSim().Axis(2).PhysicalPosition() != 0;
        return left && check_done(0) == 0;
      },
      max))
      << "axes at " << DemoSim().Axis(1).PhysicalPosition() << ", " << DemoSim().Axis(2).PhysicalPosition();
  DemoSim().Advance(10ms);
  EXPECT_EQ(check_done(0), 0);
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), 0);
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), 0);
  dlg.TickTimer(kDemoTimer);
  double x = 0, y = 0;
  for (const ExampleMove& m : ExampleMoves(dlg.example)) {
    if (m.arc) {
      x += 2 * m.x;  // a half turn ends opposite its start across the centre
      y += 2 * m.y;
    } else {
      x += m.x;
      y += m.y;
    }
    const QPoint p = MapPosition(dlg.example, x, y);
    EXPECT_TRUE(TraceNear(dlg.Canvas()->Image(), p)) << "vertex at " << x << ", " << y << " = " << p.x() << "," << p.y();
  }
}

// The program started, the example played to its end, then a picture of the window (none for "").
void StartAndPlay(int exampleId, int modeId, const char* screenshot) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CLumbrik4Dlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  PlayExample(*dlg, exampleId, modeId, 120s);
  if (*screenshot) kvttest::SaveScreenshot(dlg.get(), screenshot);
}

KVT_FORK_TEST(Lumbrik4OnTheCard, ExampleOneBatchPlaysTheStar) {
  StartAndPlay(IDC_EXAMPLE1, IDC_BATCH, "lumbrik4_example1");
}

KVT_FORK_TEST(Lumbrik4OnTheCard, ExampleTwoBatchPlaysTheFigure) {
  StartAndPlay(IDC_EXAMPLE2, IDC_BATCH, "lumbrik4_example2");
}

KVT_FORK_TEST(Lumbrik4OnTheCard, ExampleTwoLookaheadPlaysTheFigure) {
  StartAndPlay(IDC_EXAMPLE2, IDC_LOOKAHEAD, "lumbrik4_example2_lookahead");
}

KVT_FORK_TEST(Lumbrik4OnTheCard, ExampleOneLookaheadPlaysTheStar) {
  StartAndPlay(IDC_EXAMPLE1, IDC_LOOKAHEAD, "");
}

KVT_FORK_TEST(Lumbrik4OnTheCard, PauseHoldsResumeFinishesSuddenStopEnds) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CLumbrik4Dlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  ClickNow(dlg.get(), IDC_START);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return DemoSim().Axis(1).PhysicalPosition() > 3000; }, 10s));
  ClickNow(dlg.get(), IDC_PAUSE);
  kvttest::RunWithTimer(*dlg, [] { return false; }, 1s);
  const int64_t x = DemoSim().Axis(1).PhysicalPosition(), y = DemoSim().Axis(2).PhysicalPosition();
  kvttest::RunWithTimer(*dlg, [] { return false; }, 2s);
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), x) << "paused";
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), y) << "paused";
  EXPECT_NE(check_done(0), 0) << "a paused list is still active";
  ClickNow(dlg.get(), IDC_RESUME);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return check_done(0) == 0; }, 120s));
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), 0);
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), 0);
  // A sudden stop ends the next run where it is.
  ClickNow(dlg.get(), IDC_START);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return DemoSim().Axis(1).PhysicalPosition() > 3000; }, 10s));
  ClickNow(dlg.get(), IDC_SUDDEN_STOP);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return check_done(0) == 0; }, 1s));
  const int64_t stoppedAt = DemoSim().Axis(1).PhysicalPosition();
  kvttest::RunWithTimer(*dlg, [] { return false; }, 1s);
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), stoppedAt);
  EXPECT_GT(stoppedAt, 3000);
  EXPECT_LT(stoppedAt, 10000);
}

KVT_FORK_TEST(Lumbrik4OnTheCard, StartWhileTheListPlaysSendsNothing) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CLumbrik4Dlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  ClickNow(dlg.get(), IDC_START);
  kvttest::RunWithTimer(*dlg, [] { return DemoSim().Axis(1).PhysicalPosition() > 5000; }, 10s);
  ASSERT_NE(check_done(0), 0);
  const uint64_t mark = DemoSim().trace().Mark();
  const double at = DemoSim().Axis(1).PhysicalPosition();
  // Another example chosen changes only the text and the outline; Start does nothing.
  ClickNow(dlg.get(), IDC_EXAMPLE2);
  ClickNow(dlg.get(), IDC_START);
  EXPECT_EQ(dlg->traceStart, 0);
  EXPECT_TRUE(DemoSim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).WritesOnly().Records().empty())
      << "the second Start reached the card";
  double pos = 0;
  get_abs_pos(1, &pos);
  EXPECT_GE(pos, at) << "positions were not reset";
  ClickNow(dlg.get(), IDC_EXAMPLE1);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return check_done(0) == 0; }, 120s));
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), 0);
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), 0);
}

}  // namespace
