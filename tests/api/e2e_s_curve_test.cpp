// S-curve and custom-ramp point moves end to end through the exports on one simulated card under
// the virtual clock, played by the library's own worker thread: every axis ends at exactly its
// count, the speeds of card 1's packets keep to the acceleration and jerk limits, and pause,
// resume and the list stops leave nothing that replays. Each case in a fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;
using kvttest::StartOneCard;

constexpr auto kLongest = std::chrono::seconds(300);
constexpr double kCardHz = 33300000.0;
constexpr double kStepClock = 1007.0;  // pulses/s of one speed count at range 1
constexpr uint32_t kDirectionBit = 1u << 6;
constexpr int kListMoving = 1;

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }
double Seconds(uint64_t clocks) { return static_cast<double>(clocks) / kCardHz; }

// One axis's periods as the card played them: pulses (signed), speed, the card time since the
// axis's previous period ended, and the middle of the entry's own play time.
struct Period {
  int64_t pulses = 0;
  double speed = 0.0;  // pulses/s from the entry's speed count
  double step = 0.0;   // one speed count at the entry's range
  double seconds = 0.0;
  uint64_t started = 0;
  double middle = 0.0;  // card seconds
};

std::map<int, std::vector<Period>> PlayedPeriods() {
  std::map<int, std::vector<Period>> out;
  std::map<int, uint64_t> lastEnd;  // an axis missing from a packet moved nothing in its time
  for (const kvtsim::PacketRecord& p : Sim().Card(1).Packets()) {
    const kvtsim::DecodedPacket d = p.Decode();
    if (d.type != kvtsim::PacketType::Motion) continue;
    for (int j = 0; j < d.entryCount; ++j) {
      const kvtsim::PacketEntry& e = d.entries[static_cast<size_t>(j)];
      Period r;
      r.pulses = (e.mode & kDirectionBit) != 0 ? -static_cast<int64_t>(e.pulses) : e.pulses;
      r.speed = e.range == 0 ? 0.0 : e.startSpeed * kStepClock / e.range;
      r.step = e.range == 0 ? 0.0 : kStepClock / e.range;
      const auto last = lastEnd.find(e.channel);
      r.seconds = Seconds(p.finished - (last == lastEnd.end() ? p.started : last->second));
      r.started = p.started;
      r.middle = Seconds(p.started) + (r.speed > 0.0 ? e.pulses / r.speed / 2.0 : 0.0);
      lastEnd[e.channel] = p.finished;
      out[e.channel].push_back(r);
    }
  }
  return out;
}

bool RunUntilListEnd() { return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest); }

bool AtRest(const std::vector<int>& axes) {
  for (int a : axes) {
    if (Axis(a).SpeedPps() != 0.0) return false;
  }
  return true;
}

