// The handwheel end to end on two simulated cards whose handwheels the test turns: the
// multipliers on every channel of card 1 and on axis 6 of card 2, the handwheel's range, a
// switch-off with counts still coming, a stop that frees the axis, and a card's second
// follower going on when the first goes off.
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

using kvttest::CallerWrites;
using kvttest::Sim;

constexpr uint32_t kControl = 512;
constexpr uint32_t kSignalConfig = 528;
constexpr uint32_t kNumerator = 540;
constexpr uint32_t kRange = 28;
constexpr uint32_t kHandwheelBit = 1u << 17;

// Each card has four axes, so two cards give 8 from auto_set and 2 from init_board.
void StartTwoCards() {
  ASSERT_EQ(auto_set(), 8);
  ASSERT_EQ(init_board(), 2);
}

// Axes are numbered through both cards, four to a card, and each channel's registers lie 128
// apart. Axis 6 is the second channel of device 2: (6 - 1) % 4 = 1, so its range register is at
// 128 + 28 = 156.
uint32_t AxisRegister(int axis, uint32_t offset) { return static_cast<uint32_t>((axis - 1) % 4) * 128 + offset; }
uint32_t DeviceOf(int axis) { return static_cast<uint32_t>((axis - 1) / 4 + 1); }

// The card's control-register writes since mark, from any thread.
std::vector<uint32_t> ControlWrites(uint64_t mark, uint32_t device) {
  std::vector<uint32_t> values;
  const kvtsim::TraceList writes = Sim().trace().Since(mark).WritesOnly().Device(device).Register(kControl);
  for (const kvtsim::TraceRecord& r : writes.Records()) values.push_back(r.value);
  return values;
}

// The signal-config bits that the enable must leave clear depend on the channel within the card,
// not on the axis number: axes 2 and 6 are both second channels and share 0x20020.
struct HandwheelRow {
  int axis;
  int multiplier;
  uint32_t signalConfigCleared;
};

