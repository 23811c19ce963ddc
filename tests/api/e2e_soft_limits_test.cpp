// Soft limits and the position-error limit end to end on one simulated card under the virtual
// clock: where each kind of move comes to rest against a limit at each speed and action, the
// soft-limit state in check_softlimit and get_done_source, a move back in, the limits' edges,
// the registers the position-error settings write, and the card's position-error alarm with the
// library's clean-up after it. Each case in a fresh process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvtsim::StopCause;
using kvttest::AxisOffset;
using kvttest::CallerWrites;
using kvttest::Sim;
using kvttest::StartOneCard;

constexpr uint64_t kTickClocks = 33000;  // card 1's timer period as the library sets it
constexpr double kClocksPerSecond = static_cast<double>(kvtsim::kCardClocksPerSecond);
constexpr auto kLongEnough = std::chrono::seconds(60);
constexpr uint32_t kModeRegister = 56;
constexpr uint32_t kStatusRegister = 60;
constexpr uint32_t kPosErrLimitRegister = 68;
constexpr uint32_t kPosErrOnBit = 1u << 21;
// Two-bit field at bits 26 and 27 that holds the type less one, so types 1 to 4 read back as 0 to
// 3.
constexpr uint32_t kPosErrTypeMask = 3u << 26;
// The same bit number as the enable bit, but in register 60 instead of 56, so the two masks must
// not be mixed up.
constexpr uint32_t kStatusPosErrBit = 1u << 21;
constexpr long kSrcPositiveSoftLimit = 0x100;
constexpr long kSrcNegativeSoftLimit = 0x200;
constexpr int32_t kLimit = 10000;  // pulses, both sides mirrored
// Target of the moves meant to be cut short: 30000 pulses past the limit, so a missed stop shows
// clearly.
constexpr double kFarBeyond = 40000.0;
constexpr double kStartSpeed = 500.0;

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }

// EXPECT is used because an ASSERT cannot return from a function with a value. If src is left at
// -1, the two-bit mask gives 0x300, which matches neither single side nor zero.
long DoneSource(int axis) {
  long src = -1;
  EXPECT_EQ(get_done_source(axis, &src), 0);
  return src;
}

// Asks both sides: the library must report the axis free and the simulated card must show no
// speed. Either can be true on its own around a stop.
bool AtRest(int axis) { return check_done(axis) == 0 && Axis(axis).SpeedPps() == 0.0; }

// Gives false when the axis is still busy after 60 seconds of virtual time, so callers wrap it in
// ASSERT_TRUE.
bool RunToRest(int axis) {
  return Sim().RunUntil([axis] { return AtRest(axis); }, kLongEnough);
}

// Pulses an axis travels in one timer tick at a speed, rounded up.
double TickTravel(double pps) { return pps * static_cast<double>(kTickClocks) / kClocksPerSecond + 1.0; }

// --- Rest positions against a limit -------------------------------------------------------

enum class MoveKind { ConPoint, FastPoint, Velocity, CardList, FastCardList };

const char* NameOf(MoveKind k) {
  switch (k) {
    case MoveKind::ConPoint:
      return "con_pmove";
    case MoveKind::FastPoint:
      return "fast_pmove";
    case MoveKind::Velocity:
      return "fast_vmove";
    case MoveKind::CardList:
      return "card list con_pmove2";
    default:
      return "card list fast_pmove2";
  }
}

// One combination to try. Action 0 is the sudden stop and 1 the decelerating one; speed is in
// pulses per second; direction is 1 or -1 and also gives the side of the limit.
struct StopRow {
  int action;
  MoveKind kind;
  double speed;
  int direction;
};

std::string Describe(const StopRow& r) {
  return std::string(NameOf(r.kind)) + " action " + std::to_string(r.action) + " speed " +
         std::to_string(static_cast<int>(r.speed)) + " direction " + std::to_string(r.direction);
}

// Full cross product: 2 actions, 5 kinds and 3 speeds make 30 rows.
std::vector<StopRow> StopRows() {
  std::vector<StopRow> rows;
  for (int action : {0, 1}) {
    for (MoveKind kind : {MoveKind::ConPoint, MoveKind::FastPoint, MoveKind::Velocity, MoveKind::CardList,
                          MoveKind::FastCardList}) {
      for (double speed : {2000.0, 60000.0, 400000.0}) {
        // The velocity rows run toward the negative limit.
        rows.push_back({action, kind, speed, kind == MoveKind::Velocity ? -1 : 1});
      }
    }
  }
  return rows;
}

