// Direct motion on the simulated card under the virtual clock, driven by raw register writes:
// the speed and acceleration conversions, exact end counts, the ramp, stops, held remainders,
// resume, the harmless start edges, the done source, counters and on-the-fly changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "support/forked_test.h"

namespace {

using simtest::Client;
using simtest::MoveRegisters;

constexpr uint64_t kHz = 33300000;  // card clocks per second
constexpr uint64_t kMs = 33300;
constexpr uint32_t kDev = 1;
// The products below can outgrow 64 bits: 0x7FFFFFFF pulses x range 100700 x 33,300,000 is about
// 7.2e21. The __extension__ keeps pedantic builds from warning about the type.
__extension__ typedef unsigned __int128 U128;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// The card's own formulas: count x 1007 / range pulses per second; one speed step per ACCEL clocks.
double Pps(uint32_t count, uint32_t range) { return count * 1007.0 / range; }
// One count is worth 1007 / range pulses a second, and the ramp gains kHz / accel counts a second.
// Range 1031 with accel 407 gives 0.9767 x 81,818, about 79,914.
double Pps2(uint32_t accel, uint32_t range) { return 1007.0 / range * kHz / accel; }
// Pulses after a number of clocks at a steady count.
uint64_t PulsesAfter(uint32_t count, uint32_t range, uint64_t clocks) {
  // Rounded down, since a pulse counts only once its whole period has passed. Integers keep the
  // result exact, so tests can compare it for equality.
  return static_cast<uint64_t>(static_cast<U128>(count) * 1007 * clocks / (static_cast<U128>(range) * kHz));
}
// Clocks until the p-th pulse at a steady count.
uint64_t ClocksFor(uint64_t p, uint32_t count, uint32_t range) {
  const U128 need = static_cast<U128>(p) * range * kHz;
  const U128 rate = static_cast<U128>(count) * 1007;
  // Rounded up to the first clock at which the pulse is complete. For 10,000 pulses at count 2048
  // and range 1031 the quotient is 166,472,873.5, so the pulse falls at clock 166,472,874, and one
  // clock earlier PulsesAfter gives 9,999.
  return static_cast<uint64_t>((need + rate - 1) / rate);
}

// Returns void because the ASSERT macros leave their function with a plain return.
void Open(Client& client) { ASSERT_TRUE(client.Open()) << "KVT6430_SIM must give a card under the virtual clock"; }

// A read that fails counts as not done, so a loop waiting on this runs into its time limit and
// does not mistake the failure for an end.
bool Done(Client& c, int ch) { return (c.ReadAxis(kDev, ch, simtest::kStatus).value_or(0) & simtest::kStatusDone) != 0; }

std::string ModeName(kvtsim::Motion m) {
  switch (m) {
    case kvtsim::Motion::Idle: return "idle";
    case kvtsim::Motion::Starting: return "starting";
    case kvtsim::Motion::Running: return "running";
    case kvtsim::Motion::Decelerating: return "decelerating";
    case kvtsim::Motion::Holding: return "holding";
    case kvtsim::Motion::Following: return "following";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can still
  // warn when a new state is left out of the switch.
  return "?";
}

// ---- Conversions -------------------------------------------------------------------------

struct RateCase {
  const char* name;
  uint32_t range;
  uint32_t count;
  double pps;        // the reference rate
  double tolerance;  // of the reference figure, pulses per second
};

// Each case emits pulses for ten virtual seconds at one steady count and checks the total exactly
// against the formula, then the rate against the reference figure. The forks give each case a
// fresh simulator.
TEST(SimMotion, SpeedCountsGiveTheReferenceRates) {
  const std::vector<RateCase> cases = {
      {"max and constant speed 2,000,000: range 4, count 7944", 4, 7944, 1999902, 0.5},
      {"units off, start 2000 of max 8000: range 1031, count 2048", 1031, 2048, 2000.3, 0.05},
      {"units off, high 8000: range 1031, count 8191", 1031, 8191, 8000.3, 0.05},
      {"max speed 50, clamped to 81.91: range 100700, count 5000", 100700, 5000, 50.0, 1e-9},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      // Even at the fastest case, 7944 x 1007 / 4 = 1,999,902 pulses a second, this count lasts
      // over 1,000 seconds, so the move cannot end within the ten measured.
      client.Move(kDev, 1, {.pulses = 0x7FFFFFFF, .start = c.count, .range = c.range, .mode = simtest::kModeConVelocity});
      const uint64_t t0 = Sim().NowClocks();
      Sim().Advance(std::chrono::seconds(10));
      ASSERT_EQ(Sim().NowClocks() - t0, 10 * kHz);
      const uint64_t pulses = Sim().Axis(1).PulsesEmitted().total;
      EXPECT_EQ(pulses, PulsesAfter(c.count, c.range, 10 * kHz));
      // Whole pulses over ten seconds resolve the rate to 0.1 a second, so a finer tolerance
      // cannot apply here. The speed the simulator reports has no such limit and is held to the
      // case's own.
      EXPECT_NEAR(pulses / 10.0, c.pps, std::max(c.tolerance, 0.1));
      EXPECT_NEAR(Sim().Axis(1).SpeedPps(), c.pps, c.tolerance);
      // The register gives the raw speed count, not pulses a second.
      EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kSpeed), c.count);
      EXPECT_FALSE(Done(client, 1));
      EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
    });
  }
}

