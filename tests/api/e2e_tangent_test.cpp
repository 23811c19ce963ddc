// Tangential (knife) following end to end through the exports on one simulated card under the
// virtual clock, in the default command mode: set_tan_flag(1) in a lookahead section makes axis
// 3 follow the XY heading of the contour. Checked on the card: axis 3's pulses against pulses per
// degree × the sum of the turns, each piece's turn against what it can carry, the spread of a
// 30 degree corner, the lift bit's clocks in the output history, a new SET_TAN_IO after a line,
// the first line's alignment, a pair naming the knife's axis refused. Each case in a fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;
using kvttest::StartOneCard;

constexpr auto kLongest = std::chrono::seconds(600);
constexpr double kStepClock = 1007.0;  // pulses/s of one speed count at range 1
constexpr double kCardHz = 33300000.0;
constexpr uint64_t kTickClocks = 33000;
constexpr double kPpd = 30.0;
constexpr double kKnifeSpeed = 2000.0;
constexpr int kKnife = 3;
constexpr double kPi = 3.14159265358979;

struct Line {
  int32_t dx, dy;
};

double Heading(const Line& l) {
  const double h = std::atan2(static_cast<double>(l.dy), static_cast<double>(l.dx)) * 180.0 / kPi;
  return h < 0 ? h + 360.0 : h;
}

double Wrap(double h) {
  if (h > 180.0) return h - 360.0;
  if (h < -180.0) return h + 360.0;
  return h;
}

// The sum of the knife's turns over the lines, from a start heading.
double TurnSum(const std::vector<Line>& lines, double start) {
  double sum = 0.0, last = start;
  for (const Line& l : lines) {
    sum += Wrap(Heading(l) - last);
    last = Heading(l);
  }
  return sum;
}

std::vector<Line> Polygon(int sides, double side, int loops) {
  std::vector<Line> out;
  for (int loop = 0; loop < loops; ++loop) {
    for (int i = 0; i < sides; ++i) {
      const double a = 2.0 * kPi * i / sides;
      out.push_back({static_cast<int32_t>(std::lround(side * std::cos(a))),
                     static_cast<int32_t>(std::lround(side * std::sin(a)))});
    }
  }
  return out;
}

bool RunUntilListEnd() { return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest); }

int64_t Position(int axis) { return Sim().Axis(axis).PhysicalPosition(); }

struct Options {
  double trim = 0.0;
  int liftBit = 1;
  int liftMs = 20;
};

// One followed section of lines: following switched on at its start.
void PlayFollowed(const std::vector<Line>& lines, const Options& o = {}) {
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(c_set_vector_profile(500, 5000, 20000), 0);
  ASSERT_EQ(c_set_max_accel(10000), 0);
  ASSERT_EQ(set_tan_io(1, o.liftBit, o.liftMs), 0);
  if (o.trim != 0.0) {
    ASSERT_EQ(set_tan_tune(o.trim), 0);
  }
  ASSERT_EQ(set_tan_flag(1), 0);
  for (const Line& l : lines) ASSERT_EQ(con_line2(1, l.dx, 2, l.dy), 0);
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
}

double EntrySpeed(const kvtsim::PacketEntry& e) {
  return e.range == 0 ? 0.0 : e.startSpeed * kStepClock / static_cast<double>(e.range);
}

// A motion packet as the card played it.
struct Piece {
  uint32_t px = 0, py = 0, knife = 0;
  double seconds = 0.0;  // the path's length over its speed
  uint64_t started = 0, finished = 0;
  bool knifeOnly = false;
};

std::vector<Piece> Pieces(uint64_t fromSeq = 0) {
  std::vector<Piece> out;
  for (const kvtsim::PacketRecord& p : Sim().Card(1).Packets()) {
    if (p.seq < fromSeq) continue;
    const kvtsim::DecodedPacket d = p.Decode();
    if (d.type != kvtsim::PacketType::Motion) continue;
    Piece s;
    double vx = 0.0, vy = 0.0;
    for (int i = 0; i < d.entryCount; ++i) {
      const kvtsim::PacketEntry& e = d.entries[i];
      if (e.channel == 1) s.px = e.pulses, vx = EntrySpeed(e);
      if (e.channel == 2) s.py = e.pulses, vy = EntrySpeed(e);
      if (e.channel == kKnife) s.knife = e.pulses;
    }
    const double v = std::hypot(vx, vy);
    s.seconds = v > 0.0 ? std::hypot(double(s.px), double(s.py)) / v : 0.0;
    s.knifeOnly = s.px == 0 && s.py == 0 && s.knife != 0;
    s.started = p.started;
    s.finished = p.finished;
    out.push_back(s);
  }
  return out;
}

