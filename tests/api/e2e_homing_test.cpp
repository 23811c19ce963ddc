// Homing end to end on two simulated cards under the virtual clock, started as a program starts
// them: every home mode with both kinds of homing move in both directions, the reversal at a
// limit switch, the endings the card makes by itself (limit with reversal off, both limits, the
// alarm, the watchdog), cancels by a stop or a list end, several axes homing at once, the
// home-mode field set_home_mode writes, and change_pos, which changes nothing. Position-driven sensors and input hooks drive the card; the card's stops,
// moves and mode register are read back from the simulator. Each case in a fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KVT6430.h"
#include "api/command_node.h"
#include "card/card_system.h"
#include "card/error_recorder.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;
using kvtsim::StopCause;

constexpr int kCards = 2;
constexpr uint32_t kModeRegister = 56;
constexpr int kHomeFieldShift = 22;
// Card 1's timer period in card clocks: one worker pass per tick.
constexpr uint64_t kTickClocks = 33000;
constexpr auto kLongEnough = std::chrono::seconds(5);
// The sensors of the mode table, in pulses from the start, mirrored for the negative direction.
constexpr int64_t kHomeLow = 600;
constexpr int64_t kHomeHigh = 700;
constexpr int64_t kIndexPeriod = 250;
// Speeds of the homing moves (pulses per second) and the second stage's.
constexpr double kConSpeed = 2000.0;
constexpr double kSecondStageSpeed = 500.0;
constexpr double kSpeedTolerance = 0.02;  // relative: the card's speed counts are steps

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }

// The home-mode field (mode register bits 23-22) the card holds.
int Field(int axis) { return static_cast<int>((Axis(axis).Register(kModeRegister) >> kHomeFieldShift) & 3u); }

// What set_home_mode's mode gives in the field.
int FieldOf(int mode) {
  switch (mode) {
    case 1:
      return 3;
    case 4:
      return 1;
    case 5:
      return 2;
    default:
      return 0;
  }
}

// The home-mode fields of every write of the axis's mode register since the mark.
std::vector<int> FieldsWritten(uint64_t mark, int axis) {
  const uint32_t device = static_cast<uint32_t>(Axis(axis).DeviceIndex());
  const kvtsim::TraceList writes =
      Sim().trace().Since(mark).Kind(7).Device(device).Register(kModeRegister).Channel(Axis(axis).ChannelNumber());
  std::vector<int> fields;
  for (uint32_t v : writes.Values()) {
    fields.push_back(static_cast<int>((v >> kHomeFieldShift) & 3u));
  }
  return fields;
}

std::vector<StopCause> CausesSince(int axis, size_t first) {
  std::vector<StopCause> causes;
  const std::vector<kvtsim::StopRecord> stops = Axis(axis).Stops();
  for (size_t i = first; i < stops.size(); ++i) causes.push_back(stops[i].cause);
  return causes;
}

int TimerCount() {
  int count = -1;
  EXPECT_EQ(check_timer_num(&count), 0);
  return count;
}

long DoneSource(int axis) {
  long src = -1;
  EXPECT_EQ(get_done_source(axis, &src), 0);
  return src;
}

// get_done_source: the card's done-source flags 1..7 as bits 0..6.
constexpr long kSrcLimitPlus = 1L << 1;

int HomingMove(bool fast, int axis, int dir) { return fast ? fast_hmove(axis, dir) : con_hmove(axis, dir); }

// The first multiple of the period strictly beyond the position in the direction of travel.
int64_t NextIndex(int64_t position, int dir, int64_t period) {
  if (dir < 0) return -NextIndex(-position, 1, period);
  int64_t floor = position / period;
  if (position % period != 0 && position < 0) --floor;
  return (floor + 1) * period;
}

void StartUp() {
  ASSERT_NO_FATAL_FAILURE(kvttest::StartUp(kCards));
}

