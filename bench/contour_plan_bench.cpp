// The lookahead planner on one simulated card under the virtual clock, the benchmark thread in
// the worker's place: the contour builders fed once per list pass and LookaheadStep called up
// to five times after each (30 passes a 0.99 ms tick), as the worker does. Per contour: the CPU
// of each LookaheadStep call (p50, p99, max) and the ring records its passes read; the CPU of
// planning and releasing a step against the time it plays; and from card 1's packets the
// acceleration between consecutive steps and the speed at every corner against their limits,
// the contour's time against its ideal lower bound and the card's idle time inside it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "kvtsim/simulator.h"
#include "trajectory/contour_builder.h"
#include "trajectory/contour_planner_hooks.h"
#include "trajectory/lookahead_planner.h"
#include "trajectory/segment_ring.h"

namespace {

constexpr uint64_t kTickClocks = 33000;
constexpr double kCardHz = 33300000.0;
constexpr double kStepClock = 1007.0;  // pulses/s of one speed count at range 1
constexpr int kPassesPerTick = 30;
constexpr int kStepsPerPass = 5;
// The profile scales with the high speed (the benchmark's argument): at 100,000 pulses/s two
// 50-pulse steps play in a tick, at 20,000 one in 2.5 ticks.
struct Limits {
  double low, high, accel, corner;
};
Limits LimitsFor(double high) { return Limits{high / 50.0, high, high * 40.0, high * 10.0}; }
constexpr uint32_t kModeNegative = 1u << 6;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool CardOpen() {
  static const bool open = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Virtual;
    Sim().Configure(config);
    OpenDevice();
    theCardSystem.SetCardCount(1);
    theCardSystem.SetAxisCount(4);
    for (int a = 1; a <= 4; ++a) {
      AxisMapEntry* e = theCardSystem.AxisEntry(a);
      e->SetPhysicalAxis(static_cast<int8_t>(a));
      e->SetLogicalAxis(static_cast<int8_t>(a));
      e->SetChannel(static_cast<int8_t>(a));
      e->SetDeviceIndex(1);
      e->SetCardNumber(1);
    }
    CardMapEntry* c = theCardSystem.CardEntry(1);
    c->SetCardNumber(1);
    c->SetDeviceIndex(1);
    c->SetAxisCount(4);
    theCardSystem.Engine().EnableCardFifo(1);
    return true;
  }();
  return open;
}

// A contour: its moves, each one builder call (0 when it is done).
using Move = std::function<int()>;

std::vector<Move> LongLines() {
  std::vector<Move> m;
  for (int i = 0; i < 4; ++i) m.push_back([] { return ContourLine2(100000, 0, CONTOUR_PLAIN_LINE); });
  return m;
}

std::vector<Move> Polygon() {
  std::vector<Move> m;
  const int32_t d[4][2] = {{10000, 0}, {0, 10000}, {-10000, 0}, {0, -10000}};
  for (int i = 0; i < 40; ++i) {
    const int32_t dx = d[i % 4][0], dy = d[i % 4][1];
    m.push_back([dx, dy] { return ContourLine2(dx, dy, CONTOUR_PLAIN_LINE); });
  }
  return m;
}

// A square spiral whose sides shorten and whose corners sharpen (from 20 to 120 degrees): every
// corner is slower than the one before, so the backward walks run far.
std::vector<Move> FallingCornerSpiral() {
  std::vector<Move> m;
  double heading = 0.0;
  for (int i = 0; i < 120; ++i) {
    const double side = 20000.0 - 160.0 * i;
    const int32_t dx = static_cast<int32_t>(side * std::cos(heading));
    const int32_t dy = static_cast<int32_t>(side * std::sin(heading));
    heading += (20.0 + 100.0 * i / 120.0) * 3.14159265 / 180.0;
    m.push_back([dx, dy] { return ContourLine2(dx, dy, CONTOUR_PLAIN_LINE); });
  }
  return m;
}

