// The stop and list exports called on the worker thread, as the user interrupt routine calls
// them: between the list steps of a pass and from inside a list step (a player at work). A step
// plugged into the worker's pass stands in for the routine's call. One simulated card under the
// virtual clock; each test in a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "api/monitor_thread.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr auto kJobTime = std::chrono::seconds(5);
constexpr uint32_t kWriteRegister = 7;
// The dwell whose record makes the player below call the routine.
constexpr int kRoutineDwell = 777;

CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }
CCardController& Controller() { return theCardSystem.Controller(); }

// One call on the worker thread and what it returned.
struct Job {
  std::mutex lock;
  std::function<int()> call;
  std::atomic<bool> done{false};
  std::atomic<int> result{0};
  std::atomic<bool> onWorker{false};
  std::thread::id testThread;
};
Job theJob;

// Runs the pending job, if any, on the calling (worker) thread.
void RunPendingJob() {
  std::function<int()> call;
  {
    std::lock_guard<std::mutex> lock(theJob.lock);
    call.swap(theJob.call);
  }
  if (!call) return;
  theJob.onWorker = std::this_thread::get_id() != theJob.testThread;
  theJob.result = call();
  theJob.done = true;
}

// The worker's pass: the list step of the timer interrupt, then the routine.
void WorkerStep() {
  Scheduler().ListStep();
  RunPendingJob();
}

void PlugWorkerStep() {
  MonitorSteps steps;
  steps.checkFaultStops = WorkerStep;
  SetMonitorSteps(steps);
}

// The call made on the worker thread while card time runs; its result.
int OnWorker(const std::function<int()>& call) {
  {
    std::lock_guard<std::mutex> lock(theJob.lock);
    theJob.call = call;
    theJob.done = false;
    theJob.testThread = std::this_thread::get_id();
  }
  const bool done = Sim().RunUntil([] { return theJob.done.load(); }, kJobTime);
  EXPECT_TRUE(done) << "the worker did not finish the call";
  EXPECT_TRUE(theJob.onWorker.load()) << "the call did not run on the worker thread";
  return done ? theJob.result.load() : -100;
}

// Card 1's list-run bits as the worker last wrote them (-1: not written since the mark).
int64_t WorkerControlWrite(uint64_t mark) {
  const kvtsim::TraceList writes = Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Worker).Kind(kWriteRegister)
                                       .Register(CARD_REG_CONTROL);
  return writes.empty() ? -1 : static_cast<int64_t>(writes[writes.size() - 1].value & 0x3u);
}

// A card-mode list played by the worker; every stop and list export called on the worker
// thread between its list steps returns and does its work.
KVT_FORK_TEST(WorkerThreadCalls, StopsAndListControlsBetweenListSteps) {
  kvttest::StartUp(1);
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  PlugWorkerStep();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  ASSERT_EQ(con_pmove(2, 2000.0), 0);
  ASSERT_EQ(delay_time(10), 0);
  ASSERT_EQ(con_pmove(1, 500.0), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Card(1).Packets().size() >= 2; }, kJobTime));

  uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(OnWorker(move_pause_list), 0);
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_PAUSED));
  EXPECT_EQ(WorkerControlWrite(mark) & 0x2, 0) << "the card FIFO was not held";
  EXPECT_EQ(OnWorker(move_resume_list), 0);
  EXPECT_EQ(kvttest::ListStopFlags(), 0u);
  EXPECT_EQ(OnWorker(decel_stop_list), 0);
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_DECEL));
  EXPECT_EQ(OnWorker(move_resume_list), 0);
  EXPECT_EQ(Scheduler().ResumePending(), 0) << "a stopped list was resumed";
  EXPECT_EQ(OnWorker(sudden_stop_list), 0);
  EXPECT_EQ(kvttest::ListStopFlags() & BitOf(LIST_STOP_SUDDEN), BitOf(LIST_STOP_SUDDEN));
  EXPECT_EQ(Scheduler().List().State(), LIST_STATE_CLOSED);

  // The axis functions: axes 1 and 2 still belong to the list, 3 and 4 do not.
  kvttest::ForgetErrors();
  EXPECT_EQ(OnWorker([] { return sudden_stop4(4, 3, 2, 1); }), -1);
  const kvttest::RecordedError refused = kvttest::ErrorsSinceForget();
  EXPECT_EQ(refused.code, static_cast<uint32_t>(ERR_AXIS));
  EXPECT_EQ(refused.command, "SUDDEN_STOP4");
  EXPECT_EQ(OnWorker([] { return sudden_stop(4); }), 0);
  EXPECT_EQ(OnWorker([] { return decel_stop2(3, 4); }), 0);
  EXPECT_EQ(OnWorker([] { return con_vmove(3, 1); }), 0);
  EXPECT_EQ(OnWorker([] { return move_pause(3); }), 0);
  EXPECT_EQ(OnWorker([] { return move_resume(3); }), 0);
  EXPECT_EQ(OnWorker([] { return decel_stop(3); }), 0);

  // The list structure and the dwell.
  EXPECT_EQ(OnWorker(open_list), 0);
  EXPECT_EQ(OnWorker([] { return delay_time(5); }), 0);
  EXPECT_EQ(OnWorker(start_lookahead), 0);
  EXPECT_EQ(OnWorker(end_lookahead), 0);
  EXPECT_EQ(OnWorker(close_list), 0);
  EXPECT_EQ(OnWorker(add_list), 0);
  EXPECT_EQ(OnWorker(close_list), 0);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// What the routine called from inside a list step: each list control and an axis stop, in
