// The motion exports as a program meets them on the simulated card under the virtual clock: every
// refusal with its recorded error and nothing sent to the card, the calls with nothing to do, and
// point moves, lines, velocity and homing moves that end (or run) where they should; arcs are
// taken for the worker's list feeding and leave the card alone. Each case in a fresh process.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

constexpr const char* kOneCard = "cards=1;clock=virtual";
constexpr const char* kTwoCards = "cards=2;clock=virtual";
constexpr auto kLongest = std::chrono::seconds(600);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Byte offsets of channel 1's mode and status registers.
constexpr uint32_t kModeOffset = 56;
constexpr uint32_t kStatusOffset = 60;
// A status word at rest on the home switch (bit 30).
constexpr int64_t kStatusDoneOnHome = 0x40000001;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// The card set of this process, then the two start-up calls.
void StartUp(const char* cards, bool initBoard = true) {
  std::vector<std::string> warnings;
  ASSERT_TRUE(Sim().Configure(kvtsim::ParseConfig(cards, &warnings))) << cards;
  ASSERT_GT(auto_set(), 0);
  if (initBoard) {
    ASSERT_GT(init_board(), 0);
  }
}

bool AllIdle(const std::vector<int>& axes) {
  for (const int a : axes) {
    if (Sim().Axis(a).State() != kvtsim::Motion::Idle) return false;
  }
  return true;
}

bool RunUntilIdle(const std::vector<int>& axes) {
  return Sim().RunUntil([&] { return AllIdle(axes); }, kLongest);
}

double AbsPos(int ch) {
  double pos = -12345.0;
  EXPECT_EQ(get_abs_pos(ch, &pos), 0) << "axis " << ch;
  return pos;
}

std::string Params(const int32_t (&p)[4]) {
  return std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " + std::to_string(p[3]);
}

// --- Refusals ----------------------------------------------------------------------------------

struct Refusal {
  const char* name;
  std::function<int()> call;
  uint32_t error;
  const char* command;
  std::vector<int32_t> params;  // the parameters the refusal names, from the first
  const char* cards = kOneCard;
  std::function<void()> before = {};  // brings the card into the state the refusal needs
  bool initBoard = true;
};

// Axis 1 runs a continuous move, so every move of axis 1 finds it busy.
void Axis1Moving() {
  ASSERT_EQ(con_vmove(1, 1), 0);
  Sim().Advance(std::chrono::milliseconds(10));
  ASSERT_EQ(check_done(1), 1);
}

