// The tangential follower's own cost and accuracy on one simulated card under the virtual clock:
// the CPU of spreading the turn over one piece and sending it, against the time the piece plays;
// and, per closed contour played on the card, the knife's heading error against the path heading
// at every piece and its drift after the contour against pulses per degree × the sum of the turns.
// The benchmark thread takes the worker's place and drives the follower directly.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "KVT6430.h"
#include "api/monitor_thread.h"
#include "api/tangent_settings.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/driver_app.h"
#include "kvtsim/simulator.h"
#include "trajectory/tangent_follower.h"
#include "trajectory/tangent_math.h"

namespace {

constexpr double kPi = 3.14159265358979;
constexpr uint64_t kTickClocks = 33000;
constexpr int kStepsPerTick = 30;
constexpr int kKnife = 3;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool StartedUp() {
  static const bool started = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Virtual;
    Sim().Configure(config);
    theDriverApp.InitInstance();
    std::atexit([] { theDriverApp.ExitInstance(); });
    const bool ok = auto_set() == 4 && init_board() == 1;
    StopMonitorThread();  // this thread is the worker
    return ok;
  }();
  return started;
}

TangentSegment Piece(int32_t dx, int32_t dy, double speed, bool first) {
  TangentSegment s;
  s.dx = dx;
  s.dy = dy;
  s.length = static_cast<int32_t>(std::hypot(dx, dy));
  s.speed = speed;
  s.flags = first ? 0x11 : 0x01;
  s.profile[0] = speed / 4;
  s.profile[1] = speed;
  s.profile[2] = speed * 10;
  return s;
}

void SwitchOn(CTangentFollower& f) {
  f.SetDefaults();
  f.Reset();
  f.SetInitialAngle(0.0F, 0);
  f.SetLiftOutput(1, 1, 5);
  f.ApplyLiftOutput();
  f.RequestFlag(1);
  f.ApplyFlag(0);
}

// A line of n pieces of `step` along the angle.
void FeedLine(CTangentFollower& f, double angle, int n, double step, double speed) {
  const auto dx = static_cast<int32_t>(std::lround(step * std::cos(angle * kPi / 180.0)));
  const auto dy = static_cast<int32_t>(std::lround(step * std::sin(angle * kPi / 180.0)));
  f.SetLineCount(n);
  for (int i = 0; i < n; ++i) f.FollowLine(Piece(dx, dy, speed, i == 0));
}

bool PacketsPlayed() {
  const kvtsim::FifoState fifo = Sim().Card(1).Fifo();
  return fifo.queued == 0 && fifo.inFifo == 0 && !fifo.playing;
}

void Drain(CTangentFollower& f) {
  for (int tick = 0; tick < 10000000; ++tick) {
    for (int pass = 0; pass < kStepsPerTick; ++pass) f.Step();
    if (f.IsIdle() == 1 && PacketsPlayed()) return;
    Sim().AdvanceClocks(kTickClocks);
  }
}

// One Step that spreads the turn over a piece and sends it, against the piece's play time:
// lines of 1000 pieces of 50 units at 20000 units per second (2.5 ms each), turning 20 degrees
// from line to line (spread over the pieces).
void BM_TangentPieceSpreadAndSend(benchmark::State& state) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  static CTangentFollower f;
  SwitchOn(f);
  constexpr int kPieces = 1000;
  constexpr double kSpeed = 20000.0, kStep = 50.0;
  double angle = 0.0;
  double cpu = 0.0, played = 0.0;
  int64_t pieces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (f.IsIdle() == 1) {
      angle += 20.0;
      FeedLine(f, angle, kPieces, kStep, kSpeed);
    }
    // Room in the driver's queue for every piece.
    if (pieces % 40 == 0) CardClearFifo();
    state.ResumeTiming();
    const double start = ThreadCpuSeconds();
    f.Step();
    cpu += ThreadCpuSeconds() - start;
    played += kStep / kSpeed;
    ++pieces;
  }
  sudden_stop_list();
  f.Reset();
  state.counters["cpu_us_per_piece"] = pieces > 0 ? cpu / static_cast<double>(pieces) * 1e6 : 0.0;
  state.counters["piece_ms"] = kStep / kSpeed * 1e3;
  state.counters["cpu_over_play"] = played > 0.0 ? cpu / played : 0.0;
}