int64_t Round(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

struct Profile {
  double low = 100, high = 5000, accel = 20000, sa = 500, sd = 500;
};

// The profiled point move of the given axes, the pulses scaled to user units by u.
void FastPmoveOn(const std::vector<int>& axes, const std::vector<double>& pulses, double u) {
  std::vector<double> d;
  for (double x : pulses) d.push_back(x * u);
  switch (axes.size()) {
    case 1:
      ASSERT_EQ(fast_pmove(axes[0], d[0]), 0);
      break;
    case 2:
      ASSERT_EQ(fast_pmove2(axes[0], d[0], axes[1], d[1]), 0);
      break;
    case 3:
      ASSERT_EQ(fast_pmove3(axes[0], d[0], axes[1], d[1], axes[2], d[2]), 0);
      break;
    default:
      ASSERT_EQ(fast_pmove4(axes[0], d[0], axes[1], d[1], axes[2], d[2], axes[3], d[3]), 0);
      break;
  }
}

// The settings and the move of an S-curve list on the given axes, speeds in pulses (scaled to
// user units by u).
void SendSCurve(const std::vector<int>& axes, const std::vector<double>& pulses, const Profile& p, double u) {
  for (int a : axes) {
    ASSERT_EQ(set_s_curve(a, 1), 0);
    ASSERT_EQ(set_profile(a, p.low * u, p.high * u, p.accel * u), 0);
    // Sections set before the axis's first S-curve move are taken as pulses (divided by 1.0).
    ASSERT_EQ(set_s_section(a, p.sa, p.sd), 0);
  }
  FastPmoveOn(axes, pulses, u);
}

void StartWithUnit(double u) {
  StartOneCard();
  if (u != 1.0) {
    ASSERT_EQ(set_unit_flag(1), 0);
    for (int a = 1; a <= 4; ++a) ASSERT_EQ(set_unit(a, u), 0);
  }
}

std::string Describe(const std::vector<int>& axes, const std::vector<double>& pulses, double u) {
  std::ostringstream s;
  s << "unit " << u << ":";
  for (size_t i = 0; i < axes.size(); ++i) s << " axis " << axes[i] << " " << pulses[i];
  return s.str();
}

// A period's speed is its mean speed, the one at the middle of its entry's play time. Between
// the periods at the ends of every window of kWindow periods the speed changes by at most A x
// the time between their middles, and the window's mean acceleration changes from one window to
// the next by at most J x the time between the windows' middles, with one speed count of
// tolerance on each speed. The periods differ in length: a period is made as long as a slower
// axis's pulse takes, so that the packet holds no axis.
// The jerk is checked on the axis that sets the periods: a slower axis's whole pulses alternate
// from period to period, and with them the time its entries take of a packet.
// Whole pulses at a speed count's resolution: at low speeds, with periods of one or two pulses,
// and around a phase boundary the played times differ from the planned ones by up to this share.
constexpr size_t kWindow = 5;
constexpr double kPlayedTimeShare = 1.3;
// Phase 1 ends by distance a little before its acceleration reaches A, and phase 2 takes A at
// once: the jerk of that period rises by up to this share.
constexpr double kJerkShare = 1.5;
void ExpectWithinLimits(const std::vector<Period>& periods, const Profile& p, bool jerk, const std::string& what) {
  const double ja = p.accel * p.accel / (2.0 * std::min(p.sa, p.sd));
  for (size_t k = 0; k < periods.size(); ++k) {
    EXPECT_LE(periods[k].speed, p.high + periods[k].step) << what << " period " << k;
    if (k < kWindow) continue;
    const Period& r = periods[k];
    const Period& q = periods[k - kWindow];
    const double t = r.middle - q.middle;
    const double tolerance = r.step + q.step;
    const double accel = (r.speed - q.speed) / t;
    EXPECT_LE(std::fabs(r.speed - q.speed), kPlayedTimeShare * p.accel * t + tolerance)
        << what << " periods " << k - kWindow << ".." << k << ": " << q.speed << " -> " << r.speed << " in " << t * 1000 << " ms";
    if (!jerk || k < 2 * kWindow) continue;
    const Period& o = periods[k - 2 * kWindow];
    const double t0 = q.middle - o.middle;
    const double before = (q.speed - o.speed) / t0;
    EXPECT_LE(std::fabs(accel - before), kJerkShare * ja * (t + t0) / 2.0 + 2.0 * (tolerance + o.step) / std::min(t, t0))
        << what << " periods " << k - 2 * kWindow << ".." << k << ": acceleration " << before << " -> " << accel;
  }
}

// Every S-curve move of the table ends at its count within its limits.
TEST(SCurveMoves, EveryMoveEndsAtItsCountWithinItsLimits) {
  struct Case {
    std::vector<int> axes;
    std::vector<double> pulses;
  };
  const Case cases[] = {
      {{1}, {30000}},   {{2}, {-1000}},         {{1}, {37}},         {{3}, {1}},
      {{1, 2}, {20000, -3000}}, {{2, 4, 1}, {150, 9000, -40000}}, {{1, 2, 3, 4}, {5000, -5000, 2500, 60000.4}},
      // Periods made longer for a slower axis's pulses: one of a few pulses, and axes of nearly
      // the same length whose whole pulses round apart.
      {{1, 2}, {30000, 7}},     {{1, 2, 3}, {12000, -11900, 11800}},
  };
  for (const double u : {1.0, 0.001}) {
    for (const Case& c : cases) {
      kvttest::RunForked([&] {
        StartWithUnit(u);
        const Profile p;
        ASSERT_EQ(open_list(), 0);
        SendSCurve(c.axes, c.pulses, p, u);
        ASSERT_EQ(close_list(), 0);
        const std::string what = Describe(c.axes, c.pulses, u);
        ASSERT_TRUE(RunUntilListEnd()) << what;
        const auto played = PlayedPeriods();
        for (size_t i = 0; i < c.axes.size(); ++i) {
          const int axis = c.axes[i];
          EXPECT_EQ(Axis(axis).PhysicalPosition(), Round(c.pulses[i])) << what << ": axis " << axis;
          int64_t sum = 0;
          const auto it = played.find(axis);
          ASSERT_NE(it, played.end()) << what << ": axis " << axis;
          for (const Period& r : it->second) sum += r.pulses;
          EXPECT_EQ(sum, Round(c.pulses[i])) << what << ": axis " << axis;
          const bool governs = std::fabs(c.pulses[i]) == *std::max_element(c.pulses.begin(), c.pulses.end(),
              [](double x, double y) { return std::fabs(x) < std::fabs(y); });
          ExpectWithinLimits(it->second, p, governs, what + ", axis " + std::to_string(axis));
        }
        EXPECT_EQ(get_last_err(), 0) << what;
      });
    }
  }
}

// The shortest time of a seven-phase move of d pulses with the profile's limits: each side from
// V0 to the peak P lasts 2 sqrt(gain / J) while its jerk phases reach P, else gain / A + 2 S / A,
// and covers (V0 + P) / 2 over that time; a move too short for Vm finds P by bisection.
double ProfileSeconds(const Profile& p, double d) {
  auto side = [&](double s, double peak) {
    const double gain = peak - p.low;
    return gain <= 2.0 * s ? 2.0 * std::sqrt(gain * 2.0 * s) / p.accel : gain / p.accel + 2.0 * s / p.accel;
  };
  auto ramps = [&](double peak) { return (p.low + peak) / 2.0 * (side(p.sa, peak) + side(p.sd, peak)); };
  double lo = p.low, hi = p.high;
  while (ramps(hi) > d && hi - lo > 1e-9) ((ramps((lo + hi) / 2.0) > d) ? hi : lo) = (lo + hi) / 2.0;
  return side(p.sa, hi) + side(p.sd, hi) + std::max(0.0, d - ramps(hi)) / p.high;
}

// Each period plays at the speed that covers its distance in its time, so the card takes the
// profile's own time for a move (its end speed made the decelerating periods and the one-pulse
// tail run long), also when a slower axis's pulses would hold the packets of the others.
// Card clocks under the virtual clock.
constexpr double kProfileTimeShare = 0.005;
constexpr double kSlowerAxesTimeShare = 0.02;
TEST(SCurveMoves, AMoveTakesItsProfilesTime) {
  const struct {
    std::vector<int> axes;
    std::vector<double> pulses;
    double sd, u;
  } cases[] = {
      {{1}, {1000}, 500, 1.0},        {{2}, {-5000}, 300, 1.0},         {{1}, {1000}, 300, 0.001},
      {{3}, {40000}, 800, 1.0},       {{1, 2, 3, 4}, {3000, -3000, 3000, 3000}, 300, 1.0},
      {{1, 2, 3, 4}, {8000, 4000, -2000, 1000}, 300, 1.0},
  };
  for (const auto& c : cases) {
    kvttest::RunForked([&] {
      StartWithUnit(c.u);
      Profile p;
      p.sd = c.sd;
      ASSERT_EQ(open_list(), 0);
      SendSCurve(c.axes, c.pulses, p, c.u);
      const std::string what = Describe(c.axes, c.pulses, c.u) + ", Sd " + std::to_string(c.sd);
      const uint64_t from = Sim().NowClocks();
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(RunUntilListEnd()) << what;
      uint64_t first = kvtsim::kNotYet, last = 0;
      for (const kvtsim::PacketRecord& r : Sim().Card(1).Packets()) {
        if (r.started == kvtsim::kNotYet || r.started < from || r.Decode().type != kvtsim::PacketType::Motion) continue;
        first = std::min(first, r.started);
        last = std::max(last, r.finished);
      }
      ASSERT_NE(first, kvtsim::kNotYet) << what;
      double longest = 0;
      for (double x : c.pulses) longest = std::max(longest, std::fabs(x));
      const double want = ProfileSeconds(p, longest);
      const bool equal = std::all_of(c.pulses.begin(), c.pulses.end(), [&](double x) { return std::fabs(x) == longest; });
      const double share = equal ? kProfileTimeShare : kSlowerAxesTimeShare;
      EXPECT_NEAR(Seconds(last - first), want, share * want) << what;
      for (size_t i = 0; i < c.axes.size(); ++i) EXPECT_EQ(Axis(c.axes[i]).PhysicalPosition(), Round(c.pulses[i])) << what;
    });
  }
}

// Runs the card until pred holds (false when it never did).
bool RunUntil(const std::function<bool()>& pred) { return Sim().RunUntil(pred, kLongest); }

// A pause in the cruise ramps down and holds; the resume plays the rest to the exact end. Also
// when every axis finishes during the pause: the resume then ends the list.
TEST(SCurveStops, PauseAndResumeEndExactly) {
  const struct {
    std::string name;
    std::vector<int> axes;
    std::vector<double> pulses;
    int64_t pauseAt;  // pulses of the first axis
  } cases[] = {
      {"one axis, in its first pulses", {1}, {40000}, 2},
      {"one axis, accelerating", {1}, {40000}, 300},
      {"one axis, in the cruise", {1}, {40000}, 15000},
      {"one axis, decelerating: it finishes in the pause", {1}, {40000}, 39600},
      {"four axes, accelerating, units of pulses", {1, 2, 3, 4}, {9000, -7000, 5000, -3000}, 1000},
      {"two axes, in the cruise", {1, 2}, {40000, -30000}, 12000},
      {"two axes, both finishing in the pause", {1, 2}, {3000, 2500}, 2900},
  };
  for (const auto& c : cases) {
    kvttest::RunForked([&] {
      StartOneCard();
      const Profile p;
      ASSERT_EQ(open_list(), 0);
      SendSCurve(c.axes, c.pulses, p, 1.0);
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(RunUntil([&] { return std::llabs(Axis(c.axes[0]).PhysicalPosition()) >= c.pauseAt; })) << c.name;
      ASSERT_EQ(move_pause_list(), 0);
      ASSERT_TRUE(RunUntil([&] { return AtRest(c.axes); })) << c.name;
      // Held: nothing moves while the pause lasts.
      std::vector<int64_t> held;
      for (int a : c.axes) held.push_back(Axis(a).PhysicalPosition());
      Sim().Advance(std::chrono::milliseconds(300));
      for (size_t i = 0; i < c.axes.size(); ++i) EXPECT_EQ(Axis(c.axes[i]).PhysicalPosition(), held[i]) << c.name;
      EXPECT_EQ(check_done(0), 1) << c.name << ": a paused list is busy";
      ASSERT_EQ(move_resume_list(), 0);
      ASSERT_TRUE(RunUntilListEnd()) << c.name;
      for (size_t i = 0; i < c.axes.size(); ++i) {
        EXPECT_EQ(Axis(c.axes[i]).PhysicalPosition(), Round(c.pulses[i])) << c.name << ": axis " << c.axes[i];
      }
      // Nothing replays: the next move starts from there and ends exactly.
      ASSERT_EQ(open_list(), 0);
      ASSERT_EQ(fast_pmove(c.axes[0], 777), 0);
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(RunUntilListEnd()) << c.name;
      EXPECT_EQ(Axis(c.axes[0]).PhysicalPosition(), Round(c.pulses[0]) + 777) << c.name;
    });
  }
}

// A decelerating list stop ramps every axis of the move down before generation ends: both axes
// stop short of their targets, the last speeds near V0, and the list ends.
KVT_FORK_TEST(SCurveStops, ADecelListStopRampsEveryAxisDown) {
  StartOneCard();
  Profile p;
  ASSERT_EQ(open_list(), 0);
  SendSCurve({1, 2}, {60000, -20000}, p, 1.0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntil([] { return Axis(2).PhysicalPosition() <= -8000; }));
  const int64_t before1 = Axis(1).PhysicalPosition();
  ASSERT_EQ(decel_stop_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  ASSERT_TRUE(RunUntil([] { return AtRest({1, 2}); }));
  const int64_t end1 = Axis(1).PhysicalPosition(), end2 = Axis(2).PhysicalPosition();
  EXPECT_GT(end1, before1);
  EXPECT_LT(end1, 60000);
  EXPECT_GT(end2, -20000);
  const auto played = PlayedPeriods();
  for (int a : {1, 2}) {
    const std::vector<Period>& v = played.at(a);
    ASSERT_GE(v.size(), 10u);
    EXPECT_LT(v.back().speed, 600.0) << "axis " << a << " ramped down";
    // The stop's own deceleration steps by distance: its acceleration is checked, not its jerk.
    ExpectWithinLimits(v, p, false, "axis " + std::to_string(a));
  }
  EXPECT_EQ(check_done(0), 0);
}

// A sudden stop ends the move at once; the next S-curve move loads, plans and plays exactly.
KVT_FORK_TEST(SCurveStops, ASuddenStopThenANewMovePlays) {
  StartOneCard();
  const Profile p;
  ASSERT_EQ(open_list(), 0);
  SendSCurve({1, 3}, {50000, 50000}, p, 1.0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntil([] { return Axis(1).PhysicalPosition() >= 5000; }));
  ASSERT_EQ(sudden_stop_list(), 0);
  ASSERT_TRUE(RunUntil([] { return AtRest({1, 3}) && check_done(0) == 0; }));
  const int64_t stopped1 = Axis(1).PhysicalPosition(), stopped3 = Axis(3).PhysicalPosition();
  Sim().Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(Axis(1).PhysicalPosition(), stopped1) << "nothing of the stopped move replays";
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(fast_pmove(3, -1234), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(3).PhysicalPosition(), stopped3 - 1234);
  EXPECT_EQ(Axis(1).PhysicalPosition(), stopped1);
}

// The profile demonstration's S-curve: V0 100, Vm 5000, A 1000 with sections of 2500 plays to its
// count without passing Vm; with sections of 2501 the top speed is below twice a section: refused
// under set_s_section and the axis stays.
TEST(SCurveMoves, TheProfileDemonstrationsSections) {
  for (const double section : {2500.0, 2501.0}) {
    kvttest::RunForked([section] {
      StartOneCard();
      ASSERT_EQ(open_list(), 0);
      ASSERT_EQ(set_s_curve(1, 1), 0);
      ASSERT_EQ(set_profile(1, 100, 5000, 1000), 0);
      ASSERT_EQ(set_s_section(1, section, section), 0);
      ASSERT_EQ(fast_pmove(1, 5000), 0);
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(RunUntilListEnd()) << section;
      const auto played = PlayedPeriods();
      if (section == 2500.0) {
        EXPECT_EQ(Axis(1).PhysicalPosition(), 5000);
        EXPECT_EQ(get_last_err(), 0);
        double fastest = 0;
        for (const Period& r : played.at(1)) fastest = std::max(fastest, r.speed - r.step);
        EXPECT_LE(fastest, 5000.0);
      } else {
        EXPECT_EQ(Axis(1).PhysicalPosition(), 0);
        EXPECT_TRUE(played.empty());
        EXPECT_EQ(get_last_err(), 0x2000019);
      }
    });
  }
}

// --- Custom ramp --------------------------------------------------------------------------------

const double kRampAccel[10] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 0.8, 0.6, 0.4, 0.2};
const double kRampSpeed[10] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};