bool IsList(MoveKind k) { return k == MoveKind::CardList || k == MoveKind::FastCardList; }

// The ASSERTs leave only this function, so the caller has to check for a fatal failure itself.
// Expects speeds for direct moves to be set beforehand.
void StartMove(const StopRow& r) {
  const double distance = kFarBeyond * r.direction;
  switch (r.kind) {
    case MoveKind::ConPoint:
      ASSERT_EQ(con_pmove(1, distance), 0);
      break;
    case MoveKind::FastPoint:
      ASSERT_EQ(fast_pmove(1, distance), 0);
      break;
    case MoveKind::Velocity:
      // A velocity move has no target, only a direction, so nothing but the limit can end it.
      ASSERT_EQ(fast_vmove(1, r.direction), 0);
      break;
    case MoveKind::CardList:
    case MoveKind::FastCardList:
      ASSERT_EQ(set_cmd_mode(1), 0);
      ASSERT_EQ(open_list(), 0);
      // The list's moves take the speeds set inside it.
      for (int axis = 1; axis <= 3; ++axis) {
        ASSERT_EQ(set_conspeed(axis, r.speed), 0);
        ASSERT_EQ(set_profile(axis, kStartSpeed, r.speed, r.speed * 4.0), 0);
      }
      if (r.kind == MoveKind::CardList) {
        ASSERT_EQ(con_pmove2(1, distance, 2, distance), 0);
      } else {
        ASSERT_EQ(fast_pmove2(1, distance, 2, distance), 0);
      }
      // A third record on an axis of its own: if the list carried on after the stop, axis 3 would
      // leave zero.
      ASSERT_EQ(con_pmove(3, 1000.0), 0);
      ASSERT_EQ(close_list(), 0);
      break;
  }
}

