// The simulated card's encoder services under the virtual clock, driven by raw register writes
// and the hooks: encoder sources and counting, following (its conditions, the ratio, the
// feedback guard, limits), the position-error actions, the latch and the compare output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "support/forked_test.h"

namespace {

using kvtsim::EncoderSourceKind;
using simtest::Client;

constexpr uint32_t kDev = 1;
// The first four offsets address the whole card and go through WriteRegister. The next four belong
// to one channel and go through WriteAxis or ReadAxis, so the call has to match the group.
constexpr uint32_t kControl = 512;
constexpr uint32_t kSignalConfig = 528;
constexpr uint32_t kNumerator = 540;
constexpr uint32_t kDenominator = 544;
constexpr uint32_t kLatch = 12;
constexpr uint32_t kCompareLow = 32;
constexpr uint32_t kCompareHigh = 36;
constexpr uint32_t kPosErrLimit = 68;
constexpr uint32_t kGearOn = 1u << 16;
constexpr uint32_t kHandwheelOn = 1u << 17;
constexpr uint32_t kModeX1 = 0x69100;           // a constant-speed point move counting x1
constexpr uint32_t kModeGear = 0x79313;         // bits 0, 1 and 4 on start-up's mode
constexpr uint32_t kModeHandwheel = 0x1079313;  // and bit 24
// Bit 21 has two roles: in the mode register it turns supervision on, and in the status register
// it is the alarm. kFlagPosErr reports the same event in the done-source register.
constexpr uint32_t kModePosErr = 1u << 21;
constexpr uint32_t kStatusPosErr = 1u << 21;
constexpr uint32_t kStatusLatched = 1u << 31;
constexpr uint32_t kFlagPosErr = 1u << 6;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

void Open(Client& c) {
  ASSERT_TRUE(c.Open()) << "KVT6430_SIM must give two cards under the virtual clock";
  // Limits and home enabled nowhere, so that nothing stops a move but the test's own causes.
  ASSERT_TRUE(c.WriteRegister(kDev, kSignalConfig, 0));
}

// A failed read comes back as 0xDEADBEEF, so it shows up as a distinctive number instead of an
// access to an empty optional.
uint32_t ReadAxis(Client& c, int ch, uint32_t offset) { return c.ReadAxis(kDev, ch, offset).value_or(0xDEADBEEF); }

// A constant-speed move of n pulses at about 2000 pulses per second, run to its end.
void RunMove(Client& c, int ch, uint32_t pulses, uint32_t mode = simtest::kModeConPoint) {
  c.Move(kDev, ch, {.pulses = pulses, .start = 2048, .range = 1031, .mode = mode});
  // The 20 seconds are virtual time and serve as a bound: 1000 pulses need about half a second. A
  // channel that never comes to rest fails here instead of hanging.
  ASSERT_TRUE(Sim().RunUntil([&] { return Sim().Card(kDev).Channel(ch).State() == kvtsim::Motion::Idle; },
                             std::chrono::seconds(20)));
}

// The ratio is numerator / 1000, so 2500 means 2.5 pulses a count. Ratio and control bits go in
// first, then the mode without its run bit and again with it, so the channel sees the run bit rise
// once everything else is in place.
void Follow(Client& c, int ch, uint32_t control, uint32_t mode, uint32_t numerator) {
  ASSERT_TRUE(c.WriteRegister(kDev, kNumerator, numerator));
  ASSERT_TRUE(c.WriteRegister(kDev, kDenominator, 1000));
  ASSERT_TRUE(c.WriteRegister(kDev, kControl, control));
  ASSERT_TRUE(c.WriteAxis(kDev, ch, simtest::kMode, mode & ~simtest::kModeRun));
  ASSERT_TRUE(c.WriteAxis(kDev, ch, simtest::kMode, mode));
}

// ---- Sources -----------------------------------------------------------------------------------

struct SourceCase {
  const char* name;
  EncoderSourceKind kind;
  int axis;       // the source axis for kind Axis
  double ratio;
  // 0 selects card 2's channel 2 as the mover instead of a channel of card 1.
  int movingChannel;
  uint32_t pulses;
  uint32_t mode;  // of channel 1, which counts
  // Counts fed in through the hook after the move; 0 skips the hook.
  int64_t addedCounts;
  int32_t encoder;  // channel 1's counter after
};

// Channel 1 is the counter in each row, whichever channel moves. Counts are pulses x
// multiplication x ratio, cut to a whole number at the end: 1001 x 0.999 = 999.999 gives 999,
// whereas cutting pulse by pulse would give 0. With slip, 10 pulses x 4 + 7 = 47.
KVT_FORK_TEST(SimEncoder, SourcesCountTheirPulsesAtTheRatioWithFractionsCarried) {
  const std::vector<SourceCase> cases = {
      {"own, x4", EncoderSourceKind::Own, 0, 1.0, 1, 1000, simtest::kModeConPoint, 0, 4000},
      {"own, x1", EncoderSourceKind::Own, 0, 1.0, 1, 1000, kModeX1, 0, 1000},
      {"own, x4, ratio 0.5", EncoderSourceKind::Own, 0, 0.5, 1, 1001, simtest::kModeConPoint, 0, 2002},
      {"own, x1, ratio 0.999: the fraction carried", EncoderSourceKind::Own, 0, 0.999, 1, 1001, kModeX1, 0, 999},
      {"none", EncoderSourceKind::None, 0, 1.0, 1, 1000, simtest::kModeConPoint, 0, 0},
      {"axis 2 wired in, x4 of channel 1", EncoderSourceKind::Axis, 2, 1.0, 2, 1000, simtest::kModeConPoint, 0, 4000},
      {"axis 6 on card 2 wired in", EncoderSourceKind::Axis, 6, 1.0, 0, 500, simtest::kModeConPoint, 0, 2000},
      {"ext: only the hook counts", EncoderSourceKind::Ext, 0, 1.0, 1, 1000, simtest::kModeConPoint, -123, -123},
      {"own and slip", EncoderSourceKind::Own, 0, 1.0, 1, 10, simtest::kModeConPoint, 7, 47},
  };
  Client client;
  Open(client);
  auto ch1 = Sim().Card(kDev).Channel(1);
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ch1.SetEncoderSource(c.kind, c.axis));
    ASSERT_TRUE(ch1.SetEncoderRatio(c.ratio));
    // Channel 1's mode sets x1 or x4 even when another axis supplies the pulses, so it is written
    // before the counter is zeroed and the move starts.
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kMode, c.mode));
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kEncoder, 0));
    if (c.movingChannel != 0) {
      // The move rewrites the mode register, so when channel 1 moves itself it has to be given the
      // row's mode again or an x1 row would count x4.
      RunMove(client, c.movingChannel, c.pulses, c.movingChannel == 1 ? c.mode : simtest::kModeConPoint);
    } else {
      // Card 2's channel 2 (logical axis 6).
      client.Move(2, 2, {.pulses = c.pulses, .start = 2048, .range = 1031});
      ASSERT_TRUE(Sim().RunUntil([] { return Sim().Card(2).Channel(2).State() == kvtsim::Motion::Idle; },
                                 std::chrono::seconds(20)));
    }
    if (c.addedCounts != 0) {
      ASSERT_TRUE(ch1.AddEncoderCounts(c.addedCounts));
    }
    EXPECT_EQ(ch1.EncoderCounter(), c.encoder);
    // The register is unsigned: -123 reads as 0xFFFFFF85, and the cast brings the sign back for
    // the comparison with the hook's view.
    EXPECT_EQ(static_cast<int32_t>(ReadAxis(client, 1, simtest::kEncoder)), c.encoder);
  }
  // Axis numbers start at 1 and a ratio may not be negative; both calls have to report the
  // refusal.
  EXPECT_FALSE(ch1.SetEncoderSource(EncoderSourceKind::Axis, 0));
  EXPECT_FALSE(ch1.SetEncoderRatio(-1.0));
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// ---- Following ---------------------------------------------------------------------------------