void SendRamp(const std::vector<int>& axes, const std::vector<double>& pulses, const Profile& p, double u) {
  for (int a : axes) {
    ASSERT_EQ(set_maxspeed(a, p.high * u), 0);
    ASSERT_EQ(set_profile(a, p.low * u, p.high * u, p.accel * u), 0);
    ASSERT_EQ(set_s_curve(a, 2), 0);
    ASSERT_EQ(set_ramp(a, const_cast<double*>(kRampAccel), const_cast<double*>(kRampSpeed), 10), 0);
  }
  FastPmoveOn(axes, pulses, u);
}

// Ramp segment of a position (pulses from the start) of a move of D pulses: 0..9 while ramping
// up (point k ends at C[k]), 10 in the cruise, 11..20 while ramping down (point 9 first, point
// 20 - segment); the
// points' distances from the independent walk at the move's top speed.
int RampSegment(double position, double distance, const Profile& p) {
  double x = kRampSpeed[0] * kRampSpeed[0] / kRampAccel[0];
  for (int k = 1; k < 10; ++k) x += (kRampSpeed[k] * kRampSpeed[k] - kRampSpeed[k - 1] * kRampSpeed[k - 1]) / kRampAccel[k];
  const double top = std::min(p.high, std::sqrt(p.accel * distance / x));
  double c[10];
  double v = 0, s = 0;
  for (int k = 0; k < 10; ++k) {
    const double a = kRampAccel[k] * p.accel;
    const double t = (kRampSpeed[k] * top - v) / a;
    s += v * t + a * t * t / 2;
    c[k] = s;
    v += a * t;
  }
  for (int k = 0; k < 10; ++k) {
    if (position < c[k]) return k;
  }
  if (position <= distance - c[9]) return 10;
  // Between C[m-1] and C[m] left to go: point m, at f[m].
  for (int k = 9; k >= 0; --k) {
    if (distance - position > c[k]) return 19 - k;
  }
  return 20;
}
double RampShare(int segment) {
  if (segment < 10) return kRampAccel[segment];
  if (segment == 10) return 0.0;
  return kRampAccel[20 - segment];
}

