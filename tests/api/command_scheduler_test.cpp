// Command scheduler: Submit's ownership of nodes, list playing with stand-in players, the list
// controls' effect on list, flags and card, the command modes, and concurrent submit and pop.
// Every test runs in a forked child on the simulated card (two cards, found in the order 2, 1).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "api/command_scheduler.h"
#include "api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "card/error_recorder.h"
#include "card/register_map.h"
#include "card/card_test_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

// Operation kinds used to filter the simulator's trace. They must equal the numbers the simulator
// records: with a wrong value a filter finds nothing, and the checks that expect no operation
// would pass without testing anything.
constexpr uint32_t kWriteRegister = 7;
constexpr uint32_t kClearFifo = 17;
constexpr uint32_t kListControl = 18;
constexpr uint32_t kSetParameter = 19;
// Device index of each card number in the configured order 2, 1.
constexpr uint32_t kDeviceOfCard1 = 2;
// Card 2 stands first in the order 2, 1 and so has device index 1, while card 1 has index 2. Trace
// checks compare device indexes, not card numbers.
constexpr uint32_t kDeviceOfCard2 = 1;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }
CCardController& Controller() { return theCardSystem.Controller(); }

// The library as start-up leaves it: the device open and the maps filled for the given cards.
void StartCards(const std::vector<int>& numbers = {2, 1}) {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, numbers);
}

// Nodes that count their deletions, so ownership is visible without a sanitizer too.
std::atomic<int> nodesAlive{0};
// The count of deletions only grows, while nodesAlive follows the current number. A leak shows in
// the second and a double delete in both. They are atomic because nodes are created and deleted on
// several threads.
std::atomic<int> nodesDeleted{0};

class CountedNode : public CCommandNode {
 public:
  CountedNode() { nodesAlive++; }
  ~CountedNode() override {
    nodesAlive--;
    nodesDeleted++;
  }
};

// Returns a heap node that the caller must hand on or delete; the tests pass it to Submit, which
// takes it over. An empty list of ints or doubles makes no Alloc call, so that kind stays without
// an array.
CCommandNode* MakeNode(uint32_t code, std::initializer_list<int> ints = {}, std::initializer_list<double> doubles = {},
                       bool listable = true) {
  auto* node = new CountedNode;
  node->SetCode(code);
  if (ints.size() > 0) {
    node->AllocInts(static_cast<int>(ints.size()));
    int i = 1;
    for (int v : ints) node->SetInt(v, i++);
  }
  if (doubles.size() > 0) {
    node->AllocDoubles(static_cast<int>(doubles.size()));
    int i = 1;
    for (double v : doubles) node->SetDouble(v, i++);
  }
  if (listable) node->SetListMarks(NODE_LISTABLE);
  return node;
}

// Gives 0 when the command was queued or carried out and -1 when it was refused. The node may
// already be deleted on return, so no pointer to it is kept here.
int Submit(uint32_t code, std::initializer_list<int> ints = {}, std::initializer_list<double> doubles = {},
           bool listable = true) {
  return Scheduler().Submit(MakeNode(code, ints, doubles, listable));
}

// Stand-in players: what they were given and what they answer.
struct Players {
  // Guards the vectors, which the list-stepping thread fills while the test may read them. The
  // answers and counters are atomics and need no lock.
  std::mutex lock;
  std::vector<uint32_t> hostCodes;  // one entry per host execute
  std::vector<uint32_t> cardCodes;
  std::vector<int32_t> hostInts;    // int 1 of each host execute
  std::vector<double> hostDoubles;  // double 1 of each host execute
  // Decides how the scheduler goes on after an execute: done and failed finish the record, busy
  // has it handed over again on the next step. Tests change it between steps to steer one record
  // through its life.
  std::atomic<int> hostAnswer{PLAYER_DONE};
  std::atomic<int> cardAnswer{PLAYER_DONE};
  // Set: the next execute calls it before it answers, as the user routine may (then cleared).
  std::atomic<void (*)()> stopInside{nullptr};
  std::atomic<int> resets{0}, aborts{0}, decelStops{0}, pauses{0}, resumes{0};
  std::atomic<int> sCurveActive{0};
  std::vector<int> sCurveSetActive;
  std::vector<int> sCurveStops;  // axes given SetStop(axis, 1)
  std::atomic<int> lookaheadResets{0}, lookaheadStops{0}, tangentResets{0};
  std::vector<double> multiples;
  std::vector<uint32_t> hubCodes;
};
// One shared instance, because the installed hooks capture nothing and reach it by name. Each test
// runs in its own child process and so finds it in its initial state.
Players players;

void StopFromInside() {
  // The exchange takes the routine and clears it in one step, so it runs for a single execute. A
  // later execute in the same test finds null and makes no stop.
  if (void (*stop)() = players.stopInside.exchange(nullptr)) stop();
}