KVT_FORK_TEST(Handwheel, MultipliersOnEveryChannelAndOnTheSecondCard) {
  StartTwoCards();
  // Each row switches its axis off at the end. The order relies on that, since a card takes only
  // one multiplier at a time and axes 2, 3, 4 and 1 of card 1 use different ones.
  for (const HandwheelRow& row : {HandwheelRow{2, 1, 0x20020}, HandwheelRow{3, 10, 0x800000},
                                  HandwheelRow{4, 100, 0x20000000}, HandwheelRow{1, 10, 0x804},
                                  HandwheelRow{6, 10, 0x20020}}) {
    SCOPED_TRACE("axis " + std::to_string(row.axis) + " x" + std::to_string(row.multiplier));
    const uint32_t device = DeviceOf(row.axis);
    auto ax = Sim().Axis(row.axis);
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(enable_handwheel(row.axis, row.multiplier, 1), 0) << get_last_err();
    // The ratio is written in thousandths, x10 as 10000. The unsigned 1000u also makes the product
    // unsigned, which the braces need because they accept no narrowing from int.
    EXPECT_EQ(CallerWrites(mark, kNumerator, device), std::vector<uint32_t>{row.multiplier * 1000u});
    const std::vector<uint32_t> control = CallerWrites(mark, kControl, device);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_NE(control[0] & kHandwheelBit, 0u);
    const std::vector<uint32_t> signal = CallerWrites(mark, kSignalConfig, device);
    ASSERT_EQ(signal.size(), 1u);
    EXPECT_EQ(signal[0] & row.signalConfigCleared, 0u);
    const std::vector<uint32_t> range = CallerWrites(mark, AxisRegister(row.axis, kRange), device);
    ASSERT_FALSE(range.empty());
    EXPECT_EQ(range.back(), 10u);
    EXPECT_EQ(ax.State(), kvtsim::Motion::Following);

    const int64_t from = ax.PhysicalPosition();
    ASSERT_TRUE(Sim().Card(static_cast<int>(device)).TurnHandwheel(37));
    EXPECT_EQ(ax.PhysicalPosition() - from, 37 * row.multiplier);
    ASSERT_TRUE(Sim().Card(static_cast<int>(device)).TurnHandwheel(-40));
    // Both turns count from the same start: 37 - 40 = -3 counts, which is -30 pulses at x10.
    EXPECT_EQ(ax.PhysicalPosition() - from, -3 * row.multiplier);
    // The other card's handwheel does not move it.
    ASSERT_TRUE(Sim().Card(device == 1 ? 2 : 1).TurnHandwheel(50));
    EXPECT_EQ(ax.PhysicalPosition() - from, -3 * row.multiplier);

    const uint64_t off = Sim().trace().Mark();
    ASSERT_EQ(enable_handwheel(row.axis, row.multiplier, 0), 0);
    const std::vector<uint32_t> offControl = CallerWrites(off, kControl, device);
    ASSERT_EQ(offControl.size(), 1u);
    EXPECT_EQ(offControl[0] & kHandwheelBit, 0u);
    // The home input stays disabled.
    EXPECT_TRUE(CallerWrites(off, kSignalConfig, device).empty());
    EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
  }
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(Handwheel, SwitchOffWithCountsComingEmitsNothingMore) {
  StartTwoCards();
  ASSERT_EQ(set_maxspeed(2, 50000), 0);
  ASSERT_EQ(enable_handwheel(2, 10, 1), 0);
  auto ax = Sim().Axis(2);
  // At 1000 counts per second, 300 ms bring about 300 counts, or 3000 pulses at x10; the bound of
  // 2500 below leaves some margin. About 700 counts are still to come when the axis is switched
  // off.
  ASSERT_TRUE(Sim().Card(1).TurnHandwheelAt(1000.0, std::chrono::seconds(1)));
  Sim().Advance(std::chrono::milliseconds(300));
  EXPECT_GT(ax.PhysicalPosition(), 2500);
  ASSERT_EQ(enable_handwheel(2, 10, 0), 0);
  const int64_t at = ax.PhysicalPosition();
  // Runs past the end of the one-second turn (300 + 900 ms), so all the remaining counts arrive
  // while the axis must stand still.
  Sim().Advance(std::chrono::milliseconds(900));
  EXPECT_EQ(ax.PhysicalPosition(), at);
  // A later move runs with the user's range.
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(con_pmove(2, 100), 0);
  const std::vector<uint32_t> range = CallerWrites(mark, AxisRegister(2, kRange));
  ASSERT_EQ(range.size(), 1u);
  EXPECT_NE(range[0], 10u);
  // 10 is the range that following by handwheel writes, 4 the one the gear writes; neither may be
  // left over for an ordinary move.
  EXPECT_NE(range[0], 4u);
}

KVT_FORK_TEST(Handwheel, AStopEndsFollowingAndFreesTheAxis) {
  StartTwoCards();
  ASSERT_EQ(enable_handwheel(3, 10, 1), 0);
  EXPECT_EQ(con_pmove(3, 100), -1) << "a following axis takes no moves";
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(sudden_stop(3), 0);
  // sudden_stop alone does not clear the handwheel bit: the worker does so on a later pass, so the
  // clock has to run, and the writes are taken from any thread. The empty check must come first
  // because back() needs an element.
  ASSERT_TRUE(Sim().RunUntil(
      [&] {
        const std::vector<uint32_t> writes = ControlWrites(mark, 1);
        return !writes.empty() && (writes.back() & kHandwheelBit) == 0;
      },
      std::chrono::milliseconds(100)))
      << "the worker switches the stopped follower off";
  auto ax = Sim().Axis(3);
  const int64_t at = ax.PhysicalPosition();
  ASSERT_TRUE(Sim().Card(1).TurnHandwheel(10));
  EXPECT_EQ(ax.PhysicalPosition(), at);
  ASSERT_EQ(con_pmove(3, 100), 0) << get_last_err();
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(3) == 0; }, std::chrono::seconds(5)));
  // A new enable follows afresh.
  ASSERT_EQ(enable_handwheel(3, 10, 1), 0) << get_last_err();
  const int64_t again = ax.PhysicalPosition();
  ASSERT_TRUE(Sim().Card(1).TurnHandwheel(10));
  EXPECT_EQ(ax.PhysicalPosition() - again, 100);
  // Gives the worker time for several passes, so that a stop still pending from before would show
  // by ending this following.
  Sim().Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(ax.State(), kvtsim::Motion::Following) << "the earlier stop does not end the new following";

  // Stopped and enabled again before the worker's next pass: it follows afresh, and stays.
  ASSERT_EQ(sudden_stop(3), 0);
  // The clock is not advanced between the stop and this enable, so the worker has had no pass in
  // which to switch the old following off.
  ASSERT_EQ(enable_handwheel(3, 10, 1), 0) << get_last_err();
  EXPECT_EQ(ax.State(), kvtsim::Motion::Following);
  const int64_t third = ax.PhysicalPosition();
  ASSERT_TRUE(Sim().Card(1).TurnHandwheel(-3));
  EXPECT_EQ(ax.PhysicalPosition() - third, -30);
  Sim().Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(ax.State(), kvtsim::Motion::Following);
}

KVT_FORK_TEST(Handwheel, TheSecondFollowerOfACardGoesOnWhenTheFirstGoesOff) {
  StartTwoCards();
  ASSERT_EQ(enable_handwheel(2, 10, 1), 0);
  ASSERT_EQ(enable_handwheel(3, 10, 1), 0);
  // The numerator register is addressed per card, not per axis. A second follower can therefore
  // join only with the multiplier already in use, and x1 beside x10 is refused.
  EXPECT_EQ(enable_handwheel(4, 1, 1), -1) << "the card follows by x10";
  EXPECT_EQ(get_last_err(), ERR_MODE_CONFLICT);
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(enable_handwheel(2, 10, 0), 0);
  // The switch-off may write the control register or leave it alone; the loop only demands that no
  // write drops the bit while axis 3 still follows.
  for (const uint32_t v : ControlWrites(mark, 1)) EXPECT_NE(v & kHandwheelBit, 0u) << "the card's bit stays";
  const int64_t two = Sim().Axis(2).PhysicalPosition();
  const int64_t three = Sim().Axis(3).PhysicalPosition();
  ASSERT_TRUE(Sim().Card(1).TurnHandwheel(5));
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), two);
  EXPECT_EQ(Sim().Axis(3).PhysicalPosition() - three, 50);
  ASSERT_EQ(enable_handwheel(3, 10, 0), 0);
  // The mark dates from before the first switch-off, so only the last write is judged: it belongs
  // to axis 3, the card's last follower, and must clear the bit.
  const std::vector<uint32_t> last = ControlWrites(mark, 1);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back() & kHandwheelBit, 0u);
}

}  // namespace