// Closed polygons and a mixed contour: the path ends where it started, the knife's pulses are
// pulses per degree × the sum of the turns within one pulse, with and without a trim; each
// piece turns at most what it can carry.
TEST(TangentFollowing, ContoursTurnTheKnifeByTheSumOfTheirTurns) {
  struct Case {
    std::string name;
    std::vector<Line> lines;
    double trim;
  };
  std::vector<Line> mixed = {{3000, 0}, {2000, 1000}, {0, 2500}, {-1500, 300}, {-1200, -1800}, {-2300, -2000}};
  const std::vector<Case> cases = {
      {"dodecagon, 30 degree corners spread", Polygon(12, 3000, 2), 0.0},
      {"dodecagon with a trim", Polygon(12, 3000, 2), 2.5},
      {"hexagon, 60 degree corners in place", Polygon(6, 3000, 2), 0.0},
      {"square, 90 degree corners lifted", Polygon(4, 3000, 2), 0.0},
      {"mixed corners", mixed, -1.5},
  };
  for (const Case& c : cases) {
    kvttest::RunForked([&] {
      StartOneCard();
      Options o;
      o.trim = c.trim;
      PlayFollowed(c.lines, o);
      int64_t x = 0, y = 0;
      for (const Line& l : c.lines) x += l.dx, y += l.dy;
      EXPECT_EQ(Position(1), x) << c.name;
      EXPECT_EQ(Position(2), y) << c.name;
      const double turns = TurnSum(c.lines, 0.0) + c.trim;
      EXPECT_NEAR(static_cast<double>(Position(kKnife)), kPpd * turns, 1.0) << c.name << ": turns " << turns;
      double last = 0.0;
      EXPECT_EQ(get_tan_lastpos(&last), 0);
      EXPECT_NEAR(last, Heading(c.lines.back()), 1e-3) << c.name;
      int reported = 0;
      for (const Piece& p : Pieces()) {
        if (p.knifeOnly || p.knife == 0 || reported > 3) continue;
        // Speed counts round: a percent and a pulse of slack.
        if (p.knife > p.seconds * kKnifeSpeed * 1.01 + 2.0) {
          ADD_FAILURE() << c.name << ": a piece of " << p.seconds << " s turns " << p.knife;
          ++reported;
        }
      }
    });
  }
}

// A 30 degree corner over a line that lasts long enough: the 900 pulses spread over about
// 0.45 s of its pieces and none is turned in place.
TEST(TangentFollowing, AThirtyDegreeCornerSpreadsOverItsPieces) {
  kvttest::RunForked([] {
    StartOneCard();
    const std::vector<Line> lines = {{6000, 0}, {5196, 3000}};
    PlayFollowed(lines);
    const std::vector<Piece> pieces = Pieces();
    // The second line: the pieces after the first line's (120 steps).
    uint64_t first = kvtsim::kNotYet, last = 0;
    uint32_t sum = 0;
    int path = 0, knifeOnly = 0;
    for (const Piece& p : pieces) {
      if (p.knifeOnly) {
        ++knifeOnly;
        continue;
      }
      if (++path <= 120 || p.knife == 0) continue;
      sum += p.knife;
      first = std::min(first, p.started);
      last = std::max(last, p.finished);
    }
    EXPECT_EQ(knifeOnly, 2) << "only the first line's alignment turns in place";
    EXPECT_NEAR(sum, 900.0, 1.0);
    ASSERT_NE(first, kvtsim::kNotYet);
    EXPECT_GE((last - first) / kCardHz, 900.0 / kKnifeSpeed * 0.98) << "spread over the pieces";
  });
}