struct RampCase {
  const char* name;
  uint32_t range, start, drive, accel;
  double accelPps2;  // the reference acceleration
  double topPps;     // the reference top speed
};

// The ramp is checked at single steps, on the clock before and the clock of each, and then as a
// whole against the reference acceleration and top speed.
TEST(SimMotion, AccelerationCountsGiveTheReferenceRamps) {
  const std::vector<RampCase> cases = {
      {"units off, 2000 to 8000 at 80000: range 1031, 2048 to 8191, accel 407", 1031, 2048, 8191, 407, 79914, 8000.3},
      {"accel 80000 with step 251.75, clamped to 65535", 4, 8, 32, 65535, 127921, 8056},
  };
  for (const RampCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      client.Move(kDev, 1, {.pulses = 0x7FFFFFFF, .start = c.start, .drive = c.drive, .accel = c.accel, .range = c.range,
                            .mode = simtest::kModeFastVelocity});
      auto ax = Sim().Axis(1);
      const uint64_t t0 = Sim().NowClocks();
      EXPECT_EQ(ax.SpeedCount(), c.start);
      EXPECT_EQ(ax.State(), kvtsim::Motion::Starting);
      // One speed step every ACCEL clocks, exactly.
      const uint32_t steps = c.drive - c.start;
      // The steps must rise, with steps / 2 above 2, because the advance below is an unsigned
      // difference that would wrap if its target lay behind the clock. The cases have 6143 and 24
      // steps, so the middle checks are at 3071 and 12.
      for (uint32_t k : {1u, 2u, steps / 2, steps}) {
        // Measured from t0 and not from the previous check, so the targets stay exact however far
        // the clock has already moved.
        Sim().AdvanceClocks(t0 + uint64_t{k} * c.accel - 1 - Sim().NowClocks());
        EXPECT_EQ(ax.SpeedCount(), c.start + k - 1) << "one clock before step " << k;
        Sim().AdvanceClocks(1);
        EXPECT_EQ(ax.SpeedCount(), c.start + k) << "at step " << k;
      }
      // 6143 steps of 407 clocks are 2,500,201 clocks, about 75 ms; the second case's 24 steps of
      // 65,535 take about 47 ms.
      const double seconds = static_cast<double>(steps) * c.accel / kHz;
      const double measured = (ax.SpeedPps() - Pps(c.start, c.range)) / seconds;
      EXPECT_NEAR(measured, c.accelPps2, c.accelPps2 * 1e-4);
      EXPECT_NEAR(ax.CurrentMove().accelPps2, Pps2(c.accel, c.range), 1e-6);
      Sim().Advance(std::chrono::milliseconds(100));
      EXPECT_EQ(ax.SpeedCount(), c.drive) << "it stays at the drive count";
      EXPECT_EQ(ax.State(), kvtsim::Motion::Running);
      EXPECT_NEAR(ax.SpeedPps(), c.topPps, 0.05);
    });
  }
}