struct Released {
  double vx = 0.0, vy = 0.0;  // signed pulses
  double speed = 0.0, speedStep = 0.0;
  bool first = false;
  uint64_t started = 0, finished = 0;
};

double EntrySpeed(const kvtsim::PacketEntry& e) {
  return e.range == 0 ? 0.0 : e.startSpeed * kStepClock / static_cast<double>(e.range);
}

// The packets after the one numbered after (the simulator keeps the latest 65,536).
uint64_t LastSeq() {
  const std::vector<kvtsim::PacketRecord> all = Sim().Card(1).Packets();
  return all.empty() ? 0 : all.back().seq;
}

std::vector<Released> Packets(uint64_t after) {
  std::vector<Released> out;
  const std::vector<kvtsim::PacketRecord> all = Sim().Card(1).Packets();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].seq <= after) continue;
    const kvtsim::DecodedPacket d = all[i].Decode();
    if (d.type != kvtsim::PacketType::Motion) continue;
    Released r;
    double sq = 0.0;
    for (int k = 0; k < d.entryCount; ++k) {
      const kvtsim::PacketEntry& e = d.entries[k];
      const double sign = (e.word0 & kModeNegative) != 0 ? -1.0 : 1.0;
      if (e.channel == 1) r.vx = sign * e.pulses;
      if (e.channel == 2) r.vy = sign * e.pulses;
      sq += EntrySpeed(e) * EntrySpeed(e);
      r.speedStep = std::max(r.speedStep, e.range == 0 ? 0.0 : kStepClock / e.range);
    }
    r.speed = std::sqrt(sq);
    r.first = d.firstSlice;
    r.started = all[i].started;
    r.finished = all[i].finished;
    out.push_back(r);
  }
  return out;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

