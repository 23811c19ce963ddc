// The dwell, list-structure and list-control exports end to end on one simulated card under the
// virtual clock: admission and refusals as one table, what a recorded list holds, the list
// flags (add_list marks the list open as open_list does), the list controls' effect on the list
// and the flags, and card-mode playing as far as the card's packets show it. Each test in a
// fresh process.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "api/interrupt_manager.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_request.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr uint32_t kListControl = 18;
constexpr uint32_t kDevice = 1;
constexpr std::array<int32_t, 4> kNoParams = {0, 0, 0, 0};

CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }
CCardController& Controller() { return theCardSystem.Controller(); }
int32_t ListState() { return Scheduler().List().State(); }
int Queued() { return Scheduler().ListCount(); }

// The list states a case starts from, each reached through the exports from a reset list.
enum class Setup { Closed, ClosedWithQueue, Open, Lookahead, Error };

const char* SetupName(Setup s) {
  switch (s) {
    case Setup::Closed:
      return "closed";
    case Setup::ClosedWithQueue:
      return "closed, two nodes still queued";
    case Setup::Open:
      return "open";
    case Setup::Lookahead:
      return "lookahead";
    case Setup::Error:
      return "error";
  }
  return "?";
}

void Prepare(Setup s) {
  ASSERT_EQ(sudden_stop_list(), 0);
  switch (s) {
    case Setup::Closed:
      break;
    case Setup::ClosedWithQueue:
      ASSERT_EQ(open_list(), 0);
      ASSERT_EQ(con_pmove(1, 100.0), 0);
      ASSERT_EQ(close_list(), 0);
      ASSERT_EQ(Queued(), 2);
      break;
    case Setup::Open:
      ASSERT_EQ(open_list(), 0);
      ASSERT_EQ(con_pmove(1, 100.0), 0);
      break;
    case Setup::Lookahead:
      ASSERT_EQ(open_list(), 0);
      ASSERT_EQ(start_lookahead(), 0);
      break;
    case Setup::Error:
      ASSERT_EQ(start_lookahead(), -1);
      break;
  }
}

struct ListCall {
  const char* name;
  int (*call)();
};

const ListCall kOpen = {"OPEN_LIST", [] { return open_list(); }};
const ListCall kClose = {"CLOSE_LIST", [] { return close_list(); }};
const ListCall kAdd = {"ADD_LIST", [] { return add_list(); }};
const ListCall kStartLookahead = {"START_LOOKAHEAD", [] { return start_lookahead(); }};
const ListCall kEndLookahead = {"END_LOOKAHEAD", [] { return end_lookahead(); }};
const ListCall kDelay100 = {"DELAY_TIME", [] { return delay_time(100); }};
const ListCall kDelay0 = {"DELAY_TIME", [] { return delay_time(0); }};
const ListCall kDelayNegative = {"DELAY_TIME", [] { return delay_time(-1); }};

constexpr int32_t kNone = 0;
// The list states: closed 0, open 1, lookahead 2, error -1.
constexpr int C = LIST_STATE_CLOSED;
constexpr int O = LIST_STATE_OPEN;
constexpr int K = LIST_STATE_LOOKAHEAD;
constexpr int E = LIST_STATE_ERROR;

struct StructureCase {
  Setup setup;
  const ListCall* call;
  int result;
  int32_t error;  // kNone: nothing recorded
  int32_t stateAfter;
  int queuedAfter;
  int listOpenAfter;  // the card controller's list-open flag
};

std::string Describe(const StructureCase& c) {
  return std::string(c.call->name) + " from " + SetupName(c.setup);
}

