// Inputs, outputs and the watchdog end to end through the library's exports on one simulated card
// under the virtual clock, started as a program starts it (auto_set, init_board): limits that
// stop the axis moving into them and free it to move away, limits and the alarm switched off,
// the inputs a program reads at both logic levels (1 is an active input), the general outputs the
// card drives, and the watchdog running down when nothing retriggers it. Each test in a fresh
// process.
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
constexpr uint64_t kClocksPerMs = kvtsim::kCardClocksPerSecond / 1000;
constexpr auto kRunIn = std::chrono::milliseconds(50);  // a velocity move is well under way
// get_done_source: the card's done-source flags 1..7 as bits 0..6.
constexpr long kSrcAlarm = 1L << 0;
constexpr long kSrcLimitPlus = 1L << 1;
constexpr long kSrcLimitMinus = 1L << 2;

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }

long DoneSource(int axis) {
  long src = -1;
  EXPECT_EQ(get_done_source(axis, &src), 0) << "axis " << axis;
  return src;
}

// Pulses the axis emits over a span of card time (signed).
int64_t MovedOver(int axis, std::chrono::nanoseconds span) {
  const int64_t before = Axis(axis).PhysicalPosition();
  Sim().Advance(span);
  return Axis(axis).PhysicalPosition() - before;
}

int Sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

std::string LimitCase(int axis, int dir, int logic) {
  return "axis " + std::to_string(axis) + (dir > 0 ? " limit +" : " limit -") + " logic " + std::to_string(logic);
}

// Switches the axis's limit logic with its limit switches wired to suit: both inactive.
void SetElLogic(int axis, int logic) {
  ASSERT_EQ(set_el_logic(axis, logic), 0);
  ASSERT_TRUE(Axis(axis).SetLimit(1, false));
  ASSERT_TRUE(Axis(axis).SetLimit(-1, false));
  ASSERT_EQ(check_limit(axis), 0);
}

struct LimitRun {
  int axis;
  int dir;    // travel toward the limit: +1 the positive one, -1 the negative one
  int logic;  // set_el_logic flag
};

const LimitRun kLimitRuns[] = {{1, 1, 1}, {2, -1, 1}, {3, 1, 0}, {4, -1, 0}, {1, -1, 0}, {4, 1, 1}};

kvtsim::StopCause LimitCause(int dir) { return dir > 0 ? kvtsim::StopCause::LimitPlus : kvtsim::StopCause::LimitMinus; }

// Started as a program starts, the axis runs toward the limit of the case, its limits enabled
// or not.
void RunTowardTheLimit(const LimitRun& c, bool limitsEnabled) {
  SCOPED_TRACE(LimitCase(c.axis, c.dir, c.logic));
  StartOneCard();
  SetElLogic(c.axis, c.logic);
  if (!limitsEnabled) {
    ASSERT_EQ(enable_el(c.axis, 0), 0);
  }
  ASSERT_EQ(con_vmove(c.axis, c.dir), 0);
  Sim().Advance(kRunIn);
  ASSERT_EQ(Axis(c.axis).State(), kvtsim::Motion::Running);
}

