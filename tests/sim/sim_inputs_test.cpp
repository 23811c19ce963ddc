// The simulated card's inputs under the virtual clock, driven by raw register writes and the
// input hooks: levels, logic and enables against stops, cause bits, status bits and raw bits;
// limits in and against the direction of travel; home modes and the index; slow-down;
// position-driven sensors and the demo preset; general and dedicated inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "sim_fifo_support.h"
#include "support/forked_test.h"

namespace {

using kvtsim::AxisInput;
using kvtsim::StopCause;
using simtest::Client;

constexpr uint32_t kDev = 1;
constexpr uint32_t kInputs = 516;
constexpr uint32_t kSfr = 524;
constexpr uint32_t kSignalConfig = 528;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;  // what start-up writes: logic high, everything enabled
constexpr uint32_t kFlagBits = 0x1FF;      // done-source event flags
constexpr uint32_t kStatusInputBits = 0x1Fu << 26;
constexpr uint32_t kEndless = 0x7FFFFFFF;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// The card's bit layout, from the register map.
enum class In { SlowDown, LimitMinus, LimitPlus, Home, Alarm };
int LogicBit(In in, int ch) {
  const int b = 6 * (ch - 1);
  switch (in) {
    case In::SlowDown: return b + 6;
    case In::LimitMinus:
    case In::LimitPlus: return b + 8;
    case In::Home: return b + 10;
    case In::Alarm: return 30;
  }
  return 0;
}
int EnableBit(In in, int ch) { return LogicBit(in, ch) + 1; }
int SfrBit(In in, int ch) { return in == In::Alarm ? 16 : 4 * (ch - 1) + static_cast<int>(in); }
int StatusBit(In in) { return in == In::Alarm ? 26 : 27 + static_cast<int>(in); }
const char* Name(In in) {
  static const char* const kNames[] = {"slow-down", "negative limit", "positive limit", "home", "alarm"};
  return kNames[static_cast<int>(in)];
}
uint32_t With(uint32_t word, int bit, bool on) { return on ? word | (1u << bit) : word & ~(1u << bit); }

// The level of an input set by the hooks.
void SetLevel(In in, int ch, bool high) {
  if (in == In::Alarm) {
    ASSERT_TRUE(Sim().Card(1).SetAlarmLevel(high));
  } else {
    ASSERT_TRUE(Sim().Axis(ch).SetInputLevel(static_cast<AxisInput>(in), high));
  }
}
// Every input of the channel and the alarm inactive under the logic set now.
void AllInactive(int ch) {
  for (AxisInput in : {AxisInput::SlowDown, AxisInput::LimitMinus, AxisInput::LimitPlus, AxisInput::Home})
    ASSERT_TRUE(Sim().Axis(ch).SetInput(in, false));
  ASSERT_TRUE(Sim().Card(1).SetAlarm(false));
}

// A continuous ramped move: 100 -> 1100 counts at range 1 in 3 ms.
constexpr uint32_t kStart = 100;
constexpr uint32_t kDrive = 1100;
constexpr uint32_t kStepClocks = 100;
simtest::MoveRegisters Velocity(int direction) {
  return {.pulses = kEndless, .start = kStart, .drive = kDrive, .accel = kStepClocks, .range = 1,
          .mode = simtest::kModeFastVelocity | (direction < 0 ? simtest::kModeNegative : 0)};
}

uint32_t Read(Client& c, uint32_t offset) { return c.ReadRegister(kDev, offset).value_or(0xDEADBEEF); }
uint32_t ReadAxis(Client& c, int ch, uint32_t offset) { return c.ReadAxis(kDev, ch, offset).value_or(0xDEADBEEF); }

void Open(Client& c) { ASSERT_TRUE(c.Open()) << "KVT6430_SIM must give a card under the virtual clock"; }

// ---- Level, logic, enable and direction ------------------------------------------------------

struct InputCase {
  In input;
  int channel;
  bool enabled;
  bool logicHigh;  // logic bit 1: active at the high level
  bool levelHigh;  // the level set while the channel moves
  int direction;
  // Expected:
  bool stops;
  StopCause cause;
  uint32_t flags;  // done-source bits 0-8 afterwards
  bool active;     // the status bit
  bool slowed;     // runs on at the start count
};

std::string Describe(const InputCase& c) {
  return std::string(Name(c.input)) + " ch" + std::to_string(c.channel) + (c.enabled ? " enabled" : " disabled") +
         (c.logicHigh ? " logic 1" : " logic 0") + (c.levelHigh ? " level high" : " level low") +
         (c.direction > 0 ? " moving +" : " moving -");
}

TEST(SimInputs, LevelLogicEnableAndDirectionGiveStopsCausesStatusAndRawBits) {
  using enum In;
  constexpr auto kNone = StopCause::CountReached;  // unused when the row does not stop
  const std::vector<InputCase> cases = {
      // input, ch, enabled, logic, level, dir: stops, cause, flags, active, slowed
      {LimitPlus, 1, true, true, true, +1, true, StopCause::LimitPlus, 0x05, true, false},
      {LimitPlus, 1, true, true, true, -1, false, kNone, 0, true, false},   // away from it
      {LimitPlus, 1, true, true, false, +1, false, kNone, 0, false, false},
      {LimitPlus, 1, true, false, false, +1, true, StopCause::LimitPlus, 0x05, true, false},
      {LimitPlus, 1, true, false, true, +1, false, kNone, 0, false, false},
      {LimitPlus, 1, false, true, true, +1, false, kNone, 0, true, false},  // disabled
      {LimitMinus, 2, true, true, true, -1, true, StopCause::LimitMinus, 0x09, true, false},
      {LimitMinus, 2, true, true, true, +1, false, kNone, 0, true, false},
      {LimitMinus, 2, true, false, false, -1, true, StopCause::LimitMinus, 0x09, true, false},
      {LimitMinus, 2, false, false, false, -1, false, kNone, 0, true, false},
      {Home, 3, true, true, true, +1, true, StopCause::Home, 0x11, true, false},
      {Home, 3, true, true, true, -1, true, StopCause::Home, 0x11, true, false},
      {Home, 3, true, false, false, -1, true, StopCause::Home, 0x11, true, false},
      {Home, 3, true, false, true, +1, false, kNone, 0, false, false},
      {Home, 3, false, true, true, +1, false, kNone, 0, true, false},
      {SlowDown, 4, true, true, true, +1, false, kNone, 0, true, true},
      {SlowDown, 4, true, false, false, -1, false, kNone, 0, true, true},
      {SlowDown, 4, true, false, true, +1, false, kNone, 0, false, false},
      {SlowDown, 4, false, true, true, -1, false, kNone, 0, true, false},
      {Alarm, 1, true, true, true, +1, true, StopCause::Alarm, 0x03, true, false},
      {Alarm, 4, true, true, true, -1, true, StopCause::Alarm, 0x03, true, false},
      {Alarm, 2, true, false, false, +1, true, StopCause::Alarm, 0x03, true, false},
      {Alarm, 3, true, false, true, +1, false, kNone, 0, false, false},
      {Alarm, 3, false, true, true, -1, false, kNone, 0, true, false},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      const int ch = c.channel;
      uint32_t config = With(kAllOnes, LogicBit(c.input, ch), c.logicHigh);
      config = With(config, EnableBit(c.input, ch), c.enabled);
      ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, config));
      AllInactive(ch);
      client.Move(kDev, ch, Velocity(c.direction));
      Sim().Advance(std::chrono::milliseconds(10));
      auto ax = Sim().Axis(ch);
      ASSERT_EQ(ax.State(), kvtsim::Motion::Running);
      ASSERT_EQ(ax.SpeedCount(), kDrive);