// A closed contour of `corners` equal sides, counter-clockwise, played twice on the card: the
// knife's heading after every piece (its pulses so far / ppd) against the piece's heading, and
// the knife's pulses after the contour against ppd × the sum of the turns.
void RunClosedContour(benchmark::State& state, int corners, double trim) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  static CTangentFollower f;
  const double ppd = f.GetPulsesPerDegree();
  double maxError = 0.0, sumError = 0.0, drift = 0.0;
  int64_t samples = 0;
  for (auto _ : state) {
    sudden_stop_list();
    theCardSystem.Engine().EnableCardFifo(1);  // the stop switched the card's FIFO off
    SwitchOn(f);
    f.SetTune(trim);
    const int64_t knifeStart = Sim().Axis(kKnife).PhysicalPosition();
    const std::vector<kvtsim::PacketRecord> before = Sim().Card(1).Packets();
    const uint64_t seqStart = before.empty() ? 0 : before.back().seq + 1;
    double turns = 0.0;
    double last = 0.0;
    std::vector<double> headings;  // per path piece
    for (int loop = 0; loop < 2; ++loop) {
      for (int side = 0; side < corners; ++side) {
        const double angle = 360.0 * side / corners;
        FeedLine(f, angle, 40, 1000.0, 40000.0);
        const double h = LineHeading(std::cos(angle * kPi / 180.0) * 1000, std::sin(angle * kPi / 180.0) * 1000);
        turns += HeadingChange(h, last);
        last = h;
        for (int i = 0; i < 40; ++i) headings.push_back(h);
        Drain(f);
      }
    }
    turns += trim;
    drift = static_cast<double>(Sim().Axis(kKnife).PhysicalPosition() - knifeStart) - ppd * turns;
    // The knife's heading at the end of every path piece, from the packets in the order played.
    const std::vector<kvtsim::PacketRecord> packets = Sim().Card(1).Packets();
    double knife = 0.0;
    size_t piece = 0;
    for (size_t k = 0; k < packets.size() && piece < headings.size(); ++k) {
      if (packets[k].seq < seqStart) continue;
      const kvtsim::DecodedPacket d = packets[k].Decode();
      if (d.type != kvtsim::PacketType::Motion) continue;
      bool path = false;
      for (int e = 0; e < d.entryCount; ++e) {
        if (d.entries[e].channel == kKnife) knife += d.entries[e].pulses;  // a CCW contour turns one way
        path = path || d.entries[e].channel == 1 || d.entries[e].channel == 2;
      }
      if (!path) continue;
      const double error = std::fabs(HeadingChange(std::fmod(knife / ppd - trim, 360.0), headings[piece]));
      maxError = std::max(maxError, error);
      sumError += error;
      ++samples;
      ++piece;
    }
  }
  state.counters["heading_error_max_deg"] = maxError;
  state.counters["heading_error_mean_deg"] = samples > 0 ? sumError / static_cast<double>(samples) : 0.0;
  state.counters["drift_pulses"] = drift;
}

void BM_TangentDodecagon(benchmark::State& state) { RunClosedContour(state, 12, 0.0); }
void BM_TangentDodecagonTrimmed(benchmark::State& state) { RunClosedContour(state, 12, 2.5); }
void BM_TangentHexagon(benchmark::State& state) { RunClosedContour(state, 6, 0.0); }
void BM_TangentSquare(benchmark::State& state) { RunClosedContour(state, 4, 0.0); }

}  // namespace

BENCHMARK(BM_TangentPieceSpreadAndSend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TangentDodecagon)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentDodecagonTrimmed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentHexagon)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentSquare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