// Every pulse of a custom-ramp move arrives, and within each ramp segment the speed changes by
// at most that point's share of the acceleration over every window of kWindow periods inside
// the segment (windows crossing into another segment or the cruise are left out).
TEST(CustomRamp, EveryMoveEndsAtItsCountWithinItsRamp) {
  struct Case {
    std::vector<int> axes;
    std::vector<double> pulses;
    double low;
  };
  const Case cases[] = {
      {{1}, {30000}, 500},  {{2}, {-1000}, 500},  {{1}, {3}, 500},          {{1, 2}, {20000, -3000.4}, 500},
      {{4, 3, 2, 1}, {100, 9000, -40000, 12345}, 500}, {{1}, {20000}, 1},
  };
  for (const double u : {1.0, 0.001}) {
    for (const Case& c : cases) {
      kvttest::RunForked([&] {
        StartWithUnit(u);
        Profile p;
        p.low = c.low;
        ASSERT_EQ(open_list(), 0);
        SendRamp(c.axes, c.pulses, p, u);
        ASSERT_EQ(close_list(), 0);
        const std::string what = Describe(c.axes, c.pulses, u) + " low " + std::to_string(c.low);
        ASSERT_TRUE(RunUntilListEnd()) << what;
        const auto played = PlayedPeriods();
        for (size_t i = 0; i < c.axes.size(); ++i) {
          const int axis = c.axes[i];
          const double distance = std::fabs(c.pulses[i]);
          EXPECT_EQ(Axis(axis).PhysicalPosition(), Round(c.pulses[i])) << what << ": axis " << axis;
          const auto it = played.find(axis);
          ASSERT_NE(it, played.end()) << what;
          const std::vector<Period>& v = it->second;
          // Segment of each period (both ends in one segment, else -1) and the window sums.
          std::vector<int> segment(v.size(), -1);
          double position = 0;
          for (size_t k = 0; k < v.size(); ++k) {
            EXPECT_TRUE(std::isfinite(v[k].speed) && v[k].speed <= p.high + v[k].step) << what << " period " << k;
            const double after = position + std::fabs(static_cast<double>(v[k].pulses));
            const int from = RampSegment(position, distance, p);
            if (from == RampSegment(after, distance, p)) segment[k] = from;
            position = after;
          }
          for (size_t k = kWindow; k < v.size() && c.axes.size() == 1; ++k) {
            bool inside = segment[k] >= 0 && segment[k] != 10;
            double t = 0;
            for (size_t j = k - kWindow; j <= k; ++j) inside = inside && segment[j] == segment[k];
            for (size_t j = k - kWindow + 1; j <= k; ++j) t += v[j].seconds;
            if (!inside) continue;
            const Period& q = v[k - kWindow];
            EXPECT_LE(std::fabs(v[k].speed - q.speed),
                      RampShare(segment[k]) * p.accel * t * kPlayedTimeShare + 2 * (v[k].step + q.step))
                << what << " periods " << k - kWindow << ".." << k << " segment " << segment[k] << ": " << q.speed << " -> "
                << v[k].speed << " in " << t * 1000 << " ms";
          }
        }
        EXPECT_EQ(get_last_err(), 0) << what;
      });
    }
  }
}

