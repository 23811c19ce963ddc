// In-position correction end to end on one simulated card under the virtual clock: point moves
// with input mode on are checked against an encoder that slips (counts added, a ratio, no
// counting at all) and corrected by moves the card runs, and the endings without a correction
// (within the dead band, at a limit, after ten corrections, a stop). Each case in a fresh process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvtsim::StopCause;
using kvttest::Sim;
using kvttest::StartOneCard;

constexpr uint64_t kTickClocks = 33000;  // card 1's timer period as the library sets it
constexpr uint64_t kWindowTicks = 1000;  // samples of one settling window, one per tick
constexpr auto kLongEnough = std::chrono::seconds(60);
constexpr int kCountsPerPulse = 4;  // x4, the library's default multiplier

kvtsim::AxisView Axis() { return Sim().Axis(1); }

size_t Moves() { return Axis().Stops().size(); }

// Input mode on axis 1 with its encoder counting x4 exactly.
void StartWithInputMode(double speed, double deadBand) {
  StartOneCard();
  ASSERT_EQ(set_encoder_mode(1, 0, kCountsPerPulse, 0), 0);
  ASSERT_EQ(set_conspeed(1, speed), 0);
  ASSERT_EQ(set_profile(1, 500.0, speed, speed * 4.0), 0);
  ASSERT_EQ(set_im_deadband(1, deadBand), 0);
  ASSERT_EQ(enable_input_mode(1, 1), 0) << get_last_err();
}

// Runs until the card has ended `moves` moves in all; the clock of the last end.
uint64_t RunToMoves(size_t moves, const std::string& what) {
  EXPECT_TRUE(Sim().RunUntil([&] { return Moves() >= moves && Axis().SpeedPps() == 0.0; }, kLongEnough))
      << what << ": the card did not end " << moves << " moves";
  return Axis().Stops().empty() ? 0 : Axis().Stops().back().clock;
}

// Runs until check_done reads 0; the ticks since the clock.
uint64_t TicksUntilDone(uint64_t since, const std::string& what) {
  EXPECT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, kLongEnough)) << what << ": never done";
  return (Sim().NowClocks() - since) / kTickClocks;
}

// The check of a move ends one window (plus the tick that takes it up and the deciding tick)
// after the move's end.
void ExpectOneWindow(uint64_t ticks, const std::string& what) {
  EXPECT_GE(ticks, kWindowTicks) << what;
  EXPECT_LE(ticks, kWindowTicks + 3) << what;
}

KVT_FORK_TEST(InPosition, WithinTheDeadBandNothingIsSentAndCheckDoneIsZeroAfterOneWindow) {
  StartWithInputMode(5000.0, 10.0);
  ASSERT_TRUE(Axis().SetEncoderRatio(0.995));
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  const uint64_t end = RunToMoves(1, "the move");
  EXPECT_EQ(check_done(1), 1) << "busy while checked";
  ExpectOneWindow(TicksUntilDone(end, "995 of 1000"), "995 of 1000");
  Sim().Advance(std::chrono::seconds(3));
  EXPECT_EQ(Moves(), 1u) << "a correction was sent";
  EXPECT_EQ(Axis().PhysicalPosition(), 1000);
  EXPECT_EQ(check_done(1), 0);
}