      const uint64_t hit = Sim().NowClocks();
      SetLevel(c.input, ch, c.levelHigh);
      Sim().Advance(std::chrono::milliseconds(10));

      EXPECT_EQ(ax.State() == kvtsim::Motion::Idle, c.stops);
      const std::vector<kvtsim::StopRecord> stops = ax.Stops();
      if (c.stops) {
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].cause, c.cause);
        EXPECT_EQ(stops[0].clock, hit) << "stops at once";
        EXPECT_EQ(stops[0].remaining, 0u) << "the rest is dropped";
        EXPECT_EQ(stops[0].flags, c.flags);
      } else {
        EXPECT_TRUE(stops.empty());
        EXPECT_EQ(ax.SpeedCount(), c.slowed ? kStart : kDrive);
      }
      EXPECT_EQ(ReadAxis(client, ch, simtest::kDoneSource) & kFlagBits, c.flags);
      EXPECT_EQ(ReadAxis(client, ch, simtest::kStatus) & kStatusInputBits,
                c.active ? 1u << StatusBit(c.input) : 0u);
      EXPECT_EQ((Read(client, kSfr) >> SfrBit(c.input, ch)) & 1, c.levelHigh ? 0u : 1u) << "raw: inverse of the level";
      EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
    });
  }
}

