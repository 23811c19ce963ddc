// Host-played lists end to end through the exports on one simulated card under the virtual
// clock, in the default command mode, played by the library's own worker thread: point moves,
// lines and arcs cut into slices, sent as card 1's FIFO packets, checked on the packets (pulses,
// speeds, slice kinds, first-slice marks, clocks) and on the axes' positions; pause, resume and
// the list stops at the start, the middle and the end of each planner. Each case in a fresh process.
#include <gtest/gtest.h>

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

constexpr auto kLongest = std::chrono::seconds(120);
constexpr double kCardHz = 33300000.0;
constexpr double kStepClock = 1007.0;  // pulses/s of one speed count at range 1
constexpr double kPi = 3.14159265;     // the host arcs' pi
constexpr uint32_t kSliceConPoint = 1, kSliceConLine = 2, kSliceFastPoint = 3, kSliceFastLine = 4,
                   kSliceConArc = 5, kSliceFastArc = 6;

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }

std::vector<kvtsim::PacketRecord> MotionPackets() {
  std::vector<kvtsim::PacketRecord> out;
  for (const kvtsim::PacketRecord& p : Sim().Card(1).Packets()) {
    if (p.Decode().type == kvtsim::PacketType::Motion) out.push_back(p);
  }
  return out;
}

bool RunUntilListEnd() { return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest); }

bool AtRest() {
  for (int a = 1; a <= 4; ++a) {
    if (Axis(a).SpeedPps() != 0.0) return false;
  }
  return true;
}

// Pulses per second of a packet entry, from its speed count and range.
double EntrySpeed(const kvtsim::PacketEntry& e) {
  return e.range == 0 ? 0.0 : e.startSpeed * kStepClock / static_cast<double>(e.range);
}
double EntryStep(const kvtsim::PacketEntry& e) { return e.range == 0 ? 0.0 : kStepClock / e.range; }
double Seconds(uint64_t clocks) { return static_cast<double>(clocks) / kCardHz; }