void RunStopRow(const StopRow& r) {
  const std::string what = Describe(r);
  StartOneCard();
  // Axes 2 and 3 are needed only by the list rows; setting all three keeps the setup the same for
  // every row.
  for (int axis = 1; axis <= 3; ++axis) {
    ASSERT_EQ(set_conspeed(axis, r.speed), 0);
    ASSERT_EQ(set_profile(axis, kStartSpeed, r.speed, r.speed * 4.0), 0);
  }
  ASSERT_EQ(set_softlimit_data(1, -kLimit, kLimit), 0);
  ASSERT_EQ(set_softlimit(1, 0, r.action), 0);
  ASSERT_EQ(enable_softlimit(1, 1), 0);
  const size_t stopsBefore = Axis(1).Stops().size();
  // Without this wrapper a failed start would return here and the row would go on to wait for a
  // stop that never comes.
  ASSERT_NO_FATAL_FAILURE(StartMove(r));
  ASSERT_TRUE(Sim().RunUntil([] { return Axis(1).Stops().size() > 0 && Axis(1).SpeedPps() == 0.0; }, kLongEnough))
      << what;
  // A list is finished when check_done(0) clears, which covers the whole list and not just axis 1.
  if (IsList(r.kind)) {
    ASSERT_TRUE(Sim().RunUntil([] { return check_done(0) == 0; }, kLongEnough)) << what << ": the list did not end";
  } else {
    ASSERT_TRUE(RunToRest(1)) << what;
  }
  ASSERT_GT(Axis(1).Stops().size(), stopsBefore) << what;
  const kvtsim::StopRecord stop = Axis(1).Stops().back();
  const kvtsim::MoveInfo move = Axis(1).CurrentMove();  // the move the stop ended
  // Multiplying by the direction folds both sides into one: at rest at -10012 with direction -1
  // gives 10012 - 10000 = 12 pulses beyond.
  const double beyond = static_cast<double>(stop.position * r.direction - kLimit);
  // The limit is noticed on a timer tick, so the axis may cross it just after one tick and run on
  // at full speed until the next.
  double allowed = TickTravel(r.speed);
  if (r.action == 1) {
    // A decelerating stop may take the braking distance from the highest speed on top.
    const double v = move.drivePps;
    // Keeps the division below from dividing by zero when the move carries no deceleration.
    const double decel = move.decelPps2 > 0.0 ? move.decelPps2 : 1.0;
    // Distance to slow from v to the start speed is (v² - start²) / (2 × decel). From 2000 to 500
    // pps at 8000 pps² that is 3750000 / 16000, about 234 pulses. Moves at constant speed get only
    // the tick's travel.
    if (move.profiled) allowed += (v * v - move.startPps * move.startPps) / (2.0 * decel) + 1.0;
  }
  std::printf("[figure] %s: at rest %.0f pulses beyond the limit (allowed %.0f)\n", what.c_str(), beyond, allowed);
  EXPECT_GE(beyond, 0.0) << what << ": stopped before the limit";
  EXPECT_LE(beyond, allowed) << what;
  // Needed beside the allowance, which can be larger than the 30000 pulses left to the target:
  // braking from 400000 pps at 1600000 pps² takes about 50000.
  EXPECT_LT(static_cast<double>(stop.position * r.direction), kFarBeyond) << what << ": ran to its end";
  const StopCause expected = r.action == 0 ? StopCause::RunCleared : StopCause::Decelerated;
  // The decelerating stop of a constant-speed list is left out: its cause on axis 1 is not pinned
  // down here, only its rest position.
  if (r.kind != MoveKind::CardList || r.action == 0) {
    // A sudden list stop may also drop the FIFO entry (Aborted).
    const bool sameCause = stop.cause == expected || (IsList(r.kind) && stop.cause == StopCause::Aborted);
    EXPECT_TRUE(sameCause) << what << ": stop cause " << static_cast<int>(stop.cause);
  }
  if (IsList(r.kind)) {
    // The whole list: its other axis stopped short by the same kind of stop, its next record
    // never played.
    EXPECT_LT(Axis(2).PhysicalPosition(), static_cast<int64_t>(kFarBeyond)) << what;
    ASSERT_FALSE(Axis(2).Stops().empty()) << what;
    const StopCause other = Axis(2).Stops().back().cause;
    // Only the profiled list with the decelerating action must slow axis 2 as well; for the other
    // list rows any of the three stop causes is accepted.
    if (r.kind == MoveKind::FastCardList && r.action == 1) {
      EXPECT_EQ(other, StopCause::Decelerated) << what << ": axis 2";
    } else {
      EXPECT_TRUE(other == StopCause::RunCleared || other == StopCause::Aborted || other == StopCause::Decelerated)
          << what << ": axis 2 cause " << static_cast<int>(other);
    }
    // List rows end here, so the state, done-source and move-back checks below run for direct
    // moves only.
    EXPECT_EQ(Axis(3).PhysicalPosition(), 0) << what << ": the list played on";
    return;
  }
  // check_softlimit reports the side with the same sign as the travel: 1 at the positive limit, -1
  // at the negative one.
  const int state = r.direction;
  EXPECT_EQ(check_softlimit(1), state) << what;
  // Masking with both bits also fails the row if the opposite side's bit is set.
  EXPECT_EQ(DoneSource(1) & (kSrcPositiveSoftLimit | kSrcNegativeSoftLimit),
            state == 1 ? kSrcPositiveSoftLimit : kSrcNegativeSoftLimit)
      << what;
  // A move back toward the range clears the state on the next tick, while still beyond.
  ASSERT_EQ(set_conspeed(1, 1000.0), 0);
  // 50 pulses at 1000 pps last about 50 ms, far longer than the 5 ms wait below, so the state has
  // to clear while this move is still running.
  ASSERT_EQ(con_pmove(1, -50.0 * r.direction), 0) << what << ": " << get_last_err();
  const uint64_t backAt = Sim().NowClocks();
  ASSERT_TRUE(Sim().RunUntil([] { return check_softlimit(1) == 0; }, std::chrono::milliseconds(5))) << what;
  // The extra clock allows for the tick's own edge.
  EXPECT_LE(Sim().NowClocks() - backAt, kTickClocks + 1) << what;
  EXPECT_EQ(DoneSource(1) & (kSrcPositiveSoftLimit | kSrcNegativeSoftLimit), 0) << what;
  ASSERT_TRUE(RunToRest(1)) << what;
  EXPECT_EQ(Axis(1).Stops().back().cause, StopCause::CountReached) << what << ": the move back was stopped";
}