struct FollowCase {
  const char* name;
  int channel;
  uint32_t control;
  uint32_t mode;
  // Also decides the expected done bit, the distance moved and whether an end of following is
  // recorded.
  bool follows;
};

// Each refusing row differs from a working one in a single condition. Gear needs control bit 16,
// channel 1, mode bit 4 and bit 24 clear; the handwheel needs control bit 17, mode bits 4 and 24
// and no deceleration stop, and works on channels 1, 2 and 3 here.
KVT_FORK_TEST(SimEncoder, FollowingConditionsRatioAndTheHandwheel) {
  const std::vector<FollowCase> cases = {
      {"gear on channel 1", 1, kGearOn, kModeGear, true},
      {"gear on channel 2: the gear is channel 1's", 2, kGearOn, kModeGear, false},
      {"gear without the card's bit", 1, 0, kModeGear, false},
      {"gear with bit 24 is the handwheel's", 1, kGearOn, kModeHandwheel, false},
      {"handwheel on channel 3", 3, kHandwheelOn, kModeHandwheel, true},
      {"handwheel on channel 1", 1, kHandwheelOn | kGearOn, kModeHandwheel, true},
      {"handwheel without bit 4", 3, kHandwheelOn, kModeHandwheel & ~simtest::kModeContinuous, false},
      {"handwheel decelerating", 3, kHandwheelOn, kModeHandwheel | simtest::kModeDecelStop, false},
  };
  Client client;
  Open(client);
  auto card = Sim().Card(kDev);
  // The handwheel counts arrive at channel 1's encoder input, so that input has to be external;
  // the next line shows the refusal on a card where it is not.
  ASSERT_TRUE(card.Channel(1).SetEncoderSource(EncoderSourceKind::Ext));
  EXPECT_FALSE(Sim().Card(2).TurnHandwheel(5)) << "card 2's channel 1 counts its own pulses";
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto ch = card.Channel(c.channel);
    Follow(client, c.channel, c.control, c.mode, 2500);
    EXPECT_EQ(ch.State() == kvtsim::Motion::Following, c.follows);
    EXPECT_EQ((ReadAxis(client, c.channel, simtest::kStatus) & simtest::kStatusDone) == 0, c.follows);
    const int64_t before = ch.PhysicalPosition();
    // 2.5 pulses a count: the fractions are carried, so 3 x 3 counts give 22 pulses and the
    // last half waits.
    for (int turn = 0; turn < 3; ++turn) ASSERT_TRUE(card.TurnHandwheel(3));
    ASSERT_TRUE(card.TurnHandwheel(-10));
    // In all 9 - 10 = -1 count, or -2.5 pulses. The result is -2 because the total is cut toward
    // zero; rounding down would give -3.
    EXPECT_EQ(ch.PhysicalPosition() - before, c.follows ? -2 : 0);
    EXPECT_EQ(ch.PositionCounter() - static_cast<int32_t>(before), c.follows ? -2 : 0);
    // Switching off: the control bit or the run bit leaves following, with an end of motion.
    ASSERT_TRUE(client.WriteAxis(kDev, c.channel, simtest::kMode, simtest::kModeInit));
    ASSERT_TRUE(client.WriteRegister(kDev, kControl, 0));
    EXPECT_EQ(ch.State(), kvtsim::Motion::Idle);
    // A channel that never followed may have no stop at all, so back() is reached for the
    // following rows alone.
    if (c.follows) {
      EXPECT_EQ(ch.Stops().back().cause, kvtsim::StopCause::FollowEnded);
    }
  }

  // Turning at a rate spreads the counts over virtual time.
  Follow(client, 2, kHandwheelOn, kModeHandwheel, 10000);
  auto ch2 = card.Channel(2);
  const int64_t start = ch2.PhysicalPosition();
  ASSERT_TRUE(card.TurnHandwheelAt(1000.0, std::chrono::milliseconds(500)));
  Sim().Advance(std::chrono::milliseconds(250));
  // After 250 of 500 ms about 250 counts x 10 are out; the tolerance of 10 pulses is one count.
  EXPECT_NEAR(static_cast<double>(ch2.PhysicalPosition() - start), 2500.0, 10.0);
  Sim().Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(ch2.PhysicalPosition() - start, 5000) << "500 counts x 10";

  // An enabled limit blocks following toward it, not away from it.
  ASSERT_TRUE(client.WriteRegister(kDev, kSignalConfig, 0xFFFFFFFF));
  ASSERT_TRUE(ch2.SetLimit(+1, true));
  const int64_t atLimit = ch2.PhysicalPosition();
  ASSERT_TRUE(card.TurnHandwheel(5));
  EXPECT_EQ(ch2.PhysicalPosition(), atLimit);
  ASSERT_TRUE(card.TurnHandwheel(-5));
  // The five counts refused at the limit are lost, not stored: had they been kept, turning back by
  // five would end at atLimit instead of 50 pulses below it.
  EXPECT_EQ(ch2.PhysicalPosition(), atLimit - 50);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimEncoder, GearFollowsAMasterAxisAndTheGuardStopsFeedback) {
  Client client;
  Open(client);
  auto card = Sim().Card(kDev);
  auto slave = card.Channel(1);
  // The master input is wired to axis 2: the slave follows axis 2's pulses x4 x 2.5.
  ASSERT_TRUE(slave.SetEncoderSource(EncoderSourceKind::Axis, 2));
  Follow(client, 1, kGearOn, kModeGear, 2500);
  RunMove(client, 2, 1000);
  // 1000 master pulses x 4 = 4000 counts, and 4000 x 2.5 = 10000 pulses.
  EXPECT_EQ(slave.PhysicalPosition(), 10000);
  EXPECT_EQ(slave.EncoderCounter(), 4000);
  // Its own pulses in its own input would feed back: it moves nothing.
  ASSERT_TRUE(slave.SetEncoderSource(EncoderSourceKind::Own));
  // Without the guard these 100 counts would add 250 pulses, and those pulses would in turn count
  // at the same input.
  ASSERT_TRUE(slave.AddEncoderCounts(100));
  EXPECT_EQ(slave.PhysicalPosition(), 10000);
  // Wired to itself, the same.
  ASSERT_TRUE(slave.SetEncoderSource(EncoderSourceKind::Axis, 1));
  ASSERT_TRUE(slave.AddEncoderCounts(100));
  EXPECT_EQ(slave.PhysicalPosition(), 10000);
  // A handwheel follower on channel 3 is not fed by its own pulses there: it follows.
  Follow(client, 3, kGearOn | kHandwheelOn, kModeHandwheel, 2500);
  ASSERT_TRUE(slave.AddEncoderCounts(4));
  // 4 counts x 2.5 = 10 pulses from channel 3's starting position of 0.
  EXPECT_EQ(card.Channel(3).PhysicalPosition(), 10);
  EXPECT_EQ(slave.PhysicalPosition(), 10000);
}