void InstallPlayers() {
  HostListPlayer host;
  host.resetForCommand = [] { players.resets++; };
  host.execute = [](ListRecord* r) {
    {
      std::lock_guard<std::mutex> lock(players.lock);
      players.hostCodes.push_back(r->code);
      players.hostInts.push_back(r->ints[0]);
      players.hostDoubles.push_back(r->doubles[0]);
    }
    // Must stay outside the locked block above. A sudden stop calls the sCurveSetActive hook,
    // which takes the same lock, and locking a std::mutex twice on one thread would hang the test
    // or worse.
    StopFromInside();
    return players.hostAnswer.load();
  };
  host.abort = [] { players.aborts++; };
  host.decelStop = [] { players.decelStops++; };
  host.pause = [] { players.pauses++; };
  host.resume = [] { players.resumes++; };
  Scheduler().SetHostPlayer(host);
  CardListPlayer card;
  card.execute = [](const ListRecord* r) {
    {
      std::lock_guard<std::mutex> lock(players.lock);
      players.cardCodes.push_back(r->code);
    }
    StopFromInside();
    return players.cardAnswer.load();
  };
  Scheduler().SetCardPlayer(card);
  ListPlannerHooks planners;
  planners.sCurveIsActive = [] { return players.sCurveActive.load(); };
  planners.sCurveSetActive = [](int on) {
    std::lock_guard<std::mutex> lock(players.lock);
    players.sCurveSetActive.push_back(on);
  };
  planners.sCurveSetStop = [](int axis, int on) {
    std::lock_guard<std::mutex> lock(players.lock);
    // Calls that switch a stop off are left out, so the vector lists just the axes that were asked
    // to stop.
    if (on == 1) players.sCurveStops.push_back(axis);
  };
  planners.lookaheadReset = [] { players.lookaheadResets++; };
  planners.lookaheadRequestStop = [] { players.lookaheadStops++; };
  planners.lookaheadSetMultiple = [](double m) {
    std::lock_guard<std::mutex> lock(players.lock);
    players.multiples.push_back(m);
  };
  planners.tangentReset = [] { players.tangentResets++; };
  Scheduler().SetPlannerHooks(planners);
  // The hook sees the node during Submit and copies the code out, because the node is deleted
  // before Submit returns. It answers 1, yet Submit is expected to give 0 for a hub code.
  Scheduler().SetHubDispatch([](CCommandNode* node) {
    std::lock_guard<std::mutex> lock(players.lock);
    players.hubCodes.push_back(node->GetCode());
    return 1;
  });
}

// Copies under the lock, so the caller can compare the result without holding the lock while it
// calls the scheduler again.
std::vector<uint32_t> HostCodes() {
  std::lock_guard<std::mutex> lock(players.lock);
  return players.hostCodes;
}

std::vector<uint32_t> CardCodes() {
  std::lock_guard<std::mutex> lock(players.lock);
  return players.cardCodes;
}

uint32_t ListStopFlags() {
  int w = 0;
  Controller().GetListStopFlags(1, &w);
  return static_cast<uint32_t>(w);
}

// An open list on card 1 holding point moves on axes 1 and 2.
void OpenListWithMoves(int moves) {
  // Opening runs at once and leaves no record, so the queue holds exactly the moves. Move i has 10
  // * (i + 1) as its first double, giving 10, 20, 30 for three. A failed ASSERT here leaves this
  // helper but not the calling test.
  ASSERT_EQ(Submit(OPEN_LIST), 0);
  for (int i = 0; i < moves; ++i) ASSERT_EQ(Submit(CON_PMOVE2, {1, 2}, {10.0 * (i + 1), 5.0}), 0);
  ASSERT_EQ(Scheduler().ListCount(), moves);
}

kvtsim::TraceList Since(uint64_t mark) { return Sim().trace().Since(mark); }

// --- Submit owns every node ---------------------------------------------------------------

KVT_FORK_TEST(SchedulerSubmit, EveryNodeNotQueuedIsGoneOnReturn) {
  StartCards();
  InstallPlayers();
  kvttest::Errors().Clear();
  // The steps share one scheduler and depend on their order. The first CON_PMOVE runs at once
  // because the list is still closed, while the same command after OPEN_LIST is queued. Three
  // entries are queued in all: the move, the setting and the close.
  const struct {
    const char* what;
    uint32_t code;
    std::vector<int> ints;
    bool listable;
    int result;
    bool queued;
  } steps[] = {
      {"carried out at once (list closed)", CON_PMOVE, {1}, true, 0, false},
      {"hub code", ENABLE_GEAR, {1, 2, 1}, false, 0, false},
      {"refused: delay outside a list", DELAY_TIME, {5}, true, -1, false},
      {"refused: close_list with no list open", CLOSE_LIST, {}, true, -1, false},
      {"opening the list runs at once", OPEN_LIST, {}, true, 0, false},
      {"queued move", CON_PMOVE, {1}, true, 0, true},
      {"queued setting", SET_CONSPEED, {1}, true, 0, true},
      {"refused: velocity move inside a list", CON_VMOVE, {1, 1}, true, -1, false},
      {"refused: axis above 4", CON_PMOVE, {5}, true, -1, false},
      {"query always at once", GET_CONSPEED, {1}, false, 0, false},
      {"queued close", CLOSE_LIST, {}, true, 0, true},
  };
  int queued = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto* node = new CountedNode;
    node->SetCode(s.code);
    node->AllocInts(static_cast<int>(s.ints.size()));
    for (size_t i = 0; i < s.ints.size(); ++i) node->SetInt(s.ints[i], static_cast<int>(i) + 1);
    if (s.listable) node->SetListMarks(NODE_LISTABLE);
    // Taken just before Submit, so that the difference belongs to this node alone: 0 if it was
    // queued and exactly 1 if it was run or refused.
    const int deletedBefore = nodesDeleted.load();
    EXPECT_EQ(Scheduler().Submit(node), s.result);
    if (s.queued) {
      ++queued;
      EXPECT_EQ(nodesDeleted.load(), deletedBefore);
    } else {
      EXPECT_EQ(nodesDeleted.load(), deletedBefore + 1);
    }
    // The live nodes must equal the queued ones after each step. A refused node that leaked, or a
    // queued one that was freed early, breaks this at the step that caused it.
    EXPECT_EQ(nodesAlive.load(), queued);
    EXPECT_EQ(Scheduler().ListCount(), queued);
  }
  {
    std::lock_guard<std::mutex> lock(players.lock);
    EXPECT_EQ(players.hubCodes, std::vector<uint32_t>{ENABLE_GEAR});
  }
  // Played records leave the list and are deleted there.
  EXPECT_EQ(Scheduler().ListStep(), 0);
  // One step plays the first of the three records and frees its node, leaving 2 alive; ClearList
  // has to free those.
  EXPECT_EQ(nodesAlive.load(), queued - 1);
  Scheduler().ClearList();
  EXPECT_EQ(nodesAlive.load(), 0);
  EXPECT_EQ(Scheduler().Submit(nullptr), -1);
}

