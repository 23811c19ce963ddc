// Arc flattening: segment counts, sagittas, exact end points and the turn of a bulge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "arc_flattening.h"

namespace {

using sketra::AppendArc;
using sketra::AppendBulge;
using sketra::ArcSegmentCount;
using sketra::Point2;

constexpr double kRoundOff = 1e-9;  // drawing units

// How far the chord between two points of a circle lies from the circle.
double Sagitta(double r, Point2 a, Point2 b) {
  const double half = std::hypot(b.x - a.x, b.y - a.y) / 2.0;
  return r - std::sqrt(std::max(0.0, r * r - half * half));
}

struct ArcCase {
  double radius, startDeg, sweepDeg;
};

const ArcCase kArcs[] = {
    {0.001, 0, 360}, {0.005, 10, 90}, {0.5, 0, 360}, {5, 30, 90},   {5, -90, 180},
    {10, 0, 1},      {100, 45, -270}, {1e3, 0, 360}, {2.5, 0, 0.1}, {50, 359, 2},
};

TEST(ArcFlattening, EverySagittaWithinTheLimitAndEndsExact) {
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " start " << c.startDeg << " sweep " << c.sweepDeg);
    const double start = c.startDeg * sketra::kPi / 180.0, sweep = c.sweepDeg * sketra::kPi / 180.0;
    std::vector<Point2> pts;
    const Point2 centre{3.0, -4.0};
    AppendArc(centre, c.radius, start, sweep, true, pts);
    const int n = ArcSegmentCount(c.radius, sweep);
    // The extremes the arc passes split it: up to four more points.
    ASSERT_GE(pts.size(), static_cast<size_t>(n) + 1);
    ASSERT_LE(pts.size(), std::min<size_t>(static_cast<size_t>(n) + 5, sketra::kMaxSegmentsPerArc + 1));
    EXPECT_GE(n, std::ceil(4 * std::fabs(c.sweepDeg) / 360.0 - 1e-9)) << "fewer than 4 segments a turn";
    EXPECT_EQ(pts.front().x, centre.x + c.radius * std::cos(start));
    EXPECT_EQ(pts.front().y, centre.y + c.radius * std::sin(start));
    EXPECT_EQ(pts.back().x, centre.x + c.radius * std::cos(start + sweep));
    EXPECT_EQ(pts.back().y, centre.y + c.radius * std::sin(start + sweep));
    for (size_t i = 1; i < pts.size(); ++i) {
      ASSERT_LE(Sagitta(c.radius, pts[i - 1], pts[i]), sketra::kMaxSagitta + kRoundOff) << "segment " << i;
    }
  }
}

TEST(ArcFlattening, TheExtremesAreVertices) {
  // From 30 to 300 degrees: 90, 180 and 270 are passed; a half circle by bulge has its apex.
  std::vector<Point2> pts;
  AppendArc({1, 1}, 2, 30 * sketra::kPi / 180, 270 * sketra::kPi / 180, true, pts);
  auto has = [&](Point2 p) {
    for (const Point2& q : pts) {
      if (std::fabs(q.x - p.x) < 1e-12 && std::fabs(q.y - p.y) < 1e-12) return true;
    }
    return false;
  };
  EXPECT_TRUE(has({1, 3}));
  EXPECT_TRUE(has({-1, 1}));
  EXPECT_TRUE(has({1, -1}));
  EXPECT_FALSE(has({3, 1})) << "0 degrees is not on the arc";
  pts.clear();
  AppendBulge({0, 0}, {10, 0}, 1.0, pts);
  EXPECT_TRUE(has({5, -5})) << "the apex of the half circle";
  // A huge radius at the cap still gives at most the cap.
  pts.clear();
  AppendArc({0, 0}, 1e9, 0.1, 2 * sketra::kPi, true, pts);
  EXPECT_LE(pts.size(), static_cast<size_t>(sketra::kMaxSegmentsPerArc) + 1);
}

TEST(ArcFlattening, SegmentCountIsBounded) {
  EXPECT_EQ(ArcSegmentCount(1e9, 2 * sketra::kPi), sketra::kMaxSegmentsPerArc);
  EXPECT_EQ(ArcSegmentCount(1e-6, 2 * sketra::kPi), sketra::kMinSegmentsPerCircle);
  EXPECT_EQ(ArcSegmentCount(NAN, 1.0), 1);
  EXPECT_EQ(ArcSegmentCount(1.0, INFINITY), 1);
  EXPECT_EQ(ArcSegmentCount(-1.0, 1.0), 1);
}