// A start toward an input that is already active stops on its start clock, and the cause
// survives the library's clearing write that follows the start.
TEST(SimInputs, AStartIntoAnActiveInputStopsAtOnceAndKeepsItsCause) {
  struct Case {
    const char* name;
    In input;
    int direction;
    StopCause cause;
    uint32_t flags;
  };
  const std::vector<Case> cases = {
      {"toward the positive limit", In::LimitPlus, +1, StopCause::LimitPlus, 0x05},
      {"toward the negative limit", In::LimitMinus, -1, StopCause::LimitMinus, 0x09},
      {"on home, home mode 00", In::Home, +1, StopCause::Home, 0x11},
      {"with the alarm on", In::Alarm, -1, StopCause::Alarm, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      SetLevel(c.input, 1, true);  // start-up's logic: high is active
      Sim().Advance(std::chrono::milliseconds(1));
      const uint64_t t0 = Sim().NowClocks();
      client.Move(kDev, 1, Velocity(c.direction));
      ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kDoneSource, 0));  // a clearing write after the start
      Sim().Advance(std::chrono::milliseconds(5));
      auto ax = Sim().Axis(1);
      EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
      EXPECT_EQ(ax.PulsesEmitted().total, 0u);
      ASSERT_EQ(ax.Stops().size(), 1u);
      EXPECT_EQ(ax.Stops()[0].cause, c.cause);
      EXPECT_EQ(ax.Stops()[0].clock, t0);
      EXPECT_EQ(ReadAxis(client, 1, simtest::kDoneSource) & kFlagBits, c.flags);
      EXPECT_NE(ReadAxis(client, 1, simtest::kStatus) & simtest::kStatusDone, 0u);
    });
  }
}

KVT_FORK_TEST(SimInputs, AnEnabledLimitStopsAPointMoveTowardItAndLetsMotionAwayRun) {
  Client client;
  Open(client);
  auto ax = Sim().Axis(1);
  // 5000 pulses at 2048 x 1007 pulses/s: about 2.4 ms.
  const simtest::MoveRegisters point{.pulses = 5000, .start = 2048, .range = 1, .mode = simtest::kModeConPoint};
  client.Move(kDev, 1, point);
  Sim().Advance(std::chrono::milliseconds(1));
  const int64_t at = ax.PhysicalPosition();
  ASSERT_GT(at, 0);
  ASSERT_TRUE(ax.SetLimit(+1, true));
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle) << "dropped, not held";
  EXPECT_EQ(ax.Stops().back().cause, StopCause::LimitPlus);
  EXPECT_EQ(ax.Stops().back().remaining, 0u);
  // A resume edge has nothing to continue; a new move toward the limit stops on its start.
  client.Resume(kDev, 1, point.mode);
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
  client.Move(kDev, 1, point);
  Sim().Advance(std::chrono::milliseconds(5));
  EXPECT_EQ(ax.PhysicalPosition(), at);
  EXPECT_EQ(ReadAxis(client, 1, simtest::kDoneSource) & kFlagBits, 0x05u);
  // Away from it: the whole count, and the start clears the earlier cause.
  client.Move(kDev, 1, {.pulses = 5000, .start = 2048, .range = 1, .mode = simtest::kModeConPoint | simtest::kModeNegative});
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), at - 5000);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::CountReached);
  EXPECT_EQ(ReadAxis(client, 1, simtest::kDoneSource) & kFlagBits, 0x01u);
  // Disabled, the limit stops nothing.
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, With(kAllOnes, EnableBit(In::LimitPlus, 1), false)));
  client.Move(kDev, 1, point);
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), at);
  // Enabling it again while a move runs toward it stops that move at once.
  client.Move(kDev, 1, point);
  Sim().Advance(std::chrono::milliseconds(1));
  const uint64_t enabledAt = Sim().NowClocks();
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, kAllOnes));
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
  EXPECT_EQ(ax.Stops().back().clock, enabledAt);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::LimitPlus);
}

