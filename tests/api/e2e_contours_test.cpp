// Lookahead contours end to end through the exports on one simulated card under the virtual
// clock, in the default command mode: lines and arcs of a lookahead section become card 1's FIFO
// packets with planned corner speeds; checked on the packets (pulses, speeds, marks, clocks) and
// on the axes' end positions; stops, pause and settings inside a section. Each case in a fresh
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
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

// pathOnly: the speeds of axes 1 and 2 alone, packets that move neither (a knife's turn) left out.
std::vector<Step> Steps(bool pathOnly = false) {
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
      if (pathOnly && e.channel != 1 && e.channel != 2) continue;
      sq += EntrySpeed(e) * EntrySpeed(e);
      s.speedStep = std::max(s.speedStep, e.range == 0 ? 0.0 : kStepClock / e.range);
    }
    s.speed = std::sqrt(sq);
    s.first = d.firstSlice;
    s.started = p.started;
    s.finished = p.finished;
    s.seq = p.seq;
    if (pathOnly && s.px == 0 && s.py == 0) continue;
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

// --- Stops, pause and settings inside a section ---------------------------------------------

void Advance(double seconds) { Sim().AdvanceClocks(static_cast<uint64_t>(kCardHz * seconds)); }

// A long straight contour at 1000 pulses/s, accelerating at 1000 from 100.
void StartLongLine(double accel, double length = 200000) {
  StartOneCard();
  OpenSection(Profile{100.0, 1000.0, accel, 1e7});
  ASSERT_EQ(con_line2(1, length, 2, 0), 0);
  CloseSection();
}

int64_t PulsesPlayed() {
  int64_t sum = 0;
  for (const Step& s : Steps()) sum += s.px;
  return sum;
}

// A decelerating stop: the steps released after it go out one ramp step lower each, until the
// next would not stay above the low speed; that one goes out at the low speed and nothing more
// follows. The ring is empty afterwards and the next section starts at the low speed.
TEST(Contours, ADeceleratingStopRampsDownFromTheReleasedSpeed) {
  for (const double accel : {1000.0, 10000.0}) {
    kvttest::RunForked([&] {
      StartLongLine(accel);
      Advance(2.0);
      ASSERT_EQ(decel_stop_list(), 0);
      ASSERT_TRUE(RunUntilListEnd());
      const std::vector<Step> steps = Steps();
      // After the rise and the cruise at 1000, the first step below it begins the ramp.
      size_t ramp = 0;
      for (size_t i = 1; i < steps.size() && ramp == 0; ++i) {
        const bool cruising = steps[i - 1].speed > 1000.0 - steps[i - 1].speedStep - 1e-6;
        if (cruising && steps[i].speed < 1000.0 - steps[i].speedStep - 1e-6) ramp = i;
      }
      ASSERT_GT(ramp, 20u) << "accel " << accel << ": no cruise before the ramp";
      std::vector<double> expected;
      for (double sq = 1e6 - 2.0 * accel * 50.0; sq > 100.0 * 100.0; sq -= 2.0 * accel * 50.0) {
        expected.push_back(std::sqrt(sq));
      }
      expected.push_back(100.0);
      ASSERT_EQ(steps.size() - ramp, expected.size()) << "accel " << accel;
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(steps[ramp + i].speed, expected[i], steps[ramp + i].speedStep + 1e-6)
            << "accel " << accel << " ramp step " << i;
      }
      EXPECT_EQ(Position(1), PulsesPlayed()) << "accel " << accel;
      const int64_t before = Position(1);
      const size_t played = steps.size();
      // The next section plays clean from the low speed.
      OpenSection(Profile{100.0, 1000.0, accel, 1e7});
      ASSERT_EQ(con_line2(1, 0, 2, 500), 0);
      CloseSection();
      ASSERT_TRUE(RunUntilListEnd());
      const std::vector<Step> next = Steps();
      ASSERT_EQ(next.size(), played + 10) << "accel " << accel;
      EXPECT_NEAR(next[played].speed, 100.0, next[played].speedStep + 1e-6) << "accel " << accel;
      EXPECT_EQ(Position(1), before) << "accel " << accel;
      EXPECT_EQ(Position(2), 500) << "accel " << accel;
    });
  }
}

