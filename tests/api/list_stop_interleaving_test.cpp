// List stops that land inside the worker's play of one record, made there on purpose: right
// after the record was taken (before the interpreter's reset of it), or from a second thread
// while the record is about to build into the contour. The record of a suddenly stopped list
// leaves nothing in the contour, so the next contour plays to its exact end; a record a
// decelerating stop caught does not play on. One simulated card under the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "card/card_system.h"
#include "contour_test_lists.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"
#include "trajectory/contour_lock.h"
#include "trajectory/host_list_player.h"
#include "trajectory/lookahead_path.h"
#include "trajectory/segment_ring.h"

namespace {

using kvttest::Sim;

constexpr auto kLongest = std::chrono::seconds(30);
// The lookahead variant of a code carries this bit.
constexpr uint32_t kLookaheadCodeBit = 0x40;

// The stop to make, and the interpreter reset (counting from 1) or the line build call at
// which to make it; 0: none.
std::atomic<int (*)()> theStop{nullptr};
std::atomic<int> resetsToStop{0};
std::atomic<int> lineBuildsToStop{0};
std::atomic<int> stopsMade{0};

// Counts down; true once, at the call that reaches 0.
bool Reached(std::atomic<int>& left) {
  int n = left.load();
  while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

// The record has been taken; the stop comes before the interpreter resets for it.
void ResetAfterStop() {
  if (Reached(resetsToStop)) {
    stopsMade++;  // before the stop: the test sees the list end once the stop is made
    theStop.load()();
  }
  theMotionInterpreter.ResetForCommand();
}

// The interpreter has looked at its abort; a second thread stops the list while the worker
// holds the contour, so the stop's contour reset is left to the worker.
int BuildAfterStop(ListRecord* record) {
  if ((record->code & ~kLookaheadCodeBit) == CON_LINE2 && Reached(lineBuildsToStop)) {
    stopsMade++;
    ContourGuard hold(ContourLock());
    std::thread other([] { theStop.load()(); });
    other.join();
  }
  return ExecuteLookaheadRecord(record);
}

void PlugStops() {
  HostListPlayer player = MotionInterpreterPlayer();
  player.resetForCommand = ResetAfterStop;
  theCardSystem.Scheduler().SetHostPlayer(player);
  HostPlannerSeams seams = theMotionInterpreter.Seams();
  seams.executeLookahead = BuildAfterStop;
  theMotionInterpreter.SetSeams(seams);
}

bool ListEnded() { return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest); }

KVT_FORK_TEST(ListStopInterleaving, SuddenStopInsideARecordLeavesNothingInTheContour) {
  kvttest::StartUp(1);
  PlugStops();
  struct Case {
    const char* name;
    int resets;      // the stop at this reset
    int lineBuilds;  // or at this line build call
  };
  // Records: start, profile, accel, then a line and an arc each; a line takes several builds.
  const Case cases[] = {
      {"taken, before its reset: the first line", 4, 0},
      {"taken, before its reset: a later line", 8, 0},
      {"building, from another thread: the first line", 0, 1},
      {"building, from another thread: a later line", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int made = stopsMade.load();
    theStop = sudden_stop_list;
    resetsToStop = c.resets;
    lineBuildsToStop = c.lineBuilds;
    kvttest::SendSquareContour(4000, 4);
    ASSERT_TRUE(ListEnded());
    ASSERT_EQ(stopsMade.load(), made + 1) << "the stop was not made";
    // A contour reset the stop left to the worker is made on its next entry.
    EXPECT_TRUE(Sim().RunUntil(LookaheadRingEmpty, kLongest)) << "the stopped list left segments in the ring";
    ASSERT_TRUE(Sim().RunUntil(kvttest::ContourAxesAtRest, kLongest));
    // The next contour plays to its exact end.
    const int64_t x = Sim().Axis(1).PhysicalPosition(), y = Sim().Axis(2).PhysicalPosition();
    kvttest::SendShortContour();
    ASSERT_TRUE(ListEnded()) << "the next contour did not end";
    EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), x + kvttest::kShortContourX);
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), y + kvttest::kShortContourY);
  }
}

KVT_FORK_TEST(ListStopInterleaving, DecelStopBeforeARecordsResetStillStopsIt) {
  kvttest::StartUp(1);
  PlugStops();
  theStop = decel_stop_list;
  resetsToStop = 2;
  const int64_t x = Sim().Axis(1).PhysicalPosition();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  ASSERT_EQ(con_pmove(1, 20000.0), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(ListEnded());
  ASSERT_EQ(stopsMade.load(), 1) << "the stop was not made";
  ASSERT_TRUE(Sim().RunUntil(kvttest::ContourAxesAtRest, kLongest));
  // The second move was taken as the stop came: it ends at once instead of playing its length.
  EXPECT_LE(Sim().Axis(1).PhysicalPosition(), x + 1000);
}

}  // namespace