// ---- Position error ----------------------------------------------------------------------------

struct PosErrCase {
  const char* name;
  // Shifted left by 26 into the mode word.
  uint32_t action;  // mode bits 26-27
  kvtsim::StopCause cause;
  bool stops;
  bool restartStops;  // a new start stops at once
};

// At x4 a ratio of 0.5 gives 2 counts a pulse where 4 are due. After 50 pulses the error is 100,
// which is still within the limit; after 51 it is 102 and the row's action follows.
KVT_FORK_TEST(SimEncoder, PositionErrorActions) {
  const std::vector<PosErrCase> cases = {
      {"00: stop at once", 0, kvtsim::StopCause::PositionError, true, false},
      {"01: decelerating stop", 1, kvtsim::StopCause::PositionError, true, false},
      {"10: flag only", 2, kvtsim::StopCause::CountReached, false, false},
      {"11: stop, and every start refused", 3, kvtsim::StopCause::PositionError, true, true},
  };
  Client client;
  Open(client);
  auto ch1 = Sim().Card(kDev).Channel(1);
  ASSERT_TRUE(ch1.SetEncoderRatio(0.5));  // half the counts: the error grows by 2 a pulse
  for (const PosErrCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t mode = simtest::kModeFastPoint | kModePosErr | (c.action << 26);
    ASSERT_TRUE(client.WriteAxis(kDev, 1, kPosErrLimit, 100));
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kMode, simtest::kModeInit));
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kEncoder, 0));
    // The position runs on from row to row, so distances are taken from here.
    const int64_t from = ch1.PhysicalPosition();
    client.Move(kDev, 1, {.pulses = 2000, .start = 500, .drive = 2000, .accel = 400, .range = 1031, .mode = mode});
    ASSERT_TRUE(Sim().RunUntil([&] { return ch1.State() == kvtsim::Motion::Idle; }, std::chrono::seconds(20)));
    const kvtsim::StopRecord stop = ch1.Stops().back();
    EXPECT_EQ(stop.cause, c.cause);
    // The flag-only row travels its full 2000 pulses; the others must fall short of it.
    EXPECT_EQ(ch1.PhysicalPosition() - from < 2000, c.stops);
    if (c.action == 0) {
      EXPECT_EQ(ch1.PhysicalPosition() - from, 51) << "the 51st pulse passes 100";
    }
    // The alarm and the done-source flag are expected in all four rows, including the one that
    // never stops the move.
    EXPECT_NE(ReadAxis(client, 1, simtest::kStatus) & kStatusPosErr, 0u);
    EXPECT_NE(ReadAxis(client, 1, simtest::kDoneSource) & kFlagPosErr, 0u);
    if (c.restartStops) {
      // No virtual time passes between the start and the checks. The alarm of the first move is
      // still up, so the refused start has to leave the channel idle and add exactly one stop
      // record.
      const size_t stops = ch1.Stops().size();
      client.Move(kDev, 1, {.pulses = 100, .start = 500, .range = 1031, .mode = mode});
      EXPECT_EQ(ch1.State(), kvtsim::Motion::Idle);
      ASSERT_EQ(ch1.Stops().size(), stops + 1);
      EXPECT_EQ(ch1.Stops().back().cause, kvtsim::StopCause::PositionError);
    }
    // Supervision off clears the alarm.
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kMode, simtest::kModeInit));
    EXPECT_EQ(ReadAxis(client, 1, simtest::kStatus) & kStatusPosErr, 0u);
  }
}