// A sudden stop: nothing of the contour starts after it; a new contour plays to its exact end.
KVT_FORK_TEST(Contours, ASuddenStopLeavesNothingThatReplays) {
  StartLongLine(1000.0);
  Advance(1.0);
  ASSERT_EQ(sudden_stop_list(), 0);
  const uint64_t stopped = Sim().NowClocks();
  ASSERT_TRUE(RunUntilListEnd());
  Advance(1.0);
  for (const kvtsim::PacketRecord& r : Sim().Card(1).Packets()) {
    if (r.started != kvtsim::kNotYet) {
      EXPECT_LE(r.started, stopped) << "packet " << r.seq << " started after the stop";
    }
  }
  const size_t before = Sim().Card(1).Packets().size();
  const int64_t x = Position(1), y = Position(2);
  const Profile p;
  OpenSection(p);
  ASSERT_EQ(con_line2(1, 300, 2, 400), 0);
  ASSERT_EQ(con_line2(1, -300, 2, 0), 0);
  CloseSection();
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Position(1), x);
  EXPECT_EQ(Position(2), y + 400);
  EXPECT_EQ(Sim().Card(1).Packets().size(), before + 16);
}

// A pause ramps the output down to the low speed and holds with ring and plan kept; the resume
// rises from the low speed and the contour ends exactly where it would have.
KVT_FORK_TEST(Contours, PauseAndResumeEndExactly) {
  StartOneCard();
  const Profile p{100.0, 1000.0, 1000.0, 1e7};
  OpenSection(p);
  ASSERT_EQ(con_line2(1, 6000, 2, 0), 0);
  ASSERT_EQ(con_line2(1, 0, 2, 3000), 0);
  CloseSection();
  Advance(1.5);
  ASSERT_EQ(move_pause_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).SpeedPps() == 0.0 && Sim().Axis(2).SpeedPps() == 0.0; },
                             kLongest));
  const size_t held = Steps().size();
  const int64_t at = Position(1);
  Advance(2.0);
  EXPECT_EQ(Steps().size(), held) << "released while paused";
  EXPECT_EQ(Position(1), at);
  EXPECT_EQ(check_done(0), 1) << "a paused list is still active";
  ASSERT_EQ(move_resume_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Position(1), 6000);
  EXPECT_EQ(Position(2), 3000);
  const std::vector<Step> steps = Steps();
  EXPECT_EQ(steps.size(), 180u);
  ExpectWithinLimits(steps, Limits{p, 0.0}, "paused contour");
  EXPECT_NEAR(steps[held - 1].speed, 100.0, steps[held - 1].speedStep + 1e-6) << "the hold comes at the low speed";
}

// Inside a section a plain setting is applied at once and the list goes on; a dwell or a
// position reset there is skipped with ERR_LOOKAHEAD_MOTION under its code.
TEST(Contours, ASettingAndADwellInsideASection) {
  const struct {
    std::string command;
    std::function<int()> call;
  } cases[] = {
      {"DELAY_TIME", [] { return delay_time(50); }},
      {"RESET_POS", [] { return reset_pos(2); }},
  };
  for (const auto& c : cases) {
    kvttest::RunForked([&] {
      StartOneCard();
      const Profile p;
      OpenSection(p);
      ASSERT_EQ(con_line2(1, 400, 2, 0), 0);
      ASSERT_EQ(set_vector_conspeed(1234), 0);
      ASSERT_EQ(c.call(), 0) << c.command;
      ASSERT_EQ(con_line2(1, 0, 2, 400), 0);
      CloseSection();
      ASSERT_TRUE(RunUntilListEnd()) << c.command;
      EXPECT_EQ(Position(1), 400) << c.command;
      EXPECT_EQ(Position(2), 400) << c.command;
      EXPECT_EQ(Steps().size(), 16u) << c.command;
      const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
      ASSERT_EQ(lines.size(), 1u) << c.command;
      EXPECT_EQ(lines[0].code, 0x02000023u) << c.command;
      EXPECT_EQ(lines[0].command, c.command);
    });
  }
}

