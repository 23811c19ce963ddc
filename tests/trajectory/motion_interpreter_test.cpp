// The motion interpreter's records one by one on a simulated card: the decided answers for
// degenerate, non-finite and huge input (given up with ERR_PARAM under the record's code, or
// played without a non-finite value reaching the engine), the list controls' state across
// records, the empty-slice rule, the settings it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "api/recorded_errors.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/config_file.h"
#include "card/device_layer.h"
#include "card/list_record_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"
#include "trajectory/host_list_player.h"

namespace {

using kvttest::Record;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint64_t kTickClocks = 33000;
constexpr int kMaxSteps = 200000;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CMotionInterpreter& Interpreter() { return theMotionInterpreter; }

void StartCard() {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1});
  kvttest::Errors().Clear();
  theCardSystem.Engine().EnableCardFifo(1);
}

// Plays one record as the scheduler does, the card clock running a tick every 30 steps; the
// last answer, or 1 when it was still busy after limit steps.
int Play(ListRecord& r, int limit = kMaxSteps) {
  Interpreter().ResetForCommand();
  int result = 1;
  for (int step = 0; step < limit && result == 1; ++step) {
    result = Interpreter().Execute(&r);
    if (step % 30 == 29) Sim().AdvanceClocks(kTickClocks);
  }
  return result;
}

size_t MotionPackets() {
  size_t n = 0;
  for (const auto& p : Sim().Card(1).Packets()) n += p.Decode().type == kvtsim::PacketType::Motion ? 1 : 0;
  return n;
}

// What the expanders left in the engine's buffered bank is finite, and every packet well formed.
void ExpectFiniteBank(const std::string& what) {
  CCommandEngine& engine = theCardSystem.Engine();
  EXPECT_TRUE(std::isfinite(engine.GetVectorConSpeed(1))) << what;
  for (int axis = 1; axis <= 4; ++axis) {
    EXPECT_TRUE(std::isfinite(engine.GetConSpeed(axis, 1))) << what << " axis " << axis;
    EXPECT_TRUE(std::isfinite(engine.GetMaxSpeed(axis, 1))) << what << " axis " << axis;
  }
  double start = 0, high = 0, accel = 0;
  engine.GetLookaheadProfileB(&start, &high, &accel);
  EXPECT_TRUE(std::isfinite(start) && std::isfinite(high) && std::isfinite(accel)) << what;
  for (const auto& p : Sim().Card(1).Packets()) EXPECT_TRUE(p.Decode().faults.empty()) << what;
}

struct Degenerate {
  std::string name;
  ListRecord record;
  int result;       // the decided answer
  bool givesUp;     // ERR_PARAM recorded under the record's code with its axes
};

TEST(MotionInterpreter, DegenerateAndNonFiniteRecordsGetTheDecidedAnswers) {
  const std::vector<Degenerate> rows = {
      {"con_pmove of NaN", Record(CON_PMOVE, {1}, {kNaN}), 0, false},
      {"fast_pmove of NaN", Record(FAST_PMOVE, {1}, {kNaN}), 0, false},
      {"con_line2 of zero length", Record(CON_LINE2, {1, 2}, {0, 0}), 0, false},
      {"fast_line2 of zero length", Record(FAST_LINE2, {1, 2}, {0, 0}), 0, false},
      {"con_line2 with NaN", Record(CON_LINE2, {1, 2}, {kNaN, 5}), -1, true},
      {"fast_line3 with infinity", Record(FAST_LINE3, {1, 2, 3}, {kInf, 5, 1}), -1, true},
      {"fast_arc of zero radius", Record(FAST_ARC_CENTER, {1, 2}, {0, 0, 90}), -1, true},
      {"fast_arc of a chord below one unit", Record(FAST_ARC_CENTER, {1, 2}, {0.5, 0, 90}), -1, true},
      {"fast_arc of radius at the chord height", Record(FAST_ARC_CENTER, {1, 2}, {0.1, 0, 90}), -1, true},
      {"fast_arc of NaN angle", Record(FAST_ARC_CENTER, {1, 2}, {100, 0, kNaN}), -1, true},
      {"arc_center of infinite angle", Record(ARC_CENTER, {1, 2}, {100, 0, kInf}), -1, true},
      {"arc_center of NaN centre", Record(ARC_CENTER, {1, 2}, {kNaN, 0, 90}), -1, true},
      {"arc_center of zero radius", Record(ARC_CENTER, {1, 2}, {0, 0, 3}), 0, false},
      {"arc_final below half the chord", Record(ARC_FINAL, {1, 2, 1}, {100, 0, 49}), -1, true},
      {"arc_final to the start", Record(ARC_FINAL, {1, 2, -1}, {0, 0, 10}), 0, false},
      {"arc_final of NaN radius", Record(ARC_FINAL, {1, 2, 1}, {10, 0, kNaN}), -1, true},
      {"a move on axis 17", Record(CON_PMOVE2, {1, 17}, {10, 10}), -1, true},
      {"a velocity move", Record(CON_VMOVE, {1, 1}, {}), -1, true},
  };
  for (const Degenerate& row : rows) {
    kvttest::RunForked([&] {
      StartCard();
      ListRecord r = row.record;
      EXPECT_EQ(Play(r), row.result) << row.name;
      EXPECT_EQ(Interpreter().GetLastResult(), row.result) << row.name;
      if (row.givesUp) {
        ASSERT_EQ(kvttest::Errors().Count(), 1) << row.name;
        const ErrorRecord e = kvttest::Errors().Latest();
        EXPECT_EQ(e.code, ERR_PARAM) << row.name;
        EXPECT_EQ(e.params[0], row.record.ints[0]) << row.name;
        EXPECT_EQ(e.params[1], CMD_AXIS_COUNT(row.record.code) > 1 ? row.record.ints[1] : 0) << row.name;
      } else {
        EXPECT_EQ(kvttest::Errors().Count(), 0) << row.name;
      }
      EXPECT_EQ(MotionPackets(), 0u) << row.name << ": nothing moves";
      ExpectFiniteBank(row.name);
    });
  }
}