// An enabled limit stops the axis moving into it at once, with its cause; the axis stays put,
// cannot be driven further in, and moves away freely.
TEST(Limits, AnEnabledLimitInTheDirectionOfTravelStopsTheAxisAndMotionAwayIsAllowed) {
  for (const LimitRun& c : kLimitRuns) {
    const std::string what = LimitCase(c.axis, c.dir, c.logic);
    kvttest::RunForked([&] {
      ASSERT_NO_FATAL_FAILURE(RunTowardTheLimit(c, true));
      const uint64_t hit = Sim().NowClocks();
      ASSERT_TRUE(Axis(c.axis).SetLimit(c.dir, true)) << what;
      // The card stops the axis at the edge itself.
      ASSERT_FALSE(Axis(c.axis).Stops().empty()) << what;
      const kvtsim::StopRecord stop = Axis(c.axis).Stops().back();
      EXPECT_EQ(stop.cause, LimitCause(c.dir)) << what;
      EXPECT_EQ(stop.clock, hit) << what;
      EXPECT_EQ(MovedOver(c.axis, std::chrono::milliseconds(100)), 0) << what << ": moved on into the limit";
      EXPECT_EQ(check_limit(c.axis), c.dir) << what;
      EXPECT_EQ(DoneSource(c.axis) & (kSrcLimitPlus | kSrcLimitMinus), c.dir > 0 ? kSrcLimitPlus : kSrcLimitMinus)
          << what;
      EXPECT_EQ(check_done(c.axis), 0) << what << ": the library still counts the axis busy";
      // Further in: a point move emits nothing.
      ASSERT_EQ(con_pmove(c.axis, c.dir * 500.0), 0) << what;
      EXPECT_EQ(MovedOver(c.axis, std::chrono::milliseconds(500)), 0) << what << ": driven into the limit";
      // Away from it: a point move runs to its end and a velocity move runs on.
      const int64_t atLimit = Axis(c.axis).PhysicalPosition();
      ASSERT_EQ(con_pmove(c.axis, -c.dir * 300.0), 0) << what;
      ASSERT_TRUE(Sim().RunUntil([&] { return check_done(c.axis) == 0 && Axis(c.axis).SpeedPps() == 0.0; },
                                 std::chrono::seconds(5)))
          << what;
      EXPECT_EQ(Axis(c.axis).PhysicalPosition(), atLimit - c.dir * 300) << what;
      ASSERT_EQ(con_vmove(c.axis, -c.dir), 0) << what;
      EXPECT_EQ(Sign(MovedOver(c.axis, kRunIn)), -c.dir) << what << ": no motion away from the limit";
      EXPECT_EQ(Axis(c.axis).State(), kvtsim::Motion::Running) << what;
      EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
    });
  }
}

// With its limits switched off an axis runs through an active limit; it reads active all the
// same, and switching the limit on again stops the axis at once.
TEST(Limits, ADisabledLimitDoesNotStopTheAxis) {
  for (const LimitRun& c : kLimitRuns) {
    const std::string what = LimitCase(c.axis, c.dir, c.logic);
    kvttest::RunForked([&] {
      ASSERT_NO_FATAL_FAILURE(RunTowardTheLimit(c, false));
      ASSERT_TRUE(Axis(c.axis).SetLimit(c.dir, true)) << what;
      EXPECT_EQ(Sign(MovedOver(c.axis, std::chrono::milliseconds(200))), c.dir) << what << ": stopped";
      EXPECT_EQ(Axis(c.axis).State(), kvtsim::Motion::Running) << what;
      EXPECT_EQ(check_limit(c.axis), c.dir) << what;
      EXPECT_EQ(check_done(c.axis), 1) << what;
      const uint64_t on = Sim().NowClocks();
      ASSERT_EQ(enable_el(c.axis, 1), 0) << what;
      EXPECT_EQ(Axis(c.axis).SpeedPps(), 0.0) << what << ": enabling the active limit did not stop the axis";
      ASSERT_FALSE(Axis(c.axis).Stops().empty()) << what;
      EXPECT_EQ(Axis(c.axis).Stops().back().clock, on) << what;
      EXPECT_EQ(Axis(c.axis).Stops().back().cause, LimitCause(c.dir)) << what;
    });
  }
}

// The card's one alarm input stops every moving axis of the card while it is enabled.
KVT_FORK_TEST(Alarm, AnEnabledAlarmStopsEveryAxisAndADisabledOneNone) {
  StartOneCard();
  ASSERT_EQ(enable_alm(1, 0), 0);
  for (int axis = 1; axis <= kAxes; ++axis) ASSERT_EQ(con_vmove(axis, axis % 2 ? 1 : -1), 0) << axis;
  Sim().Advance(kRunIn);
  ASSERT_TRUE(Sim().Card(1).SetAlarm(true));
  Sim().Advance(kRunIn);
  for (int axis = 1; axis <= kAxes; ++axis) {
    EXPECT_EQ(Axis(axis).State(), kvtsim::Motion::Running) << "axis " << axis << ": stopped by a disabled alarm";
    EXPECT_EQ(check_alarm(axis), 1) << "axis " << axis;
  }
  const uint64_t on = Sim().NowClocks();
  ASSERT_EQ(enable_alm(3, 1), 0);  // any axis of the card names its alarm
  for (int axis = 1; axis <= kAxes; ++axis) {
    EXPECT_EQ(Axis(axis).SpeedPps(), 0.0) << "axis " << axis;
    ASSERT_FALSE(Axis(axis).Stops().empty()) << "axis " << axis;
    EXPECT_EQ(Axis(axis).Stops().back().cause, kvtsim::StopCause::Alarm) << "axis " << axis;
    EXPECT_EQ(Axis(axis).Stops().back().clock, on) << "axis " << axis;
    EXPECT_EQ(DoneSource(axis) & kSrcAlarm, kSrcAlarm) << "axis " << axis;
  }
}

