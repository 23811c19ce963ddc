// Program threads switch followers on both cards and drive the PWM while the handwheels turn and
// a user routine calls service exports on the worker thread; in real time on two simulated cards
// (run under TSan too). Afterwards every follower can be switched off and its axis moves again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KVT6430.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

constexpr auto kRunTime = std::chrono::milliseconds(600);
constexpr int kEventAxis = 4;

std::atomic<int> theRoutineCalls{0};
std::atomic<int> theRoutineFailures{0};
// Once set, the routine does nothing; theRoutinesRunning says whether a call is still inside.
std::atomic<bool> theRoutineQuiet{false};
std::atomic<int> theRoutinesRunning{0};

void Routine() {
  theRoutinesRunning++;
  struct Leave {
    ~Leave() { theRoutinesRunning--; }
  } leave;
  if (theRoutineQuiet) return;
  theRoutineCalls++;
  double limit = 0.0;
  double degree = 0.0;
  if (get_poserr_limit(2, &limit) != 0) theRoutineFailures++;
  if (get_tan_lastpos(&degree) != 0) theRoutineFailures++;
  if (set_im_deadband(1, 2.0) != 0) theRoutineFailures++;
  if (set_pwm_ratio(2, 0.3) != 0) theRoutineFailures++;
  // The routine switches a follower of card 2 too; refusals as busy are fine.
  enable_handwheel(7, 10, theRoutineCalls % 2);
}

KVT_FORK_TEST(ServiceStress, FollowersPwmAndRoutineAtOnce) {
  kvttest::StartUp(2);
  ASSERT_EQ(set_isr_routine(Routine), 0);
  ASSERT_EQ(enable_isr(1, 1), 0);
  ASSERT_EQ(set_isr_factor(kEventAxis, 1), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> switches{0};

  // Card 1 follows by x10: the gear at 10.0 and the handwheel on axes 2 and 3.
  std::thread gear([&] {
    while (!stop) {
      if (enable_gear(1, 1, 10.0, 1) == 0) switches++;
      enable_handwheel(2, 10, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      enable_gear(1, 1, 10.0, 0);
      enable_handwheel(2, 10, 0);
    }
  });
  std::thread handwheel([&] {
    int m = 0;
    while (!stop) {
      // x100 conflicts while another follows by x10: refused, never written.
      const int mul = (++m % 3 == 0) ? 100 : 10;
      if (enable_handwheel(3, mul, 1) == 0) switches++;
      enable_handwheel(6, 10, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(150));
      enable_handwheel(3, mul, 0);
      enable_handwheel(6, 10, 0);
    }
  });
  std::thread pwm([&] {
    double f = 100.0;
    while (!stop) {
      set_pwm_freq(1, f);
      set_pwm_ratio(1, 0.25);
      enable_pwm(2, 1);
      set_pwm_freq(2, f * 2);
      enable_pwm(2, 0);
      f = f > 100000.0 ? 100.0 : f * 3;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::thread turner([&] {
    while (!stop) {
      kvttest::Sim().Card(1).TurnHandwheel(3);
      kvttest::Sim().Card(2).TurnHandwheel(-2);
      if (check_done(kEventAxis) == 0) con_pmove(kEventAxis, 20.0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::this_thread::sleep_for(kRunTime);
  stop = true;
  gear.join();
  handwheel.join();
  pwm.join();
  turner.join();
  // No routine call switches a follower on after the checks below.
  theRoutineQuiet = true;
  while (theRoutinesRunning != 0) std::this_thread::yield();

  EXPECT_GT(switches.load(), 0);
  EXPECT_GT(theRoutineCalls.load(), 0) << "no axis event reached the routine";
  EXPECT_EQ(theRoutineFailures.load(), 0);
  // Every follower switches off, and its axis takes a move again.
  ASSERT_EQ(enable_gear(1, 1, 10.0, 0), 0);
  for (int axis : {2, 3, 6, 7}) ASSERT_EQ(enable_handwheel(axis, 10, 0), 0) << axis;
  for (int axis : {1, 2, 3, 6, 7}) {
    EXPECT_EQ(check_done(axis), 0) << axis;
    EXPECT_EQ(con_pmove(axis, 5.0), 0) << axis << " error " << get_last_err();
  }
}

}  // namespace