// A decelerating stop on 5-pulse segments: the ramp needs the whole window, goes on past it and
// reaches the low speed within the acceleration, instead of stalling above it.
KVT_FORK_TEST(Contours, ADeceleratingStopOnShortSegmentsReachesTheLowSpeed) {
  StartOneCard();
  const Profile p{500, 10000, 20000, 1e7};
  OpenSection(p);
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(con_line2(1, 5, 2, 0), 0);
  CloseSection();
  // 700 records hold 875 pulses of these lines: the path keeps to what it can stop within.
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).SpeedPps() > 5500.0; }, kLongest));
  ASSERT_EQ(decel_stop_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<Step> steps = Steps();
  ASSERT_LT(steps.size(), 6000u);
  ExpectWithinLimits(steps, Limits{p, 0.0}, "stopped 5-pulse polyline");
  EXPECT_EQ(Position(1), PulsesPlayed());
}

// A lowered multiple (mode 2) slows the path after a curve-vertex marker from its next corner
// on, no faster than the acceleration allows.
KVT_FORK_TEST(Contours, ALoweredMultipleIsReachedAtTheAcceleration) {
  StartOneCard();
  ASSERT_EQ(set_cmd_mode(2), 0);
  const Profile p{500, 8000, 40000, 1e7};
  OpenSection(p);
  ASSERT_EQ(c_set_curve_vertex(1), 0);
  // Longer than the ring: the rest is planned after the change.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(con_line2(1, 1000, 2, i % 2 == 0 ? 10 : -10), 0);
  CloseSection();
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).SpeedPps() > 7500.0; }, kLongest));
  ASSERT_EQ(c_set_multiple(0.25), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<Step> steps = Steps();
  ExpectWithinLimits(steps, Limits{p, 0.0}, "lowered multiple");
  // The end of the contour runs at a quarter of the high speed.
  for (size_t i = steps.size() - 2000; i < steps.size(); ++i) {
    EXPECT_LE(steps[i].speed, 2000.0 + steps[i].speedStep + 1e-6) << "step " << i;
  }
  EXPECT_EQ(Position(1), 300000);
  EXPECT_EQ(Position(2), 0);
}

// A pair named the other way round moves the axes each line names.
KVT_FORK_TEST(Contours, APairInEitherOrderMovesTheNamedAxes) {
  StartOneCard();
  const Profile p;
  OpenSection(p);
  ASSERT_EQ(con_line2(1, 1000, 2, 200), 0);
  ASSERT_EQ(con_line2(2, 700, 1, -100), 0);
  ASSERT_EQ(arc_center(2, 1, -300, 0, 90), 0);
  CloseSection();
  ASSERT_TRUE(RunUntilListEnd());
  // The arc about (-300, 0) in (axis 2, axis 1) from (900, 900): a quarter turn, clockwise in
  // the plane of its first and second axis.
  EXPECT_EQ(Position(1), 900 - 300);
  EXPECT_EQ(Position(2), 900 - 300);
}

// Contour backlash with units: the engine's backlash (5 user units, 5000 pulses at 0.001) is
// spread over the steps as whole user units, at least one a step.
KVT_FORK_TEST(Contours, ContourBacklashWithUnits) {
  StartOneCard();
  ASSERT_EQ(set_unit_flag(1), 0);
  for (int a = 1; a <= 2; ++a) ASSERT_EQ(set_unit(a, 0.001), 0);
  ASSERT_EQ(start_backlash(1), 0);
  ASSERT_EQ(set_backlash(1, 5.0), 0);
  const Profile p{50, 2000, 20000, 1e6};
  OpenSection(p);
  ASSERT_EQ(con_line2(1, 1000, 2, 0), 0);
  ASSERT_EQ(con_line2(1, -1000, 2, 0), 0);
  CloseSection();
  ASSERT_TRUE(RunUntilListEnd());
  // Five steps of the return carry one unit (1000 pulses) more each.
  EXPECT_EQ(Position(1), -5000);
  const std::vector<Step> steps = Steps();
  ASSERT_EQ(steps.size(), 40u);
  for (size_t i = 20; i < 25; ++i) EXPECT_EQ(steps[i].px, 51000u) << "step " << i;
  EXPECT_EQ(steps[25].px, 50000u);
}

