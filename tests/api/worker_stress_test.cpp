// Two program threads issue commands and queries while the worker feeds lists and a user routine
// calls exports on the worker thread; in real time on the simulated card (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <array>
#include <chrono>
#include <thread>

#include "KVT6430.h"
#include "kvtsim/simulator.h"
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

// --- Homing under supervision ------------------------------------------------------------------

constexpr int kRoutineHomingAxis = 4;
constexpr auto kAllDoneWithin = std::chrono::seconds(5);

std::atomic<int> theHomingRoutineCalls{0};

// On the worker thread: a homing, its home mode and a stop of another axis.
void HomingRoutine() {
  const int n = ++theHomingRoutineCalls;
  set_home_mode(kRoutineHomingAxis, n % 2 == 0 ? 3 : 0);
  if (check_done(kRoutineHomingAxis) == 0) con_hmove(kRoutineHomingAxis, n % 4 < 2 ? 1 : -1);
  if (n % 3 == 0) sudden_stop(kRoutineHomingAxis);
}

// Home windows, limits and index pulses on every axis, so homings complete, reverse and end at
// limits while program threads set home modes, start homings, stop them and poll.
KVT_FORK_TEST(WorkerStress, ProgramThreadsHomeAxesWhileTheWorkerSupervisesThem) {
  kvttest::StartUp(2);
  for (int a = 1; a <= 8; ++a) {
    kvtsim::Sensors sensors;
    sensors.home = kvtsim::SensorWindow{a % 2 == 0 ? 300 : -400, a % 2 == 0 ? 400 : -300};
    sensors.positiveLimit = 3000;
    sensors.negativeLimit = -3000;
    sensors.indexPeriod = (a - 1) % 4 < 2 ? 500 : 0;
    ASSERT_TRUE(kvttest::Sim().Axis(a).SetSensors(sensors)) << "axis " << a;
  }
  ASSERT_EQ(set_isr_routine(HomingRoutine), 0);
  ASSERT_EQ(enable_isr(1, 1), 0);
  ASSERT_EQ(set_isr_factor(kEventAxis, 1), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> homings{0};
  auto homer = [&](std::array<int, 2> axes, bool fast) {
    int round = 0;
    while (!stop) {
      for (int a : axes) {
        set_home_mode(a, round % 6);
        const int dir = round % 2 == 0 ? 1 : -1;
        if (check_done(a) == 0 && (fast ? fast_hmove(a, dir) : con_hmove(a, dir)) == 0) homings++;
      }
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  };
  std::thread first(homer, std::array<int, 2>{1, 5}, false);
  std::thread second(homer, std::array<int, 2>{2, 6}, true);
  // Stops of the homing axes, and the event axis's moves that call the routine.
  std::thread stopper([&] {
    int round = 0;
    while (!stop) {
      const int axes[] = {1, 2, 5, 6};
      if (round % 7 == 0) sudden_stop(axes[(round / 7) % 4]);
      if (check_done(kEventAxis) == 0) con_pmove(kEventAxis, round % 2 == 0 ? 20.0 : -20.0);
      for (int a : axes) check_done(a);
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::this_thread::sleep_for(kRunTime);
  stop = true;
  first.join();
  second.join();
  stopper.join();
  ASSERT_EQ(set_isr_routine(nullptr), 0);
  EXPECT_GT(homings.load(), 0);
  EXPECT_GT(theHomingRoutineCalls.load(), 0) << "no axis event reached the routine";
  // Every homing ends: by its rule, at a limit, or by the stop below.
  for (int a : {1, 2, 4, 5, 6}) ASSERT_EQ(sudden_stop(a), 0) << "axis " << a;
  const auto deadline = std::chrono::steady_clock::now() + kAllDoneWithin;
  bool allDone = false;
  while (!allDone && std::chrono::steady_clock::now() < deadline) {
    allDone = true;
    for (int a : {1, 2, 4, 5, 6}) allDone = allDone && check_done(a) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(allDone) << "a homing still reads busy after its axis was stopped";
}

}  // namespace
