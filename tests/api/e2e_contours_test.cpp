// Lookahead contours end to end through the exports on one simulated card under the virtual
// clock, in the default command mode: lines and arcs of a lookahead section become card 1's FIFO
// packets with planned corner speeds; checked on the packets (pulses, speeds, marks, clocks) and
// on the axes' end positions; stops, pause and settings inside a section. Each case in a fresh
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;
using kvttest::StartOneCard;

constexpr auto kLongest = std::chrono::seconds(600);
constexpr double kStepClock = 1007.0;  // pulses/s of one speed count at range 1
constexpr double kCardHz = 33300000.0;

struct Profile {
  double low = 500.0;
  double high = 5000.0;
  double accel = 20000.0;
  double corner = 10000.0;
};

// One released step as the card got it: its pulses per axis (signed by the axis's end
// position change is not known per packet, so magnitudes), its vector speed and clocks.
struct Step {
  uint32_t px = 0, py = 0;
  double speed = 0.0;  // from the entries' speed counts
  double speedStep = 0.0;
  bool first = false;
  uint64_t started = 0, finished = 0;
  size_t seq = 0;
};

double EntrySpeed(const kvtsim::PacketEntry& e) {
  return e.range == 0 ? 0.0 : e.startSpeed * kStepClock / static_cast<double>(e.range);
}

std::vector<Step> Steps() {
  std::vector<Step> out;
  for (const kvtsim::PacketRecord& p : Sim().Card(1).Packets()) {
    const kvtsim::DecodedPacket d = p.Decode();
    if (d.type != kvtsim::PacketType::Motion) continue;
    Step s;
    double sq = 0.0;
    for (int i = 0; i < d.entryCount; ++i) {
      const kvtsim::PacketEntry& e = d.entries[i];
      if (e.channel == 1) s.px = e.pulses;
      if (e.channel == 2) s.py = e.pulses;
      sq += EntrySpeed(e) * EntrySpeed(e);
      s.speedStep = std::max(s.speedStep, e.range == 0 ? 0.0 : kStepClock / e.range);
    }
    s.speed = std::sqrt(sq);
    s.first = d.firstSlice;
    s.started = p.started;
    s.finished = p.finished;
    s.seq = p.seq;
    out.push_back(s);
  }
  return out;
}

bool RunUntilListEnd() { return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest); }

int64_t Position(int axis) { return Sim().Axis(axis).PhysicalPosition(); }

void OpenSection(const Profile& p) {
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(c_set_vector_profile(p.low, p.high, p.accel), 0);
  ASSERT_EQ(c_set_max_accel(p.corner), 0);
}

void CloseSection() {
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
}

// The lines of a contour in ring units; the steps each cuts into.
struct Line {
  int32_t dx, dy;
};

int64_t StepsOf(const Line& l) {
  const double n = std::trunc(std::sqrt(double(l.dx) * l.dx + double(l.dy) * l.dy) / 50.0 + 0.5);
  return l.dx == 0 && l.dy == 0 ? 0 : std::max<int64_t>(1, static_cast<int64_t>(n));
}

// What every contour keeps to, from card 1's packets: a first step at the low speed, the last at
// most at it, between two steps no change beyond the acceleration over the longer of their
// lengths (one card speed step of tolerance), and no corner step above the corner speed.
struct Limits {
  Profile profile;
  double cornerSpeed = 0.0;  // 0: no corner in the contour has a limit below the high speed
};

double Tolerance(const Step& a, const Step& b) { return std::max(a.speedStep, b.speedStep) + 1e-6; }

double Length(const Step& s) { return std::sqrt(double(s.px) * s.px + double(s.py) * s.py); }