// Runs until the card has stopped the axis stops times since first; check_done must read 1 on
// every step up to then. The clock of the last stop.
uint64_t RunToStops(int axis, size_t first, size_t stops, const std::string& what) {
  bool readDone = false;
  const bool reached = Sim().RunUntil(
      [&] {
        if (check_done(axis) != 1) readDone = true;
        return readDone || Axis(axis).Stops().size() >= first + stops;
      },
      kLongEnough);
  EXPECT_TRUE(reached) << what << ": the card did not stop the axis " << stops << " times";
  EXPECT_FALSE(readDone) << what << ": check_done read 0 before the card's last stop";
  EXPECT_EQ(CausesSince(axis, first).size(), stops) << what;
  return Axis(axis).Stops().empty() ? 0 : Axis(axis).Stops().back().clock;
}

// check_done reads 0 no later than within `ticks` timer ticks of the clock and stays so while
// the axis stays where it is.
void ExpectDoneWithin(int axis, uint64_t since, uint64_t ticks, const std::string& what) {
  EXPECT_EQ(check_done(axis), 1) << what << ": done before the pass that ends the homing";
  ASSERT_TRUE(Sim().RunUntil([&] { return check_done(axis) == 0; }, std::chrono::milliseconds(20)))
      << what << ": the homing never ended";
  EXPECT_LE(Sim().NowClocks() - since, ticks * kTickClocks) << what;
  const size_t stops = Axis(axis).Stops().size();
  const int64_t at = Axis(axis).PhysicalPosition();
  Sim().Advance(std::chrono::milliseconds(50));
  EXPECT_EQ(check_done(axis), 0) << what;
  EXPECT_EQ(Axis(axis).Stops().size(), stops) << what << ": moved again";
  EXPECT_EQ(Axis(axis).PhysicalPosition(), at) << what;
}

// --- One row per home mode ----------------------------------------------------------------

struct ModeRow {
  int axis;
  int mode;
  bool fast;
  int dir;
};

std::string RowName(const ModeRow& r) {
  return "axis " + std::to_string(r.axis) + " mode " + std::to_string(r.mode) + (r.fast ? " fast_hmove" : " con_hmove") +
         (r.dir > 0 ? " +" : " -");
}

std::vector<ModeRow> ModeRows() {
  std::vector<ModeRow> rows;
  for (int mode = 0; mode <= 5; ++mode) {
    for (bool fast : {false, true}) {
      for (int dir : {1, -1}) rows.push_back({1, mode, fast, dir});
    }
  }
  // Channel 3 keeps modes 0 and 3 (and has no index pulse).
  for (int mode : {0, 3}) {
    for (bool fast : {false, true}) {
      for (int dir : {1, -1}) rows.push_back({3, mode, fast, dir});
    }
  }
  return rows;
}

