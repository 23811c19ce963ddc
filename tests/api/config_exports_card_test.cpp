// The axis configuration exports on the simulated card under the virtual clock: the register
// bits the signal, output and direction settings write, the speed range, constant speed and
// profile the speed settings give the next move, on-the-fly speed and acceleration changes of a
// running move, backlash pulses on a turn, and a direction change refused while the axis moves.
// Moves are submitted as the motion exports build them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "api/config_exports_support.h"
#include "card/card_controller.h"
#include "card/register_map.h"
#include "support/forked_test.h"

namespace {

using kvttest::Errors;
using kvttest::Sim;

constexpr auto kLongest = std::chrono::seconds(600);
constexpr uint32_t kModeOutputPulseForm = 1u << 7;
constexpr uint32_t kModeDirNegative = 1u << 6;

kvtsim::TraceList WritesSince(uint64_t mark) { return Sim().trace().Since(mark).WritesOnly(); }

int PointMove(uint32_t code, int axis, double distance) {
  return SubmitCommand(code, {.ints = {axis}, .doubles = {distance}, .listable = true});
}

int ContinuousMove(uint32_t code, int axis, int dir) {
  return SubmitCommand(code, {.ints = {axis, dir}, .listable = true});
}

bool WaitIdle(int axis) {
  return Sim().RunUntil([axis] { return Sim().Axis(axis).State() == kvtsim::Motion::Idle; }, kLongest);
}

// At rest, with or without a remainder held.
bool WaitStopped(int axis) {
  return Sim().RunUntil(
      [axis] {
        const kvtsim::Motion m = Sim().Axis(axis).State();
        return m == kvtsim::Motion::Idle || m == kvtsim::Motion::Holding;
      },
      kLongest);
}

// Pulses per second of one speed count at a range.
double StepOf(uint32_t range) { return 1007.0 / range; }

// The one register write a setting made, or a record of kind 0 when it made none or several.
kvtsim::TraceRecord OnlyWrite(const kvtsim::TraceList& writes, uint32_t offset) {
  if (writes.size() != 1 || writes.Register(offset).size() != 1) return {};
  return writes[0];
}

struct SignalCase {
  const char* name;
  int (*set)(int, int);
  int bitOfChannel1;  // channel c's bit is 6(c - 1) above it
  bool perChannel;    // false: the card's one alarm input
};

// Each input setting switches one bit of the card's signal configuration and writes it at once.
KVT_FORK_TEST(ConfigOnCard, SignalSettingsSwitchOneBitOfTheSignalConfiguration) {
  kvttest::ReadyOneCard();
  const SignalCase cases[] = {
      {"set_sd_logic", set_sd_logic, 6, true},   {"enable_sd", enable_sd, 7, true},
      {"set_el_logic", set_el_logic, 8, true},   {"enable_el", enable_el, 9, true},
      {"set_org_logic", set_org_logic, 10, true}, {"enable_org", enable_org, 11, true},
      {"set_alm_logic", set_alm_logic, 30, false}, {"enable_alm", enable_alm, 31, false},
  };
  for (const SignalCase& c : cases) {
    for (int ch = 1; ch <= 4; ++ch) {
      SCOPED_TRACE(std::string(c.name) + " axis " + std::to_string(ch));
      const uint32_t bit = 1u << (c.perChannel ? c.bitOfChannel1 + 6 * (ch - 1) : c.bitOfChannel1);
      uint64_t mark = Sim().trace().Mark();
      ASSERT_EQ(c.set(ch, 1), 0);
      const kvtsim::TraceRecord on = OnlyWrite(WritesSince(mark), CARD_REG_SIGNAL_CONFIG);
      ASSERT_EQ(on.kind, 7u) << WritesSince(mark).Text();
      EXPECT_EQ(on.value & bit, bit);
      EXPECT_EQ(Sim().Card(1).Register(CARD_REG_SIGNAL_CONFIG), on.value) << "the card holds it";
      mark = Sim().trace().Mark();
      ASSERT_EQ(c.set(ch, 0), 0);
      const kvtsim::TraceRecord off = OnlyWrite(WritesSince(mark), CARD_REG_SIGNAL_CONFIG);
      ASSERT_EQ(off.kind, 7u) << WritesSince(mark).Text();
      EXPECT_EQ(on.value ^ off.value, bit) << "only its bit changed";
    }
  }
  EXPECT_EQ(Errors().Count(), 0);
}

// The pulse output form and the direction sense are bits of the axis's mode register.
KVT_FORK_TEST(ConfigOnCard, OutputModeAndDirectionAreModeRegisterBits) {
  kvttest::ReadyOneCard();
  struct Case {
    const char* name;
    std::function<int()> call;
    int ch;
    uint32_t bit;
    bool set;
  };
  const Case cases[] = {
      {"set_outmode two pulse trains", [] { return set_outmode(2, 0, 0); }, 2, kModeOutputPulseForm, true},
      {"set_outmode pulse and direction", [] { return set_outmode(2, 1, 1); }, 2, kModeOutputPulseForm, false},
      {"set_outmode logic only carried", [] { return set_outmode(2, 1, 0); }, 2, kModeOutputPulseForm, false},
      {"set_dir -1", [] { return set_dir(3, -1); }, 3, kModeDirNegative, true},
      {"set_dir 1", [] { return set_dir(3, 1); }, 3, kModeDirNegative, false},
      {"set_dir -1 on axis 4", [] { return set_dir(4, -1); }, 4, kModeDirNegative, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CAxisRegisterSet shadow = theCardSystem.Engine().GetAxisSet(c.ch);
    const auto before = static_cast<uint32_t>(shadow.value[AxisRegisterIndexOf(AXIS_REG_MODE)]);
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(c.call(), 0);
    const kvtsim::TraceRecord w = OnlyWrite(WritesSince(mark), AXIS_REG_MODE);
    ASSERT_EQ(w.kind, 7u) << WritesSince(mark).Text();
    EXPECT_EQ(w.Channel(), c.ch);
    EXPECT_EQ(w.value & c.bit, c.set ? c.bit : 0u);
    EXPECT_EQ((w.value ^ before) & ~c.bit, 0u) << "no other bit of the mode word changed";
  }
}

// The axis must be idle: moving or paused, the change is refused with ERR_AXIS_BUSY; nothing
// is written either way.
KVT_FORK_TEST(ConfigOnCard, DirectionOfAMovingOrPausedAxisIsRefused) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(ContinuousMove(CON_VMOVE, 1, 1), 0);
  Sim().Advance(std::chrono::milliseconds(10));
  uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(set_dir(1, -1), -1);
  EXPECT_EQ(Errors().Latest().code, ERR_AXIS_BUSY);
  EXPECT_EQ(Errors().LatestCommand(), "SET_DIR");
  EXPECT_TRUE(WritesSince(mark).empty()) << WritesSince(mark).Text();
  ASSERT_EQ(SubmitCommand(MOVE_PAUSE, {.ints = {1}}), 0);
  ASSERT_TRUE(WaitStopped(1));
  Errors().Clear();
  mark = Sim().trace().Mark();
  EXPECT_EQ(set_dir(1, -1), -1);
  EXPECT_EQ(Errors().Count(), 1);
  EXPECT_EQ(Errors().Latest().code, ERR_AXIS_BUSY);
  EXPECT_EQ(Errors().LatestCommand(), "SET_DIR");
  EXPECT_TRUE(WritesSince(mark).empty()) << WritesSince(mark).Text();
  EXPECT_EQ(set_dir(2, -1), 0) << "another axis is free";
}

// The speed range of a move comes from set_maxspeed, clamped and converted by the unit.
KVT_FORK_TEST(ConfigOnCard, MaximumSpeedGivesTheRangeOfTheNextMove) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(set_unit_flag(1), 0);
  struct Case {
    const char* name;
    double unit;
    double maxSpeed;
    uint32_t range;
  };
  const Case cases[] = {
      {"8000 pulses/s", 1.0, 8000, 1031},       {"10: raised to 81.91", 1.0, 10, 100700},
      {"3e6: lowered to 2e6", 1.0, 3e6, 4},     {"4000 at unit 0.5 is 8000 pulses/s", 0.5, 4000, 1031},
      {"12 at unit 0.01 is 1200 pulses/s", 0.01, 12, 6873}, {"0.5 at unit 0.01 is raised", 0.01, 0.5, 100700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set_unit(1, c.unit), 0);
    uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(set_maxspeed(1, c.maxSpeed), 0);
    EXPECT_TRUE(WritesSince(mark).empty()) << "stored for the next move only";
    mark = Sim().trace().Mark();
    ASSERT_EQ(PointMove(CON_PMOVE, 1, 100 * c.unit), 0);
    const kvtsim::TraceList range = WritesSince(mark).Register(AXIS_REG_RANGE);
    ASSERT_EQ(range.size(), 1u) << WritesSince(mark).Text();
    EXPECT_EQ(range[0].value, c.range);
    EXPECT_EQ(Sim().Axis(1).CurrentMove().range, c.range);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(Sim().Axis(1).CurrentMove().count, 100u);
  }
}