struct BulgeCase {
  double bulge;
  int side;  // sign of y of the inner points for a chord from (0,0) to (10,0)
};

TEST(ArcFlattening, TheBulgeSignTurnsTheArc) {
  // A positive bulge turns counter-clockwise: going east, the arc lies to the south.
  const BulgeCase cases[] = {{1.0, -1}, {-1.0, 1}, {0.25, -1}, {-0.25, 1}, {3.0, -1}};
  for (const BulgeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bulge " << c.bulge);
    std::vector<Point2> pts;
    AppendBulge({0, 0}, {10, 0}, c.bulge, pts);
    ASSERT_FALSE(pts.empty());
    const double sweep = 4 * std::atan(c.bulge);
    const double r = 10 * (1 + c.bulge * c.bulge) / (4 * std::fabs(c.bulge));
    double depth = 0.0;
    Point2 prev{0, 0};
    for (const Point2& p : pts) {
      EXPECT_GT(p.y * c.side, 0.0) << p.x << "," << p.y;
      depth = std::max(depth, std::fabs(p.y));
      EXPECT_LE(Sagitta(r, prev, p), sketra::kMaxSagitta + kRoundOff);
      prev = p;
    }
    EXPECT_LE(Sagitta(r, prev, {10, 0}), sketra::kMaxSagitta + kRoundOff);
    // The arc's depth is the bulge's sagitta |b| * chord / 2, less at most the flattening.
    const double arcDepth = std::fabs(c.bulge) * 5.0;
    EXPECT_LE(depth, arcDepth + kRoundOff);
    EXPECT_GE(depth, arcDepth - sketra::kMaxSagitta) << "sweep " << sweep;
  }
}

TEST(ArcFlattening, DegenerateBulgesStayStraight) {
  const struct {
    Point2 a, b;
    double bulge;
  } cases[] = {{{0, 0}, {10, 0}, 0.0}, {{1, 1}, {1, 1}, 1.0}, {{0, 0}, {1e308, 0}, 1e300}, {{0, 0}, {1, 0}, NAN}};
  for (const auto& c : cases) {
    std::vector<Point2> pts;
    AppendBulge(c.a, c.b, c.bulge, pts);
    EXPECT_TRUE(pts.empty()) << "bulge " << c.bulge << " chord to " << c.b.x;
  }
}

}  // namespace

#include <charconv>
#include <cstdio>
#include <random>

#include "dxf_pairs.h"

namespace {

// The reader's numbers are exactly what from_chars reads, the short decimal path included.
TEST(DxfNumbers, ReadAsFromCharsWouldReadThem) {
  std::vector<std::string> texts = {"0", "-0.0", "1.", ".5", "-.25", "10.000000", "123456789012345", "1234567890123456",
                                    "0.1", "0.3", "-2.675", "1e3", "1E-3", "99999999999999.9", "0.000000000000001"};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-1e9, 1e9);
  for (int i = 0; i < 20000; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, i % 2 ? "%.6f" : "%.3f", value(rng) / (1 + i % 1000));
    texts.push_back(buf);
  }
  for (const std::string& t : texts) {
    double expected = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
    ASSERT_EQ(r.ec, std::errc()) << t;
    const std::optional<double> got = sketra::ReadDouble(t);
    ASSERT_TRUE(got.has_value()) << t;
    ASSERT_EQ(*got, expected) << t;
    ASSERT_EQ(std::signbit(*got), std::signbit(expected)) << t;
  }
  for (const char* bad : {"", "-", ".", "+", "++1", "1..2", "--1", "1-", "0x10", "1,5", "nan", "inf", "1e400"}) {
    EXPECT_FALSE(sketra::ReadDouble(bad).has_value()) << bad;
  }
  EXPECT_EQ(sketra::ReadDouble(" +2.5 \r"), 2.5);
  EXPECT_EQ(sketra::ReadInt("  70 "), 70);
  EXPECT_FALSE(sketra::ReadInt("7.0").has_value());
}

}  // namespace
