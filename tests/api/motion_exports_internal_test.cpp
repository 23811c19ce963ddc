// The motion exports from inside: the commanded-position table, the interlocks and the homing
// modes a refusal leaves (none), the axis units, the position presets beside a list, what the
// command list receives (arcs, zero-length lines). Two simulated cards under the virtual clock,
// maps filled as start-up fills them; each case in a fresh process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "api/export_frame.h"
#include "api/list_record.h"
#include "api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/config_file.h"
#include "card/device_layer.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

// Four axes on each of the two cards: 1 to 4 on card 1, 5 to 8 on card 2.
constexpr int kAxes = 8;
constexpr uint32_t kStatusOffset = 60;
constexpr int64_t kStatusDoneOnHome = 0x40000001;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CCardController& Controller() { return theCardSystem.Controller(); }
CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }
// Pulses commanded so far. The table changes as a move is accepted, the simulated axis only as the
// virtual clock runs, so the two differ until the move has ended.
int32_t Table(int axis) { return theCardSystem.PositionTable().Pulses(axis); }

// Two cards as a successful start-up leaves them, without running one; errors recorded afresh.
void ReadyCards() {
  // Cleared first, so that a test can expect an exact error count from the calls it makes itself.
  kvttest::Errors().Clear();
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1, 2});
  kvttest::WriteStartSignalConfig(theCardSystem.Engine(), 2);
  Controller().SetReady(1);
}

// The word starts at 0, so no mode is reported unless one is read. The cast keeps the bit test
// unsigned for the top bit as well.
bool HasMode(int axis, int bit) {
  int word = 0;
  Controller().GetModeWord(axis, &word);
  return (static_cast<uint32_t>(word) & BitOf(bit)) != 0;
}

// Submits the node straight to the scheduler instead of calling the export. A failed ASSERT here
// leaves only this helper; the calling test goes on.
void OpenList() {
  ASSERT_EQ(Scheduler().Submit(BuildCommandNode(OPEN_LIST, {.listable = true})), 0);
  ASSERT_EQ(Controller().IsListOpen(), 1);
}

// Takes the oldest record off the list, so a test must check ListCount before its first pop.
// EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
ListRecord PopRecord() {
  ListRecord r;
  EXPECT_EQ(Scheduler().List().PopFront(&r), 1);
  return r;
}

// --- The commanded-position table --------------------------------------------------------------

void At500() { theCardSystem.PositionTable().SetPosition(1, 500, 1.0); }

// An empty before means no preparation beyond ReadyCards.
struct TableCase {
  const char* name;
  std::function<void()> before;
  std::function<int()> call;
  int result;
  std::vector<int32_t> pulses;  // axes 1.. after the call (the others 0)
};

