// Card controller: the interlock table, bit words under concurrent change, move reports, soft
// limit state, dwell and timer counters, ISR enable, distance limit and encoder channel checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_names.h"
#include "card/error_recorder.h"
#include "card/card_test_support.h"
#include "kvt_codes.h"

namespace {

constexpr int kAxis = 3;

uint32_t ModeWord(const CCardController& c, int axis) {
  // The start value has all bits set, so a getter that fails to write gives a word that does not
  // match the small ones expected here.
  int w = -1;
  EXPECT_EQ(c.GetModeWord(axis, &w), 0);
  return static_cast<uint32_t>(w);
}

uint32_t StatusWord(const CCardController& c, int axis) {
  int w = -1;
  EXPECT_EQ(c.GetStatusWord(axis, &w), 0);
  return static_cast<uint32_t>(w);
}

void SetModeWord(CCardController& c, int axis, uint32_t word) {
  // All 32 bits are written, zeros included, so nothing of the earlier word remains. The setter
  // accepts just 0 and 1, hence the reduction of each bit.
  for (int bit = 0; bit < 32; ++bit) c.SetModeBit(axis, bit, (word >> bit) & 1u ? 1 : 0);
}

constexpr uint32_t B(int bit) { return BitOf(bit); }

// The interlock as this controller is meant to behave, written out independently
// of the implementation's table: own bit and the bits that refuse a take.
struct ExpectedRule {
  uint32_t code;
  const char* name;
  int ownBit;  // -1: none
  // Any single one of these bits is enough to refuse a take.
  uint32_t conflicts;
};

// The relation is not symmetric, so each direction needs its own entry: MODE_ISR_FACTOR refuses
// ENABLE_PWM, but MODE_PWM does not refuse SET_ISR_FACTOR. No rule lists its own bit, which is why
// a function already held can be taken again.
const ExpectedRule kRules[] = {
    {ENABLE_PWM, "ENABLE_PWM", MODE_PWM, B(MODE_GEAR) | B(MODE_HANDWHEEL) | B(MODE_ISR_FACTOR) | B(MODE_LIST)},
    {ENABLE_INPUT_MODE, "ENABLE_INPUT_MODE", MODE_INPUT,
     B(MODE_GEAR) | B(MODE_HANDWHEEL) | B(MODE_ISR_FACTOR) | B(MODE_LIST)},
    {MOVE_CHECK_HOMING, "MOVE_CHECK_HOMING", MODE_HOMING,
     B(MODE_INPUT) | B(MODE_GEAR) | B(MODE_HANDWHEEL) | B(MODE_LIST) | B(MODE_PWM)},
    {MOVE_CHECK_VELOCITY, "MOVE_CHECK_VELOCITY", -1,
     B(MODE_INPUT) | B(MODE_GEAR) | B(MODE_HANDWHEEL) | B(MODE_LIST) | B(MODE_PWM)},
    {CHANGE_POS, "CHANGE_POS", MODE_CHANGE_POS,
     B(MODE_HOMING) | B(MODE_GEAR) | B(MODE_HANDWHEEL) | B(MODE_ISR_FACTOR) | B(MODE_LIST) | B(MODE_VELOCITY)},
    {ENABLE_GEAR, "ENABLE_GEAR", MODE_GEAR,
     B(MODE_INPUT) | B(MODE_HANDWHEEL) | B(MODE_POSERR_LIMIT) | B(MODE_LOCK_ENC) | B(MODE_ISR_FACTOR) | B(MODE_LIST)},
    {ENABLE_HANDWHEEL, "ENABLE_HANDWHEEL", MODE_HANDWHEEL,
     B(MODE_INPUT) | B(MODE_GEAR) | B(MODE_POSERR_LIMIT) | B(MODE_LOCK_ENC) | B(MODE_ISR_FACTOR) | B(MODE_LIST)},
    {ENABLE_POSERR_LIMIT, "ENABLE_POSERR_LIMIT", MODE_POSERR_LIMIT, B(MODE_GEAR) | B(MODE_HANDWHEEL)},
    {ENABLE_LOCK_ENC, "ENABLE_LOCK_ENC", MODE_LOCK_ENC, B(MODE_GEAR) | B(MODE_HANDWHEEL)},
    {SET_ISR_FACTOR, "SET_ISR_FACTOR", MODE_ISR_FACTOR,
     B(MODE_INPUT) | B(MODE_CHANGE_POS) | B(MODE_GEAR) | B(MODE_HANDWHEEL)},
    {SET_TAN_FLAG, "SET_TAN_FLAG", -1, B(MODE_GEAR) | B(MODE_HANDWHEEL)},
    // Alone these bits refuse a point move; MODE_LIST refuses it only with another bit (below).
    {MOVE_CHECK_POINT, "MOVE_CHECK_POINT", -1, B(MODE_GEAR) | B(MODE_HANDWHEEL) | B(MODE_PWM)},
};

struct InterlockCase {
  uint32_t code;
  std::string name;
  // Type 1 asks for a take. For most rules other values release, while the point move is tested
  // for each type and the encoder latch also takes with 2.
  int type;
  uint32_t before;
  bool refused;
  uint32_t after;
};

std::string Describe(const InterlockCase& c) {
  std::ostringstream s;
  s << c.name << " type " << c.type << " word before 0x" << std::hex << c.before;
  return s.str();
}

// Every rule taken with each single mode bit set and with none, released with its own bit and a
// neighbour set, plus the rows the special rules add.
std::vector<InterlockCase> InterlockTable() {
  std::vector<InterlockCase> table;
  for (const ExpectedRule& r : kRules) {
    // A rule without a bit of its own gets 0 here, so the formulas below leave the word unchanged
    // for both take and release.
    const uint32_t own = r.ownBit >= 0 ? B(r.ownBit) : 0;
    // The value -1 stands for the empty word; the other values give words with exactly one bit
    // set.
    for (int bit = -1; bit <= MODE_PWM; ++bit) {
      const uint32_t before = bit >= 0 ? B(bit) : 0;
      const bool refused = (before & r.conflicts) != 0;
      // A refusal must leave the word as it was, and a grant adds the own bit to what is there.
      // ENABLE_GEAR on a word with MODE_LIST is refused and changes nothing; on a word with
      // MODE_PWM it passes and both bits are set afterwards.
      table.push_back({r.code, r.name, 1, before, refused, refused ? before : before | own});
    }
    // A release clears only the function's own bit; a refusal-free release of a word that holds
    // a conflicting bit is still a release.
    const uint32_t held = own | B(MODE_SOFTLIMIT) | B(MODE_VELOCITY);
    const bool releaseTests = r.code == MOVE_CHECK_POINT;  // tested for every type, never taken
    // CHANGE_POS shows the point of this row: MODE_VELOCITY would refuse its take, yet the release
    // passes and clears MODE_CHANGE_POS alone.
    table.push_back({r.code, r.name, 0, held, false, releaseTests ? held : held & ~own});
  }
  // A point move on a list axis: refused only together with in-position, target change or
  // interrupt factor, and for every type.
  const uint32_t list = B(MODE_LIST);
  for (int type : {0, 1, 2}) {
    table.push_back({MOVE_CHECK_POINT, "MOVE_CHECK_POINT", type, list, false, list});
    for (int bit : {MODE_INPUT, MODE_CHANGE_POS, MODE_ISR_FACTOR}) {
      table.push_back({MOVE_CHECK_POINT, "MOVE_CHECK_POINT", type, list | B(bit), true, list | B(bit)});
      // The same bit without MODE_LIST passes, so it is the pair that refuses. MODE_LIST with
      // MODE_ISR_FACTOR gives -1, while either one alone gives 0.
      table.push_back({MOVE_CHECK_POINT, "MOVE_CHECK_POINT", type, B(bit), false, B(bit)});
    }
    table.push_back({MOVE_CHECK_POINT, "MOVE_CHECK_POINT", type, B(MODE_GEAR), true, B(MODE_GEAR)});
  }
  // Encoder latch: type 2 takes like type 1; type 0 and type 3 release.
  table.push_back({ENABLE_LOCK_ENC, "ENABLE_LOCK_ENC", 2, 0, false, B(MODE_LOCK_ENC)});
  table.push_back({ENABLE_LOCK_ENC, "ENABLE_LOCK_ENC", 2, B(MODE_GEAR), true, B(MODE_GEAR)});
  table.push_back({ENABLE_LOCK_ENC, "ENABLE_LOCK_ENC", 3, B(MODE_LOCK_ENC), false, 0});
  // Other rules: type 2 releases.
  table.push_back({ENABLE_GEAR, "ENABLE_GEAR", 2, B(MODE_GEAR) | B(MODE_LIST), false, B(MODE_LIST)});
  // Taking a function already held keeps the word.
  table.push_back({ENABLE_PWM, "ENABLE_PWM", 1, B(MODE_PWM), false, B(MODE_PWM)});
  // The tangent flag's release does nothing, also with a conflicting bit set.
  table.push_back({SET_TAN_FLAG, "SET_TAN_FLAG", 0, B(MODE_GEAR), false, B(MODE_GEAR)});
  // Codes outside the interlock pass and change nothing.
  table.push_back({CON_PMOVE, "CON_PMOVE", 1, B(MODE_GEAR) | B(MODE_LIST), false, B(MODE_GEAR) | B(MODE_LIST)});
  // ENABLE_ISR has no rule in this table; its own condition, a running list on the card, is tested
  // by CheckIsrEnable.
  table.push_back({ENABLE_ISR, "ENABLE_ISR", 0, B(MODE_ISR_FACTOR), false, B(MODE_ISR_FACTOR)});
  return table;
}

TEST(CardControllerInterlock, TableOfCodesAndWords) {
  // One controller serves all rows, which works because the whole mode word is rewritten before
  // each call.
  CCardController controller;
  kvttest::RecordedErrors& errors = kvttest::Errors();
  for (const InterlockCase& c : InterlockTable()) {
    SCOPED_TRACE(Describe(c));
    SetModeWord(controller, kAxis, c.before);
    // This stops at a wrong starting word, which would otherwise look like an error of the
    // interlock.
    ASSERT_EQ(ModeWord(controller, kAxis), c.before);
    errors.Clear();
    // The check of params[0] below expects 0, so each row starts from a blank template and not
    // from values an earlier check filled in.
    ErrorTemplate() = ErrorRecord{};
    const int r = controller.CheckModeInterlock(kAxis, c.code, c.type);
    EXPECT_EQ(r, c.refused ? -1 : 0);
    EXPECT_EQ(ModeWord(controller, kAxis), c.after);
    if (c.refused) {
      ASSERT_EQ(errors.Count(), 1);
      const ErrorRecord e = errors.Latest();
      EXPECT_EQ(e.code, ERR_MODE_CONFLICT);
      EXPECT_EQ(e.params[0], 0);  // no parameters of its own
      // A code may have no entry among the command names, and then the error code and parameters
      // are all that is compared.
      if (FindCommandName(c.code) != nullptr) {
        EXPECT_EQ(errors.LatestCommand(), CommandName(c.code));
      }
    } else {
      EXPECT_EQ(errors.Count(), 0);
    }
    // The other axes are never touched.
    EXPECT_EQ(ModeWord(controller, kAxis + 1), 0u);
  }
}

TEST(CardControllerInterlock, GearOnListAxisThenTakeAndRelease) {
  CCardController controller;
  kvttest::Errors().Clear();
  controller.SetModeBit(1, MODE_LIST, 1);
  EXPECT_EQ(controller.CheckModeInterlock(1, ENABLE_GEAR, 1), -1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "ENABLE_GEAR");
  controller.SetModeBit(1, MODE_LIST, 0);
  // The refused attempt must leave nothing behind, so clearing the list bit is enough for the same
  // call to succeed.
  EXPECT_EQ(controller.CheckModeInterlock(1, ENABLE_GEAR, 1), 0);
  EXPECT_EQ(ModeWord(controller, 1), B(MODE_GEAR));
  EXPECT_EQ(controller.CheckModeInterlock(1, ENABLE_GEAR, 0), 0);
  EXPECT_EQ(ModeWord(controller, 1), 0u);
}

TEST(CardControllerInterlock, BadAxisRefusedWithoutTouchingAnyWord) {
  CCardController controller;
  kvttest::Errors().Clear();
  for (int axis : {0, -1, 17, 1000}) {
    SCOPED_TRACE(axis);
    EXPECT_EQ(controller.CheckModeInterlock(axis, ENABLE_GEAR, 1), -1);
    // A release is refused as well, so a caller cannot take its 0 for granted when the axis number
    // is bad.
    EXPECT_EQ(controller.CheckModeInterlock(axis, ENABLE_GEAR, 0), -1);
    // A code outside the interlock is answered with 0 even for a bad axis, so a 0 from this call
    // does not prove that the axis is valid.
    EXPECT_EQ(controller.CheckModeInterlock(axis, CON_PMOVE, 1), 0);  // not an interlock code
  }
  for (int axis = 1; axis <= 16; ++axis) EXPECT_EQ(ModeWord(controller, axis), 0u);
  // A bad axis gives -1 without a recorded error, unlike a mode conflict. A caller that wants it
  // reported has to do so itself.
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

// Two callers racing for functions that exclude each other: at no moment do both hold the axis.
TEST(CardControllerInterlock, ConcurrentTakesNeverBothSucceed) {
  CCardController controller;
  constexpr int kRounds = 20000;
  std::atomic<bool> bothHeld{false};
  std::atomic<int> taken[2] = {0, 0};
  auto racer = [&](int self, uint32_t code, int otherBit) {
    for (int i = 0; i < kRounds; ++i) {
      // A refusal is the normal outcome when the other thread holds the axis, so the round is
      // simply given up.
      if (controller.CheckModeInterlock(1, code, 1) != 0) continue;
      taken[self]++;
      int w = 0;
      controller.GetModeWord(1, &w);
      // The look at the word happens between take and release, the one period in which the other
      // thread's bit must be absent.
      if ((static_cast<uint32_t>(w) & B(otherBit)) != 0) bothHeld = true;
      controller.CheckModeInterlock(1, code, 0);
    }
  };
  const int previousMode = theErrorRecorder.OutputMode();
  theErrorRecorder.SetOutputMode(ERRLOG_STORE);  // thousands of refusals: no file rewrites
  // Each racer watches for the bit of the other: the gear thread looks for MODE_HANDWHEEL and the
  // handwheel thread for MODE_GEAR.
  std::thread gear(racer, 0, ENABLE_GEAR, MODE_HANDWHEEL);
  std::thread wheel(racer, 1, ENABLE_HANDWHEEL, MODE_GEAR);
  gear.join();
  wheel.join();
  // The recorder is shared by the whole program, so its mode is put back, and only after both
  // threads have stopped recording refusals.
  theErrorRecorder.SetOutputMode(previousMode);
  EXPECT_FALSE(bothHeld.load());
  // Without a single successful take the check above would pass without having tested anything.
  EXPECT_GT(taken[0] + taken[1], 0);
  // Each take was paired with a release, so a bit still set here means that a change was lost.
  EXPECT_EQ(ModeWord(controller, 1), 0u);
}

// Callers and the worker change different bits of one word at once: no change is lost.
TEST(CardControllerWords, ConcurrentBitChangesKeepEachOther) {
  CCardController controller;
  constexpr int kRounds = 50000;
  // Each thread owns one bit and nobody else writes it. Any wrong bit at the end must then come
  // from a read and write back of the whole word that was interrupted by another thread.
  auto flipper = [&](int bit, bool status) {
    for (int i = 0; i < kRounds; ++i) {
      if (status) {
        controller.SetStatusBit(2, bit, 1);
        controller.SetStatusBit(2, bit, 0);
      } else {
        controller.SetModeBit(2, bit, 1);
        controller.SetModeBit(2, bit, 0);
      }
    }
    // Each ends with its bit set; a lost update would leave it clear or clear another's.
    if (status) {
      controller.SetStatusBit(2, bit, 1);
    } else {
      controller.SetModeBit(2, bit, 1);
    }
  };
  std::vector<std::thread> threads;
  // Three threads share the mode word and two share the status word, so each word has writers that
  // compete for it.
  for (int bit : {MODE_GEAR, MODE_LIST, MODE_VELOCITY}) threads.emplace_back(flipper, bit, false);
  for (int bit : {STATE_PAUSED, STATE_POINT_MOVE}) threads.emplace_back(flipper, bit, true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ModeWord(controller, 2), B(MODE_GEAR) | B(MODE_LIST) | B(MODE_VELOCITY));
  EXPECT_EQ(StatusWord(controller, 2), B(STATE_PAUSED) | B(STATE_POINT_MOVE));
}

TEST(CardControllerWords, SettersTakeOnlyZeroOrOneAndValidNumbers) {
  CCardController controller;
  controller.SetModeBit(4, MODE_PWM, 1);
  // A value other than 0 or 1 is ignored, not treated as on; the bit is set beforehand so that an
  // unwanted clear would be seen too.
  controller.SetModeBit(4, MODE_PWM, 2);   // neither on nor off: unchanged
  controller.SetModeBit(4, MODE_PWM, -1);
  EXPECT_EQ(ModeWord(controller, 4), B(MODE_PWM));
  controller.SetModeBit(4, 32, 1);  // no such bit
  controller.SetModeBit(4, -1, 1);
  controller.SetModeBit(0, MODE_GEAR, 1);
  controller.SetModeBit(17, MODE_GEAR, 1);
  controller.SetStatusBit(17, STATE_PAUSED, 1);
  // The list words belong to cards and not to axes. Number 5 is already too high for them,
  // although it is a valid axis.
  controller.SetListFlag(5, 0, 1);
  controller.SetListStopFlag(0, 0, 1);
  EXPECT_EQ(ModeWord(controller, 4), B(MODE_PWM));
  int out = 123;
  EXPECT_EQ(controller.GetModeWord(17, &out), -1);
  EXPECT_EQ(controller.GetStatusWord(0, &out), -1);
  EXPECT_EQ(controller.GetListFlags(5, &out), -1);
  EXPECT_EQ(controller.GetListStopFlags(0, &out), -1);
  EXPECT_EQ(controller.GetModeWord(1, nullptr), -1);
  // One marker value covers all the refused getters: none of them may write its output.
  EXPECT_EQ(out, 123);
  controller.SetListStopFlag(1, LIST_STOP_PAUSED, 1);
  controller.SetListFlag(4, LIST_FLAG_ISR_ENABLED, 1);
  EXPECT_EQ(controller.GetListStopFlags(1, &out), 0);
  EXPECT_EQ(out, static_cast<int>(B(LIST_STOP_PAUSED)));
  EXPECT_EQ(controller.GetListFlags(4, &out), 0);
  EXPECT_EQ(out, static_cast<int>(B(LIST_FLAG_ISR_ENABLED)));
  // IsListAxis follows the MODE_LIST bit of the mode word, as the change from 0 to 1 after setting
  // that bit shows.
  EXPECT_EQ(controller.IsListAxis(4), 0);
  controller.SetModeBit(4, MODE_LIST, 1);
  EXPECT_EQ(controller.IsListAxis(4), 1);
  EXPECT_EQ(controller.IsListAxis(0), 0);
  EXPECT_EQ(controller.SetReady(2), -1);
  EXPECT_EQ(controller.IsReady(), 0);
  EXPECT_EQ(controller.SetReady(1), 0);
  EXPECT_EQ(controller.IsReady(), 1);
  // The two flags treat odd values differently: SetReady refuses 2 and stays at 0, while
  // SetListOpen takes any non-zero value and stores it as 1.
  EXPECT_EQ(controller.SetListOpen(7), 0);
  EXPECT_EQ(controller.IsListOpen(), 1);
  controller.SetListOpen(0);
  EXPECT_EQ(controller.IsListOpen(), 0);
}

struct ReportCase {
  int type;
  // For point and line moves this is a signed distance, which is also stored; for velocity and
  // homing it is just a direction, where -1 means negative.
  int32_t value;
  int fast;
  uint32_t stateBefore;
  uint32_t stateAfter;
  uint32_t modeAfter;
  int32_t distanceAfter;  // the distance before is 77
};

TEST(CardControllerWords, ReportMoveSetsTheMoveBits) {
  const uint32_t kOther = B(STATE_PAUSED) | B(STATE_SUDDEN_STOP);  // bits a report leaves alone
  // The known kinds write the direction and speed bits both ways, so a stale STATE_FAST_MOVE is
  // cleared by a slow move. Only a point report sets STATE_POINT_MOVE; a line report leaves it as
  // found. Velocity and homing set their mode bit and keep the distance of 77. A distance of 0
  // counts as positive.
  const ReportCase cases[] = {
      {REPORT_POINT, 100, 0, B(STATE_FAST_MOVE), B(STATE_POSITIVE) | B(STATE_POINT_MOVE), 0, 100},
      {REPORT_POINT, 0, 1, 0, B(STATE_POSITIVE) | B(STATE_FAST_MOVE) | B(STATE_POINT_MOVE), 0, 0},
      {REPORT_POINT, -5, 1, B(STATE_POSITIVE), B(STATE_FAST_MOVE) | B(STATE_POINT_MOVE), 0, -5},
      {REPORT_LINE, -7, 0, B(STATE_POSITIVE) | B(STATE_FAST_MOVE), 0, 0, -7},
      {REPORT_LINE, 8, 1, B(STATE_POINT_MOVE), B(STATE_POINT_MOVE) | B(STATE_POSITIVE) | B(STATE_FAST_MOVE), 0, 8},
      {REPORT_VELOCITY, -1, 0, B(STATE_POSITIVE), 0, B(MODE_VELOCITY), 77},
      {REPORT_VELOCITY, 1, 1, 0, B(STATE_POSITIVE) | B(STATE_FAST_MOVE), B(MODE_VELOCITY), 77},
      {REPORT_VELOCITY, 0, 0, 0, B(STATE_POSITIVE), B(MODE_VELOCITY), 77},  // only -1 is negative
      {REPORT_HOMING, -1, 1, 0, B(STATE_FAST_MOVE), B(MODE_HOMING), 77},
      {REPORT_HOMING, 1, 0, B(STATE_FAST_MOVE), B(STATE_POSITIVE), B(MODE_HOMING), 77},
      {0, 5, 1, B(STATE_POSITIVE), B(STATE_POSITIVE), 0, 77},  // unknown kind: nothing
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value << " fast " << c.fast);
    // A new controller for each row keeps the mode bits of velocity and homing reports out of the
    // next row.
    CCardController controller;
    controller.SetMoveDistance(5, 77);
    // Only bits 0 to 7 are prepared, so a state bit used in the table has to lie in that range or
    // it would never be set.
    for (int bit = 0; bit < 8; ++bit) controller.SetStatusBit(5, bit, ((c.stateBefore | kOther) >> bit) & 1u);
    controller.ReportMove(5, c.type, c.value, c.fast);
    EXPECT_EQ(StatusWord(controller, 5), c.stateAfter | kOther);
    EXPECT_EQ(ModeWord(controller, 5), c.modeAfter);
    int distance = 0;
    EXPECT_EQ(controller.GetMoveDistance(5, &distance), 0);
    EXPECT_EQ(distance, c.distanceAfter);
  }
}

TEST(CardControllerWords, SoftLimitStateFromTheTwoBits) {
  CCardController controller;
  const uint32_t other = B(STATE_POINT_MOVE);
  controller.SetStatusBit(6, STATE_POINT_MOVE, 1);
  const struct {
    int set;
    uint32_t bits;
    int state;
  } cases[] = {{1, B(STATE_SOFTLIMIT_POS), 1}, {-1, B(STATE_SOFTLIMIT_NEG), -1}, {0, 0, 0}, {5, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    // Starting from the positive limit makes each row prove that the old bit is cleared. Setting
    // -1 must leave just the negative bit, and both 0 and 5 must leave neither.
    controller.SetSoftLimitState(6, 1);
    controller.SetSoftLimitState(6, c.set);
    EXPECT_EQ(StatusWord(controller, 6), c.bits | other);
    EXPECT_EQ(controller.GetSoftLimitState(6), c.state);
  }
  controller.SetStatusBit(6, STATE_SOFTLIMIT_POS, 1);
  controller.SetStatusBit(6, STATE_SOFTLIMIT_NEG, 1);
  // SetStatusBit can set both bits at once, a state SetSoftLimitState never leaves in the rows
  // above. The two then cancel out and the answer is 0.
  EXPECT_EQ(controller.GetSoftLimitState(6), 0);  // both set
  EXPECT_EQ(controller.GetSoftLimitState(0), 0);
}

TEST(CardControllerCounters, DwellCountsDownToZeroAndStays) {
  CCardController controller;
  controller.SetDelayTicks(3);
  // The result is the count after the decrement, so a dwell of 3 ticks reports 2, 1 and then 0.
  EXPECT_EQ(controller.CountDownDelay(), 2);
  EXPECT_EQ(controller.CountDownDelay(), 1);
  EXPECT_EQ(controller.CountDownDelay(), 0);
  EXPECT_EQ(controller.CountDownDelay(), 0);
  EXPECT_EQ(controller.GetDelayTicks(), 0);
  controller.SetDelayTicks(-4);  // never a running dwell
  EXPECT_EQ(controller.CountDownDelay(), 0);
  // A negative count is reported as 0 but stays stored as it is, so repeated calls do not drive it
  // further down.
  EXPECT_EQ(controller.GetDelayTicks(), -4);
}

// The worker counts while a caller reads: every read delivers a value, values never go back,
// and no tick is lost.
TEST(CardControllerCounters, TimerCountReadWhileCounting) {
  CCardController controller;
  constexpr int kTicks = 200000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kTicks; ++i) controller.CountTimerTick();
    done = true;
  });
  int last = 0;
  int reads = 0;
  bool wentBack = false;
  while (!done.load()) {
    int v = -1;
    ASSERT_EQ(controller.GetTimerCount(&v), 0);
    // Equal readings are fine, because the reader may come round twice between two ticks; only a
    // smaller value is wrong.
    if (v < last) wentBack = true;
    last = v;
    ++reads;
  }
  worker.join();
  EXPECT_FALSE(wentBack);
  int v = -1;
  EXPECT_EQ(controller.GetTimerCount(&v), 0);
  // The final value is read after the join, so every tick of the worker has been counted by then.
  EXPECT_EQ(v, kTicks);
  EXPECT_EQ(controller.GetTimerCount(nullptr), -1);
}