const std::vector<Refusal>& Refusals() {
  static const std::vector<Refusal> cases = {
      // The entry check, over all of a call's axes.
      {"con_pmove before init_board", [] { return con_pmove(1, 10); }, ERR_NOT_READY, "CON_PMOVE", {}, kOneCard, {}, false},
      {"arc_final before init_board", [] { return arc_final(1, 2, 1, 100, 0, 50); }, ERR_NOT_READY, "ARC_FINAL", {}, kOneCard, {}, false},
      {"con_pmove axis 0", [] { return con_pmove(0, 10); }, ERR_AXIS, "CON_PMOVE", {}},
      {"fast_pmove axis 5 of four", [] { return fast_pmove(5, 10); }, ERR_AXIS, "FAST_PMOVE", {}},
      {"con_pmove2 axis twice", [] { return con_pmove2(1, 10, 1, 10); }, ERR_AXIS_TWICE, "CON_PMOVE2", {}},
      {"fast_pmove3 third axis -1", [] { return fast_pmove3(1, 1, 2, 1, -1, 1); }, ERR_AXIS, "FAST_PMOVE3", {}},
      {"con_pmove4 axis twice", [] { return con_pmove4(1, 1, 2, 1, 3, 1, 2, 1); }, ERR_AXIS_TWICE, "CON_PMOVE4", {}},
      {"fast_vmove2 axis twice", [] { return fast_vmove2(3, 1, 3, 1); }, ERR_AXIS_TWICE, "FAST_VMOVE2", {}},
      {"con_vmove4 axis 17", [] { return con_vmove4(1, 1, 2, 1, 3, 1, 17, 1); }, ERR_AXIS, "CON_VMOVE4", {}},
      {"fast_hmove axis INT_MIN", [] { return fast_hmove(INT_MIN, 1); }, ERR_AXIS, "FAST_HMOVE", {}},
      {"con_hmove3 axis twice", [] { return con_hmove3(1, 1, 2, 1, 1, 1); }, ERR_AXIS_TWICE, "CON_HMOVE3", {}},
      {"con_line2 axis twice", [] { return con_line2(2, 10, 2, 10); }, ERR_AXIS_TWICE, "CON_LINE2", {}},
      {"fast_line4 axis 0", [] { return fast_line4(1, 1, 2, 1, 0, 1, 4, 1); }, ERR_AXIS, "FAST_LINE4", {}},
      {"arc_center axis twice", [] { return arc_center(1, 1, 100, 0, 90); }, ERR_AXIS_TWICE, "ARC_CENTER", {}},
      {"fast_arc_center axis 9", [] { return fast_arc_center(1, 9, 100, 0, 90); }, ERR_AXIS, "FAST_ARC_CENTER", {}},
      {"set_abs_pos axis 0", [] { return set_abs_pos(0, 1); }, ERR_AXIS, "SET_ABS_POS", {}},
      {"reset_pos axis 5", [] { return reset_pos(5); }, ERR_AXIS, "RESET_POS", {}},
      // Distances and positions that are not finite or whose pulse count does not fit in 32 bits:
      // the axis and the value truncated (saturated).
      {"con_pmove NaN", [] { return con_pmove(1, kNaN); }, ERR_PARAM, "CON_PMOVE", {1, 0}},
      {"fast_pmove infinite", [] { return fast_pmove(2, kInf); }, ERR_PARAM, "FAST_PMOVE", {2, INT_MAX}},
      {"con_pmove 2^31 - 0.5 pulses", [] { return con_pmove(1, 2147483647.5); }, ERR_PARAM, "CON_PMOVE", {1, INT_MAX}},
      {"fast_pmove2 second -inf", [] { return fast_pmove2(1, 5, 3, -kInf); }, ERR_PARAM, "FAST_PMOVE2", {3, INT_MIN}},
      {"con_pmove3 second 3e9", [] { return con_pmove3(1, 10, 2, 3e9, 3, 10); }, ERR_PARAM, "CON_PMOVE3", {2, INT_MAX}},
      {"fast_pmove4 fourth below -2^31", [] { return fast_pmove4(1, 1, 2, 1, 3, 1, 4, -2147483649.0); }, ERR_PARAM, "FAST_PMOVE4", {4, INT_MIN}},
      {"con_pmove4 first NaN", [] { return con_pmove4(4, kNaN, 3, 1, 2, 1, 1, 1); }, ERR_PARAM, "CON_PMOVE4", {4, 0}},
      {"con_line2 NaN", [] { return con_line2(1, kNaN, 2, 0); }, ERR_PARAM, "CON_LINE2", {1, 0}},
      {"fast_line2 1e10", [] { return fast_line2(1, 1, 2, 1e10); }, ERR_PARAM, "FAST_LINE2", {2, INT_MAX}},
      {"con_line3 inf", [] { return con_line3(1, 1, 2, 1, 3, kInf); }, ERR_PARAM, "CON_LINE3", {3, INT_MAX}},
      {"fast_line3 NaN", [] { return fast_line3(3, kNaN, 2, 1, 1, 1); }, ERR_PARAM, "FAST_LINE3", {3, 0}},
      {"con_line4 -inf", [] { return con_line4(1, 1, 2, 1, 3, -kInf, 4, 1); }, ERR_PARAM, "CON_LINE4", {3, INT_MIN}},
      {"fast_line4 5e9", [] { return fast_line4(1, 1, 2, 1, 3, 1, 4, 5e9); }, ERR_PARAM, "FAST_LINE4", {4, INT_MAX}},
      {"arc_center centre NaN", [] { return arc_center(1, 2, kNaN, 0, 90); }, ERR_PARAM, "ARC_CENTER", {1, 0}},
      {"arc_center angle NaN", [] { return arc_center(1, 2, 100, 0, kNaN); }, ERR_PARAM, "ARC_CENTER", {1, 0}},
      {"fast_arc_center angle inf", [] { return fast_arc_center(2, 3, 100, 0, kInf); }, ERR_PARAM, "FAST_ARC_CENTER", {2, INT_MAX}},
      {"fast_arc_center centre 3e9", [] { return fast_arc_center(2, 3, 0, 3e9, 90); }, ERR_PARAM, "FAST_ARC_CENTER", {3, INT_MAX}},
      {"arc_final end point inf", [] { return arc_final(1, 2, 1, kInf, 0, 50); }, ERR_PARAM, "ARC_FINAL", {1, INT_MAX}},
      {"arc_final radius NaN", [] { return arc_final(1, 2, 1, 100, 0, kNaN); }, ERR_PARAM, "ARC_FINAL", {1, 0}},
      {"set_abs_pos NaN", [] { return set_abs_pos(1, kNaN); }, ERR_PARAM, "SET_ABS_POS", {1, 0}},
      {"set_abs_pos 2^32", [] { return set_abs_pos(2, 4294967296.0); }, ERR_PARAM, "SET_ABS_POS", {2, INT_MAX}},
      // Directions and radii.
      {"con_vmove direction 0", [] { return con_vmove(1, 0); }, ERR_PARAM, "CON_VMOVE", {1, 0}},
      {"fast_vmove direction 2", [] { return fast_vmove(3, 2); }, ERR_PARAM, "FAST_VMOVE", {3, 2}},
      {"con_vmove2 second direction -2", [] { return con_vmove2(1, 1, 2, -2); }, ERR_PARAM, "CON_VMOVE2", {1, 1, 2, -2}},
      {"con_vmove3 third direction 0", [] { return con_vmove3(1, 1, 2, 1, 3, 0); }, ERR_PARAM, "CON_VMOVE3", {1, 1, 2, 1}},
      {"fast_vmove3 first direction 0", [] { return fast_vmove3(2, 0, 3, 1, 4, 1); }, ERR_PARAM, "FAST_VMOVE3", {2, 0, 3, 1}},
      {"fast_vmove4 fourth direction 5", [] { return fast_vmove4(1, 1, 2, -1, 3, 1, 4, 5); }, ERR_PARAM, "FAST_VMOVE4", {1, 1, 2, -1}},
      {"con_hmove direction 0", [] { return con_hmove(2, 0); }, ERR_PARAM, "CON_HMOVE", {2, 0}},
      {"fast_hmove direction -3", [] { return fast_hmove(4, -3); }, ERR_PARAM, "FAST_HMOVE", {4, -3}},
      {"con_hmove2 second direction 3", [] { return con_hmove2(1, 1, 2, 3); }, ERR_PARAM, "CON_HMOVE2", {1, 1, 2, 3}},
      {"fast_hmove2 first direction 0", [] { return fast_hmove2(1, 0, 2, 1); }, ERR_PARAM, "FAST_HMOVE2", {1, 0, 2, 1}},
      {"fast_hmove3 third direction 0", [] { return fast_hmove3(1, 1, 2, 1, 3, 0); }, ERR_PARAM, "FAST_HMOVE3", {1, 1, 2, 1}},
      {"con_hmove4 fourth direction 0", [] { return con_hmove4(1, 1, 2, 1, 3, 1, 4, 0); }, ERR_PARAM, "CON_HMOVE4", {1, 1, 2, 1}},
      {"fast_hmove4 second direction 0", [] { return fast_hmove4(1, -1, 2, 0, 3, 1, 4, 1); }, ERR_PARAM, "FAST_HMOVE4", {1, -1, 2, 0}},
      {"arc_final direction 0", [] { return arc_final(1, 2, 0, 100, 0, 50); }, ERR_PARAM, "ARC_FINAL", {50, 0, 0, 0}},
      {"arc_final negative radius", [] { return arc_final(1, 2, -1, 100, 0, -7.9); }, ERR_PARAM, "ARC_FINAL", {-7, -1, 0, 0}},
      // Arcs on two cards.
      {"arc_center on two cards", [] { return arc_center(1, 5, 100, 0, 90); }, ERR_ARC_CARDS, "ARC_CENTER", {1, 5, 100, 0}, kTwoCards},
      {"fast_arc_center on two cards", [] { return fast_arc_center(6, 2, -20.7, 30.2, -45); }, ERR_ARC_CARDS, "FAST_ARC_CENTER", {6, 2, -20, 30}, kTwoCards},
      {"arc_final on two cards", [] { return arc_final(4, 5, -1, 100.9, 0, 60); }, ERR_ARC_CARDS, "ARC_FINAL", {4, 5, -1, 100}, kTwoCards},
      // A moving axis, wherever it stands among a call's axes.
      {"con_pmove busy", [] { return con_pmove(1, 10); }, ERR_AXIS_BUSY, "CON_PMOVE", {}, kOneCard, Axis1Moving},
      {"fast_pmove busy", [] { return fast_pmove(1, 10); }, ERR_AXIS_BUSY, "FAST_PMOVE", {}, kOneCard, Axis1Moving},
      {"con_pmove2 second busy", [] { return con_pmove2(2, 10, 1, 10); }, ERR_AXIS_BUSY, "CON_PMOVE2", {}, kOneCard, Axis1Moving},
      {"fast_pmove2 busy", [] { return fast_pmove2(1, 10, 2, 10); }, ERR_AXIS_BUSY, "FAST_PMOVE2", {}, kOneCard, Axis1Moving},
      {"con_pmove3 last busy", [] { return con_pmove3(2, 10, 3, 10, 1, 10); }, ERR_AXIS_BUSY, "CON_PMOVE3", {}, kOneCard, Axis1Moving},
      {"fast_pmove3 busy", [] { return fast_pmove3(1, 10, 3, 10, 4, 10); }, ERR_AXIS_BUSY, "FAST_PMOVE3", {}, kOneCard, Axis1Moving},
      {"con_pmove4 busy", [] { return con_pmove4(4, 10, 3, 10, 2, 10, 1, 10); }, ERR_AXIS_BUSY, "CON_PMOVE4", {}, kOneCard, Axis1Moving},
      {"fast_pmove4 busy", [] { return fast_pmove4(1, 10, 2, 10, 3, 10, 4, 10); }, ERR_AXIS_BUSY, "FAST_PMOVE4", {}, kOneCard, Axis1Moving},
      {"con_vmove busy", [] { return con_vmove(1, -1); }, ERR_AXIS_BUSY, "CON_VMOVE", {}, kOneCard, Axis1Moving},
      {"fast_vmove busy", [] { return fast_vmove(1, 1); }, ERR_AXIS_BUSY, "FAST_VMOVE", {}, kOneCard, Axis1Moving},
      {"con_vmove2 busy", [] { return con_vmove2(2, 1, 1, 1); }, ERR_AXIS_BUSY, "CON_VMOVE2", {}, kOneCard, Axis1Moving},
      {"fast_vmove2 busy", [] { return fast_vmove2(1, 1, 2, 1); }, ERR_AXIS_BUSY, "FAST_VMOVE2", {}, kOneCard, Axis1Moving},
      {"con_vmove3 busy", [] { return con_vmove3(3, 1, 2, 1, 1, 1); }, ERR_AXIS_BUSY, "CON_VMOVE3", {}, kOneCard, Axis1Moving},
      {"fast_vmove3 busy", [] { return fast_vmove3(1, 1, 2, 1, 3, 1); }, ERR_AXIS_BUSY, "FAST_VMOVE3", {}, kOneCard, Axis1Moving},
      {"con_vmove4 busy", [] { return con_vmove4(1, 1, 2, 1, 3, 1, 4, 1); }, ERR_AXIS_BUSY, "CON_VMOVE4", {}, kOneCard, Axis1Moving},
      {"fast_vmove4 busy", [] { return fast_vmove4(4, 1, 3, 1, 2, 1, 1, 1); }, ERR_AXIS_BUSY, "FAST_VMOVE4", {}, kOneCard, Axis1Moving},
      {"con_hmove busy", [] { return con_hmove(1, 1); }, ERR_AXIS_BUSY, "CON_HMOVE", {}, kOneCard, Axis1Moving},
      {"fast_hmove busy", [] { return fast_hmove(1, -1); }, ERR_AXIS_BUSY, "FAST_HMOVE", {}, kOneCard, Axis1Moving},
      {"con_hmove2 busy", [] { return con_hmove2(2, 1, 1, 1); }, ERR_AXIS_BUSY, "CON_HMOVE2", {}, kOneCard, Axis1Moving},
      {"fast_hmove2 busy", [] { return fast_hmove2(1, 1, 2, 1); }, ERR_AXIS_BUSY, "FAST_HMOVE2", {}, kOneCard, Axis1Moving},
      {"con_hmove3 busy", [] { return con_hmove3(2, 1, 3, 1, 1, 1); }, ERR_AXIS_BUSY, "CON_HMOVE3", {}, kOneCard, Axis1Moving},
      {"fast_hmove3 busy", [] { return fast_hmove3(1, 1, 3, 1, 4, 1); }, ERR_AXIS_BUSY, "FAST_HMOVE3", {}, kOneCard, Axis1Moving},
      {"con_hmove4 busy", [] { return con_hmove4(1, 1, 2, 1, 3, 1, 4, 1); }, ERR_AXIS_BUSY, "CON_HMOVE4", {}, kOneCard, Axis1Moving},
      {"fast_hmove4 busy", [] { return fast_hmove4(4, 1, 1, 1, 2, 1, 3, 1); }, ERR_AXIS_BUSY, "FAST_HMOVE4", {}, kOneCard, Axis1Moving},
      {"con_line2 busy", [] { return con_line2(2, 10, 1, 10); }, ERR_AXIS_BUSY, "CON_LINE2", {}, kOneCard, Axis1Moving},
      {"fast_line2 busy", [] { return fast_line2(1, 10, 2, 10); }, ERR_AXIS_BUSY, "FAST_LINE2", {}, kOneCard, Axis1Moving},
      {"con_line3 busy", [] { return con_line3(1, 10, 2, 10, 3, 10); }, ERR_AXIS_BUSY, "CON_LINE3", {}, kOneCard, Axis1Moving},
      {"fast_line3 busy", [] { return fast_line3(3, 10, 2, 10, 1, 10); }, ERR_AXIS_BUSY, "FAST_LINE3", {}, kOneCard, Axis1Moving},
      {"con_line4 busy", [] { return con_line4(1, 10, 2, 10, 3, 10, 4, 10); }, ERR_AXIS_BUSY, "CON_LINE4", {}, kOneCard, Axis1Moving},
      {"fast_line4 busy", [] { return fast_line4(2, 10, 1, 10, 3, 10, 4, 10); }, ERR_AXIS_BUSY, "FAST_LINE4", {}, kOneCard, Axis1Moving},
      {"arc_center busy", [] { return arc_center(2, 1, 100, 0, 90); }, ERR_AXIS_BUSY, "ARC_CENTER", {}, kOneCard, Axis1Moving},
      {"fast_arc_center busy", [] { return fast_arc_center(1, 2, 100, 0, 90); }, ERR_AXIS_BUSY, "FAST_ARC_CENTER", {}, kOneCard, Axis1Moving},
      {"arc_final busy", [] { return arc_final(1, 2, 1, 100, 0, 60); }, ERR_AXIS_BUSY, "ARC_FINAL", {}, kOneCard, Axis1Moving},
      {"set_abs_pos busy", [] { return set_abs_pos(1, 5); }, ERR_AXIS_BUSY, "SET_ABS_POS", {}, kOneCard, Axis1Moving},
      {"reset_pos busy", [] { return reset_pos(1); }, ERR_AXIS_BUSY, "RESET_POS", {}, kOneCard, Axis1Moving},
  };
  return cases;
}