// Table values are whole pulses: 1000.5 gives 1001 and -250.5 gives -251. In units of 0.01, a
// distance of 1.005 gives 100, not 101, because the nearest double to 1.005 lies just below it and
// the quotient stays under 100.5.
TEST(MotionExportsInternal, PositionTableFollowsTheAcceptedMoves) {
  const auto unitsOn = [] {
    ASSERT_EQ(Controller().Units().SetUnitFlag(1), 0);
    ASSERT_EQ(Controller().Units().SetUnit(1, 0.01), 0);
  };
  // A velocity move makes the axis busy without touching its table entry, so the busy case can
  // still expect 0 for axis 1.
  const auto axis1Moving = [] { ASSERT_EQ(con_vmove(1, 1), 0); };
  // In the refused two-axis moves the acceptable axis 2 comes first and the bad axis 1 second. An
  // entry of 10 for axis 2 would show that the table was changed before all axes had been checked.
  // The arcs take the centre relative to the start: with the centre at (100, 0), the start is its
  // left, and a quarter turn clockwise ends at (100, 100).
  const TableCase cases[] = {
      {"con_pmove rounds half away", {}, [] { return con_pmove(1, 1000.5); }, 0, {1001}},
      {"fast_pmove2", {}, [] { return fast_pmove2(2, -250.5, 3, 0.4); }, 0, {0, -251, 0}},
      {"con_pmove4", {}, [] { return con_pmove4(4, 4, 3, 3, 2, 2, 1, 1); }, 0, {1, 2, 3, 4}},
      {"con_line3", {}, [] { return con_line3(1, 10, 2, -20, 3, 30); }, 0, {10, -20, 30}},
      {"fast_line4 on card 2", {}, [] { return fast_line4(5, 5, 6, 6, 7, 7, 8, 8); }, 0, {0, 0, 0, 0, 5, 6, 7, 8}},
      // A positive angle turns clockwise: from the centre's left to its top.
      {"arc_center 90", {}, [] { return arc_center(1, 2, 100, 0, 90); }, 0, {100, 100}},
      {"fast_arc_center 90", {}, [] { return fast_arc_center(1, 2, 100, 0, 90); }, 0, {100, 100}},
      {"arc_center -90", {}, [] { return arc_center(1, 2, 100, 0, -90); }, 0, {100, -100}},
      {"arc_center half circle", {}, [] { return arc_center(3, 4, 0, 50, 180); }, 0, {0, 0, 0, 100}},
      {"arc_center full circle", {}, [] { return arc_center(1, 2, 30, 40, 360); }, 0, {0, 0}},
      {"arc_final", {}, [] { return arc_final(1, 2, 1, 30, -40, 50); }, 0, {30, -40}},
      {"set_abs_pos sets", At500, [] { return set_abs_pos(1, 123.4); }, 0, {123}},
      {"reset_pos sets 0", At500, [] { return reset_pos(1); }, 0, {0}},
      {"con_pmove in units of 0.01", unitsOn, [] { return con_pmove(1, 1.005); }, 0, {100}},
      {"velocity moves leave it", {}, [] { return con_vmove2(1, 1, 2, -1); }, 0, {0, 0}},
      {"homing moves leave it", {}, [] { return fast_hmove(1, 1); }, 0, {0}},
      {"a refused distance leaves it", At500, [] { return con_pmove2(2, 10, 1, std::nan("")); }, -1, {500}},
      {"a busy axis leaves it", axis1Moving, [] { return fast_line2(2, 10, 1, 10); }, -1, {0, 0}},
      {"a refused preset leaves it", [] { At500(); ASSERT_EQ(con_vmove(1, 1), 0); },
       [] { return set_abs_pos(1, 7); }, -1, {500}},
      // The command list refuses a list move on an axis of card 2: the table has moved already.
      {"a move the list refuses", [] { OpenList(); }, [] { return con_pmove(5, 40); }, -1, {0, 0, 0, 0, 40}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The child process starts with its own table, modes and list, so a case cannot inherit a
    // moving axis or an open list from the one before. ReadyCards therefore has to run inside it.
    kvttest::RunForked([&] {
      ReadyCards();
      // Calling an empty std::function would throw, hence the test.
      if (c.before) c.before();
      EXPECT_EQ(c.call(), c.result);
      for (int a = 1; a <= kAxes; ++a) {
        // Axes past the end of the vector are checked too: {1001} demands 0 on axes 2 to 8, which
        // catches a move that reaches the wrong axis.
        const int32_t expected = a <= static_cast<int>(c.pulses.size()) ? c.pulses[a - 1] : 0;
        EXPECT_EQ(Table(a), expected) << "axis " << a;
      }
    });
  }
}

// --- Interlocks and homing modes ---------------------------------------------------------------

struct InterlockCase {
  // The axis that gets the mode need not be the first in the call: several cases put the conflict
  // on the second axis, so that a check of the first alone would not pass.
  const char* name;
  int axis;
  int mode;  // set on the axis before the call
  std::function<int()> call;
  int result;
};

TEST(MotionExportsInternal, ModeInterlocksRefuseConflictingMoves) {
  const InterlockCase cases[] = {
      {"point move, gear", 1, MODE_GEAR, [] { return con_pmove(1, 10); }, -1},
      {"line, handwheel on the second axis", 2, MODE_HANDWHEEL, [] { return con_line2(1, 10, 2, 10); }, -1},
      {"arc, PWM output", 2, MODE_PWM, [] { return arc_center(1, 2, 100, 0, 90); }, -1},
      {"arc_final, gear", 1, MODE_GEAR, [] { return arc_final(1, 2, 1, 30, 40, 50); }, -1},
      {"velocity move, in-position correction", 3, MODE_INPUT, [] { return fast_vmove(3, 1); }, -1},
      {"velocity move, list axis", 2, MODE_LIST, [] { return con_vmove2(1, 1, 2, 1); }, -1},
      {"homing, gear", 4, MODE_GEAR, [] { return con_hmove(4, -1); }, -1},
      {"point move, in-position correction alone passes", 1, MODE_INPUT, [] { return fast_pmove(1, 10); }, 0},
  };
  for (const InterlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      ReadyCards();
      // The bit is set directly, so the interlock is tested without starting the function that
      // would normally own the mode.
      Controller().SetModeBit(c.axis, c.mode, 1);
      // Marked after the preparation, so that only writes made by the call itself count.
      const uint64_t mark = Sim().trace().Mark();
      EXPECT_EQ(c.call(), c.result);
      // The accepted move does write to the card and change the table, so the checks for a refusal
      // do not apply. The return ends this case only, not the loop.
      if (c.result == 0) return;
      EXPECT_EQ(kvttest::Errors().Count(), 1);
      EXPECT_EQ(kvttest::Errors().Latest().code, ERR_MODE_CONFLICT);
      // The refusal must come before the first write to a card, otherwise part of a multi-axis
      // move could already have been set up.
      EXPECT_TRUE(Sim().trace().Since(mark).WritesOnly().empty());
      for (int a = 1; a <= 4; ++a) EXPECT_EQ(Table(a), 0) << "axis " << a;
    });
  }
}