KVT_FORK_TEST(SimMotion, TenThousandPulsesEndExactlyAtTheTimeTheRegistersImply) {
  Client client;
  Open(client);
  client.Move(kDev, 1, {.pulses = 10000, .start = 2048, .range = 1031});
  const uint64_t t0 = Sim().NowClocks();
  const uint64_t end = t0 + ClocksFor(10000, 2048, 1031);
  // A check of the helper itself against a figure worked out apart from it, before the end clock
  // it gives is relied on.
  EXPECT_NEAR(static_cast<double>(end - t0) / kHz, 4.9992, 1e-4);
  EXPECT_FALSE(Done(client, 1)) << "busy at once after the start edge";
  // A polling test sees the end exactly: the advance stops at the clock of the last pulse.
  ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(10)));
  EXPECT_EQ(Sim().NowClocks(), end);
  auto ax = Sim().Axis(1);
  EXPECT_EQ(ax.PulsesEmitted().total, 10000u);
  EXPECT_EQ(ax.PulsesEmitted().plus, 10000u);
  EXPECT_EQ(ax.PhysicalPosition(), 10000);
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kPosition), 10000u);
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kEncoder), 40000u) << "mode bit 16: four counts a pulse";
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kSpeed), 0u);
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
  const auto stops = ax.Stops();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].clock, end);
  EXPECT_EQ(stops[0].cause, kvtsim::StopCause::CountReached);
  Sim().Advance(std::chrono::seconds(1));
  // A further second adds nothing, so the channel has really stopped and does not merely report
  // done.
  EXPECT_EQ(ax.PulsesEmitted().total, 10000u);
}

// The counterpart of the test above: it steps to the clock before the end and then one more, where
// polling for done would not show the pulse count just before it.
KVT_FORK_TEST(SimMotion, TheLastPulseFallsOnTheEndClockAndNotBefore) {
  Client client;
  Open(client);
  client.Move(kDev, 2, {.pulses = 10000, .start = 2048, .range = 1031});
  const uint64_t end = Sim().NowClocks() + ClocksFor(10000, 2048, 1031);
  Sim().AdvanceClocks(end - 1 - Sim().NowClocks());
  EXPECT_EQ(Sim().Axis(2).PulsesEmitted().total, 9999u);
  EXPECT_FALSE(Done(client, 2));
  EXPECT_EQ(Sim().Axis(2).State(), kvtsim::Motion::Running);
  Sim().AdvanceClocks(1);
  EXPECT_EQ(Sim().Axis(2).PulsesEmitted().total, 10000u);
  EXPECT_TRUE(Done(client, 2));
}

// ---- Profiled point moves ---------------------------------------------------------------------

struct ProfiledCase {
  const char* name;
  uint32_t pulses, start, drive, accel, range;
  bool reachesDrive;
  bool endsNearStart = true;  // a move too short to find its deceleration point ends ramping up
};

// Each move is sampled every 3,330 clocks, and the samples must rise to their highest count and
// not rise again after it. The stop cause and the pulse total show that the deceleration does not
// change the length of the move.
TEST(SimMotion, ProfiledMovesRampUpCruiseAndRampDownToTheirExactCount) {
  // Ramping from 2048 to 8191 takes about 375 pulses, and the way down as many again. 100,000
  // pulses leave room to cruise, while 500 are fewer than the two ramps need and turn back below
  // the drive count.
  const std::vector<ProfiledCase> cases = {
      {"trapezoid", 100000, 2048, 8191, 407, 1031, true},
      {"triangle: too short to reach the drive count", 500, 2048, 8191, 407, 1031, false},
      {"steep ramp at range 4", 200000, 8, 32, 65535, 4, true},
      {"one pulse", 1, 2048, 8191, 407, 1031, false, false},
  };
  for (const ProfiledCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      auto ax = Sim().Axis(1);
      // Recording starts before the move so that the first sample falls one interval after the
      // start edge.
      ax.RecordProfile(kMs / 10);
      client.Move(kDev, 1, {.pulses = c.pulses, .start = c.start, .drive = c.drive, .accel = c.accel, .range = c.range,
                            .mode = simtest::kModeFastPoint});
      ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(60)));
      EXPECT_EQ(ax.PulsesEmitted().total, c.pulses);
      const auto samples = ax.Profile();
      uint32_t top = 0;
      size_t topAt = 0;
      for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].speedCount > top) top = samples[i].speedCount, topAt = i;
      if (c.reachesDrive) {
        EXPECT_EQ(top, c.drive);
      } else if (!samples.empty()) {
        EXPECT_LT(top, c.drive);
      }
      for (size_t i = 1; i < samples.size(); ++i) {
        if (i <= topAt)
          ASSERT_GE(samples[i].speedCount, samples[i - 1].speedCount) << "ramp up, sample " << i;
        else
          ASSERT_LE(samples[i].speedCount, samples[i - 1].speedCount) << "ramp down, sample " << i;
      }
      if (samples.size() > 1 && c.endsNearStart) {
        // One interval holds 3330 / 407 = 8 speed steps, so the last sample can lie that far above
        // the start count, plus 2 of slack: at most 2058 for a start of 2048.
        EXPECT_LE(samples.back().speedCount, c.start + (kMs / 10) / c.accel + 2) << "it ends near the start count";
        // The first sample has seen the same 8 steps upwards, giving 2056, or the drive count
        // where the ramp is shorter. At accel 65535 no step fits in the interval and the sample is
        // still the start count, 8.
        EXPECT_EQ(samples[0].speedCount, std::min(c.drive, c.start + static_cast<uint32_t>((kMs / 10) / c.accel)));
      }
      EXPECT_EQ(ax.Stops().back().cause, kvtsim::StopCause::CountReached);
    });
  }
}