TEST(CardControllerChecks, IsrEnableRefusedWhileTheCardsListRuns) {
  CCardController controller;
  kvttest::RecordedErrors& errors = kvttest::Errors();
  errors.Clear();
  int flags = 0;
  controller.SetListFlag(2, LIST_FLAG_RUNNING, 1);
  // Enabling is refused because the running flag of the same card is set, and the refusal is
  // recorded under the command passed in.
  EXPECT_EQ(controller.CheckIsrEnable(2, ENABLE_ISR, 1), -1);
  ASSERT_EQ(errors.Count(), 1);
  EXPECT_EQ(errors.Latest().code, ERR_ISR_IN_LIST);
  EXPECT_EQ(errors.LatestCommand(), "ENABLE_ISR");
  controller.GetListFlags(2, &flags);
  // The refusal must not have set LIST_FLAG_ISR_ENABLED, so the running flag is still alone in the
  // word.
  EXPECT_EQ(flags, static_cast<int>(B(LIST_FLAG_RUNNING)));
  // Another card's list does not matter.
  EXPECT_EQ(controller.CheckIsrEnable(1, ENABLE_ISR, 1), 0);
  controller.GetListFlags(1, &flags);
  EXPECT_EQ(flags, static_cast<int>(B(LIST_FLAG_ISR_ENABLED)));
  // Any other value switches it off, also while a list runs.
  controller.SetListFlag(1, LIST_FLAG_RUNNING, 1);
  // The running flag blocks a value of 1 only. Here 2 clears the enable flag set earlier, and the
  // running flag remains.
  EXPECT_EQ(controller.CheckIsrEnable(1, ENABLE_ISR, 2), 0);
  controller.GetListFlags(1, &flags);
  EXPECT_EQ(flags, static_cast<int>(B(LIST_FLAG_RUNNING)));
  // Other codes pass untouched.
  controller.SetListFlag(3, LIST_FLAG_RUNNING, 1);
  EXPECT_EQ(controller.CheckIsrEnable(3, ENABLE_GEAR, 1), 0);
  controller.GetListFlags(3, &flags);
  EXPECT_EQ(flags, static_cast<int>(B(LIST_FLAG_RUNNING)));
  // The count is still the 1 from the first refusal, so none of the calls that passed recorded an
  // error.
  EXPECT_EQ(errors.Count(), 1);
  EXPECT_EQ(controller.CheckIsrEnable(5, ENABLE_ISR, 1), -1);
}