// Huge distances and angles play without a non-finite value and without overflow.
TEST(MotionInterpreter, HugeValuesPlayWithFiniteSpeeds) {
  const std::vector<std::pair<std::string, ListRecord>> rows = {
      {"con_pmove 1e300", Record(CON_PMOVE, {1}, {1e300})},
      {"fast_pmove2 -1e300", Record(FAST_PMOVE2, {1, 2}, {-1e300, 1e300})},
      {"con_line2 1e200", Record(CON_LINE2, {1, 2}, {1e200, 3})},
      {"fast_line2 1e200", Record(FAST_LINE2, {1, 2}, {1e200, -1e200})},
      {"arc_center 1e300 degrees", Record(ARC_CENTER, {1, 2}, {100, 0, 1e300})},
      {"fast_arc 1e300 degrees", Record(FAST_ARC_CENTER, {1, 2}, {100, 0, 1e300})},
  };
  for (const auto& [name, record] : rows) {
    kvttest::RunForked([&] {
      StartCard();
      ListRecord r = record;
      EXPECT_EQ(Play(r, 3000), 1) << name << ": still busy";
      EXPECT_GT(MotionPackets(), 0u) << name;
      EXPECT_EQ(kvttest::Errors().Count(), 0) << name;
      ExpectFiniteBank(name);
    });
  }
}

// A pause taken between records, or during a setting, holds the next motion record before its
// first slice, whatever the per-record reset; the resume lets it play; the list's end ends it.
KVT_FORK_TEST(MotionInterpreter, APauseIsListStateThatHoldsTheNextMotionRecord) {
  StartCard();
  Interpreter().Pause();
  ListRecord setting = Record(SET_CONSPEED, {1}, {4000});
  EXPECT_EQ(Play(setting), 0);
  EXPECT_EQ(Interpreter().GetSettings().axisConSpeed[0], 4000.0);
  for (const uint32_t code : {CON_PMOVE, FAST_PMOVE}) {
    ListRecord move = Record(code, {1}, {500});
    Interpreter().ResetForCommand();
    for (int step = 0; step < 100; ++step) EXPECT_EQ(Interpreter().Execute(&move), 1) << std::hex << code;
    EXPECT_EQ(MotionPackets(), 0u) << std::hex << code << ": a slice went out under the pause";
    EXPECT_TRUE(Interpreter().PauseInForce());
  }
  // The resume: the held record plays from its start to its end.
  ListRecord move = Record(FAST_PMOVE, {1}, {500});
  Interpreter().ResetForCommand();
  EXPECT_EQ(Interpreter().Execute(&move), 1);
  Interpreter().Resume();
  int result = 1;
  for (int step = 0; step < kMaxSteps && result == 1; ++step) {
    result = Interpreter().Execute(&move);
    if (step % 30 == 29) Sim().AdvanceClocks(kTickClocks);
  }
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Interpreter().PauseInForce());
  EXPECT_GT(MotionPackets(), 0u);
  // A resume with no pause does nothing; a pause ends with the list.
  Interpreter().Resume();
  Interpreter().Pause();
  Interpreter().EndListPause();
  EXPECT_FALSE(Interpreter().PauseInForce());
  ListRecord after = Record(CON_PMOVE, {2}, {30});
  EXPECT_EQ(Play(after), 0);
}