KVT_FORK_TEST(SchedulerSubmit, ReopeningEmptiesTheQueueAndFreesItsNodes) {
  StartCards();
  InstallPlayers();
  OpenListWithMoves(3);
  ASSERT_EQ(Submit(CLOSE_LIST), 0);
  // Three moves plus the close, which is itself queued as a record, make 4.
  ASSERT_EQ(Scheduler().ListCount(), 4);  // closing keeps the queue
  ASSERT_EQ(Submit(OPEN_LIST), 0);
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(nodesAlive.load(), 0);
}

// Callers submit while the worker pops and a third thread clears now and then: every node is
// deleted exactly once, and the records of one caller play in the order it submitted them.
KVT_FORK_TEST(SchedulerSubmit, ConcurrentSubmitPopAndClear) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Submit(OPEN_LIST), 0);
  const int previousMode = theErrorRecorder.OutputMode();
  // The error output mode is switched before the threads start and put back after all of them have
  // been joined, so no thread sees it change while it runs.
  theErrorRecorder.SetOutputMode(ERRLOG_STORE);
  constexpr int kCallers = 3;
  constexpr int kPerCaller = 3000;
  std::atomic<int> submitted{0};
  std::atomic<bool> callersDone{false};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    // The caller number is captured by value because the loop changes c while earlier threads are
    // still running. The shared counter must be captured by reference.
    callers.emplace_back([c, &submitted] {
      for (int i = 0; i < kPerCaller; ++i) {
        // int 1: the axis (1..3, one per caller), double 1: the sequence number.
        if (Submit(CON_PMOVE, {c + 1}, {static_cast<double>(i)}) == 0) submitted++;
      }
    });
  }
  // Clears compete with both submits and pops for the same nodes, which is where a double delete
  // or a leak would appear. The thread ends once the callers are done.
  std::thread clearer([&] {
    while (!callersDone.load()) {
      std::this_thread::yield();
      Scheduler().ClearList();
    }
  });
  std::thread worker([&] {
    while (!callersDone.load() || Scheduler().ListCount() > 0) Scheduler().ListStep();
  });
  // The callers are joined before the flag is set. If it were set earlier, the worker could find
  // the list empty, stop, and leave behind records that were submitted later.
  for (std::thread& t : callers) t.join();
  callersDone = true;
  clearer.join();
  worker.join();
  theErrorRecorder.SetOutputMode(previousMode);
  // Every submit must be accepted in spite of the clears: 3 * 3000 = 9000. The deletions then come
  // to 9001 with the node that opened the list.
  EXPECT_EQ(submitted.load(), kCallers * kPerCaller);
  EXPECT_EQ(nodesAlive.load(), 0);
  EXPECT_EQ(nodesDeleted.load(), kCallers * kPerCaller + 1);  // and the OPEN_LIST node
  const std::vector<uint32_t> codes = HostCodes();
  for (uint32_t code : codes) EXPECT_EQ(code, CON_PMOVE);
  // Records removed by a clear do not reach the player, so the number played may be anything up to
  // 9000.
  EXPECT_LE(codes.size(), static_cast<size_t>(kCallers * kPerCaller));
}

