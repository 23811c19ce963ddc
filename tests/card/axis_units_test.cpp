// Axis units: unit switching, unit-to-pulse and encoder conversions, encoder-mode register writes.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "card/axis_units.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The values 0 and 17 lie just outside the range 1 to 16. INT_MIN and INT_MAX catch range checks
// that do arithmetic on the axis first, since axis - 1 or axis + 1 would overflow there.
const int kBadAxes[] = {INT_MIN, -1, 0, 17, 100, INT_MAX};

// Units on with the unit for the axis, or off.
bool SwitchUnits(CAxisUnits& units, int axis, bool on, double unit) {
  units.SetUnitFlag(on ? 1 : 0);
  // The flag has to be on before this call, because SetUnit refuses a unit while units are off.
  // With on false the unit argument is ignored and the result is true.
  return !on || units.SetUnit(axis, unit) == 0;
}

TEST(AxisUnits, UnitIsRefusedWhileUnitsAreOff) {
  CAxisUnits units;
  EXPECT_EQ(units.GetUnit(1), 1.0);
  EXPECT_EQ(units.GetUnitFlag(1), 0);
  EXPECT_EQ(units.SetUnit(1, 0.01), -1);
  EXPECT_EQ(units.GetUnit(1), 1.0);
  EXPECT_EQ(units.SetUnitFlag(1), 0);
  // SetUnitFlag takes no axis, so the one call must show on the last axis as well.
  EXPECT_EQ(units.GetUnitFlag(16), 1);
  EXPECT_EQ(units.SetUnit(1, 0.01), 0);
  EXPECT_EQ(units.GetUnit(1), 0.01);
}

TEST(AxisUnits, SwitchingOffResetsEveryUnit) {
  CAxisUnits units;
  units.SetUnitFlag(5);  // any non-zero flag switches on
  // The sixteen units differ, 0.001 up to 0.016, so an axis that the switch-off misses shows up
  // with its own value.
  for (int axis = 1; axis <= 16; ++axis) ASSERT_EQ(units.SetUnit(axis, 0.001 * axis), 0) << "axis " << axis;
  units.SetUnitFlag(0);
  for (int axis = 1; axis <= 16; ++axis) {
    EXPECT_EQ(units.GetUnitFlag(axis), 0) << "axis " << axis;
    EXPECT_EQ(units.GetUnit(axis), 1.0) << "axis " << axis;
  }
  // Switching on again must not bring back the earlier units: axis 7 had 0.007 and has to start at
  // 1.0.
  units.SetUnitFlag(1);
  EXPECT_EQ(units.GetUnit(7), 1.0);
}

// A unit that is not a positive number would turn every later conversion into 0 or a saturated value.
TEST(AxisUnits, UnitMustBeAPositiveNumber) {
  CAxisUnits units;
  units.SetUnitFlag(1);
  ASSERT_EQ(units.SetUnit(2, 0.5), 0);
  // NaN needs a check of its own kind, because a comparison such as unit <= 0 is false for it and
  // would let it through. After each refusal the unit of 0.5 must still be in force.
  for (double bad : {0.0, -0.0, -0.5, kNaN, kInf, -kInf}) {
    EXPECT_EQ(units.SetUnit(2, bad), -1) << "unit " << bad;
    EXPECT_EQ(units.GetUnit(2), 0.5) << "unit " << bad;
  }
}