void RunModeRow(const ModeRow& r) {
  const std::string what = RowName(r);
  const int a = r.axis;
  const int d = r.dir;
  ASSERT_NO_FATAL_FAILURE(StartUp());
  kvtsim::Sensors sensors;
  sensors.home = d > 0 ? kvtsim::SensorWindow{kHomeLow, kHomeHigh} : kvtsim::SensorWindow{-kHomeHigh, -kHomeLow};
  sensors.indexPeriod = a <= 2 ? kIndexPeriod : 0;
  ASSERT_TRUE(Axis(a).SetSensors(sensors));
  ASSERT_EQ(set_conspeed(a, kConSpeed), 0);
  ASSERT_EQ(set_profile(a, 500.0, 4000.0, 40000.0), 0);
  ASSERT_EQ(set_home_mode(a, r.mode), 0);
  ASSERT_EQ(Field(a), FieldOf(r.mode)) << what << ": set_home_mode did not reach the card";
  const bool twoStages = r.mode == 2 || r.mode == 5;
  const size_t first = Axis(a).Stops().size();
  const uint64_t mark = Sim().trace().Mark();

  ASSERT_EQ(HomingMove(r.fast, a, d), 0) << what;
  EXPECT_EQ(check_done(a), 1) << what;
  EXPECT_EQ(Field(a), FieldOf(r.mode)) << what << ": field while homing";
  const uint64_t lastStop = RunToStops(a, first, twoStages ? 2 : 1, what);
  ASSERT_NO_FATAL_FAILURE(ExpectDoneWithin(a, lastStop, 1, what));

  // The card's stops and where the axis ends.
  const std::vector<kvtsim::StopRecord> stops = Axis(a).Stops();
  const int64_t homeEdge = d * kHomeLow;
  const int64_t end = Axis(a).PhysicalPosition();
  switch (r.mode) {
    case 1:
      EXPECT_EQ(CausesSince(a, first), std::vector<StopCause>{StopCause::Index}) << what;
      EXPECT_EQ(end, d * kIndexPeriod) << what << ": the first index";
      break;
    case 4:
      EXPECT_EQ(CausesSince(a, first), std::vector<StopCause>{StopCause::Index}) << what;
      EXPECT_EQ(end, NextIndex(homeEdge, d, kIndexPeriod)) << what << ": the first index after home";
      break;
    case 2:
    case 5: {
      EXPECT_EQ(CausesSince(a, first), (std::vector<StopCause>{StopCause::Home, StopCause::Index})) << what;
      const int64_t firstStop = stops[first].position;
      // Mode 5 of a profiled move ramps down past the home edge; every other first stop is on it.
      if (r.mode == 2 || !r.fast) {
        EXPECT_EQ(firstStop, homeEdge) << what;
      } else {
        EXPECT_GT(firstStop * d, homeEdge * d) << what;
      }
      EXPECT_EQ(end, NextIndex(firstStop, -d, kIndexPeriod)) << what << ": the index back from the first stop";
      // The second stage: constant speed 500, the other way.
      const kvtsim::MoveInfo second = Axis(a).CurrentMove();
      EXPECT_EQ(second.direction, -d) << what;
      EXPECT_FALSE(second.profiled) << what;
      EXPECT_NEAR(second.startPps, kSecondStageSpeed, kSecondStageSpeed * kSpeedTolerance) << what;
      EXPECT_EQ(get_conspeed(a), kSecondStageSpeed) << what << ": the second stage's speed stays";
      break;
    }
    default:
      EXPECT_EQ(CausesSince(a, first), std::vector<StopCause>{StopCause::Home}) << what;
      EXPECT_EQ(end, homeEdge) << what;
      break;
  }
  // The field as written: modes 2 and 5 pass through 11 and come back; the others never change.
  const std::vector<int> fields = FieldsWritten(mark, a);
  ASSERT_FALSE(fields.empty()) << what;
  EXPECT_EQ(Field(a), FieldOf(r.mode)) << what << ": field after the homing";
  for (size_t i = 0; i < fields.size() && !twoStages; ++i) {
    EXPECT_EQ(fields[i], FieldOf(r.mode)) << what << ": write " << i;
  }
  if (twoStages) {
    const auto eleven = std::find(fields.begin(), fields.end(), 3);
    EXPECT_NE(eleven, fields.end()) << what << ": the second stage ran outside home mode 1";
    EXPECT_EQ(fields.back(), FieldOf(r.mode)) << what;
  }
  EXPECT_EQ(get_last_err(), 0) << what;
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

TEST(HomingModes, EveryModeCompletesByItsRuleAndReportsDoneOnTheTickAfterTheCardsLastStop) {
  for (const ModeRow& r : ModeRows()) {
    kvttest::RunForked([&] { RunModeRow(r); });
  }
}

// --- Reversal at a limit ------------------------------------------------------------------

TEST(HomingReversal, HomeBeyondALimitIsFoundAfterOneReversalWithTheSameKindOfMove) {
  for (bool fast : {false, true}) {
    const std::string what = fast ? "fast_hmove" : "con_hmove";
    kvttest::RunForked([&] {
      ASSERT_NO_FATAL_FAILURE(StartUp());
      kvtsim::Sensors sensors;
      sensors.positiveLimit = 800;
      sensors.home = kvtsim::SensorWindow{-700, -600};
      ASSERT_TRUE(Axis(1).SetSensors(sensors));
      ASSERT_EQ(set_conspeed(1, kConSpeed), 0);
      const size_t first = Axis(1).Stops().size();
      ASSERT_EQ(HomingMove(fast, 1, 1), 0);
      const uint64_t last = RunToStops(1, first, 2, what);
      EXPECT_EQ(CausesSince(1, first), (std::vector<StopCause>{StopCause::LimitPlus, StopCause::Home})) << what;
      EXPECT_EQ(Axis(1).CurrentMove().direction, -1) << what;
      EXPECT_EQ(Axis(1).CurrentMove().profiled, fast) << what << ": the reversal changed the kind of move";
      EXPECT_EQ(Axis(1).PhysicalPosition(), -600) << what;
      ASSERT_NO_FATAL_FAILURE(ExpectDoneWithin(1, last, 1, what));
      EXPECT_EQ(get_last_err(), 0) << what;
    });
  }
}

TEST(HomingReversal, WithoutHomeTheThirdLimitStopEndsTheHomingWithNoErrorAndTheLimitInTheDoneSource) {
  for (bool fast : {false, true}) {
    const std::string what = fast ? "fast_hmove" : "con_hmove";
    kvttest::RunForked([&] {
      ASSERT_NO_FATAL_FAILURE(StartUp());
      kvtsim::Sensors sensors;
      sensors.positiveLimit = 400;
      sensors.negativeLimit = -400;
      ASSERT_TRUE(Axis(1).SetSensors(sensors));
      ASSERT_EQ(set_conspeed(1, kConSpeed), 0);
      const size_t first = Axis(1).Stops().size();
      ASSERT_EQ(HomingMove(fast, 1, 1), 0);
      const uint64_t last = RunToStops(1, first, 3, what);
      EXPECT_EQ(CausesSince(1, first),
                (std::vector<StopCause>{StopCause::LimitPlus, StopCause::LimitMinus, StopCause::LimitPlus}))
          << what;
      ASSERT_NO_FATAL_FAILURE(ExpectDoneWithin(1, last, 1, what));
      EXPECT_EQ(Axis(1).PhysicalPosition(), 400) << what;
      EXPECT_EQ(get_last_err(), 0) << what << ": the reversal limit records no error";
      EXPECT_NE(DoneSource(1) & kSrcLimitPlus, 0) << what;
    });
  }
}

// A limit still active while the reversed move runs away from it is one limit stop: the two
// limit stops after it reverse the homing once more and then end it.
KVT_FORK_TEST(HomingReversal, ALimitThatStaysActiveAfterTheReversalCountsOnce) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  const size_t first = Axis(1).Stops().size();
  ASSERT_EQ(con_hmove(1, 1), 0);
  Sim().Advance(std::chrono::milliseconds(20));
  ASSERT_TRUE(Axis(1).SetLimit(1, true));
  ASSERT_TRUE(Sim().RunUntil([] { return Axis(1).CurrentMove().direction == -1 && Axis(1).SpeedPps() > 0; },
                             std::chrono::milliseconds(10)));
  const uint64_t reversedAt = Axis(1).CurrentMove().startClock;
  Sim().AdvanceClocks(10 * kTickClocks);  // the limit stays active for ten ticks
  EXPECT_EQ(Axis(1).CurrentMove().startClock, reversedAt) << "the held limit started another move";
  EXPECT_EQ(check_done(1), 1);
  ASSERT_TRUE(Axis(1).SetLimit(1, false));
  Sim().AdvanceClocks(5 * kTickClocks);
  ASSERT_TRUE(Axis(1).SetLimit(-1, true));
  ASSERT_TRUE(Sim().RunUntil([] { return Axis(1).CurrentMove().direction == 1 && Axis(1).SpeedPps() > 0; },
                             std::chrono::milliseconds(10)))
      << "the second limit stop ended the homing";
  ASSERT_TRUE(Axis(1).SetLimit(-1, false));
  Sim().AdvanceClocks(5 * kTickClocks);
  EXPECT_EQ(check_done(1), 1);
  ASSERT_TRUE(Axis(1).SetLimit(1, true));
  const uint64_t third = Sim().NowClocks();
  EXPECT_EQ(CausesSince(1, first),
            (std::vector<StopCause>{StopCause::LimitPlus, StopCause::LimitMinus, StopCause::LimitPlus}));
  ASSERT_NO_FATAL_FAILURE(ExpectDoneWithin(1, third, 1, "third limit stop"));
}