// No clears run here, so all 3 * 2000 = 6000 records must reach the player. Records of different
// callers may mix freely, and the order is checked per caller.
KVT_FORK_TEST(SchedulerSubmit, PoppedRecordsKeepEachCallersOrder) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Submit(OPEN_LIST), 0);
  constexpr int kCallers = 3;
  constexpr int kPerCaller = 2000;
  std::atomic<bool> callersDone{false};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([c] {
      for (int i = 0; i < kPerCaller; ++i) Submit(CON_PMOVE, {c + 1}, {static_cast<double>(i)});
    });
  }
  std::thread worker([&] {
    while (!callersDone.load() || Scheduler().ListCount() > 0) Scheduler().ListStep();
  });
  for (std::thread& t : callers) t.join();
  callersDone = true;
  worker.join();
  // Held to the end of the test because the vectors are read directly. The worker has already been
  // joined, so no execute is waiting for the lock.
  std::lock_guard<std::mutex> lock(players.lock);
  ASSERT_EQ(players.hostInts.size(), static_cast<size_t>(kCallers * kPerCaller));
  std::vector<double> next(kCallers, 0.0);
  for (size_t i = 0; i < players.hostInts.size(); ++i) {
    // Int 1 is the axis, which is the caller number plus 1, so the caller can be recovered from
    // the played record.
    const int c = players.hostInts[i] - 1;
    ASSERT_GE(c, 0);
    ASSERT_LT(c, kCallers);
    EXPECT_EQ(players.hostDoubles[i], next[c]) << "caller " << c;
    // Goes on from the value that was seen, not the one expected. If 7 arrived where 5 was due,
    // the next expected value is 8, and a single gap gives one failure instead of one for each
    // later record.
    next[c] = players.hostDoubles[i] + 1.0;
  }
}

// --- List playing -------------------------------------------------------------------------

KVT_FORK_TEST(SchedulerListStep, NothingToDoWithAnEmptyListOrADwell) {
  StartCards();
  InstallPlayers();
  // ListStep answers 1 when there was nothing to do and 0 when it handled a record. The loops and
  // checks in this group depend on that meaning.
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_TRUE(HostCodes().empty());
  OpenListWithMoves(2);
  // While delay ticks remain, a step must leave the queue alone: both records stay and the player
  // is not called. Setting the ticks to 0 lets the next step pop one.
  Controller().SetDelayTicks(3);
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_EQ(Scheduler().ListCount(), 2);
  EXPECT_TRUE(HostCodes().empty());
  Controller().SetDelayTicks(0);
  EXPECT_EQ(Scheduler().ListStep(), 0);
  EXPECT_EQ(Scheduler().ListCount(), 1);
  EXPECT_EQ(HostCodes(), std::vector<uint32_t>{CON_PMOVE2});
  EXPECT_EQ(players.resets.load(), 1);
  // The record stays readable after it has been played. Its first double of 10.0 identifies it as
  // the first of the two moves.
  const ListRecord r = Scheduler().CurrentRecord();
  EXPECT_EQ(r.code, CON_PMOVE2);
  EXPECT_EQ(r.doubles[0], 10.0);
}

// Follows three records through busy, failed and done. Busy keeps the popped record in work, while
// failed ends it just as done does, so one failing command does not hold up the list.
KVT_FORK_TEST(SchedulerListStep, BusyReplaysFailedFinishes) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Submit(OPEN_LIST), 0);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Submit(CON_PMOVE, {i}, {1.0}), 0);
  players.hostAnswer = PLAYER_BUSY;
  EXPECT_EQ(Scheduler().ListStep(), 0);  // axis 1 popped, busy
  EXPECT_EQ(Scheduler().ItemInWork(), 1);
  EXPECT_EQ(Scheduler().ListStep(), 0);  // the same record again, without a reset
  EXPECT_EQ(players.resets.load(), 1);
  EXPECT_EQ(Scheduler().ListCount(), 2);
  players.hostAnswer = PLAYER_FAILED;
  EXPECT_EQ(Scheduler().ListStep(), 0);  // fails: finished, never replayed
  EXPECT_EQ(Scheduler().ItemInWork(), 0);
  players.hostAnswer = PLAYER_DONE;
  EXPECT_EQ(Scheduler().ListStep(), 0);  // axis 2
  EXPECT_EQ(Scheduler().ListStep(), 0);  // axis 3
  EXPECT_EQ(Scheduler().ListStep(), 1);
  std::lock_guard<std::mutex> lock(players.lock);
  // Axis 1 appears three times: for the pop, the replay, and the replay that fails. Axes 2 and 3
  // follow once each. That makes five executes but three resets, one for each popped record.
  EXPECT_EQ(players.hostInts, (std::vector<int32_t>{1, 1, 1, 2, 3}));
  EXPECT_EQ(players.resets.load(), 3);
}

KVT_FORK_TEST(SchedulerListStep, RecordWithCodeZeroIsNothingToDo) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Submit(OPEN_LIST), 0);
  ASSERT_EQ(Submit(0), 0);  // a listable motion node with no axes: queued as it is
  ASSERT_EQ(Scheduler().ListCount(), 1);
  // The answer is the same as for an empty list, but the record has been popped: the count falls
  // from 1 to 0 without a reset or an execute.
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_TRUE(HostCodes().empty());
  EXPECT_EQ(players.resets.load(), 0);
  EXPECT_EQ(Scheduler().ItemInWork(), 0);
}