TEST(AxisUnits, UnitsToPulsesTable) {
  struct Case {
    bool on;
    double unit;
    double x;
    int32_t pulses;
  };
  // With units off the value is cut towards zero, so 2.7 gives 2 and -0.999 gives 0. With units on
  // it is divided by the unit and rounded, halves away from zero: -2.75 / 0.5 = -5.5 gives -6, and
  // 0.2 / 0.5 = 0.4 gives 0. NaN gives 0, and results beyond 32 bits stop at the nearest limit, as
  // 3e6 / 0.001 = 3e9 does.
  const Case cases[] = {
      {false, 1.0, 2.7, 2},   {false, 1.0, -2.7, -2}, {false, 1.0, 0.5, 0},   {false, 1.0, -0.999, 0},
      {true, 0.5, 2.7, 5},    {true, 0.5, -2.75, -6}, {true, 0.5, 0.25, 1},   {true, 0.5, -0.25, -1},
      {true, 0.5, 0.2, 0},    {true, 1.0, 2.5, 3},    {true, 1.0, -2.5, -3},  {true, 0.001, 1.0, 1000},
      {false, 1.0, kNaN, 0},  {true, 0.5, kNaN, 0},
      {false, 1.0, 3e9, INT32_MAX},    {false, 1.0, -3e9, INT32_MIN},
      {false, 1.0, kInf, INT32_MAX},   {false, 1.0, -kInf, INT32_MIN},
      {true, 0.001, 3e6, INT32_MAX},   {true, 0.001, -3e6, INT32_MIN},
      {true, 1.0, 2147483647.4, INT32_MAX}, {true, 1.0, -2147483648.4, INT32_MIN},
      {true, 0.5, kInf, INT32_MAX},
  };
  for (const Case& c : cases) {
    CAxisUnits units;
    ASSERT_TRUE(SwitchUnits(units, 3, c.on, c.unit));
    EXPECT_EQ(units.UnitsToPulses(3, c.x), c.pulses) << "on " << c.on << " unit " << c.unit << " x " << c.x;
  }
}

TEST(AxisUnits, ExactConversionsTable) {
  struct Case {
    bool on;
    double unit;
    double x;
    double toPulses;
    double toUnits;
  };
  // The same x goes through both directions: with unit 0.5, 2.7 becomes 2.7 / 0.5 = 5.4 pulses and
  // 2.7 * 0.5 = 1.35 units. There is neither rounding nor a limit here, so 1e300 passes unchanged.
  const Case cases[] = {
      {false, 1.0, 2.7, 2.7, 2.7},
      {true, 0.5, 2.7, 5.4, 1.35},
      {true, 0.25, -3.0, -12.0, -0.75},
      {true, 1.0, 1e300, 1e300, 1e300},
  };
  for (const Case& c : cases) {
    CAxisUnits units;
    ASSERT_TRUE(SwitchUnits(units, 4, c.on, c.unit));
    EXPECT_DOUBLE_EQ(units.UnitsToPulsesExact(4, c.x), c.toPulses) << "on " << c.on << " unit " << c.unit << " x " << c.x;
    EXPECT_DOUBLE_EQ(units.PulsesToUnitsExact(4, c.x), c.toUnits) << "on " << c.on << " unit " << c.unit << " x " << c.x;
  }
  CAxisUnits units;
  // A double holds the full 32-bit range exactly, so even the lowest count must come through
  // without loss.
  EXPECT_EQ(units.PulsesToUnits(1, INT32_MIN), -2147483648.0);
  units.SetUnitFlag(1);
  units.SetUnit(1, 0.5);
  EXPECT_EQ(units.PulsesToUnits(1, 3), 1.5);
  EXPECT_EQ(units.PulsesToUnits(2, 3), 3.0);  // other axes keep the unit 1.0
}