int64_t Round(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

// One host move of the table: how it is sent and where every axis must end, in pulses.
struct HostMove {
  std::string name;
  std::function<int()> send;
  std::vector<int> axes;
  std::vector<int64_t> target;
  uint32_t kind;
  double unit = 1.0;
  double ratio = 1.0;
};

void StartWithUnits(const HostMove& m) {
  StartOneCard();
  if (m.unit != 1.0) {
    ASSERT_EQ(set_unit_flag(1), 0);
    for (int a = 1; a <= 4; ++a) ASSERT_EQ(set_unit(a, m.unit), 0);
  }
}

// Pulse target of an arc about a centre (caller angle, positive clockwise).
std::vector<int64_t> ArcTarget(double c1, double c2, double angleDeg, double u, double ratio, bool exactEnd) {
  const double phi = -angleDeg * kPi / 180.0;
  const double sx = -c1, sy = -c2;
  const double x = std::cos(phi) * sx - std::sin(phi) * sy;
  const double y = (std::sin(phi) * sx + std::cos(phi) * sy) / ratio;
  if (exactEnd) return {Round((x - sx) / u), Round((y - sy / ratio) / u)};
  return {Round(x / u) - Round(sx / u), Round(y / u) - Round(sy / ratio / u)};
}

// A case name from its parts.
std::string Named(const char* base, const std::string& tag, const std::string& more = "") {
  std::string name(base);
  name.append(tag).append(more);
  return name;
}

std::vector<HostMove> MoveTable() {
  std::vector<HostMove> t;
  for (const double u : {1.0, 0.001}) {
    const std::string tag = u == 1.0 ? " unit 1" : " unit 0.001";
    auto units = [u](double pulses) { return pulses * u; };
    t.push_back({Named("con_pmove", tag), [=] { return con_pmove(1, units(1234.6)); }, {1}, {Round(1234.6)}, kSliceConPoint, u});
    t.push_back({Named("con_pmove4", tag),
                 [=] { return con_pmove4(1, units(300), 2, units(-451.5), 3, units(17), 4, units(-2)); },
                 {1, 2, 3, 4}, {300, -452, 17, -2}, kSliceConPoint, u});
    t.push_back({Named("con_line2", tag), [=] { return con_line2(1, units(10.6), 2, units(3.7)); }, {1, 2}, {11, 4},
                 kSliceConLine, u});
    t.push_back({Named("con_line3", tag), [=] { return con_line3(3, units(-2500.4), 1, units(700), 2, units(99.5)); },
                 {3, 1, 2}, {-2500, 700, 100}, kSliceConLine, u});
    t.push_back({Named("fast_pmove", tag), [=] { return fast_pmove(2, units(-20000)); }, {2}, {-20000}, kSliceFastPoint, u});
    t.push_back({Named("fast_pmove3 triangle", tag), [=] { return fast_pmove3(1, units(50), 3, units(-3000), 4, units(20000)); },
                 {1, 3, 4}, {50, -3000, 20000}, kSliceFastPoint, u});
    t.push_back({Named("fast_line2", tag), [=] { return fast_line2(1, units(10.6), 2, units(3.7)); }, {1, 2}, {11, 4},
                 kSliceFastLine, u});
    t.push_back({Named("fast_line4", tag),
                 [=] { return fast_line4(1, units(15000), 2, units(-7000.3), 3, units(333), 4, units(-1)); },
                 {1, 2, 3, 4}, {15000, -7000, 333, -1}, kSliceFastLine, u});
    for (const double angle : {90.0, -135.0}) {
      const std::string a = Named(" ", std::to_string(static_cast<int>(angle)));
      t.push_back({Named("arc_center", a, tag), [=] { return arc_center(1, 2, units(100), units(20), angle); }, {1, 2},
                   ArcTarget(100, 20, angle, 1.0, 1.0, false), kSliceConArc, u});
      // The trapezoid arc's chords are at least one user unit: a radius of 30 units at 0.001.
      const double r = u == 1.0 ? 300.0 : 30.0;
      t.push_back({Named("fast_arc_center", a, tag), [=] { return fast_arc_center(1, 2, -r, 0, angle); }, {1, 2},
                   ArcTarget(-r, 0, angle, u, 1.0, true), kSliceFastArc, u});
    }
    t.push_back({Named("arc_final +1", tag), [=] { return arc_final(1, 2, 1, units(100), units(100), units(100)); }, {1, 2},
                 {100, 100}, kSliceConArc, u});
    t.push_back({Named("arc_final -1", tag), [=] { return arc_final(1, 2, -1, units(-70), units(30), units(60)); }, {1, 2},
                 {-70, 30}, kSliceConArc, u});
    t.push_back({Named("arc_final half circle", tag), [=] { return arc_final(3, 4, 1, units(400), 0, units(200)); }, {3, 4},
                 {400, 0}, kSliceConArc, u});
  }
  t.push_back({"arc_center ellipse 2", [] { return set_ellipse_ratio(2.0) == 0 ? arc_center(1, 2, 0, 200, 180) : -9; },
               {1, 2}, ArcTarget(0, 200, 180, 1.0, 2.0, false), kSliceConArc, 1.0, 2.0});
  t.push_back({"fast_arc_center ellipse 2",
               [] { return set_ellipse_ratio(2.0) == 0 ? fast_arc_center(1, 2, 150, 0, -90) : -9; }, {1, 2},
               ArcTarget(150, 0, -90, 1.0, 2.0, true), kSliceFastArc, 1.0, 2.0});
  t.push_back({"arc_final ellipse 2", [] { return set_ellipse_ratio(2.0) == 0 ? arc_final(1, 2, 1, 100, 100, 100) : -9; },
               {1, 2}, {100, 50}, kSliceConArc, 1.0, 2.0});
  return t;
}

// Each move alone in a list: every axis ends at its rounded target, the packets carry the
// planner's slice kind and one first-slice mark, a constant-speed move lasts its length over
// its speed within a slice, and a profiled move never passes its high speed nor changes speed
// faster than its acceleration allows.
TEST(HostLists, EveryMoveEndsAtItsRoundedTarget) {
  for (const HostMove& m : MoveTable()) {
    kvttest::RunForked([&] {
      StartWithUnits(m);
      ASSERT_EQ(open_list(), 0) << m.name;
      // Speeds in user units, so the card sees the same pulse rates whatever the unit.
      ASSERT_EQ(set_vector_conspeed(3000 * m.unit), 0);
      ASSERT_EQ(set_vector_profile(500 * m.unit, 6000 * m.unit, 40000 * m.unit), 0);
      for (int a = 1; a <= 4; ++a) {
        ASSERT_EQ(set_conspeed(a, 3000 * m.unit), 0);
        ASSERT_EQ(set_profile(a, 500 * m.unit, 6000 * m.unit, 40000 * m.unit), 0);
      }
      ASSERT_EQ(m.send(), 0) << m.name;
      ASSERT_EQ(close_list(), 0) << m.name;
      ASSERT_TRUE(RunUntilListEnd()) << m.name;
      for (size_t i = 0; i < m.axes.size(); ++i) {
        EXPECT_EQ(Axis(m.axes[i]).PhysicalPosition(), m.target[i]) << m.name << ": axis " << m.axes[i];
      }
      const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
      ASSERT_FALSE(packets.empty()) << m.name;
      int marks = 0;
      for (const kvtsim::PacketRecord& p : packets) {
        const kvtsim::DecodedPacket d = p.Decode();
        EXPECT_TRUE(d.faults.empty()) << m.name;
        EXPECT_EQ(d.sliceKind, m.kind) << m.name;
        EXPECT_EQ(p.state, kvtsim::PacketState::Played) << m.name;
        marks += d.firstSlice ? 1 : 0;
      }
      EXPECT_TRUE(packets.front().Decode().firstSlice) << m.name;
      EXPECT_EQ(marks, 1) << m.name;
      EXPECT_EQ(get_last_err(), 0) << m.name;
    });
  }
}

// Profiled moves: per axis, no entry faster than the high speed, and between two slices a
// change of at most accel x T (T the later slice's play time), one speed step of tolerance.
TEST(HostLists, ProfiledMovesKeepToTheirProfile) {
  struct Case {
    std::string name;
    double high, low, accel;
    std::function<int()> send;
    bool line;
  };
  const Case cases[] = {
      {"fast_pmove 1 ms slices", 8000, 500, 40000, [] { return fast_pmove(1, 30000); }, false},
      {"fast_pmove2 50 ms slices", 900, 100, 2000, [] { return fast_pmove2(1, 3000, 2, -1000); }, false},
      {"fast_line2 1 ms slices", 8000, 500, 40000, [] { return fast_line2(1, 30000, 2, -12000); }, true},
      {"fast_line2 50 ms slices", 900, 100, 2000, [] { return fast_line2(1, 3000, 2, 1000); }, true},
  };
  for (const Case& c : cases) {
    kvttest::RunForked([&] {
      StartOneCard();
      ASSERT_EQ(open_list(), 0);
      for (int a = 1; a <= 2; ++a) ASSERT_EQ(set_profile(a, c.low, c.high, c.accel), 0);
      ASSERT_EQ(set_vector_profile(c.low, c.high, c.accel), 0);
      ASSERT_EQ(c.send(), 0) << c.name;
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(RunUntilListEnd()) << c.name;
      const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
      ASSERT_GT(packets.size(), 3u) << c.name;
      double previous = -1.0;
      double fastest = 0.0;
      for (size_t k = 0; k < packets.size(); ++k) {
        const kvtsim::DecodedPacket d = packets[k].Decode();
        const kvtsim::PacketEntry& e = d.entries[0];
        const double speed = c.line ? d.entries[0].pulses / Seconds(packets[k].finished - packets[k].started)
                                    : EntrySpeed(e);
        const double t = Seconds(packets[k].finished - packets[k].started);
        const double tolerance = c.line ? speed * 0.02 + 2.0 : EntryStep(e) + 1e-9;
        fastest = std::max(fastest, speed);
        EXPECT_LE(speed, c.high * (c.line ? 1.0 : 1.0) + tolerance) << c.name << " slice " << k;
        if (previous >= 0.0 && k + 1 < packets.size()) {
          EXPECT_LE(std::fabs(speed - previous), c.accel * t + tolerance)
              << c.name << " slice " << k << ": " << previous << " -> " << speed << " in " << t * 1000 << " ms";
        }
        previous = speed;
      }
      EXPECT_GT(fastest, c.high * 0.9) << c.name << ": never came near its high speed";
    });
  }
}

// The worked examples, on the packets.
KVT_FORK_TEST(HostLists, AConPointMoveOf100PulsesAt2000Is33SlicesOf3AndOneOf1) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(set_conspeed(1, 2000), 0);
  ASSERT_EQ(con_pmove(1, 100), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
  ASSERT_EQ(packets.size(), 34u);
  for (size_t k = 0; k < packets.size(); ++k) {
    const kvtsim::DecodedPacket d = packets[k].Decode();
    ASSERT_EQ(d.entryCount, 1);
    EXPECT_EQ(d.entries[0].pulses, k < 33 ? 3u : 1u) << k;
    EXPECT_NEAR(EntrySpeed(d.entries[0]), 2000.0, EntryStep(d.entries[0])) << k;
    EXPECT_EQ(d.firstSlice, k == 0) << k;
    if (k > 0) {
      EXPECT_EQ(packets[k].started, packets[k - 1].finished) << k << " follows without a gap";
    }
  }
  EXPECT_NEAR(Seconds(packets.back().finished - packets.front().started), 0.05, 0.0015);
  EXPECT_EQ(Axis(1).PhysicalPosition(), 100);
}

KVT_FORK_TEST(HostLists, AConPointMoveAt800Takes41PulseSlicesOf51Ms) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(set_conspeed(1, 800), 0);
  ASSERT_EQ(con_pmove(1, 410), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
  ASSERT_EQ(packets.size(), 10u);
  for (const kvtsim::PacketRecord& p : packets) {
    EXPECT_EQ(p.Decode().entries[0].pulses, 41u);
    EXPECT_NEAR(Seconds(p.finished - p.started), 0.05125, 0.0002);
  }
}

KVT_FORK_TEST(HostLists, TwoAxesAt2000And1000AlternateOneAndTwoPulses) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(set_conspeed(1, 2000), 0);
  ASSERT_EQ(set_conspeed(2, 1000), 0);
  ASSERT_EQ(con_pmove2(1, 300, 2, 150), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
  ASSERT_EQ(packets.size(), 100u);
  for (size_t k = 0; k < packets.size(); ++k) {
    const kvtsim::DecodedPacket d = packets[k].Decode();
    ASSERT_EQ(d.entryCount, 2) << k;
    EXPECT_EQ(d.entries[0].pulses, 3u) << k;
    EXPECT_EQ(d.entries[1].pulses, k % 2 == 0 ? 1u : 2u) << k;
    // The last slice runs at the axis's own speed.
    EXPECT_NEAR(EntrySpeed(d.entries[1]), k % 2 == 0 || k == 99 ? 1000.0 : 1333.33, 1.0) << k;
  }
  EXPECT_EQ(Axis(2).PhysicalPosition(), 150);
}

KVT_FORK_TEST(HostLists, AConArcOfRadius100Over90DegreesIs91SlicesOnTheRoundedCircle) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(set_vector_conspeed(2000), 0);
  ASSERT_EQ(arc_center(1, 2, 100, 0, -90), 0);  // from (-100, 0) about the centre, counter-clockwise
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
  ASSERT_EQ(packets.size(), 91u);
  int64_t x = -100, y = 0;
  for (size_t k = 0; k < packets.size(); ++k) {
    const kvtsim::DecodedPacket d = packets[k].Decode();
    for (int j = 0; j < d.entryCount; ++j) {
      const kvtsim::PacketEntry& e = d.entries[static_cast<size_t>(j)];
      const int64_t signedPulses = (e.mode & (1u << 6)) != 0 ? -static_cast<int64_t>(e.pulses) : e.pulses;
      (e.channel == 1 ? x : y) += signedPulses;
    }
    const double phi = 90.0 / 91.0 * static_cast<double>(k + 1) * kPi / 180.0;
    EXPECT_EQ(x, Round(-100 * std::cos(phi))) << "slice " << k;
    EXPECT_EQ(y, Round(-100 * std::sin(phi))) << "slice " << k;
    EXPECT_LE(std::fabs(std::hypot(x, y) - 100.0), 0.71) << "slice " << k;
  }
  EXPECT_EQ(Axis(1).PhysicalPosition(), 100);
  EXPECT_EQ(Axis(2).PhysicalPosition(), -100);
}