// ---- Latch and compare output ------------------------------------------------------------------

KVT_FORK_TEST(SimEncoder, LatchFirstEdgeOrEveryEdge) {
  Client client;
  Open(client);
  auto ch1 = Sim().Card(kDev).Channel(1);
  ASSERT_TRUE(ch1.SetEncoderSource(EncoderSourceKind::Ext));
  struct Row {
    const char* name;
    uint32_t modeBits;  // 19 and 18
    uint32_t latched;   // after the second edge
  };
  // Holds the latch value read in the preceding row; the unarmed row comes last and has to show
  // the 30 left by mode 2.
  uint32_t before = 0;
  for (const Row& r : {Row{"mode 1: the first edge", 1u << 19, 10}, Row{"mode 2: every edge", 3u << 18, 30},
                       Row{"unarmed: nothing", 0, 0}}) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kStatus, 0));  // the flag reset
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kMode, (simtest::kModeInit & ~(3u << 18)) | r.modeBits));
    ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kEncoder, 10));
    // The counter stands at 10 on the first rising edge and at 30 on the second. Mode 1 keeps 10,
    // while mode 2 overwrites it with 30.
    ASSERT_TRUE(ch1.SetLatchInput(true));
    ASSERT_TRUE(ch1.SetLatchInput(true));  // no edge
    ASSERT_TRUE(ch1.AddEncoderCounts(20));
    ASSERT_TRUE(ch1.SetLatchInput(false));
    ASSERT_TRUE(ch1.SetLatchInput(true));
    ASSERT_TRUE(ch1.SetLatchInput(false));
    EXPECT_EQ(ReadAxis(client, 1, kLatch), r.modeBits != 0 ? r.latched : before) << "unarmed, it keeps its value";
    EXPECT_EQ((ReadAxis(client, 1, simtest::kStatus) & kStatusLatched) != 0, r.modeBits != 0);
    before = ReadAxis(client, 1, kLatch);
  }
}