KVT_FORK_TEST(SimInputs, TheAlarmStopsEveryChannelOfTheCard) {
  Client client;
  Open(client);
  for (int ch = 1; ch <= 4; ++ch) client.Move(kDev, ch, Velocity(ch % 2 ? +1 : -1));
  Sim().Advance(std::chrono::milliseconds(2));
  const uint64_t t = Sim().NowClocks();
  ASSERT_TRUE(Sim().Card(1).SetAlarm(true));
  for (int ch = 1; ch <= 4; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    auto ax = Sim().Axis(ch);
    EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
    ASSERT_EQ(ax.Stops().size(), 1u);
    EXPECT_EQ(ax.Stops()[0].cause, StopCause::Alarm);
    EXPECT_EQ(ax.Stops()[0].clock, t);
    EXPECT_NE(ReadAxis(client, ch, simtest::kStatus) & (1u << 26), 0u);
  }
  EXPECT_EQ((Read(client, kSfr) >> 16) & 1, 0u);
  ASSERT_TRUE(Sim().Card(1).SetAlarm(false));
  client.Move(kDev, 1, Velocity(+1));
  Sim().Advance(std::chrono::milliseconds(1));
  EXPECT_NE(Sim().Axis(1).State(), kvtsim::Motion::Idle);
}

// The level stays when the logic changes; the active state and the stop follow the logic.
KVT_FORK_TEST(SimInputs, ALevelStaysWhenTheLogicChanges) {
  Client client;
  Open(client);
  auto ax = Sim().Axis(2);
  ASSERT_TRUE(ax.SetLimit(-1, true));  // logic 1: the level goes high
  EXPECT_EQ((Read(client, kSfr) >> SfrBit(In::LimitMinus, 2)) & 1, 0u);
  EXPECT_NE(ReadAxis(client, 2, simtest::kStatus) & (1u << 28), 0u);
  const uint32_t logic0 = With(kAllOnes, LogicBit(In::LimitMinus, 2), false);
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, logic0));
  EXPECT_EQ((Read(client, kSfr) >> SfrBit(In::LimitMinus, 2)) & 1, 0u) << "the raw bit does not move";
  EXPECT_EQ(ReadAxis(client, 2, simtest::kStatus) & (1u << 28), 0u) << "high is not active under logic 0";
  // Both limits share the logic bit: the positive one, at the idle low level, is now active.
  EXPECT_NE(ReadAxis(client, 2, simtest::kStatus) & (1u << 29), 0u);
  client.Move(kDev, 2, Velocity(-1));
  Sim().Advance(std::chrono::milliseconds(1));
  EXPECT_NE(ax.State(), kvtsim::Motion::Idle) << "the negative limit is inactive";
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, kAllOnes));
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::LimitMinus);
}

// FIFO entries meet the limits as direct moves do: one started toward an active limit stops on
// its start clock, one running into a limit stops there, and the next packet plays.
KVT_FORK_TEST(SimInputs, LimitsStopFifoEntriesAndTheNextPacketPlays) {
  Client client;
  Open(client);
  ASSERT_TRUE(client.WriteRegister(kDev, simtest::kControl, simtest::kFifoGate));
  auto ax = Sim().Axis(1);
  ASSERT_TRUE(ax.SetLimit(+1, true));
  const uint64_t t0 = Sim().NowClocks();
  const simtest::Entry up{.channel = 1, .pulses = 1000, .start = 2048, .range = 1};
  simtest::Entry down = up;
  down.mode |= simtest::kModeNegative;
  ASSERT_EQ(simtest::SendPacket(client, kDev, simtest::MotionPacket({up})), 0u);
  ASSERT_EQ(simtest::SendPacket(client, kDev, simtest::MotionPacket({down})), 0u);
  ASSERT_EQ(ax.Stops().size(), 1u);
  EXPECT_EQ(ax.Stops()[0].cause, StopCause::LimitPlus);
  EXPECT_EQ(ax.Stops()[0].clock, t0);
  EXPECT_TRUE(ax.CurrentMove().fifoEntry);
  EXPECT_EQ(ax.CurrentMove().direction, -1) << "the next packet plays at once";
  ASSERT_TRUE(ax.SetLimit(+1, false));
  // A limit that comes on under a running entry.
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), -1000);
  ASSERT_EQ(simtest::SendPacket(client, kDev, simtest::MotionPacket({down})), 0u);
  Sim().Advance(std::chrono::microseconds(100));
  ASSERT_TRUE(ax.SetLimit(-1, true));
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::LimitMinus);
  EXPECT_GT(ax.PhysicalPosition(), -2000);
  EXPECT_EQ(Sim().Card(1).Register(simtest::kCmdCounter), 3u) << "every packet finished, one way or another";
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// ---- Slow-down -----------------------------------------------------------------------------