void ExpectWithinLimits(const std::vector<Step>& steps, const Limits& k, const std::string& what) {
  ASSERT_FALSE(steps.empty()) << what;
  EXPECT_NEAR(steps.front().speed, k.profile.low, steps.front().speedStep + 1e-6) << what << ": first step";
  EXPECT_LE(steps.back().speed, k.profile.low + steps.back().speedStep + 1e-6) << what << ": last step";
  int reported = 0;
  for (size_t i = 0; i < steps.size() && reported < 5; ++i) {
    const Step& s = steps[i];
    if (s.speed > k.profile.high + s.speedStep + 1e-6) {
      ADD_FAILURE() << what << ": step " << i << " at " << s.speed << " above the high speed";
      ++reported;
    }
    if (i > 0 && s.first && k.cornerSpeed > 0.0 && s.speed > k.cornerSpeed + s.speedStep + 1e-6) {
      ADD_FAILURE() << what << ": corner step " << i << " at " << s.speed << " above " << k.cornerSpeed;
      ++reported;
    }
    if (i == 0) continue;
    const Step& r = steps[i - 1];
    const double l = std::max(Length(r), Length(s));
    const double v = std::max(r.speed, s.speed) + Tolerance(r, s);
    const double change = std::fabs(s.speed * s.speed - r.speed * r.speed);
    const double allowed = 2.0 * k.profile.accel * l + 2.0 * v * Tolerance(r, s);
    if (change > allowed) {
      ADD_FAILURE() << what << ": steps " << i - 1 << " -> " << i << ": " << r.speed << " -> " << s.speed << " over "
                    << l << " exceeds the acceleration";
      ++reported;
    }
  }
}

struct ContourCase {
  std::string name;
  std::vector<Line> lines;
  double cornerSpeed;
  Profile profile = {};
};

std::vector<Line> Polygon(int sides, int32_t side) {
  std::vector<Line> out;
  const Line turns[4] = {{side, 0}, {0, side}, {-side, 0}, {0, -side}};
  for (int i = 0; i < sides; ++i) out.push_back(turns[i % 4]);
  return out;
}

std::vector<Line> Zigzag(int count, int32_t size) {
  std::vector<Line> out;
  for (int i = 0; i < count; ++i) out.push_back(i % 2 == 0 ? Line{size, 0} : Line{0, size});
  return out;
}

// Lines played as one contour end at the sum of their (truncated) lines, one packet a step, at
// the planned speeds; SEG_END never reaches the card.
TEST(Contours, LineContoursPlayToTheirEndsWithinTheirLimits) {
  const Profile defaults;
  const double rightAngle = 0.1 * defaults.corner / std::sqrt(2.0);
  const std::vector<ContourCase> cases = {
      {"90-degree polygon", Polygon(9, 1000), rightAngle},
      {"reversal", {{1000, 0}, {-1000, 0}, {600, 0}}, 0.1 * defaults.corner / 2.0},
      {"polyline of 5-pulse segments", Zigzag(1200, 5), rightAngle},
      {"short section", {{120, 0}, {0, 80}}, rightAngle},
      {"longer than the ring", {{150000, 0}, {0, -2000}}, rightAngle},
      {"window wrapped", Polygon(30, 3000), rightAngle},
      // 700 records hold 175 such lines, 875 pulses: less than the 2500 pulses it takes to stop.
      {"straight polyline of 5-pulse segments", std::vector<Line>(3000, Line{5, 0}), 0.0, {500, 10000, 20000, 10000}},
      {"arc-like polyline of 5-pulse segments", Zigzag(1500, 5), 0.0, {500, 10000, 20000, 1e7}},
  };
  for (const ContourCase& c : cases) {
    kvttest::RunForked([&] {
      StartOneCard();
      const Profile& p = c.profile;
      OpenSection(p);
      int64_t x = 0, y = 0, expected = 0;
      for (const Line& l : c.lines) {
        ASSERT_EQ(con_line2(1, l.dx, 2, l.dy), 0) << c.name;
        x += l.dx;
        y += l.dy;
        expected += StepsOf(l);
      }
      CloseSection();
      ASSERT_TRUE(RunUntilListEnd()) << c.name;
      EXPECT_EQ(Position(1), x) << c.name;
      EXPECT_EQ(Position(2), y) << c.name;
      const std::vector<Step> steps = Steps();
      EXPECT_EQ(static_cast<int64_t>(steps.size()), expected) << c.name;
      ExpectWithinLimits(steps, Limits{p, c.cornerSpeed}, c.name);
    });
  }
}