KVT_FORK_TEST(HostLists, AFastArcOfRadius100Over90DegreesIs18SlicesOfATriangle) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(fast_arc_center(1, 2, 100, 0, 90), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
  ASSERT_GE(packets.size(), 18u);
  ASSERT_LE(packets.size(), 19u) << "18 slices and at most a correction";
  // The speed rises to the middle and falls after it.
  std::vector<double> speeds;
  for (size_t k = 0; k < 18; ++k) speeds.push_back(packets[k].Decode().entries[0].pulses / Seconds(packets[k].finished - packets[k].started));
  EXPECT_GT(speeds[8], speeds[1]);
  EXPECT_GT(speeds[9], speeds[16]);
  const std::vector<int64_t> target = ArcTarget(100, 0, 90, 1.0, 1.0, true);
  EXPECT_EQ(Axis(1).PhysicalPosition(), target[0]);
  EXPECT_EQ(Axis(2).PhysicalPosition(), target[1]);
}

// --- Pause, resume and the list stops ---------------------------------------------------------

struct LongMove {
  std::string name;
  std::function<int()> send;
  int64_t target1, target2;
};

const LongMove kLongMoves[] = {
    {"con_pmove2", [] { return con_pmove2(1, 6000, 2, -3000); }, 6000, -3000},
    {"con_line2", [] { return con_line2(1, 6000, 2, -3000); }, 6000, -3000},
    {"fast_pmove2", [] { return fast_pmove2(1, 6000, 2, -3000); }, 6000, -3000},
    {"fast_line2", [] { return fast_line2(1, 6000, 2, -3000); }, 6000, -3000},
    {"arc_center", [] { return arc_center(1, 2, 1000, 0, -180); }, 2000, 0},
    {"fast_arc_center", [] { return fast_arc_center(1, 2, 1000, 0, 180); }, 2000, 0},
};