// A paused axis holds the rest of its move: every move on it is refused as busy, and says so.
KVT_FORK_TEST(MotionExportsInternal, APausedAxisRefusesMovesAsBusy) {
  ReadyCards();
  Controller().SetStatusBit(2, STATE_PAUSED, 1);
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"CON_PMOVE", [] { return con_pmove(2, 10); }},
      {"FAST_LINE2", [] { return fast_line2(1, 10, 2, 10); }},
      {"CON_VMOVE", [] { return con_vmove(2, 1); }},
      {"CON_HMOVE2", [] { return con_hmove2(1, 1, 2, 1); }},
      {"RESET_POS", [] { return reset_pos(2); }},
  };
  // All calls share one process and one paused axis. That works because a refused call changes
  // nothing; the errors are cleared each time so that the count of 1 belongs to this call.
  for (const auto& [command, call] : calls) {
    kvttest::Errors().Clear();
    EXPECT_EQ(call(), -1) << command;
    EXPECT_EQ(kvttest::Errors().Count(), 1) << command;
    EXPECT_EQ(kvttest::Errors().Latest().code, ERR_AXIS_BUSY) << command;
    EXPECT_EQ(kvttest::Errors().LatestCommand(), command);
  }
  // Axis 1 was free and came first in both two-axis calls, so a homing mode or a distance of 10
  // left on it would show a refusal that came too late.
  EXPECT_FALSE(HasMode(1, MODE_HOMING));
  EXPECT_EQ(Table(1), 0);
}

// The homing vector needs four entries, as the check indexes it for axes 1 to 4 without looking at
// its size.
struct HomingCase {
  const char* name;
  std::function<void()> before;
  std::function<int()> call;
  int result;
  std::vector<bool> homing;  // MODE_HOMING of axes 1..4 afterwards
};

// The refusing axis comes last in the multi-axis checks, after axes that could already have been
// given the mode. A refusal by the open list comes later still, after the axis checks. An accepted
// move need not set the mode either: an axis already on its home switch returns 0 and keeps none.
TEST(MotionExportsInternal, ARefusedHomingMoveLeavesNoHomingModeBehind) {
  const HomingCase cases[] = {
      {"accepted", {}, [] { return con_hmove2(1, 1, 2, -1); }, 0, {true, true, false, false}},
      {"accepted on four", {}, [] { return fast_hmove4(4, 1, 3, 1, 2, 1, 1, 1); }, 0, {true, true, true, true}},
      {"mode conflict at the third axis", [] { Controller().SetModeBit(3, MODE_GEAR, 1); },
       [] { return con_hmove3(1, 1, 2, 1, 3, 1); }, -1, {false, false, false, false}},
      {"direction refused at the fourth axis", {}, [] { return fast_hmove4(1, 1, 2, 1, 3, 1, 4, 0); }, -1,
       {false, false, false, false}},
      {"busy fourth axis", [] { ASSERT_EQ(con_vmove(4, 1), 0); }, [] { return con_hmove4(1, 1, 2, 1, 3, 1, 4, 1); },
       -1, {false, false, false, false}},
      {"a homing mode held before stays", [] {
         // Axis 1 is homing already and axis 2 causes the conflict. Undoing the call must bring
         // back the earlier state, not simply clear the bit on both axes.
         Controller().SetModeBit(1, MODE_HOMING, 1);
         Controller().SetModeBit(2, MODE_PWM, 1);
       },
       [] { return fast_hmove2(1, 1, 2, 1); }, -1, {true, false, false, false}},
      {"refused by the open list", [] { OpenList(); }, [] { return con_hmove2(1, 1, 2, 1); }, -1,
       {false, false, false, false}},
      {"one axis refused by the open list", [] { OpenList(); }, [] { return fast_hmove(3, -1); }, -1,
       {false, false, false, false}},
      {"one axis on its home switch", [] { Sim().ScriptReads(1, kStatusOffset, {kStatusDoneOnHome, kStatusDoneOnHome}); },
       [] { return con_hmove(1, 1); }, 0, {false, false, false, false}},
  };
  for (const HomingCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      ReadyCards();
      if (c.before) c.before();
      EXPECT_EQ(c.call(), c.result);
      for (int a = 1; a <= 4; ++a) EXPECT_EQ(HasMode(a, MODE_HOMING), c.homing[a - 1]) << "axis " << a;
    });
  }
}