// Every call of the list-structure family and of delay_time in every list state. A list error
// is filed under the call's own code with all four parameters 0.
KVT_FORK_TEST(ListStructure, AdmissionAndRefusalsInEveryStateAsOneTable) {
  kvttest::StartUp(1);
  const StructureCase cases[] = {
      {Setup::Closed, &kOpen, 0, kNone, O, 0, 1},
      {Setup::Closed, &kClose, -1, ERR_LIST_STATE, C, 0, 0},
      {Setup::Closed, &kAdd, -1, ERR_LIST_STATE, E, 0, 0},  // nothing queued, the FIFO idle
      {Setup::Closed, &kStartLookahead, -1, ERR_LOOKAHEAD_STATE, E, 0, 0},
      {Setup::Closed, &kEndLookahead, -1, ERR_LOOKAHEAD_STATE, E, 0, 0},
      {Setup::Closed, &kDelay100, -1, kNone, C, 0, 0},
      {Setup::Closed, &kDelay0, -1, kNone, C, 0, 0},
      {Setup::ClosedWithQueue, &kAdd, 0, kNone, O, 2, 1},
      {Setup::ClosedWithQueue, &kOpen, 0, kNone, O, 0, 1},  // opening empties the queue
      {Setup::ClosedWithQueue, &kClose, -1, ERR_LIST_STATE, C, 2, 0},
      {Setup::ClosedWithQueue, &kDelay100, -1, kNone, C, 2, 0},
      {Setup::Open, &kOpen, -1, ERR_LIST_STATE, E, 1, 1},
      {Setup::Open, &kClose, 0, kNone, C, 2, 0},
      {Setup::Open, &kAdd, -1, ERR_LIST_STATE, E, 1, 1},
      {Setup::Open, &kStartLookahead, 0, kNone, K, 2, 1},
      {Setup::Open, &kEndLookahead, -1, ERR_LOOKAHEAD_STATE, E, 1, 1},
      {Setup::Open, &kDelay100, 0, kNone, O, 2, 1},
      {Setup::Open, &kDelay0, 0, kNone, O, 2, 1},
      {Setup::Lookahead, &kOpen, -1, ERR_LIST_STATE, E, 1, 1},
      {Setup::Lookahead, &kClose, -1, ERR_LIST_STATE, K, 1, 1},  // the section stays
      {Setup::Lookahead, &kAdd, -1, ERR_LIST_STATE, E, 1, 1},
      {Setup::Lookahead, &kStartLookahead, -1, ERR_LOOKAHEAD_STATE, E, 1, 1},
      {Setup::Lookahead, &kEndLookahead, 0, kNone, O, 2, 1},
      {Setup::Lookahead, &kDelay100, 0, kNone, K, 2, 1},
      {Setup::Error, &kOpen, -1, ERR_LIST_STATE, E, 0, 0},
      {Setup::Error, &kClose, -1, ERR_LIST_STATE, E, 0, 0},
      {Setup::Error, &kAdd, -1, ERR_LIST_STATE, E, 0, 0},
      {Setup::Error, &kStartLookahead, -1, ERR_LOOKAHEAD_STATE, E, 0, 0},
      {Setup::Error, &kEndLookahead, -1, ERR_LOOKAHEAD_STATE, E, 0, 0},
      {Setup::Error, &kDelay100, -1, kNone, E, 0, 0},
  };
  for (const StructureCase& c : cases) {
    const std::string what = Describe(c);
    Prepare(c.setup);
    kvttest::ForgetErrors();
    kvttest::FillTemplateParams();
    EXPECT_EQ(c.call->call(), c.result) << what;
    const kvttest::RecordedError recorded = kvttest::ErrorsSinceForget();
    if (c.error == kNone) {
      EXPECT_EQ(recorded.count, 0) << what << ": recorded 0x" << std::hex << recorded.code;
    } else {
      EXPECT_EQ(recorded.count, 1) << what;
      EXPECT_EQ(recorded.code, static_cast<uint32_t>(c.error)) << what;
      EXPECT_EQ(recorded.params, kNoParams) << what;
      EXPECT_EQ(recorded.command, c.call->name) << what;
    }
    EXPECT_EQ(ListState(), c.stateAfter) << what;
    EXPECT_EQ(Queued(), c.queuedAfter) << what;
    EXPECT_EQ(Controller().IsListOpen(), c.listOpenAfter) << what;
  }
}

