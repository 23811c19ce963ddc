// The worker thread's CPU time per card-1 timer interrupt, as a fraction of the 0.99 ms tick:
// one pass (wait, dispatch, motion-end, list-end and fault-stop bookkeeping) with no list, and
// with a list being fed (30 list steps a pass); and the library's idle CPU use in real time.
// One simulated card under the real clock; the benchmark thread takes the worker's place. Each
// tick case runs a fixed number of passes, about as many ticks of real time, and reports the
// thread's CPU time per pass as its time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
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

// Start-up once, on as many cards as the first case asks for (a process cannot change them
// later: a case on another count is false); the library's worker runs (idle benchmark) or is
// stopped (tick benchmarks).
bool StartedUp(int cards = 1) {
  static const int started = [cards] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Real;
    config.cards = cards;
    kvtsim::Simulator::Instance().Configure(config);
    theDriverApp.InitInstance();
    // The library's unload hooks are not linked in here: stop its worker before the globals go.
    std::atexit([] { theDriverApp.ExitInstance(); });
    return auto_set() == 4 * cards && init_board() == cards ? cards : 0;
  }();
  return started == cards;
}

void Pass() {
  theInterruptManager.WaitAndDispatch();
  CheckMotionEnd();
  CheckListEnd();
  CheckFaultStops();
}

// One timed pass; its CPU counts (with the pass) only when a timer tick came with it.
void TimedPass(benchmark::State& state, double& cpu, int64_t& passes) {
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
    TimedPass(state, cpu, passes);
    fed += queued - theCardSystem.Scheduler().ListCount();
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

// --- Homing supervision on four cards ----------------------------------------------------------
// The same pass on four cards with all sixteen axes homing (long homing moves that meet no
// sensor, every home mode), against the same run with no homing: the same axes in velocity moves.
// Four cards need a process of their own: run with --benchmark_filter=FourCards.

namespace {

constexpr int kFourCards = 4;
constexpr int kFourCardAxes = 16;
constexpr int kHomeModes = 6;

void RunFourCardTicks(benchmark::State& state, bool homing) {
  if (!StartedUp(kFourCards)) {
    state.SkipWithError("four cards need a process of their own: --benchmark_filter=FourCards");
    return;
  }
  for (int a = 1; a <= kFourCardAxes; ++a) {
    sudden_stop(a);
    kvtsim::Simulator::Instance().Axis(a).SetIndexPeriod(0);  // no index pulse ends a homing
    const int dir = a % 2 == 0 ? 1 : -1;
    if (homing) {
      set_home_mode(a, a % kHomeModes);
      con_hmove(a, dir);
    } else {
      con_vmove(a, dir);
    }
  }
  StopMonitorThread();  // this thread is the worker now
  double cpu = 0.0;
  int64_t passes = 0;
  for (auto _ : state) TimedPass(state, cpu, passes);
  int busyAxes = 0;
  for (int a = 1; a <= kFourCardAxes; ++a) busyAxes += check_done(a);
  StartMonitorThread();
  if (busyAxes != kFourCardAxes) state.SkipWithError("an axis stopped during the measured passes");
  state.counters["cpu_us_per_tick"] = passes > 0 ? cpu / static_cast<double>(passes) * 1e6 : 0.0;
  state.counters["fraction_of_tick"] = passes > 0 ? cpu / static_cast<double>(passes) / kTickSeconds : 0.0;
}

void BM_WorkerTickFourCardsNoHoming(benchmark::State& state) { RunFourCardTicks(state, false); }
void BM_WorkerTickFourCardsAllHoming(benchmark::State& state) { RunFourCardTicks(state, true); }

}  // namespace

BENCHMARK(BM_WorkerTickFourCardsNoHoming)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickFourCardsAllHoming)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- Host-planned lists ---------------------------------------------------------------------
// The worker's CPU per tick while a host-planned list of long point, line and arc moves is fed
// (beside the idle tick above and a card-mode list of the same one-pulse moves), and the CPU of
// planning and expanding one slice against the time that slice plays on the card.