// An open_list while a contour plays empties its queued end with the rest: the section is ended
// when the next list's first record meets it, plays to its end, and the next list follows.
TEST(Contours, ASectionWhoseEndWasEmptiedStillEnds) {
  for (const bool nextIsContour : {false, true}) {
    kvttest::RunForked([&] {
      StartOneCard();
      const Profile p;
      OpenSection(p);
      ASSERT_EQ(con_line2(1, 200000, 2, 0), 0);  // longer than the ring: its end stays queued
      CloseSection();
      Advance(0.2);
      // The engine refuses the opening while card 1's list plays; the queue is emptied all the same.
      open_list();
      if (nextIsContour) {
        ASSERT_EQ(start_lookahead(), 0);
        ASSERT_EQ(c_set_vector_profile(p.low, p.high, p.accel), 0);
        ASSERT_EQ(con_line2(1, 0, 2, 300), 0);
        CloseSection();
      } else {
        ASSERT_EQ(con_pmove(2, 300), 0);
        ASSERT_EQ(close_list(), 0);
      }
      const bool ended = RunUntilListEnd();
      ASSERT_TRUE(ended) << (nextIsContour ? "contour" : "direct move");
      EXPECT_EQ(Position(1), 200000);
      EXPECT_EQ(Position(2), 300);
    });
  }
}

// At a curve-vertex marker the path slows to the low speed: the step before it goes out at most
// at the low speed, and the path rises again after it.
KVT_FORK_TEST(Contours, AVertexMarkerSlowsThePathToTheLowSpeed) {
  StartOneCard();
  const Profile p;
  OpenSection(p);
  ASSERT_EQ(con_line2(1, 4000, 2, 0), 0);
  ASSERT_EQ(c_set_curve_vertex(1), 0);
  ASSERT_EQ(con_line2(1, 4000, 2, 0), 0);
  CloseSection();
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<Step> steps = Steps();
  ASSERT_EQ(steps.size(), 160u);
  ExpectWithinLimits(steps, Limits{p, 0.0}, "vertex marker");
  EXPECT_LE(steps[79].speed, p.low + steps[79].speedStep + 1e-6) << "the step before the marker";
  double fastest = 0.0;
  for (size_t i = 0; i < 79; ++i) fastest = std::max(fastest, steps[i].speed);
  EXPECT_GT(fastest, p.high * 0.9);
  EXPECT_EQ(Position(1), 8000);
}

