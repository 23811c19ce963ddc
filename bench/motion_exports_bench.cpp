// Cost per call of get_abs_pos, check_done and con_pmove through libKVT6430.so on the simulated
// card, each beside its floor: the very driver requests one call makes (taken from the simulator's
// trace), sent raw through platform::DeviceIoControl. The ratio call / floor is what the library
// adds to the requests it must make.
//
// Run with KVT6430_SIM=cards=1 (the card must be present at load). motion_exports_bench switches
// the simulator to its virtual clock, so a point move ends only when the benchmark lets card time
// pass, outside the timed part, for the call and its floor alike. motion_exports_real_bench keeps
// the real clock, as a program has it: every request brings the card up to now, and the
// library's worker and the card's runner run beside the calls; a move's end is waited for untimed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "card/device_layer.h"
#include "kvtsim/simulator.h"
#include "platform/device_interface.h"

namespace {

constexpr int kAxis = 1;
#if KVT_BENCH_REAL_CLOCK
constexpr bool kKvtBenchRealClock = true;
#else
constexpr bool kKvtBenchRealClock = false;
#endif
// Card clocks after which a one-pulse move at the default constant speed has ended (about 2000
// pulses per second, 33.3 MHz card clock), with room to spare.
constexpr uint64_t kOnePulseClocks = 40000;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// The simulator on its virtual clock and the library started; false (and why) when it cannot be.
bool Ready(const char** why) {
  static const char* failure = [] () -> const char* {
    kvtsim::SimConfig config;
    config.cards = 1;
    config.clock = kKvtBenchRealClock ? kvtsim::ClockMode::Real : kvtsim::ClockMode::Virtual;
    if (!Sim().Configure(config)) return "the simulated card must be present at load: KVT6430_SIM=cards=1";
    if (auto_set() != 4 || init_board() != 1) return "start-up failed";
    return nullptr;
  }();
  *why = failure;
  return failure == nullptr;
}

// The driver requests one call of fn makes on the calling thread.
// The trace is kept whole only meanwhile, so that the measured calls do not fill it.
std::vector<kvtsim::TraceRecord> RequestsOf(const std::function<void()>& fn) {
  Sim().trace().Enable();
  const uint64_t mark = Sim().trace().Mark();
  fn();
  std::vector<kvtsim::TraceRecord> requests = Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).Records();
  Sim().trace().SetCapacity(kvtsim::Trace::kIdleCapacity);
  return requests;
}

// The request as the library builds it, without the library: kind, count word, parameters.
bool SendRaw(platform::Handle device, const kvtsim::TraceRecord& r) {
  DeviceRequest request;
  request.kind = r.kind;
  switch (r.kind) {
    case REQ_GET_DRIVER_VERSION:
      request.count = 4;
      break;
    case REQ_READ_REGISTER:
      request.count = 2;
      request.Word(1) = static_cast<int32_t>(r.device);
      request.Word(2) = static_cast<int32_t>(r.address);
      break;
    case REQ_WRITE_REGISTER:
      request.count = 3;
      request.Word(1) = static_cast<int32_t>(r.device);
      request.Word(2) = static_cast<int32_t>(r.address);
      request.Word(3) = static_cast<int32_t>(r.value);
      break;
    default:
      return false;
  }
  uint32_t returned = 0;
  const bool ok = platform::DeviceIoControl(device, kCardIoControlCode, &request, sizeof request, &request,
                                            sizeof request, &returned);
  benchmark::DoNotOptimize(request.Word(1));
  return ok;
}

// Lets a started point move end.
void WaitForTheMoveEnd() {
  if (kKvtBenchRealClock) {
    while (Sim().Axis(kAxis).State() != kvtsim::Motion::Idle) std::this_thread::yield();
  } else {
    Sim().AdvanceClocks(kOnePulseClocks);
  }
}

// The same inside the measured loop, untimed.
void LetTheMoveEnd(benchmark::State& state) {
  state.PauseTiming();
  WaitForTheMoveEnd();
  state.ResumeTiming();
}

// The calls measured: each leaves the card as it found it (a point move once it has ended).
struct Call {
  std::function<int()> run;
  bool moves;
};

const Call& CallOf(int which) {
  static double position = 0.0;
  static const Call calls[] = {
      {[] { return get_abs_pos(kAxis, &position); }, false},
      {[] { return check_done(kAxis); }, false},
      {[] { return con_pmove(kAxis, 1.0); }, true},
  };
  return calls[which];
}

// The call the benchmark's argument names, once the library runs; null (the run skipped) when not.
const Call* CallToMeasure(benchmark::State& state) {
  const char* why = nullptr;
  if (!Ready(&why)) {
    state.SkipWithError(why);
    return nullptr;
  }
  return &CallOf(static_cast<int>(state.range(0)));
}

void BM_Library(benchmark::State& state) {
  const Call* measured = CallToMeasure(state);
  if (measured == nullptr) return;
  const Call& call = *measured;
  int64_t refused = 0;
  for (auto _ : state) {
    if (call.run() < 0) ++refused;
    if (call.moves) LetTheMoveEnd(state);
  }
  if (refused != 0) state.SkipWithError("the call was refused: the card was not ready for it");
}

void BM_Floor(benchmark::State& state) {
  const Call* measured = CallToMeasure(state);
  if (measured == nullptr) return;
  const Call& call = *measured;
  // A first call sets the engine's register copies up; the second shows what every later one sends.
  call.run();
  if (call.moves) WaitForTheMoveEnd();
  const std::vector<kvtsim::TraceRecord> requests = RequestsOf([&] { call.run(); });
  if (call.moves) WaitForTheMoveEnd();
  static const platform::Handle device = platform::FindDeviceInterface(kCardInterfaceClass, 0);
  for (auto _ : state) {
    for (const kvtsim::TraceRecord& r : requests) {
      if (!SendRaw(device, r)) {
        state.SkipWithError("a request kind the floor does not send");
        return;
      }
    }
    if (call.moves) LetTheMoveEnd(state);
  }
  state.counters["requests"] = static_cast<double>(requests.size());
}

// Argument: 0 get_abs_pos, 1 check_done, 2 con_pmove.
BENCHMARK(BM_Library)->ArgName("get_abs_pos")->Arg(0);
BENCHMARK(BM_Floor)->ArgName("get_abs_pos")->Arg(0);
BENCHMARK(BM_Library)->ArgName("check_done")->Arg(1);
BENCHMARK(BM_Floor)->ArgName("check_done")->Arg(1);
// Each move is let end untimed, which costs far more than the call: fewer of them.
constexpr double kMoveMinTime = kKvtBenchRealClock ? 0.03 : 0.1;
BENCHMARK(BM_Library)->ArgName("con_pmove")->Arg(2)->MinTime(kMoveMinTime);
BENCHMARK(BM_Floor)->ArgName("con_pmove")->Arg(2)->MinTime(kMoveMinTime);

}  // namespace

BENCHMARK_MAIN();
