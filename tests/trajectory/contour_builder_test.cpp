// The segment ring and the contour builders without the card: the records every line and arc
// gives (codes, flags, exact sums), the ring's limits, wrap and count rebase, the cursor walk
// and its scans, and the contour backlash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "trajectory/contour_builder.h"
#include "trajectory/segment_ring.h"

namespace {

std::string Hex(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
  return text;
}

void Fresh() {
  ContourInit();
  SegmentRingInit();
}

std::vector<SegmentRecord> Drain() {
  std::vector<SegmentRecord> out;
  SegmentRecord r;
  while (SegmentRingPop(&r) == 1) out.push_back(r);
  return out;
}

// Builds one line to its end, emptying the ring after every call; the records in order.
std::vector<SegmentRecord> BuildLine(int32_t dx, int32_t dy, int kind, int* calls = nullptr) {
  std::vector<SegmentRecord> out;
  int n = 0;
  for (int r = 1; r == 1 && n < 1000000; ++n) {
    r = ContourLine2(dx, dy, kind);
    for (const SegmentRecord& rec : Drain()) out.push_back(rec);
  }
  if (calls != nullptr) *calls = n;
  return out;
}

std::vector<SegmentRecord> BuildArc(int32_t cx, int32_t cy, double angle) {
  std::vector<SegmentRecord> out;
  for (int r = 1, n = 0; r == 1 && n < 1000000; ++n) {
    r = ContourArc(cx, cy, angle);
    for (const SegmentRecord& rec : Drain()) out.push_back(rec);
  }
  return out;
}

struct LineCase {
  int32_t dx, dy;
  int64_t steps;
  std::vector<int32_t> firstStep;  // dx, dy, length of the first step
  std::vector<int32_t> lastStep;
};

std::string Describe(const LineCase& c) { return "line (" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + ")"; }

// Every line: COUNT, BEGIN, n steps adding up to it exactly, END; the section's first step is a
// plain step, a later line's a first step.
TEST(ContourBuilder, LinesAsATable) {
  const std::vector<LineCase> cases = {
      {74, 0, 1, {74, 0, 74}, {74, 0, 74}},
      {75, 0, 2, {38, 0, 38}, {37, 0, 37}},
      {1000, 0, 20, {50, 0, 50}, {50, 0, 50}},
      {0, 1000, 20, {0, 50, 50}, {0, 50, 50}},
      {-300, 400, 10, {-30, 40, 50}, {-30, 40, 50}},
      {3, -4, 1, {3, -4, 5}, {3, -4, 5}},
      {101, 0, 2, {51, 0, 51}, {50, 0, 50}},
  };
  for (const LineCase& c : cases) {
    for (int later = 0; later < 2; ++later) {
      Fresh();
      ASSERT_EQ(ContourStartLookahead(1, 2, 3), 0);
      if (later == 1) BuildLine(10, 10, CONTOUR_PLAIN_LINE);
      const std::vector<SegmentRecord> recs = BuildLine(c.dx, c.dy, CONTOUR_PLAIN_LINE);
      const std::string what = Describe(c) + (later ? " after another" : " first");
      ASSERT_EQ(recs.size(), static_cast<size_t>(c.steps + 3)) << what;
      EXPECT_EQ(recs[0].code, SEG_LINE_COUNT) << what;
      EXPECT_EQ(recs[0].dx, c.steps) << what;
      EXPECT_EQ(recs[1].code, SEG_LINE_BEGIN) << what;
      EXPECT_EQ(recs[1].dx, c.dx) << what;
      EXPECT_EQ(recs[1].dy, c.dy) << what;
      EXPECT_EQ(recs.back().code, SEG_LINE_END) << what;
      EXPECT_EQ(recs.back().dx, c.dx) << what;
      int64_t sx = 0, sy = 0;
      for (size_t i = 2; i + 1 < recs.size(); ++i) {
        const SegmentRecord& s = recs[i];
        const int32_t expectCode = i == 2 ? (later ? SEG_FIRST_STEP : SEG_STEP) : SEG_STEP;
        EXPECT_EQ(Hex(s.code), Hex(expectCode)) << what << " step " << i - 2;
        EXPECT_EQ(s.flags, i == 2 ? 0x11 : 0x01) << what << " step " << i - 2;
        EXPECT_EQ(s.speed, 0.0) << what;
        EXPECT_EQ(s.length, static_cast<int32_t>(std::sqrt(double(s.dx) * s.dx + double(s.dy) * s.dy))) << what;
        sx += s.dx;
        sy += s.dy;
      }
      EXPECT_EQ(sx, c.dx) << what;
      EXPECT_EQ(sy, c.dy) << what;
      EXPECT_EQ((std::vector<int32_t>{recs[2].dx, recs[2].dy, recs[2].length}), c.firstStep) << what;
      const SegmentRecord& last = recs[recs.size() - 2];
      EXPECT_EQ((std::vector<int32_t>{last.dx, last.dy, last.length}), c.lastStep) << what;
      for (const SegmentRecord& r : recs) {
        if (!IsStepType(r.code)) {
          EXPECT_EQ(r.flags, 0x01) << what << " " << Hex(r.code);
        }
      }
    }
  }
  Fresh();
  EXPECT_EQ(ContourLine2(0, 0, CONTOUR_PLAIN_LINE), 0);
  EXPECT_TRUE(SegmentRingIsEmpty());
}

TEST(ContourBuilder, ChordKindsCarryTheirFlags) {
  const struct {
    int kind;
    uint8_t first, other;
  } kinds[] = {{CONTOUR_PLAIN_LINE, 0x11, 0x01}, {CONTOUR_FIRST_CHORD, 0x17, 0x07}, {CONTOUR_LATER_CHORD, 0x06, 0x06}};
  for (const auto& k : kinds) {
    Fresh();
    const std::vector<SegmentRecord> recs = BuildLine(200, 0, k.kind);
    ASSERT_EQ(recs.size(), 7u) << "kind " << k.kind;
    EXPECT_EQ(recs[2].code, SEG_FIRST_STEP) << "kind " << k.kind;
    EXPECT_EQ(recs[2].flags, k.first) << "kind " << k.kind;
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(recs[i].flags, k.other) << "kind " << k.kind << " step " << i;
  }
}

struct ArcCase {
  int32_t cx, cy;
  double angle;
  int64_t chords;  // N + 1
};

// An arc is N + 1 equal chords, each a line of its own (one whose rounded end point equals the
// previous one stores nothing), every chord point within half a pulse of the exact one, and it
// ends at the rounded end point.
TEST(ContourBuilder, ArcsAsATable) {
  const std::vector<ArcCase> cases = {
      {-5, 0, 90.0, 46}, {-6, 0, 90.0, 91}, {-100, 0, 90.0, 91}, {0, 100, -90.0, 91}, {-100, 0, 0.5, 1},
      {-100, 0, 360.0, 361}, {70, 70, 45.0, 46}, {-5, -3, -30.0, 16},
  };
  for (const ArcCase& c : cases) {
    Fresh();
    const std::string what = "arc centre (" + std::to_string(c.cx) + ", " + std::to_string(c.cy) + ") angle " +
                             std::to_string(c.angle);
    const std::vector<SegmentRecord> recs = BuildArc(c.cx, c.cy, c.angle);
    EXPECT_EQ(theContourState.chordCount + 1, c.chords) << what;
    const double d = c.angle / 180.0 * 3.14159265 / static_cast<double>(c.chords);
    const double sx = -c.cx, sy = -c.cy;
    int64_t x = -c.cx, y = -c.cy;  // seen from the centre
    int counts = 0;
    for (const SegmentRecord& rec : recs) {
      if (rec.code == SEG_LINE_COUNT) ++counts;
      if (IsStepType(rec.code)) {
        x += rec.dx;
        y += rec.dy;
        if ((rec.flags & 0x10) != 0) {
          EXPECT_TRUE(counts == 1 && rec.code == SEG_FIRST_STEP && rec.flags == 0x17) << what;
        }
      }
      if (rec.code != SEG_LINE_END) continue;
      // The chord that ends here is the first whose rounded point is this one.
      bool near = false;
      for (int64_t k = 1; k <= c.chords && !near; ++k) {
        const double t = static_cast<double>(k) * d;
        near = std::fabs(x - (sx * std::cos(t) - sy * std::sin(t))) <= 0.5 + 1e-9 &&
               std::fabs(y - (sx * std::sin(t) + sy * std::cos(t))) <= 0.5 + 1e-9;
      }
      EXPECT_TRUE(near) << what << ": chord point (" << x << ", " << y << ") off the circle";
    }
    if (std::fabs(c.cx) + std::fabs(c.cy) >= 100) {
      EXPECT_EQ(counts, c.chords) << what;
    }
    const double end = static_cast<double>(c.chords) * d;
    EXPECT_EQ(x, std::lround(sx * std::cos(end) - sy * std::sin(end))) << what;
    EXPECT_EQ(y, std::lround(sx * std::sin(end) + sy * std::cos(end))) << what;
  }
}

// Popping k records between calls gives the same stream as a build whose ring never fills.
TEST(ContourBuilder, AFullRingResumesWhereItStopped) {
  auto build = [](int k) {
    Fresh();
    ContourStartLookahead(1, 2, 3);
    std::vector<SegmentRecord> out;
    auto take = [&](int n) {
      SegmentRecord r;
      for (int i = 0; (n < 0 || i < n) && SegmentRingPop(&r) == 1; ++i) out.push_back(r);
    };
    for (int r = 1; r == 1;) {
      r = ContourLine2(123456, -7890, CONTOUR_PLAIN_LINE);
      take(k);
    }
    for (int r = 1; r == 1;) {
      r = ContourArc(-3000, 100, 200.0);
      take(k);
    }
    take(-1);
    return out;
  };
  const std::vector<SegmentRecord> free = build(-1);
  ASSERT_GT(free.size(), 3000u);
  for (const int k : {1, 3, 7}) {
    const std::vector<SegmentRecord> constrained = build(k);
    ASSERT_EQ(constrained.size(), free.size()) << "popping " << k;
    for (size_t i = 0; i < free.size(); ++i) {
      const SegmentRecord& a = free[i];
      const SegmentRecord& b = constrained[i];
      if (a.code != b.code || a.dx != b.dx || a.dy != b.dy || a.length != b.length || a.flags != b.flags) {
        ADD_FAILURE() << "popping " << k << ": record " << i << " differs (" << Hex(a.code) << " " << a.dx << ","
                      << a.dy << " vs " << Hex(b.code) << " " << b.dx << "," << b.dy << ")";
        break;
      }
    }
  }
}

TEST(SegmentRing, LimitsWrapAndRebase) {
  Fresh();
  SegmentRecord r;
  EXPECT_EQ(SegmentRingPop(&r), 0);
  EXPECT_TRUE(SegmentRingIsEmpty());
  EXPECT_TRUE(LookaheadRingEmpty());
  const int32_t out[5] = {0x02000205, 1, 0xFF, 0, 0};
  int stored = 0;
  while (PushCommandSegment(out) == 0) ++stored;
  EXPECT_EQ(stored, 1999);
  EXPECT_EQ(SegmentRingFree(), 1u);
  EXPECT_TRUE(SegmentRingFull());
  EXPECT_EQ(PushSegment(SEG_STEP, 1, 0, 0, 1, 0.0, 1), -1);
  EXPECT_EQ(PushVertexMarker(1), 1);
  EXPECT_EQ(PushTangentSetting(0x00002C01, 0, 0, 0, 0, 1.5f), 1);
  EXPECT_EQ(ContourLine2(100, 0, CONTOUR_PLAIN_LINE), 1);
  EXPECT_EQ(ContourArc(-100, 0, 90.0), 1);
  EXPECT_EQ(ContourEndLookahead(), 1);
  EXPECT_EQ(SegmentRingFree(), 1u);
  // Wrap: the order holds across the end of the array.
  Fresh();
  int32_t next = 0, expect = 0;
  for (int round = 0; round < 3000; ++round) {
    const int32_t v[5] = {SEG_LINE_BEGIN, next++, 0, 0, 0};
    ASSERT_EQ(PushCommandSegment(v), 0);
    if (round % 3 != 0) {
      ASSERT_EQ(SegmentRingPop(&r), 1);
      ASSERT_EQ(r.dx, expect++) << "round " << round;
    }
  }
  while (SegmentRingPop(&r) == 1) ASSERT_EQ(r.dx, expect++);
  EXPECT_EQ(expect, next);
  // The counts rebase past 2^31 - 1 with the free places unchanged.
  Fresh();
  for (int i = 0; i < 5; ++i) PushVertexMarker(0);
  SegmentRingInjectCounts(0x7FFFFFFFu, 0x7FFFFFFFu - 5);
  EXPECT_EQ(SegmentRingFree(), 1995u);
  PushVertexMarker(0);
  EXPECT_EQ(theSegmentRing.pushed, 6u);
  EXPECT_EQ(theSegmentRing.popped, 0u);
  EXPECT_EQ(SegmentRingFree(), 1994u);
  ASSERT_EQ(SegmentRingPop(&r), 1);
  EXPECT_EQ(SegmentRingFree(), 1995u);
}

TEST(SegmentRing, CursorAndScans) {
  Fresh();
  // vertex(1), count, step A, begin, first step B, vertex(0), end
  PushVertexMarker(1);
  const int32_t count[5] = {SEG_LINE_COUNT, 1, 0, 0, 0};
  PushCommandSegment(count);
  PushSegment(SEG_STEP, 10, 0, 0, 0, 0.0, 0x11);
  const int32_t begin[5] = {SEG_LINE_BEGIN, 5, 5, 0, 0};
  PushCommandSegment(begin);
  PushSegment(SEG_FIRST_STEP, 0, 20, 0, 0, 0.0, 0x11);
  PushVertexMarker(0);
  PushSegment(SEG_END, 0, 0, 0, 0, 1e20, 1);
  EXPECT_EQ(SegmentRingPrev(SegmentRingReadIndex()), SegmentRingReadIndex());
  SegmentRingMoveCursor(-2);
  EXPECT_EQ(SegmentRingMoveCursor(-1), 1);
  EXPECT_EQ(SegmentRingGetCursor(), SegmentRingReadIndex());
  SegmentRingMoveCursor(2);
  EXPECT_EQ(SegmentRingMoveCursor(1), 1);
  EXPECT_EQ(SegmentRingGetCursor(), SegmentRingWriteIndex());
  // Forward: the vertex, step A, step B, vertex 0, the end, then the write index.
  SegmentRingMoveCursor(-2);
  SegmentRecord r;
  const int expectForward[] = {-1, 1, 1, -1, 1, 0};
  const int32_t expectCodes[] = {SEG_VERTEX, SEG_STEP, SEG_FIRST_STEP, SEG_VERTEX, SEG_END};
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(SegmentRingScanForward(&r), expectForward[i]) << "scan " << i;
    if (i < 5) {
      EXPECT_EQ(Hex(r.code), Hex(expectCodes[i])) << "scan " << i;
      EXPECT_EQ(SegmentRingNeighbour(1), static_cast<uint32_t>(i == 0 ? 0 : i == 1 ? 2 : i == 2 ? 4 : i == 3 ? 5 : 6));
    }
  }
  // Backward from the end: the end itself, then B with vertex 0 passed, then A, then the read
  // index with its vertex read but never returned.
  SegmentRingSetCursor(6);
  int32_t vertex = -1;
  ASSERT_EQ(SegmentRingScanBackward(&r, &vertex), 1);
  EXPECT_EQ(r.code, SEG_END);
  EXPECT_EQ(SegmentRingGetCursor(), 5u);
  ASSERT_EQ(SegmentRingScanBackward(&r, &vertex), 1);
  EXPECT_EQ(r.code, SEG_FIRST_STEP);
  EXPECT_EQ(vertex, 0);
  EXPECT_EQ(SegmentRingNeighbour(-1), 4u);
  ASSERT_EQ(SegmentRingScanBackward(&r, &vertex), 1);
  EXPECT_EQ(r.dx, 10);
  vertex = -1;
  EXPECT_EQ(SegmentRingScanBackward(&r, &vertex), 0);
  EXPECT_EQ(vertex, 1);
  EXPECT_EQ(SegmentRingScanBackward(&r, &vertex), 0);  // at the read index at once
}

