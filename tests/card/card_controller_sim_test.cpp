// Card controller checks that read the card, on the simulated card (two cards, found in the
// order 2, 1): FIFO busy, move preconditions, free axis, active list, rate and positions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "api/command_scheduler.h"
#include "api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "card/register_map.h"
#include "card/card_test_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

constexpr uint32_t kReadRegister = 6;
constexpr uint32_t kGetFifoState = 15;
// The cards are found in the order 2, 1, so card 1 is the second device. Axes 1 to 4 are thus
// reached through device 2 and axes 5 to 8 through device 1.
constexpr int kDeviceOfCard1 = 2;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CCardController& Controller() { return theCardSystem.Controller(); }

void StartCards() {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {2, 1});
}

// Byte offset on its card of an axis register of axis 1..8 (channel window + offset).
uint32_t AxisOffset(int axis, int offset) {
  // Each card has four axis windows, so axis 6 gives (6 - 1) % 4 = 1 and lies one window up on its
  // card. The card itself is not part of the result; DeviceOf supplies it.
  return static_cast<uint32_t>(((axis - 1) % 4) * AXIS_WINDOW_BYTES + offset);
}
int DeviceOf(int axis) { return axis <= 4 ? kDeviceOfCard1 : 1; }

// Status word with the done bit set or clear.
int64_t Status(bool done) { return done ? 1 : 0; }