// A sudden stop while the driver refuses the contour's packets: it returns at once (the step in
// work is offering a packet again and again under the contour lock), the retries end, nothing
// of the contour reaches the driver afterwards, and a new contour plays clean.
TEST(Contours, ASuddenStopWaitsForNoPacketRetry) {
  kvttest::ForkOptions options;
  options.timeoutSeconds = 60;  // a stop that waits hangs the child
  kvttest::RunForked(
      [] {
        StartLongLine(1000.0);
        Advance(0.5);
        ASSERT_GT(Sim().Axis(1).SpeedPps(), 0.0);
        Sim().RefuseFifoPackets(1000000);
        const uint64_t refusedBefore = Sim().Driver().packetsRefused;
        ASSERT_TRUE(Sim().RunUntil([&] { return Sim().Driver().packetsRefused > refusedBefore + 3; }, kLongest))
            << "the planner never offered a packet again";
        const uint64_t stopClock = Sim().NowClocks();
        EXPECT_EQ(sudden_stop_list(), 0);
        EXPECT_EQ(Sim().NowClocks(), stopClock);
        EXPECT_EQ(Sim().Axis(1).SpeedPps(), 0.0) << "the stop did not reach the card at once";
        const int64_t stoppedAt = Position(1);
        const uint64_t accepted = Sim().Driver().packetsAccepted;
        ASSERT_TRUE(RunUntilListEnd()) << "the list never ended after its stop";
        const uint64_t refused = Sim().Driver().packetsRefused;
        Advance(0.1);
        EXPECT_EQ(Sim().Driver().packetsRefused, refused) << "the planner still offers a packet of the stopped contour";
        Sim().RefuseFifoPackets(0);
        Advance(0.1);
        EXPECT_EQ(Sim().Driver().packetsAccepted, accepted) << "a packet of the stopped contour went out";
        EXPECT_EQ(Position(1), stoppedAt);
        OpenSection(Profile{});
        ASSERT_EQ(con_line2(1, 0, 2, 300), 0);
        CloseSection();
        ASSERT_TRUE(RunUntilListEnd());
        EXPECT_EQ(Position(1), stoppedAt);
        EXPECT_EQ(Position(2), 300);
      },
      options);
}

// With RecordZeroDis 1 a zero-length line in a section is kept as its ring record and sent as a
// zero-distance block at its place on the path, which the engine (moving nothing) does not send:
// the contour around it plays unchanged.
TEST(Contours, AZeroLengthLineIsKeptWithRecordZeroDis) {
  kvttest::ForkOptions options;
  options.configFile = "\n[SysParamSetting]\n[RecordZeroDis]=1\n";
  kvttest::RunForked(
      [] {
        StartOneCard();
        const Profile p;
        OpenSection(p);
        ASSERT_EQ(con_line2(1, 100, 2, 0), 0);
        ASSERT_EQ(con_line2(1, 0, 2, 0), 0);
        ASSERT_EQ(con_line2(1, 0, 2, 100), 0);
        CloseSection();
        ASSERT_TRUE(RunUntilListEnd());
        const std::vector<Step> steps = Steps();
        ASSERT_EQ(steps.size(), 4u);
        EXPECT_EQ(steps[1].px, 50u);
        EXPECT_EQ(steps[2].py, 50u);
        EXPECT_TRUE(steps[2].first);
        EXPECT_EQ(Position(1), 100);
        EXPECT_EQ(Position(2), 100);
      },
      options);
}

// --- Contours without a profile of their own ---------------------------------------------

// How a section's profile is given, and what the contour then runs at: low, high, ramp and
// corner acceleration as the planner holds them (the exports raise speeds to at least 10 and
// accelerations to at least 20; the planner's own profile before any is the card's lookahead
// default of 100, 1000, 2000).
struct ProfileSetup {
  std::string name;
  std::optional<std::array<double, 3>> vectorProfile;  // c_set_vector_profile, when given
  std::optional<double> maxAccel;                       // c_set_max_accel, when given
  Profile runs;
  int32_t dx, dy;  // the two lines' lengths
  bool stopShortens = true;  // the first line is longer than the card's FIFO takes at once
};

const std::vector<ProfileSetup>& Setups() {
  using V = std::array<double, 3>;
  static const std::vector<ProfileSetup> setups = {
      {"no profile set", std::nullopt, std::nullopt, {100, 1000, 2000, 0}, 6000, 500},
      {"no corner acceleration", V{100, 1000, 2000}, std::nullopt, {100, 1000, 2000, 0}, 6000, 500},
      {"accelerations 0", V{100, 1000, 0}, 0.0, {100, 1000, 20, 20}, 6000, 200},
      {"no vector profile", std::nullopt, 10000.0, {100, 1000, 2000, 10000}, 6000, 500},
      {"speeds 0", V{0, 0, 0}, 10000.0, {10, 10, 20, 10000}, 200, 100, false},
      {"normal", V{200, 2000, 5000}, 10000.0, {200, 2000, 5000, 10000}, 12000, 500},
  };
  return setups;
}