struct BacklashCase {
  int32_t amount, spread;
  std::vector<int32_t> extra;  // what each step after the reversal adds (magnitude)
};

// After a reversal each step in the new direction carries one portion more until less than a
// portion remains; that step adds the rest and takes the new direction.
TEST(ContourBacklash, ReversalsAsATable) {
  const std::vector<BacklashCase> cases = {
      {100, 500, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
      {95, 500, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 5, 0}},
      {100, 30, {100, 0, 0}},
      {5, 500, {1, 1, 1, 1, 1, 0, 0}},
  };
  for (const BacklashCase& c : cases) {
    Fresh();
    SetAxisBacklash(1, c.amount, c.spread, 1);
    const std::string what = "amount " + std::to_string(c.amount) + " spread " + std::to_string(c.spread);
    int32_t out = 0;
    ASSERT_EQ(ApplyBacklash(1, 50, &out), 0);
    EXPECT_EQ(out, 50) << what << ": the first movement adds nothing";
    for (size_t i = 0; i < c.extra.size(); ++i) {
      ApplyBacklash(1, -50, &out);
      EXPECT_EQ(out, -50 - c.extra[i]) << what << " step " << i;
    }
    ApplyBacklash(1, 0, &out);
    EXPECT_EQ(out, 0) << what;
  }
  // A step back in the old direction adds nothing and keeps the compensation under way.
  Fresh();
  SetAxisBacklash(2, 100, 500, 1);
  int32_t out = 0;
  ApplyBacklash(2, 50, &out);
  ApplyBacklash(2, -50, &out);
  EXPECT_EQ(out, -60);
  ApplyBacklash(2, 50, &out);
  EXPECT_EQ(out, 50);
  ApplyBacklash(2, -50, &out);
  EXPECT_EQ(out, -60);
  EXPECT_EQ(ApplyBacklash(5, 7, &out), -1);
  EXPECT_EQ(out, 7);
  SetAxisBacklash(2, 0, -1, 0);
  ApplyBacklash(2, 50, &out);
  EXPECT_EQ(out, 50);
  // The stored steps carry it on the contour axes, with their length recomputed.
  Fresh();
  SetAxisBacklash(1, 100, 500, 1);
  ContourStartLookahead(1, 2, 3);
  BuildLine(100, 0, CONTOUR_PLAIN_LINE);
  const std::vector<SegmentRecord> back = BuildLine(-100, 0, CONTOUR_PLAIN_LINE);
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[2].dx, -60);
  EXPECT_EQ(back[2].length, 60);
  EXPECT_EQ(back[3].dx, -60);
}

}  // namespace