// --- Endings the card makes by itself -----------------------------------------------------

struct Ending {
  std::string name;
  std::string configFile;
  void (*stop)();  // makes the card stop the homing axis 1, moving in +
};

const Ending kEndings[] = {
    {"HomeAndElFlag 0, limit stop", "\n[SysParamSetting]\n\n[HomeAndElFlag]=0\n",
     [] { ASSERT_TRUE(Axis(1).SetLimit(1, true)); }},
    {"both limits", "",
     [] {
       ASSERT_TRUE(Axis(1).SetLimit(1, true));
       ASSERT_TRUE(Axis(1).SetLimit(-1, true));
     }},
    {"alarm", "", [] { ASSERT_TRUE(Sim().Card(1).SetAlarm(true)); }},
    {"watchdog", "",
     [] {
       ASSERT_EQ(set_watchdog_time(1, 2), 0);
       ASSERT_EQ(start_watchdog(1), 0);
       ASSERT_TRUE(Sim().RunUntil([] { return Sim().Card(1).Watchdog().expired; }, std::chrono::milliseconds(10)));
     }},
};

TEST(HomingEndings, AHomingTheCardEndedWithNoRuleToEndItIsDoneWithinTwoTicksAndItsModeRestored) {
  for (const Ending& e : kEndings) {
    kvttest::ForkOptions options;
    options.configFile = e.configFile;
    kvttest::RunForked(
        [&] {
          theErrorRecorder.LoadSettings();  // the load read the configuration of another directory
          ASSERT_NO_FATAL_FAILURE(StartUp());
          ASSERT_EQ(set_home_mode(1, 5), 0);
          const size_t first = Axis(1).Stops().size();
          ASSERT_EQ(con_hmove(1, 1), 0);
          Sim().Advance(std::chrono::milliseconds(20));
          ASSERT_EQ(Axis(1).Stops().size(), first) << e.name;
          // The mode written while the card stands must be the accepted one, written anew.
          ASSERT_EQ(Field(1), FieldOf(5)) << e.name;
          const uint64_t mark = Sim().trace().Mark();
          e.stop();
          ASSERT_EQ(Axis(1).Stops().size(), first + 1) << e.name << ": the card did not stop the axis";
          const uint64_t stopped = Axis(1).Stops().back().clock;
          ASSERT_NO_FATAL_FAILURE(ExpectDoneWithin(1, stopped, 2, e.name));
          const std::vector<int> fields = FieldsWritten(mark, 1);
          ASSERT_FALSE(fields.empty()) << e.name << ": the accepted mode was not sent again";
          EXPECT_EQ(fields.back(), FieldOf(5)) << e.name;
          EXPECT_EQ(Field(1), FieldOf(5)) << e.name;
          int word = 0;
          ASSERT_EQ(theCardSystem.Controller().GetModeWord(1, &word), 0);
          EXPECT_EQ(word & (1 << 2), 0) << e.name << ": MODE_HOMING left set";
          EXPECT_EQ(get_last_err(), 0) << e.name << ": the ending records no error";
        },
        options);
  }
}