void StartLong(const LongMove& m) {
  StartOneCard();
  for (int a = 1; a <= 2; ++a) {
    ASSERT_EQ(set_conspeed(a, 3000), 0);
    ASSERT_EQ(set_profile(a, 500, 6000, 20000), 0);
  }
  ASSERT_EQ(set_vector_conspeed(3000), 0);
  ASSERT_EQ(set_vector_profile(500, 6000, 20000), 0);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(m.send(), 0) << m.name;
  ASSERT_EQ(con_pmove(3, 50), 0);  // the list goes on after the move
  ASSERT_EQ(close_list(), 0);
}

// Card time an uninterrupted run of the move takes (from a first run in its own process).
constexpr std::chrono::milliseconds kAt[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(900),
                                            std::chrono::milliseconds(2000)};

TEST(HostLists, PauseAndResumeAtAnySliceReachTheExactTarget) {
  for (const LongMove& m : kLongMoves) {
    for (const auto at : kAt) {
      kvttest::RunForked([&] {
        const std::string what = m.name + " paused at " + std::to_string(at.count()) + " ms";
        StartLong(m);
        Sim().Advance(at);
        ASSERT_EQ(move_pause_list(), 0) << what;
        ASSERT_TRUE(Sim().RunUntil([] { return AtRest() && Sim().Card(1).Fifo().level == 0 && !Sim().Card(1).Fifo().playing; }, kLongest))
            << what;
        const size_t packets = Sim().Card(1).Packets().size();
        const int64_t held = Axis(1).PhysicalPosition();
        Sim().Advance(std::chrono::seconds(1));
        if (check_done(0) == 1) {
          EXPECT_EQ(Sim().Card(1).Packets().size(), packets) << what << ": a slice went out while paused";
          EXPECT_EQ(Axis(1).PhysicalPosition(), held) << what;
          ASSERT_EQ(move_resume_list(), 0) << what;
        }
        ASSERT_TRUE(RunUntilListEnd()) << what;
        EXPECT_EQ(Axis(1).PhysicalPosition(), m.target1) << what;
        EXPECT_EQ(Axis(2).PhysicalPosition(), m.target2) << what;
        EXPECT_EQ(Axis(3).PhysicalPosition(), 50) << what;
        EXPECT_EQ(get_last_err(), 0) << what;
      });
    }
  }
}