void GiveProfile(const ProfileSetup& s) {
  if (s.vectorProfile) {
    const std::array<double, 3>& v = *s.vectorProfile;
    ASSERT_EQ(c_set_vector_profile(v[0], v[1], v[2]), 0) << s.name;
  }
  if (s.maxAccel) {
    ASSERT_EQ(c_set_max_accel(*s.maxAccel), 0) << s.name;
  }
}

// The corner between the two lines is taken at the corner speed, or at the low speed when no
// corner acceleration is set; no step goes slower than the slowest of the two.
double CornerOf(const Profile& p) {
  return p.corner > 0.0 ? std::min(p.high, 0.1 * p.corner / std::sqrt(2.0)) : p.low;
}

void ExpectNoCreeping(const std::vector<Step>& steps, const Profile& p, const std::string& what) {
  const double slowest = std::min(p.low, CornerOf(p));
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].speed < slowest - steps[i].speedStep - 1e-6) {
      ADD_FAILURE() << what << ": step " << i << " at " << steps[i].speed << " below " << slowest;
      return;
    }
  }
}

int64_t PathPulsesPlayed() {
  int64_t sum = 0;
  for (const Step& s : Steps()) sum += s.px + s.py;
  return sum;
}

enum class Action { kRunToEnd, kDecelStop, kSuddenStop, kPauseResume };

const char* NameOf(Action a) {
  switch (a) {
    case Action::kRunToEnd: return "run to end";
    case Action::kDecelStop: return "decel stop";
    case Action::kSuddenStop: return "sudden stop";
    case Action::kPauseResume: return "pause-resume";
  }
  return "?";
}

// The card time within which every step of the contour, at its slowest, has played.
std::chrono::seconds Bound(const ProfileSetup& s) {
  const double pulses = static_cast<double>(s.dx) + s.dy;
  return std::chrono::seconds(static_cast<int64_t>(pulses / std::min(s.runs.low, CornerOf(s.runs))) + 10);
}

bool ListEnded() { return check_done(0) == 0; }

// The list ends within the bound at the contour's end, every step within the limits.
void ExpectEndsExactly(const ProfileSetup& s, const std::string& what) {
  ASSERT_TRUE(Sim().RunUntil(ListEnded, Bound(s))) << what << ": the list never ended";
  EXPECT_EQ(Position(1), s.dx) << what;
  EXPECT_EQ(Position(2), s.dy) << what;
  const std::vector<Step> steps = Steps(true);
  ExpectWithinLimits(steps, Limits{s.runs, CornerOf(s.runs)}, what);
  ExpectNoCreeping(steps, s.runs, what);
}

