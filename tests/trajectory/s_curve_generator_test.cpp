// The S-curve generator on one simulated card, driven through the motion interpreter's records
// without the worker: the gate of a full driver FIFO, stops in the cruise and in phase 6, the
// refused profiles, and the remaining distance a stop leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "api/recorded_errors.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/device_layer.h"
#include "card/list_record_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"
#include "trajectory/host_list_player.h"
#include "trajectory/s_curve_generator.h"

namespace {

using kvttest::Record;

constexpr uint64_t kTickClocks = 33000;
constexpr int kMaxSteps = 400000;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CMotionInterpreter& Interpreter() { return theMotionInterpreter; }
CSCurveGenerator& Generator() { return theSCurveGenerator; }

void StartCard() {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1});
  kvttest::Errors().Clear();
  theCardSystem.Engine().EnableCardFifo(1);
}

int Apply(ListRecord r) {
  Interpreter().ResetForCommand();
  return Interpreter().Execute(&r);
}

// S-curve mode on axis 1 with V0 100, Vm 5000, A 20000 and sections of 500.
void SCurveAxis1(double low = 100, double high = 5000, double sa = 500, double sd = 500) {
  ASSERT_EQ(Apply(Record(SET_S_CURVE, {1, 1})), 0);
  ASSERT_EQ(Apply(Record(SET_PROFILE, {1}, {low, high, 20000})), 0);
  ASSERT_EQ(Apply(Record(SET_S_SECTION, {1}, {sa, sd})), 0);
}

// Steps the record as the scheduler does, a card tick every 30 steps, until done or until stop.
template <typename Stop>
int Drive(ListRecord& r, Stop stop, int limit = kMaxSteps) {
  int result = 1;
  for (int step = 0; step < limit && result == 1 && !stop(); ++step) {
    result = Interpreter().Execute(&r);
    if (step % 30 == 29) Sim().AdvanceClocks(kTickClocks);
  }
  return result;
}

void PlayOut() {
  for (int i = 0; i < 100000 && (Sim().Card(1).Fifo().queued > 0 || Sim().Card(1).Fifo().inFifo > 0 || Sim().Card(1).Fifo().playing); ++i) Sim().AdvanceClocks(kTickClocks);
  for (int i = 0; i < 1000 && Sim().Axis(1).SpeedPps() != 0.0; ++i) Sim().AdvanceClocks(kTickClocks);
}

// While the driver holds a packet it has not passed to the card (or its FIFO is full), Step
// makes no period and changes nothing.
KVT_FORK_TEST(SCurveGenerator, ABusyDriverSkipsThePeriodWithNoChange) {
  StartCard();
  SCurveAxis1();
  ListRecord move = Record(FAST_PMOVE, {1}, {30000});
  Interpreter().ResetForCommand();
  ASSERT_EQ(Interpreter().Execute(&move), 1);
  int steps = 0;
  while (CardGetFifoState() != 1 && CardGetPending() == 0 && steps++ < 100000) {
    ASSERT_EQ(Interpreter().Execute(&move), 1);
  }
  ASSERT_TRUE(CardGetFifoState() == 1 || CardGetPending() != 0) << "the card's clock stands: the card's FIFO fills";
  const int moved = Generator().MovedPulses(1);
  const double speed = Generator().CurrentSpeed(1);
  const double period = Generator().Period();
  const size_t packets = Sim().Card(1).Packets().size();
  EXPECT_EQ(Generator().Step(), -1);
  EXPECT_EQ(Interpreter().Execute(&move), 1);
  EXPECT_EQ(Generator().MovedPulses(1), moved);
  EXPECT_EQ(Generator().CurrentSpeed(1), speed);
  EXPECT_EQ(Generator().Period(), period);
  EXPECT_EQ(Sim().Card(1).Packets().size(), packets);
  EXPECT_EQ(Drive(move, [] { return false; }), 0);
  PlayOut();
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 30000);
}

// A stop in the cruise decelerates to V0 and leaves D - moved, signed, as the remaining distance.
KVT_FORK_TEST(SCurveGenerator, AStopInTheCruiseLeavesTheRestOfTheMove) {
  for (const double d : {30000.0, -30000.0}) {
    kvttest::RunForked([d] {
      StartCard();
      SCurveAxis1();
      ListRecord move = Record(FAST_PMOVE, {1}, {d});
      Interpreter().ResetForCommand();
      Drive(move, [] { return Generator().Phase(1) == SCURVE_CRUISE && Generator().MovedPulses(1) > 10000; });
      ASSERT_EQ(Generator().Phase(1), SCURVE_CRUISE) << d;
      ASSERT_EQ(Generator().SetStop(1, SCURVE_STOP_REQUESTED), 0);
      EXPECT_EQ(Generator().SetStop(1, 7), -1);
      int moved = 0;
      Drive(move, [&] {
        if (Generator().IsStarted(1) == 1) moved = Generator().MovedPulses(1);
        return Generator().IsFinished(1) == 1;
      });
      ASSERT_EQ(Generator().IsFinished(1), 1) << d;
      EXPECT_EQ(Generator().GetStop(1), SCURVE_STOP_DONE);
      PlayOut();
      const int64_t position = Sim().Axis(1).PhysicalPosition();
      EXPECT_GT(std::llabs(position), 10000) << d;
      EXPECT_LT(std::llabs(position), 30000) << d;
      EXPECT_EQ(Generator().RemainingAtStop(1), 30000 - std::llabs(position)) << d;
      EXPECT_EQ(Generator().GetRemaining(1), d - static_cast<double>(position)) << d;
      EXPECT_GE(moved, 0);
      // The stop ramps down: the last packets run near V0.
      const auto packets = Sim().Card(1).Packets();
      ASSERT_FALSE(packets.empty());
      const kvtsim::PacketEntry last = packets.back().Decode().entries[0];
      EXPECT_LT(last.startSpeed * 1007.0 / last.range, 400.0) << d;
    });
  }
}