KVT_FORK_TEST(SimInputs, SlowDownRampsAProfiledMoveToItsStartCountAndBackAndKeepsItsCount) {
  Client client;
  Open(client);
  auto ax = Sim().Axis(1);
  constexpr uint32_t kCount = 40000;
  client.Move(kDev, 1, {.pulses = kCount, .start = kStart, .drive = kDrive, .accel = kStepClocks, .range = 1,
                        .mode = simtest::kModeFastPoint});
  Sim().Advance(std::chrono::milliseconds(5));
  ASSERT_EQ(ax.SpeedCount(), kDrive);
  const uint64_t t0 = Sim().NowClocks();
  ASSERT_TRUE(ax.SetSlowDown(true));
  // One step down every DECEL clocks, to the start count, then steady there.
  for (uint32_t k : {1u, 10u, kDrive - kStart}) {
    Sim().AdvanceClocks(t0 + uint64_t{k} * kStepClocks - Sim().NowClocks());
    EXPECT_EQ(ax.SpeedCount(), kDrive - k) << k << " steps down";
  }
  Sim().Advance(std::chrono::milliseconds(2));
  EXPECT_EQ(ax.SpeedCount(), kStart);
  EXPECT_EQ(ax.State(), kvtsim::Motion::Running);
  ASSERT_TRUE(ax.SetSlowDown(false));
  Sim().Advance(std::chrono::milliseconds(4));
  EXPECT_EQ(ax.SpeedCount(), kDrive) << "back up to the drive count";
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), kCount);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::CountReached);

  // A constant-speed move has no ramp to slow it.
  client.Move(kDev, 2, {.pulses = kEndless, .start = kDrive, .range = 1, .mode = simtest::kModeConVelocity});
  ASSERT_TRUE(Sim().Axis(2).SetSlowDown(true));
  Sim().Advance(std::chrono::milliseconds(5));
  EXPECT_EQ(Sim().Axis(2).SpeedCount(), kDrive);
}

// ---- Home modes and the index --------------------------------------------------------------

struct HomeCase {
  const char* name;
  uint32_t field;    // mode bits 22-23
  bool homeEnabled;
  uint32_t indexCounts = 0;  // 0: the default period of 40,000 counts
  uint32_t indexPhase = 0;
  // Expected stop position (pulses), inclusive range; cause and flags. lo = 0: no stop.
  int64_t lo = 0, hi = 0;
  StopCause cause = StopCause::CountReached;
  uint32_t flags = 0;
};