KVT_FORK_TEST(SimMotion, AProfiledMoveWithTheDriveCountBelowTheStartRunsAtTheStart) {
  Client client;
  Open(client);
  client.Move(kDev, 1, {.pulses = 5000, .start = 3000, .drive = 1000, .accel = 407, .range = 1031,
                        .mode = simtest::kModeFastPoint});
  // The expected end assumes count 3000 from the first clock to the last, so a ramp down towards
  // 1000 would make the move end late and fail the check below.
  const uint64_t end = Sim().NowClocks() + ClocksFor(5000, 3000, 1031);
  ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(10)));
  EXPECT_EQ(Sim().NowClocks(), end);
  EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, 5000u);
}

// ---- Stops, pause, resume --------------------------------------------------------------------

enum class StopKind { Sudden, Decel };

struct StopCase {
  const char* name;
  uint32_t mode;
  StopKind stop;
  kvtsim::StopCause cause;
  bool ramps;  // the stop ramps down over (count - start) x DECEL clocks
};

// Each case stops a move after one second, checks what is held, waits to see that it stays held,
// and resumes it. A resumed point move must bring the total to its first count, neither losing nor
// repeating a pulse at the stop.
TEST(SimMotion, StopsHoldTheRemainderAndAResumeFinishesTheCount) {
  const std::vector<StopCase> cases = {
      {"constant move, run bit cleared (sudden stop, pause)", simtest::kModeConPoint, StopKind::Sudden,
       kvtsim::StopCause::RunCleared, false},
      {"constant move, bit 3 set: already at its start count", simtest::kModeConPoint, StopKind::Decel,
       kvtsim::StopCause::Decelerated, false},
      {"profiled move, run bit cleared", simtest::kModeFastPoint, StopKind::Sudden, kvtsim::StopCause::RunCleared, false},
      {"profiled move, bit 3 set (decelerating stop, pause)", simtest::kModeFastPoint, StopKind::Decel,
       kvtsim::StopCause::Decelerated, true},
      {"continuous profiled move, bit 3 set", simtest::kModeFastVelocity, StopKind::Decel,
       kvtsim::StopCause::Decelerated, true},
  };
  // A profiled move is at its drive count after 75 ms and has sent about 7,800 of the 20,000
  // pulses after a second; a constant move has sent about 2,000. Both are therefore still running,
  // with a remainder, when the stop comes.
  constexpr uint32_t kCount = 20000, kStart = 2048, kDrive = 8191, kAccel = 407, kRange = 1031;
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      auto ax = Sim().Axis(1);
      const bool continuous = c.mode & simtest::kModeContinuous;
      client.Move(kDev, 1, {.pulses = continuous ? 0x7FFFFFFF : kCount, .start = kStart, .drive = kDrive,
                            .accel = kAccel, .range = kRange, .mode = c.mode});
      Sim().Advance(std::chrono::seconds(1));
      // Taken before the stop, because the length of the ramp down depends on the speed at that
      // moment.
      const uint32_t countAtStop = ax.SpeedCount();
      const uint64_t stopAt = Sim().NowClocks();
      if (c.stop == StopKind::Sudden) client.SuddenStop(kDev, 1, c.mode);
      else client.DecelStop(kDev, 1, c.mode);
      // Waits for the holding state and not for done alone, since a move that reached its count
      // would read done too. After a stop without a ramp the state holds already and the clock
      // does not move.
      ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Holding; }, std::chrono::seconds(1)))
          << ModeName(ax.State());
      // From 8191 down to 2048 at 407 clocks a step is 2,500,201 clocks. The constant move asked
      // to decelerate is already at its start count, so it has no steps to take and stops at once.
      const uint64_t ramp = c.ramps ? uint64_t{countAtStop - kStart} * kAccel : 0;
      EXPECT_EQ(Sim().NowClocks() - stopAt, ramp);
      EXPECT_TRUE(Done(client, 1)) << "a held remainder reads done";
      EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kDoneSource).value_or(0) & 1, 1u) << "flag 0: stopped";
      const uint64_t emitted = ax.PulsesEmitted().total;
      ASSERT_FALSE(ax.Stops().empty());
      const kvtsim::StopRecord stop = ax.Stops().back();
      EXPECT_EQ(stop.cause, c.cause);
      EXPECT_EQ(stop.clock, Sim().NowClocks());
      // The move runs in the plus direction from position 0, so the position equals the pulses
      // sent.
      EXPECT_EQ(stop.position, static_cast<int64_t>(emitted));
      // A continuous move has no final count to meet, so its remainder is not compared.
      if (!continuous) {
        EXPECT_EQ(stop.remaining, kCount - emitted);
        EXPECT_EQ(ax.CurrentMove().remaining, kCount - emitted);
      }
      Sim().Advance(std::chrono::seconds(1));
      EXPECT_EQ(ax.PulsesEmitted().total, emitted) << "held, not moving";

      client.Resume(kDev, 1, c.mode);
      EXPECT_FALSE(Done(client, 1));
      EXPECT_TRUE(ax.CurrentMove().resumed);
      // The speed before the stop is not carried over: even a move stopped at 8191 begins again at
      // 2048 and ramps anew.
      EXPECT_EQ(ax.SpeedCount(), kStart) << "a remainder starts again from the start count";
      if (continuous) {
        Sim().Advance(std::chrono::seconds(1));
        EXPECT_EQ(ax.SpeedCount(), kDrive);
        client.SuddenStop(kDev, 1, c.mode);
        EXPECT_EQ(ax.State(), kvtsim::Motion::Holding);
      } else {
        ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(30)));
        EXPECT_EQ(ax.PulsesEmitted().total, kCount) << "the count is met exactly";
        EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
        EXPECT_EQ(ax.Stops().back().cause, kvtsim::StopCause::CountReached);
        // One record for the hold and one for the final end; the resume itself adds none.
        EXPECT_EQ(ax.Stops().size(), 2u);
      }
      EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
    });
  }
}