TEST(AxisUnits, EncoderToPulsesTable) {
  struct Case {
    int32_t encThread;
    int32_t stepsPr;
    int32_t multiplier;
    int32_t counts;
    int32_t pulses;
  };
  // The expected value is counts * steps / (lines * multiplier), rounded with halves away from
  // zero: -6 * 10000 / 40000 = -1.5 gives -2, and 1 count gives 0.25 and so 0. The product exceeds
  // 32 bits in the saturation rows and needs a wider intermediate. Zero steps are no divisor, so
  // they give 0 pulses.
  const Case cases[] = {
      {10000, 10000, 4, 1000, 250}, {10000, 10000, 4, -6, -2},  {10000, 10000, 4, 6, 2},
      {10000, 10000, 4, 2, 1},      {10000, 10000, 4, 1, 0},    {10000, 10000, 1, 7, 7},
      {2500, 10000, 4, 9, 9},       {1000, 3000, 1, -5, -15},   {-10000, 10000, 1, 5, -5},
      {10000, 0, 4, 1000, 0},
      // Zero divisors leave the counts unscaled.
      {0, 10000, 4, 1000, 1000},    {10000, 10000, 0, -77, -77}, {0, 0, 0, 12, 12},
      // Saturation.
      {1000, 8000, 4, INT32_MAX, INT32_MAX}, {1000, 8000, 4, INT32_MIN, INT32_MIN},
      {1, INT32_MAX, 1, 1000000, INT32_MAX},
  };
  for (const Case& c : cases) {
    CAxisUnits units;
    units.SetEncThread(5, c.encThread);
    units.SetStepsPr(5, c.stepsPr);
    units.SetEncoderMode(5, 0, c.multiplier);
    EXPECT_EQ(units.EncoderToPulses(5, c.counts), c.pulses)
        << "lines " << c.encThread << " steps " << c.stepsPr << " mult " << c.multiplier << " counts " << c.counts;
    // The user unit has no part in this conversion: a unit of 0.01 must leave the pulses as they
    // were.
    units.SetUnitFlag(1);
    units.SetUnit(5, 0.01);
    EXPECT_EQ(units.EncoderToPulses(5, c.counts), c.pulses) << "units on, counts " << c.counts;
  }
}

struct ModeWrite {
  int axis;
  int regIndex;
  int32_t value;
  uint32_t mask;
};
// The recorder is a plain function without access to a test's locals, so its record lives at
// namespace scope. It outlasts a single test, and each test that uses it has to clear it first.
std::vector<ModeWrite> modeWrites;
void RecordModeWrite(int axis, int regIndex, int32_t value, uint32_t mask) {
  modeWrites.push_back({axis, regIndex, value, mask});
}

TEST(AxisUnits, EncoderModeWritesOnlyBits16And17) {
  struct Case {
    int flag;
    int32_t multiplier;
    int32_t bits;
  };
  // The flag controls bit 17 and the multiplier bit 16: 4 sets it and 1 leaves it clear. Flag 1
  // with multiplier 4 therefore gives 0x20000 + 0x10000 = 0x30000.
  const Case cases[] = {{1, 1, 0x20000}, {0, 4, 0x10000}, {1, 4, 0x30000}, {0, 1, 0}};
  for (const Case& c : cases) {
    modeWrites.clear();
    CAxisUnits units;
    units.SetRegisterWriter(&RecordModeWrite);
    EXPECT_EQ(units.SetEncoderMode(6, c.flag, c.multiplier), 0);
    EXPECT_EQ(units.GetEncoderMultiplier(6), c.multiplier);
    ASSERT_EQ(modeWrites.size(), 1u) << "flag " << c.flag << " mult " << c.multiplier;
    EXPECT_EQ(modeWrites[0].axis, 6);
    EXPECT_EQ(modeWrites[0].regIndex, 14);
    EXPECT_EQ(modeWrites[0].value, c.bits) << "flag " << c.flag << " mult " << c.multiplier;
    // The mask names both bits even when the value is 0, so it does not depend on which of them
    // are set.
    EXPECT_EQ(modeWrites[0].mask, 0x30000u);
  }
}

TEST(AxisUnits, EncoderScalingDefaultsAndSetters) {
  CAxisUnits units;
  EXPECT_EQ(units.GetEncThread(16), 10000);
  EXPECT_EQ(units.GetStepsPr(16), 10000);
  EXPECT_EQ(units.GetEncoderMultiplier(16), 4);
  EXPECT_EQ(units.SetEncThread(16, 2000), 0);
  EXPECT_EQ(units.SetStepsPr(16, 400), 0);
  EXPECT_EQ(units.GetEncThread(16), 2000);
  EXPECT_EQ(units.GetStepsPr(16), 400);
  // The neighbour of the changed axis keeps its default, which would expose an index that is off
  // by one.
  EXPECT_EQ(units.GetEncThread(15), 10000);
  // Without a register writer the multiplier is still stored.
  EXPECT_EQ(units.SetEncoderMode(16, 1, 1), 0);
  EXPECT_EQ(units.GetEncoderMultiplier(16), 1);
}