// A con_ move runs at the constant speed of set_conspeed, in user units.
KVT_FORK_TEST(ConfigOnCard, ConstantSpeedMoveRunsAtTheSpeedSet) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(set_unit_flag(1), 0);
  struct Case {
    const char* name;
    double unit;
    double maxSpeed, conSpeed;
    double pulsesPerSecond;
    int32_t pulses;  // about one second of the move
  };
  const Case cases[] = {
      {"2000 pulses/s", 1.0, 8000, 2000, 2000, 2000},
      {"1000 at unit 0.5", 0.5, 4000, 1000, 2000, -2000},
      {"0.1 raised to 0.2 pulses/s", 1.0, 10, 0.1, 0.2, 1},
      {"5000 at unit 0.25", 0.25, 2000, 1250, 5000, 5000},
  };
  int64_t position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set_unit(2, c.unit), 0);
    ASSERT_EQ(set_maxspeed(2, c.maxSpeed), 0);
    ASSERT_EQ(set_conspeed(2, c.conSpeed), 0);
    ASSERT_EQ(PointMove(CON_PMOVE, 2, c.pulses * c.unit), 0);
    Sim().Advance(std::chrono::milliseconds(200));
    const double step = StepOf(Sim().Axis(2).CurrentMove().range);
    EXPECT_NEAR(Sim().Axis(2).SpeedPps(), c.pulsesPerSecond, step) << "within one speed count";
    ASSERT_TRUE(WaitIdle(2));
    position += c.pulses;
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), position);
  }
}