// After a hold, a new count with a start edge replaces the remainder instead of adding to it. The
// new move runs the other way, so pulses left over from the old one would show in the separate
// minus count and in the position.
KVT_FORK_TEST(SimMotion, ANewMoveDropsTheHeldRemainder) {
  Client client;
  Open(client);
  auto ax = Sim().Axis(1);
  client.Move(kDev, 1, {.pulses = 10000, .start = 2048, .range = 1031});
  Sim().Advance(std::chrono::seconds(1));
  client.SuddenStop(kDev, 1, simtest::kModeConPoint);
  const uint64_t emitted = ax.PulsesEmitted().total;
  ASSERT_EQ(ax.State(), kvtsim::Motion::Holding);
  client.Move(kDev, 1, {.pulses = 500, .start = 2048, .range = 1031, .mode = simtest::kModeConPoint | simtest::kModeNegative});
  EXPECT_FALSE(ax.CurrentMove().resumed);
  EXPECT_EQ(ax.CurrentMove().count, 500u);
  EXPECT_EQ(ax.CurrentMove().direction, -1);
  ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(10)));
  EXPECT_EQ(ax.PulsesEmitted().total, emitted + 500);
  EXPECT_EQ(ax.PulsesEmitted().minus, 500u);
  // About 2,000 pulses went forward in the first second and 500 came back, so the channel ends
  // near 1,500.
  EXPECT_EQ(ax.PhysicalPosition(), static_cast<int64_t>(emitted) - 500);
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle) << "nothing held any more";
  // The second move met its count, so this start edge finds neither a new count nor a remainder
  // and has no effect.
  client.Resume(kDev, 1, simtest::kModeConPoint);
  Sim().Advance(std::chrono::seconds(1));
  EXPECT_EQ(ax.PulsesEmitted().total, emitted + 500) << "no remainder to resume";
}

// Rising edges of the run bit that start nothing, after a finished move.
struct EdgeCase {
  const char* name;
  void (*writes)(Client&);
};

