// Start-up and the application object from inside: configuration settings start-up uses, the
// start-up state, the worker thread's passes (no spinning without an event), the exit steps in
// order, and an exit started on the worker thread itself. On the simulated card, one card.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "api/monitor_thread.h"
#include "api/startup.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/driver_app.h"
#include "card/error_recorder.h"
#include "error_file.h"
#include "process_threads.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "platform/clock.h"
#include "platform/handle_table.h"
#include "support/forked_test.h"

namespace {

constexpr uint32_t kGetDriverVersion = 0;
constexpr uint32_t kWriteRegister = 7;
constexpr uint32_t kSetParameter = 19;
constexpr uint32_t kAbortParameter = 2;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// What the load hook does in the shared library, then the two start-up calls. The test archive has
// no unload hook; the library's end stops the worker at exit all the same.
void StartUp() {
  theDriverApp.InitInstance();
  ASSERT_EQ(auto_set(), 4);
  ASSERT_EQ(init_board(), 1);
}

using kvttest::ThreadsBeforeStart;
using kvttest::ThreadsOfProcess;
using kvttest::ThreadsOnceEnded;

// Waits (bounded) until the condition holds; the bound only keeps a broken build from hanging.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 20000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

// A clock in front of the one in force that counts the sleeps of each length.
class CountingClock final : public platform::ClockProvider {
 public:
  explicit CountingClock(platform::ClockProvider& next) : next_(next) {}
  platform::WaitResult WaitEvent(platform::AutoResetEvent& e, uint32_t ms) override { return next_.WaitEvent(e, ms); }
  void EventSet(platform::AutoResetEvent& e) override { next_.EventSet(e); }
  void Sleep(uint32_t ms) override {
    if (ms == kMonitorWaitMs) waitSleeps++;
    if (ms == kMonitorSleepMs) shortSleeps++;
    next_.Sleep(ms);
  }
  void ThreadStarted(platform::Thread& t) override { next_.ThreadStarted(t); }
  void ThreadExiting(platform::Thread& t) override { next_.ThreadExiting(t); }
  void WaitThreadExit(platform::Thread& t) override { next_.WaitThreadExit(t); }

  std::atomic<int> waitSleeps{0};
  std::atomic<int> shortSleeps{0};

