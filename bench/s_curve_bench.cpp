// S-curve and custom-ramp point moves: each move's duration from card 1's clocks against the
// minimum-time profile with the same limits (seven phases, the peak by bisection; the custom
// ramp's segment times and cruise), and the planning of one axis per case. One simulated card
// under the virtual clock, played by the library's own worker thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "KVT6430.h"
#include "card/driver_app.h"
#include "kvtsim/simulator.h"
#include "trajectory/s_curve_math.h"

namespace {

constexpr double kCardHz = 33300000.0;
// The S-curve moves' limits, pulses: V0, Vm, A, Sa, Sd.
constexpr double kV0 = 100, kVm = 5000, kAccel = 20000, kSa = 500, kSd = 300;
// The custom ramp: high speed, acceleration, low speed and the default tables.
constexpr double kRampHigh = 8000, kRampAccel = 80000, kRampLow = 2000;
const double kRampF[10] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 0.8, 0.6, 0.4, 0.2};
const double kRampG[10] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

bool StartedUp() {
  static const bool started = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Virtual;
    Sim().Configure(config);
    theDriverApp.InitInstance();
    std::atexit([] { theDriverApp.ExitInstance(); });
    return auto_set() == 4 && init_board() == 1;
  }();
  return started;
}

// The minimum-time seven-phase move, written from the phase formulas: a side from V0 to P at
// jerk J = A² / (2 S) lasts 2 sqrt((P - V0) / J) or (P - V0) / A + A / J and covers (V0 + P) / 2
// over that time.
double SideTime(double s, double peak) {
  const double j = kAccel * kAccel / (2.0 * s);
  const double gain = peak - kV0;
  return gain <= kAccel * kAccel / j ? 2.0 * std::sqrt(gain / j) : gain / kAccel + kAccel / j;
}
double SideDistance(double peak) { return (kV0 + peak) / 2.0 * (SideTime(kSa, peak) + SideTime(kSd, peak)); }
double MinimumTime(double d) {
  double peak = kVm;
  if (SideDistance(kVm) > d) {
    double lo = kV0, hi = kVm;
    for (int i = 0; i < 200; ++i) ((SideDistance((lo + hi) / 2) < d) ? lo : hi) = (lo + hi) / 2;
    peak = (lo + hi) / 2;
  }
  return SideTime(kSa, peak) + SideTime(kSd, peak) + std::max(0.0, d - SideDistance(peak)) / kVm;
}

// The custom ramp's own time: its ramp points up and down at the move's top speed, and the cruise.
double RampTime(double d) {
  double x = kRampG[0] * kRampG[0] / kRampF[0];
  for (int k = 1; k < 10; ++k) x += (kRampG[k] * kRampG[k] - kRampG[k - 1] * kRampG[k - 1]) / kRampF[k];
  const double rd = kRampHigh * kRampHigh * x / (2 * kRampAccel);
  const double top = d < 2 * rd ? std::sqrt(kRampAccel * d / x) : kRampHigh;
  double t = 0, v = 0;
  for (int k = 0; k < 10; ++k) {
    t += (kRampG[k] * top - v) / (kRampF[k] * kRampAccel);
    v = kRampG[k] * top;
  }
  return 2 * t + std::max(0.0, d - 2 * rd) / kRampHigh;
}

// Plays the list and returns the card time from the first packet's start to the last one's end.
double PlayedSeconds() {
  // The card keeps only its latest packets: this move's are those started from now on.
  const uint64_t from = Sim().NowClocks();
  close_list();
  Sim().RunUntil(
      [] {
        for (int a = 1; a <= 4; ++a) {
          if (Sim().Axis(a).SpeedPps() != 0) return false;
        }
        return check_done(0) == 0;
      },
      std::chrono::seconds(600));
  const auto packets = Sim().Card(1).Packets();
  uint64_t first = 0, last = 0;
  bool any = false;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].started == kvtsim::kNotYet || packets[i].started < from) continue;
    if (packets[i].Decode().type != kvtsim::PacketType::Motion) continue;
    if (!any) first = packets[i].started;
    any = true;
    last = std::max(last, packets[i].finished);
  }
  return any ? static_cast<double>(last - first) / kCardHz : 0.0;
}

// Axes 1..n, each moving its share of d: every axis d (equal), or d, d/2, d/4, d/8 (halved),
// whose shorter moves end on their own while the longest sets the duration.
void BM_SCurveMoveDuration(benchmark::State& state) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  const double d = static_cast<double>(state.range(0));
  const int axes = static_cast<int>(state.range(1));
  const bool halved = state.range(2) != 0;
  double share[4] = {d, d, d, d};
  for (int a = 1; halved && a < 4; ++a) share[a] = std::round(share[a - 1] / 2);
  double played = 0;
  for (auto _ : state) {
    open_list();
    for (int a = 1; a <= axes; ++a) {
      set_s_curve(a, 1);
      set_profile(a, kV0, kVm, kAccel);
      set_s_section(a, kSa, kSd);
    }
    if (axes == 4) {
      fast_pmove4(1, share[0], 2, share[1], 3, share[2], 4, share[3]);
    } else {
      fast_pmove(1, d);
    }
    played = PlayedSeconds();
  }
  const double reference = MinimumTime(d);
  state.counters["played_s"] = played;
  state.counters["minimum_s"] = reference;
  state.counters["ratio"] = reference > 0 ? played / reference : 0.0;
  state.SetLabel(axes == 1 ? "1 axis" : halved ? "4 axes, halved" : "4 axes, equal");
}

void BM_RampMoveDuration(benchmark::State& state) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  const double d = static_cast<double>(state.range(0));
  double played = 0;
  for (auto _ : state) {
    open_list();
    set_maxspeed(1, kRampHigh);
    set_profile(1, kRampLow, kRampHigh, kRampAccel);
    set_s_curve(1, 2);
    set_ramp(1, const_cast<double*>(kRampF), const_cast<double*>(kRampG), 10);
    fast_pmove(1, d);
    played = PlayedSeconds();
  }
  const double reference = RampTime(d);
  state.counters["played_s"] = played;
  state.counters["segments_s"] = reference;
  state.counters["ratio"] = reference > 0 ? played / reference : 0.0;
}

// Planning one axis, per case.
void BM_SCurvePlan(benchmark::State& state) {
  const SCurveLimits l{kV0, kVm, kAccel, kSa, kSd};
  const double d = static_cast<double>(state.range(0));
  const SCurvePlan probe = PlanSCurve(l, d);
  for (auto _ : state) benchmark::DoNotOptimize(PlanSCurve(l, d));
  state.SetLabel(probe.kase == SCurveCase::Full        ? "full"
                 : probe.kase == SCurveCase::Quadratic ? "quadratic"
                 : probe.kase == SCurveCase::Quartic   ? "quartic"
                                                       : "cubic");
}

}  // namespace

BENCHMARK(BM_SCurveMoveDuration)
    ->ArgsProduct({{10, 100, 1000, 2000, 5000, 10000, 100000}, {1}, {0}})
    ->ArgsProduct({{100, 1000, 2000, 5000, 10000, 100000}, {4}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RampMoveDuration)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
// Cubic, quartic, quadratic and full for these limits.
BENCHMARK(BM_SCurvePlan)->Arg(20)->Arg(80)->Arg(300)->Arg(3000);
BENCHMARK_MAIN();
