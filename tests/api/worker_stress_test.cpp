// Two program threads issue commands and queries while the worker feeds lists and a user routine
// calls exports on the worker thread; in real time on the simulated card (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KVT6430.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

constexpr auto kRunTime = std::chrono::milliseconds(800);
// The run goes on past kRunTime until every kind of work has happened at least once; this bound
// only keeps a broken build from hanging (a busy machine may take seconds for the first).
constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kEventAxis = 3;
constexpr int kMoveAxis = 4;

std::atomic<int> theRoutineCalls{0};
std::atomic<int> theRoutineFailures{0};

void Routine() {
  theRoutineCalls++;
  int event = 0;
  int count = 0;
  double position = 0.0;
  if (get_isr_event(kEventAxis, &event) != 0) theRoutineFailures++;
  if (check_timer_num(&count) != 0) theRoutineFailures++;
  if (get_abs_pos(kEventAxis, &position) != 0) theRoutineFailures++;
  check_done(0);
  // The list controls from the routine: they must neither deadlock nor race the list feeding.
  if (theRoutineCalls % 2 == 0) {
    move_pause_list();
    move_resume_list();
  }
}

KVT_FORK_TEST(WorkerStress, ProgramThreadsWorkerListAndRoutine) {
  kvttest::StartUp(2);
  ASSERT_EQ(set_isr_routine(Routine), 0);
  ASSERT_EQ(enable_isr(1, 1), 0);
  ASSERT_EQ(set_isr_factor(kEventAxis, 1), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> lists{0};
  std::atomic<int> moves{0};

  // Thread 1: short moves of the event axis and another axis, with queries.
  std::thread mover([&] {
    double sign = 1.0;
    while (!stop) {
      if (check_done(kEventAxis) == 0 && con_pmove(kEventAxis, sign * 20.0) == 0) moves++;
      if (check_done(kMoveAxis) == 0) con_pmove(kMoveAxis, sign * 30.0);
      double p = 0.0;
      get_abs_pos(kMoveAxis, &p);
      sign = -sign;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Thread 2: lists that the worker plays, the interrupt settings and the timer count.
  std::thread lister([&] {
    while (!stop) {
      if (check_done(0) == 0 && open_list() == 0) {
        for (int i = 0; i < 5; ++i) con_pmove(1, 10.0);
        delay_time(1);
        con_pmove(2, 10.0);
        close_list();
        lists++;
      }
      int count = 0;
      check_timer_num(&count);
      set_isr_factor(kEventAxis, 1);
      enable_isr(2, 1);
      enable_isr(2, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const auto allSeen = [&] {
    int ticks = 0;
    check_timer_num(&ticks);
    return ticks > 0 && lists.load() > 0 && moves.load() > 0 && theRoutineCalls.load() > 0;
  };
  std::this_thread::sleep_for(kRunTime);
  while (!allSeen() && std::chrono::steady_clock::now() - start < kPatience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  mover.join();
  lister.join();
  sudden_stop_list();
  int ticks = 0;
  ASSERT_EQ(check_timer_num(&ticks), 0);
  EXPECT_GT(ticks, 0);
  EXPECT_GT(lists.load(), 0);
  EXPECT_GT(moves.load(), 0);
  EXPECT_GT(theRoutineCalls.load(), 0) << "no axis event reached the routine";
  EXPECT_EQ(theRoutineFailures.load(), 0);
}

}  // namespace