// --- What a program reads --------------------------------------------------------------------

// Reads the axis's four input functions as one record.
struct AxisReading {
  int limit, home, sd, alarm;
  bool operator==(const AxisReading&) const = default;
};

AxisReading Read(int axis) { return {check_limit(axis), check_home(axis), check_SD(axis), check_alarm(axis)}; }

std::string Text(const AxisReading& r) {
  return "limit " + std::to_string(r.limit) + " home " + std::to_string(r.home) + " sd " + std::to_string(r.sd) +
         " alarm " + std::to_string(r.alarm);
}

// Each input of each axis read at both logic levels, its electrical level set on the card: the
// function answers 1 (for the limits, the limit's direction) exactly when the level is the
// active one the logic selects.
KVT_FORK_TEST(AxisInputs, ReadActiveAtBothLogicLevels) {
  StartOneCard();
  enum Input { LimitPlus, LimitMinus, Home, SlowDown, Alarm };
  const char* names[] = {"limit +", "limit -", "home", "slow-down", "alarm"};
  for (int axis = 1; axis <= kAxes; ++axis) {
    for (int input = LimitPlus; input <= Alarm; ++input) {
      for (int logic = 0; logic <= 1; ++logic) {
        int (*setLogic)(int, int) = input <= LimitMinus ? set_el_logic
                                    : input == Home     ? set_org_logic
                                    : input == SlowDown ? set_sd_logic
                                                        : set_alm_logic;
        ASSERT_EQ(setLogic(axis, logic), 0);
        for (const bool high : {false, true}) {
          const std::string what = "axis " + std::to_string(axis) + " " + names[input] + " logic " +
                                   std::to_string(logic) + (high ? " level high" : " level low");
          // Every other input inactive under its own logic.
          kvtsim::AxisView a = Axis(axis);
          ASSERT_TRUE(a.SetLimit(1, false) && a.SetLimit(-1, false) && a.SetHome(false) && a.SetSlowDown(false));
          ASSERT_TRUE(Sim().Card(1).SetAlarm(false));
          switch (input) {
            case LimitPlus: ASSERT_TRUE(a.SetLimitLevel(1, high)); break;
            case LimitMinus: ASSERT_TRUE(a.SetLimitLevel(-1, high)); break;
            case Home: ASSERT_TRUE(a.SetInputLevel(kvtsim::AxisInput::Home, high)); break;
            case SlowDown: ASSERT_TRUE(a.SetInputLevel(kvtsim::AxisInput::SlowDown, high)); break;
            case Alarm: ASSERT_TRUE(Sim().Card(1).SetAlarmLevel(high)); break;
          }
          const int active = high == (logic == 1) ? 1 : 0;
          AxisReading expected{0, 0, 0, 0};
          switch (input) {
            case LimitPlus: expected.limit = active; break;
            case LimitMinus: expected.limit = -active; break;
            case Home: expected.home = active; break;
            case SlowDown: expected.sd = active; break;
            case Alarm: expected.alarm = active; break;
          }
          const AxisReading got = Read(axis);
          EXPECT_EQ(got, expected) << what << ": read " << Text(got);
        }
        ASSERT_EQ(setLogic(axis, 1), 0);  // back to the start-up logic
      }
    }
  }
}