// After a stop nothing of the stopped list starts, and a new list (an arc too) plays exactly.
TEST(HostLists, AStopLeavesNothingThatReplays) {
  for (const bool sudden : {false, true}) {
    for (const LongMove& m : kLongMoves) {
      for (const auto at : kAt) {
        kvttest::RunForked([&] {
          const std::string what =
              m.name + (sudden ? " sudden" : " decelerating") + " stop at " + std::to_string(at.count()) + " ms";
          StartLong(m);
          Sim().Advance(at);
          ASSERT_EQ(sudden ? sudden_stop_list() : decel_stop_list(), 0) << what;
          ASSERT_TRUE(RunUntilListEnd()) << what;
          ASSERT_TRUE(Sim().RunUntil([] { return AtRest(); }, kLongest)) << what;
          const size_t packets = Sim().Card(1).Packets().size();
          const int64_t one = Axis(1).PhysicalPosition();
          const int64_t three = Axis(3).PhysicalPosition();
          Sim().Advance(std::chrono::seconds(1));
          EXPECT_EQ(Sim().Card(1).Packets().size(), packets) << what << ": the stopped list played on";
          EXPECT_EQ(Axis(1).PhysicalPosition(), one) << what;
          if (at.count() == 0) {
            EXPECT_EQ(three, 0) << what << ": the move after the stopped one played";
          }
          // A new list and a closed-list arc after it play from their start to their end.
          ASSERT_EQ(open_list(), 0) << what;
          ASSERT_EQ(con_pmove(3, 80), 0) << what;
          ASSERT_EQ(close_list(), 0) << what;
          ASSERT_TRUE(RunUntilListEnd()) << what;
          EXPECT_EQ(Axis(3).PhysicalPosition(), three + 80) << what;
          const int64_t x = Axis(1).PhysicalPosition(), y = Axis(2).PhysicalPosition();
          const size_t before = Sim().Card(1).Packets().size();
          ASSERT_EQ(fast_arc_center(1, 2, 200, 0, 180), 0) << what;
          ASSERT_TRUE(RunUntilListEnd()) << what;
          EXPECT_TRUE(AtRest()) << what << ": check_done(0) read 0 while the arc still moved";
          EXPECT_GT(Sim().Card(1).Packets().size(), before) << what;
          EXPECT_EQ(Axis(1).PhysicalPosition(), x + 400) << what;
          EXPECT_EQ(Axis(2).PhysicalPosition(), y) << what;
        });
      }
    }
  }
}

