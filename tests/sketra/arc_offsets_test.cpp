// The kept arc shape: the same points bit for bit as flattening each arc anew, for repeats and
// for shapes that differ only in the sign of a zero.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "arc_flattening.h"
#include "arc_offsets.h"

namespace {

using sketra::Point2;

// A single kept object answers the whole table in order, so each answer may rest on what the row
// before left in it. For every row AppendArc flattens the arc about its real centre, and the
// offsets from Of, moved by that centre, must agree in count and in bits. Neighbouring rows
// therefore repeat a shape at a new centre or change just part of it.
struct ShapeCase {
  Point2 centre;
  double radius, start, sweep;
  bool withEnd;
};

TEST(ArcOffsets, RepeatsAndNewShapesGiveAppendArcsPoints) {
  const double kQuarter = sketra::kPi / 2;
  // Centre (-0.0, -0.0) makes a zero's sign visible: with start 0 the first y is -0.0 + 0.0 = 0.0,
  // with start -0.0 it is -0.0 + -0.0 = -0.0. Plain == would take the two as equal.
  const ShapeCase cases[] = {
      {{0, 0}, 1, 0, kQuarter, true},     {{5, -3}, 1, 0, kQuarter, true},   {{-0.0, -0.0}, 1, 0, kQuarter, true},
      {{-0.0, -0.0}, 1, -0.0, kQuarter, true}, {{1e6, 2e-6}, 1, -0.0, kQuarter, true}, {{2, 2}, 1, 0, kQuarter, false},
      {{2, 2}, 2.5, 0.3, -4.0, true},     {{7, 1}, 2.5, 0.3, -4.0, true},    {{0, 0}, 1e-3, 0, 2 * sketra::kPi, false},
      {{3, 3}, 1e-3, 0, 2 * sketra::kPi, false}, {{3, 3}, 1e9, 0.1, 2 * sketra::kPi, true}, {{0, 0}, 1, 0, kQuarter, true}};
  sketra::CArcOffsets kept;
  for (const ShapeCase& c : cases) {
    std::vector<Point2> want;
    sketra::AppendArc(c.centre, c.radius, c.start, c.sweep, c.withEnd, want);
    const std::vector<Point2>& offsets = kept.Of(c.radius, c.start, c.sweep, c.withEnd);
    ASSERT_EQ(offsets.size(), want.size()) << "radius " << c.radius << " start " << c.start << " sweep " << c.sweep;
    for (size_t i = 0; i < want.size(); ++i) {
      const Point2 got{c.centre.x + offsets[i].x, c.centre.y + offsets[i].y};
      ASSERT_EQ(std::bit_cast<uint64_t>(got.x), std::bit_cast<uint64_t>(want[i].x))
          << "point " << i << " of radius " << c.radius << " start " << c.start << " sweep " << c.sweep;
      ASSERT_EQ(std::bit_cast<uint64_t>(got.y), std::bit_cast<uint64_t>(want[i].y))
          << "point " << i << " of radius " << c.radius << " start " << c.start << " sweep " << c.sweep;
    }
  }
}

}  // namespace