// An input set active keeps its level: changing the logic afterwards makes it read inactive.
// Both limits active read 2.
KVT_FORK_TEST(AxisInputs, AnActiveLevelReadsInactiveUnderTheOtherLogic) {
  StartOneCard();
  for (int axis = 1; axis <= kAxes; ++axis) {
    SCOPED_TRACE("axis " + std::to_string(axis));
    ASSERT_TRUE(Axis(axis).SetLimit(1, true));
    ASSERT_TRUE(Axis(axis).SetLimit(-1, true));
    ASSERT_TRUE(Axis(axis).SetHome(true));
    ASSERT_TRUE(Axis(axis).SetSlowDown(true));
    EXPECT_EQ(Read(axis), (AxisReading{2, 1, 1, 0}));
    ASSERT_EQ(set_el_logic(axis, 0), 0);
    ASSERT_EQ(set_org_logic(axis, 0), 0);
    ASSERT_EQ(set_sd_logic(axis, 0), 0);
    EXPECT_EQ(Read(axis), (AxisReading{0, 0, 0, 0})) << Text(Read(axis));
    // The other axes keep theirs.
    for (int other = 1; other < axis; ++other) EXPECT_EQ(Read(other), (AxisReading{0, 0, 0, 0})) << other;
    if (axis < kAxes) {
      EXPECT_EQ(Read(axis + 1), (AxisReading{0, 0, 0, 0}));
    }
  }
}

// General inputs 1..19 one at a time, then several: 1 for an active input in checkin_bit and in
// checkin_byte's bit n-1; the dedicated inputs the same through check_sfr and check_sfr_bit.
KVT_FORK_TEST(CardInputs, GeneralAndDedicatedInputsReadOneWhenActive) {
  StartOneCard();
  constexpr int kGeneral = 19;
  constexpr int kDedicated = 23;
  kvtsim::CardView card = Sim().Card(1);
  for (int n = 1; n <= kGeneral; ++n) {
    ASSERT_TRUE(card.SetInput(n, true)) << n;
    EXPECT_EQ(checkin_byte(1), 1 << (n - 1)) << "input " << n;
    for (int bit = 1; bit <= kGeneral; ++bit) {
      EXPECT_EQ(checkin_bit(1, bit), bit == n ? 1 : 0) << "input " << n << " active, bit " << bit;
    }
    EXPECT_EQ(check_sfr(1), 0) << "input " << n;
    ASSERT_TRUE(card.SetInput(n, false)) << n;
  }
  for (int n = 1; n <= kDedicated; ++n) {
    ASSERT_TRUE(card.SetDedicated(n, true)) << n;
    EXPECT_EQ(check_sfr(1), 1 << (n - 1)) << "dedicated input " << n;
    EXPECT_EQ(check_sfr_bit(1, n), 1) << "dedicated input " << n;
    EXPECT_EQ(checkin_byte(1), 0) << "dedicated input " << n;
    ASSERT_TRUE(card.SetDedicated(n, false)) << n;
    EXPECT_EQ(check_sfr_bit(1, n), 0) << "dedicated input " << n;
  }
  const int general = (1 << 0) | (1 << 7) | (1 << 15) | (1 << 16) | (1 << 18);
  for (int n = 1; n <= kGeneral; ++n) ASSERT_TRUE(card.SetInput(n, (general >> (n - 1)) & 1));
  EXPECT_EQ(checkin_byte(1), general);
  EXPECT_EQ(check_IC(1), 1) << "the switch is not an input";
}

// --- Outputs and the watchdog ----------------------------------------------------------------