#include "api/command_node.h"
#include "api/list_record.h"
#include "kvt_codes.h"
#include "trajectory/host_list_player.h"

namespace {


// Runs worker passes (this thread is the worker) until no list is active and the mode is set.
bool SetCommandMode(int mode) {
  for (int i = 0; i < 2000; ++i) {
    if (check_done(0) == 0 && set_cmd_mode(mode) == 0) return true;
    Pass();
  }
  return false;
}

// Long moves of every host planner: more than the measured passes play.
void QueueLongHostMoves() {
  open_list();
  set_vector_conspeed(20000);
  set_vector_profile(2000, 40000, 400000);
  set_profile(1, 2000, 40000, 400000);
  set_profile(2, 2000, 40000, 400000);
  fast_pmove2(1, 200000, 2, -100000);
  con_line2(1, -50000, 2, 30000);
  fast_line2(1, 60000, 2, 40000);
  arc_center(1, 2, 20000, 0, 360);
  fast_arc_center(1, 2, -20000, 0, -360);
  close_list();
}

void RunHostTicks(benchmark::State& state, int mode) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  StopMonitorThread();
  sudden_stop_list();
  if (!SetCommandMode(mode)) {
    StartMonitorThread();
    state.SkipWithError("the command mode did not change");
    return;
  }
  // Queued before the first pass, as above.
  if (mode == CMD_MODE_CARD) {
    open_list();
    for (int i = 0; i < (kPasses + 1) * CInterruptManager::kListPassesPerTick; ++i) con_pmove(1, 1.0);
  } else {
    QueueLongHostMoves();
  }
  double cpu = 0.0;
  int64_t passes = 0;
  for (auto _ : state) TimedPass(state, cpu, passes);
  const bool stillPlaying = check_done(0) == 1;
  sudden_stop_list();
  const bool back = SetCommandMode(CMD_MODE_HOST);
  StartMonitorThread();
  if (!stillPlaying) state.SkipWithError("the list ended during the measured passes");
  if (!back) state.SkipWithError("the command mode did not change back");
  const double perTick = passes > 0 ? cpu / static_cast<double>(passes) : 0.0;
  state.counters["cpu_us_per_tick"] = perTick * 1e6;
  state.counters["fraction_of_tick"] = perTick / kTickSeconds;
}

void BM_WorkerTickHostPlannedList(benchmark::State& state) { RunHostTicks(state, CMD_MODE_HOST); }
void BM_WorkerTickCardModeList(benchmark::State& state) { RunHostTicks(state, CMD_MODE_CARD); }

// One Execute of a long record (plan on the first, then one slice each) against the play time
// of the slice it sent, from the slice's packet (pulses over the entry's speed).
void RunSlicePlanning(benchmark::State& state, uint32_t code, double speed) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  StopMonitorThread();  // this thread plays the records
  sudden_stop_list();
  CMotionInterpreter& interpreter = theMotionInterpreter;
  // Settings as a list would carry them.
  ListRecord setting;
  setting.code = SET_CONSPEED;
  setting.ints[0] = 1;
  setting.doubles[0] = speed;
  interpreter.Execute(&setting);
  setting.code = SET_PROFILE;
  setting.doubles[0] = speed / 4;
  setting.doubles[1] = speed;
  setting.doubles[2] = speed * 10;
  interpreter.Execute(&setting);
  ListRecord move;
  move.code = code;
  move.ints[0] = 1;
  move.doubles[0] = 1e9;
  move.routeFlags = ROUTE_BUFFERED;
  interpreter.ResetForCommand();
  double cpu = 0.0;
  double played = 0.0;
  int64_t slices = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    interpreter.Execute(&move);
    cpu += ThreadCpuSeconds() - start;
    state.PauseTiming();
    // The slice just sent: its packet's first entry, pulses over speed.
    const FifoPacket sent = theCardSystem.Engine().GetFifoPacket(1);
    kvtsim::PacketWords words{};
    for (int i = 0; i < FifoPacket::kWords; ++i) words[static_cast<size_t>(i)] = sent.words[i];
    const kvtsim::PacketEntry e = kvtsim::DecodePacket(words).entries[0];
    const double pps = e.range == 0 ? 0.0 : e.startSpeed * 1007.0 / e.range;
    if (pps > 0.0) {
      played += e.pulses / pps;
      ++slices;
    }
    // Room in the driver's queue for every slice.
    if (slices % 40 == 0) CardClearFifo();
    state.ResumeTiming();
  }
  sudden_stop_list();
  StartMonitorThread();
  state.counters["cpu_us_per_slice"] = slices > 0 ? cpu / static_cast<double>(slices) * 1e6 : 0.0;
  state.counters["slice_ms"] = slices > 0 ? played / static_cast<double>(slices) * 1e3 : 0.0;
  state.counters["cpu_over_play"] = played > 0.0 ? cpu / played : 0.0;
}