// Channel 1 moves + at 4 encoder counts a pulse; home is active at 15,000..16,000 pulses; the
// default index falls every 10,000 pulses.
TEST(SimInputs, HomeModesStopOnHomeOrOnTheIndexAsTheirFieldSays) {
  const std::vector<HomeCase> cases = {
      {"00: at once on home", 0b00, true, 0, 0, 15000, 15000, StopCause::Home, 0x11},
      // The ramp from 1100 down to 100 at 100 clocks a step covers about 1816 pulses.
      {"10: ramps down from home", 0b10, true, 0, 0, 16800, 16830, StopCause::Home, 0x11},
      {"11: at the next index, home or not", 0b11, true, 0, 0, 10000, 10000, StopCause::Index, 0x21},
      {"01: home, then the next index", 0b01, true, 0, 0, 20000, 20000, StopCause::Index, 0x21},
      {"11 with an index every 8000 counts from 4000", 0b11, true, 8000, 4000, 1000, 1000, StopCause::Index, 0x21},
      // An index on the very pulse that reaches home is the next one.
      {"01 with an index every 8000 counts from 4000", 0b01, true, 8000, 4000, 15000, 15000, StopCause::Index, 0x21},
      {"00, home disabled", 0b00, false},
      {"11, home disabled", 0b11, false},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      auto ax = Sim().Axis(1);
      kvtsim::Sensors sensors;
      sensors.home = kvtsim::SensorWindow{15000, 16000};
      ASSERT_TRUE(ax.SetSensors(sensors));
      if (c.indexCounts) {
        ASSERT_TRUE(ax.SetIndexPeriod(c.indexCounts, c.indexPhase));
      }
      if (!c.homeEnabled) {
        ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, With(kAllOnes, EnableBit(In::Home, 1), false)));
      }
      simtest::MoveRegisters m = Velocity(+1);
      m.mode |= c.field << 22;
      client.Move(kDev, 1, m);
      Sim().Advance(std::chrono::milliseconds(40));  // about 42,000 pulses if nothing stops it
      const std::vector<kvtsim::StopRecord> stops = ax.Stops();
      if (c.lo == 0) {
        EXPECT_TRUE(stops.empty());
        EXPECT_GT(ax.PhysicalPosition(), 40000);
        return;
      }
      ASSERT_EQ(stops.size(), 1u);
      EXPECT_GE(stops[0].position, c.lo);
      EXPECT_LE(stops[0].position, c.hi);
      EXPECT_EQ(stops[0].cause, c.cause);
      EXPECT_EQ(stops[0].remaining, 0u);
      EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
      EXPECT_EQ(ReadAxis(client, 1, simtest::kDoneSource) & kFlagBits, c.flags);
      if (c.cause == StopCause::Index) {
        EXPECT_EQ(ax.EncoderCounter(), 4 * stops[0].position);
      }
    });
  }
}

KVT_FORK_TEST(SimInputs, AnIndexPulseFromTheHookStopsOnlyAnIndexMode) {
  Client client;
  Open(client);
  ASSERT_TRUE(Sim().Axis(2).SetIndexPeriod(0));  // no index from the encoder
  simtest::MoveRegisters m = Velocity(-1);
  client.Move(kDev, 1, m);  // home mode 00
  m.mode |= 0b11u << 22;
  client.Move(kDev, 2, m);
  Sim().Advance(std::chrono::milliseconds(20));
  EXPECT_TRUE(Sim().Axis(1).PulseIndex());
  EXPECT_TRUE(Sim().Axis(2).PulseIndex());
  EXPECT_FALSE(Sim().Axis(3).PulseIndex()) << "channels 3 and 4 have no index";
  EXPECT_EQ(Sim().Axis(1).State(), kvtsim::Motion::Running);
  EXPECT_EQ(Sim().Axis(2).State(), kvtsim::Motion::Idle);
  EXPECT_EQ(Sim().Axis(2).Stops().back().cause, StopCause::Index);
  EXPECT_LT(Sim().Axis(2).PhysicalPosition(), -10000) << "no index from the encoder on the way";
  EXPECT_EQ(ReadAxis(client, 2, simtest::kDoneSource) & kFlagBits, 0x21u);
}

// ---- Position-driven sensors ---------------------------------------------------------------