// delay_time's own checks come before the list's: the entry check, then a negative time.
KVT_FORK_TEST(DelayTime, EntryCheckAndNegativeTimesAreRecorded) {
  kvttest::Load();
  ASSERT_EQ(auto_set(), 4);
  struct Case {
    const char* what;
    int time;
    int32_t error;
    std::array<int32_t, 4> params;
  };
  const Case beforeInit[] = {{"before init_board", 100, ERR_NOT_READY, kvttest::kTemplateParams},
                             {"negative before init_board", -1, ERR_NOT_READY, kvttest::kTemplateParams}};
  const Case afterInit[] = {{"-1", -1, ERR_PARAM, {-1, 72, 73, 74}},
                            {"INT_MIN", INT32_MIN, ERR_PARAM, {INT32_MIN, 72, 73, 74}}};
  auto expect = [](const Case& c) {
    kvttest::ForgetErrors();
    kvttest::FillTemplateParams();
    EXPECT_EQ(delay_time(c.time), -1) << c.what;
    const kvttest::RecordedError recorded = kvttest::ErrorsSinceForget();
    EXPECT_EQ(recorded.count, 1) << c.what;
    EXPECT_EQ(recorded.code, static_cast<uint32_t>(c.error)) << c.what;
    EXPECT_EQ(recorded.params, c.params) << c.what;
    EXPECT_EQ(recorded.command, "DELAY_TIME") << c.what;
  };
  for (const Case& c : beforeInit) expect(c);
  ASSERT_EQ(init_board(), 1);
  ASSERT_EQ(open_list(), 0);
  for (const Case& c : afterInit) expect(c);
  EXPECT_EQ(Queued(), 0) << "a refused dwell was queued";
  EXPECT_EQ(ListState(), LIST_STATE_OPEN) << "a refused dwell changed the list";
}

// The list-structure functions have no entry check: before start-up they work on the list.
KVT_FORK_TEST(ListStructure, WorksBeforeStartUp) {
  kvttest::Load();
  EXPECT_EQ(open_list(), 0);
  EXPECT_EQ(start_lookahead(), 0);
  EXPECT_EQ(end_lookahead(), 0);
  EXPECT_EQ(close_list(), 0);
  EXPECT_EQ(ListState(), LIST_STATE_CLOSED);
  EXPECT_EQ(Queued(), 3);
  EXPECT_EQ(add_list(), 0);
  EXPECT_EQ(close_list(), 0);
  EXPECT_EQ(open_list(), 0);
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(sudden_stop_list(), 0);
  ASSERT_EQ(auto_set(), 4);
  ASSERT_EQ(init_board(), 1);
  EXPECT_EQ(open_list(), 0);
}

std::vector<ListRecord> PopAll() {
  std::vector<ListRecord> records;
  ListRecord r;
  while (Scheduler().List().PopFront(&r) == 1) records.push_back(r);
  return records;
}

