// The stop and list exports racing on real time: the program's thread records, extends and stops
// lists while the worker thread plays them in card mode and calls the same exports between its
// list steps, as a user interrupt routine would. Passes when both sides finish (no deadlock) and,
// under the sanitizers, without a report. One simulated card, real clock, a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "api/monitor_thread.h"
#include "card/card_system.h"
#include "card/error_recorder.h"
#include "kvt_codes.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

// Calls of the worker's routine per pass, and how many rounds each side makes at least.
constexpr int kRoutineCallsPerPass = 40;
constexpr int kCallerRounds = 400;
constexpr int kWorkerPasses = 50;
// Bounds the test's wait for the worker; only a broken build reaches it.
constexpr int kMaxCallerRounds = 2000000;

std::atomic<int> workerPasses{0};
std::atomic<bool> racing{true};

void RoutineCalls(int i) {
  switch (i % 10) {
    case 0:
      move_pause_list();
      break;
    case 1:
      move_resume_list();
      break;
    case 2:
      decel_stop_list();
      break;
    case 3:
      sudden_stop(4);
      break;
    case 4:
      decel_stop2(3, 4);
      break;
    case 5:
      move_pause(3);
      break;
    case 6:
      move_resume(3);
      break;
    case 7:
      delay_time(1);
      break;
    case 8:
      add_list();
      break;
    default:
      sudden_stop_list();
      break;
  }
}

void WorkerStep() {
  if (!racing.load()) return;
  for (int i = 0; i < kRoutineCallsPerPass; ++i) {
    theCardSystem.Scheduler().ListStep();
    RoutineCalls(i);
  }
  workerPasses++;
}

void CallerRound(int round) {
  open_list();
  con_pmove(1, 10.0 + round % 7);
  delay_time(1);
  con_pmove2(1, -5.0, 2, 5.0);
  close_list();
  add_list();
  con_pmove(2, 3.0);
  close_list();
  move_pause_list();
  move_resume_list();
  if (round % 3 == 0) decel_stop_list();
  sudden_stop(3);
  decel_stop(4);
  if (round % 5 == 0) sudden_stop_list();
}

KVT_FORK_TEST(ListControlsRace, CallersAndTheWorkerRoutineNeverDeadlock) {
  kvttest::StartUp(1);
  // Errors only into the ring: the refusals of the race would rewrite the file each time.
  theErrorRecorder.SetOutputMode(ERRLOG_STORE);
  ASSERT_EQ(theCardSystem.Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  MonitorSteps steps;
  steps.checkFaultStops = WorkerStep;
  SetMonitorSteps(steps);
  int round = 0;
  while ((round < kCallerRounds || workerPasses.load() < kWorkerPasses) && round < kMaxCallerRounds) {
    CallerRound(round++);
  }
  racing = false;
  EXPECT_GE(workerPasses.load(), kWorkerPasses);
  EXPECT_EQ(sudden_stop_list(), 0);
  EXPECT_EQ(open_list(), 0) << "the list is usable after the race";
  EXPECT_EQ(close_list(), 0);
}

}  // namespace
