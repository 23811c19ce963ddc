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

// One axis's periods as the card played them: pulses (signed), speed, and the card time since
// the axis's previous period ended.
struct Period {
  int64_t pulses = 0;
  double speed = 0.0;  // pulses/s from the entry's speed count
  double step = 0.0;   // one speed count at the entry's range
  double seconds = 0.0;
  uint64_t started = 0;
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

// The settings and the move of an S-curve list on the given axes, speeds in pulses (scaled to
// user units by u).
void SendSCurve(const std::vector<int>& axes, const std::vector<double>& pulses, const Profile& p, double u) {
  for (int a : axes) {
    ASSERT_EQ(set_s_curve(a, 1), 0);
    ASSERT_EQ(set_profile(a, p.low * u, p.high * u, p.accel * u), 0);
    // Sections set before the axis's first S-curve move are taken as pulses (divided by 1.0).
    ASSERT_EQ(set_s_section(a, p.sa, p.sd), 0);
  }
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

// A period's speed is the one it ends at. Over every window of kWindow periods the speed
// changes by at most A x the window's play time, and the window's mean acceleration changes from
// one window to the next by at most J x the time between their middles, with one speed count of
// tolerance on each speed (the periods cut at a phase boundary move their speed within a window).
// The jerk is checked on the axis that sets the periods: a slower axis's whole pulses alternate
// from period to period, and with them the time its entries take of a packet.
// The card plays a period for its pulses over its end speed, while the generator integrates its
// own period: at low speeds, with periods of one or two pulses, and around a phase boundary the
// played times differ from the planned ones by up to this share.
constexpr size_t kWindow = 5;
constexpr double kPlayedTimeShare = 1.3;
// Phase 1 ends by distance a little before its acceleration reaches A, and phase 2 takes A at
// once: the jerk of that period rises by up to this share.
constexpr double kJerkShare = 1.5;
void ExpectWithinLimits(const std::vector<Period>& periods, const Profile& p, bool jerk, const std::string& what) {
  const double ja = p.accel * p.accel / (2.0 * std::min(p.sa, p.sd));
  auto span = [&](size_t from, size_t to) {  // play time of periods (from, to]
    double t = 0;
    for (size_t i = from + 1; i <= to; ++i) t += periods[i].seconds;
    return t;
  };
  for (size_t k = 0; k < periods.size(); ++k) {
    EXPECT_LE(periods[k].speed, p.high + periods[k].step) << what << " period " << k;
    if (k < kWindow) continue;
    const Period& r = periods[k];
    const Period& q = periods[k - kWindow];
    const double t = span(k - kWindow, k);
    const double tolerance = r.step + q.step;
    const double accel = (r.speed - q.speed) / t;
    EXPECT_LE(std::fabs(r.speed - q.speed), kPlayedTimeShare * p.accel * t + tolerance)
        << what << " periods " << k - kWindow << ".." << k << ": " << q.speed << " -> " << r.speed << " in " << t * 1000 << " ms";
    if (!jerk || k < 2 * kWindow) continue;
    const Period& o = periods[k - 2 * kWindow];
    const double t0 = span(k - 2 * kWindow, k - kWindow);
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

}  // namespace