// After a finished move, a start needs a rising run bit, bit 3 clear, and either a freshly written
// count or a held remainder. Each case lacks at least one of these, and the pulse total, the state
// and the stop list must all stay as they were.
TEST(SimMotion, RisingEdgesWithoutANewCountOrRemainderStartNothing) {
  constexpr uint32_t kMode = simtest::kModeConPoint;
  const std::vector<EdgeCase> cases = {
      {"SET_DIR after a finished move: bit 0 stays set, no edge",
       [](Client& c) { c.WriteAxis(kDev, 1, simtest::kMode, kMode | simtest::kModeRun | simtest::kModeNegative); }},
      {"the bit-0-clear write before a direct mode write after a buffered move, then the word",
       [](Client& c) { c.StartMove(kDev, 1, kMode); }},
      {"a merged rewrite with bit 0 set after a clear",
       [](Client& c) {
         c.WriteAxis(kDev, 1, simtest::kMode, kMode);
         c.WriteAxis(kDev, 1, simtest::kMode, kMode | simtest::kModeRun | (1u << 20));
       }},
      {"an edge with bit 3 set, even after a new count",
       [](Client& c) {
         // The new count and the edge are both there, which leaves bit 3 as the one thing that
         // holds the start back.
         c.WriteAxis(kDev, 1, simtest::kPulses, 300);
         c.WriteAxis(kDev, 1, simtest::kMode, kMode);
         c.WriteAxis(kDev, 1, simtest::kMode, kMode | simtest::kModeRun | simtest::kModeDecelStop);
       }},
      {"the run bit cleared on an idle channel", [](Client& c) { c.SuddenStop(kDev, 1, kMode); }},
      {"a self-test pattern in PULSES never starts anything",
       [](Client& c) { c.WriteAxis(kDev, 1, simtest::kPulses, 0xAAAAAAAA); }},
  };
  for (const EdgeCase& e : cases) {
    SCOPED_TRACE(e.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      auto ax = Sim().Axis(1);
      client.Move(kDev, 1, {.pulses = 1000, .start = 4000, .range = 1031});
      ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(5)));
      // RunUntil stopped at the clock of the last pulse, so this is the end of the first move.
      const uint64_t before = Sim().NowClocks();
      e.writes(client);
      Sim().Advance(std::chrono::seconds(1));
      EXPECT_EQ(ax.PulsesEmitted().total, 1000u);
      EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
      EXPECT_EQ(ax.Stops().size(), 1u);
      // The end less the move's duration is its start clock. If a later edge had been taken as a
      // start, even one that sent no pulse, the current move would carry a later clock.
      EXPECT_EQ(ax.CurrentMove().startClock, before - ClocksFor(1000, 4000, 1031));
      EXPECT_TRUE(Done(client, 1));
    });
  }
}

KVT_FORK_TEST(SimMotion, ModeRewritesWithTheRunBitSetLeaveARunningMoveAlone) {
  Client client;
  Open(client);
  client.Move(kDev, 1, {.pulses = 10000, .start = 2048, .range = 1031});
  // Fixed before the rewrites, so any change to the running move's speed or count would shift the
  // end away from it.
  const uint64_t end = Sim().NowClocks() + ClocksFor(10000, 2048, 1031);
  Sim().Advance(std::chrono::seconds(1));
  // The feature hub merges bits into the word: bit 0 stays set, the home mode changes.
  client.WriteAxis(kDev, 1, simtest::kMode, simtest::kModeConPoint | simtest::kModeRun | (3u << 22));
  // A count written during a move is not taken up by it: the move still sends all 10,000 pulses
  // and does not stop at 5.
  client.WriteAxis(kDev, 1, simtest::kPulses, 5);
  ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(10)));
  EXPECT_EQ(Sim().NowClocks(), end);
  EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, 10000u);
}

KVT_FORK_TEST(SimMotion, ACountOfZeroEndsAtOnce) {
  Client client;
  Open(client);
  // No clock is advanced in this test, so the end, its stop record and flag 0 must all come from
  // the start edge itself.
  client.Move(kDev, 1, {.pulses = 0, .start = 2048, .range = 1031});
  EXPECT_TRUE(Done(client, 1));
  const auto stops = Sim().Axis(1).Stops();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].clock, Sim().NowClocks());
  EXPECT_EQ(stops[0].cause, kvtsim::StopCause::CountReached);
  EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, 0u);
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kDoneSource).value_or(0) & 1, 1u);
}

