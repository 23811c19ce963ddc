// The library's end, in any program that links its code: the worker thread is stopped before
// the library's globals are destroyed at exit (also when it was restarted just before), and no
// start succeeds after the end. On the simulated card, one card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "KVT6430.h"
#include "api/library_lifetime.h"
#include "api/monitor_thread.h"
#include "api/worker_steps.h"
#include "card/driver_app.h"
#include "support/forked_test.h"

namespace {

constexpr int kWitnessFault = 7;  // the child's exit code when the witness saw the worker run on

std::atomic<pid_t> theWorkerTid{0};
std::atomic<bool> theWitnessArmed{false};

// The library's own last step, then a note of the thread that ran it.
void FaultStopsAndNote() {
  CheckFaultStops();
  theWorkerTid.store(gettid());
}

bool ThreadListed(pid_t tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

// Whether the thread has ended, waiting (bounded) for the kernel to release a thread that was
// joined a moment ago.
bool ThreadEnds(pid_t tid) {
  for (int i = 0; i < 10000 && ThreadListed(tid); ++i) usleep(1000);
  return !ThreadListed(tid);
}

// Built before and destroyed after every object of normal priority, the library's globals among
// them: when armed, the worker must have ended by then and must not start again.
struct ExitWitness {
  ~ExitWitness() {
    if (!theWitnessArmed.load()) return;
    const char* fault = nullptr;
    if (!ThreadEnds(theWorkerTid.load())) {
      fault = "the worker thread still runs while the library's globals are destroyed";
    } else if (StartMonitorThread() != -1) {
      fault = "the worker thread started again after the library's end";
    }
    if (fault != nullptr) {
      std::fprintf(stderr, "%s\n", fault);
      _exit(kWitnessFault);
    }
  }
};
__attribute__((init_priority(101))) ExitWitness theExitWitness;

// What the shared library's load does, the start-up calls, and a first pass of the worker.
void StartUpAndSeeTheWorker() {
  theDriverApp.InitInstance();
  MonitorSteps steps = LibraryMonitorSteps();
  steps.checkFaultStops = FaultStopsAndNote;
  SetMonitorSteps(steps);
  ASSERT_EQ(auto_set(), 4);
  ASSERT_EQ(init_board(), 1);
  for (int i = 0; i < 20000 && theWorkerTid.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(theWorkerTid.load(), 0) << "the worker ran no pass";
}

// The program ends with the worker running; nothing but the library stops it.
KVT_FORK_TEST(LibraryEnd, ExitWithTheWorkerRunning) {
  StartUpAndSeeTheWorker();
  theWitnessArmed.store(true);
}

// As a benchmark does: the worker stopped, restarted, and the program ends right away.
KVT_FORK_TEST(LibraryEnd, ExitRightAfterARestart) {
  StartUpAndSeeTheWorker();
  StopMonitorThread();
  theWorkerTid.store(0);
  ASSERT_EQ(StartMonitorThread(), 0);
  for (int i = 0; i < 20000 && theWorkerTid.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(theWorkerTid.load(), 0) << "the restarted worker ran no pass";
  theWitnessArmed.store(true);
}

// The end stops the worker, joins it, and refuses every later start; a second end does nothing.
KVT_FORK_TEST(LibraryEnd, EndsTheWorkerForGood) {
  StartUpAndSeeTheWorker();
  ASSERT_EQ(MonitorRunning(), 1);
  EndLibrary();
  EXPECT_EQ(MonitorRunning(), 0);
  EXPECT_EQ(StartMonitorThread(), -1);
  EXPECT_EQ(MonitorRunning(), 0);
  EndLibrary();
  EXPECT_TRUE(ThreadEnds(theWorkerTid.load())) << "the worker thread was left behind";
}

// Starts and stops racing with the end: afterwards no worker runs, and none can start.
KVT_FORK_TEST(LibraryEnd, AStartRacingTheEndLeavesNoWorker) {
  theDriverApp.InitInstance();
  ASSERT_EQ(auto_set(), 4);
  std::atomic<int> starts{0};
  std::atomic<bool> done{false};
  std::thread starter([&] {
    for (int i = 0; i < 200; ++i) {
      if (StartMonitorThread() == 0) starts++;
      StopMonitorThread();
    }
    done.store(true);
  });
  while (starts.load() == 0 && !done.load()) std::this_thread::yield();
  EndLibrary();
  starter.join();
  EXPECT_GT(starts.load(), 0);
  EXPECT_EQ(MonitorRunning(), 0);
  EXPECT_EQ(StartMonitorThread(), -1);
  EXPECT_EQ(MonitorRunning(), 0);
}

}  // namespace