void RunContour(benchmark::State& state, const std::vector<Move>& moves) {
  const Limits k = LimitsFor(static_cast<double>(state.range(0)));
  const double kLow = k.low, kHigh = k.high, kAccel = k.accel, kCorner = k.corner;
  if (!CardOpen()) {
    state.SkipWithError("no simulated card");
    return;
  }
  std::vector<double> calls;
  uint64_t scannedMax = 0, scannedSum = 0;
  double planCpu = 0.0, blockedCpu = 0.0;
  int64_t blockedCalls = 0, ticks = 0;
  std::vector<Released> steps;
  for (auto _ : state) {
    ContourPlannerDefaults();
    LookaheadSetVertexProfile(kLow, kHigh, kAccel);
    LookaheadSetBaseProfile(kLow, kHigh, kAccel);
    LookaheadSetMaxAccel(kCorner);
    const uint64_t from = LastSeq();
    ContourStartLookahead(1, 2, 3);
    size_t next = 0;
    bool ended = false;
    double cpu = 0.0;
    for (int tick = 0; tick < 2000000; ++tick) {
      for (int pass = 0; pass < kPassesPerTick; ++pass) {
        // The list step: one builder call.
        if (next < moves.size()) {
          if (moves[next]() == 0) ++next;
        } else if (!ended) {
          ContourEndLookahead();
          ended = theContourState.endPending != 0;
        }
        for (int k = 0; k < kStepsPerPass; ++k) {
          const uint64_t scannedBefore = theSegmentRing.scanned;
          const uint32_t storedBefore = theSegmentRing.stored;
          const double t0 = ThreadCpuSeconds();
          const int r = LookaheadStep();
          const double spent = ThreadCpuSeconds() - t0;
          const uint64_t scanned = theSegmentRing.scanned - scannedBefore;
          // A call that planned or released something; the others only found the output blocked.
          if (scanned != 0 || theSegmentRing.stored != storedBefore) {
            cpu += spent;
            calls.push_back(spent);
            scannedMax = std::max(scannedMax, scanned);
            scannedSum += scanned;
          } else {
            blockedCpu += spent;
            ++blockedCalls;
          }
          if (r != 0) break;
        }
      }
      Sim().AdvanceClocks(kTickClocks);
      theCardSystem.Controller().CountTimerTick();  // as the worker counts every tick
      ++ticks;
      if (ended && SegmentRingIsEmpty() && CardGetFifoState() == 2) break;
    }
    // The card plays out what it holds.
    for (int i = 0; i < 1000000; ++i) {
      const kvtsim::FifoState f = Sim().Card(1).Fifo();
      if (f.queued == 0 && f.inFifo == 0 && !f.playing) break;
      Sim().AdvanceClocks(kTickClocks);
    }
    Sim().AdvanceClocks(kTickClocks * 100);
    planCpu = cpu;
    state.SetIterationTime(cpu);
    steps = Packets(from);
  }
  // From the packets: the limits, the time and the idle time.
  int64_t accelOver = 0, cornerOver = 0;
  double length = 0.0, playTime = 0.0, idle = 0.0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Released& s = steps[i];
    const double l = std::hypot(s.vx, s.vy);
    length += l;
    playTime += s.speed > 0.0 ? l / s.speed : 0.0;
    if (i == 0) continue;
    const Released& r = steps[i - 1];
    if (s.started > r.finished) idle += static_cast<double>(s.started - r.finished) / kCardHz;
    const double tol = std::max(r.speedStep, s.speedStep);
    const double lMax = std::max(l, std::hypot(r.vx, r.vy));
    if (std::fabs(s.speed * s.speed - r.speed * r.speed) > 2.0 * kAccel * lMax + 2.0 * (std::max(r.speed, s.speed) + tol) * tol) {
      ++accelOver;
    }
    if (s.first) {
      const double lr = std::hypot(r.vx, r.vy);
      const double du = std::hypot(s.vx / l - r.vx / lr, s.vy / l - r.vy / lr);
      if (s.speed * du > 0.1 * kCorner + tol * du + 1e-9) ++cornerOver;
    }
  }
  const double total = steps.empty() ? 0.0 : static_cast<double>(steps.back().finished - steps.front().started) / kCardHz;
  state.counters["call_p50_us"] = Percentile(calls, 0.5) * 1e6;
  state.counters["call_p99_us"] = Percentile(calls, 0.99) * 1e6;
  state.counters["call_max_us"] = Percentile(calls, 1.0) * 1e6;
  state.counters["scanned_per_call"] = calls.empty() ? 0.0 : static_cast<double>(scannedSum) / static_cast<double>(calls.size());
  state.counters["scanned_max"] = static_cast<double>(scannedMax);
  state.counters["cpu_per_play_time"] = playTime > 0.0 ? planCpu / playTime : 0.0;
  state.counters["blocked_call_us"] = blockedCalls > 0 ? blockedCpu / static_cast<double>(blockedCalls) * 1e6 : 0.0;
  state.counters["blocked_calls_per_tick"] = ticks > 0 ? static_cast<double>(blockedCalls) / static_cast<double>(ticks) : 0.0;
  state.counters["steps"] = static_cast<double>(steps.size());
  state.counters["accel_overshoots"] = static_cast<double>(accelOver);
  state.counters["corner_violations"] = static_cast<double>(cornerOver);
  state.counters["time_over_ideal"] = length > 0.0 ? total / (length / kHigh) : 0.0;
  state.counters["card_idle_ms"] = idle * 1e3;
}

void BM_ContourLongLines(benchmark::State& state) { RunContour(state, LongLines()); }
void BM_ContourPolygon(benchmark::State& state) { RunContour(state, Polygon()); }
void BM_ContourFallingCornerSpiral(benchmark::State& state) { RunContour(state, FallingCornerSpiral()); }

}  // namespace

BENCHMARK(BM_ContourLongLines)->Arg(20000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContourPolygon)->Arg(20000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContourFallingCornerSpiral)->Arg(20000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