// Card mode repeats a busy record as host mode does, but hands it to the card player and leaves
// the host interpreter untouched, without even a reset.
KVT_FORK_TEST(SchedulerListStep, CardModeHandsRecordsToTheExecutor) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  OpenListWithMoves(2);
  players.cardAnswer = PLAYER_BUSY;
  EXPECT_EQ(Scheduler().ListStep(), 0);
  EXPECT_EQ(Scheduler().ListStep(), 0);
  players.cardAnswer = PLAYER_DONE;
  EXPECT_EQ(Scheduler().ListStep(), 0);
  EXPECT_EQ(Scheduler().ListStep(), 0);
  EXPECT_EQ(Scheduler().ListStep(), 1);
  // The first move is handed over three times, answered busy, busy and done, and the second once,
  // which gives four entries for two records.
  EXPECT_EQ(CardCodes(), (std::vector<uint32_t>{CON_PMOVE2, CON_PMOVE2, CON_PMOVE2, CON_PMOVE2}));
  EXPECT_TRUE(HostCodes().empty());
  EXPECT_EQ(players.resets.load(), 0);
}

// --- Command modes ------------------------------------------------------------------------

KVT_FORK_TEST(SchedulerModes, ExecModeRefusedWhileAListIsActive) {
  StartCards();
  InstallPlayers();
  // An unknown mode answers 0 like a successful change, so the result alone does not tell whether
  // the mode changed; the mode is read back for that.
  EXPECT_EQ(Scheduler().SetExecMode(5), 0);  // ignored
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_HOST);
  // Open but empty: active.
  ASSERT_EQ(Submit(OPEN_LIST), 0);
  EXPECT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), -1);
  // Closed with records queued.
  ASSERT_EQ(Submit(CON_PMOVE, {1}, {1.0}), 0);
  ASSERT_EQ(Submit(CLOSE_LIST), 0);
  ASSERT_EQ(Controller().IsListOpen(), 0);
  EXPECT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), -1);
  // Queue empty but the last record still in work.
  Scheduler().ListStep();
  // The step before this one played the move. With busy as the answer, the next step pops the
  // close record and keeps it in work, which leaves the queue empty while the list is still
  // active.
  players.hostAnswer = PLAYER_BUSY;
  Scheduler().ListStep();
  ASSERT_EQ(Scheduler().ListCount(), 0);
  ASSERT_EQ(Scheduler().ItemInWork(), 1);
  EXPECT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), -1);
  players.hostAnswer = PLAYER_DONE;
  Scheduler().ListStep();
  ASSERT_EQ(Scheduler().ItemInWork(), 0);
  // Nothing in work, but axis 1 (a list axis) still moving.
  const uint32_t status1 = AXIS_REG_STATUS;  // channel 1 of card 1
  // A status of 0 reads as an axis that has not stopped. The scripted value is used for one read,
  // so it affects just the next mode change.
  Sim().ScriptReads(kDeviceOfCard1, status1, {0});
  EXPECT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), -1);
  // The card FIFO still holds words.
  Sim().ScriptReads(kDeviceOfCard1, CARD_REG_FIFO_STATUS, {7});
  EXPECT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), -1);
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_HOST);
  // Shows that both scripted values were really read. Otherwise one of the refusals could have had
  // another cause.
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
  // Everything at rest.
  EXPECT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_CARD);
  // Changing the execution mode leaves the separate setting for the speed multiple as it was.
  EXPECT_EQ(Scheduler().GetMultipleMode(), CMD_MODE_DRIVER_MULTIPLE);
}

// The speed multiple goes either to the driver or to the lookahead planner, depending on the
// multiple mode. The test watches both ends, so a value sent to the wrong one, or to both, is
// noticed.
KVT_FORK_TEST(SchedulerModes, MultipleModeAndSpeedMultiple) {
  StartCards();
  InstallPlayers();
  // Collects the speed multiples sent to the driver since a mark, filtering by parameter number
  // because other parameters use the same operation.
  auto sentMultiples = [](uint64_t mark) {
    std::vector<uint32_t> values;
    for (const kvtsim::TraceRecord& r : Since(mark).Kind(kSetParameter)) {
      if (r.address == static_cast<uint32_t>(DRV_PARAM_SPEED_MULTIPLE)) values.push_back(r.value);
    }
    return values;
  };
  uint64_t mark = Sim().trace().Mark();
  Scheduler().SetMultiple(1.5);  // mode 3 from construction
  Scheduler().SetMultiple(1.9999);
  // The driver takes thousandths as an integer and the fraction is cut off, not rounded: 1.9999
  // becomes 1999 and not 2000.
  EXPECT_EQ(sentMultiples(mark), (std::vector<uint32_t>{1500, 1999}));
  EXPECT_EQ(Sim().Driver().speedMultiple, 1999u);
  mark = Sim().trace().Mark();
  Scheduler().SetMultipleMode(5);  // ignored
  EXPECT_TRUE(Since(mark).empty());
  Scheduler().SetMultipleMode(CMD_MODE_HOST_MULTIPLE);
  // Handing the multiple over to the host sets the driver back to 1000, a factor of 1.0. Otherwise
  // the old 1.999 would still act there besides the planner's own factor.
  EXPECT_EQ(sentMultiples(mark), std::vector<uint32_t>{1000});
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_HOST);
  mark = Sim().trace().Mark();
  Scheduler().SetMultiple(0.25);  // to the lookahead planner, not the driver
  EXPECT_TRUE(Since(mark).empty());
  std::lock_guard<std::mutex> lock(players.lock);
  // 1.5 and 1.9999 are absent because they went to the driver. The leading 1.0 is not from any
  // SetMultiple call in this test; the planner has it before it receives 0.25.
  EXPECT_EQ(players.multiples, (std::vector<double>{1.0, 0.25}));
}