KVT_FORK_TEST(SimInputs, LimitSensorsStopOnTheirExactPulseAndFollowThePosition) {
  Client client;
  Open(client);
  auto ax = Sim().Axis(1);
  kvtsim::Sensors sensors;
  sensors.negativeLimit = -500;
  sensors.positiveLimit = 1000;
  ASSERT_TRUE(ax.SetSensors(sensors));
  EXPECT_EQ(ax.GetSensors(), sensors);
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusInputBits, 0u);
  constexpr uint32_t kCount = 2048;
  const simtest::MoveRegisters up{.pulses = kEndless, .start = kCount, .range = 1, .mode = simtest::kModeConVelocity};
  client.Move(kDev, 1, up);
  const uint64_t t0 = Sim().NowClocks();
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(Sim().NowClocks(), t0 + simtest::ClocksAt(1000, kCount, 1)) << "the step ends on the stop";
  ASSERT_EQ(ax.Stops().size(), 1u);
  EXPECT_EQ(ax.Stops()[0].position, 1000);
  EXPECT_EQ(ax.Stops()[0].cause, StopCause::LimitPlus);
  EXPECT_EQ(ax.Stops()[0].clock, t0 + simtest::ClocksAt(1000, kCount, 1));
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusInputBits, 1u << 29);
  EXPECT_EQ((Read(client, kSfr) >> 2) & 1, 0u);

  // One pulse back: the limit clears. On down to the negative limit.
  client.Move(kDev, 1, {.pulses = 1, .start = kCount, .range = 1, .mode = simtest::kModeConPoint | simtest::kModeNegative});
  Sim().Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ax.PhysicalPosition(), 999);
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusInputBits, 0u);
  client.Move(kDev, 1, {.pulses = kEndless, .start = kCount, .range = 1, .mode = simtest::kModeConVelocity | simtest::kModeNegative});
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), -500);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::LimitMinus);
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusInputBits, 1u << 28);

  // A hook overrides the sensor: the limit reads inactive and the move runs past it...
  ASSERT_TRUE(ax.SetLimit(-1, false));
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusInputBits, 0u);
  client.Move(kDev, 1, {.pulses = 100, .start = kCount, .range = 1, .mode = simtest::kModeConPoint | simtest::kModeNegative});
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), -600);
  // ...until the sensors are set again; then a move toward it stops on its start.
  ASSERT_TRUE(ax.SetSensors(sensors));
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusInputBits, 1u << 28);
  client.Move(kDev, 1, {.pulses = 100, .start = kCount, .range = 1, .mode = simtest::kModeConPoint | simtest::kModeNegative});
  Sim().Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ax.PhysicalPosition(), -600);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::LimitMinus);
  EXPECT_EQ((Read(client, kSfr) >> 1) & 1, 0u) << "active at the high level under logic 1";
  // A sensor suits the logic: under logic 0 its zone reads active at the low level.
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, With(kAllOnes, LogicBit(In::LimitMinus, 1), false)));
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusInputBits, 1u << 28);
  EXPECT_EQ((Read(client, kSfr) >> 1) & 1, 1u);
  EXPECT_EQ((Read(client, kSfr) >> 2) & 1, 0u) << "the positive limit, out of its zone, reads the high level";
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimInputs, TheDemoPresetGivesHomeAtZeroLimitsAtAMillionAndAnIndexEveryTenThousand) {
  std::vector<std::string> warnings;
  ASSERT_TRUE(Sim().Configure(kvtsim::ParseConfig("cards=1;clock=virtual;sensors=demo", &warnings)));
  ASSERT_TRUE(warnings.empty());
  Client client;
  Open(client);
  for (int ch = 1; ch <= 4; ++ch)
    EXPECT_EQ(ReadAxis(client, ch, simtest::kStatus) & kStatusInputBits, 1u << 30) << "home at 0, channel " << ch;
  EXPECT_EQ(Sim().Axis(1).GetSensors().indexPeriod, 10000);
  EXPECT_EQ(Sim().Axis(3).GetSensors().indexPeriod, 0);

  auto ax = Sim().Axis(1);
  // Home disabled, as for a point or velocity move: on to the positive limit.
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, With(kAllOnes, EnableBit(In::Home, 1), false)));
  client.Move(kDev, 1, {.pulses = kEndless, .start = 8191, .range = 4, .mode = simtest::kModeConVelocity});
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(2)));
  EXPECT_EQ(ax.PhysicalPosition(), 1000000);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::LimitPlus);
  // Home enabled in mode 11: back to the next index.
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, kAllOnes));
  client.Move(kDev, 1, {.pulses = kEndless, .start = 8191, .range = 4,
                        .mode = simtest::kModeConVelocity | simtest::kModeNegative | (0b11u << 22)});
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), 990000);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::Index);
  // Mode 00: on down to home, where it stops on entering the window.
  client.Move(kDev, 1, {.pulses = kEndless, .start = 8191, .range = 4, .mode = simtest::kModeConVelocity | simtest::kModeNegative});
  ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(1)));
  EXPECT_EQ(ax.PhysicalPosition(), 50);
  EXPECT_EQ(ax.Stops().back().cause, StopCause::Home);
}