// --- Axis units --------------------------------------------------------------------------------

KVT_FORK_TEST(MotionExportsInternal, UnitsLimitDistancesAndScalePositions) {
  ReadyCards();
  CAxisUnits& units = Controller().Units();
  ASSERT_EQ(units.SetUnitFlag(1), 0);
  ASSERT_EQ(units.SetUnit(1, 1.0), 0);
  // With units on, more than 2,000,000 units are refused, whatever they are in pulses.
  EXPECT_EQ(con_pmove(1, 2500000), -1);
  // 2,500,000 units of 1.0 would fit a 32-bit pulse count, so it is the limit on units that
  // refuses this move.
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_PARAM);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "CON_PMOVE");
  EXPECT_EQ(Table(1), 0);
  // A unit of 0.0001: a million units are 10^10 pulses.
  ASSERT_EQ(units.SetUnit(2, 0.0001), 0);
  kvttest::Errors().Clear();
  // One million units are within the limit of 2,000,000, but 1,000,000 / 0.0001 = 10^10 pulses
  // exceed the 32-bit table entry. This is a second check, made after conversion.
  EXPECT_EQ(fast_line2(1, 10, 2, 1000000), -1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_PARAM);
  // The error names the axis that failed, here the second of the call, with its distance in units.
  EXPECT_EQ(kvttest::Errors().Latest().params[0], 2);
  EXPECT_EQ(kvttest::Errors().Latest().params[1], 1000000);
  EXPECT_EQ(Table(1), 0);
  // arc_final needs equal units on its two axes.
  ASSERT_EQ(units.SetUnit(3, 1.0), 0);
  ASSERT_EQ(units.SetUnit(4, 0.5), 0);
  EXPECT_EQ(arc_final(3, 4, 1, 100.5, 0, 60), -1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_ARC_UNITS);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "ARC_FINAL");
  // The parameters are recorded as integers in call order. The distance 100.5 appears as 100, not
  // rounded half away from zero as table entries are.
  const int32_t expected[] = {3, 4, 1, 100};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kvttest::Errors().Latest().params[i], expected[i]) << i;
  // get_abs_pos reports the counter in units: 100 units of 0.5 are 200 pulses.
  ASSERT_EQ(con_pmove(4, 100), 0);
  EXPECT_EQ(Table(4), 200);
  // The table holds 200 at once, but the card's counter gets there only when the move has played
  // out, so the counter may be read only after the axis is idle.
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(4).State() == kvtsim::Motion::Idle; }, std::chrono::seconds(60)));
  EXPECT_EQ(Sim().Axis(4).PositionCounter(), 200);
  double pos = 0.0;
  EXPECT_EQ(get_abs_pos(4, &pos), 0);
  // An exact comparison is sound here: 200 * 0.5 has no rounding error in a double.
  EXPECT_EQ(pos, 100.0);
  EXPECT_EQ(con_pmove(1, 2000000), 0) << "2,000,000 units exactly pass";
}

// --- Beside the command list -------------------------------------------------------------------