// --- List controls ------------------------------------------------------------------------

KVT_FORK_TEST(SchedulerListControls, SuddenStopEndsEverything) {
  StartCards();
  InstallPlayers();
  OpenListWithMoves(3);
  ASSERT_EQ(Submit(START_LOOKAHEAD), 0);
  // The point moves use axes 1 and 2 and this line adds 3 and 4, so all four count as list axes.
  // The masks then have something to lose when the stop clears them.
  ASSERT_EQ(Submit(CON_LINE2, {3, 4}, {1.0, 1.0}), 0);
  // A busy answer leaves the first record in work, so the stop has to end a running record as well
  // as empty the queue.
  players.hostAnswer = PLAYER_BUSY;
  ASSERT_EQ(Scheduler().ListStep(), 0);
  ASSERT_EQ(Scheduler().ItemInWork(), 1);
  ASSERT_EQ(Controller().IsListOpen(), 1);
  for (int axis = 1; axis <= 4; ++axis) ASSERT_EQ(Controller().IsListAxis(axis), 1) << axis;
  const uint64_t mark = Sim().trace().Mark();
  Scheduler().SuddenStopList();
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(nodesAlive.load(), 0);
  EXPECT_EQ(Scheduler().List().State(), LIST_STATE_CLOSED);
  EXPECT_EQ(Scheduler().List().OpenAxisMask(), 0u);
  EXPECT_EQ(Scheduler().List().LookaheadAxisMask(), 0u);
  EXPECT_EQ(Controller().IsListOpen(), 0);
  EXPECT_EQ(Scheduler().ItemInWork(), 0);
  EXPECT_EQ(players.aborts.load(), 1);
  EXPECT_EQ(players.lookaheadResets.load(), 1);
  EXPECT_EQ(players.tangentResets.load(), 2);  // opening the list reset it too
  {
    std::lock_guard<std::mutex> lock(players.lock);
    EXPECT_EQ(players.sCurveSetActive, std::vector<int>{0});
  }
  // On the card: the list run bits off on both cards, the driver's FIFO cleared, the abort.
  const kvtsim::TraceList control = Since(mark).Kind(kWriteRegister).Register(CARD_REG_CONTROL);
  // One control write per card, although the card order differs from the device order. Bits 0 and
  // 1 must both be off in each.
  ASSERT_EQ(control.size(), 2u) << control.Text();
  EXPECT_EQ(control.Device(kDeviceOfCard1).size(), 1u);
  EXPECT_EQ(control.Device(kDeviceOfCard2).size(), 1u);
  for (const kvtsim::TraceRecord& r : control) EXPECT_EQ(r.value & 0x3u, 0u) << r.Text();
  // The driver's FIFO is cleared once for the whole stop, not once per card.
  EXPECT_EQ(Since(mark).Kind(kClearFifo).size(), 1u);
  const kvtsim::TraceList abort = Since(mark).Kind(kSetParameter);
  ASSERT_EQ(abort.size(), 1u);
  EXPECT_EQ(abort[0].address, static_cast<uint32_t>(DRV_PARAM_ABORT));
  EXPECT_EQ(abort[0].value, 1u);
  EXPECT_EQ(Sim().Driver().aborts, 1u);
  // The stopped record is not played again.
  const size_t played = HostCodes().size();
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_EQ(HostCodes().size(), played);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// A stop made from inside a player's call (the user routine) ends the list all the same: the
// player's busy answer for the stopped record does not make it play again.
KVT_FORK_TEST(SchedulerListControls, StopFromInsideABusyPlayerForgetsTheRecord) {
  StartCards();
  InstallPlayers();
  struct Case {
    const char* name;
    int mode;
    void (*stop)();
  };
  const Case cases[] = {
      {"sudden stop, host mode", CMD_MODE_HOST, [] { Scheduler().SuddenStopList(); }},
      {"sudden stop, card mode", CMD_MODE_CARD, [] { Scheduler().SuddenStopList(); }},
      {"decelerating stop, card mode", CMD_MODE_CARD, [] { Scheduler().DecelStopList(); }},
  };
  players.hostAnswer = PLAYER_BUSY;
  players.cardAnswer = PLAYER_BUSY;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Scheduler().SetExecMode(c.mode), 0);
    OpenListWithMoves(2);
    // Counts both players together, so the same check fits host and card mode: exactly one more
    // execute, whichever player got the record.
    const size_t played = HostCodes().size() + CardCodes().size();
    // Set after the list has been filled and just before the step, so the stop runs inside the
    // execute of the first record while the second is still queued.
    players.stopInside = c.stop;
    EXPECT_EQ(Scheduler().ListStep(), 0);
    EXPECT_EQ(HostCodes().size() + CardCodes().size(), played + 1);
    EXPECT_EQ(Scheduler().ItemInWork(), 0);
    EXPECT_EQ(Scheduler().ListCount(), 0);
    EXPECT_EQ(Scheduler().ListStep(), 1) << "the stopped record was played again";
    EXPECT_EQ(HostCodes().size() + CardCodes().size(), played + 1);
    // Brings the list back to closed before the next case. An open list, even an empty one, would
    // make the SetExecMode at the top of the loop answer -1.
    Scheduler().SuddenStopList();
  }
}