// IsFifoBusy asks for the driver's state first and reads the level of card 1 only if that request
// succeeded, hence no level read in the row with the driver failure. Whatever cannot be read
// counts as busy, answered with 2. Only the low 12 bits are the level: 0xF0401000 has none of them
// set and counts as empty.
KVT_FORK_TEST(ControllerOnCard, FifoBusyFromTheDriverAndCard1sLevel) {
  StartCards();
  const struct {
    const char* what;
    bool failDriver;     // the FIFO-state request fails
    bool failLevel;      // the FIFO status read fails
    int64_t fifoStatus;  // -1: not scripted (reads 0)
    int busy;
    size_t levelReads;
  } cases[] = {
      {"both empty", false, false, -1, 0, 1},
      {"one word in the card FIFO", false, false, 1, 2, 1},
      {"card FIFO full", false, false, 0xFFF, 2, 1},
      {"bits above the level only", false, false, 0xF0401000, 0, 1},
      {"driver state unreadable", true, false, -1, 2, 0},
      {"level unreadable", false, true, -1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sim().ClearFaults();
    if (c.failDriver) Sim().FailRequests({.kind = kGetFifoState}, 1);
    // The failure is tied to one register of one device, so the driver request that comes before
    // it still succeeds.
    if (c.failLevel) Sim().FailRequests({.kind = kReadRegister, .device = kDeviceOfCard1, .offset = CARD_REG_FIFO_STATUS}, 1);
    if (c.fifoStatus >= 0) Sim().ScriptReads(kDeviceOfCard1, CARD_REG_FIFO_STATUS, {c.fifoStatus});
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(Controller().IsFifoBusy(), c.busy);
    const kvtsim::TraceList trace = Sim().trace().Since(mark);
    EXPECT_EQ(trace.Kind(kGetFifoState).size(), 1u) << trace.Text();
    EXPECT_EQ(trace.Kind(kReadRegister).Register(CARD_REG_FIFO_STATUS).Device(kDeviceOfCard1).size(), c.levelReads)
        << trace.Text();
    // The total rules out other traffic, such as a read of the second card's level.
    EXPECT_EQ(trace.size(), 1u + c.levelReads) << trace.Text();
  }
  // The driver's own state is empty, so the busy answers above came from the card's level or from
  // the failed requests.
  EXPECT_EQ(Controller().GetDriverFifoState(), kDriverFifoEmpty);
}

// Fills the command list with n queued settings (an open list takes them all).
void QueueNodes(int n) {
  // Opening is needed first, since nodes are queued only on an open list. The opening node may
  // live on the stack because it is answered with LIST_RUN_NOW and not queued.
  CCommandList& list = theCardSystem.Scheduler().List();
  if (list.State() != LIST_STATE_OPEN) {
    CCommandNode open;
    open.SetCode(OPEN_LIST);
    open.SetListMarks(NODE_LISTABLE);
    ASSERT_EQ(list.AddNode(&open), LIST_RUN_NOW);
  }
  for (int i = 0; i < n; ++i) {
    // A queued node outlives this function, so it comes from the heap and is left to the list.
    auto* node = new CCommandNode;
    node->SetCode(SET_CONSPEED);
    node->SetListMarks(NODE_LISTABLE);
    // A failed ASSERT leaves just this helper and the calling test goes on, so callers that depend
    // on the number of nodes should check it themselves.
    ASSERT_EQ(list.AddNode(node), LIST_QUEUED);
  }
}

// Two different rules are at work. A list axis is judged by the length of the command list alone,
// without a status read, so it may move while running or paused. An axis outside the list is
// judged by its done bit and its pause bit, whatever the list holds, and an unreadable status
// counts as busy.
KVT_FORK_TEST(ControllerOnCard, MoveAllowedEdges) {
  StartCards();
  kvttest::RecordedErrors& errors = kvttest::Errors();
  const int axis = 2;
  const struct {
    const char* what;
    bool listAxis;
    int queued;  // nodes in the command list (cumulative: only ever grows)
    int64_t status;
    bool failStatus;
    bool paused;
    int allowed;
    bool busyError;
    size_t statusReads;
  } cases[] = {
      {"idle", false, 0, Status(true), false, false, 1, false, 1},
      {"moving", false, 0, Status(false), false, false, 0, true, 1},
      {"status unreadable", false, 0, -1, true, false, 0, true, 1},
      {"paused and stopped: refused as busy", false, 0, Status(true), false, true, 0, true, 1},
      {"paused and moving", false, 0, Status(false), false, true, 0, true, 1},
      {"list axis, moving, list short", true, 0, Status(false), false, false, 1, false, 0},
      {"list axis, paused", true, 0, Status(true), false, true, 1, false, 0},
      {"list axis, one node below the limit", true, CCardController::kMaxListNodes - 1, Status(true), false, false,
       1, false, 0},
      {"list axis, list full", true, CCardController::kMaxListNodes, Status(true), false, false, 0, true, 0},
      {"not a list axis, list full", false, CCardController::kMaxListNodes, Status(true), false, false, 1, false, 1},
  };
  int queued = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Controller().SetModeBit(axis, MODE_LIST, c.listAxis ? 1 : 0);
    Controller().SetStatusBit(axis, STATE_PAUSED, c.paused ? 1 : 0);
    if (c.queued > queued) {
      // Just the difference is added: going from kMaxListNodes - 1 to kMaxListNodes queues one
      // node. Rows must therefore stay in rising order of their node count.
      QueueNodes(c.queued - queued);
      queued = c.queued;
    }
    ASSERT_EQ(theCardSystem.Scheduler().ListCount(), queued);
    Sim().ClearFaults();
    if (c.failStatus) {
      Sim().FailRequests({.kind = kReadRegister, .device = DeviceOf(axis), .offset = AxisOffset(axis, AXIS_REG_STATUS)}, 1);
    } else {
      Sim().ScriptReads(DeviceOf(axis), AxisOffset(axis, AXIS_REG_STATUS), {c.status});
    }
    // Clearing after the setup makes the count below belong to CheckMoveAllowed alone.
    errors.Clear();
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(Controller().CheckMoveAllowed(axis, FAST_PMOVE), c.allowed);
    EXPECT_EQ(Sim().trace().Since(mark).Kind(kReadRegister).Register(AXIS_REG_STATUS).size(), c.statusReads);
    if (c.busyError) {
      EXPECT_EQ(errors.Latest().code, ERR_AXIS_BUSY);
      // The recorded command comes from the code passed in, so the error names the caller's
      // command and not the check.
      EXPECT_EQ(errors.LatestCommand(), "FAST_PMOVE");
    } else {
      EXPECT_EQ(errors.Count(), 0);
    }
  }
  theCardSystem.Scheduler().ClearList();
}

