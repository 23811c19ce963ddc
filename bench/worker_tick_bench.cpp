// The worker thread's CPU time per card-1 timer interrupt, as a fraction of the 0.99 ms tick:
// one pass (wait, dispatch, motion-end, list-end and fault-stop bookkeeping) with no list, and
// with a list being fed (30 list steps a pass); and the library's idle CPU use in real time.
// One simulated card under the real clock; the benchmark thread takes the worker's place. Each
// tick case runs a fixed number of passes, about as many ticks of real time, and reports the
// thread's CPU time per pass as its time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "api/interrupt_manager.h"
#include "api/monitor_thread.h"
#include "api/worker_steps.h"
#include "card/card_system.h"
#include "card/driver_app.h"
#include "kvtsim/simulator.h"

namespace {

constexpr double kTickSeconds = 33000.0 / 33300000.0;
constexpr int kPasses = 2000;  // passes measured: about two seconds of ticks

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Start-up once; the library's worker runs (idle benchmark) or is stopped (tick benchmarks).
bool StartedUp() {
  static const bool started = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Real;
    kvtsim::Simulator::Instance().Configure(config);
    theDriverApp.InitInstance();
    // The library's unload hooks are not linked in here: stop its worker before the globals go.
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

void RunTicks(benchmark::State& state, bool feedList) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  StopMonitorThread();  // this thread is the worker now
  // The whole list is queued before the first pass, so that every pass feeds one and nothing
  // else happens between passes (a refill would let ticks pile up into one pass).
  const int steps = CInterruptManager::kListPassesPerTick;
  if (feedList) {
    open_list();
    for (int i = 0; i < (kPasses + 1) * steps; ++i) con_pmove(1, 1.0);
  }
  double cpu = 0.0;
  int64_t passes = 0, starved = 0, fed = 0;
  for (auto _ : state) {
    const int queued = theCardSystem.Scheduler().ListCount();
    if (feedList && queued < steps) ++starved;
    int before = 0, after = 0;
    check_timer_num(&before);
    const double start = ThreadCpuSeconds();
    Pass();
    const double spent = ThreadCpuSeconds() - start;
    check_timer_num(&after);
    state.SetIterationTime(spent);
    fed += queued - theCardSystem.Scheduler().ListCount();
    if (after != before) {
      cpu += spent;
      ++passes;
    }
  }
  if (feedList) sudden_stop_list();
  StartMonitorThread();
  if (starved != 0) state.SkipWithError("the list ran short during the measured passes");
  state.counters["cpu_us_per_tick"] = passes > 0 ? cpu / static_cast<double>(passes) * 1e6 : 0.0;
  state.counters["fraction_of_tick"] = passes > 0 ? cpu / static_cast<double>(passes) / kTickSeconds : 0.0;
  state.counters["list_steps_per_tick"] = passes > 0 ? static_cast<double>(fed) / static_cast<double>(passes) : 0.0;
}

void BM_WorkerTickNoList(benchmark::State& state) { RunTicks(state, false); }
void BM_WorkerTickFeedingList(benchmark::State& state) { RunTicks(state, true); }

// The whole process's CPU (library worker and the simulated card's runner) while idle.
void BM_IdleLibraryCpu(benchmark::State& state) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  const auto span = std::chrono::milliseconds(state.range(0));
  double share = 0.0;
  for (auto _ : state) {
    const double start = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    share = (ProcessCpuSeconds() - start) / wall;
  }
  state.counters["core_percent"] = share * 100.0;
}

}  // namespace

BENCHMARK(BM_WorkerTickNoList)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickFeedingList)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleLibraryCpu)->Arg(1000)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