// A list recorded through the exports holds every accepted node in order, the dwells with the
// marks of their section; the moves' axes belong to the list.
KVT_FORK_TEST(ListRecording, HoldsTheAcceptedNodesInOrderWithTheirMarks) {
  kvttest::StartUp(1);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(delay_time(50), 0);
  ASSERT_EQ(con_vmove(3, 1), -1);  // never listed
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(con_line2(1, 10.0, 2, 20.0), 0);
  ASSERT_EQ(delay_time(5), 0);
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
  ASSERT_EQ(delay_time(7), -1);  // the list is closed again
  for (int axis : {1, 2}) EXPECT_EQ(Controller().IsListAxis(axis), 1) << axis;
  EXPECT_EQ(Controller().IsListAxis(3), 0);
  struct Expected {
    uint32_t code;
    int32_t int1;
    uint8_t marks;
    uint8_t route;
  };
  const Expected expected[] = {
      {CON_PMOVE, 1, NODE_LISTABLE, ROUTE_BUFFERED},
      {DELAY_TIME, 50, NODE_LISTABLE, ROUTE_BUFFERED},
      {START_LOOKAHEAD, 0, NODE_LISTABLE | NODE_LOOKAHEAD_ITEM, ROUTE_BUFFERED | ROUTE_LOOKAHEAD},
      {CON_LINE2, 1, NODE_LISTABLE | NODE_LOOKAHEAD_ITEM, ROUTE_BUFFERED | ROUTE_LOOKAHEAD},
      {DELAY_TIME, 5, NODE_LISTABLE | NODE_LOOKAHEAD_ITEM, ROUTE_BUFFERED | ROUTE_LOOKAHEAD},
      {END_LOOKAHEAD, 0, NODE_LISTABLE | NODE_LOOKAHEAD_ITEM, ROUTE_BUFFERED | ROUTE_LOOKAHEAD},
      {CLOSE_LIST, 0, NODE_LISTABLE, ROUTE_BUFFERED},
  };
  const std::vector<ListRecord> records = PopAll();
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].code, expected[i].code) << "record " << i;
    EXPECT_EQ(records[i].ints[0], expected[i].int1) << "record " << i;
    EXPECT_EQ(records[i].listMarks, expected[i].marks) << "record " << i;
    EXPECT_EQ(records[i].routeFlags, expected[i].route) << "record " << i;
  }
}

// add_list marks the list open and running as open_list does: while the program records more,
// the list counts as active even when the queue has played out, so the worker's list end
// cannot end it. Closing again clears the open flag only.
KVT_FORK_TEST(ListFlags, AddListMarksTheListOpenAsOpenListDoes) {
  kvttest::StartUp(1);
  ASSERT_EQ(open_list(), 0);
  EXPECT_EQ(Controller().IsListOpen(), 1);
  EXPECT_EQ(kvttest::ListFlags() & BitOf(LIST_FLAG_RUNNING), BitOf(LIST_FLAG_RUNNING));
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(close_list(), 0);
  EXPECT_EQ(Controller().IsListOpen(), 0);
  EXPECT_EQ(kvttest::ListFlags() & BitOf(LIST_FLAG_RUNNING), BitOf(LIST_FLAG_RUNNING));
  // As the worker's list end leaves a list it found ended.
  Controller().SetListFlag(1, LIST_FLAG_RUNNING, 0);
  ASSERT_EQ(add_list(), 0);
  EXPECT_EQ(ListState(), LIST_STATE_OPEN);
  EXPECT_EQ(Controller().IsListOpen(), 1);
  EXPECT_EQ(kvttest::ListFlags() & BitOf(LIST_FLAG_RUNNING), BitOf(LIST_FLAG_RUNNING));
  EXPECT_EQ(PopAll().size(), 2u);  // the queue plays out
  EXPECT_EQ(Controller().IsListActive(), 1) << "a list being recorded counts as active";
  ASSERT_EQ(con_pmove(2, 50.0), 0);
  ASSERT_EQ(close_list(), 0);
  EXPECT_EQ(Controller().IsListOpen(), 0);
  // With the queue empty, add_list takes a FIFO that still holds words.
  EXPECT_EQ(PopAll().size(), 2u);
  Controller().SetListFlag(1, LIST_FLAG_RUNNING, 0);
  Sim().ScriptReads(kDevice, CARD_REG_FIFO_STATUS, {7});
  ASSERT_EQ(add_list(), 0);
  EXPECT_EQ(Controller().IsListOpen(), 1);
  EXPECT_EQ(kvttest::ListFlags() & BitOf(LIST_FLAG_RUNNING), BitOf(LIST_FLAG_RUNNING));
}

// --- List controls ----------------------------------------------------------------------------

struct ControlCall {
  const char* name;
  int (*call)();
};

const ControlCall kListControls[] = {
    {"sudden_stop_list", [] { return sudden_stop_list(); }},
    {"decel_stop_list", [] { return decel_stop_list(); }},
    {"move_pause_list", [] { return move_pause_list(); }},
    {"move_resume_list", [] { return move_resume_list(); }},
};

