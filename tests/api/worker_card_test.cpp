// The worker thread on the simulated card under the virtual clock: the dwell counted tick by
// tick, the user routine once per axis event reading its cause, list end and the decelerating
// list stop, and a sudden list stop that ends a long dwell. One card; each test in a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "KVT6430.h"
#include "api/command_list.h"
#include "api/command_scheduler.h"
#include "api/interrupt_manager.h"
#include "api/worker_steps.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr auto kLongest = std::chrono::seconds(5);
constexpr uint64_t kTickClocks = 33000;
constexpr uint32_t kListControl = 18;
constexpr int kDevice = 1;

CCardController& Controller() { return theCardSystem.Controller(); }
CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }

int TimerCount() {
  int n = -1;
  EXPECT_EQ(check_timer_num(&n), 0);
  return n;
}

// Card time until the worker has dispatched n more interrupts.
bool RunTicks(int n) {
  const int target = TimerCount() + n;
  return Sim().RunUntil([target] { return TimerCount() >= target; }, kLongest);
}

uint32_t ModeWord(int axis) {
  int w = 0;
  Controller().GetModeWord(axis, &w);
  return static_cast<uint32_t>(w);
}

// The timer raises the card's interrupt every 33000 clocks and the worker counts each one.
KVT_FORK_TEST(WorkerOnCard, CountsEveryTimerInterrupt) {
  kvttest::StartUp(1);
  ASSERT_TRUE(RunTicks(1));
  const int before = TimerCount();
  const uint64_t start = Sim().NowClocks();
  Sim().AdvanceClocks(10 * kTickClocks);
  EXPECT_EQ(TimerCount() - before, 10) << "clocks " << Sim().NowClocks() - start;
}

// A dwell of 3 ticks started by the list: the next three timer interrupts only count it down
// (3, 2, 1 -> 2, 1, 0), the fourth plays the list again.
KVT_FORK_TEST(WorkerOnCard, DwellOfThreeTicksCountedExactly) {
  kvttest::StartUp(1);
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(delay_time(3), 0);
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return Controller().GetDelayTicks() == 3; }, kLongest));
  for (int tick = 1; tick <= 3; ++tick) {
    const uint64_t start = Sim().NowClocks();
    ASSERT_TRUE(RunTicks(1)) << "tick " << tick;
    EXPECT_LE(Sim().NowClocks() - start, kTickClocks) << "tick " << tick;
    EXPECT_EQ(Controller().GetDelayTicks(), 3 - tick) << "tick " << tick;
    EXPECT_TRUE(Sim().Card(kDevice).Packets().empty()) << "played during the dwell, tick " << tick;
  }
  ASSERT_TRUE(RunTicks(1));
  EXPECT_EQ(Sim().Card(kDevice).Packets().size(), 1u) << "the fourth tick plays the list";
}

// The user routine, on the worker thread, once per axis event; get_isr_event reads the cause.
std::atomic<int> theRoutineCalls{0};
std::atomic<int> theEvent{-1};
std::atomic<bool> theRoutineOnWorker{false};
std::thread::id theTestThread;
void Routine() {
  theRoutineCalls++;
  theRoutineOnWorker = std::this_thread::get_id() != theTestThread;
  int event = -1;
  get_isr_event(1, &event);
  theEvent = event;
}

KVT_FORK_TEST(WorkerOnCard, RoutineOncePerAxisEventReadingItsCause) {
  kvttest::StartUp(1);
  theTestThread = std::this_thread::get_id();
  ASSERT_EQ(set_isr_routine(Routine), 0);
  ASSERT_EQ(enable_isr(1, 1), 0);
  ASSERT_EQ(set_isr_factor(1, 1), 0);  // axis 1: the axis has stopped
  EXPECT_EQ(theInterruptManager.GetFactor(1), 1);
  ASSERT_TRUE(RunTicks(5));
  EXPECT_EQ(theRoutineCalls.load(), 0) << "timer interrupts alone called the routine";
  for (int move = 1; move <= 2; ++move) {
    ASSERT_EQ(con_pmove(1, 50.0), 0);
    ASSERT_TRUE(Sim().RunUntil([move] { return theRoutineCalls.load() >= move; }, kLongest)) << "move " << move;
    ASSERT_TRUE(RunTicks(20));
    EXPECT_EQ(theRoutineCalls.load(), move) << "move " << move;
    EXPECT_EQ(theEvent.load(), 1) << "move " << move;
    EXPECT_TRUE(theRoutineOnWorker.load());
    EXPECT_EQ(Sim().Card(kDevice).InterruptStatus() & 0x3FFFFFFEu & ~0x6u, 0u) << "events not cleared";
  }
  // Axis 2 has no factor: its stop is no event.
  ASSERT_EQ(con_pmove(2, 50.0), 0);
  ASSERT_TRUE(RunTicks(50));
  EXPECT_EQ(theRoutineCalls.load(), 2);
  // A null routine only stops the calls.
  ASSERT_EQ(set_isr_routine(nullptr), 0);
  ASSERT_EQ(con_pmove(1, 50.0), 0);
  ASSERT_TRUE(RunTicks(50));
  EXPECT_EQ(theRoutineCalls.load(), 2);
}

