// The command engine's stops, pause and resume end to end on the simulated card under the virtual
// clock: a sudden stop halts at once, a decelerating stop ramps down at the deceleration, paused
// and resumed moves end at their exact targets, a stop right after a buffered move still
// decelerates, and a setting never restarts a held move.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "card/register_map.h"
#include "engine_bench.h"
#include "engine_nodes.h"
#include "engine_writes.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Bench;
using kvttest::IsMoving;
using kvttest::MoveNode;
using kvttest::Node;
using kvttest::PairNode;
using kvttest::Pps;
using kvttest::Sim;
using kvtsim::Motion;
using kvtsim::StopCause;

constexpr double kClockHz = kvttest::kCardClockHz;
// With a maximum speed of 8000 the profiled moves run at range 1031 from count 2048 up to 8191,
// one count every 407 card clocks.
constexpr double kMaxSpeed = 8000;
constexpr uint32_t kRange = 1031;
constexpr uint32_t kStartCount = 2048;
constexpr uint32_t kTopCount = 8191;
constexpr uint32_t kAccelCount = 407;

bool AtTopSpeed(int axis) { return Sim().Axis(axis).SpeedCount() == kTopCount; }

kvtsim::StopRecord LastStop(int axis) {
  const auto stops = Sim().Axis(axis).Stops();
  return stops.empty() ? kvtsim::StopRecord{} : stops.back();
}

// A profiled move of axis 1 brought to its top speed (the ramp up takes 75 ms).
void RunUpProfiled(Bench& b, const std::unique_ptr<CCommandNode>& move) {
  b.engine.SetMaxSpeed(1, kMaxSpeed, 0);
  ASSERT_EQ(b.Run(move), 0);
  Sim().Advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(AtTopSpeed(1));
}

KVT_FORK_TEST(EngineStopsEndToEnd, AVelocityMoveStoppedSuddenlyStopsAtOnce) {
  Bench b;
  RunUpProfiled(b, PairNode(FAST_VMOVE, {{1, 1}}));
  const uint64_t now = Sim().NowClocks();
  const int64_t position = Sim().Axis(1).PhysicalPosition();
  ASSERT_EQ(b.engine.SuddenStopAxis(1), 0);
  EXPECT_FALSE(IsMoving(1));
  EXPECT_EQ(LastStop(1).cause, StopCause::RunCleared);
  EXPECT_EQ(LastStop(1).clock, now);
  Sim().Advance(std::chrono::seconds(1));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), position) << "not one pulse after the stop";
}

KVT_FORK_TEST(EngineStopsEndToEnd, AVelocityMoveStoppedWithDecelerationRampsDownAtItsDeceleration) {
  Bench b;
  RunUpProfiled(b, PairNode(FAST_VMOVE, {{1, -1}}));
  Sim().Axis(1).RecordProfile(33300 / 4);  // every quarter millisecond
  const uint64_t now = Sim().NowClocks();
  const int64_t position = Sim().Axis(1).PhysicalPosition();
  ASSERT_EQ(b.engine.DecelStopAxis(1), 0);
  EXPECT_EQ(Sim().Axis(1).State(), Motion::Decelerating);
  ASSERT_TRUE(b.WaitStopped(1));
  const kvtsim::StopRecord stop = LastStop(1);
  EXPECT_EQ(stop.cause, StopCause::Decelerated);
  // Down from the top count to the start count, one count every kAccelCount clocks.
  const double seconds = static_cast<double>(stop.clock - now) / kClockHz;
  const double implied = static_cast<double>(kTopCount - kStartCount) * kAccelCount / kClockHz;
  EXPECT_NEAR(seconds, implied, implied * 0.01);
  const double decel = 1007.0 / kRange * kClockHz / kAccelCount;  // 79,914 pulses/s squared
  const double top = Pps(kTopCount, kRange);
  const double start = Pps(kStartCount, kRange);
  const double distance = (top * top - start * start) / (2 * decel);
  EXPECT_NEAR(static_cast<double>(position - Sim().Axis(1).PhysicalPosition()), distance, distance * 0.01);
  // The measured slope between a quarter and three quarters of the way down.
  const auto profile = Sim().Axis(1).Profile();
  const kvtsim::ProfileSample* a = nullptr;
  const kvtsim::ProfileSample* z = nullptr;
  for (const auto& s : profile) {
    if (a == nullptr && s.speedCount <= kTopCount - (kTopCount - kStartCount) / 4) a = &s;
    if (z == nullptr && s.speedCount <= kTopCount - 3 * (kTopCount - kStartCount) / 4) z = &s;
  }
  ASSERT_TRUE(a != nullptr && z != nullptr && z->clock > a->clock);
  const double measured = (Pps(a->speedCount, kRange) - Pps(z->speedCount, kRange)) / ((z->clock - a->clock) / kClockHz);
  EXPECT_NEAR(measured, decel, decel * 0.01);
}

// Pauses at the given times after the start (each resumed after a second) end at the target.
struct PauseCase {
  const char* name;
  uint32_t code;
  double distance;
  std::vector<double> pauseAfterSeconds;
  StopCause pauseStop;
};

