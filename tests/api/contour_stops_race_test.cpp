// Contours stopped, paused and resumed from a second program thread while the worker plays them
// on the real clock: no deadlock, no report under the sanitizers, and after every stop a new
// contour plays to its exact end. One simulated card, a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KVT6430.h"
#include "contour_test_lists.h"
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

KVT_FORK_TEST(ContourStops, StopsFromAnotherThreadLeaveNothingThatReplays) {
  kvttest::StartOneCard();
  for (int round = 0; round < kRounds; ++round) {
    kvttest::SendSquareContour(4000, 6);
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
          // A resume is refused while a list axis still ramps into the pause: it is made from
          // this thread whenever both are at rest, until the list has played on to its end.
          move_pause_list();
          while (!done.load()) {
            if (kvttest::ContourAxesAtRest()) move_resume_list();
            std::this_thread::yield();
          }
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
  ASSERT_TRUE(Sim().RunUntil(kvttest::ContourAxesAtRest, kLongest));
  const int64_t x = Sim().Axis(1).PhysicalPosition(), y = Sim().Axis(2).PhysicalPosition();
  kvttest::SendShortContour();
  ASSERT_TRUE(ListEnded());
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), x + kvttest::kShortContourX);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), y + kvttest::kShortContourY);
}

}  // namespace