// Each row configures the library from scratch, so it gets its own process and leaves no limits or
// list state to the next.
TEST(SoftLimits, EachMoveComesToRestAtTheLimitWithinATicksTravelOrItsBrakingDistance) {
  for (const StopRow& r : StopRows()) {
    kvttest::RunForked([&] { RunStopRow(r); });
  }
}

// --- The limits' edges ------------------------------------------------------------------------

KVT_FORK_TEST(SoftLimits, AMoveToExactlyTheLimitEndsThereWithTheStateSet) {
  StartOneCard();
  ASSERT_EQ(set_conspeed(1, 5000.0), 0);
  ASSERT_EQ(set_softlimit_data(1, -kLimit, kLimit), 0);
  ASSERT_EQ(enable_softlimit(1, 1), 0);
  ASSERT_EQ(con_pmove(1, kLimit), 0);
  ASSERT_TRUE(RunToRest(1));
  // Lets some timer ticks pass after the last pulse, so the state is read after the library has
  // seen the final position.
  Sim().Advance(std::chrono::milliseconds(3));
  EXPECT_EQ(Axis(1).PhysicalPosition(), kLimit);
  // Standing exactly on the limit already counts as reached; no pulse beyond it is needed.
  EXPECT_EQ(check_softlimit(1), 1);
  EXPECT_EQ(DoneSource(1) & kSrcPositiveSoftLimit, kSrcPositiveSoftLimit);
}

KVT_FORK_TEST(SoftLimits, BeyondTheLimitWithTheLastCommandPointingInNothingStops) {
  StartOneCard();
  ASSERT_EQ(set_conspeed(1, 5000.0), 0);
  ASSERT_EQ(set_softlimit_data(1, -kLimit, kLimit), 0);
  ASSERT_EQ(enable_softlimit(1, 1), 0);
  // Puts the position at 20000 without a move, well past the limit of 10000.
  ASSERT_EQ(set_abs_pos(1, 2 * kLimit), 0);
  ASSERT_EQ(con_pmove(1, -100.0), 0) << get_last_err();
  ASSERT_TRUE(Sim().RunUntil([] { return check_softlimit(1) == 0; }, std::chrono::milliseconds(5)));
  ASSERT_TRUE(RunToRest(1));
  EXPECT_EQ(Axis(1).Stops().back().cause, StopCause::CountReached);
  // 20000 - 100 = 19900 is still outside the range, yet the move ran in full: the direction of the
  // last command decides, not the position alone.
  EXPECT_EQ(Axis(1).PositionCounter(), 2 * kLimit - 100);
  EXPECT_EQ(check_softlimit(1), 0);
}

KVT_FORK_TEST(SoftLimits, TheDefaultLimitsNeverStopAnAxisEvenAtTheEndsOfThePositionRange) {
  StartOneCard();
  ASSERT_EQ(set_conspeed(1, 20000.0), 0);
  // The action is set and the limits are switched on, but set_softlimit_data is deliberately not
  // called, so the default values are what is tested.
  ASSERT_EQ(set_softlimit(1, 0, 0), 0);
  ASSERT_EQ(enable_softlimit(1, 1), 0);
  struct Edge {
    double from;
    double step;
    int32_t end;
  };
  // The steps land exactly on the ends of a 32-bit position: 2147483000 + 647 = 2147483647, then
  // one short of the lowest value, then the lowest itself. That one is written as a subtraction
  // because 2147483648 does not fit an int.
  for (const Edge& e : {Edge{2147483000.0, 647.0, 2147483647}, Edge{-2147483000.0, -647.0, -2147483647},
                        Edge{-2147483647.0, -1.0, -2147483647 - 1}}) {
    SCOPED_TRACE("from " + std::to_string(e.from) + " by " + std::to_string(e.step));
    ASSERT_EQ(set_abs_pos(1, e.from), 0);
    const size_t stops = Axis(1).Stops().size();
    ASSERT_EQ(con_pmove(1, e.step), 0) << get_last_err();
    ASSERT_TRUE(RunToRest(1));
    Sim().Advance(std::chrono::milliseconds(5));
    // Exactly one new stop per move; a limit stop during the extra 5 ms would add another or
    // change the cause.
    ASSERT_EQ(Axis(1).Stops().size(), stops + 1);
    EXPECT_EQ(Axis(1).Stops().back().cause, StopCause::CountReached);
    EXPECT_EQ(Axis(1).PositionCounter(), e.end);
    EXPECT_EQ(check_softlimit(1), 0);
  }
}