// --- Cancel ---------------------------------------------------------------------------------

KVT_FORK_TEST(HomingCancel, ASuddenStopInTheSecondStageOfMode5PutsTheFieldBackFrom11To10) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  kvtsim::Sensors sensors;
  sensors.home = kvtsim::SensorWindow{kHomeLow, kHomeHigh};
  sensors.indexPeriod = 5000;  // far: the second stage runs on
  ASSERT_TRUE(Axis(1).SetSensors(sensors));
  ASSERT_EQ(set_home_mode(1, 5), 0);
  const size_t first = Axis(1).Stops().size();
  ASSERT_EQ(con_hmove(1, 1), 0);
  ASSERT_TRUE(Sim().RunUntil(
      [&] { return Axis(1).Stops().size() > first && Axis(1).CurrentMove().direction == -1 && Axis(1).SpeedPps() > 0; },
      kLongEnough));
  EXPECT_EQ(Field(1), 3) << "the second stage runs in home mode 1";
  EXPECT_EQ(check_done(1), 1);
  ASSERT_EQ(sudden_stop(1), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, std::chrono::milliseconds(10)));
  EXPECT_EQ(Field(1), FieldOf(5));
  Sim().Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(Axis(1).SpeedPps(), 0.0);
  EXPECT_EQ(Field(1), FieldOf(5));
}