// -1, one error with its code, command and parameters, and no request that changes the card.
TEST(MotionExports, RefusalsRecordTheirErrorAndSendNothing) {
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      StartUp(c.cards, c.initBoard);
      if (c.before) c.before();
      const size_t errorsBefore = kvttest::ReadErrorFile().size();
      const uint64_t mark = Sim().trace().Mark();
      EXPECT_EQ(c.call(), -1);
      const kvtsim::TraceList sent = Sim().trace().Since(mark);
      EXPECT_TRUE(sent.WritesOnly().empty()) << sent.Text();
      const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
      ASSERT_EQ(lines.size(), errorsBefore + 1) << "one error per refusal";
      const kvttest::FileErrorLine& latest = lines.back();
      EXPECT_EQ(latest.code, c.error);
      EXPECT_EQ(latest.command, c.command);
      for (size_t i = 0; i < c.params.size(); ++i) {
        EXPECT_EQ(latest.params[i], c.params[i]) << "parameter " << i + 1 << " of " << Params(latest.params);
      }
    });
  }
}

// The largest distance whose pulse count fits is taken.
KVT_FORK_TEST(MotionExports, TheLargestDistanceThatFitsIsTaken) {
  StartUp(kOneCard);
  EXPECT_EQ(con_pmove(1, 2147483647.4), 0);
  EXPECT_EQ(fast_pmove(2, -2147483648.4), 0);
  Sim().Advance(std::chrono::milliseconds(10));
  EXPECT_EQ(Sim().Axis(1).CurrentMove().count, 2147483647u);
  EXPECT_EQ(Sim().Axis(1).CurrentMove().direction, 1);
  EXPECT_EQ(Sim().Axis(2).CurrentMove().direction, -1);
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

// --- Nothing to do -----------------------------------------------------------------------------

// The status reads of a one-axis homing move (its precondition, then its home test) find the
// axis at rest on its home switch.
void Axis1OnHomeSwitch() { Sim().ScriptReads(1, kStatusOffset, {kStatusDoneOnHome, kStatusDoneOnHome}); }

struct NothingToDo {
  const char* name;
  std::function<int()> call;
  std::function<void()> before = {};
};

TEST(MotionExports, CallsWithNothingToDoReturn0AndLeaveTheCardAlone) {
  const NothingToDo cases[] = {
      {"con_line2 below 0.001", [] { return con_line2(1, 0.0005, 2, -0.0002); }},
      {"fast_line2 zero", [] { return fast_line2(3, 0, 4, -0.0009); }},
      {"con_line3 below 0.001", [] { return con_line3(1, 0.0005, 2, -0.0002, 3, 0.0009); }},
      {"fast_line4 zero", [] { return fast_line4(1, 0, 2, 0, 3, 0, 4, 0); }},
      {"arc_center centre at the start", [] { return arc_center(1, 2, 0, 0, 90); }},
      {"arc_center angle below 0.0001", [] { return arc_center(1, 2, 100, 0, 0.00005); }},
      {"fast_arc_center centre below 0.001", [] { return fast_arc_center(3, 4, 0.0009, -0.0009, 180); }},
      {"arc_final end at the start", [] { return arc_final(1, 2, 1, 0, 0, 50); }},
      {"arc_final radius below 0.001", [] { return arc_final(1, 2, -1, 100, 0, 0.0005); }},
      // On its home switch in home mode 0 the axis needs no homing.
      {"con_hmove on the home switch", [] { return con_hmove(1, 1); }, Axis1OnHomeSwitch},
      {"fast_hmove on the home switch", [] { return fast_hmove(1, -1); }, Axis1OnHomeSwitch},
  };
  for (const NothingToDo& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      StartUp(kOneCard);
      if (c.before) c.before();
      const uint64_t mark = Sim().trace().Mark();
      EXPECT_EQ(c.call(), 0);
      const kvtsim::TraceList sent = Sim().trace().Since(mark);
      EXPECT_TRUE(sent.WritesOnly().empty()) << sent.Text();
      EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
      Sim().Advance(std::chrono::milliseconds(100));
      EXPECT_TRUE(AllIdle({1, 2, 3, 4}));
      EXPECT_TRUE(kvttest::ReadErrorFile().empty());
    });
  }
}