KVT_FORK_TEST(ControllerOnCard, AxisFreeNeedsNoListNoMotionNoService) {
  StartCards();
  // The query is a lambda without captures, which can read a static local but not an automatic
  // one. The test can thus change the answer from row to row.
  static std::atomic<int> serviceAxis{0};
  Controller().SetServiceQuery([](int axis) { return axis == serviceAxis.load() ? 1 : 0; });
  const int axis = 6;  // card 2, channel 2
  const struct {
    const char* what;
    bool listAxis;
    bool done;
    bool service;
    int free;
  } cases[] = {
      {"idle", false, true, false, 1},
      {"in a list", true, true, false, 0},
      {"moving", false, false, false, 0},
      {"a service works on it", false, true, true, 0},
  };
  // Each refusing row breaks one condition and keeps the other two, so a 0 can be traced to a
  // single cause.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Controller().SetModeBit(axis, MODE_LIST, c.listAxis ? 1 : 0);
    serviceAxis = c.service ? axis : 0;
    Sim().ScriptReads(DeviceOf(axis), AxisOffset(axis, AXIS_REG_STATUS), {Status(c.done)});
    EXPECT_EQ(Controller().IsAxisFree(axis), c.free);
    // A row may be decided before the status is read, so a scripted value left over must not reach
    // the next row.
    Sim().ClearFaults();
  }
  // A number that is no axis gives 0, not -1, so a caller that tests the result for truth treats
  // it as not free.
  EXPECT_EQ(Controller().IsAxisFree(0), 0);
  EXPECT_EQ(Controller().IsAxisFree(17), 0);
}

// The terms are switched on one after the other, each with the others off. The order matters,
// because the queued node of one step becomes the item in work of the next.
KVT_FORK_TEST(ControllerOnCard, ListActiveByEachOfItsTerms) {
  StartCards();
  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  static std::atomic<int> hostAnswer{PLAYER_DONE};
  HostListPlayer host;
  host.execute = [](ListRecord*) { return hostAnswer.load(); };
  scheduler.SetHostPlayer(host);
  EXPECT_EQ(Controller().IsListActive(), 0);
  // Open.
  Controller().SetListOpen(1);
  EXPECT_EQ(Controller().IsListActive(), 1);
  Controller().SetListOpen(0);
  // Queued.
  QueueNodes(1);
  // QueueNodes opens the list, so the open flag is cleared again to leave the queued node as the
  // sole reason for the answer.
  Controller().SetListOpen(0);
  EXPECT_EQ(Controller().IsListActive(), 1);
  // In work.
  hostAnswer = PLAYER_BUSY;
  // This step takes the node off the list, but the busy host keeps it in work. The count is 0 by
  // then, so the next answer rests on the item in work.
  ASSERT_EQ(scheduler.ListStep(), 0);
  ASSERT_EQ(scheduler.ListCount(), 0);
  EXPECT_EQ(Controller().IsListActive(), 1);
  hostAnswer = PLAYER_DONE;
  // The host now reports done, and a second step is needed to let go of the item.
  scheduler.ListStep();
  ASSERT_EQ(scheduler.ItemInWork(), 0);
  EXPECT_EQ(Controller().IsListActive(), 0);
  // Card FIFO not empty.
  Sim().ScriptReads(kDeviceOfCard1, CARD_REG_FIFO_STATUS, {3});
  EXPECT_EQ(Controller().IsListActive(), 1);
  // A list axis of 1-4 moving; the same on axis 5 does not count.
  for (int axis : {4, 5}) {
    SCOPED_TRACE(axis);
    Controller().SetModeBit(axis, MODE_LIST, 1);
    // One status value is scripted for each of the two queries. The filter keeps it for this
    // thread, so that a read from another thread does not use it up.
    Sim().ScriptReads(DeviceOf(axis), AxisOffset(axis, AXIS_REG_STATUS), {Status(false)}, kvtsim::ThreadFilter::Caller);
    EXPECT_EQ(Controller().IsListAxisMoving(), axis == 4 ? 1 : 0);
    Sim().ScriptReads(DeviceOf(axis), AxisOffset(axis, AXIS_REG_STATUS), {Status(false)}, kvtsim::ThreadFilter::Caller);
    EXPECT_EQ(Controller().IsListActive(), axis == 4 ? 1 : 0);
    Sim().ClearFaults();
    Controller().SetModeBit(axis, MODE_LIST, 0);
  }
  // With every condition undone the answer must return to 0, so none of them leaves a trace.
  EXPECT_EQ(Controller().IsListActive(), 0);
}