KVT_FORK_TEST(InPosition, AnErrorOf25GetsOneCorrectionOf25CheckedAgainAfterItsWindow) {
  StartWithInputMode(5000.0, 10.0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  const uint64_t end = RunToMoves(1, "the move");
  ASSERT_TRUE(Axis().AddEncoderCounts(-25 * kCountsPerPulse));
  const uint64_t corrected = RunToMoves(2, "the correction");
  const kvtsim::MoveInfo move = Axis().CurrentMove();
  ExpectOneWindow((move.startClock - end) / kTickClocks, "the correction's start");
  EXPECT_EQ(move.kind, kvtsim::MoveKind::Constant);
  EXPECT_EQ(move.count, 25u);
  EXPECT_EQ(move.direction, 1);
  EXPECT_EQ(Axis().PhysicalPosition(), 1025);
  ExpectOneWindow(TicksUntilDone(corrected, "after the correction"), "after the correction");
  Sim().Advance(std::chrono::seconds(3));
  EXPECT_EQ(Moves(), 2u);
}

KVT_FORK_TEST(InPosition, AnEncoderThatKeepsMovingKeepsTheAxisBusyWindowAfterWindow) {
  StartWithInputMode(5000.0, 10.0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  RunToMoves(1, "the move");
  // 3 counts every quarter second: no window sees the encoder still.
  for (int step = 0; step < 20; ++step) {
    ASSERT_TRUE(Axis().AddEncoderCounts(3));
    Sim().Advance(std::chrono::milliseconds(250));
    EXPECT_EQ(check_done(1), 1) << "step " << step;
  }
  EXPECT_EQ(Moves(), 1u) << "a correction while the encoder moved";
  ASSERT_TRUE(Axis().AddEncoderCounts(-60));
  const uint64_t still = Sim().NowClocks();
  const uint64_t ticks = TicksUntilDone(still, "still again");
  EXPECT_LE(ticks, 2 * kWindowTicks + 3);
  EXPECT_EQ(Moves(), 1u);
}

KVT_FORK_TEST(InPosition, MovesStoppedAtAHardOrASoftLimitAreNotCorrected) {
  StartWithInputMode(5000.0, 10.0);
  kvtsim::Sensors sensors;
  sensors.positiveLimit = 400;
  ASSERT_TRUE(Axis().SetSensors(sensors));
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  RunToMoves(1, "to the hard limit");
  EXPECT_EQ(Axis().Stops().back().cause, StopCause::LimitPlus);
  Sim().Advance(std::chrono::seconds(3));
  EXPECT_EQ(Moves(), 1u) << "a correction after a hard-limit stop";
  EXPECT_EQ(check_done(1), 0);

  ASSERT_TRUE(Axis().SetSensors(kvtsim::Sensors{}));
  ASSERT_EQ(con_pmove(1, -400.0), 0);
  RunToMoves(2, "back");
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, kLongEnough));
  ASSERT_EQ(set_softlimit_data(1, -100000, 300), 0);
  ASSERT_EQ(enable_softlimit(1, 1), 0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  RunToMoves(3, "to the soft limit");
  Sim().Advance(std::chrono::seconds(3));
  EXPECT_EQ(Moves(), 3u) << "a correction after a soft-limit stop";
  EXPECT_LT(Axis().PhysicalPosition(), 400);
  EXPECT_EQ(check_done(1), 0);
}

KVT_FORK_TEST(InPosition, TenCorrectionsAtMostTheEleventhResultSendsNothing) {
  StartWithInputMode(100000.0, 10.0);
  ASSERT_TRUE(Axis().SetEncoderSource(kvtsim::EncoderSourceKind::None));
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  RunToMoves(11, "ten corrections");
  const uint64_t last = Axis().Stops().back().clock;
  ExpectOneWindow(TicksUntilDone(last, "after the tenth"), "after the tenth");
  Sim().Advance(std::chrono::seconds(3));
  EXPECT_EQ(Moves(), 11u);
  EXPECT_EQ(Axis().PhysicalPosition(), 1100);
  EXPECT_EQ(get_last_err(), 0) << "nothing recorded";
}

// --- Rows of the mends ---------------------------------------------------------------------------

KVT_FORK_TEST(InPosition, AShortFastMoveIsCheckedFromItsOwnStartAndNotDoubled) {
  StartWithInputMode(100000.0, 1.0);
  ASSERT_EQ(con_pmove(1, 10.0), 0);
  const uint64_t end = RunToMoves(1, "the move");
  // Over before the next tick takes its check up, it reads busy already.
  EXPECT_EQ(check_done(1), 1) << "done before its check";
  EXPECT_EQ(con_pmove(1, 10.0), -1) << "a second move before the check";
  ExpectOneWindow(TicksUntilDone(end, "10 pulses"), "10 pulses");
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(Moves(), 1u) << "the move was sent again";
  EXPECT_EQ(Axis().PhysicalPosition(), 10);
}

KVT_FORK_TEST(InPosition, APausedMoveIsNotCorrectedAndResumesToItsExactEnd) {
  StartWithInputMode(5000.0, 1.0);
  ASSERT_EQ(fast_pmove(1, 5000.0), 0);
  Sim().Advance(std::chrono::milliseconds(300));
  ASSERT_EQ(move_pause(1), 0);
  RunToMoves(1, "the pause");
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(Moves(), 1u) << "the remainder was sent as a correction";
  EXPECT_EQ(Axis().State(), kvtsim::Motion::Holding);
  ASSERT_EQ(move_resume(1), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return Axis().State() != kvtsim::Motion::Holding; }, std::chrono::milliseconds(5)))
      << "move_resume did not resume";
  const uint64_t end = RunToMoves(2, "the resumed rest");
  ExpectOneWindow(TicksUntilDone(end, "resumed"), "resumed");
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(Moves(), 2u);
  EXPECT_EQ(Axis().PhysicalPosition(), 5000);
}

KVT_FORK_TEST(InPosition, AReversingCorrectionWithBacklashSettlesInOneMove) {
  StartWithInputMode(5000.0, 10.0);
  ASSERT_EQ(set_backlash(1, 20.0), 0);
  ASSERT_EQ(start_backlash(1), 0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  RunToMoves(1, "the move");
  ASSERT_TRUE(Axis().AddEncoderCounts(25 * kCountsPerPulse));  // 25 pulses too far
  const uint64_t corrected = RunToMoves(2, "the correction");
  EXPECT_EQ(Axis().CurrentMove().direction, -1);
  EXPECT_EQ(Axis().CurrentMove().count, 45u) << "25 back and the backlash";
  ExpectOneWindow(TicksUntilDone(corrected, "after the correction"), "after the correction");
  Sim().Advance(std::chrono::seconds(3));
  EXPECT_EQ(Moves(), 2u) << "the backlash set off another correction";
}

KVT_FORK_TEST(InPosition, AMoveDuringTheSettlingIsRefusedAsBusy) {
  StartWithInputMode(5000.0, 10.0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  RunToMoves(1, "the move");
  Sim().Advance(std::chrono::milliseconds(300));
  ASSERT_EQ(reset_err(), 0);
  EXPECT_EQ(con_pmove(1, 50.0), -1);
  EXPECT_EQ(get_last_err(), ERR_AXIS_BUSY);
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(Moves(), 1u);
  EXPECT_EQ(Axis().PhysicalPosition(), 1000);
}

KVT_FORK_TEST(InPosition, ACheckAfterAStopWaitsAFullWindow) {
  StartWithInputMode(5000.0, 10.0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  RunToMoves(1, "the move");
  Sim().Advance(std::chrono::milliseconds(600));
  ASSERT_EQ(sudden_stop(1), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, std::chrono::milliseconds(5))) << "the stop ends the check";
  ASSERT_EQ(con_pmove(1, 100.0), 0) << get_last_err();
  const uint64_t end = RunToMoves(2, "the next move");
  ExpectOneWindow(TicksUntilDone(end, "the next move"), "the next move");
  EXPECT_EQ(Moves(), 2u);
}

}  // namespace