TEST(CardControllerChecks, DistanceLimitEdges) {
  CCardController controller;
  kvttest::RecordedErrors& errors = kvttest::Errors();
  const double limit = CCardController::kMaxUnitDistance;
  // This is the smallest double above the limit, so the rows show that the limit itself is allowed
  // and the very next value is not.
  const double above = std::nextafter(limit, std::numeric_limits<double>::infinity());
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    bool unitsOn;
    double distance;
    bool allowed;
  } cases[] = {
      {true, limit, true},      {true, -limit, true},  {true, 0.0, true},   {true, above, false},
      {true, -above, false},    {true, 2000001.0, false}, {true, inf, false}, {true, -inf, false},
      {true, nan, false},       {false, 2000001.0, true}, {false, inf, true}, {false, nan, true},
      {false, -1e300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "units " << c.unitsOn << " distance " << c.distance);
    ASSERT_EQ(controller.Units().SetUnitFlag(c.unitsOn ? 1 : 0), 0);
    errors.Clear();
    // This check answers 1 for allowed and 0 for refused, the reverse sense of the interlock
    // check, where 0 means that the command may go on.
    EXPECT_EQ(controller.CheckDistanceLimit(2, c.distance, FAST_PMOVE2), c.allowed ? 1 : 0);
    if (c.allowed) {
      EXPECT_EQ(errors.Count(), 0);
    } else {
      ASSERT_EQ(errors.Count(), 1);
      EXPECT_EQ(errors.Latest().code, ERR_PARAM);
      EXPECT_EQ(errors.LatestCommand(), "FAST_PMOVE2");
    }
  }
}