// A command that needs an open list puts the list into the error state when none is open. From
// there even OPEN_LIST is refused, until a sudden stop returns the state to closed.
KVT_FORK_TEST(SchedulerListControls, SuddenStopLeavesTheErrorState) {
  StartCards();
  InstallPlayers();
  kvttest::Errors().Clear();
  EXPECT_EQ(Submit(START_LOOKAHEAD), -1);
  ASSERT_EQ(Scheduler().List().State(), LIST_STATE_ERROR);
  EXPECT_EQ(Submit(OPEN_LIST), -1);
  Scheduler().SuddenStopList();
  EXPECT_EQ(Scheduler().List().State(), LIST_STATE_CLOSED);
  EXPECT_EQ(Submit(OPEN_LIST), 0);
  EXPECT_EQ(Scheduler().List().State(), LIST_STATE_OPEN);
}

// The card loop covers the cards the library holds, whatever the driver's count word says.
KVT_FORK_TEST(SchedulerListControls, CardLoopUsesTheLibrarysCardCount) {
  // The configuration is changed before StartCards opens the device. The maps still name two
  // cards, so the two sources disagree: 1 from the driver, 2 from the library.
  kvtsim::SimConfig config = Sim().Config();
  config.countWord = 1;  // the driver's word undercounts the two cards start-up found
  ASSERT_TRUE(Sim().Configure(config));
  StartCards();
  InstallPlayers();
  ASSERT_EQ(DrvGetCardCount(), 1);
  const uint64_t mark = Sim().trace().Mark();
  Scheduler().ClearCardListMode();
  const kvtsim::TraceList control = Since(mark).Kind(kWriteRegister).Register(CARD_REG_CONTROL);
  // Two writes show that the loop went over the library's cards. With the driver's count there
  // would be one, and the second card would keep its list mode.
  ASSERT_EQ(control.size(), 2u) << control.Text();
  EXPECT_EQ(control.Device(kDeviceOfCard1).size(), 1u);
  EXPECT_EQ(control.Device(kDeviceOfCard2).size(), 1u);
}

// In host mode this stop empties the queue but leaves the record in work. The interpreter must
// still be stepped so that the motion ends on a ramp, so dropping the record here would cut the
// ramp short.
KVT_FORK_TEST(SchedulerListControls, DecelStopInHostModeKeepsTheRecordRampingDown) {
  StartCards();
  InstallPlayers();
  OpenListWithMoves(3);
  players.hostAnswer = PLAYER_BUSY;
  ASSERT_EQ(Scheduler().ListStep(), 0);
  const uint64_t mark = Sim().trace().Mark();
  Scheduler().DecelStopList();
  const kvtsim::TraceList control = Since(mark).Kind(kListControl);
  ASSERT_EQ(control.size(), 1u);
  // The driver gets one decelerating stop request. The host player's decelStop is called once as
  // well, and the lookahead planner is asked to stop, not reset.
  EXPECT_EQ(control[0].address, static_cast<uint32_t>(LIST_CTRL_DECEL_STOP));
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(players.decelStops.load(), 1);
  EXPECT_EQ(players.lookaheadStops.load(), 1);
  EXPECT_EQ(Since(mark).Kind(kClearFifo).size(), 0u);
  // The interpreter is stepped on until it has ramped the record down.
  EXPECT_EQ(Scheduler().ItemInWork(), 1);
  const size_t played = HostCodes().size();
  EXPECT_EQ(Scheduler().ListStep(), 0);
  EXPECT_EQ(HostCodes().size(), played + 1);
  // When the player reports done, the record ends on the next step. The step after that finds
  // nothing, since the other moves were dropped by the stop.
  players.hostAnswer = PLAYER_DONE;
  Scheduler().ListStep();
  EXPECT_EQ(Scheduler().ListStep(), 1);
}

// While an S-curve is active, the stop is passed to its planner for axes 1 to 16 in ascending
// order. Neither the driver nor the host interpreter is asked to decelerate, but the queue is
// still emptied.
KVT_FORK_TEST(SchedulerListControls, DecelStopWhileAnSCurveRuns) {
  StartCards();
  InstallPlayers();
  OpenListWithMoves(2);
  players.sCurveActive = 1;
  const uint64_t mark = Sim().trace().Mark();
  Scheduler().DecelStopList();
  EXPECT_TRUE(Since(mark).empty()) << Since(mark).Text();  // the driver is left alone
  EXPECT_EQ(Scheduler().ListCount(), 0);
  std::lock_guard<std::mutex> lock(players.lock);
  std::vector<int> all;
  for (int axis = 1; axis <= 16; ++axis) all.push_back(axis);
  EXPECT_EQ(players.sCurveStops, all);
  EXPECT_EQ(players.decelStops.load(), 0);
}