TEST(AxisUnits, AxesOutsideOneToSixteenTouchNothing) {
  modeWrites.clear();
  CAxisUnits units;
  units.SetRegisterWriter(&RecordModeWrite);
  units.SetUnitFlag(1);
  for (int axis : kBadAxes) {
    EXPECT_EQ(units.SetUnit(axis, 0.5), -1) << "axis " << axis;
    EXPECT_EQ(units.SetEncThread(axis, 1), -1) << "axis " << axis;
    EXPECT_EQ(units.SetStepsPr(axis, 1), -1) << "axis " << axis;
    EXPECT_EQ(units.SetEncoderMode(axis, 1, 1), -1) << "axis " << axis;
    EXPECT_EQ(units.GetUnitFlag(axis), 0) << "axis " << axis;
    EXPECT_EQ(units.GetUnit(axis), 1.0) << "axis " << axis;
    EXPECT_EQ(units.GetEncThread(axis), 10000) << "axis " << axis;
    EXPECT_EQ(units.GetStepsPr(axis), 10000) << "axis " << axis;
    EXPECT_EQ(units.GetEncoderMultiplier(axis), 4) << "axis " << axis;
    // A bad axis is converted as if units were off, although the flag is on: 2.7 is cut to 2,
    // where a unit of 1.0 with units on would round it to 3.
    EXPECT_EQ(units.UnitsToPulses(axis, 2.7), 2) << "axis " << axis;
    EXPECT_EQ(units.UnitsToPulsesExact(axis, 2.7), 2.7) << "axis " << axis;
    EXPECT_EQ(units.PulsesToUnits(axis, 3), 3.0) << "axis " << axis;
    EXPECT_EQ(units.PulsesToUnitsExact(axis, 2.5), 2.5) << "axis " << axis;
    // The default scaling is not applied either; 10000 lines, 10000 steps and multiplier 4 would
    // turn 9 counts into 2.
    EXPECT_EQ(units.EncoderToPulses(axis, 9), 9) << "axis " << axis;
  }
  EXPECT_TRUE(modeWrites.empty());
  // None of the refused writes of 1 may have landed in the slot of a valid axis.
  for (int axis = 1; axis <= 16; ++axis) EXPECT_EQ(units.GetEncThread(axis), 10000) << "axis " << axis;
}

// Caller threads switch units while the worker converts; every answer is that of units off or on.
TEST(AxisUnits, ConcurrentSwitchingAndConverting) {
  CAxisUnits units;
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::thread worker([&] {
    while (!stop.load()) {
      const int32_t p = units.UnitsToPulses(1, 10.0);
      // The caller switches on and sets the unit in two calls, so the worker may also meet units
      // on with unit 1.0. That gives 10 like units off, while 0.25 gives 10 / 0.25 = 40. Each
      // answer is judged alone, because the state may change between the two queries.
      if (p != 10 && p != 40) odd.fetch_add(1);
      const double u = units.GetUnit(1);
      if (u != 1.0 && u != 0.25) odd.fetch_add(1);
    }
  });
  std::thread caller([&] {
    for (int i = 0; i < 20000; ++i) {
      units.SetUnitFlag(1);
      units.SetUnit(1, 0.25);
      units.SetUnitFlag(0);
    }
  });
  // The caller is joined first so that the worker keeps converting during all the switching. The
  // stop flag must be set before the worker is joined, or its loop would not end.
  caller.join();
  stop.store(true);
  worker.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(units.GetUnit(1), 1.0);
}

}  // namespace