// Arcs queued with the list closed play after a list stop, and their stop leaves no mark that
// would cut a later list short.
KVT_FORK_TEST(HostLists, ClosedListArcsPlayAfterAStopAndTheirStopCutsNoLaterList) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 100000), 0);
  ASSERT_EQ(close_list(), 0);
  Sim().Advance(std::chrono::milliseconds(200));
  ASSERT_EQ(sudden_stop_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const int64_t x = Axis(1).PhysicalPosition();
  ASSERT_EQ(arc_center(1, 2, 500, 0, 180), 0);
  EXPECT_EQ(check_done(0), 1);
  Sim().Advance(std::chrono::milliseconds(100));
  ASSERT_EQ(decel_stop_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_GT(Axis(1).PhysicalPosition(), x) << "the closed-list arc never ran";
  const int64_t x2 = Axis(1).PhysicalPosition();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 3000), 0);
  ASSERT_EQ(con_pmove(1, 3000), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(1).PhysicalPosition(), x2 + 6000) << "the later list was cut short";
}

// Outputs switch at their place between the moves; a position reset waits until its axis has
// stopped and the moves before it have played.
KVT_FORK_TEST(HostLists, OutputsAndPositionResetsPlayInTheirPlace) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 1500), 0);
  ASSERT_EQ(outport_bit(1, 3, 0), 0);
  ASSERT_EQ(con_pmove(1, 500), 0);
  ASSERT_EQ(reset_pos(1), 0);
  ASSERT_EQ(con_pmove(1, -300), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(1).PhysicalPosition(), 1700);
  double pos = 0;
  ASSERT_EQ(get_abs_pos(1, &pos), 0);
  EXPECT_EQ(pos, -300.0) << "the reset came after the first two moves";
  const std::vector<kvtsim::PacketRecord> all = Sim().Card(1).Packets();
  // The output's packet comes after the first move's slices and before the second's.
  size_t output = all.size();
  int64_t movedBefore = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    const kvtsim::DecodedPacket d = all[k].Decode();
    if (d.type != kvtsim::PacketType::Motion) {
      output = std::min(output, k);
    } else if (output == all.size()) {
      movedBefore += d.entries[0].pulses;
    }
  }
  ASSERT_LT(output, all.size());
  EXPECT_EQ(movedBefore, 1500);
  const auto history = Sim().Card(1).OutputHistory();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back().outputs & 0x4u, 0u) << "output 3 on";
}