void PlayWithoutOwnProfile(const ProfileSetup& s, Action action, bool follow) {
  const std::string what = s.name + ", " + NameOf(action) + (follow ? ", knife following" : "");
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  GiveProfile(s);
  if (follow) {
    ASSERT_EQ(set_tan_io(1, 1, 20), 0);
    ASSERT_EQ(set_tan_flag(1), 0);
  }
  ASSERT_EQ(con_line2(1, s.dx, 2, 0), 0) << what;
  ASSERT_EQ(con_line2(1, 0, 2, s.dy), 0) << what;
  CloseSection();
  switch (action) {
    case Action::kRunToEnd:
      ExpectEndsExactly(s, what);
      return;
    case Action::kDecelStop: {
      Advance(1.0);
      ASSERT_GT(Position(1), 0) << what << ": nothing moved in the first second";
      ASSERT_EQ(decel_stop_list(), 0);
      ASSERT_TRUE(Sim().RunUntil(ListEnded, Bound(s))) << what << ": the stop never ended the list";
      EXPECT_EQ(Position(1) + Position(2), PathPulsesPlayed()) << what;
      if (s.stopShortens) {
        EXPECT_LT(Position(1) + Position(2), s.dx + s.dy) << what << ": the stop did not shorten the contour";
      }
      const std::vector<Step> steps = Steps(true);
      // The knife follower sends a line it holds at its planned speeds, whatever stop comes.
      if (!follow) {
        ExpectWithinLimits(steps, Limits{s.runs, CornerOf(s.runs)}, what);
      }
      ExpectNoCreeping(steps, s.runs, what);
      return;
    }
    case Action::kSuddenStop: {
      Advance(1.0);
      ASSERT_GT(Position(1), 0) << what << ": nothing moved in the first second";
      ASSERT_EQ(sudden_stop_list(), 0);
      const uint64_t stopped = Sim().NowClocks();
      ASSERT_TRUE(Sim().RunUntil(ListEnded, std::chrono::seconds(1))) << what << ": the stop never ended the list";
      const int64_t at = Position(1) + Position(2);
      Advance(1.0);
      EXPECT_EQ(Position(1) + Position(2), at) << what << ": moved after the stop";
      for (const kvtsim::PacketRecord& r : Sim().Card(1).Packets()) {
        if (r.started != kvtsim::kNotYet) {
          EXPECT_LE(r.started, stopped) << what << ": packet " << r.seq << " started after the stop";
        }
      }
      return;
    }
    case Action::kPauseResume: {
      Advance(1.0);
      ASSERT_GT(Position(1), 0) << what << ": nothing moved in the first second";
      ASSERT_EQ(move_pause_list(), 0);
      // The knife follower plays the line it holds before the pause holds, and the axes also
      // stand still while it lifts the knife at a corner: with it, wait until nothing moves.
      const auto still = [] { return Sim().Axis(1).SpeedPps() == 0.0 && Sim().Axis(2).SpeedPps() == 0.0; };
      bool held = false;
      for (int lifts = 0; !held && lifts < 10; ++lifts) {
        ASSERT_TRUE(Sim().RunUntil(still, Bound(s))) << what << ": the pause never held";
        const size_t steps = Steps().size();
        const int64_t at = Position(1) + Position(2);
        Advance(2.0);
        held = Steps().size() == steps && Position(1) + Position(2) == at;
        ASSERT_TRUE(held || follow) << what << ": released or moved while paused";
      }
      ASSERT_TRUE(held) << what << ": the pause never held";
      EXPECT_EQ(check_done(0), 1) << what << ": a paused list is still active";
      ASSERT_EQ(move_resume_list(), 0);
      ExpectEndsExactly(s, what);
      return;
    }
  }
}

// One case of the table: a setup, an action, with or without the knife following.
struct ProfileCase {
  size_t setup;
  Action action;
  bool follow;
};

std::vector<ProfileCase> ProfileCases() {
  std::vector<ProfileCase> cases;
  for (const bool follow : {false, true}) {
    for (size_t i = 0; i < Setups().size(); ++i) {
      const std::string& name = Setups()[i].name;
      // The knife on the setups that differ for it.
      if (follow && name != "no profile set" && name != "accelerations 0" && name != "normal") continue;
      for (const Action a : {Action::kRunToEnd, Action::kDecelStop, Action::kSuddenStop, Action::kPauseResume}) {
        cases.push_back({i, a, follow});
      }
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ProfileCase>& info) {
  std::string name = Setups()[info.param.setup].name + " " + NameOf(info.param.action) +
                     (info.param.follow ? " followed" : "");
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A contour given no profile, no corner acceleration or settings of 0 runs at what the planner
// then holds, never creeping, and every stop and pause ends or holds it within bounded card time;
// the same with the knife following. Each case in a fresh process, and a test of its own so the
// shards share them out.
class ContourProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ContourProfiles, WithoutAProfileOfTheirOwnContoursRunAndStop) {
  const ProfileCase c = GetParam();
  kvttest::RunForked([&] { PlayWithoutOwnProfile(Setups()[c.setup], c.action, c.follow); });
}

INSTANTIATE_TEST_SUITE_P(Table, ContourProfiles, ::testing::ValuesIn(ProfileCases()), CaseName);

}  // namespace