KVT_FORK_TEST(MotionExportsInternal, PositionPresetsWaitForAPlayingList) {
  ReadyCards();
  // Axis 1 belongs to a list whose arc is still queued: the list plays.
  Controller().SetModeBit(1, MODE_LIST, 1);
  // An arc goes through the command list even when none has been opened. The clock is not run
  // afterwards, so it stays queued and keeps the list active.
  ASSERT_EQ(arc_center(1, 2, 100, 0, 90), 0);
  ASSERT_EQ(Controller().IsListActive(), 1);
  // Overwrites the 100 the arc left in the table. 77 differs from both presets tried below, 5 and
  // 0, so either one taking effect would show.
  theCardSystem.PositionTable().SetPosition(1, 77, 1.0);
  EXPECT_EQ(set_abs_pos(1, 5), -1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_AXIS);
  EXPECT_EQ(kvttest::Errors().Latest().params[0], 1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "SET_ABS_POS");
  EXPECT_EQ(reset_pos(1), -1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "RESET_POS");
  EXPECT_EQ(Table(1), 77);
  // An axis outside the list may be preset meanwhile.
  EXPECT_EQ(reset_pos(3), 0);
  EXPECT_EQ(set_abs_pos(4, 9), 0);
  EXPECT_EQ(Table(4), 9);
  // Once the list has ended, axis 1 may be preset again.
  Scheduler().List().Clear();
  // The list's end is made by hand in two steps: the queue is emptied above, and the axis gives up
  // its list mode here.
  Controller().SetModeBit(1, MODE_LIST, 0);
  EXPECT_EQ(reset_pos(1), 0);
  EXPECT_EQ(Table(1), 0);
}

KVT_FORK_TEST(MotionExportsInternal, AResetInAnOpenListIsRecordedForItsTurn) {
  ReadyCards();
  OpenList();
  // Recording the move is what makes axis 1 a list axis, which the next check confirms.
  ASSERT_EQ(con_pmove(1, 100), 0);
  ASSERT_EQ(Controller().IsListAxis(1), 1);
  EXPECT_EQ(reset_pos(1), 0);
  EXPECT_EQ(set_abs_pos(1, 3), -1) << "not listable: it would act before the list's moves";
  ASSERT_EQ(Scheduler().ListCount(), 2);
  EXPECT_EQ(PopRecord().code, CON_PMOVE);
  // The reset comes out after the move, in the order of the calls, so it takes effect only once
  // the move before it has played.
  const ListRecord reset = PopRecord();
  EXPECT_EQ(reset.code, RESET_POS);
  EXPECT_EQ(reset.ints[0], 1);
  // Both records have been popped by now, so it is the open state alone that keeps the list
  // active.
  EXPECT_EQ(check_done(0), 1) << "an open list is active although nothing moves";
}

KVT_FORK_TEST(MotionExportsInternal, ArcsAreQueuedWithTheirParameters) {
  ReadyCards();
  ASSERT_EQ(arc_center(1, 2, 100, -20, 90), 0);
  ASSERT_EQ(fast_arc_center(3, 4, -5, 6, -45), 0);
  ASSERT_EQ(arc_final(2, 1, -1, 30, 40, 25), 0);
  // Degenerate arcs are not queued.
  ASSERT_EQ(arc_center(1, 2, 100, 0, 0), 0);
  // An end point of (30, 40) with a last argument of almost 0 is accepted with 0 and dropped, just
  // like the arc of angle 0 above. The caller sees no error, and the count stays at 3.
  ASSERT_EQ(arc_final(1, 2, 1, 30, 40, 0.0001), 0);
  ASSERT_EQ(Scheduler().ListCount(), 3);
  const ListRecord a = PopRecord();
  EXPECT_EQ(a.code, ARC_CENTER);
  EXPECT_EQ(a.ints[0], 1);
  EXPECT_EQ(a.ints[1], 2);
  EXPECT_EQ(a.doubles[0], 100.0);
  EXPECT_EQ(a.doubles[1], -20.0);
  EXPECT_EQ(a.doubles[2], -90.0) << "arc_center stores the angle negated";
  EXPECT_EQ(a.listMarks & NODE_LISTABLE, NODE_LISTABLE);
  // The sign of doubles[2] depends on the code of the record: 90 given to arc_center is stored as
  // -90, while -45 given to fast_arc_center stays -45. Code that reads the angle must look at the
  // record's code first.
  const ListRecord f = PopRecord();
  EXPECT_EQ(f.code, FAST_ARC_CENTER);
  EXPECT_EQ(f.doubles[2], -45.0) << "fast_arc_center stores it as given";
  const ListRecord e = PopRecord();
  EXPECT_EQ(e.code, ARC_FINAL);
  // The axes stay in call order, 2 before 1, and are not sorted; the end point's values keep the
  // same order.
  const int32_t ints[] = {2, 1, -1};
  const double doubles[] = {30, 40, 25};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.ints[i], ints[i]) << i;
    EXPECT_EQ(e.doubles[i], doubles[i]) << i;
  }
  // Checked before the refused arc below, so it covers the three queued arcs and the two dropped
  // ones.
  EXPECT_EQ(kvttest::Errors().Count(), 0);
  // The list's players serve axes 1-4: an arc on card 2 is refused by the list after the checks.
  EXPECT_EQ(arc_center(5, 6, 100, 0, 90), -1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_AXIS);
  // The refusal comes from the list, after the table was updated, so the entry keeps the arc's end
  // of 100 although no arc was queued.
  EXPECT_EQ(Table(5), 100);
}