// Only the one-axis homing moves look at the home switch; away from home mode 0 they home too.
KVT_FORK_TEST(MotionExports, HomingOnTheHomeSwitchRunsForMultiAxisMovesAndOtherHomeModes) {
  StartUp(kOneCard);
  Sim().ScriptReads(1, kStatusOffset, {kStatusDoneOnHome});
  EXPECT_EQ(con_hmove2(1, -1, 2, 1), 0);
  Sim().Advance(std::chrono::milliseconds(100));
  EXPECT_LT(Sim().Axis(1).PhysicalPosition(), 0);
  EXPECT_GT(Sim().Axis(2).PhysicalPosition(), 0);
  // Home mode 1 in the mode register: axis 3 homes although it stands on the switch.
  Sim().ScriptReads(1, 2 * 128 + kStatusOffset, {kStatusDoneOnHome});
  Sim().ScriptReads(1, 2 * 128 + kModeOffset, {0x479300});
  EXPECT_EQ(con_hmove(3, 1), 0);
  Sim().Advance(std::chrono::milliseconds(100));
  EXPECT_GT(Sim().Axis(3).PhysicalPosition(), 0);
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

// --- Moves that arrive -------------------------------------------------------------------------

struct Arrival {
  const char* name;
  std::function<int()> call;
  std::vector<int> axes;
  std::vector<int64_t> ends;  // pulses
};

TEST(MotionExports, PointMovesAndLinesEndWhereTheyWereSent) {
  const Arrival cases[] = {
      {"con_pmove", [] { return con_pmove(1, 3000); }, {1}, {3000}},
      {"fast_pmove", [] { return fast_pmove(4, -12000.4); }, {4}, {-12000}},
      {"con_pmove2", [] { return con_pmove2(2, -1500, 3, 800.5); }, {2, 3}, {-1500, 801}},
      {"fast_pmove2", [] { return fast_pmove2(1, 20000, 2, -20000); }, {1, 2}, {20000, -20000}},
      {"con_pmove3", [] { return con_pmove3(3, 100, 1, -200, 4, 300); }, {3, 1, 4}, {100, -200, 300}},
      {"fast_pmove3", [] { return fast_pmove3(1, 9000, 2, 0, 3, -9000); }, {1, 2, 3}, {9000, 0, -9000}},
      {"con_pmove4", [] { return con_pmove4(1, 10, 2, 20, 3, 30, 4, 40); }, {1, 2, 3, 4}, {10, 20, 30, 40}},
      {"fast_pmove4", [] { return fast_pmove4(4, -5000, 3, 5000, 2, -2500, 1, 2500); }, {4, 3, 2, 1}, {-5000, 5000, -2500, 2500}},
      {"con_line2", [] { return con_line2(1, 3000, 2, -4000); }, {1, 2}, {3000, -4000}},
      {"fast_line2", [] { return fast_line2(2, -6000, 4, 8000); }, {2, 4}, {-6000, 8000}},
      {"con_line3", [] { return con_line3(3, 1000, 1, 2000, 2, -500); }, {3, 1, 2}, {1000, 2000, -500}},
      {"fast_line3", [] { return fast_line3(1, 20000, 2, -10000, 3, 5000); }, {1, 2, 3}, {20000, -10000, 5000}},
      {"con_line4", [] { return con_line4(1, 100, 2, -200, 3, 300, 4, -400); }, {1, 2, 3, 4}, {100, -200, 300, -400}},
      {"fast_line4", [] { return fast_line4(4, 7000, 3, 7000, 2, -7000, 1, 100); }, {4, 3, 2, 1}, {7000, 7000, -7000, 100}},
      {"con_line2 with one axis at rest", [] { return con_line2(1, 2500, 2, 0.0004); }, {1, 2}, {2500, 0}},
  };
  for (const Arrival& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      StartUp(kOneCard);
      ASSERT_EQ(c.call(), 0);
      for (size_t i = 0; i < c.axes.size(); ++i) {
        if (c.ends[i] != 0) {
          EXPECT_EQ(check_done(c.axes[i]), 1) << "axis " << c.axes[i] << " runs";
        }
      }
      ASSERT_TRUE(RunUntilIdle(c.axes));
      for (size_t i = 0; i < c.axes.size(); ++i) {
        const int a = c.axes[i];
        EXPECT_EQ(Sim().Axis(a).PhysicalPosition(), c.ends[i]) << "axis " << a;
        EXPECT_EQ(AbsPos(a), static_cast<double>(c.ends[i])) << "axis " << a;
        EXPECT_EQ(check_done(a), 0) << "axis " << a;
      }
      EXPECT_TRUE(kvttest::ReadErrorFile().empty());
    });
  }
}