// turn, with their results.
std::vector<int> routineResults;
std::atomic<int> routineCalls{0};

void Routine() {
  routineCalls++;
  routineResults.push_back(move_pause_list());
  routineResults.push_back(move_resume_list());
  routineResults.push_back(sudden_stop(4));
  routineResults.push_back(decel_stop_list());
  routineResults.push_back(sudden_stop_list());
  routineResults.push_back(open_list());
  routineResults.push_back(close_list());
}

int PlayingRoutineDwell(const ListRecord* r) { return r->code == DELAY_TIME && r->ints[0] == kRoutineDwell; }

// Players that call the routine at work on a marked dwell: the list step holds its lock and
// the engine has just played a record.
int CardPlayerWithRoutine(const ListRecord* r) {
  const int result = Scheduler().ItemExecutor().Execute(r);
  if (PlayingRoutineDwell(r)) Routine();
  return result;
}

int HostPlayerWithRoutine(ListRecord* r) {
  if (PlayingRoutineDwell(r)) Routine();
  return PLAYER_DONE;
}

void ExpectRoutineFromInsideAListStep(int mode) {
  kvttest::StartUp(1);
  ASSERT_EQ(Scheduler().SetExecMode(mode), 0);
  CardListPlayer card;
  card.execute = CardPlayerWithRoutine;
  Scheduler().SetCardPlayer(card);
  HostListPlayer host;
  host.execute = HostPlayerWithRoutine;
  Scheduler().SetHostPlayer(host);
  PlugWorkerStep();
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 300.0), 0);
  ASSERT_EQ(delay_time(kRoutineDwell), 0);
  ASSERT_EQ(con_pmove(2, 300.0), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return routineCalls.load() == 1; }, kJobTime));
  // The card player started the marked dwell before the routine ran; the timer dispatch that
  // would count it down is not plugged in here.
  Controller().SetDelayTicks(0);
  // Let the worker finish its pass and a few more.
  Sim().Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(routineResults, std::vector<int>(7, 0));
  EXPECT_EQ(routineCalls.load(), 1);
  // The routine's own stop ended the list it was called from, and opened and closed a new one.
  EXPECT_EQ(Scheduler().List().State(), LIST_STATE_CLOSED);
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(Scheduler().ItemInWork(), 0);
}

KVT_FORK_TEST(WorkerThreadCalls, FromInsideACardModeListStep) { ExpectRoutineFromInsideAListStep(CMD_MODE_CARD); }

KVT_FORK_TEST(WorkerThreadCalls, FromInsideAHostModeListStep) { ExpectRoutineFromInsideAListStep(CMD_MODE_HOST); }

}  // namespace