// A home mode the supervision was given without set_home_mode is not what the cancel restores:
// an axis whose set_home_mode was never called gets 00.
KVT_FORK_TEST(HomingCancel, AStopOfAHomingOfAnAxisWithoutSetHomeModeRestoresField00) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  auto* node = new CCommandNode;
  node->SetCode(SET_HOME_MODE);
  node->AllocInts(2);
  node->SetInt(2, 1);
  node->SetInt(1, 2);
  ASSERT_EQ(theCardSystem.Scheduler().Submit(node), 0);
  ASSERT_EQ(Field(2), 3);
  ASSERT_EQ(con_hmove(2, 1), 0);
  Sim().Advance(std::chrono::milliseconds(20));
  ASSERT_EQ(check_done(2), 1);
  ASSERT_EQ(sudden_stop(2), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(2) == 0; }, std::chrono::milliseconds(10)));
  EXPECT_EQ(Field(2), 0);
}

// A homing the card stops on its start (toward an active limit) reads busy before any pass has
// seen it, is reversed by the next pass and ends at home.
KVT_FORK_TEST(HomingCancel, AHomingStoppedOnItsStartReadsBusyUntilTheSupervisionHasSeenIt) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  ASSERT_TRUE(Axis(1).SetLimit(1, true));
  const size_t first = Axis(1).Stops().size();
  ASSERT_EQ(con_hmove(1, 1), 0);
  ASSERT_EQ(CausesSince(1, first), std::vector<StopCause>{StopCause::LimitPlus}) << "stopped on its start";
  EXPECT_EQ(check_done(1), 1) << "a homing no pass has seen yet read done";
  ASSERT_TRUE(Sim().RunUntil([] { return Axis(1).CurrentMove().direction == -1 && Axis(1).SpeedPps() > 0; },
                             std::chrono::milliseconds(10)));
  EXPECT_EQ(check_done(1), 1);
  ASSERT_TRUE(Axis(1).SetLimit(1, false));
  ASSERT_TRUE(Axis(1).SetHome(true));
  const uint64_t home = Sim().NowClocks();
  ASSERT_NO_FATAL_FAILURE(ExpectDoneWithin(1, home, 1, "home after the reversal"));
}

// Every list end sends the accepted home mode of the list axes again.
KVT_FORK_TEST(HomingCancel, TheEndOfACardListSendsTheAcceptedHomeModeOfAxes1To4) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  ASSERT_EQ(set_home_mode(1, 5), 0);
  ASSERT_EQ(set_home_mode(2, 4), 0);
  ASSERT_EQ(set_cmd_mode(1), 0);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 300.0), 0);
  ASSERT_EQ(con_pmove(2, -300.0), 0);
  ASSERT_EQ(close_list(), 0);
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(0) == 0; }, kLongEnough));
  for (const auto& [axis, mode] : {std::pair{1, 5}, std::pair{2, 4}, std::pair{3, 0}}) {
    const std::vector<int> fields = FieldsWritten(mark, axis);
    ASSERT_FALSE(fields.empty()) << "axis " << axis;
    EXPECT_EQ(fields.back(), FieldOf(mode)) << "axis " << axis;
    EXPECT_EQ(Field(axis), FieldOf(mode)) << "axis " << axis;
  }
}