// A resume that comes while a profiled move still ramps down into the pause is carried out at
// the hold: the speed never jumps from high to the low speed.
KVT_FORK_TEST(MotionInterpreter, AnEarlyResumeIsCarriedOutAtTheHold) {
  StartCard();
  ListRecord profile = Record(SET_PROFILE, {1}, {500, 8000, 20000});
  EXPECT_EQ(Play(profile), 0);
  ListRecord move = Record(FAST_PMOVE, {1}, {30000});
  Interpreter().ResetForCommand();
  int result = 1;
  int step = 0;
  auto run = [&](int steps) {
    for (int k = 0; k < steps && result == 1; ++k, ++step) {
      result = Interpreter().Execute(&move);
      if (step % 30 == 29) Sim().AdvanceClocks(kTickClocks);
    }
  };
  run(3000);
  Interpreter().Pause();
  run(5);
  Interpreter().Resume();
  run(kMaxSteps);
  EXPECT_EQ(result, 0);
  std::vector<double> speeds;
  int64_t pulses = 0;
  for (const auto& p : Sim().Card(1).Packets()) {
    const kvtsim::DecodedPacket d = p.Decode();
    if (d.type != kvtsim::PacketType::Motion) continue;
    const kvtsim::PacketEntry& e = d.entries[0];
    speeds.push_back(e.startSpeed * 1007.0 / e.range);
    pulses += e.pulses;
  }
  EXPECT_EQ(pulses, 30000);
  double lowest = 1e9;
  for (size_t k = 1; k < speeds.size(); ++k) {
    // At most one slice's acceleration (20000 x at most 50 ms) between two slices.
    EXPECT_LT(std::fabs(speeds[k] - speeds[k - 1]), 1000.0) << "slice " << k << ": " << speeds[k - 1] << " -> " << speeds[k];
    if (k > 10 && k + 10 < speeds.size()) lowest = std::min(lowest, speeds[k]);
  }
  EXPECT_LT(lowest, 600.0) << "the move never ramped down into the pause";
}

// A slice is dropped only when none of its slots rounds to a pulse: at a unit of 0.001 a slot
// of 0.004 user units (4 pulses) is sent; the next sent slice makes up the dropped time.
KVT_FORK_TEST(MotionInterpreter, AnEmptySliceIsOneWithNoPulse) {
  StartCard();
  ASSERT_EQ(theCardSystem.Controller().Units().SetUnitFlag(1), 0);
  ASSERT_EQ(theCardSystem.Controller().Units().SetUnit(1, 0.001), 0);
  CMotionBlock block;
  block.code = CON_PMOVE;
  block.axis[0] = 1;
  block.value[0] = 0.004;
  block.speed[0] = 4.0;
  block.sliceKind = SLICE_CON_PMOVE;
  EXPECT_EQ(Interpreter().ExpandBlock(block), 1);
  EXPECT_EQ(MotionPackets(), 1u);
  block.value[0] = 0.0004;  // below half a pulse
  EXPECT_EQ(Interpreter().ExpandBlock(block), 0);
  EXPECT_EQ(Interpreter().DroppedSlices(), 1);
  EXPECT_EQ(MotionPackets(), 1u);
  block.value[0] = 0.002;
  EXPECT_EQ(Interpreter().ExpandBlock(block), 1);
  EXPECT_EQ(Interpreter().DroppedSlices(), 0);
  ASSERT_EQ(MotionPackets(), 2u);
  // It stood for two slices: half the speed (2 user units/s = 2000 pulses/s).
  EXPECT_NEAR(theCardSystem.Engine().GetConSpeed(1, 1), 2.0, 1e-12);
}