// Without an active list the decelerating stop, the pause and the resume change nothing: no
// request that changes the card or the driver, no flag, no record. They have no entry check.
KVT_FORK_TEST(ListControls, NothingActiveChangesNothing) {
  kvttest::Load();
  for (const ControlCall& c : kListControls) EXPECT_EQ(c.call(), 0) << c.name << " before start-up";
  ASSERT_EQ(auto_set(), 4);
  ASSERT_EQ(init_board(), 1);
  for (const int mode : {CMD_MODE_HOST, CMD_MODE_CARD}) {
    ASSERT_EQ(Scheduler().SetExecMode(mode), 0);
    kvttest::ForgetErrors();
    // Before start-up the FIFO could not be read, so a list counted as active.
    for (const int bit : {LIST_STOP_SUDDEN, LIST_STOP_DECEL, LIST_STOP_PAUSED}) Controller().SetListStopFlag(1, bit, 0);
    for (const ControlCall& c : kListControls) {
      if (c.call == kListControls[0].call) continue;
      const uint64_t mark = Sim().trace().Mark();
      EXPECT_EQ(c.call(), 0) << c.name << " mode " << mode;
      EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << c.name << " mode " << mode << "\n"
                                                            << kvttest::CallerWritesSince(mark).Text();
      EXPECT_EQ(kvttest::ListStopFlags(), 0u) << c.name << " mode " << mode;
    }
    EXPECT_EQ(kvttest::ErrorsSinceForget().count, 0);
    EXPECT_EQ(ListState(), LIST_STATE_CLOSED);
  }
}

// The sudden list stop resets the list from any state, its error state too, and sets card 1's
// list stop flag bit 0.
KVT_FORK_TEST(ListControls, SuddenStopListResetsTheListAndSetsItsFlag) {
  kvttest::StartUp(1);
  ASSERT_EQ(close_list(), -1);
  EXPECT_EQ(ListState(), LIST_STATE_CLOSED);
  ASSERT_EQ(open_list(), 0) << "a refused close leaves the list usable";
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(sudden_stop_list(), 0);
  EXPECT_EQ(ListState(), LIST_STATE_CLOSED);
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(Controller().IsListOpen(), 0);
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_SUDDEN));
  ASSERT_EQ(start_lookahead(), -1);
  ASSERT_EQ(ListState(), LIST_STATE_ERROR);
  EXPECT_EQ(open_list(), -1) << "the error state holds until a sudden list stop";
  EXPECT_EQ(con_pmove(1, 10.0), -1);
  ASSERT_EQ(sudden_stop_list(), 0);
  EXPECT_EQ(open_list(), 0);
  EXPECT_EQ(ListState(), LIST_STATE_OPEN);
}

// The list-control requests the driver received since the mark, as list commands.
std::vector<uint32_t> ListControlRequests(uint64_t mark) {
  std::vector<uint32_t> commands;
  for (const kvtsim::TraceRecord& r : Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).Kind(kListControl)) {
    commands.push_back(r.address);
  }
  return commands;
}

// Host mode: pause and resume go to the driver first; the paused flag is bit 2; a resume of a
// list that is not paused does nothing; the decelerating stop empties the queue and sets bit 1.
KVT_FORK_TEST(ListControls, HostModePauseResumeAndDecelStop) {
  kvttest::StartUp(1);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(con_pmove(2, 100.0), 0);
  uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(move_resume_list(), 0);
  EXPECT_TRUE(ListControlRequests(mark).empty()) << "a list that is not paused was resumed";
  EXPECT_EQ(move_pause_list(), 0);
  EXPECT_EQ(ListControlRequests(mark), std::vector<uint32_t>{LIST_CTRL_PAUSE});
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_PAUSED));
  mark = Sim().trace().Mark();
  EXPECT_EQ(move_resume_list(), 0);
  EXPECT_EQ(ListControlRequests(mark), std::vector<uint32_t>{LIST_CTRL_RESUME});
  EXPECT_EQ(kvttest::ListStopFlags(), 0u);
  mark = Sim().trace().Mark();
  EXPECT_EQ(move_resume_list(), 0);
  EXPECT_TRUE(ListControlRequests(mark).empty()) << "resumed twice";
  EXPECT_EQ(Queued(), 2);
  // A pause, then the decelerating stop: the list is stopped, no longer paused.
  ASSERT_EQ(move_pause_list(), 0);
  mark = Sim().trace().Mark();
  EXPECT_EQ(decel_stop_list(), 0);
  EXPECT_EQ(ListControlRequests(mark), std::vector<uint32_t>{LIST_CTRL_DECEL_STOP});
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_DECEL));
  mark = Sim().trace().Mark();
  EXPECT_EQ(move_resume_list(), 0);
  EXPECT_TRUE(ListControlRequests(mark).empty()) << "a stopped list was resumed";
}

