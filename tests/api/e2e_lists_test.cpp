// Card-mode lists end to end through the library's exports on one simulated card under the
// virtual clock, played by the library's own worker thread from the card's timer: set_cmd_mode(1),
// open_list, moves, close_list, and what the card did: the moves in order, every axis at the sum
// of its moves, check_done(0) busy until the last move has ended and the axes released after it,
// a dwell of the right number of ticks, pause and resume to the exact end, the decelerating and
// the sudden list stop. Each test in a fresh process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;
using kvttest::StartOneCard;

constexpr int kAxes = 4;
constexpr uint64_t kTickClocks = 33000;  // card 1's timer period as the library sets it
constexpr auto kLongest = std::chrono::seconds(120);
// get_debug_ivar: 1 card 1's list flags, 2 its list stop flags, 3 + 2(a-1) axis a's mode word.
constexpr int kVarListFlags = 1;
constexpr int kVarListStopFlags = 2;
constexpr int kModeListBit = 1 << 9;
constexpr int kListStopDecel = 1 << 1;
constexpr long kSrcPaused = 0x400;

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }

int DebugVar(int index) {
  int value = -1;
  EXPECT_EQ(get_debug_ivar(index, &value), 0) << index;
  return value;
}

int ModeWord(int axis) { return DebugVar(3 + 2 * (axis - 1)); }

std::vector<kvtsim::PacketRecord> MotionPackets() {
  std::vector<kvtsim::PacketRecord> out;
  for (const kvtsim::PacketRecord& p : Sim().Card(1).Packets()) {
    if (p.Decode().type == kvtsim::PacketType::Motion) out.push_back(p);
  }
  return out;
}

size_t StartedPackets() {
  size_t n = 0;
  for (const kvtsim::PacketRecord& p : Sim().Card(1).Packets()) n += p.started != kvtsim::kNotYet ? 1 : 0;
  return n;
}

bool AtRest(const std::vector<int>& axes) {
  for (int a : axes) {
    if (Axis(a).SpeedPps() != 0.0) return false;
  }
  return true;
}

// Card time until check_done(0) reads 0; false when the list has not ended within kLongest.
bool RunUntilListEnd() {
  return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest);
}

void OpenCardList() {
  ASSERT_EQ(set_cmd_mode(1), 0);
  ASSERT_EQ(open_list(), 0);
}

// After the list's end the bookkeeping has let go of the list and of its axes: no list flags,
// no axis in list mode, every axis free, and a direct move on an axis runs exactly.
void ExpectReleased(const std::vector<int>& axes) {
  EXPECT_EQ(DebugVar(kVarListFlags), 0);
  EXPECT_EQ(DebugVar(kVarListStopFlags), 0);
  EXPECT_EQ(check_cmdbuf_status(), 0);
  for (int axis = 1; axis <= kAxes; ++axis) {
    EXPECT_EQ(ModeWord(axis) & kModeListBit, 0) << "axis " << axis << " still in list mode";
    EXPECT_EQ(check_done(axis), 0) << "axis " << axis;
  }
  for (int axis : axes) {
    const int64_t before = Axis(axis).PhysicalPosition();
    ASSERT_EQ(con_pmove(axis, 75.0), 0) << "axis " << axis;
    ASSERT_TRUE(Sim().RunUntil([&] { return check_done(axis) == 0 && AtRest({axis}); }, kLongest)) << axis;
    EXPECT_EQ(Axis(axis).PhysicalPosition(), before + 75) << "axis " << axis << ": a direct move after the list";
  }
}

// A later list starts clean: it plays its one move exactly and nothing of the stopped list.
void ExpectANewListPlaysClean(int axis) {
  const size_t packets = Sim().Card(1).Packets().size();
  const int64_t before = Axis(axis).PhysicalPosition();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(axis, -250.0), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(axis).PhysicalPosition(), before - 250);
  EXPECT_EQ(Sim().Card(1).Packets().size(), packets + 1) << "the stopped list played on";
}

struct Move {
  const char* name;
  std::vector<int> axes;
  std::vector<double> distances;
  int (*send)(const std::vector<int>& a, const std::vector<double>& d);
};