// Moves one after another add up; each starts from where the last one ended.
KVT_FORK_TEST(MotionExports, SuccessiveMovesAddUp) {
  StartUp(kOneCard);
  ASSERT_EQ(con_pmove(1, 1000), 0);
  ASSERT_TRUE(RunUntilIdle({1}));
  ASSERT_EQ(fast_pmove(1, -2500), 0);
  ASSERT_TRUE(RunUntilIdle({1}));
  ASSERT_EQ(con_line2(1, 700, 2, 300), 0);
  ASSERT_TRUE(RunUntilIdle({1, 2}));
  EXPECT_EQ(AbsPos(1), -800.0);
  EXPECT_EQ(AbsPos(2), 300.0);
  EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, 4200u);
}

KVT_FORK_TEST(MotionExports, VelocityAndHomingMovesRunInTheirDirectionsUntilStopped) {
  StartUp(kOneCard);
  ASSERT_EQ(con_vmove(1, -1), 0);
  ASSERT_EQ(fast_vmove2(2, 1, 3, -1), 0);
  ASSERT_EQ(con_hmove(4, 1), 0);
  Sim().Advance(std::chrono::seconds(1));
  // The constant speed of the start-up defaults: 2014 pulses per second.
  EXPECT_NEAR(static_cast<double>(Sim().Axis(1).PhysicalPosition()), -2014.0, 1.0);
  EXPECT_GT(Sim().Axis(2).PhysicalPosition(), 2014);
  EXPECT_LT(Sim().Axis(3).PhysicalPosition(), -2014);
  EXPECT_NEAR(static_cast<double>(Sim().Axis(4).PhysicalPosition()), 2014.0, 1.0);
  for (int a = 1; a <= 4; ++a) {
    EXPECT_EQ(Sim().Axis(a).CurrentMove().kind, kvtsim::MoveKind::Continuous) << a;
    EXPECT_EQ(check_done(a), 1) << a;
  }
  EXPECT_NEAR(AbsPos(1), static_cast<double>(Sim().Axis(1).PositionCounter()), 0.0);
}