// A resume waits while a list axis still moves (ramping down into the pause): nothing is done
// and the list stays paused.
KVT_FORK_TEST(ListControls, ResumeIsRefusedWhileAListAxisMoves) {
  kvttest::StartUp(1);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(2, 100.0), 0);
  ASSERT_EQ(move_pause_list(), 0);
  ASSERT_EQ(Controller().IsListAxis(2), 1);
  Sim().ScriptReads(kDevice, AXIS_WINDOW_BYTES + AXIS_REG_STATUS, {0});  // axis 2 not done
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(move_resume_list(), 0);
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
  EXPECT_TRUE(ListControlRequests(mark).empty());
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_PAUSED));
  EXPECT_EQ(move_resume_list(), 0);  // at rest now
  EXPECT_EQ(kvttest::ListStopFlags(), 0u);
}

// --- The list controls on the card --------------------------------------------------------------

constexpr uint32_t kClearFifo = 17;
constexpr uint32_t kFifoRunBits = 0x3;  // CARD_REG_CONTROL: run the FIFO (bit 0), feed it (bit 1)
constexpr uint32_t kFifoFeedBit = 0x2;

// The channels whose mode register the test's calls wrote since the mark, in order.
std::vector<int> ModeWriteChannels(uint64_t mark) {
  std::vector<int> channels;
  for (const kvtsim::TraceRecord& r : kvttest::CallerWritesSince(mark).Register(AXIS_REG_MODE)) {
    channels.push_back(r.Channel());
  }
  return channels;
}

// The FIFO run bits of each CARD_REG_CONTROL write of the test's calls since the mark.
std::vector<uint32_t> FifoBitWrites(uint64_t mark) {
  std::vector<uint32_t> bits;
  for (const kvtsim::TraceRecord& r : kvttest::CallerWritesSince(mark).Register(CARD_REG_CONTROL)) {
    bits.push_back(r.value & kFifoRunBits);
  }
  return bits;
}

void PlayOut() {
  for (int step = 0; step < 100 && Queued() > 0; ++step) Scheduler().ListStep();
  ASSERT_EQ(Queued(), 0);
}

constexpr auto kLongestPlay = std::chrono::seconds(600);

int NoListStep() { return 1; }

// The list is played by the test's own steps only: while card time runs, the worker's timer
// ticks leave the list step out (their other work goes on).
void KeepListStepsToTheTest() {
  TimerTickSteps steps = theInterruptManager.TimerSteps();
  steps.listStep = NoListStep;
  theInterruptManager.SetTimerTickSteps(steps);
}

// Runs card time until every listed axis of the card is idle.
bool WaitAxesIdle(const std::vector<int>& axes) {
  return Sim().RunUntil(
      [&] {
        for (int axis : axes) {
          if (Sim().Axis(axis).State() != kvtsim::Motion::Idle) return false;
        }
        return true;
      },
      kLongestPlay);
}