KVT_FORK_TEST(SimMotion, TheDoneSourceKeepsFlagsRaisedSinceTheLatestStart) {
  Client client;
  Open(client);
  // 0x200 is bit 9, the enable for flag 0. The enables and the flags share this register, so the
  // values read below are a mix of both.
  client.WriteAxis(kDev, 1, simtest::kDoneSource, 0x200);
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kDoneSource), 0x200u) << "enables as written, no flag";
  client.Move(kDev, 1, {.pulses = 100, .start = 4000, .range = 1031});
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kDoneSource), 0u) << "the move's pass 1 wrote 0";
  ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1); }, std::chrono::seconds(5)));
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kDoneSource), 1u);
  // The library's clearing write (pass 1 of the next move, the factor set-up) keeps the flag of
  // a stop that happened after the latest start; only the next start clears it.
  client.WriteAxis(kDev, 1, simtest::kDoneSource, 0x200);
  // The write of 0x200 has bit 0 clear, yet flag 0 from the last stop stays, and the enable is
  // stored beside it.
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kDoneSource), 0x201u);
  // 100,000 pulses last over 25 seconds, so no new stop can raise the flag again before the next
  // read.
  client.Move(kDev, 1, {.pulses = 100000, .start = 4000, .range = 1031});
  EXPECT_EQ(client.ReadAxis(kDev, 1, simtest::kDoneSource), 0u);
}

// ---- On-the-fly changes -----------------------------------------------------------------------

KVT_FORK_TEST(SimMotion, ADriveSpeedWriteIsTakenAtOnceByAConstantMoveAndRampedToByAProfiledOne) {
  Client client;
  Open(client);
  client.Move(kDev, 1, {.pulses = 0x7FFFFFFF, .start = 1000, .range = 1, .mode = simtest::kModeConVelocity});
  client.Move(kDev, 2, {.pulses = 0x7FFFFFFF, .start = 2048, .drive = 8191, .accel = 407, .range = 1031,
                        .mode = simtest::kModeFastVelocity});
  // The profiled ramp takes 75 ms, so channel 2 has long been steady at 8191 when the new speeds
  // are written.
  Sim().Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(Sim().Axis(2).SpeedCount(), 8191u);
  client.WriteAxis(kDev, 1, simtest::kDriveSpeed, 3000);
  client.WriteAxis(kDev, 2, simtest::kDriveSpeed, 4000);
  // No clock has passed since the write, so the constant move jumps from 1000 to 3000 without
  // steps between.
  EXPECT_EQ(Sim().Axis(1).SpeedCount(), 3000u);
  EXPECT_EQ(Sim().Axis(2).State(), kvtsim::Motion::Decelerating);
  const uint64_t t = Sim().NowClocks();
  // 4,191 steps of 407 clocks are 1,705,737 clocks, about 51 ms; one clock before that the last
  // step is still to come.
  Sim().AdvanceClocks(uint64_t{8191 - 4000} * 407 - 1);
  EXPECT_EQ(Sim().Axis(2).SpeedCount(), 4001u) << "one step down per DECEL clocks";
  Sim().AdvanceClocks(1);
  EXPECT_EQ(Sim().Axis(2).SpeedCount(), 4000u);
  EXPECT_EQ(Sim().NowClocks() - t, uint64_t{8191 - 4000} * 407);
  Sim().Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(Sim().Axis(2).SpeedCount(), 4000u);
  // The slowdown to a new drive speed ends in running, unlike a decelerating stop, which ends in
  // holding.
  EXPECT_EQ(Sim().Axis(2).State(), kvtsim::Motion::Running);
}

KVT_FORK_TEST(SimMotion, AnAccelerationWriteCountsFromTheNextSpeedStep) {
  Client client;
  Open(client);
  client.Move(kDev, 1, {.pulses = 0x7FFFFFFF, .start = 2048, .drive = 8191, .accel = 407, .range = 1031,
                        .mode = simtest::kModeFastVelocity});
  const uint64_t t0 = Sim().NowClocks();
  // Ten whole steps and five clocks into the eleventh, so the write falls inside a step's period.
  Sim().AdvanceClocks(10 * 407 + 5);
  client.WriteAxis(kDev, 1, simtest::kAccel, 100);
  const uint64_t nextStep = t0 + 11 * 407;  // the step under way keeps its period
  for (uint64_t j : {0u, 1u, 50u}) {
    // Step 11 still comes at 11 x 407 = 4,477 clocks after the start, and the ones after it every
    // 100. At j = 50 the clock is 9,477 and the count 2048 + 11 + 50 = 2109.
    Sim().AdvanceClocks(nextStep + 100 * j - Sim().NowClocks());
    EXPECT_EQ(Sim().Axis(1).SpeedCount(), 2048 + 11 + j) << "step " << j << " after the change";
  }
}