// The lift at a 120 degree corner with the default lift time: up, a wait for an idle FIFO plus
// 1500 ticks, the turn (3599 + 1 pulses), down, a wait, then the line.
TEST(TangentFollowing, TheLiftBitsClocksInTheOutputHistory) {
  kvttest::RunForked([] {
    StartOneCard();
    const std::vector<Line> lines = {{3000, 0}, {-1500, 2598}};
    Options o;
    o.liftMs = 1500;
    PlayFollowed(lines, o);
    // An output packet writes two words at one clock: the state after the last counts.
    std::vector<kvtsim::OutputRecord> changes;
    for (const kvtsim::OutputRecord& h : Sim().Card(1).OutputHistory()) {
      if (!changes.empty() && changes.back().clock == h.clock) {
        changes.back() = h;
      } else {
        changes.push_back(h);
      }
    }
    // Start-up's outputs, the first line's alignment lowering; then the corner lifts and lowers.
    ASSERT_EQ(changes.size(), 4u);
    const kvtsim::OutputRecord up = changes[2], down = changes[3];
    EXPECT_EQ(up.outputs & 1u, 1u) << "lifted (status 1)";
    EXPECT_EQ(down.outputs & 1u, 0u) << "lowered (status 0)";
    const std::vector<Piece> pieces = Pieces();
    uint64_t lineEnd = 0;
    int path = 0;
    std::vector<Piece> turns;
    uint64_t nextLine = kvtsim::kNotYet;
    for (const Piece& p : pieces) {
      if (p.knifeOnly) {
        if (path >= 60) turns.push_back(p);
        continue;
      }
      if (++path <= 60) {
        lineEnd = std::max(lineEnd, p.finished);
      } else {
        nextLine = std::min(nextLine, p.started);
      }
    }
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].knife, 3599u);
    EXPECT_EQ(turns[1].knife, 1u);
    EXPECT_GE(up.clock, lineEnd) << "lifted after the line";
    EXPECT_GE(turns[0].started, up.clock + 1500 * kTickClocks) << "the wait: idle plus 1500 ticks";
    EXPECT_GE(down.clock, turns[1].finished);
    EXPECT_GE(nextLine, down.clock + 1500 * kTickClocks) << "the delay after lowering";
    EXPECT_NEAR(static_cast<double>(Position(kKnife)), 120.0 * kPpd, 1.0);
  });
}

// SET_TAN_IO between two lines takes effect once the line before it has gone out: the lift at
// the next corner uses the new bit.
TEST(TangentFollowing, ANewLiftOutputTakesEffectAfterTheLine) {
  kvttest::RunForked([] {
    StartOneCard();
    ASSERT_EQ(open_list(), 0);
    ASSERT_EQ(start_lookahead(), 0);
    ASSERT_EQ(c_set_vector_profile(500, 5000, 20000), 0);
    ASSERT_EQ(c_set_max_accel(10000), 0);
    ASSERT_EQ(set_tan_io(1, 1, 20), 0);
    ASSERT_EQ(set_tan_flag(1), 0);
    ASSERT_EQ(con_line2(1, 3000, 2, 0), 0);
    ASSERT_EQ(con_line2(1, 0, 2, 3000), 0);  // lifts bit 1
    ASSERT_EQ(set_tan_io(1, 6, 20), 0);
    ASSERT_EQ(con_line2(1, -3000, 2, 0), 0);  // lifts bit 6
    ASSERT_EQ(end_lookahead(), 0);
    ASSERT_EQ(close_list(), 0);
    ASSERT_TRUE(RunUntilListEnd());
    // A lift is the set word (0xC3) naming the bit.
    int lifts1 = 0, lifts6 = 0;
    for (const kvtsim::OutputRecord& h : Sim().Card(1).OutputHistory()) {
      if ((h.word & 0xFF000000u) != 0xC3000000u) continue;
      lifts1 += (h.word & 1u) != 0 ? 1 : 0;
      lifts6 += (h.word & 0x20u) != 0 ? 1 : 0;
    }
    EXPECT_EQ(lifts1, 1) << "the first corner on bit 1";
    EXPECT_EQ(lifts6, 1) << "the second corner on bit 6";
    EXPECT_NEAR(static_cast<double>(Position(kKnife)), 180.0 * kPpd, 1.0);
  });
}