KVT_FORK_TEST(SimEncoder, CompareOutputOnFromPulse100ThroughPulse200) {
  Client client;
  Open(client);
  auto ch1 = Sim().Card(kDev).Channel(1);
  // SET_IO_POS(100, 200) for a 1000-pulse move: registers 8 and 9 = 799 and 900.
  ASSERT_TRUE(client.WriteAxis(kDev, 1, kCompareLow, 799));
  ASSERT_TRUE(client.WriteAxis(kDev, 1, kCompareHigh, 900));
  // Bit 28 of the control register goes with mode bit 13: the test sets both, one for the card and
  // one for the channel.
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 1u << 28));
  RunMove(client, 1, 1000, simtest::kModeConPoint | (1u << 13));
  const kvtsim::CompareOutputState out = ch1.CompareOutput();
  EXPECT_TRUE(out.enabled);
  EXPECT_FALSE(out.on);
  ASSERT_EQ(out.transitions.size(), 2u);
  EXPECT_TRUE(out.transitions[0].on);
  EXPECT_EQ(out.transitions[0].position, 100);
  EXPECT_FALSE(out.transitions[1].on);
  EXPECT_EQ(out.transitions[1].position, 201);
  EXPECT_LT(out.transitions[0].clock, out.transitions[1].clock);

  // Absolute source: on while 100 <= encoder < 201 (counts, x4: pulses 25 through 50).
  ASSERT_TRUE(client.WriteAxis(kDev, 1, kCompareLow, 100));
  ASSERT_TRUE(client.WriteAxis(kDev, 1, kCompareHigh, 201));
  ASSERT_TRUE(client.WriteAxis(kDev, 1, simtest::kEncoder, 0));
  const int64_t from = ch1.PhysicalPosition();
  // Bits 13 and 14 together select the encoder counter as the source, which is why it was zeroed
  // first.
  RunMove(client, 1, 100, simtest::kModeConPoint | (3u << 13));
  const kvtsim::CompareOutputState abs = ch1.CompareOutput();
  // The list keeps the two transitions of the first move, so the new ones are at indices 2 and 3.
  ASSERT_EQ(abs.transitions.size(), 4u);
  EXPECT_TRUE(abs.transitions[2].on);
  EXPECT_FALSE(abs.transitions[3].on);
  EXPECT_GE(abs.transitions[2].position - from, 25);
  EXPECT_LE(abs.transitions[3].position - from, 100);
}

}  // namespace