KVT_FORK_TEST(SimInputs, TheDemoPresetWiresSlowDownAndAlarmToRestInactiveUnderEitherLogic) {
  std::vector<std::string> warnings;
  ASSERT_TRUE(Sim().Configure(kvtsim::ParseConfig("cards=1;clock=virtual;sensors=demo", &warnings)));
  Client client;
  Open(client);
  const uint32_t slowAndAlarm = (1u << StatusBit(In::SlowDown)) | (1u << StatusBit(In::Alarm));
  // Logic 0 on every slow-down and the alarm, as the demonstration programs set it.
  uint32_t lowLogic = kAllOnes;
  for (int ch = 1; ch <= 4; ++ch) lowLogic = With(lowLogic, LogicBit(In::SlowDown, ch), false);
  lowLogic = With(lowLogic, LogicBit(In::Alarm, 1), false);
  for (const uint32_t config : {kAllOnes, lowLogic}) {
    SCOPED_TRACE(testing::Message() << "signal configuration 0x" << std::hex << config);
    ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, config));
    for (int ch = 1; ch <= 4; ++ch)
      EXPECT_EQ(ReadAxis(client, ch, simtest::kStatus) & slowAndAlarm, 0u) << "channel " << ch;
  }
  // A hook takes them over: active, then inactive, under the logic now set.
  ASSERT_TRUE(Sim().Axis(2).SetSlowDown(true));
  ASSERT_TRUE(Sim().Card(1).SetAlarm(true));
  EXPECT_EQ(ReadAxis(client, 2, simtest::kStatus) & slowAndAlarm, slowAndAlarm);
  EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & slowAndAlarm, 1u << StatusBit(In::Alarm));
  ASSERT_TRUE(Sim().Axis(2).SetSlowDown(false));
  ASSERT_TRUE(Sim().Card(1).SetAlarm(false));
  EXPECT_EQ(ReadAxis(client, 2, simtest::kStatus) & slowAndAlarm, 0u);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// ---- General and dedicated inputs ----------------------------------------------------------

struct GeneralCase {
  const char* name;
  bool dedicated;
  int input;
  uint32_t offset;  // where its raw bit is
  int bit;
};

TEST(SimInputs, GeneralAndDedicatedInputsReadInvertedAtTheirBits) {
  const std::vector<GeneralCase> cases = {
      {"general 1", false, 1, kInputs, 0},         {"general 16", false, 16, kInputs, 15},
      {"general 17", false, 17, kSfr, 17},         {"general 19", false, 19, kSfr, 19},
      {"dedicated 1: slow-down 1", true, 1, kSfr, 0}, {"dedicated 8: home 2", true, 8, kSfr, 7},
      {"dedicated 17: alarm", true, 17, kSfr, 16}, {"dedicated 18", true, 18, kSfr, 20},
      {"dedicated 23", true, 23, kSfr, 25},
  };
  kvttest::RunForked([&] {
    Client client;
    Open(client);
    const uint32_t idleInputs = Read(client, kInputs), idleSfr = Read(client, kSfr);
    EXPECT_EQ(idleInputs, 0xFFFFu);
    EXPECT_EQ(idleSfr & 0x03FFFFFF, 0x03FFFFFFu);
    auto card = Sim().Card(1);
    for (const GeneralCase& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(c.dedicated ? card.SetDedicated(c.input, true) : card.SetInput(c.input, true));
      EXPECT_EQ(Read(client, c.offset), (c.offset == kInputs ? idleInputs : idleSfr) & ~(1u << c.bit));
      ASSERT_TRUE(c.dedicated ? card.SetDedicated(c.input, false) : card.SetInput(c.input, false));
      EXPECT_EQ(Read(client, kInputs), idleInputs);
      EXPECT_EQ(Read(client, kSfr), idleSfr);
    }
    // Dedicated inputs with a logic bit are active under it: home 2 under logic 0 is the low level.
    ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, With(kAllOnes, LogicBit(In::Home, 2), false)));
    EXPECT_NE(ReadAxis(client, 2, simtest::kStatus) & (1u << 30), 0u);
    ASSERT_TRUE(card.SetDedicated(8, false));
    EXPECT_EQ(ReadAxis(client, 2, simtest::kStatus) & (1u << 30), 0u);
    EXPECT_EQ((Read(client, kSfr) >> 7) & 1, 0u) << "inactive under logic 0 is the high level";
    for (int bad : {0, 20, -1}) EXPECT_FALSE(card.SetInput(bad, true)) << bad;
    for (int bad : {0, 24}) EXPECT_FALSE(card.SetDedicated(bad, true)) << bad;
    EXPECT_FALSE(Sim().Axis(1).SetLimit(0, true));
    EXPECT_FALSE(Sim().Card(2).SetAlarm(true)) << "no second card";
    EXPECT_FALSE(Sim().Axis(5).SetHome(true));
  });
}

}  // namespace