// A host-mode list played by the worker ends by itself: list flags and list axes cleared, the
// driver's list reset by the worker.
KVT_FORK_TEST(WorkerOnCard, ListEndCleansUp) {
  kvttest::StartUp(1);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(con_pmove(2, 100.0), 0);
  EXPECT_NE(kvttest::ListFlags() & BitOf(LIST_FLAG_RUNNING), 0u);
  ASSERT_TRUE(RunTicks(3));
  EXPECT_EQ(ListRunActive(), 1) << "an open list is still running";
  EXPECT_NE(ModeWord(1) & BitOf(MODE_LIST), 0u);
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return kvttest::ListFlags() == 0; }, kLongest));
  EXPECT_EQ(ListRunActive(), 0);
  EXPECT_EQ(ModeWord(1) & BitOf(MODE_LIST), 0u);
  EXPECT_EQ(ModeWord(2) & BitOf(MODE_LIST), 0u);
  EXPECT_EQ(check_done(0), 0);
  EXPECT_FALSE(Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Worker).Kind(kListControl).empty())
      << "the worker did not reset the driver's list";
}

// A decelerating list stop ends the list once the list axes stand still: here axis 1, which
// joins the list while a direct move of its own still runs.
KVT_FORK_TEST(WorkerOnCard, DecelListStopEndsTheListWhenTheAxesStand) {
  kvttest::StartUp(1);
  ASSERT_EQ(con_pmove(1, 3000.0), 0);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(2, 100.0), 0);
  Controller().SetModeBit(1, MODE_LIST, 1);
  ASSERT_TRUE(RunTicks(2));
  ASSERT_EQ(decel_stop_list(), 0);
  EXPECT_NE(kvttest::ListStopFlags() & BitOf(LIST_STOP_DECEL), 0u);
  ASSERT_TRUE(RunTicks(5));
  ASSERT_NE(Sim().Axis(1).SpeedPps(), 0.0) << "the move ended too soon for the test";
  EXPECT_NE(kvttest::ListFlags() & BitOf(LIST_FLAG_RUNNING), 0u) << "ended while axis 1 moved";
  ASSERT_TRUE(Sim().RunUntil([] { return kvttest::ListFlags() == 0; }, kLongest));
  EXPECT_EQ(Sim().Axis(1).SpeedPps(), 0.0);
  EXPECT_EQ(kvttest::ListStopFlags(), 0u);
  EXPECT_EQ(Scheduler().List().State(), LIST_STATE_CLOSED);
  EXPECT_EQ(ModeWord(1) & BitOf(MODE_LIST), 0u);
  EXPECT_EQ(ModeWord(2) & BitOf(MODE_LIST), 0u);
}

// A sudden list stop during a long dwell ends the dwell: the next list plays at once.
KVT_FORK_TEST(WorkerOnCard, SuddenListStopEndsARunningDwell) {
  kvttest::StartUp(1);
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(delay_time(100000), 0);
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return Controller().GetDelayTicks() > 0; }, kLongest));
  ASSERT_EQ(sudden_stop_list(), 0);
  EXPECT_EQ(Controller().GetDelayTicks(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return kvttest::ListFlags() == 0; }, kLongest));
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(2, 100.0), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(RunTicks(3));
  ASSERT_EQ(Sim().Card(kDevice).Packets().size(), 1u) << "the stopped list's dwell held the next list";
  EXPECT_EQ(Sim().Card(kDevice).Packets()[0].Decode().channelMask, 0x2u);
}

}  // namespace