TEST(CardControllerChecks, EncoderChannelOneOrTwoOnly) {
  kvttest::FillMaps(theCardSystem, {2, 1});
  CCardController controller;
  kvttest::RecordedErrors& errors = kvttest::Errors();
  for (int axis = -1; axis <= 17; ++axis) {
    SCOPED_TRACE(axis);
    errors.Clear();
    ErrorTemplate() = ErrorRecord{};
    // The channel repeats every four axes: axis 6 gives 5 % 4 + 1 = 2 and is accepted, axis 7
    // gives 3 and is refused. With two cards mapped, axes 9 to 16 have no channel and count as 0.
    const int channel = axis >= 1 && axis <= 8 ? (axis - 1) % 4 + 1 : 0;
    const bool ok = channel == 1 || channel == 2;
    EXPECT_EQ(controller.CheckEncoderChannel(axis, SET_POSCMP_SOURCE), ok ? 0 : -1);
    if (ok) {
      EXPECT_EQ(errors.Count(), 0);
    } else {
      ASSERT_EQ(errors.Count(), 1);
      EXPECT_EQ(errors.Latest().code, ERR_AXIS);
      // The refused axis is stored as the first parameter, also when it is 0 or negative, whereas
      // a mode conflict leaves that parameter at 0.
      EXPECT_EQ(errors.Latest().params[0], axis);
      EXPECT_EQ(errors.LatestCommand(), "SET_POSCMP_SOURCE");
    }
  }
}

}  // namespace