// Runs card time until the card has played every packet it took and its axes are idle.
bool WaitCardPlayed() {
  return Sim().RunUntil(
      [] {
        const kvtsim::FifoState f = Sim().Card(kDevice).Fifo();
        if (f.queued != 0 || f.inFifo != 0 || f.playing) return false;
        for (int axis = 1; axis <= 4; ++axis) {
          if (Sim().Axis(axis).State() != kvtsim::Motion::Idle) return false;
        }
        return true;
      },
      kLongestPlay);
}

// The sudden list stop stops the list's axes, switches the card FIFO off and clears the
// driver's queue; an axis outside the list runs on.
KVT_FORK_TEST(ListControls, SuddenStopListStopsTheListAxesOnly) {
  kvttest::StartUp(1);
  ASSERT_EQ(con_vmove(3, 1), 0);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 100.0), 0);
  ASSERT_EQ(con_pmove2(2, 50.0, 4, 60.0), 0);
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(sudden_stop_list(), 0);
  EXPECT_EQ(ModeWriteChannels(mark), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(FifoBitWrites(mark), std::vector<uint32_t>{0});
  EXPECT_EQ(Sim().trace().Since(mark).Kind(kClearFifo).size(), 1u);
  EXPECT_EQ(Sim().Driver().aborts, 1u);
  Sim().Advance(std::chrono::milliseconds(50));
  EXPECT_EQ(Sim().Axis(3).State(), kvtsim::Motion::Running);
}

// Card mode: a list played by the list-item executor sends one packet per move; the dwell
// waits while the card plays the moves before it, then starts and holds the next record.
KVT_FORK_TEST(ListPlaying, CardModeSendsOnePacketPerMoveAndStartsTheDwell) {
  kvttest::StartUp(1);
  KeepListStepsToTheTest();
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(open_list(), 0);
  EXPECT_EQ(FifoBitWrites(mark), std::vector<uint32_t>{kFifoRunBits}) << "the card FIFO is switched on";
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  ASSERT_EQ(con_pmove2(2, 200.0, 3, -300.0), 0);
  ASSERT_EQ(delay_time(40), 0);
  ASSERT_EQ(con_pmove(4, 5.0), 0);
  ASSERT_EQ(close_list(), 0);
  EXPECT_TRUE(Sim().Card(kDevice).Packets().empty()) << "nothing plays while the list is recorded";
  // The two moves, then the dwell's record, which waits while the card plays them.
  for (int step = 0; step < 3; ++step) EXPECT_EQ(Scheduler().ListStep(), 0) << "step " << step;
  EXPECT_EQ(Controller().GetDelayTicks(), 0) << "the dwell started while the card played the moves";
  EXPECT_EQ(Queued(), 2);
  ASSERT_TRUE(WaitCardPlayed());
  EXPECT_EQ(Scheduler().ListStep(), 0) << "the dwell's record played";
  EXPECT_EQ(Controller().GetDelayTicks(), 40);
  EXPECT_EQ(Scheduler().ListStep(), 1) << "the dwell holds the list";
  EXPECT_EQ(Queued(), 2);
  const std::vector<kvtsim::PacketRecord> packets = Sim().Card(kDevice).Packets();
  ASSERT_EQ(packets.size(), 2u);
  const kvtsim::DecodedPacket first = packets[0].Decode();
  const kvtsim::DecodedPacket second = packets[1].Decode();
  EXPECT_TRUE(first.faults.empty() && second.faults.empty());
  EXPECT_EQ(first.type, kvtsim::PacketType::Motion);
  EXPECT_EQ(first.channelMask, 0x1u);
  ASSERT_EQ(first.entryCount, 1);
  EXPECT_EQ(first.entries[0].pulses, 1000u);
  EXPECT_EQ(second.channelMask, 0x6u);
  ASSERT_EQ(second.entryCount, 2);
  EXPECT_EQ(second.entries[0].channel, 2);
  EXPECT_EQ(second.entries[0].pulses, 200u);
  EXPECT_EQ(second.entries[0].mode & AXIS_MODE_DIR_NEGATIVE, 0u);
  EXPECT_EQ(second.entries[1].channel, 3);
  EXPECT_EQ(second.entries[1].pulses, 300u);
  EXPECT_NE(second.entries[1].mode & AXIS_MODE_DIR_NEGATIVE, 0u);
  // Once the dwell has counted down the list plays on.
  Controller().SetDelayTicks(0);
  PlayOut();
  EXPECT_EQ(Sim().Card(kDevice).Packets().size(), 3u);
}