// Arcs: a circle of 1-degree chords closes on its start; every step keeps to the limits, and
// between two chords the corner speed is about 5.73 x the corner acceleration (capped).
TEST(Contours, ArcContoursPlayToTheirEnds) {
  const struct {
    std::string name;
    double cx, cy, angle;
    int64_t ex, ey;
  } cases[] = {
      {"circle of 1-degree chords", -3000, 0, 360, 0, 0},
      {"quarter, clockwise", -1000, 0, 90, -1000, -1000},
      {"half, counter-clockwise", 0, 2000, -180, 0, 4000},
  };
  for (const auto& c : cases) {
    kvttest::RunForked([&] {
      StartOneCard();
      Profile p;
      p.corner = 500.0;  // between 1-degree chords: about 2865 pulses/s
      OpenSection(p);
      ASSERT_EQ(arc_center(1, 2, c.cx, c.cy, c.angle), 0) << c.name;
      CloseSection();
      ASSERT_TRUE(RunUntilListEnd()) << c.name;
      EXPECT_EQ(Position(1), c.ex) << c.name;
      EXPECT_EQ(Position(2), c.ey) << c.name;
      const std::vector<Step> steps = Steps();
      ExpectWithinLimits(steps, Limits{p, 0.0}, c.name);
      double fastest = 0.0;
      for (const Step& s : steps) fastest = std::max(fastest, s.speed);
      EXPECT_LE(fastest, 5.73 * p.corner * 1.05) << c.name;
      if (c.angle == 360) {
        EXPECT_GT(fastest, 5.73 * p.corner * 0.9) << c.name;
      }
    });
  }
}

// Nothing leaves the ring before the section's end is in it or the ring is full.
KVT_FORK_TEST(Contours, NothingIsReleasedBeforeTheEndOrAFullRing) {
  StartOneCard();
  const Profile p;
  OpenSection(p);
  ASSERT_EQ(con_line2(1, 20000, 2, 0), 0);  // 400 steps: the ring is not full
  Sim().AdvanceClocks(static_cast<uint64_t>(kCardHz * 0.5));
  Sim().Settle();
  EXPECT_EQ(Steps().size(), 0u) << "released before the end";
  ASSERT_EQ(con_line2(1, 100000, 2, 0), 0);  // 2000 steps more: the ring fills
  Sim().AdvanceClocks(static_cast<uint64_t>(kCardHz * 0.5));
  Sim().Settle();
  EXPECT_GT(Steps().size(), 0u) << "a full ring must release";
  CloseSection();
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Position(1), 120000);
  EXPECT_EQ(static_cast<int64_t>(Steps().size()), 2400);
}

// Outputs switch between the packets of the steps around them, in path order.
KVT_FORK_TEST(Contours, OutputsSwitchBetweenTheRightPackets) {
  StartOneCard();
  const Profile p;
  OpenSection(p);
  ASSERT_EQ(con_line2(1, 500, 2, 0), 0);
  ASSERT_EQ(outport_bit(1, 3, 1), 0);
  ASSERT_EQ(con_line2(1, 0, 2, 300), 0);
  ASSERT_EQ(outport_bit(1, 3, 0), 0);
  ASSERT_EQ(con_line2(1, -200, 2, 0), 0);
  CloseSection();
  ASSERT_TRUE(RunUntilListEnd());
  // Packet sequence: 10 steps, output, 6 steps, output, 4 steps.
  std::vector<char> kinds;
  for (const kvtsim::PacketRecord& r : Sim().Card(1).Packets()) {
    const kvtsim::DecodedPacket d = r.Decode();
    kinds.push_back(d.type == kvtsim::PacketType::Motion ? 'm' : d.type == kvtsim::PacketType::Output ? 'o' : '?');
  }
  const std::string seen(kinds.begin(), kinds.end());
  EXPECT_EQ(seen, std::string(10, 'm') + "o" + std::string(6, 'm') + "o" + std::string(4, 'm'));
  EXPECT_EQ(Position(1), 300);
  EXPECT_EQ(Position(2), 300);
}

}  // namespace
