// Followed contours stopped from a second program thread while the worker plays them on the real
// clock: no deadlock, no report under the sanitizers, nothing of the contour plays after a sudden
// stop, and a new followed contour then plays clean: its exact end, the knife turned by pulses
// per degree × its turns from the follower's last heading. One simulated card, a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr auto kLongest = std::chrono::seconds(60);
constexpr int kRounds = 12;
constexpr double kPpd = 30.0;
constexpr double kPi = 3.14159265358979;
// Worker ticks that must pass after a stop with no packet taken.
constexpr uint64_t kQuietTicks = 50;

struct Line {
  int32_t dx, dy;
};

// Spread, in-place and lifted corners.
const std::vector<Line> kContour = {{4000, 0}, {3464, 2000}, {0, 4000}, {-4000, 0}, {-2000, -3464}, {-1464, -2536}};

bool ListEnded() { return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest); }

void SendContour(const std::vector<Line>& lines) {
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(c_set_vector_profile(2000, 40000, 2000000), 0);
  ASSERT_EQ(c_set_max_accel(2000000), 0);
  ASSERT_EQ(set_tan_io(1, 1, 5), 0);
  ASSERT_EQ(set_tan_flag(1), 0);
  for (const Line& l : lines) ASSERT_EQ(con_line2(1, l.dx, 2, l.dy), 0);
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
}

double Heading(const Line& l) {
  const double h = std::atan2(static_cast<double>(l.dy), static_cast<double>(l.dx)) * 180.0 / kPi;
  return h < 0 ? h + 360.0 : h;
}

double Wrap(double h) { return h > 180.0 ? h - 360.0 : (h < -180.0 ? h + 360.0 : h); }

size_t PacketCount() { return Sim().Card(1).Packets().size(); }

KVT_FORK_TEST(TangentStops, StopsFromAnotherThreadLeaveNothingThatPlays) {
  kvttest::StartOneCard();
  for (int round = 0; round < kRounds; ++round) {
    const size_t before = PacketCount();
    SendContour(kContour);
    std::atomic<bool> done{false};
    std::atomic<size_t> atStop{0};
    const bool sudden = round % 2 == 0;
    // The other thread stops once the card has taken some of the contour, at a different piece
    // each round.
    std::thread other([&] {
      const size_t wait = before + 1 + static_cast<size_t>(round) * 25;
      while (!done.load() && PacketCount() < wait) std::this_thread::yield();
      if (sudden) {
        sudden_stop_list();
        atStop.store(PacketCount());
      } else {
        decel_stop_list();
      }
    });
    const bool ended = ListEnded();
    done.store(true);
    other.join();
    ASSERT_TRUE(ended) << "round " << round;
    if (sudden && atStop.load() != 0) {
      const uint64_t ticks = Sim().Card(1).TimerTicks();
      ASSERT_TRUE(Sim().RunUntil([&] { return Sim().Card(1).TimerTicks() >= ticks + kQuietTicks; }, kLongest));
      EXPECT_EQ(PacketCount(), atStop.load()) << "round " << round << ": a packet after the sudden stop";
    }
  }
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).SpeedPps() == 0.0 && Sim().Axis(2).SpeedPps() == 0.0 &&
                                         Sim().Axis(3).SpeedPps() == 0.0; },
                             kLongest));
  // A new contour plays clean from wherever the stops left the axes and the follower.
  const int64_t x = Sim().Axis(1).PhysicalPosition(), y = Sim().Axis(2).PhysicalPosition();
  const int64_t knife = Sim().Axis(3).PhysicalPosition();
  double last = 0.0;
  ASSERT_EQ(get_tan_lastpos(&last), 0);
  const std::vector<Line> square = {{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}};
  double turns = 0.0;
  for (const Line& l : square) {
    turns += Wrap(Heading(l) - last);
    last = Heading(l);
  }
  SendContour(square);
  ASSERT_TRUE(ListEnded());
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), x);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), y);
  EXPECT_NEAR(static_cast<double>(Sim().Axis(3).PhysicalPosition() - knife), kPpd * turns, 1.0);
}

}  // namespace