// A fast_ move ramps from the start speed to the high speed at the acceleration of set_profile.
KVT_FORK_TEST(ConfigOnCard, ProfiledMoveFollowsTheProfileSet) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(set_unit_flag(1), 0);
  ASSERT_EQ(set_unit(3, 0.5), 0);
  ASSERT_EQ(set_maxspeed(3, 4000), 0);              // 8000 pulses/s
  ASSERT_EQ(set_profile(3, 500, 2000, 10000), 0);   // 1000, 4000 pulses/s and 20000 pulses/s²
  ASSERT_EQ(PointMove(FAST_PMOVE, 3, 5000), 0);     // 10000 pulses
  const kvtsim::MoveInfo move = Sim().Axis(3).CurrentMove();
  const double step = StepOf(move.range);
  EXPECT_EQ(move.kind, kvtsim::MoveKind::Profiled);
  EXPECT_NEAR(move.startPps, 1000, step);
  EXPECT_NEAR(move.drivePps, 4000, step);
  EXPECT_NEAR(move.accelPps2, 20000, 20000 * 0.01);
  ASSERT_TRUE(WaitIdle(3));
  EXPECT_EQ(Sim().Axis(3).PhysicalPosition(), 10000);
}

// change_speed and change_accel act on the running move, their values converted by the unit.
KVT_FORK_TEST(ConfigOnCard, OnTheFlyChangesReachTheRunningMove) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(set_unit_flag(1), 0);
  ASSERT_EQ(set_unit(1, 0.5), 0);
  ASSERT_EQ(set_maxspeed(1, 4000), 0);             // 8000 pulses/s
  ASSERT_EQ(set_profile(1, 500, 4000, 25000), 0);  // 1000 to 8000 pulses/s at 50000 pulses/s²
  ASSERT_EQ(ContinuousMove(FAST_VMOVE, 1, 1), 0);
  Sim().Advance(std::chrono::milliseconds(500));
  const double step = StepOf(Sim().Axis(1).CurrentMove().range);
  EXPECT_NEAR(Sim().Axis(1).SpeedPps(), 8000, step);
  struct Case {
    const char* name;
    double speed;  // user units per second
    double pulsesPerSecond;
  };
  const Case speeds[] = {
      {"1500 is 3000 pulses/s", 1500, 3000},
      {"above the maximum speed: the maximum", 9000, 8000},
      {"below the start speed: the start speed", 1, 1000},
  };
  for (const Case& c : speeds) {
    SCOPED_TRACE(c.name);
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(change_speed(1, c.speed), 0);
    EXPECT_EQ(WritesSince(mark).Register(AXIS_REG_DRIVE_SPEED).size(), 1u) << WritesSince(mark).Text();
    Sim().Advance(std::chrono::milliseconds(500));
    EXPECT_NEAR(Sim().Axis(1).SpeedPps(), c.pulsesPerSecond, step);
  }
  // 16650 user units/s² at unit 0.5 are 33300 pulses/s²: 1000 card clocks per step of change.
  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(change_accel(1, 16650), 0);
  kvtsim::TraceList writes = WritesSince(mark);
  ASSERT_EQ(writes.size(), 2u) << writes.Text();
  EXPECT_EQ(writes.Register(AXIS_REG_ACCEL).Values(), std::vector<uint32_t>{1000}) << writes.Text();
  EXPECT_EQ(writes.Register(AXIS_REG_DECEL).Values(), std::vector<uint32_t>{1000}) << writes.Text();
  EXPECT_EQ(Sim().Axis(1).CurrentMove().accelCount, 1000u);
  // 0 is raised to 20 pulses/s² before the card's clamp.
  mark = Sim().trace().Mark();
  ASSERT_EQ(change_accel(1, 0), 0);
  EXPECT_EQ(WritesSince(mark).Register(AXIS_REG_ACCEL).Values(), std::vector<uint32_t>{65535});
  EXPECT_EQ(Errors().Count(), 0);
}