// A stop requested in phase 6 does not shorten the move.
KVT_FORK_TEST(SCurveGenerator, AStopInPhase6HasNoEffect) {
  StartCard();
  SCurveAxis1();
  ListRecord move = Record(FAST_PMOVE, {1}, {30000});
  Interpreter().ResetForCommand();
  Drive(move, [] { return Generator().Phase(1) == SCURVE_CONST_DECEL; });
  ASSERT_EQ(Generator().Phase(1), SCURVE_CONST_DECEL);
  Generator().SetStop(1, SCURVE_STOP_REQUESTED);
  EXPECT_EQ(Drive(move, [] { return false; }), 0);
  PlayOut();
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 30000);
  EXPECT_EQ(Generator().IsFinished(1), 0);
}

// A top speed below twice a section is refused with the profile's own values; the axis stays.
KVT_FORK_TEST(SCurveGenerator, ARefusedProfileLeavesTheAxisStill) {
  StartCard();
  SCurveAxis1(0, 150, 100, 100);
  kvttest::Errors().Clear();
  ListRecord move = Record(FAST_PMOVE, {1}, {1000});
  EXPECT_EQ(Drive(move, [] { return false; }), 0);
  PlayOut();
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 0);
  EXPECT_TRUE(Sim().Card(1).Packets().empty());
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  const ErrorRecord e = kvttest::Errors().Latest();
  EXPECT_EQ(e.code, ERR_PARAM);
  EXPECT_EQ(e.params[0], 1);
  EXPECT_EQ(e.params[1], 150);
  EXPECT_EQ(e.params[2], 100);
  EXPECT_EQ(e.params[3], 100);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "SET_S_SECTION");
}

// Low 900, high 1000 and sections of 100: the side reaching Vm in its jerk phases keeps the peak
// at Vm, and the move plays to its count.
KVT_FORK_TEST(SCurveGenerator, ThePeakStaysAtVmWhenV0IsNearIt) {
  StartCard();
  SCurveAxis1(900, 1000, 100, 100);
  ListRecord move = Record(FAST_PMOVE, {1}, {2000});
  double fastest = 0;
  EXPECT_EQ(Drive(move, [&] {
              fastest = std::max(fastest, Generator().CurrentSpeed(1));
              return false;
            }), 0);
  PlayOut();
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 2000);
  EXPECT_LE(fastest, 1000.0);
  EXPECT_LE(Generator().PeakSpeed(1), 1000.0);
}

// In both profile modes a NaN distance moves nothing and records nothing; huge distances play
// with finite speeds and well-formed packets.
TEST(SCurveGenerator, DegenerateDistancesInBothModes) {
  for (const int mode : {1, 2}) {
    kvttest::RunForked([mode] {
      StartCard();
      ASSERT_EQ(Apply(Record(SET_S_CURVE, {1, mode})), 0);
      ASSERT_EQ(Apply(Record(SET_S_CURVE, {2, mode})), 0);
      kvttest::Errors().Clear();
      ListRecord nan = Record(FAST_PMOVE, {1}, {std::nan("")});
      Interpreter().ResetForCommand();
      EXPECT_EQ(Drive(nan, [] { return false; }, 3000), 0) << "mode " << mode;
      EXPECT_TRUE(Sim().Card(1).Packets().empty()) << "mode " << mode;
      ListRecord huge = Record(FAST_PMOVE2, {1, 2}, {-1e300, 1e300});
      Interpreter().ResetForCommand();
      EXPECT_EQ(Drive(huge, [] { return false; }, 3000), 1) << "mode " << mode << ": still busy";
      EXPECT_FALSE(Sim().Card(1).Packets().empty()) << "mode " << mode;
      for (const auto& p : Sim().Card(1).Packets()) {
        const kvtsim::DecodedPacket d = p.Decode();
        EXPECT_TRUE(d.faults.empty()) << "mode " << mode;
        for (int j = 0; j < d.entryCount; ++j) EXPECT_GT(d.entries[static_cast<size_t>(j)].range, 0u) << "mode " << mode;
      }
      EXPECT_EQ(kvttest::Errors().Count(), 0) << "mode " << mode;
    });
  }
}

}  // namespace
