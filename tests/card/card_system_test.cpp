// Counts, axis and card maps, device index of a physical axis, rounding and the position table.
#include "card/card_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "card_test_support.h"

namespace {

// Checks the card and axis maps and the pulse position table on local objects, with no device
// opened. Setting the card and axis counts comes first, because the entry setters check most
// values against those counts. FillMaps does that whole sequence for the permuted case, while the
// other map tests set the counts by hand to reach partly filled states. Rounding is tested alone
// first, then through the position table, which turns a distance and a pulse size into whole
// pulses and clamps at the int32 limits.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

using kvttest::FillMaps;

// With both counts at zero, even the value 1 is above the upper limit, so the count-bound setters
// refuse it. SetChannel and the card's SetAxisCount have fixed limits of 1 to 4 and already work.
TEST(CardSystem, BeforeStartUpEverythingIsZeroAndOnlyRangeFreeSettersWork) {
  CCardSystem system;
  EXPECT_EQ(system.GetCardCount(), 0);
  EXPECT_EQ(system.GetAxisCount(), 0);
  // Entries are reachable for the full table of 16 axes while the axis count is still 0; the entry
  // lookup is bounded by table size, not by the count.
  for (int a = 1; a <= 16; ++a) {
    AxisMapEntry& e = *system.AxisEntry(a);
    EXPECT_EQ(e.SetPhysicalAxis(1), -1) << "axis " << a;
    EXPECT_EQ(e.SetLogicalAxis(1), -1) << "axis " << a;
    EXPECT_EQ(e.SetDeviceIndex(1), -1) << "axis " << a;
    EXPECT_EQ(e.SetCardNumber(1), -1) << "axis " << a;
    EXPECT_EQ(e.SetChannel(1), 0) << "axis " << a;
    EXPECT_EQ(e.GetPhysicalAxis(), 0);
    EXPECT_EQ(e.GetCardNumber(), 0);
  }
  for (int p = -1; p <= 17; ++p) EXPECT_EQ(system.DeviceIndexOf(p), -1) << "physical axis " << p;
  for (int c = 1; c <= 4; ++c) {
    CardMapEntry& e = *system.CardEntry(c);
    EXPECT_EQ(e.SetCardNumber(1), -1);
    EXPECT_EQ(e.SetDeviceIndex(1), -1);
    EXPECT_EQ(e.SetAxisCount(4), 0);
  }
  EXPECT_EQ(system.AxisEntry(0), nullptr);
  EXPECT_EQ(system.AxisEntry(17), nullptr);
  EXPECT_EQ(system.CardEntry(0), nullptr);
  EXPECT_EQ(system.CardEntry(5), nullptr);
}

TEST(CardSystem, CountsOutsideTheirRangesAreRefusedAndLeaveTheCounts) {
  CCardSystem system;
  ASSERT_EQ(system.SetCardCount(2), 0);
  ASSERT_EQ(system.SetAxisCount(8), 0);
  // The value 5 separates the two limits: too many cards (at most 4) but a legal axis count (at
  // most 16), hence -1 and 0.
  struct Case { int8_t n; int cardResult; int axisResult; };
  const Case cases[] = {{-1, -1, -1}, {5, -1, 0}, {17, -1, -1}, {-128, -1, -1}, {127, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(system.SetCardCount(c.n), c.cardResult) << "n " << int(c.n);
    EXPECT_EQ(system.GetCardCount(), 2) << "n " << int(c.n);
    // An accepted axis count would replace the 8 that later rows expect to find unchanged, so the
    // legal value is not applied.
    if (c.axisResult == 0) continue;
    EXPECT_EQ(system.SetAxisCount(c.n), c.axisResult) << "n " << int(c.n);
    EXPECT_EQ(system.GetAxisCount(), 8) << "n " << int(c.n);
  }
  // Both ends of each range are accepted, and zero is allowed even after a larger count was set.
  EXPECT_EQ(system.SetAxisCount(16), 0);
  EXPECT_EQ(system.SetAxisCount(0), 0);
  EXPECT_EQ(system.GetAxisCount(), 0);
  EXPECT_EQ(system.SetCardCount(4), 0);
  EXPECT_EQ(system.SetCardCount(0), 0);
}

TEST(CardSystem, EntrySettersCheckAgainstTheCountsAsTheyStand) {
  CCardSystem system;
  ASSERT_EQ(system.SetCardCount(2), 0);
  ASSERT_EQ(system.SetAxisCount(8), 0);
  AxisMapEntry& axis = *system.AxisEntry(3);
  CardMapEntry& card = *system.CardEntry(2);
  // Each setter gets both entries so that one function pointer type fits axis and card setters
  // alike; the lambdas capture nothing and therefore convert to it.
  struct Case { const char* name; int (*set)(AxisMapEntry&, CardMapEntry&, int8_t); int lo, hi; };
  const Case cases[] = {
      {"physical", [](AxisMapEntry& a, CardMapEntry&, int8_t v) { return a.SetPhysicalAxis(v); }, 1, 8},
      {"logical", [](AxisMapEntry& a, CardMapEntry&, int8_t v) { return a.SetLogicalAxis(v); }, 1, 8},
      {"channel", [](AxisMapEntry& a, CardMapEntry&, int8_t v) { return a.SetChannel(v); }, 1, 4},
      {"axis device", [](AxisMapEntry& a, CardMapEntry&, int8_t v) { return a.SetDeviceIndex(v); }, 1, 2},
      {"axis card", [](AxisMapEntry& a, CardMapEntry&, int8_t v) { return a.SetCardNumber(v); }, 1, 2},
      {"card number", [](AxisMapEntry&, CardMapEntry& c, int8_t v) { return c.SetCardNumber(v); }, 1, 2},
      {"card device", [](AxisMapEntry&, CardMapEntry& c, int8_t v) { return c.SetDeviceIndex(v); }, 1, 2},
      {"card axes", [](AxisMapEntry&, CardMapEntry& c, int8_t v) { return c.SetAxisCount(v); }, 1, 4},
  };
  for (const Case& c : cases) {
    // Values rise, so the last accepted one is the upper limit and refused ones follow it. With 8
    // axes, 8 is stored and 9 to 18 must not disturb it; the getter checks after the loops rely on
    // this order.
    for (int v = -2; v <= 18; ++v) {
      const int expected = v >= c.lo && v <= c.hi ? 0 : -1;
      EXPECT_EQ(c.set(axis, card, static_cast<int8_t>(v)), expected) << c.name << " value " << v;
    }
  }
  // Refused values left the last accepted ones in place.
  EXPECT_EQ(axis.GetPhysicalAxis(), 8);
  EXPECT_EQ(axis.GetLogicalAxis(), 8);
  EXPECT_EQ(axis.GetChannel(), 4);
  EXPECT_EQ(axis.GetDeviceIndex(), 2);
  EXPECT_EQ(axis.GetCardNumber(), 2);
  EXPECT_EQ(card.GetCardNumber(), 2);
  EXPECT_EQ(card.GetDeviceIndex(), 2);
  EXPECT_EQ(card.GetAxisCount(), 4);
}

TEST(CardSystem, PermutedSwitchNumbersPutLogicalAxesOnTheOtherDevice) {
  CCardSystem system;
  FillMaps(system, {2, 1});  // device 1 is card 2, device 2 is card 1
  EXPECT_EQ(system.CardEntry(1)->GetDeviceIndex(), 2);
  EXPECT_EQ(system.CardEntry(2)->GetDeviceIndex(), 1);
  for (int a = 1; a <= 8; ++a) {
    const AxisMapEntry& e = *system.AxisEntry(a);
    const int device = a <= 4 ? 2 : 1;
    // Logical axis 3 is on device 2: 4 * 1 + 2 + 1 = 7. Logical axis 6 is on device 1: 4 * 0 + 1 +
    // 1 = 2.
    EXPECT_EQ(e.GetPhysicalAxis(), 4 * (device - 1) + (a - 1) % 4 + 1) << "axis " << a;
    EXPECT_EQ(system.DeviceIndexOf(e.GetPhysicalAxis()), device) << "axis " << a;
    EXPECT_EQ(e.GetCardNumber(), a <= 4 ? 1 : 2) << "axis " << a;
  }
  EXPECT_EQ(system.DeviceIndexOf(9), -1);
  EXPECT_EQ(system.DeviceIndexOf(0), -1);
}

TEST(CardSystem, DeviceIndexOfDividesByCardOnesAxisCount) {
  CCardSystem system;
  ASSERT_EQ(system.SetCardCount(4), 0);
  ASSERT_EQ(system.SetAxisCount(16), 0);
  EXPECT_EQ(system.DeviceIndexOf(1), -1) << "card number 1 has no axis count yet";
  ASSERT_EQ(system.CardEntry(2)->SetAxisCount(4), 0);
  EXPECT_EQ(system.DeviceIndexOf(1), -1) << "only card number 1's count is used";
  ASSERT_EQ(system.CardEntry(1)->SetAxisCount(4), 0);
  // Indexed by physical axis, with 0 refused. The others follow (p - 1) / 4 + 1 in integer
  // division, so 4 gives 1 and 5 gives 2.
  const int expected[17] = {-1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  for (int p = 0; p <= 16; ++p) EXPECT_EQ(system.DeviceIndexOf(p), expected[p]) << "physical " << p;
  EXPECT_EQ(system.DeviceIndexOf(17), -1);
  // With two axes per card, axis 3 gives 2 / 2 + 1 = 2 and axis 16 gives 15 / 2 + 1 = 8. The
  // result is not limited to the card count of 4, so a caller can receive an index above it.
  ASSERT_EQ(system.CardEntry(1)->SetAxisCount(2), 0);
  EXPECT_EQ(system.DeviceIndexOf(3), 2);
  EXPECT_EQ(system.DeviceIndexOf(16), 8);
}

TEST(CardSystem, RoundHalfAwayKeepsTheLiteralRuleAndSaturates) {
  struct Case { double x; int32_t expected; };
  // Halves move away from zero, results beyond int32 clamp to the nearer limit, and NaN becomes 0.
  // The rows around 2147483646.5 and -2147483647.5 mark where rounding first reaches each limit.
  const Case cases[] = {
      {0.5, 1}, {-0.5, -1}, {-0.49, 0}, {2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-2.4999, -2},
      {0.0, 0}, {-0.0, 0}, {100.49999999999999, 100},
      // x + 0.5 is rounded to 1.0 in double arithmetic: the literal rule gives 1.
      {0.49999999999999994, 1},
      {2147483646.4, 2147483646}, {2147483646.5, kMax}, {2147483647.0, kMax}, {1e300, kMax},
      {-2147483647.4, -2147483647}, {-2147483647.5, kMin}, {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  // Hexfloat prints the exact double, so 0.49999999999999994 cannot be mistaken for 0.5 in a
  // failure message.
  for (const Case& c : cases)
    EXPECT_EQ(CCardSystem::RoundHalfAway(c.x), c.expected) << "x = " << std::hexfloat << c.x;
}

// Each call rounds its own distance before adding. Three moves of 100.4999... pulses give 300,
// where the unrounded sum is about 301.5; -2.5 then rounds to -3 and leaves 297.
TEST(PositionTable, AddsRoundedPulsesPerCall) {
  CPositionTable table;
  EXPECT_EQ(table.AddDistance(1, 1.005, 0.01), 0);
  EXPECT_EQ(table.Pulses(1), 100) << "1.005 / 0.01 is 100.4999...";
  EXPECT_EQ(table.AddDistance(1, 1.005, 0.01), 0);
  EXPECT_EQ(table.AddDistance(1, 1.005, 0.01), 0);
  EXPECT_EQ(table.Pulses(1), 300) << "rounded per call, not the exact sum";
  EXPECT_EQ(table.AddDistance(1, -2.5, 1.0), 0);
  EXPECT_EQ(table.Pulses(1), 297);
  // SetPosition replaces the stored value and rounds the same way: -7.25 / 0.5 = -14.5 becomes
  // -15.
  EXPECT_EQ(table.SetPosition(16, -7.25, 0.5), 0);
  EXPECT_EQ(table.Pulses(16), -15);
  EXPECT_EQ(table.SetPosition(1, 0.0, 1.0), 0);
  EXPECT_EQ(table.Pulses(1), 0);
  for (int a = 2; a <= 15; ++a) EXPECT_EQ(table.Pulses(a), 0) << "axis " << a;
}

TEST(PositionTable, NeverOverflowsAndIgnoresAxesOutsideTheTable) {
  CPositionTable table;
  // The second addition would already reach 4e9, so the total clamps, and the third must leave it
  // there. The excess is not remembered: one pulse back gives kMax - 1.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(table.AddDistance(2, 2e9, 1.0), 0);
  EXPECT_EQ(table.Pulses(2), kMax);
  ASSERT_EQ(table.AddDistance(2, -1.0, 1.0), 0);
  EXPECT_EQ(table.Pulses(2), kMax - 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(table.AddDistance(3, -2e9, 1.0), 0);
  EXPECT_EQ(table.Pulses(3), kMin);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A nonzero start shows that a NaN distance adds nothing, rather than resetting the axis; the
  // call still returns 0.
  ASSERT_EQ(table.AddDistance(4, 5.0, 1.0), 0);
  ASSERT_EQ(table.AddDistance(4, nan, 1.0), 0);
  ASSERT_EQ(table.AddDistance(4, 0.0, 0.0), 0);  // 0 / 0 is NaN
  EXPECT_EQ(table.Pulses(4), 5);
  ASSERT_EQ(table.SetPosition(5, 1.0, 0.0), 0);  // 1 / 0 saturates
  EXPECT_EQ(table.Pulses(5), kMax);
  // Pulses answers 0 for an axis outside 1 to 16, the same as for an axis at position zero; only
  // the other calls report the bad number. kMin also covers index arithmetic, where a plain axis -
  // 1 would overflow.
  for (int axis : {0, -1, 17, kMax, kMin}) {
    EXPECT_EQ(table.AddDistance(axis, 1.0, 1.0), -1) << "axis " << axis;
    EXPECT_EQ(table.SetPosition(axis, 1.0, 1.0), -1) << "axis " << axis;
    EXPECT_EQ(table.SyncFromCard(axis), -1) << "axis " << axis;
    EXPECT_EQ(table.Pulses(axis), 0) << "axis " << axis;
  }
}

// All threads add to the same axis, so an unprotected read-modify-write could drop updates and end
// below 20000. Each addition is exactly one pulse, which keeps rounding out of the total, and the
// joins come before the read.
TEST(PositionTable, AdditionsFromSeveralThreadsAreNotLost) {
  CPositionTable table;
  constexpr int kThreads = 4, kAdds = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kAdds; ++i) table.AddDistance(7, 1.0, 1.0);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(table.Pulses(7), kThreads * kAdds);
}

}  // namespace