// The call returns 0 in every case, so queued is the only sign of whether the line was kept or
// dropped.
struct ZeroLineCase {
  const char* name;
  int recordZeroDis;
  std::function<int()> call;
  int queued;
};

// The cases place the bound at 0.001: 0.0009 still counts as zero, while 0.001 is a real line and
// is queued even with the setting at 0. The setting matters only when both distances of a two-axis
// line are below the bound; lines of three or four axes are dropped regardless.
TEST(MotionExportsInternal, ZeroLengthLinesReachTheListOnlyAsTwoAxisLinesWithRecordZeroDis) {
  const ZeroLineCase cases[] = {
      {"con_line2, RecordZeroDis 0", 0, [] { return con_line2(1, 0.0005, 2, -0.0002); }, 0},
      {"con_line2, RecordZeroDis 1", 1, [] { return con_line2(1, 0.0005, 2, -0.0002); }, 1},
      {"fast_line2, RecordZeroDis 1", 1, [] { return fast_line2(3, 0, 4, 0); }, 1},
      {"con_line3, RecordZeroDis 1", 1, [] { return con_line3(1, 0.0005, 2, -0.0002, 3, 0.0009); }, 0},
      {"fast_line4, RecordZeroDis 1", 1, [] { return fast_line4(1, 0, 2, 0, 3, 0, 4, 0); }, 0},
      {"con_line2 of 0.001, RecordZeroDis 0", 0, [] { return con_line2(1, 0.001, 2, 0); }, 1},
  };
  for (const ZeroLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      // A global setting, changed in the child process only, so the next case does not inherit it.
      theSystemSettings.recordZeroDis = c.recordZeroDis;
      ReadyCards();
      OpenList();
      EXPECT_EQ(c.call(), 0);
      EXPECT_EQ(Scheduler().ListCount(), c.queued);
      EXPECT_EQ(kvttest::Errors().Count(), 0);
    });
  }
}

KVT_FORK_TEST(MotionExportsInternal, AnOpenListTakesPointMovesAndLinesButNotVelocityMoves) {
  ReadyCards();
  OpenList();
  EXPECT_EQ(fast_pmove2(1, 10, 2, 20), 0);
  EXPECT_EQ(con_line3(1, 1, 2, 2, 3, 3), 0);
  // Axis 4 is free and has no conflicting mode, so it is the open list that refuses this move.
  EXPECT_EQ(con_vmove(4, 1), -1);
  EXPECT_EQ(fast_vmove2(1, 1, 2, 1), -1);
  // Two records for four calls: the refused velocity moves leave nothing in the list.
  ASSERT_EQ(Scheduler().ListCount(), 2);
  const ListRecord p = PopRecord();
  EXPECT_EQ(p.code, FAST_PMOVE2);
  EXPECT_EQ(p.ints[1], 2);
  EXPECT_EQ(p.doubles[1], 20.0);
  // The table adds up moves as they are recorded: 20 from the point move and 2 from the line give
  // 22 before either has played.
  EXPECT_EQ(Table(2), 22);
  // Nothing may move while the list is open, neither the recorded moves nor the refused velocity
  // move on axis 4.
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(Sim().Axis(a).State(), kvtsim::Motion::Idle) << a;
}

}  // namespace