KVT_FORK_TEST(SoftLimits, SwitchedOffTheyStopNothingAndTheStateClears) {
  StartOneCard();
  ASSERT_EQ(set_conspeed(1, 5000.0), 0);
  ASSERT_EQ(set_softlimit_data(1, -kLimit, 100), 0);
  ASSERT_EQ(enable_softlimit(1, 1), 0);
  ASSERT_EQ(con_pmove(1, 200.0), 0);
  ASSERT_TRUE(RunToRest(1));
  EXPECT_EQ(check_softlimit(1), 1);
  ASSERT_EQ(enable_softlimit(1, 0), 0);
  // Read with no time advanced in between, so switching off must clear the state at once and not
  // on a later tick.
  EXPECT_EQ(check_softlimit(1), 0);
  // The rest position past 100 depends on when the tick fell, so the next move is measured from
  // here. It heads further out, which an active limit would have stopped.
  const int64_t from = Axis(1).PhysicalPosition();
  ASSERT_EQ(con_pmove(1, 300.0), 0);
  ASSERT_TRUE(RunToRest(1));
  EXPECT_EQ(Axis(1).PhysicalPosition(), from + 300);
}

// --- Position-error limit ---------------------------------------------------------------------

KVT_FORK_TEST(PosErrLimit, SettingsWriteTheEnableBitTheLimitInCountsAndTheType) {
  StartOneCard();
  ASSERT_EQ(set_encoder_mode(1, 0, 4, 0), 0);
  // Limits the trace to writes made from here on, leaving out those of the setup.
  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(set_poserr_limit(1, 60000, 4), 0);
  // The limit goes to the card in encoder counts: 60000 pulses × 4 = 240000, in a single write.
  EXPECT_EQ(CallerWrites(mark, AxisOffset(1, kPosErrLimitRegister)), std::vector<uint32_t>{240000});
  EXPECT_EQ(Axis(1).Register(kModeRegister) & kPosErrTypeMask, kPosErrTypeMask);
  // Starting from type 4, with both bits set, this order expects 1, 2 and then 0, so bits of the
  // old type must be cleared and not just added to.
  for (int type : {2, 3, 1}) {
    ASSERT_EQ(set_poserr_limit(1, 100, type), 0);
    EXPECT_EQ((Axis(1).Register(kModeRegister) & kPosErrTypeMask) >> 26, static_cast<uint32_t>(type - 1)) << type;
  }
  EXPECT_EQ(Axis(1).Register(kPosErrLimitRegister), 400u);
  ASSERT_EQ(enable_poserr_limit(1, 1), 0);
  EXPECT_NE(Axis(1).Register(kModeRegister) & kPosErrOnBit, 0u);
  // A move keeps the bits the settings wrote.
  ASSERT_EQ(con_pmove(1, 10.0), 0);
  EXPECT_NE(Axis(1).Register(kModeRegister) & kPosErrOnBit, 0u);
  ASSERT_TRUE(RunToRest(1));
  ASSERT_EQ(enable_poserr_limit(1, 0), 0);
  EXPECT_EQ(Axis(1).Register(kModeRegister) & kPosErrOnBit, 0u);
  double limit = 0.0;
  ASSERT_EQ(get_poserr_limit(1, &limit), 0);
  // The limit is given back in pulses, 100 and not the 400 in the register, and it outlasts
  // switching off.
  EXPECT_EQ(limit, 100.0);
}

struct PosErrRow {
  int type;
  bool list;
};

