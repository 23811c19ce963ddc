// Contours stopped, paused and resumed from a second program thread while the worker plays them
// on the real clock: no deadlock, no report under the sanitizers, and after every stop a new
// contour plays to its exact end. One simulated card, a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr auto kLongest = std::chrono::seconds(60);
constexpr int kRounds = 12;

bool ListEnded() {
  return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest);
}

void SendContour(int32_t side) {
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(c_set_vector_profile(2000, 60000, 2000000), 0);
  ASSERT_EQ(c_set_max_accel(2000000), 0);
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(con_line2(1, i % 2 == 0 ? side : 0, 2, i % 2 == 0 ? 0 : side), 0);
    ASSERT_EQ(arc_center(1, 2, -side / 4.0, 0, 90), 0);
  }
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
}

KVT_FORK_TEST(ContourStops, StopsFromAnotherThreadLeaveNothingThatReplays) {
  kvttest::StartOneCard();
  for (int round = 0; round < kRounds; ++round) {
    SendContour(4000);
    std::atomic<bool> done{false};
    // The other thread acts once the card has begun the contour.
    std::thread other([&] {
      while (!done.load() && Sim().Card(1).Packets().empty()) std::this_thread::yield();
      switch (round % 4) {
        case 0:
          sudden_stop_list();
          break;
        case 1:
          decel_stop_list();
          break;
        case 2:
          move_pause_list();
          move_resume_list();
          break;
        default:
          move_pause_list();
          sudden_stop_list();
          break;
      }
    });
    const bool ended = ListEnded();
    done.store(true);
    other.join();
    ASSERT_TRUE(ended) << "round " << round;
  }
  // A last contour plays to its end from wherever the stops left the axes.
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).SpeedPps() == 0.0 && Sim().Axis(2).SpeedPps() == 0.0; },
                             kLongest));
  const int64_t x = Sim().Axis(1).PhysicalPosition(), y = Sim().Axis(2).PhysicalPosition();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(c_set_vector_profile(2000, 60000, 2000000), 0);
  ASSERT_EQ(c_set_max_accel(2000000), 0);
  ASSERT_EQ(con_line2(1, 3000, 2, -1000), 0);
  ASSERT_EQ(con_line2(1, -1000, 2, 0), 0);
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(ListEnded());
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), x + 2000);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), y - 1000);
}

}  // namespace