// A block built from lookahead segments: its profile is the lookahead one, the packet carries the
// lookahead mark and no slice kind, and its speed is not divided by the slices dropped before it.
KVT_FORK_TEST(MotionInterpreter, SegmentBlocksCarryTheLookaheadMarks) {
  StartCard();
  CMotionBlock block;
  block.code = CON_PMOVE2;
  block.axis[0] = 1;
  block.axis[1] = 2;
  block.value[0] = 0.001;  // no pulse: dropped
  block.speed[0] = 1000.0;
  block.profile[0] = 100.0;
  block.profile[1] = 200.0;
  block.profile[2] = 300.0;
  block.listMarker = 3;
  block.sliceKind = SLICE_FAST_LINE;
  EXPECT_EQ(Interpreter().ExpandSegmentBlock(block), 0);
  EXPECT_EQ(Interpreter().DroppedSegmentSlices(), 1);
  EXPECT_EQ(Interpreter().DroppedSlices(), 0) << "each expander counts its own";
  block.value[0] = 40.0;
  block.value[1] = -20.0;
  block.speed[1] = 500.0;
  EXPECT_EQ(Interpreter().ExpandSegmentBlock(block), 1);
  EXPECT_EQ(theCardSystem.Engine().GetConSpeed(1, 1), 1000.0) << "not divided";
  double a = 0, b = 0, c = 0;
  theCardSystem.Engine().GetLookaheadProfileA(&a, &b, &c);
  EXPECT_EQ(a, 100.0);
  EXPECT_EQ(b, 200.0);
  EXPECT_EQ(c, 300.0);
  ASSERT_EQ(MotionPackets(), 1u);
  const kvtsim::DecodedPacket d = Sim().Card(1).Packets().back().Decode();
  EXPECT_EQ(d.entryCount, 2);
  EXPECT_EQ(d.lookaheadMark, 1u);
  EXPECT_EQ(d.sliceKind, 0u);
}

// SET_RAMP copies its tables; the latest SET_S_CURVE sets the mode of every axis.
KVT_FORK_TEST(MotionInterpreter, SettingsAreCopiedAndTheLatestSCurveModeWins) {
  StartCard();
  double accel[10], speed[10];
  for (int j = 0; j < 10; ++j) {
    accel[j] = 0.5 + j;
    speed[j] = 0.05 * (j + 1);
  }
  ListRecord ramp = Record(SET_RAMP, {3});
  ramp.pointers[0] = accel;
  ramp.pointers[1] = speed;
  EXPECT_EQ(Play(ramp), 0);
  accel[4] = -1.0;  // the table was copied: changing it now changes nothing
  EXPECT_EQ(Interpreter().GetSettings().rampAccelRatio[2][4], 4.5);
  EXPECT_EQ(Interpreter().GetSettings().rampSpeedRatio[2][9], 0.5);
  ListRecord s1 = Record(SET_S_CURVE, {3, 1});
  ListRecord s0 = Record(SET_S_CURVE, {1, 0});
  EXPECT_EQ(Play(s1), 0);
  EXPECT_EQ(Interpreter().GetSettings().profileMode, PROFILE_S_CURVE);
  EXPECT_EQ(Interpreter().GetSettings().sCurveAxisMask, 0x4);
  EXPECT_EQ(Play(s0), 0);
  EXPECT_EQ(Interpreter().GetSettings().profileMode, PROFILE_TRAPEZOID);
  // A profiled point move in mode 1 runs on the S-curve generator, whose packets are direct.
  EXPECT_EQ(Play(s1), 0);
  ListRecord move = Record(FAST_PMOVE, {1}, {300});
  EXPECT_EQ(Play(move), 0);
  ASSERT_GT(MotionPackets(), 0u);
  for (const auto& p : Sim().Card(1).Packets()) EXPECT_EQ(p.Decode().sliceKind, static_cast<uint32_t>(SLICE_DIRECT));
  // A lookahead line goes into the segment ring: nothing moves before its section's end.
  ListRecord line = Record(CON_LINE2, {1, 2}, {100, 100});
  line.routeFlags = ROUTE_BUFFERED | ROUTE_LOOKAHEAD;
  const size_t before = MotionPackets();
  EXPECT_EQ(Play(line), 0);
  EXPECT_EQ(MotionPackets(), before);
}

// The defaults: every setting as at load; the default custom ramp.
TEST(MotionInterpreter, Defaults) {
  CMotionInterpreter fresh;
  const CMotionInterpreter::Settings& s = fresh.GetSettings();
  EXPECT_EQ(s.axisConSpeed[15], 2000.0);
  EXPECT_EQ(s.axisHighSpeed[0], 8000.0);
  EXPECT_EQ(s.vectorAccel, 80000.0);
  EXPECT_EQ(s.ellipseRatio, 1.0);
  const double speeds[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
  const double accels[] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 0.8, 0.6, 0.4, 0.2};
  for (int j = 0; j < 10; ++j) {
    EXPECT_NEAR(s.rampSpeedRatio[4][j], speeds[j], 1e-12) << j;
    EXPECT_NEAR(s.rampAccelRatio[4][j], accels[j], 1e-12) << j;
  }
  EXPECT_NEAR(fresh.RampDistance(1), 750.0, 1e-9);
  // The custom ramp from speed 0: 2 x the ramp-up distance.
  EXPECT_GT(fresh.RampTableDistance(1), 0.0);
}

}  // namespace