// The first line aligns the knife: at 60 degrees two turns (1798 + 1 of 1799.98) and the knife lowered,
// before the line's first piece; set_tan_initpos gives the heading it starts from.
TEST(TangentFollowing, TheFirstLineAlignsTheKnife) {
  struct Row {
    double initial;
    Line line;
  };
  const std::vector<Row> rows = {{0.0, {1500, 2598}}, {90.0, {1500, 2598}}, {0.0, {3000, 0}}};
  for (const Row& row : rows) {
    kvttest::RunForked([&] {
      StartOneCard();
      ASSERT_EQ(open_list(), 0);
      ASSERT_EQ(start_lookahead(), 0);
      ASSERT_EQ(c_set_vector_profile(500, 5000, 20000), 0);
      ASSERT_EQ(set_tan_io(1, 1, 20), 0);
      ASSERT_EQ(set_tan_initpos(row.initial, 0), 0);
      ASSERT_EQ(set_tan_flag(1), 0);
      ASSERT_EQ(con_line2(1, row.line.dx, 2, row.line.dy), 0);
      ASSERT_EQ(end_lookahead(), 0);
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(RunUntilListEnd());
      const std::vector<Piece> pieces = Pieces();
      ASSERT_GE(pieces.size(), 3u);
      EXPECT_TRUE(pieces[0].knifeOnly && pieces[1].knifeOnly) << row.initial;
      // The turn in whole pulses, less the one the second move turns.
      const auto whole = static_cast<int64_t>(std::trunc(Wrap(Heading(row.line) - row.initial) * kPpd));
      EXPECT_EQ(pieces[0].knife, static_cast<uint32_t>(std::llabs(whole - 1))) << row.initial;
      EXPECT_EQ(pieces[1].knife, 1u) << row.initial;
      for (size_t k = 2; k < pieces.size(); ++k) EXPECT_EQ(pieces[k].knife, 0u) << "piece " << k;
      const double expected = Wrap(Heading(row.line) - row.initial) * kPpd;
      EXPECT_NEAR(static_cast<double>(Position(kKnife) - 0), expected, 1.0) << row.initial;
    });
  }
}

// Following on, a line on a pair that names the knife's axis is refused with ERR_AXIS: the path
// does not move the knife's axis.
TEST(TangentFollowing, APairNamingTheKnifesAxisIsRefused) {
  kvttest::RunForked([] {
    StartOneCard();
    ASSERT_EQ(open_list(), 0);
    ASSERT_EQ(start_lookahead(), 0);
    ASSERT_EQ(set_tan_io(1, 1, 20), 0);
    ASSERT_EQ(set_tan_flag(1), 0);
    ASSERT_EQ(con_line2(1, 3000, 3, 2000), 0);
    ASSERT_EQ(end_lookahead(), 0);
    ASSERT_EQ(close_list(), 0);
    ASSERT_TRUE(RunUntilListEnd());
    EXPECT_EQ(get_last_err(), ERR_AXIS);
    EXPECT_EQ(Position(kKnife), 0);
    EXPECT_EQ(Position(1), 0);
  });
}

}  // namespace

namespace {

// A second list switches following on again: the first list's tangent mode does not outlive
// the follower's reset at open_list.
TEST(TangentFollowing, EveryListSwitchesFollowingOnAgain) {
  kvttest::RunForked([] {
    StartOneCard();
    const std::vector<Line> square = Polygon(4, 3000, 1);
    double expected = 0.0;
    for (int list = 0; list < 3; ++list) {
      double last = 0.0;
      ASSERT_EQ(get_tan_lastpos(&last), 0);
      expected += TurnSum(square, last);
      PlayFollowed(square);
      EXPECT_NEAR(static_cast<double>(Position(kKnife)), kPpd * expected, 1.0) << "list " << list;
    }
  });
}

}  // namespace

namespace {

// set_tan_map and set_tan_profile reach the follower through the hub: the knife turns at the new
// pulses per degree, no piece faster than the new high speed.
TEST(TangentFollowing, TheMapAndTheProfileComeFromTheExports) {
  kvttest::RunForked([] {
    StartOneCard();
    const double ppd = 10.0, high = 500.0;
    ASSERT_EQ(set_tan_map(ppd), 0);
    ASSERT_EQ(set_tan_profile(50, high, 10000), 0);
    const std::vector<Line> lines = Polygon(12, 3000, 1);
    PlayFollowed(lines);
    EXPECT_NEAR(static_cast<double>(Position(kKnife)), ppd * TurnSum(lines, 0.0), 1.0);
    for (const Piece& p : Pieces()) {
      if (p.knifeOnly) continue;
      EXPECT_LE(p.knife, p.seconds * high * 1.01 + 2.0) << "a piece of " << p.seconds << " s";
    }
  });
}

}  // namespace