void RunPosErrRow(const PosErrRow& r) {
  const std::string what = "type " + std::to_string(r.type) + (r.list ? " list axis" : " direct axis");
  StartOneCard();
  ASSERT_EQ(set_encoder_mode(1, 0, 4, 0), 0);
  ASSERT_EQ(set_conspeed(1, 5000.0), 0);
  ASSERT_EQ(set_profile(1, kStartSpeed, 5000.0, 20000.0), 0);
  ASSERT_EQ(set_poserr_limit(1, 100, r.type), 0);
  ASSERT_EQ(enable_poserr_limit(1, 1), 0);
  if (r.list) {
    ASSERT_EQ(set_cmd_mode(1), 0);
    ASSERT_EQ(open_list(), 0);
    ASSERT_EQ(fast_pmove(1, 5000.0), 0);
    ASSERT_EQ(close_list(), 0);
  } else {
    // Turns on the in-position check for the direct rows, so the test can tell whether the alarm
    // cancels it.
    ASSERT_EQ(enable_input_mode(1, 1), 0);
    ASSERT_EQ(fast_pmove(1, 5000.0), 0);
  }
  // At no more than 5000 pps, 300 ms cover at most 1500 of the 5000 pulses, so the error strikes
  // in mid-move.
  Sim().Advance(std::chrono::milliseconds(300));
  ASSERT_GT(Axis(1).SpeedPps(), 0.0) << what;
  // 2000 counts are 500 pulses at 4 counts each, five times the limit of 100.
  ASSERT_TRUE(Axis(1).AddEncoderCounts(-2000)) << what;
  const uint64_t errorAt = Sim().NowClocks();
  // Checked before the clock moves on, so the card itself raises the flag, with no help from a
  // library tick.
  EXPECT_NE(Axis(1).Register(kStatusRegister) & kStatusPosErrBit, 0u) << what << ": status bit 21";
  const kvtsim::StopRecord* stop = nullptr;
  std::vector<kvtsim::StopRecord> stops;
  // Type 3 on a list axis does not come this way: there the library still stops the list, as
  // checked further down.
  if (r.type == 3 && !r.list) {
    // The card only flags it: the move goes on to its end, and no in-position check follows.
    EXPECT_GT(Axis(1).SpeedPps(), 0.0) << what;
    ASSERT_TRUE(RunToRest(1)) << what;
    stops = Axis(1).Stops();
    EXPECT_EQ(stops.back().cause, StopCause::CountReached) << what;
    EXPECT_LE(Sim().NowClocks() - stops.back().clock, kTickClocks + 1) << what << ": the check was not cancelled";
    return;
  }
  // Waits on the library's view, so the time printed below includes its clean-up and not just the
  // card's stop.
  const bool ended = Sim().RunUntil([&] { return r.list ? check_done(0) == 0 : check_done(1) == 0; }, kLongEnough);
  ASSERT_TRUE(ended) << what;
  stops = Axis(1).Stops();
  ASSERT_FALSE(stops.empty());
  stop = &stops.back();
  std::printf("[figure] position error %s: clean-up %llu clocks after the error, the card's stop %llu after it\n",
              what.c_str(), static_cast<unsigned long long>(Sim().NowClocks() - errorAt),
              static_cast<unsigned long long>(stop->clock - errorAt));
  if (r.list) {
    // The library stops the whole list at once on the tick after the error, unless the card has
    // stopped the axis itself before.
    EXPECT_LE(stop->clock - errorAt, kTickClocks + 1) << what;
    const StopCause cause = stop->cause;
    EXPECT_TRUE(cause == StopCause::PositionError || cause == StopCause::RunCleared || cause == StopCause::Aborted)
        << what << ": cause " << static_cast<int>(cause);
  } else {
    // Types 1, 2 and 4 reach this point, and for each the card must have stopped the axis by
    // itself.
    EXPECT_EQ(stop->cause, StopCause::PositionError) << what;
    // Stopped by the card, the axis is free on the next tick: its in-position check was cancelled.
    EXPECT_LE(Sim().NowClocks() - stop->clock, kTickClocks + 1) << what;
  }
  // The move must have been cut short of its 5000-pulse target, whoever stopped it.
  EXPECT_LT(Axis(1).PhysicalPosition(), 5000) << what;
  if (r.list) {
    EXPECT_EQ(check_done(0), 0) << what;
  }
}

// Four types, each on a direct and a list axis, make eight rows, each in its own process.
TEST(PosErrLimit, TheCardsAlarmStopsByItsTypeAndTheLibraryCleansUpWithinATick) {
  for (int type = 1; type <= 4; ++type) {
    for (bool list : {false, true}) {
      const PosErrRow r{type, list};
      kvttest::RunForked([&] { RunPosErrRow(r); });
    }
  }
}

}  // namespace
