// Start-up time as a program sees it: auto_set then init_board on one simulated card under the
// real clock, each in a fresh child process (the library starts once per load), in a fresh
// directory (it writes its settings and error files there). The floor beside it is the same
// number of driver requests sent raw, as register reads: what start-up costs beyond its requests.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "KVT6430.h"
#include "kvtsim/simulator.h"
#include "sim_client.h"

namespace {

constexpr int kStartUps = 20;

struct StartUpTimes {
  double autoSet = 0;    // seconds
  double initBoard = 0;
  double floor = 0;      // the raw requests
  uint64_t requests = 0;
  bool ok = false;
};

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// In the child: start the library, then send as many raw requests as it made.
StartUpTimes StartUpHere() {
  StartUpTimes t;
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  kvtsim::SimConfig config;
  config.clock = kvtsim::ClockMode::Real;
  sim.Configure(config);
  const uint64_t mark = sim.trace().Mark();
  const auto t0 = std::chrono::steady_clock::now();
  const int axes = auto_set();
  t.autoSet = SecondsSince(t0);
  const auto t1 = std::chrono::steady_clock::now();
  const int cards = init_board();
  t.initBoard = SecondsSince(t1);
  t.requests = sim.trace().Mark() - mark;
  simtest::Client raw;
  if (!raw.Open()) return t;
  const auto t2 = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < t.requests; ++i) benchmark::DoNotOptimize(raw.ReadAxis(1, 1, simtest::kStatus));
  t.floor = SecondsSince(t2);
  t.ok = axes == 4 && cards == 1;
  return t;
}

// One start-up in a child process; ok false when it failed.
StartUpTimes StartUpInChild(const std::string& dir) {
  int fds[2];
  StartUpTimes t;
  if (pipe(fds) != 0) return t;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (chdir(dir.c_str()) == 0) t = StartUpHere();
    const ssize_t written = write(fds[1], &t, sizeof t);
    _exit(written == static_cast<ssize_t>(sizeof t) ? 0 : 1);  // no unload: only start-up is measured
  }
  close(fds[1]);
  if (pid < 0 || read(fds[0], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) t.ok = false;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return t;
}

void BM_StartUp(benchmark::State& state) {
  char pattern[] = "/tmp/kvt_startup_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  StartUpTimes sum;
  for (auto _ : state) {
    const StartUpTimes t = StartUpInChild(pattern);
    if (!t.ok) {
      state.SkipWithError("start-up failed (KVT6430_SIM=cards=1?)");
      break;
    }
    state.SetIterationTime(t.autoSet + t.initBoard);
    sum.autoSet += t.autoSet;
    sum.initBoard += t.initBoard;
    sum.floor += t.floor;
    sum.requests += t.requests;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["auto_set_ms"] = sum.autoSet / n * 1e3;
  state.counters["init_board_ms"] = sum.initBoard / n * 1e3;
  state.counters["requests"] = static_cast<double>(sum.requests) / n;
  state.counters["floor_ms"] = sum.floor / n * 1e3;
  const std::string dir = pattern;
  for (const char* file : {"/KVT6430CFG.txt", "/KVT6430ErrRecord.txt"}) unlink((dir + file).c_str());
  rmdir(pattern);
}

}  // namespace

BENCHMARK(BM_StartUp)->Iterations(kStartUps)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