void BM_SliceConPoint1ms(benchmark::State& state) { RunSlicePlanning(state, CON_PMOVE, 20000); }
void BM_SliceConPoint50ms(benchmark::State& state) { RunSlicePlanning(state, CON_PMOVE, 800); }
void BM_SliceFastPoint1ms(benchmark::State& state) { RunSlicePlanning(state, FAST_PMOVE, 20000); }
void BM_SliceFastPoint50ms(benchmark::State& state) { RunSlicePlanning(state, FAST_PMOVE, 800); }

}  // namespace

BENCHMARK(BM_WorkerTickHostPlannedList)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickCardModeList)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliceConPoint1ms);
BENCHMARK(BM_SliceConPoint50ms);
BENCHMARK(BM_SliceFastPoint1ms);
BENCHMARK(BM_SliceFastPoint50ms);

// --- S-curve lists ---------------------------------------------------------------------------
#include "trajectory/s_curve_generator.h"

// The worker's CPU per tick while a list of long S-curve point moves is fed, beside the idle tick
// of the same run (BM_WorkerTickNoList), and one S-curve period (Step and its packet) against
// the time the period plays on the card.

namespace {

void RunSCurveTicks(benchmark::State& state) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  StopMonitorThread();
  sudden_stop_list();
  open_list();
  // Two axes, as the host-planned list above: the simulated card's cost per request grows with
  // the axes it moves.
  for (int a = 1; a <= 2; ++a) {
    set_s_curve(a, 1);
    set_profile(a, 100, 40000, 400000);
    set_s_section(a, 4000, 4000);
  }
  fast_pmove2(1, 400000, 2, -200000);
  close_list();
  double cpu = 0.0;
  int64_t passes = 0;
  const uint64_t requests = kvtsim::Simulator::Instance().Driver().requests;
  const uint64_t packets = kvtsim::Simulator::Instance().Driver().packetsAccepted;
  for (auto _ : state) TimedPass(state, cpu, passes);
  state.counters["requests_per_pass"] =
      static_cast<double>(kvtsim::Simulator::Instance().Driver().requests - requests) / kPasses;
  state.counters["packets_per_pass"] =
      static_cast<double>(kvtsim::Simulator::Instance().Driver().packetsAccepted - packets) / kPasses;
  const bool stillPlaying = check_done(0) == 1;
  sudden_stop_list();
  StartMonitorThread();
  if (!stillPlaying) state.SkipWithError("the list ended during the measured passes");
  const double perTick = passes > 0 ? cpu / static_cast<double>(passes) : 0.0;
  state.counters["cpu_us_per_tick"] = perTick * 1e6;
  state.counters["fraction_of_tick"] = perTick / kTickSeconds;
}

void BM_WorkerTickSCurveList(benchmark::State& state) { RunSCurveTicks(state); }

