// The worker thread's CPU per card-1 timer interrupt (0.99 ms) while a lookahead contour is
// fed, beside the idle tick and a host-planned direct list of the same lines in the same run,
// with the driver requests each tick makes. One simulated card under the real clock; the
// benchmark thread takes the worker's place and runs a fixed number of passes.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>

#include "KVT6430.h"
#include "api/interrupt_manager.h"
#include "api/monitor_thread.h"
#include "api/worker_steps.h"
#include "card/driver_app.h"
#include "kvtsim/simulator.h"

namespace {

constexpr double kTickSeconds = 33000.0 / 33300000.0;
constexpr int kPasses = 2000;
constexpr int kLines = 400;
constexpr double kSide = 20000.0;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool StartedUp() {
  static const bool started = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Real;
    kvtsim::Simulator::Instance().Configure(config);
    theDriverApp.InitInstance();
    std::atexit([] { theDriverApp.ExitInstance(); });
    return auto_set() == 4 && init_board() == 1;
  }();
  return started;
}

void Pass() {
  theInterruptManager.WaitAndDispatch();
  CheckMotionEnd();
  CheckListEnd();
  CheckFaultStops();
}

enum class Feed { None, Contour, DirectLines };

void QueueLines(Feed feed) {
  open_list();
  if (feed == Feed::Contour) {
    start_lookahead();
    c_set_vector_profile(2000, 40000, 400000);
    c_set_max_accel(400000);
  } else {
    set_vector_profile(2000, 40000, 400000);
  }
  for (int i = 0; i < kLines; ++i) {
    const double dx = i % 2 == 0 ? kSide : 0.0, dy = i % 2 == 0 ? 0.0 : (i % 4 == 1 ? kSide : -kSide);
    if (feed == Feed::Contour) {
      con_line2(1, dx, 2, dy);
    } else {
      fast_line2(1, dx, 2, dy);
    }
  }
  if (feed == Feed::Contour) end_lookahead();
  close_list();
}

void RunTicks(benchmark::State& state, Feed feed) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  StopMonitorThread();  // this thread is the worker now
  sudden_stop_list();
  for (int i = 0; i < 200 && check_done(0) != 0; ++i) Pass();
  if (feed != Feed::None) QueueLines(feed);
  // The list gets going before the measured passes.
  for (int i = 0; i < 300; ++i) Pass();
  const uint64_t requestsBefore = kvtsim::Simulator::Instance().Driver().requests;
  double cpu = 0.0;
  int64_t passes = 0;
  for (auto _ : state) {
    int before = 0, after = 0;
    check_timer_num(&before);
    const double start = ThreadCpuSeconds();
    Pass();
    const double spent = ThreadCpuSeconds() - start;
    check_timer_num(&after);
    state.SetIterationTime(spent);
    if (after != before) {
      cpu += spent;
      ++passes;
    }
  }
  const uint64_t requests = kvtsim::Simulator::Instance().Driver().requests - requestsBefore;
  const bool playing = check_done(0) == 1;
  sudden_stop_list();
  StartMonitorThread();
  if (feed != Feed::None && !playing) state.SkipWithError("the list ended during the measured passes");
  const double n = passes > 0 ? static_cast<double>(passes) : 1.0;
  state.counters["cpu_us_per_tick"] = cpu / n * 1e6;
  state.counters["fraction_of_tick"] = cpu / n / kTickSeconds;
  state.counters["requests_per_tick"] = static_cast<double>(requests) / n;
}

void BM_WorkerTickIdle(benchmark::State& state) { RunTicks(state, Feed::None); }
void BM_WorkerTickContour(benchmark::State& state) { RunTicks(state, Feed::Contour); }
void BM_WorkerTickDirectLines(benchmark::State& state) { RunTicks(state, Feed::DirectLines); }

}  // namespace

BENCHMARK(BM_WorkerTickIdle)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickContour)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickDirectLines)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