// A pause in the cruise holds at rest and resumes from there to the exact end; a decelerated
// stop ends at the low speed short of the target.
KVT_FORK_TEST(CustomRamp, PauseHoldsAndResumesAndADecelStopEndsAtTheLowSpeed) {
  StartOneCard();
  Profile p;
  p.high = 8000;
  p.accel = 80000;
  p.low = 2000;
  ASSERT_EQ(open_list(), 0);
  SendRamp({1}, {40000}, p, 1.0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntil([] { return Axis(1).PhysicalPosition() >= 10000; }));
  ASSERT_EQ(move_pause_list(), 0);
  ASSERT_TRUE(RunUntil([] { return AtRest({1}); }));
  const int64_t held = Axis(1).PhysicalPosition();
  EXPECT_LT(held, 40000);
  Sim().Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(Axis(1).PhysicalPosition(), held);
  ASSERT_EQ(move_resume_list(), 0);
  ASSERT_TRUE(RunUntil([] { return Axis(1).PhysicalPosition() >= 25000; }));
  ASSERT_EQ(decel_stop_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  ASSERT_TRUE(RunUntil([] { return AtRest({1}); }));
  const int64_t end = Axis(1).PhysicalPosition();
  EXPECT_LT(end, 40000);
  const auto played = PlayedPeriods();
  const std::vector<Period>& v = played.at(1);
  // The last slice runs at the mean of its start and the low speed, where the stop holds.
  EXPECT_GE(v.back().speed, p.low - v.back().step) << "the stop ends at the low speed";
  EXPECT_LE(v.back().speed, p.low + p.accel * v.back().seconds) << "the stop ends at the low speed";
  // Nothing replays.
  Sim().Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(Axis(1).PhysicalPosition(), end);
}

// A pause in the cruise of two axes holds them at rest; the resume plays the rest from rest to
// the exact ends, and nothing replays after.
KVT_FORK_TEST(CustomRamp, APausedMoveResumesToItsExactEnd) {
  StartOneCard();
  Profile p;
  p.high = 8000;
  p.accel = 80000;
  p.low = 1000;
  ASSERT_EQ(open_list(), 0);
  SendRamp({1, 2}, {30000, -20000}, p, 1.0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunUntil([] { return Axis(1).PhysicalPosition() >= 12000; }));
  ASSERT_EQ(move_pause_list(), 0);
  ASSERT_TRUE(RunUntil([] { return AtRest({1, 2}); }));
  const int64_t held = Axis(1).PhysicalPosition();
  Sim().Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(Axis(1).PhysicalPosition(), held);
  EXPECT_LT(held, 30000);
  ASSERT_EQ(move_resume_list(), 0);
  ASSERT_TRUE(RunUntilListEnd());
  EXPECT_EQ(Axis(1).PhysicalPosition(), 30000);
  EXPECT_EQ(Axis(2).PhysicalPosition(), -20000);
  Sim().Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(Axis(1).PhysicalPosition(), 30000);
}

// A table whose speed ratios fall is refused; equal ratios are taken.
KVT_FORK_TEST(CustomRamp, FallingSpeedRatiosAreRefused) {
  StartOneCard();
  double accel[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  double falling[10] = {0.1, 0.3, 0.2, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
  double equal[3] = {0.2, 0.5, 0.5};
  EXPECT_EQ(set_ramp(1, accel, falling, 10), -1);
  EXPECT_EQ(get_last_err(), 0x2000019);
  reset_err();
  EXPECT_EQ(set_ramp(1, accel, equal, 3), 0);
  EXPECT_EQ(get_last_err(), 0);
}

}  // namespace