// Card mode: the list pause holds the card FIFO and pauses the list axes; the resume runs them
// again and releases the FIFO on the next list step; a resume of a list that is not paused, a
// stopped one included, changes nothing.
KVT_FORK_TEST(ListControls, CardModePauseResumeAndDecelStop) {
  kvttest::StartUp(1);
  KeepListStepsToTheTest();
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  ASSERT_EQ(open_list(), 0);  // kept open: the list stays active
  ASSERT_EQ(con_pmove(1, 1000.0), 0);
  ASSERT_EQ(con_pmove(2, 2000.0), 0);
  PlayOut();
  ASSERT_EQ(Sim().Card(kDevice).Packets().size(), 2u);

  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(move_resume_list(), 0);
  EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << "a list that is not paused was resumed";

  mark = Sim().trace().Mark();
  ASSERT_EQ(move_pause_list(), 0);
  EXPECT_EQ(FifoBitWrites(mark), std::vector<uint32_t>{kFifoRunBits & ~kFifoFeedBit}) << "FIFO held";
  EXPECT_EQ(ModeWriteChannels(mark), (std::vector<int>{1, 2}));
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_PAUSED));
  for (int axis : {1, 2}) {
    int status = 0;
    Controller().GetStatusWord(axis, &status);
    EXPECT_NE(static_cast<uint32_t>(status) & BitOf(STATE_PAUSED), 0u) << axis;
  }

  mark = Sim().trace().Mark();
  ASSERT_EQ(move_resume_list(), 0);
  // Each resumed axis's mode register goes out twice: run bit clear, then set.
  EXPECT_EQ(ModeWriteChannels(mark), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_TRUE(FifoBitWrites(mark).empty()) << "the FIFO is released only once the axes have stopped";
  EXPECT_EQ(Scheduler().ResumePending(), 1);
  EXPECT_EQ(kvttest::ListStopFlags(), 0u);
  mark = Sim().trace().Mark();
  ASSERT_EQ(move_resume_list(), 0);
  EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << "resumed twice";
  // While a resumed list axis still moves the list step waits and the FIFO stays held.
  mark = Sim().trace().Mark();
  EXPECT_EQ(Scheduler().ListStep(), 1);
  EXPECT_TRUE(FifoBitWrites(mark).empty()) << "the FIFO was released while a list axis moved";
  EXPECT_EQ(Scheduler().ResumePending(), 1);
  ASSERT_TRUE(WaitAxesIdle({1, 2}));
  mark = Sim().trace().Mark();
  Scheduler().ListStep();
  EXPECT_EQ(FifoBitWrites(mark), std::vector<uint32_t>{kFifoRunBits}) << "FIFO released";
  EXPECT_EQ(Scheduler().ResumePending(), 0);

  ASSERT_EQ(move_pause_list(), 0);
  mark = Sim().trace().Mark();
  ASSERT_EQ(decel_stop_list(), 0);
  EXPECT_EQ(ModeWriteChannels(mark), (std::vector<int>{1, 2}));
  EXPECT_EQ(FifoBitWrites(mark), std::vector<uint32_t>{0}) << "FIFO off";
  EXPECT_EQ(Sim().trace().Since(mark).Kind(kClearFifo).size(), 1u);
  EXPECT_EQ(kvttest::ListStopFlags(), BitOf(LIST_STOP_DECEL));
  mark = Sim().trace().Mark();
  ASSERT_EQ(move_resume_list(), 0);
  EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << "a stopped list was resumed:\n"
                                                        << kvttest::CallerWritesSince(mark).Text();
  EXPECT_EQ(Scheduler().ResumePending(), 0);
}

}  // namespace
