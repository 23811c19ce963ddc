// Arc accuracy of host-played arcs: the largest radial deviation, in pulses, of the played pulse
// path (both channels sampled every 10 us of card time) from the true arc or ellipse, for radii
// from 5 to 1,000,000 pulses, as a ratio to the arc precision (set_arc_precision, 1.0 by
// default, which does not change how arcs are cut). Beside it, the baseline of the same run: the
// true arc's points rounded to whole pulses. One simulated card under the virtual clock, played
// by the library's own worker thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "KVT6430.h"
#include "kvtsim/simulator.h"

namespace {

constexpr uint64_t kSampleClocks = 333;  // 10 us of card time
constexpr double kPrecision = 1.0;       // set_arc_precision's default
constexpr double kPi = 3.14159265358979;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

bool StartedUp() {
  static const bool started = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Virtual;
    Sim().Configure(config);
    return auto_set() == 4 && init_board() == 1;
  }();
  return started;
}

// Distance in pulses of a point (relative to the centre) from the arc of radius r whose second
// coordinate is divided by ratio, taken along the ray of the point's angle.
double Deviation(double x, double y, double r, double ratio) {
  const double theta = std::atan2(y * ratio, x);
  return std::hypot(x - r * std::cos(theta), y - r * std::sin(theta) / ratio);
}

struct ArcCase {
  double radius;
  double angle;  // caller degrees
  double ratio;
  bool fast;
};

void BM_ArcAccuracy(benchmark::State& state, ArcCase c) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  double played = 0.0;
  double baseline = 0.0;
  size_t samples = 0;
  for (auto _ : state) {
    const double speed = std::clamp(c.radius * 40.0, 2000.0, 1000000.0);
    open_list();
    set_ellipse_ratio(c.ratio);
    set_vector_conspeed(speed);
    set_vector_profile(speed / 4, speed, speed * 20);
    close_list();
    Sim().RunUntil([] { return check_done(0) == 0; }, std::chrono::seconds(5));
    const int64_t x0 = Sim().Axis(1).PhysicalPosition();
    const int64_t y0 = Sim().Axis(2).PhysicalPosition();
    Sim().Axis(1).RecordProfile(kSampleClocks);
    Sim().Axis(2).RecordProfile(kSampleClocks);
    // The centre lies r along the first axis: the start vector is (-r, 0).
    if (c.fast) {
      fast_arc_center(1, 2, c.radius, 0, c.angle);
    } else {
      arc_center(1, 2, c.radius, 0, c.angle);
    }
    Sim().RunUntil([] { return check_done(0) == 0 && Sim().Axis(1).SpeedPps() == 0 && Sim().Axis(2).SpeedPps() == 0; },
                   std::chrono::seconds(600));
    // Both channels' samples merged by clock, each keeping its last position between its own.
    std::map<uint64_t, std::pair<int64_t, int64_t>> path;
    int64_t last1 = x0, last2 = y0;
    const auto p1 = Sim().Axis(1).Profile();
    const auto p2 = Sim().Axis(2).Profile();
    std::map<uint64_t, int64_t> s1, s2;
    for (const auto& s : p1) s1[s.clock] = s.position;
    for (const auto& s : p2) s2[s.clock] = s.position;
    std::vector<uint64_t> clocks;
    for (const auto& [k, v] : s1) clocks.push_back(k);
    for (const auto& [k, v] : s2) clocks.push_back(k);
    std::sort(clocks.begin(), clocks.end());
    played = 0.0;
    for (const uint64_t k : clocks) {
      if (auto it = s1.find(k); it != s1.end()) last1 = it->second;
      if (auto it = s2.find(k); it != s2.end()) last2 = it->second;
      const double x = static_cast<double>(last1 - x0) - c.radius;
      const double y = static_cast<double>(last2 - y0);
      played = std::max(played, Deviation(x, y, c.radius, c.ratio));
    }
    samples = clocks.size();
    // The true arc's points rounded to whole pulses, as finely as the played path was sampled.
    baseline = 0.0;
    const size_t n = std::max<size_t>(samples, 1000);
    for (size_t i = 0; i <= n; ++i) {
      const double phi = -c.angle * kPi / 180.0 * static_cast<double>(i) / static_cast<double>(n);
      const double x = std::round(-c.radius * std::cos(phi));
      const double y = std::round(-c.radius * std::sin(phi) / c.ratio);
      baseline = std::max(baseline, Deviation(x, y, c.radius, c.ratio));
    }
    open_list();
    set_ellipse_ratio(1.0);
    close_list();
  }
  state.counters["deviation_pulses"] = played;
  state.counters["ratio_to_precision"] = played / kPrecision;
  state.counters["baseline_rounded_pulses"] = baseline;
  state.counters["samples"] = static_cast<double>(samples);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ArcAccuracy, con_r5, ArcCase{5, 360, 1.0, false})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, con_r50, ArcCase{50, 360, 1.0, false})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, con_r500, ArcCase{500, 360, 1.0, false})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, con_r5000, ArcCase{5000, 90, 1.0, false})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, con_r100000, ArcCase{100000, 30, 1.0, false})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, con_r1000000, ArcCase{1000000, 5, 1.0, false})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, con_ellipse2_r500, ArcCase{500, 180, 2.0, false})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, fast_r50, ArcCase{50, 360, 1.0, true})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, fast_r5000, ArcCase{5000, 90, 1.0, true})->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcAccuracy, fast_r1000000, ArcCase{1000000, 5, 1.0, true})->Iterations(1);
BENCHMARK_MAIN();