// The rate is the count times 1007 divided by the range, times the unit if units are on. Count 100
// with range 1007 gives 100, and unit 0.5 halves it to 50; range 4 gives a factor of 251.75.
KVT_FORK_TEST(ControllerOnCard, RateFromSpeedCountAndRange) {
  StartCards();
  const int axis = 3;
  const struct {
    int64_t speed;
    int64_t range;
    double unit;  // 0: units off
    double rate;
  } cases[] = {
      {100, 1007, 0.0, 100.0},
      {100, 0, 0.0, 100700.0},                 // a range of 0 reads as 1
      {0x2000 | 100, 1007, 0.0, 100.0},        // only bits 0-12 are the count
      {8191, 4, 0.0, 8191 * 251.75},
      {100, 1007, 0.5, 50.0},                  // in user units
      {0, 7, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " range " << c.range << " unit " << c.unit);
    // The flag is set in each row, since units left on by one row would scale the next. It must
    // come before SetUnit, which is refused while units are off.
    Controller().Units().SetUnitFlag(c.unit > 0.0 ? 1 : 0);
    if (c.unit > 0.0) Controller().Units().SetUnit(axis, c.unit);
    Sim().ScriptReads(DeviceOf(axis), AxisOffset(axis, AXIS_REG_SPEED), {c.speed});
    Sim().ScriptReads(DeviceOf(axis), AxisOffset(axis, AXIS_REG_RANGE), {c.range});
    // The start value is no possible result of the table, so a call that returns 0 without writing
    // is noticed.
    double rate = -5.0;
    EXPECT_EQ(Controller().GetRate(axis, &rate), 0);
    EXPECT_DOUBLE_EQ(rate, c.rate);
  }
  double untouched = -5.0;
  EXPECT_EQ(Controller().GetRate(0, &untouched), -1);
  EXPECT_EQ(Controller().GetRate(17, &untouched), -1);
  EXPECT_EQ(Controller().GetRate(1, nullptr), -1);
  EXPECT_EQ(untouched, -5.0);
}

KVT_FORK_TEST(ControllerOnCard, PositionsReadTheCounter) {
  StartCards();
  // These are the first and last axes of both cards, where a wrong device or window would show.
  for (int axis : {1, 4, 5, 8}) {
    SCOPED_TRACE(axis);
    // Each axis gets its own negative value, for example -5007 for axis 5. A mix-up of axes or a
    // lost sign changes the result.
    const int value = -1000 * axis - 7;
    ASSERT_EQ(CardWriteAxisRegister(axis, AXIS_REG_POSITION, value), 0);
    int abs = 0;
    int rel = 0;
    EXPECT_EQ(Controller().GetAbsPos(axis, &abs), 0);
    EXPECT_EQ(Controller().GetRelPos(axis, &rel), 0);
    EXPECT_EQ(abs, value);
    EXPECT_EQ(rel, value);  // the origin is 0
  }
  int out = 99;
  EXPECT_EQ(Controller().GetAbsPos(17, &out), -1);
  // The two position calls differ on a bad axis: GetAbsPos sets the output to 0, while GetRelPos
  // leaves it alone.
  EXPECT_EQ(out, 0);
  out = 99;
  EXPECT_EQ(Controller().GetRelPos(0, &out), -1);
  EXPECT_EQ(out, 99);
  EXPECT_EQ(Controller().GetAbsPos(1, nullptr), -1);
  double d = 1.0;
  EXPECT_EQ(Controller().GetConSpeed(0), -1.0);
  EXPECT_EQ(Controller().GetProfile(17, &d, &d, &d), -1);
  EXPECT_EQ(Controller().GetProfile(1, &d, nullptr, &d), -1);
  EXPECT_EQ(Controller().GetVectorProfile(nullptr, &d, &d), -1);
  // The same variable was passed for several outputs, so one check shows that the refused calls
  // wrote nothing, even where just one pointer was null.
  EXPECT_EQ(d, 1.0);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

}  // namespace