const Move kMoves[] = {
    {"con_pmove", {1}, {3000}, [](auto& a, auto& d) { return con_pmove(a[0], d[0]); }},
    {"fast_pmove2", {2, 3}, {-5000, 2000}, [](auto& a, auto& d) { return fast_pmove2(a[0], d[0], a[1], d[1]); }},
    {"con_line2", {1, 4}, {-1000, 1500}, [](auto& a, auto& d) { return con_line2(a[0], d[0], a[1], d[1]); }},
    {"fast_line3", {4, 2, 3}, {2500, 700, -4000},
     [](auto& a, auto& d) { return fast_line3(a[0], d[0], a[1], d[1], a[2], d[2]); }},
    {"con_pmove4", {1, 2, 3, 4}, {10, -20, 30, -40},
     [](auto& a, auto& d) { return con_pmove4(a[0], d[0], a[1], d[1], a[2], d[2], a[3], d[3]); }},
    {"con_line3", {3, 1, 2}, {-333, 444, 555},
     [](auto& a, auto& d) { return con_line3(a[0], d[0], a[1], d[1], a[2], d[2]); }},
    {"fast_pmove", {1}, {-2}, [](auto& a, auto& d) { return fast_pmove(a[0], d[0]); }},
};

KVT_FORK_TEST(CardLists, MovesPlayInOrderEndAtTheirSumAndCheckDoneIsBusyUntilTheEnd) {
  StartOneCard();
  OpenCardList();
  for (int axis = 1; axis <= kAxes; ++axis) ASSERT_EQ(set_conspeed(axis, 8000), 0) << axis;
  ASSERT_EQ(set_vector_conspeed(6000), 0);
  int64_t target[kAxes + 1] = {};
  for (const Move& m : kMoves) {
    ASSERT_EQ(m.send(m.axes, m.distances), 0) << m.name;
    for (size_t i = 0; i < m.axes.size(); ++i) target[m.axes[i]] += static_cast<int64_t>(m.distances[i]);
  }
  EXPECT_EQ(check_done(0), 1) << "an open list";
  ASSERT_EQ(close_list(), 0);
  EXPECT_EQ(check_done(0), 1);
  ASSERT_TRUE(RunUntilListEnd());
  const uint64_t ended = Sim().NowClocks();

  for (int axis = 1; axis <= kAxes; ++axis) {
    EXPECT_EQ(Axis(axis).PhysicalPosition(), target[axis]) << "axis " << axis;
    EXPECT_EQ(Axis(axis).State(), kvtsim::Motion::Idle) << "axis " << axis;
  }
  // One packet per move, in the list's order, each played once and back to back.
  const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
  ASSERT_EQ(packets.size(), std::size(kMoves));
  for (size_t k = 0; k < packets.size(); ++k) {
    const kvtsim::DecodedPacket d = packets[k].Decode();
    EXPECT_TRUE(d.faults.empty()) << kMoves[k].name;
    EXPECT_EQ(packets[k].state, kvtsim::PacketState::Played) << kMoves[k].name;
    ASSERT_EQ(d.entryCount, static_cast<int>(kMoves[k].axes.size())) << kMoves[k].name;
    for (int j = 0; j < d.entryCount; ++j) {
      EXPECT_EQ(d.entries[static_cast<size_t>(j)].channel, kMoves[k].axes[static_cast<size_t>(j)]) << kMoves[k].name;
    }
    if (k > 0) {
      EXPECT_EQ(packets[k].started, packets[k - 1].finished) << kMoves[k].name << " started late";
    }
  }
  // check_done(0) read 1 at every step of card time up to the last move's end, 0 one tick after.
  const uint64_t lastEnd = packets.back().finished;
  EXPECT_GE(ended, lastEnd) << "the list read done before its last move ended";
  EXPECT_LE(ended, lastEnd + kTickClocks) << "the list end was noticed late";
  EXPECT_EQ(get_last_err(), 0);
  ExpectReleased({1, 4});
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// A dwell of n ticks starts once the move before it has ended (the card idle), counts down n
// timer ticks, and the next tick plays the move after it.
TEST(CardLists, ADwellWaitsItsNumberOfTicks) {
  for (const int ticks : {1, 7, 250}) {
    kvttest::RunForked([ticks] {
      StartOneCard();
      OpenCardList();
      ASSERT_EQ(set_conspeed(1, 20000), 0);
      ASSERT_EQ(con_pmove(1, 1000), 0);
      ASSERT_EQ(delay_time(ticks), 0);
      ASSERT_EQ(con_pmove(1, -400), 0);
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(Sim().RunUntil([] { return check_delay_status() == 1; }, kLongest)) << ticks;
      const uint64_t dwellStart = Sim().NowClocks();
      std::vector<kvtsim::PacketRecord> packets = MotionPackets();
      ASSERT_EQ(packets.size(), 1u) << ticks;
      ASSERT_NE(packets[0].finished, kvtsim::kNotYet) << ticks << ": the dwell began during the move";
      EXPECT_LE(packets[0].finished, dwellStart) << ticks;
      EXPECT_LT(dwellStart - packets[0].finished, kTickClocks) << ticks << ": the dwell began late";
      bool busyThroughout = true;
      ASSERT_TRUE(Sim().RunUntil(
          [&] {
            if (MotionPackets().size() == 2) return true;
            busyThroughout = busyThroughout && check_done(0) == 1;
            return false;
          },
          kLongest))
          << ticks;
      EXPECT_TRUE(busyThroughout) << ticks;
      packets = MotionPackets();
      EXPECT_EQ(packets[1].started, dwellStart + static_cast<uint64_t>(ticks + 1) * kTickClocks)
          << ticks << " ticks: started after " << (packets[1].started - dwellStart) / static_cast<double>(kTickClocks)
          << " ticks";
      ASSERT_TRUE(RunUntilListEnd()) << ticks;
      EXPECT_EQ(Axis(1).PhysicalPosition(), 600) << ticks;
      EXPECT_EQ(check_delay_status(), 0) << ticks;
    });
  }
}

// A paused list holds its axes and starts no further move, reads busy and paused; the resume
// plays it on to the exact end. A profiled move ramps down into the pause.
TEST(CardLists, PauseAndResumeReachTheExactEnd) {
  for (const bool fast : {false, true}) {
    const std::string what = fast ? "fast moves" : "constant-speed moves";
    kvttest::RunForked([&] {
      StartOneCard();
      constexpr int kMoves = 12;
      OpenCardList();
      for (int axis : {1, 3}) {
        ASSERT_EQ(set_conspeed(axis, 5000), 0);
        ASSERT_EQ(set_profile(axis, 1000, 10000, 20000), 0);
      }
      int64_t three = 0;
      for (int k = 0; k < kMoves; ++k) {
        const double d3 = -2000.0 - 10 * k;
        ASSERT_EQ(fast ? fast_pmove2(1, 3000, 3, d3) : con_pmove2(1, 3000, 3, d3), 0) << what;
        three += static_cast<int64_t>(d3);
      }
      ASSERT_EQ(close_list(), 0);
      Sim().Advance(std::chrono::milliseconds(1700));
      ASSERT_GT(Axis(1).SpeedPps(), 0.0) << what << ": between two moves";
      ASSERT_EQ(move_pause_list(), 0) << what;
      EXPECT_EQ(Axis(1).State(), fast ? kvtsim::Motion::Decelerating : kvtsim::Motion::Holding) << what;
      ASSERT_TRUE(Sim().RunUntil([] { return AtRest({1, 3}); }, kLongest)) << what;
      const size_t started = StartedPackets();
      ASSERT_GT(started, 1u) << what;
      ASSERT_LT(started, static_cast<size_t>(kMoves)) << what;
      const int64_t held1 = Axis(1).PhysicalPosition();
      const int64_t held3 = Axis(3).PhysicalPosition();
      long src = 0;
      ASSERT_EQ(get_done_source(1, &src), 0);
      EXPECT_EQ(src & kSrcPaused, kSrcPaused) << what;
      Sim().Advance(std::chrono::seconds(2));
      EXPECT_EQ(StartedPackets(), started) << what << ": a move started while the list was paused";
      EXPECT_EQ(Axis(1).PhysicalPosition(), held1) << what;
      EXPECT_EQ(Axis(3).PhysicalPosition(), held3) << what;
      EXPECT_EQ(check_done(0), 1) << what;
      ASSERT_EQ(move_resume_list(), 0) << what;
      ASSERT_TRUE(RunUntilListEnd()) << what;
      EXPECT_EQ(Axis(1).PhysicalPosition(), 3000 * kMoves) << what;
      EXPECT_EQ(Axis(3).PhysicalPosition(), three) << what;
      const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
      ASSERT_EQ(packets.size(), static_cast<size_t>(kMoves)) << what;
      for (const kvtsim::PacketRecord& p : packets) EXPECT_EQ(p.state, kvtsim::PacketState::Played) << what;
      EXPECT_EQ(get_last_err(), 0) << what;
      ExpectReleased({1, 3});
    });
  }
}

// A long list of profiled two-axis moves, under way.
void StartLongList() {
  OpenCardList();
  for (int axis : {1, 2}) ASSERT_EQ(set_profile(axis, 1000, 10000, 20000), 0);
  for (int k = 0; k < 30; ++k) ASSERT_EQ(fast_pmove2(1, 3000, 2, -3000), 0);
  ASSERT_EQ(close_list(), 0);
  Sim().Advance(std::chrono::milliseconds(2100));
  ASSERT_GT(Axis(1).SpeedPps(), 0.0);
  ASSERT_EQ(check_done(0), 1);
}

// The decelerating list stop ramps the list axes down, starts no further move, and the list
// ends only once the axes stand and the card's FIFO is empty.
KVT_FORK_TEST(CardLists, ADecelListStopEndsTheListOnceTheAxesStandAndTheFifoIsEmpty) {
  StartOneCard();
  StartLongList();
  const size_t started = StartedPackets();
  const uint64_t stopClock = Sim().NowClocks();
  ASSERT_EQ(decel_stop_list(), 0);
  EXPECT_NE(DebugVar(kVarListStopFlags) & kListStopDecel, 0);
  EXPECT_EQ(Axis(1).State(), kvtsim::Motion::Decelerating);
  EXPECT_EQ(Axis(2).State(), kvtsim::Motion::Decelerating);
  bool busyWhileMoving = false;
  bool endedWhileMoving = false;
  ASSERT_TRUE(Sim().RunUntil(
      [&] {
        const bool moving = !AtRest({1, 2});
        const bool done = check_done(0) == 0;
        if (done && (moving || Sim().Card(1).Fifo().level != 0)) endedWhileMoving = true;
        if (!done && moving) busyWhileMoving = true;
        return done;
      },
      kLongest));
  EXPECT_TRUE(busyWhileMoving) << "the axes stopped at once";
  EXPECT_FALSE(endedWhileMoving) << "the list ended before its axes stood and its FIFO was empty";
  for (int axis : {1, 2}) {
    ASSERT_FALSE(Axis(axis).Stops().empty()) << axis;
    const kvtsim::StopRecord stop = Axis(axis).Stops().back();
    EXPECT_EQ(stop.cause, kvtsim::StopCause::Decelerated) << "axis " << axis;
    EXPECT_GT(stop.clock, stopClock) << "axis " << axis << " stopped at once";
  }
  const kvtsim::FifoState f = Sim().Card(1).Fifo();
  EXPECT_EQ(f.level, 0u);
  EXPECT_EQ(f.queued, 0u);
  EXPECT_FALSE(f.playing);
  EXPECT_EQ(StartedPackets(), started) << "a move started after the stop";
  EXPECT_EQ(Axis(1).PhysicalPosition(), -Axis(2).PhysicalPosition());
  EXPECT_LT(Axis(1).PhysicalPosition(), 30 * 3000);
  ExpectReleased({1, 2});
  ExpectANewListPlaysClean(2);
}

// The sudden list stop halts the list axes at once and empties the driver's queue and the card's
// FIFO; nothing of the list moves after it.
KVT_FORK_TEST(CardLists, ASuddenListStopClearsTheQueueAndTheFifo) {
  StartOneCard();
  StartLongList();
  ASSERT_GT(Sim().Card(1).Fifo().level, 0u) << "nothing waiting in the FIFO to clear";
  const size_t started = StartedPackets();
  ASSERT_EQ(sudden_stop_list(), 0);
  EXPECT_TRUE(AtRest({1, 2}));
  const kvtsim::FifoState f = Sim().Card(1).Fifo();
  EXPECT_EQ(f.level, 0u);
  EXPECT_EQ(f.queued, 0u);
  EXPECT_EQ(f.inFifo, 0u);
  EXPECT_FALSE(f.playing);
  EXPECT_EQ(check_cmdbuf_status(), 0);
  const int64_t one = Axis(1).PhysicalPosition();
  const int64_t two = Axis(2).PhysicalPosition();
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(0) == 0; }, std::chrono::milliseconds(100)));
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(Axis(1).PhysicalPosition(), one);
  EXPECT_EQ(Axis(2).PhysicalPosition(), two);
  EXPECT_EQ(StartedPackets(), started);
  EXPECT_EQ(one, -two);
  ExpectReleased({1, 2});
  ExpectANewListPlaysClean(1);
}

}  // namespace