// --- The target-change service --------------------------------------------------------------

// change_pos builds nothing, so the running move is left as it is and nothing stays pending.
KVT_FORK_TEST(TargetChange, ChangePosLeavesTheMoveAsItIsAndNothingPending) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  Sim().Advance(std::chrono::milliseconds(50));
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(change_pos(1, 200.0), 0);
  EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << kvttest::CallerWritesSince(mark).Text();
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, kLongEnough));
  EXPECT_EQ(Axis(1).PhysicalPosition(), 1000);
  EXPECT_EQ(get_last_err(), 0);
}

// --- Several axes on two cards --------------------------------------------------------------

// Axis 1 reaches its reversal limit on the same clock as axes 5 and 6 (card 2) and axis 2 reach
// home: the pass that ends axis 1 ends there, the others are seen one tick later.
KVT_FORK_TEST(HomingAxes, TheReversalLimitOfOneAxisDefersTheOthersByOneTick) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  const int others[] = {2, 5, 6};
  ASSERT_EQ(con_hmove(1, 1), 0);
  for (int a : others) ASSERT_EQ(con_hmove(a, a == 5 ? -1 : 1), 0);
  Sim().Advance(std::chrono::milliseconds(10));
  // Two limit stops of axis 1, each reversed.
  for (int dir : {1, -1}) {
    ASSERT_TRUE(Axis(1).SetLimit(dir, true));
    ASSERT_TRUE(Sim().RunUntil([&] { return Axis(1).CurrentMove().direction == -dir && Axis(1).SpeedPps() > 0; },
                               std::chrono::milliseconds(10)));
    ASSERT_TRUE(Axis(1).SetLimit(dir, false));
    Sim().AdvanceClocks(3 * kTickClocks);
  }
  for (int a : {1, 2, 5, 6}) ASSERT_EQ(check_done(a), 1) << "axis " << a;
  ASSERT_TRUE(Axis(1).SetLimit(1, true));
  for (int a : others) ASSERT_TRUE(Axis(a).SetHome(true)) << "axis " << a;
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, std::chrono::milliseconds(10)));
  const int endedAt = TimerCount();
  for (int a : others) EXPECT_EQ(check_done(a), 1) << "axis " << a << " looked at in the pass that ended axis 1";
  ASSERT_TRUE(Sim().RunUntil([&] { return check_done(2) == 0 && check_done(5) == 0 && check_done(6) == 0; },
                             std::chrono::milliseconds(10)));
  EXPECT_EQ(TimerCount() - endedAt, 1);
  EXPECT_EQ(get_last_err(), 0);
}

// --- set_home_mode ----------------------------------------------------------------------------

KVT_FORK_TEST(SetHomeMode, WritesTheFieldOfEachModeAndChannels3And4KeepOnlyMode3) {
  ASSERT_NO_FATAL_FAILURE(StartUp());
  struct Row {
    int axis;
    int mode;
    int field;
  };
  const Row rows[] = {{1, 1, 3}, {1, 0, 0}, {1, 4, 1}, {1, 2, 0}, {1, 5, 2}, {1, 3, 0}, {2, 5, 2},
                      {2, 1, 3}, {6, 4, 1}, {3, 1, 0}, {3, 3, 0}, {4, 5, 0}, {8, 4, 0}, {7, 2, 0}};
  for (const Row& r : rows) {
    const std::string what = "axis " + std::to_string(r.axis) + " mode " + std::to_string(r.mode);
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(set_home_mode(r.axis, r.mode), 0) << what;
    EXPECT_EQ(FieldsWritten(mark, r.axis), std::vector<int>{r.field}) << what << ": one write of the field";
    EXPECT_EQ(Field(r.axis), r.field) << what;
  }
  EXPECT_EQ(get_last_err(), 0);
}

}  // namespace