// With backlash compensation started, a move that turns the axis adds the backlash pulses.
KVT_FORK_TEST(ConfigOnCard, BacklashIsAddedOnATurnWhileStarted) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(set_unit_flag(1), 0);
  ASSERT_EQ(set_unit(4, 0.5), 0);
  ASSERT_EQ(set_maxspeed(4, 4000), 0);
  ASSERT_EQ(set_conspeed(4, 2000), 0);
  ASSERT_EQ(set_backlash(4, 25), 0);  // 50 pulses
  ASSERT_EQ(start_backlash(4), 0);
  struct Step {
    double distance;  // user units
    uint64_t pulses;
    const char* why;
  };
  const Step turns[] = {
      {500, 1000, "the first move: no earlier direction to turn from"},
      {-500, 1050, "a turn: the backlash added"},
      {-500, 1000, "the same direction"},
      {500, 1050, "a turn again"},
  };
  for (const Step& s : turns) {
    SCOPED_TRACE(s.why);
    const uint64_t before = Sim().Axis(4).PulsesEmitted().total;
    ASSERT_EQ(PointMove(CON_PMOVE, 4, s.distance), 0);
    ASSERT_TRUE(WaitIdle(4));
    EXPECT_EQ(Sim().Axis(4).PulsesEmitted().total - before, s.pulses);
  }
  ASSERT_EQ(end_backlash(4), 0);
  const uint64_t before = Sim().Axis(4).PulsesEmitted().total;
  ASSERT_EQ(PointMove(CON_PMOVE, 4, -500), 0);
  ASSERT_TRUE(WaitIdle(4));
  EXPECT_EQ(Sim().Axis(4).PulsesEmitted().total - before, 1000u) << "ended: a turn adds nothing";
}

}  // namespace