// ---- Counters ---------------------------------------------------------------------------------

KVT_FORK_TEST(SimMotion, PositionAndOwnPulseEncoderCountWhatTheChannelEmits) {
  Client client;
  Open(client);
  // Channel 1: own encoder with mode bit 16 (x4); channel 2: own encoder, bit 16 clear; channel
  // 3: no encoder input. Counters written before the move carry on from their values.
  client.WriteAxis(kDev, 1, simtest::kPosition, 5000);
  client.WriteAxis(kDev, 1, simtest::kEncoder, 100);
  // A negative move on preset counters shows that both count down from the written values.
  client.Move(kDev, 1, {.pulses = 1000, .start = 4000, .range = 1031, .mode = simtest::kModeConPoint | simtest::kModeNegative});
  client.Move(kDev, 2, {.pulses = 1000, .start = 4000, .range = 1031, .mode = simtest::kModeConPoint & ~(1u << 16)});
  client.Move(kDev, 3, {.pulses = 1000, .start = 4000, .range = 1031});
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 0) << "counter writes move nothing";
  ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1) && Done(client, 2) && Done(client, 3); },
                             std::chrono::seconds(5)));
  struct Expected {
    int channel;
    int32_t position, encoder;
    int64_t physical;
  };
  // Channel 1 runs 1,000 pulses down: 5000 - 1000 = 4000 for the position and 100 - 4 x 1000 =
  // -3900 for the encoder. Channel 2 counts one per pulse with bit 16 clear, and channel 3's
  // encoder stays at 0.
  for (const Expected& e : {Expected{1, 4000, 100 - 4000, -1000}, Expected{2, 1000, 1000, 1000},
                            Expected{3, 1000, 0, 1000}}) {
    auto ax = Sim().Card(kDev).Channel(e.channel);
    EXPECT_EQ(ax.PositionCounter(), e.position) << "channel " << e.channel;
    EXPECT_EQ(ax.EncoderCounter(), e.encoder) << "channel " << e.channel;
    EXPECT_EQ(ax.PhysicalPosition(), e.physical) << "channel " << e.channel;
  }
  client.WriteAxis(kDev, 1, simtest::kPosition, 0);
  EXPECT_EQ(Sim().Axis(1).PositionCounter(), 0);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), -1000);
}

KVT_FORK_TEST(SimMotion, AxesStartedTogetherEndAtTheirOwnCountsWithoutCoupling) {
  Client client;
  Open(client);
  // A four-axis line as the library sets it up: each axis its own count, speed and range.
  const MoveRegisters axes[] = {{.pulses = 40000, .start = 8000, .range = 1031},
                                {.pulses = 30000, .start = 6000, .range = 1031},
                                {.pulses = 1500, .start = 1200, .range = 4000},
                                {.pulses = 7, .start = 2, .range = 100700}};
  // All channels are set up before any is started. The clock stands still during the register
  // writes, so the four start edges share one clock and t0 serves for all of them.
  for (int ch = 1; ch <= 4; ++ch) client.PrepareMove(kDev, ch, axes[ch - 1]);
  for (int ch = 1; ch <= 4; ++ch) client.StartMove(kDev, ch, simtest::kModeConPoint);
  const uint64_t t0 = Sim().NowClocks();
  // The limit is set by channel 4: 2 x 1007 / 100700 is 0.02 pulses a second, so its 7 pulses take
  // 350 seconds. The other three are done in little over 5 seconds.
  ASSERT_TRUE(Sim().RunUntil([&] { return Done(client, 1) && Done(client, 2) && Done(client, 3) && Done(client, 4); },
                             std::chrono::seconds(400)));
  for (int ch = 1; ch <= 4; ++ch) {
    const MoveRegisters& m = axes[ch - 1];
    auto ax = Sim().Card(kDev).Channel(ch);
    ASSERT_EQ(ax.Stops().size(), 1u) << "channel " << ch;
    // Each end is worked out from the channel's own registers, so an axis held back or sped up by
    // another would miss its clock. Channel 4's 350 seconds are 11,655,000,000 clocks, which needs
    // more than 32 bits.
    EXPECT_EQ(ax.Stops()[0].clock, t0 + ClocksFor(m.pulses, m.start, m.range)) << "channel " << ch;
    EXPECT_EQ(ax.PulsesEmitted().total, m.pulses) << "channel " << ch;
  }
}

}  // namespace