 private:
  platform::ClockProvider& next_;
};

CountingClock& InstallCountingClock() {
  static CountingClock* clock = new CountingClock(platform::Clock());  // threads may use it at exit
  platform::InstallClock(clock);
  return *clock;
}

std::atomic<int> passes{0};
void CountPass() { passes++; }
int WaitWithEvent() { return 0; }  // as if an event had been waited for

TEST(StartupSettings, LastOutStatusKeepsTheOutputsAndSetFifoLenReachesTheDriver) {
  kvttest::ForkOptions options;
  options.configFile = "\n[SysParamSetting]\n\n[LastOutStatus]=1\n[SetFifoLen]=77\n";
  kvttest::RunForked(
      [] {
        theErrorRecorder.LoadSettings();  // the load read the configuration of another directory
        const uint64_t mark = Sim().trace().Mark();
        StartUp();
        EXPECT_TRUE(Sim().trace().Since(mark).Kind(kWriteRegister).Register(520).empty()) << "outputs written";
        EXPECT_EQ(Sim().Driver().fifoLength, 77u);
        theDriverApp.ExitInstance();
      },
      options);
}

KVT_FORK_TEST(StartupState, GrowsWithTheFirstCallsOnly) {
  theDriverApp.InitInstance();
  EXPECT_EQ(StartupState(), STARTUP_NONE);
  EXPECT_EQ(init_board(), -1);
  EXPECT_EQ(StartupState(), STARTUP_NONE);
  EXPECT_EQ(auto_set(), 4);
  EXPECT_EQ(StartupState(), STARTUP_AUTO_SET);
  EXPECT_EQ(theCardSystem.Controller().IsReady(), 0);
  EXPECT_EQ(MonitorRunning(), 0);
  EXPECT_EQ(init_board(), 1);
  EXPECT_EQ(StartupState(), STARTUP_INIT_BOARD);
  EXPECT_EQ(theCardSystem.Controller().IsReady(), 1);
  EXPECT_EQ(MonitorRunning(), 1);
  theDriverApp.ExitInstance();
  EXPECT_EQ(MonitorRunning(), 0);
}

// Without an event every wait takes its full 5 ms; with waits that return at once the loop
// sleeps 1 ms every 100 passes.
KVT_FORK_TEST(MonitorThread, WaitsWithoutAnEventInsteadOfSpinning) {
  CountingClock& clock = InstallCountingClock();
  SetMonitorSteps({.checkMotionEnd = CountPass});
  StartUp();
  ASSERT_TRUE(Eventually([] { return passes.load() >= 20; }));
  StopMonitorThread();
  EXPECT_GE(clock.waitSleeps.load(), passes.load()) << "a pass ran without its wait";
  EXPECT_LE(clock.shortSleeps.load(), passes.load() / kMonitorPassesPerSleep);
  theDriverApp.ExitInstance();
}

KVT_FORK_TEST(MonitorThread, SleepsEveryHundredPassesWhenItsWaitsReturn) {
  CountingClock& clock = InstallCountingClock();
  SetMonitorSteps({.waitAndDispatch = WaitWithEvent, .checkMotionEnd = CountPass});
  StartUp();
  ASSERT_TRUE(Eventually([] { return passes.load() >= 3 * kMonitorPassesPerSleep; }));
  StopMonitorThread();
  EXPECT_EQ(clock.waitSleeps.load(), 0);
  EXPECT_EQ(clock.shortSleeps.load(), passes.load() / kMonitorPassesPerSleep);
  theDriverApp.ExitInstance();
}

// ExitInstance after init_board, with axis 2 in list mode: axes 1, 3 and 4 are stopped through
// sudden_stop (each with its entry check's version requests), then the list, the card FIFO run
// bits, the worker thread; the ring is freed and the device closed.
KVT_FORK_TEST(DriverApp, ExitInstanceStopsAndReleasesInOrder) {
  const size_t handlesBefore = platform::LiveHandleCount();
  StartUp();
  theCardSystem.Controller().SetModeBit(2, MODE_LIST, 1);
  const int threadsRunning = ThreadsOfProcess();
  // The simulator's real-time runner ends with the card's interrupts.
  ASSERT_TRUE(Sim().RunnerRunning());
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(theDriverApp.ExitInstance(), 0);
  const kvtsim::TraceList sent = Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller);
  EXPECT_EQ(sent.Kind(kGetDriverVersion).size(), 3u) << sent.Text();
  size_t abort = sent.size(), lastFifoBits = sent.size(), lastVersion = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].kind == kGetDriverVersion) lastVersion = i;
    if (sent[i].kind == kSetParameter && sent[i].address == kAbortParameter) abort = i;
    if (sent[i].kind == kWriteRegister && sent[i].address == 512 && (sent[i].value & 3u) == 0) lastFifoBits = i;
  }
  EXPECT_LT(lastVersion, abort) << "the list is stopped after the axes";
  EXPECT_LT(abort, lastFifoBits) << "the FIFO run bits go off after the list stop";
  EXPECT_EQ(MonitorRunning(), 0);
  EXPECT_FALSE(Sim().RunnerRunning());
  EXPECT_EQ(ThreadsOnceEnded(threadsRunning - 2), threadsRunning - 2) << "the worker thread has ended";
  EXPECT_EQ(theErrorRecorder.Capacity(), 0u) << "the ring is freed";
  EXPECT_EQ(platform::LiveHandleCount(), handlesBefore) << "the device is closed";
}

// Before init_board has completed, the exit's stops are refused with error 9 and nothing waits.
KVT_FORK_TEST(DriverApp, ExitInstanceAfterAutoSetOnly) {
  theDriverApp.InitInstance();
  ASSERT_EQ(auto_set(), 4);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(theDriverApp.ExitInstance(), 0);
  EXPECT_TRUE(Sim().trace().Since(mark).Kind(kGetDriverVersion).empty());
  const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].code, uint32_t{ERR_NOT_READY});
  EXPECT_EQ(lines[0].command, "SUDDEN_STOP");
}

std::atomic<int> exitsOnWorker{0};
std::atomic<int> exitReturned{0};
void ExitFromWorker() {
  if (exitsOnWorker.fetch_add(1) == 0) {
    theDriverApp.ExitInstance();
    exitReturned.store(1);
  }
}

// An exit started on the worker thread does not wait for itself: the thread leaves its loop
// after that pass, and a later stop on another thread releases it.
KVT_FORK_TEST(DriverApp, ExitOnTheWorkerThreadDoesNotWaitForItself) {
  const int threadsBefore = ThreadsBeforeStart();
  SetMonitorSteps({.checkMotionEnd = ExitFromWorker});
  StartUp();
  ASSERT_TRUE(Eventually([] { return exitReturned.load() == 1; })) << "the exit waited for its own thread";
  EXPECT_EQ(MonitorRunning(), 0);
  StopMonitorThread();
  EXPECT_EQ(ThreadsOnceEnded(threadsBefore), threadsBefore);
  EXPECT_EQ(exitsOnWorker.load(), 1) << "the worker ran another pass after its exit";
}

}  // namespace