// The presets write the card's position counter, not only the commanded-position table.
KVT_FORK_TEST(MotionExports, PositionPresetsSetTheCardsCounter) {
  StartUp(kOneCard);
  ASSERT_EQ(con_pmove(1, 500), 0);
  ASSERT_TRUE(RunUntilIdle({1}));
  ASSERT_EQ(set_abs_pos(1, -1234), 0);
  EXPECT_EQ(Sim().Axis(1).PositionCounter(), -1234);
  EXPECT_EQ(AbsPos(1), -1234.0);
  ASSERT_EQ(con_pmove(1, 34), 0);
  ASSERT_TRUE(RunUntilIdle({1}));
  EXPECT_EQ(AbsPos(1), -1200.0);
  ASSERT_EQ(reset_pos(1), 0);
  EXPECT_EQ(Sim().Axis(1).PositionCounter(), 0);
  EXPECT_EQ(AbsPos(1), 0.0);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 534) << "a preset moves nothing";
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

// Arcs go to the command list for the worker thread's list feeding: taken at once, nothing on
// the card from the calling thread. (Playing them waits for the host arc planner.)
KVT_FORK_TEST(MotionExports, ArcsAreTakenForTheListAndLeaveTheCardAlone) {
  StartUp(kOneCard);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(arc_center(1, 2, 100, 0, 90), 0);
  EXPECT_EQ(fast_arc_center(3, 4, 0, -50, -180), 0);
  EXPECT_EQ(arc_final(2, 1, 1, 100, 100, 100), 0);
  EXPECT_TRUE(Sim().trace().Since(mark).WritesOnly().empty()) << Sim().trace().Since(mark).Text();
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

// --- The two status exports the moves are watched with -----------------------------------------

KVT_FORK_TEST(MotionExports, GetAbsPosRefusalsWriteZeroOrNothing) {
  StartUp(kOneCard, false);
  double pos = 7.0;
  EXPECT_EQ(get_abs_pos(1, &pos), -1);
  EXPECT_EQ(pos, 0.0) << "a failed entry check writes 0.0";
  EXPECT_EQ(kvttest::ReadErrorFile().back().code, uint32_t{ERR_NOT_READY});
  EXPECT_EQ(kvttest::ReadErrorFile().back().command, "GET_ABS_POS");
  EXPECT_EQ(get_abs_pos(1, nullptr), -1);
  ASSERT_EQ(init_board(), 1);
  pos = 7.0;
  EXPECT_EQ(get_abs_pos(5, &pos), -1);
  EXPECT_EQ(pos, 0.0);
  EXPECT_EQ(kvttest::ReadErrorFile().back().code, uint32_t{ERR_AXIS});
  EXPECT_EQ(get_abs_pos(2, nullptr), -1) << "a null out-parameter";
  EXPECT_EQ(kvttest::ReadErrorFile().back().code, uint32_t{ERR_PARAM});
  EXPECT_EQ(kvttest::ReadErrorFile().back().command, "GET_ABS_POS");
  EXPECT_EQ(AbsPos(2), 0.0);
}

KVT_FORK_TEST(MotionExports, CheckDoneForAxesAndForTheList) {
  StartUp(kOneCard, false);
  EXPECT_EQ(check_done(1), -1);
  EXPECT_EQ(kvttest::ReadErrorFile().back().command, "CHECK_DONE");
  ASSERT_EQ(init_board(), 1);
  EXPECT_EQ(check_done(0), 0) << "no list";
  EXPECT_EQ(check_done(-1), -1);
  EXPECT_EQ(kvttest::ReadErrorFile().back().code, uint32_t{ERR_AXIS});
  EXPECT_EQ(check_done(2), 0);
  ASSERT_EQ(con_pmove(2, 50), 0);
  EXPECT_EQ(check_done(2), 1);
  EXPECT_EQ(check_done(0), 0) << "a move outside a list is no list";
  ASSERT_TRUE(RunUntilIdle({2}));
  EXPECT_EQ(check_done(2), 0);
}

}  // namespace