// One Execute of a long S-curve record against the play time of the period it sent (pulses
// over the speed of the packet's fastest entry).
void BM_SCurvePeriod(benchmark::State& state) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  StopMonitorThread();
  sudden_stop_list();
  CMotionInterpreter& interpreter = theMotionInterpreter;
  ListRecord setting;
  setting.code = SET_S_CURVE;
  setting.ints[0] = 1;
  setting.ints[1] = 1;
  interpreter.Execute(&setting);
  setting.code = SET_PROFILE;
  setting.doubles[0] = 100;
  setting.doubles[1] = 20000;
  setting.doubles[2] = 200000;
  interpreter.Execute(&setting);
  ListRecord move;
  move.code = FAST_PMOVE2;
  move.ints[0] = 1;
  move.ints[1] = 2;
  move.doubles[0] = 1e9;
  move.doubles[1] = -4e8;
  move.routeFlags = ROUTE_BUFFERED;
  interpreter.ResetForCommand();
  double cpu = 0.0;
  double played = 0.0;
  int64_t periods = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    interpreter.Execute(&move);
    cpu += ThreadCpuSeconds() - start;
    state.PauseTiming();
    const FifoPacket sent = theCardSystem.Engine().GetFifoPacket(1);
    kvtsim::PacketWords words{};
    for (int i = 0; i < FifoPacket::kWords; ++i) words[static_cast<size_t>(i)] = sent.words[i];
    const kvtsim::DecodedPacket d = kvtsim::DecodePacket(words);
    double longest = 0.0;
    for (int j = 0; j < d.entryCount; ++j) {
      const kvtsim::PacketEntry& e = d.entries[static_cast<size_t>(j)];
      const double pps = e.range == 0 ? 0.0 : e.startSpeed * 1007.0 / e.range;
      if (pps > 0.0) longest = std::max(longest, e.pulses / pps);
    }
    if (longest > 0.0 && theSCurveGenerator.PacketPosted() == 1) {
      played += longest;
      ++periods;
    }
    // Room in the driver's queue: the generator waits while the driver holds a packet.
    CardClearFifo();
    state.ResumeTiming();
  }
  sudden_stop_list();
  StartMonitorThread();
  state.counters["cpu_us_per_period"] = periods > 0 ? cpu / static_cast<double>(periods) * 1e6 : 0.0;
  state.counters["period_ms"] = periods > 0 ? played / static_cast<double>(periods) * 1e3 : 0.0;
  state.counters["cpu_over_play"] = played > 0.0 ? cpu / played : 0.0;
}

}  // namespace

BENCHMARK(BM_WorkerTickSCurveList)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SCurvePeriod);

// --- Four cards with every axis following --------------------------------------------------------
// The worker's CPU per tick on four cards while all 16 axes follow (the gear on channel 1, the
// handwheel on the others, x10 on every card, the handwheels turning), against the same four
// cards with none following. The card set is fixed at the first request of a process, so these
// two cases run in a child process of their own; the parent case reports their figures.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvtsim/config.h"

extern char** environ;