// Each output call leaves the card's 24 outputs as the program wrote them (a set bit is a high,
// switched-off output), at the clock of the call.
KVT_FORK_TEST(CardOutputs, TheCardDrivesTheOutputsAsWritten) {
  StartOneCard();
  kvtsim::CardView card = Sim().Card(1);
  struct Step {
    const char* name;
    int (*call)();
    uint32_t outputs;
  };
  const Step steps[] = {
      {"byte 0", [] { return outport_byte(1, 0); }, 0x000000},
      {"bit 5 high", [] { return outport_bit(1, 5, 1); }, 0x000010},
      {"bit 24 high", [] { return outport_bit(1, 24, 1); }, 0x800010},
      {"byte 0xA5F00F", [] { return outport_byte(1, 0xA5F00F); }, 0xA5F00F},
      {"bit 1 low", [] { return outport_bit(1, 1, 0); }, 0xA5F00E},
      {"bit 16 low", [] { return outport_bit(1, 16, 0); }, 0xA5700E},
      {"bit 16 low again", [] { return outport_bit(1, 16, 0); }, 0xA5700E},
      {"byte above 24 bits", [] { return outport_byte(1, 0x12345678); }, 0x345678},
  };
  for (const Step& s : steps) {
    Sim().Advance(std::chrono::milliseconds(3));
    const uint64_t clock = Sim().NowClocks();
    ASSERT_EQ(s.call(), 0) << s.name;
    EXPECT_EQ(card.Outputs(), s.outputs) << s.name;
    for (int n = 1; n <= 24; ++n) {
      EXPECT_EQ(card.OutputOn(n), ((s.outputs >> (n - 1)) & 1) == 0) << s.name << ": output " << n;
    }
    const std::vector<kvtsim::OutputRecord> history = card.OutputHistory();
    ASSERT_FALSE(history.empty()) << s.name;
    EXPECT_EQ(history.back().clock, clock) << s.name;
    EXPECT_EQ(history.back().outputs, s.outputs) << s.name;
  }
  Sim().Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(card.Outputs(), steps[std::size(steps) - 1].outputs) << "the worker changed the outputs";
}

// A started watchdog runs down its time unless reset_watchdog reloads it; on expiry the card
// stops its axes and get_watchdog_status answers 1. A stopped watchdog never expires.
KVT_FORK_TEST(Watchdog, StartResetAndExpiryOnTheVirtualClock) {
  StartOneCard();
  constexpr int kTimeMs = 20;
  constexpr uint64_t kTime = kTimeMs * kClocksPerMs;
  ASSERT_EQ(set_watchdog_time(1, kTimeMs), 0);
  EXPECT_EQ(Sim().Card(1).Watchdog().timeClocks, kTime);
  EXPECT_FALSE(Sim().Card(1).Watchdog().running);
  ASSERT_EQ(con_vmove(2, 1), 0);
  ASSERT_EQ(start_watchdog(1), 0);
  EXPECT_TRUE(Sim().Card(1).Watchdog().running);
  EXPECT_EQ(Sim().Card(1).Watchdog().remainingClocks, kTime);
  // Retriggered every 15 ms for a while: it never expires.
  for (int i = 0; i < 10; ++i) {
    Sim().Advance(std::chrono::milliseconds(15));
    ASSERT_EQ(get_watchdog_status(1), 0) << "retrigger " << i;
    ASSERT_EQ(reset_watchdog(1), 0);
    EXPECT_EQ(Sim().Card(1).Watchdog().remainingClocks, kTime) << "retrigger " << i;
  }
  const uint64_t lastReset = Sim().NowClocks();
  EXPECT_EQ(Axis(2).State(), kvtsim::Motion::Running);
  // Left alone, it expires its time after the last reload.
  Sim().Advance(std::chrono::milliseconds(kTimeMs - 1));
  EXPECT_EQ(get_watchdog_status(1), 0);
  Sim().Advance(std::chrono::milliseconds(2));
  EXPECT_EQ(get_watchdog_status(1), 1);
  const kvtsim::WatchdogState w = Sim().Card(1).Watchdog();
  EXPECT_TRUE(w.expired);
  EXPECT_EQ(w.expiries, 1u);
  EXPECT_EQ(w.expiredAt, lastReset + kTime);
  ASSERT_FALSE(Axis(2).Stops().empty());
  EXPECT_EQ(Axis(2).Stops().back().cause, kvtsim::StopCause::Watchdog);
  EXPECT_EQ(Axis(2).Stops().back().clock, lastReset + kTime);
  EXPECT_EQ(Axis(2).SpeedPps(), 0.0);
  // Stopped and started again it counts afresh; stopped, it never expires.
  ASSERT_EQ(stop_watchdog(1), 0);
  ASSERT_EQ(start_watchdog(1), 0);
  EXPECT_EQ(get_watchdog_status(1), 0) << "a restart clears the expiry";
  ASSERT_EQ(stop_watchdog(1), 0);
  Sim().Advance(std::chrono::milliseconds(10 * kTimeMs));
  EXPECT_EQ(get_watchdog_status(1), 0);
  EXPECT_EQ(Sim().Card(1).Watchdog().expiries, 1u);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

}  // namespace