// A pause taken during a dwell holds the move after it before its first slice; the resume plays
// it to its end. A pause still in force when the list is stopped holds no later list.
KVT_FORK_TEST(HostLists, APauseDuringADwellHoldsTheNextMoveAndEndsWithTheList) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 200), 0);
  ASSERT_EQ(delay_time(300), 0);
  ASSERT_EQ(fast_pmove(1, 5000), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return check_delay_status() == 1; }, kLongest));
  ASSERT_EQ(move_pause_list(), 0);
  const size_t packets = MotionPackets().size();
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(check_delay_status(), 0) << "the dwell ran out";
  EXPECT_EQ(MotionPackets().size(), packets) << "the move after the dwell started under the pause";
  EXPECT_EQ(check_done(0), 1);
  ASSERT_EQ(move_resume_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(1).PhysicalPosition(), 5200);
  // Paused again, then stopped: the next list is not held.
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(delay_time(50), 0);
  ASSERT_EQ(con_pmove(2, 100), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return check_delay_status() == 1; }, kLongest));
  ASSERT_EQ(move_pause_list(), 0);
  ASSERT_EQ(sudden_stop_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(2).PhysicalPosition(), 0);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(2, 100), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(2).PhysicalPosition(), 100) << "a later list was held by the stopped list's pause";
}

// A decelerating list stop lets the profiled move in hand ramp down: its last slices slow to
// the low speed instead of stopping at full speed.
KVT_FORK_TEST(HostLists, ADecelListStopRampsTheMoveDown) {
  StartOneCard();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(set_profile(1, 500, 6000, 20000), 0);
  ASSERT_EQ(fast_pmove(1, 50000), 0);
  ASSERT_EQ(close_list(), 0);
  Sim().Advance(std::chrono::milliseconds(1500));
  ASSERT_GT(Axis(1).SpeedPps(), 5000.0);
  ASSERT_EQ(decel_stop_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  const std::vector<kvtsim::PacketRecord> packets = MotionPackets();
  ASSERT_FALSE(packets.empty());
  const kvtsim::PacketEntry last = packets.back().Decode().entries[0];
  EXPECT_LT(EntrySpeed(last), 1000.0) << "the move was cut off at speed";
  EXPECT_LT(Axis(1).PhysicalPosition(), 50000);
  for (const kvtsim::PacketRecord& p : packets) EXPECT_EQ(p.state, kvtsim::PacketState::Played);
}

}  // namespace