namespace {

constexpr char kFourCardsChild[] = "KVT_BENCH_FOUR_CARDS_CHILD";
constexpr int kFollowCards = 4;
constexpr double kFollowRatio = 10.0;
constexpr double kTurnCountsPerSecond = 2000.0;

bool FourCardsStartedUp() {
  static const bool started = [] {
    std::vector<std::string> warnings;
    kvtsim::SimConfig config =
        kvtsim::ParseConfig("cards=4;clock=real;encsrc=1.1:ext,2.1:ext,3.1:ext,4.1:ext", &warnings);
    if (!warnings.empty() || !kvtsim::Simulator::Instance().Configure(config)) return false;
    theDriverApp.InitInstance();
    return auto_set() == 4 * kFollowCards && init_board() == kFollowCards;
  }();
  return started;
}

void SwitchFollowers(int mode) {
  for (int card = 1; card <= kFollowCards; ++card) {
    const int first = (card - 1) * 4 + 1;
    enable_gear(first, first, kFollowRatio, mode);
    for (int axis = first + 1; axis < first + 4; ++axis) enable_handwheel(axis, static_cast<int>(kFollowRatio), mode);
    if (mode == 1) kvtsim::Simulator::Instance().Card(card).TurnHandwheelAt(kTurnCountsPerSecond, std::chrono::hours(1));
  }
}

// Runs the state's passes on this thread (the worker) and gives their CPU per real-time tick.
double CpuPerRealTick(benchmark::State& state) {
  double cpu = 0.0;
  int ticks = 0;
  for (auto _ : state) {
    int before = 0, after = 0;
    check_timer_num(&before);
    const double start = ThreadCpuSeconds();
    Pass();
    cpu += ThreadCpuSeconds() - start;
    check_timer_num(&after);
    ticks += after - before;
  }
  return ticks > 0 ? cpu / ticks : 0.0;
}

void FourCardTicks(benchmark::State& state, bool following) {
  if (!FourCardsStartedUp()) {
    state.SkipWithError("four-card start-up failed");
    return;
  }
  SwitchFollowers(following ? 1 : 0);
  int followingAxes = 0;
  for (int axis = 1; axis <= 4 * kFollowCards; ++axis) followingAxes += check_done(axis) == 1 ? 1 : 0;
  StopMonitorThread();  // this thread is the worker now
  const double perTick = CpuPerRealTick(state);
  StartMonitorThread();
  state.counters["cpu_us_per_tick"] = perTick * 1e6;
  state.counters["fraction_of_tick"] = perTick / kTickSeconds;
  state.counters["following_axes"] = followingAxes;
  SwitchFollowers(0);
}

// Every axis service at once on the four cards: soft limits on all 16 axes (moving well inside
// them), the 8 encoder axes (channels 1 and 2) in in-position settling that never ends (their
// encoders count the pulses of a moving axis), homing supervised on the other 8, and the
// position-error limit on (it costs the worker nothing per tick); against the same motion with
// every service off (the 8 axes in velocity moves, the encoder axes at rest).
constexpr double kSoftLimitRange = 100000000.0;
constexpr double kServiceSpeed = 2000.0;

void SwitchServices(bool on) {
  for (int card = 1; card <= kFollowCards; ++card) {
    const int first = (card - 1) * 4 + 1;
    for (int axis = first; axis < first + 4; ++axis) {
      sudden_stop(axis);
      kvtsim::Simulator::Instance().Axis(axis).SetIndexPeriod(0);  // no index pulse ends a homing
      set_conspeed(axis, kServiceSpeed);
      set_softlimit_data(axis, -kSoftLimitRange, kSoftLimitRange);
      set_softlimit(axis, 0, 0);
      enable_softlimit(axis, on ? 1 : 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker ends the stops
    for (int axis = first + 2; axis < first + 4; ++axis) {
      const int dir = axis % 2 == 0 ? 1 : -1;
      if (on) {
        set_home_mode(axis, 0);  // no home sensor: the homing never ends
        con_hmove(axis, dir);
      } else {
        con_vmove(axis, dir);
      }
    }
    for (int axis = first; axis < first + 2; ++axis) {
      kvtsim::Simulator::Instance().Axis(axis).SetEncoderSource(kvtsim::EncoderSourceKind::Axis, first + 2);
      set_encoder_mode(axis, 0, 4, 0);
      set_poserr_limit(axis, 60000, 3);
      enable_poserr_limit(axis, on ? 1 : 0);
      enable_input_mode(axis, on ? 1 : 0);
      con_pmove(axis, 10.0);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the short moves end; checks begin
}

void FourCardServiceTicks(benchmark::State& state, bool on) {
  if (!FourCardsStartedUp()) {
    state.SkipWithError("four-card start-up failed");
    return;
  }
  SwitchFollowers(0);
  SwitchServices(on);
  StopMonitorThread();  // this thread is the worker now
  const uint64_t requests = kvtsim::Simulator::Instance().Driver().requests;
  const double perTick = CpuPerRealTick(state);
  const uint64_t made = kvtsim::Simulator::Instance().Driver().requests - requests;
  int busyAxes = 0;
  for (int axis = 1; axis <= 4 * kFollowCards; ++axis) busyAxes += check_done(axis) == 1 ? 1 : 0;
  StartMonitorThread();
  state.counters["cpu_us_per_tick"] = perTick * 1e6;
  state.counters["fraction_of_tick"] = perTick / kTickSeconds;
  state.counters["busy_axes"] = busyAxes;
  state.counters["requests_per_pass"] = static_cast<double>(made) / static_cast<double>(state.iterations());
  if (on && busyAxes != 4 * kFollowCards) state.SkipWithError("an axis left its service during the measured passes");
  SwitchServices(false);
  for (int axis = 1; axis <= 4 * kFollowCards; ++axis) sudden_stop(axis);
}

// Runs the child's two cases and gives their figures as counters of this one.
void BM_WorkerTickFourCards(benchmark::State& state) {
  for (auto _ : state) {
    int out[2] = {-1, -1};
    if (pipe(out) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    std::string filter = "--benchmark_filter=FourCards/";
    std::string format = "--benchmark_format=json";
    char* argv[] = {self.data(), filter.data(), format.data(), nullptr};
    setenv(kFourCardsChild, "1", 1);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    unsetenv(kFourCardsChild);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string json;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) json.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the four-card child failed");
      return;
    }
    // A counter of a child case, from its JSON record.
    const auto counter = [&](const char* benchmarkName, const char* name) {
      const size_t record = json.find(std::string("\"name\": \"") + benchmarkName);
      const size_t at = record == std::string::npos ? record : json.find(std::string("\"") + name + "\": ", record);
      return at == std::string::npos ? 0.0 : std::atof(json.c_str() + at + std::strlen(name) + 4);
    };
    const double axes = counter("FourCards/following", "following_axes");
    const double followingUs = counter("FourCards/following", "cpu_us_per_tick");
    const double followingFraction = counter("FourCards/following", "fraction_of_tick");
    const double noneUs = counter("FourCards/none", "cpu_us_per_tick");
    const double noneFraction = counter("FourCards/none", "fraction_of_tick");
    state.counters["following_axes"] = axes;
    state.counters["following_us_per_tick"] = followingUs;
    state.counters["following_fraction"] = followingFraction;
    state.counters["none_us_per_tick"] = noneUs;
    state.counters["none_fraction"] = noneFraction;
    state.counters["services_us_per_tick"] = counter("FourCards/services_on", "cpu_us_per_tick");
    state.counters["services_fraction"] = counter("FourCards/services_on", "fraction_of_tick");
    state.counters["services_busy_axes"] = counter("FourCards/services_on", "busy_axes");
    state.counters["services_off_us_per_tick"] = counter("FourCards/services_off", "cpu_us_per_tick");
    state.counters["services_off_fraction"] = counter("FourCards/services_off", "fraction_of_tick");
    state.counters["services_requests_per_pass"] = counter("FourCards/services_on", "requests_per_pass");
    state.counters["services_off_requests_per_pass"] = counter("FourCards/services_off", "requests_per_pass");
  }
}

// In the child only the four-card cases; in any other process only the case that runs the child.
const bool theFourCardCases = [] {
  if (std::getenv(kFourCardsChild) != nullptr) {
    // A fixed count of real-time ticks: a tick's CPU is far below its wall time.
    constexpr int kTicks = 1000;
    benchmark::RegisterBenchmark("FourCards/following", [](benchmark::State& s) { FourCardTicks(s, true); })
        ->Iterations(kTicks);
    benchmark::RegisterBenchmark("FourCards/none", [](benchmark::State& s) { FourCardTicks(s, false); })
        ->Iterations(kTicks);
    benchmark::RegisterBenchmark("FourCards/services_off", [](benchmark::State& s) { FourCardServiceTicks(s, false); })
        ->Iterations(kTicks);
    benchmark::RegisterBenchmark("FourCards/services_on", [](benchmark::State& s) { FourCardServiceTicks(s, true); })
        ->Iterations(kTicks);
  } else {
    benchmark::RegisterBenchmark("BM_WorkerTickFourCards", BM_WorkerTickFourCards)->Iterations(1)->UseRealTime();
  }
  return true;
}();

}  // namespace

// --- Lookahead contours ---------------------------------------------------------------------
// The worker's CPU and driver requests per tick while a lookahead contour is fed, beside the
// idle tick and a host-planned direct list of the same lines, all measured alike; and the same
// contour with the tangential (knife) axis following it.

namespace {

enum class ContourFeed { None, Contour, DirectLines, FollowedContour };

void QueueContourLines(ContourFeed feed) {
  constexpr int kLines = 400;
  constexpr double kSide = 20000.0;
  const bool contour = feed == ContourFeed::Contour || feed == ContourFeed::FollowedContour;
  open_list();
  if (contour) {
    start_lookahead();
    c_set_vector_profile(2000, 40000, 400000);
    c_set_max_accel(400000);
    if (feed == ContourFeed::FollowedContour) {
      set_tan_io(1, 1, 5);
      set_tan_flag(1);
    }
  } else {
    set_vector_profile(2000, 40000, 400000);
  }
  for (int i = 0; i < kLines; ++i) {
    const double dx = i % 2 == 0 ? kSide : 0.0;
    const double dy = i % 2 == 0 ? 0.0 : (i % 4 == 1 ? kSide : -kSide);
    if (contour) {
      con_line2(1, dx, 2, dy);
    } else {
      fast_line2(1, dx, 2, dy);
    }
  }
  if (contour) end_lookahead();
  close_list();
}

void RunContourTicks(benchmark::State& state, ContourFeed feed) {
  if (!StartedUp()) {
    state.SkipWithError("start-up failed");
    return;
  }
  StopMonitorThread();  // this thread is the worker now
  sudden_stop_list();
  for (int i = 0; i < 200 && check_done(0) != 0; ++i) Pass();
  if (feed != ContourFeed::None) QueueContourLines(feed);
  for (int i = 0; i < 300; ++i) Pass();  // the list gets going before the measured passes
  const uint64_t requestsBefore = kvtsim::Simulator::Instance().Driver().requests;
  double cpu = 0.0;
  int64_t passes = 0;
  for (auto _ : state) TimedPass(state, cpu, passes);
  const uint64_t requests = kvtsim::Simulator::Instance().Driver().requests - requestsBefore;
  const bool playing = check_done(0) == 1;
  sudden_stop_list();
  StartMonitorThread();
  if (feed != ContourFeed::None && !playing) state.SkipWithError("the list ended during the measured passes");
  const double n = passes > 0 ? static_cast<double>(passes) : 1.0;
  state.counters["cpu_us_per_tick"] = cpu / n * 1e6;
  state.counters["fraction_of_tick"] = cpu / n / kTickSeconds;
  state.counters["requests_per_tick"] = static_cast<double>(requests) / n;
}

void BM_WorkerTickContourIdle(benchmark::State& state) { RunContourTicks(state, ContourFeed::None); }
void BM_WorkerTickContourFed(benchmark::State& state) { RunContourTicks(state, ContourFeed::Contour); }
void BM_WorkerTickContourDirectLines(benchmark::State& state) { RunContourTicks(state, ContourFeed::DirectLines); }
void BM_WorkerTickFollowedContour(benchmark::State& state) { RunContourTicks(state, ContourFeed::FollowedContour); }

}  // namespace

BENCHMARK(BM_WorkerTickContourIdle)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickContourFed)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickContourDirectLines)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerTickFollowedContour)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