// Unlike host mode, card mode forgets the record in work at once. The stop works through the
// cards: one control write for each of the two, one FIFO clear, and no list control request to the
// driver.
KVT_FORK_TEST(SchedulerListControls, DecelStopInCardMode) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  OpenListWithMoves(3);
  players.cardAnswer = PLAYER_BUSY;
  ASSERT_EQ(Scheduler().ListStep(), 0);
  const uint64_t mark = Sim().trace().Mark();
  Scheduler().DecelStopList();
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(Scheduler().ItemInWork(), 0);
  EXPECT_EQ(Scheduler().List().OpenAxisMask(), 0u);
  EXPECT_EQ(Since(mark).Kind(kWriteRegister).Register(CARD_REG_CONTROL).size(), 2u);
  EXPECT_EQ(Since(mark).Kind(kClearFifo).size(), 1u);
  EXPECT_EQ(Since(mark).Kind(kListControl).size(), 0u);
  // The player still answers busy, so a record left in work would be handed over again and raise
  // this count.
  const size_t played = CardCodes().size();
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_EQ(CardCodes().size(), played);
}

KVT_FORK_TEST(SchedulerListControls, PauseAndResumeInHostMode) {
  StartCards();
  InstallPlayers();
  OpenListWithMoves(1);
  uint64_t mark = Sim().trace().Mark();
  Scheduler().PauseList();
  kvtsim::TraceList control = Since(mark).Kind(kListControl);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].address, static_cast<uint32_t>(LIST_CTRL_PAUSE));
  // A pause takes two routes: the request to the driver, and the host player's own pause, which
  // must be called exactly once and not once per route.
  EXPECT_EQ(players.pauses.load(), 1);  // the driver left it to the host
  EXPECT_EQ(ListStopFlags(), BitOf(LIST_STOP_PAUSED));
  mark = Sim().trace().Mark();
  Scheduler().ResumeList();
  control = Since(mark).Kind(kListControl);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].address, static_cast<uint32_t>(LIST_CTRL_RESUME));
  EXPECT_EQ(players.resumes.load(), 1);
  EXPECT_EQ(ListStopFlags(), 0u);
  // In host mode the resume takes effect inside the call, so nothing is left for a later step to
  // finish.
  EXPECT_EQ(Scheduler().ResumePending(), 0);
}

KVT_FORK_TEST(SchedulerListControls, CardModeResumeWaitsForTheListAxes) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  OpenListWithMoves(2);
  // Plays one of the two moves, so that one record is still queued to show whether stepping is
  // held back during the resume.
  ASSERT_EQ(Scheduler().ListStep(), 0);
  uint64_t mark = Sim().trace().Mark();
  Scheduler().PauseList();
  // Card 1's FIFO held (bit 1 off), no host control request; the list marked paused, as in
  // host mode, so that the worker's list end waits for the resume.
  kvtsim::TraceList control = Since(mark).Kind(kWriteRegister).Register(CARD_REG_CONTROL);
  // The list uses axes 1 and 2, both on card 1, so card 2 gets no write.
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].device, kDeviceOfCard1);
  EXPECT_EQ(control[0].value & 0x2u, 0u);
  EXPECT_EQ(Since(mark).Kind(kListControl).size(), 0u);
  EXPECT_EQ(ListStopFlags(), BitOf(LIST_STOP_PAUSED));
  Scheduler().ResumeList();
  // In card mode ResumeList merely notes the request. The paused mark goes at once, but the FIFO
  // is released by a later ListStep, after the list axes have come to rest.
  EXPECT_EQ(Scheduler().ResumePending(), 1);
  EXPECT_EQ(ListStopFlags(), 0u);
  // Axis 2 (channel 2 of card 1) still moving: nothing popped, the FIFO stays held.
  mark = Sim().trace().Mark();
  // Two values for two steps: each waiting step reads this status once, finds 0 and answers 1. The
  // third step reads the real state and goes on.
  Sim().ScriptReads(kDeviceOfCard1, AXIS_WINDOW_BYTES + AXIS_REG_STATUS, {0, 0});
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_EQ(Scheduler().ListCount(), 1);
  EXPECT_EQ(Since(mark).Kind(kWriteRegister).size(), 0u);
  // Stopped: the FIFO is released once and playing goes on.
  EXPECT_EQ(Scheduler().ListStep(), 0);
  control = Since(mark).Kind(kWriteRegister).Register(CARD_REG_CONTROL);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].device, kDeviceOfCard1);
  EXPECT_EQ(control[0].value & 0x2u, 0x2u);
  EXPECT_EQ(Scheduler().ResumePending(), 0);
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(Scheduler().ListStep(), 1);
  // Still the same single write: once the resume is no longer pending, further steps do not touch
  // the control register.
  EXPECT_EQ(Since(mark).Kind(kWriteRegister).Register(CARD_REG_CONTROL).size(), 1u);
}

// A resume waiting for the axes is cancelled by a sudden stop. If it stayed pending, the next
// ListStep would release the FIFO and undo part of the stop.
KVT_FORK_TEST(SchedulerListControls, SuddenStopDropsAPendingResume) {
  StartCards();
  InstallPlayers();
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  OpenListWithMoves(1);
  Scheduler().PauseList();
  Scheduler().ResumeList();
  ASSERT_EQ(Scheduler().ResumePending(), 1);
  Scheduler().SuddenStopList();
  EXPECT_EQ(Scheduler().ResumePending(), 0);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_TRUE(Since(mark).Kind(kWriteRegister).empty());  // the stopped FIFO is not released
}

}  // namespace