TEST(EngineStopsEndToEnd, PausedAndResumedMovesEndAtTheirExactTargets) {
  const PauseCase cases[] = {
      {"constant move, one pause", CON_PMOVE, 10000, {1.0}, StopCause::RunCleared},
      {"constant move backwards, three pauses", CON_PMOVE, -7000, {0.5, 0.5, 1.2}, StopCause::RunCleared},
      {"profiled move paused at top speed", FAST_PMOVE, 20000, {0.5}, StopCause::Decelerated},
      {"profiled move paused while ramping up, at top speed, and near the end", FAST_PMOVE, -20000,
       {0.02, 0.5, 1.4}, StopCause::Decelerated},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&c] {
      Bench b;
      b.engine.SetMaxSpeed(1, kMaxSpeed, 0);
      ASSERT_EQ(b.Run(MoveNode(c.code, {1}, {c.distance})), 0);
      for (double after : c.pauseAfterSeconds) {
        Sim().Advance(std::chrono::microseconds(static_cast<int64_t>(after * 1e6)));
        ASSERT_TRUE(IsMoving(1)) << "paused after the move ended";
        ASSERT_EQ(b.Run(Node(MOVE_PAUSE, {1})), 1);
        ASSERT_TRUE(b.WaitStopped(1));
        EXPECT_EQ(Sim().Axis(1).State(), Motion::Holding);
        EXPECT_EQ(LastStop(1).cause, c.pauseStop);
        const int64_t held = Sim().Axis(1).PhysicalPosition();
        Sim().Advance(std::chrono::seconds(1));
        EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), held) << "a paused axis stands";
        ASSERT_EQ(b.Run(Node(MOVE_RESUME, {1})), 1);
        EXPECT_TRUE(IsMoving(1));
        EXPECT_TRUE(Sim().Axis(1).CurrentMove().resumed);
      }
      ASSERT_TRUE(b.WaitIdle({1}));
      EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), static_cast<int64_t>(c.distance));
      EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, static_cast<uint64_t>(std::abs(c.distance)));
      EXPECT_EQ(LastStop(1).cause, StopCause::CountReached);
    });
  }
}

// A buffered move leaves no run edge pending for the direct register: the stop's one write
// sets the decelerate bit without ever clearing the run bit, so the running move ramps down.
TEST(EngineStopsEndToEnd, AStopRightAfterABufferedMoveStillDecelerates) {
  const struct {
    const char* name;
    std::function<int(CCommandEngine&)> stop;
  } cases[] = {
      {"decelerating stop", [](CCommandEngine& e) { return e.DecelStopAxis(1); }},
      {"pause", [](CCommandEngine& e) { return e.PauseAxis(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&c] {
      Bench b;
      RunUpProfiled(b, MoveNode(FAST_PMOVE, {1}, {30000}));
      b.engine.BeginFifoPacket(0x1, 1);
      ASSERT_EQ(b.Run(MoveNode(FAST_PMOVE, {1}, {100}, NODE_BUFFERED)), 0);
      ASSERT_EQ(Sim().Card(1).Packets().size(), 1u);
      const uint64_t mark = Sim().trace().Mark();
      ASSERT_EQ(c.stop(b.engine), 0);
      const auto modes = Sim().trace().Since(mark).Kind(kvttest::kRegisterWriteKind).Register(AXIS_REG_MODE).Values();
      ASSERT_EQ(modes.size(), 1u);
      EXPECT_EQ(modes[0] & (AXIS_MODE_RUN | AXIS_MODE_DECEL_STOP), AXIS_MODE_RUN | AXIS_MODE_DECEL_STOP);
      EXPECT_EQ(Sim().Axis(1).State(), Motion::Decelerating);
      ASSERT_TRUE(b.WaitStopped(1));
      EXPECT_EQ(LastStop(1).cause, StopCause::Decelerated);
      // The held rest of the direct move still ends at its target.
      ASSERT_EQ(b.engine.ResumeAxis(1), 0);
      ASSERT_TRUE(b.WaitIdle({1}));
      EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 30000);
    });
  }
}

// An axis stopped at once holds the rest of its move; a buffered move prepared afterwards leaves
// the shadow's run bit set. No setting that rewrites the mode register may restart the held move.
KVT_FORK_TEST(EngineStopsEndToEnd, ASettingNeverRestartsAHeldMove) {
  Bench b;
  ASSERT_EQ(b.Run(MoveNode(CON_PMOVE, {1}, {10000})), 0);
  Sim().Advance(std::chrono::seconds(1));
  ASSERT_EQ(b.engine.SuddenStopAxis(1), 0);
  ASSERT_EQ(Sim().Axis(1).State(), Motion::Holding);
  b.engine.BeginFifoPacket(0x1, 1);
  ASSERT_EQ(b.Run(MoveNode(CON_PMOVE, {1}, {5}, NODE_BUFFERED)), 0);
  const int64_t held = Sim().Axis(1).PhysicalPosition();
  const struct {
    const char* name;
    std::function<void()> write;
  } settings[] = {
      {"SET_DIR", [&] { b.Run(Node(SET_DIR, {1, 1})); }},
      {"SET_OUTMODE", [&] { b.Run(Node(SET_OUTMODE, {1, 1, 0})); }},
      {"SET_HOME_MODE", [&] { b.Run(Node(SET_HOME_MODE, {1, 0})); }},
      {"SET_POSCMP_SOURCE", [&] { b.Run(Node(SET_POSCMP_SOURCE, {1, 0})); }},
      {"ENABLE_IO_POS", [&] { b.Run(Node(ENABLE_IO_POS, {1, 0})); }},
      {"ENABLE_LOCK_ENC", [&] { b.Run(Node(ENABLE_LOCK_ENC, {1, 1})); }},
      // The axis units' encoder-mode write: bits 16-17 merged into the mode register.
      {"encoder mode", [&] { b.engine.WriteMaskedAxisRegister(1, 14, 0x30000, 0x30000); }},
  };
  for (const auto& s : settings) {
    s.write();
    Sim().Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(Sim().Axis(1).State(), Motion::Holding) << s.name;
    EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), held) << s.name;
  }
  // A resume is meant to start it: the rest runs to the target.
  ASSERT_EQ(b.engine.ResumeAxis(1), 0);
  ASSERT_TRUE(b.WaitIdle({1}));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 10000);
}

}  // namespace
