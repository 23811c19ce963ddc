// Command list: admission per state, list sequences, popping records, and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/command_list.h"
#include "kvt_codes.h"
#include "card/command_names.h"
#include "recorded_errors.h"

namespace {

// The card controller and tangential follower as the list sees them.
struct FakeController {
  // Atomic because the concurrent test's four caller threads reach setListAxis through AddNode at
  // the same time.
  std::atomic<uint32_t> listAxes{0};  // bit a-1: MODE_LIST of axis a
  std::atomic<int> listOpen{0};
  std::atomic<uint32_t> card1ListFlags{0};
  // Handed back as it is by isFifoBusy. The ADD_LIST test sets 2, so a list that compared it with
  // 1 would fail there.
  std::atomic<int> fifoBusy{0};
  std::atomic<int> tangentResets{0};
  // Hook calls with an axis outside 1 to 16, counted instead of shifted: axis 0 would shift by -1,
  // which is undefined. TearDown wants none.
  std::atomic<int> badAxisCalls{0};
};
// The hooks capture nothing and reach this single instance, so all lists given FakeHooks share it.
// What one test leaves is wiped by ResetFake in the fixture's SetUp.
FakeController fake;

void ResetFake() {
  fake.listAxes = 0;
  fake.listOpen = 0;
  fake.card1ListFlags = 0;
  fake.fifoBusy = 0;
  fake.tangentResets = 0;
  fake.badAxisCalls = 0;
}

CommandListHooks FakeHooks() {
  CommandListHooks h;
  h.setListAxis = [](int axis) {
    if (axis < 1 || axis > 16) {
      fake.badAxisCalls++;
      return;
    }
    fake.listAxes |= 1u << (axis - 1);
  };
  h.isListAxis = [](int axis) {
    if (axis < 1 || axis > 16) {
      fake.badAxisCalls++;
      return 0;
    }
    return (fake.listAxes.load() >> (axis - 1)) & 1 ? 1 : 0;
  };
  h.setListOpen = [](int open) { fake.listOpen = open; };
  h.setListFlag = [](int card, int bit, int on) {
    if (card == 1 && on == 1) fake.card1ListFlags |= 1u << bit;
  };
  h.isFifoBusy = [] { return fake.fifoBusy.load(); };
  h.resetTangentFollower = [] { fake.tangentResets++; };
  return h;
}

// A few integers in a table row; trivially destroyed, so a long table of cases stays cheap
// for the compiler to follow.
struct SmallInts {
  static constexpr size_t kCapacity = 8;
  constexpr SmallInts() = default;
  constexpr SmallInts(std::initializer_list<int> list) {
    for (int v : list) {
      // A ninth value would be dropped without a word and size() would stay 8, so a longer row
      // needs a larger kCapacity first.
      if (count < kCapacity) values[count++] = v;
    }
  }
  constexpr size_t size() const { return count; }
  constexpr int operator[](size_t i) const { return values[i]; }

  int values[kCapacity] = {};
  size_t count = 0;
};

struct NodeSpec {
  uint32_t code;
  SmallInts ints;
  // Whether the node goes in with NODE_LISTABLE. The list can set the mark itself: DELAY_TIME
  // admitted without it to an open list comes out with it.
  bool listable;
};

std::unique_ptr<CCommandNode> MakeNode(const NodeSpec& spec) {
  auto node = std::make_unique<CCommandNode>();
  node->SetCode(spec.code);
  node->AllocInts(static_cast<int>(spec.ints.size()));
  // SetInt takes the value first and then a position counted from 1: {2, 1, -1} puts 2 at position
  // 1, 1 at 2 and -1 at 3.
  for (size_t i = 0; i < spec.ints.size(); ++i) node->SetInt(spec.ints[i], static_cast<int>(i + 1));
  if (spec.listable) node->SetListMarks(NODE_LISTABLE);
  return node;
}

// Admits the node; the list keeps it when queued, else it is deleted here.
int Admit(CCommandList& list, const NodeSpec& spec, uint8_t* marks = nullptr, uint8_t* route = nullptr) {
  std::unique_ptr<CCommandNode> node = MakeNode(spec);
  const int r = list.AddNode(node.get());
  // Read after AddNode, which can change both: START_LOOKAHEAD goes in with NODE_LISTABLE alone
  // and comes out with NODE_LOOKAHEAD_ITEM too. A queued node is the list's, so this holds only
  // while no other thread pops or clears.
  if (marks != nullptr) *marks = node->GetListMarks();
  if (route != nullptr) *route = node->GetRouteFlags();
  // Without the release a queued node would be freed twice, here and by the list. LIST_RUN_NOW and
  // LIST_REFUSED leave it with node, which frees it on return.
  if (r == LIST_QUEUED) node.release();
  return r;
}

const NodeSpec kOpenList{OPEN_LIST, {}, true};
const NodeSpec kCloseList{CLOSE_LIST, {}, true};
const NodeSpec kStartLookahead{START_LOOKAHEAD, {}, true};
const NodeSpec kEndLookahead{END_LOOKAHEAD, {}, true};

// Drives the list into the state through ordinary admissions.
void DriveToState(CCommandList& list, int32_t state) {
  // The list must come in closed. An ASSERT failing in this helper ends only the helper, so the
  // calling test goes on in whatever state was reached.
  switch (state) {
    case LIST_STATE_OPEN:
      ASSERT_EQ(Admit(list, kOpenList), LIST_RUN_NOW);
      break;
    case LIST_STATE_LOOKAHEAD:
      ASSERT_EQ(Admit(list, kOpenList), LIST_RUN_NOW);
      ASSERT_EQ(Admit(list, kStartLookahead), LIST_QUEUED);
      break;
    case LIST_STATE_ERROR:
      ASSERT_EQ(Admit(list, kStartLookahead), LIST_REFUSED);
      break;
    default:
      break;
  }
  ASSERT_EQ(list.State(), state);
  // The way into the error state records an error of its own, which would spoil the counts tests
  // take from here.
  kvttest::Errors().Clear();
  // fake outlives the lists, so axes held by the previous table case would otherwise show up in
  // this one.
  fake.listAxes = 0;
}

class CommandListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFake();
    list.SetHooks(FakeHooks());
    kvttest::Errors().Clear();
  }
  // Rows with bad axes give this check its point: CON_PMOVE on axis 0 must be refused before the
  // axis reaches a hook.
  void TearDown() override { EXPECT_EQ(fake.badAxisCalls.load(), 0); }

  void EnterState(int32_t state) { DriveToState(list, state); }

  CCommandList list;
};

const char* StateName(int32_t s) {
  switch (s) {
    case LIST_STATE_CLOSED:
      return "closed";
    case LIST_STATE_OPEN:
      return "open";
    case LIST_STATE_LOOKAHEAD:
      return "lookahead";
    default:
      return "error";
  }
}

struct AdmissionCase {
  int32_t state;
  NodeSpec node;
  int result;
  int32_t error;       // 0: nothing recorded
  // Compared by name through CommandName. The ERR_LOOKAHEAD_MOTION rows have 0 here, though an arc
  // refused in tangent mode is filed under its own code (TangentModeInLookahead).
  uint32_t errorCode;  // command code the error is filed under
  SmallInts errorParams;
  int32_t newState;
  uint8_t marks;     // the node's list marks afterwards
  uint8_t route;     // the node's route flags afterwards
  uint32_t listAxes; // axes given MODE_LIST
};

constexpr uint8_t L = NODE_LISTABLE;
constexpr uint8_t LM = NODE_LISTABLE | NODE_LOOKAHEAD_ITEM;
constexpr uint8_t R1 = ROUTE_BUFFERED;
constexpr uint8_t R3 = ROUTE_BUFFERED | ROUTE_LOOKAHEAD;
constexpr int32_t C = LIST_STATE_CLOSED;
constexpr int32_t O = LIST_STATE_OPEN;
constexpr int32_t K = LIST_STATE_LOOKAHEAD;
constexpr int32_t E = LIST_STATE_ERROR;
// The list took the node (Q), the caller is to run it and keeps it (N), or it was refused (X). A
// refusal may record nothing: velocity moves in an open list give X with error 0.
constexpr int Q = LIST_QUEUED;
constexpr int N = LIST_RUN_NOW;
constexpr int X = LIST_REFUSED;

// Result, state and route are separate matters. A refusal need not move the list to error:
// CLOSE_LIST on a closed list leaves it closed, while ADD_LIST there puts it in error. An axis
// error keeps an open list open but ends a lookahead. Being queued does not imply a route:
// SET_PROFILE in an open list is queued with route 0, while OPEN_LIST runs at once and still gets
// ROUTE_BUFFERED.
TEST_F(CommandListTest, AdmissionPerState) {
  // A row read through: {O, {CON_PMOVE2, {2, 4}, true}, Q, 0, 0, {}, O, L, R1, 0xA} sends a move
  // of axes 2 and 4 to an open list. It is queued with no error, the list stays open, the node
  // keeps NODE_LISTABLE and gains ROUTE_BUFFERED, and setListAxis was called for both axes: bits 1
  // and 3, 0x2 + 0x8 = 0xA.
  const AdmissionCase cases[] = {
      // Closed: commands run at once, except arcs and two settings.
      {C, {CON_PMOVE, {1}, true}, N, 0, 0, {}, C, L, 0, 0},
      {C, {CON_VMOVE, {1, 1}, false}, N, 0, 0, {}, C, 0, 0, 0},
      {C, {CON_LINE2, {1, 2}, false}, N, 0, 0, {}, C, 0, 0, 0},
      {C, {ARC_CENTER, {1, 2}, true}, Q, 0, 0, {}, C, L, 0, 0},
      {C, {FAST_ARC_CENTER, {3, 4}, true}, Q, 0, 0, {}, C, L, 0, 0},
      {C, {ARC_FINAL, {2, 1, -1}, true}, Q, 0, 0, {}, C, L, 0, 0},
      {C, {ARC_CENTER, {5, 6}, true}, X, ERR_AXIS, ARC_CENTER, {5, 6, 0, 0}, C, L, 0, 0},
      {C, {OPEN_LIST, {}, true}, N, 0, 0, {}, O, L, R1, 0},
      {C, {CLOSE_LIST, {}, true}, X, ERR_LIST_STATE, CLOSE_LIST, {0, 0, 0, 0}, C, L, 0, 0},
      {C, {ADD_LIST, {}, true}, X, ERR_LIST_STATE, ADD_LIST, {0, 0, 0, 0}, E, L, 0, 0},
      {C, {START_LOOKAHEAD, {}, true}, X, ERR_LOOKAHEAD_STATE, START_LOOKAHEAD, {0, 0, 0, 0}, E, L, 0, 0},
      {C, {END_LOOKAHEAD, {}, true}, X, ERR_LOOKAHEAD_STATE, END_LOOKAHEAD, {0, 0, 0, 0}, E, L, 0, 0},
      {C, {SET_TAN_FLAG, {1}, true}, X, ERR_LOOKAHEAD_ONLY, SET_TAN_FLAG, {0, 0, 0, 0}, E, L, 0, 0},
      {C, {C_SET_MAX_ACCEL, {}, true}, X, ERR_LOOKAHEAD_ONLY, C_SET_MAX_ACCEL, {0, 0, 0, 0}, E, L, 0, 0},
      {C, {SET_S_CURVE, {1, 1}, true}, Q, 0, 0, {}, C, L, 0, 0},
      {C, {SET_ELLIPSE_RATIO, {}, true}, Q, 0, 0, {}, C, L, 0, 0},
      {C, {SET_PROFILE, {1}, true}, N, 0, 0, {}, C, L, 0, 0},
      {C, {SET_PROFILE, {1}, false}, N, 0, 0, {}, C, 0, 0, 0},
      {C, {DELAY_TIME, {100}, true}, X, 0, 0, {}, C, L, 0, 0},
      {C, {OUTPORT_BIT, {1, 3, 1}, true}, N, 0, 0, {}, C, L, 0, 0},
      {C, {CHECKIN_BIT, {1, 3}, false}, N, 0, 0, {}, C, 0, 0, 0},
      {C, {SUDDEN_STOP, {1}, false}, N, 0, 0, {}, C, 0, 0, 0},
      {C, {GET_ABS_POS, {1}, false}, N, 0, 0, {}, C, 0, 0, 0},
      {C, {ENABLE_EL, {1, 1}, false}, N, 0, 0, {}, C, 0, 0, 0},
      // Open: listable commands are queued.
      {O, {CON_PMOVE, {1}, true}, Q, 0, 0, {}, O, L, R1, 0x1},
      {O, {CON_PMOVE2, {2, 4}, true}, Q, 0, 0, {}, O, L, R1, 0xA},
      {O, {FAST_LINE4, {4, 3, 2, 1}, true}, Q, 0, 0, {}, O, L, R1, 0xF},
      {O, {CON_PMOVE, {5}, true}, X, ERR_AXIS, CON_PMOVE, {5, 0, 0, 0}, O, L, 0, 0},
      {O, {CON_PMOVE2, {1, 5}, true}, X, ERR_AXIS, CON_PMOVE2, {1, 5, 0, 0}, O, L, 0, 0},
      {O, {CON_PMOVE3, {1, 2, 16}, true}, X, ERR_AXIS, CON_PMOVE3, {1, 2, 16, 0}, O, L, 0, 0},
      {O, {CON_PMOVE, {0}, true}, X, ERR_AXIS, CON_PMOVE, {0, 0, 0, 0}, O, L, 0, 0},
      {O, {ARC_CENTER, {1, 2}, true}, Q, 0, 0, {}, O, L, R1, 0x3},
      {O, {ARC_FINAL, {3, 4, -1}, true}, Q, 0, 0, {}, O, L, R1, 0xC},
      {O, {ARC_FINAL, {3, 9, 1}, true}, X, ERR_AXIS, ARC_FINAL, {3, 9, 0, 0}, O, L, 0, 0},
      {O, {CON_VMOVE, {1, 1}, false}, X, 0, 0, {}, O, 0, 0, 0},
      {O, {FAST_VMOVE2, {1, 1, 2, -1}, true}, X, 0, 0, {}, O, L, 0, 0},
      {O, {CON_HMOVE, {1, -1}, false}, X, 0, 0, {}, O, 0, 0, 0},
      {O, {CON_LINE2, {1, 2}, false}, N, 0, 0, {}, O, 0, 0, 0},
      {O, {OPEN_LIST, {}, true}, X, ERR_LIST_STATE, OPEN_LIST, {0, 0, 0, 0}, E, L, 0, 0},
      {O, {CLOSE_LIST, {}, true}, Q, 0, 0, {}, C, L, R1, 0},
      {O, {ADD_LIST, {}, true}, X, ERR_LIST_STATE, ADD_LIST, {0, 0, 0, 0}, E, L, 0, 0},
      {O, {START_LOOKAHEAD, {}, true}, Q, 0, 0, {}, K, LM, R3, 0},
      {O, {END_LOOKAHEAD, {}, true}, X, ERR_LOOKAHEAD_STATE, END_LOOKAHEAD, {0, 0, 0, 0}, E, L, 0, 0},
      {O, {SET_TAN_FLAG, {1}, true}, X, ERR_LOOKAHEAD_ONLY, SET_TAN_FLAG, {0, 0, 0, 0}, E, L, 0, 0},
      {O, {C_SET_VECTOR_PROFILE, {}, true}, X, ERR_LOOKAHEAD_ONLY, C_SET_VECTOR_PROFILE, {0, 0, 0, 0}, E, L, 0, 0},
      {O, {SET_PROFILE, {1}, true}, Q, 0, 0, {}, O, L, 0, 0},
      {O, {RESET_POS, {1}, true}, Q, 0, 0, {}, O, L, 0, 0},
      {O, {SET_PROFILE, {1}, false}, N, 0, 0, {}, O, 0, 0, 0},
      {O, {DELAY_TIME, {100}, false}, Q, 0, 0, {}, O, L, R1, 0},
      {O, {OUTPORT_BYTE, {1, 0xFF}, false}, Q, 0, 0, {}, O, 0, R1, 0},
      {O, {CHECKIN_BYTE, {1}, false}, N, 0, 0, {}, O, 0, 0, 0},
      // Lookahead: two-axis lines and arcs, lookahead settings, dwells and outputs.
      {K, {CON_LINE2, {1, 2}, true}, Q, 0, 0, {}, K, LM, R3, 0x3},
      {K, {ARC_CENTER, {4, 3}, true}, Q, 0, 0, {}, K, LM, R3, 0xC},
      {K, {CON_LINE2, {3, 3}, true}, X, ERR_AXIS, CON_LINE2, {3, 3, 0, 0}, E, L, 0, 0},
      {K, {CON_LINE2, {4, 5}, true}, X, ERR_AXIS, CON_LINE2, {4, 5, 0, 0}, E, L, 0, 0},
      {K, {CON_LINE2, {5, 6}, true}, X, ERR_AXIS, CON_LINE2, {5, 6, 0, 0}, E, L, 0, 0},
      {K, {ARC_CENTER, {0, 1}, true}, X, ERR_AXIS, ARC_CENTER, {0, 1, 0, 0}, E, L, 0, 0},
      {K, {FAST_LINE2, {1, 2}, true}, X, ERR_LOOKAHEAD_MOTION, 0, {0, 0, 0, 0}, E, L, 0, 0},
      {K, {CON_PMOVE, {1}, true}, X, ERR_LOOKAHEAD_MOTION, 0, {0, 0, 0, 0}, E, L, 0, 0},
      {K, {ARC_FINAL, {1, 2, 1}, true}, X, ERR_LOOKAHEAD_MOTION, 0, {0, 0, 0, 0}, E, L, 0, 0},
      {K, {CON_VMOVE, {1, 1}, false}, X, 0, 0, {}, K, 0, 0, 0},
      {K, {FAST_HMOVE2, {1, 1, 2, 1}, true}, X, 0, 0, {}, K, L, 0, 0},
      {K, {END_LOOKAHEAD, {}, true}, Q, 0, 0, {}, O, LM, R3, 0},
      {K, {START_LOOKAHEAD, {}, true}, X, ERR_LOOKAHEAD_STATE, START_LOOKAHEAD, {0, 0, 0, 0}, E, L, 0, 0},
      {K, {CLOSE_LIST, {}, true}, X, ERR_LIST_STATE, CLOSE_LIST, {0, 0, 0, 0}, K, L, 0, 0},
      {K, {OPEN_LIST, {}, true}, X, ERR_LIST_STATE, OPEN_LIST, {0, 0, 0, 0}, E, L, 0, 0},
      {K, {SET_TAN_FLAG, {1}, true}, Q, 0, 0, {}, K, LM, R3, 0x4},
      {K, {SET_TAN_FLAG, {0}, true}, N, 0, 0, {}, K, L, 0, 0},
      {K, {SET_TAN_INITPOS, {}, true}, Q, 0, 0, {}, K, LM, R3, 0},
      {K, {C_SET_CURVE_VERTEX, {}, true}, Q, 0, 0, {}, K, LM, R3, 0},
      {K, {SET_TAN_IO, {}, true}, Q, 0, 0, {}, K, LM, R3, 0},
      {K, {SET_PROFILE, {1}, true}, Q, 0, 0, {}, K, L, 0, 0},
      {K, {DELAY_TIME, {5}, false}, Q, 0, 0, {}, K, LM, R3, 0},
      {K, {OUTPORT_BIT, {1, 2, 0}, false}, Q, 0, 0, {}, K, NODE_LOOKAHEAD_ITEM, R3, 0},
      // Error: listable commands are refused until the list is reset.
      {E, {CON_PMOVE, {1}, true}, X, 0, 0, {}, E, L, 0, 0},
      {E, {ARC_CENTER, {1, 2}, true}, X, 0, 0, {}, E, L, 0, 0},
      {E, {CON_PMOVE, {1}, false}, N, 0, 0, {}, E, 0, 0, 0},
      {E, {CON_VMOVE, {1, 1}, false}, N, 0, 0, {}, E, 0, 0, 0},
      {E, {OPEN_LIST, {}, true}, X, ERR_LIST_STATE, OPEN_LIST, {0, 0, 0, 0}, E, L, 0, 0},
      {E, {CLOSE_LIST, {}, true}, X, ERR_LIST_STATE, CLOSE_LIST, {0, 0, 0, 0}, E, L, 0, 0},
      {E, {SET_PROFILE, {1}, true}, X, 0, 0, {}, E, L, 0, 0},
      {E, {SET_S_CURVE, {1, 1}, true}, Q, 0, 0, {}, E, L, 0, 0},
      {E, {DELAY_TIME, {5}, false}, X, 0, 0, {}, E, 0, 0, 0},
      {E, {OUTPORT_BIT, {1, 2, 0}, false}, X, 0, 0, {}, E, 0, 0, 0},
      {E, {GET_ABS_POS, {1}, false}, N, 0, 0, {}, E, 0, 0, 0},
  };
  for (const AdmissionCase& c : cases) {
    // A fresh list per case: the tangent mode outlives even a reset.
    CCommandList fresh;
    fresh.SetHooks(FakeHooks());
    DriveToState(fresh, c.state);
    const std::string what = std::string(StateName(c.state)) + " code 0x" + [&] {
      char buf[16];
      snprintf(buf, sizeof buf, "%08X", c.node.code);
      return std::string(buf);
    }();
    // Taken after the drive, since the lookahead state already holds START_LOOKAHEAD: there a
    // queued CON_LINE2 takes the count from 1 to 2.
    const int countBefore = fresh.Count();
    uint8_t marks = 0;
    uint8_t route = 0;
    EXPECT_EQ(Admit(fresh, c.node, &marks, &route), c.result) << what;
    EXPECT_EQ(fresh.State(), c.newState) << what;
    EXPECT_EQ(fresh.Count(), countBefore + (c.result == LIST_QUEUED ? 1 : 0)) << what;
    EXPECT_EQ(marks, c.marks) << what;
    EXPECT_EQ(route, c.route) << what;
    EXPECT_EQ(fake.listAxes.load(), c.listAxes) << what;
    const kvttest::RecordedErrors& errors = kvttest::Errors();
    const ErrorRecord latest = errors.Latest();
    // The count is settled before the contents: with two errors recorded, Latest would show only
    // the second. ADD_FAILURE lets the loop go on to the next row.
    if (c.error == 0) {
      EXPECT_EQ(errors.Count(), 0) << what << ": unexpected error 0x" << std::hex << latest.code;
    } else if (errors.Count() != 1) {
      ADD_FAILURE() << what << ": " << errors.Count() << " errors recorded";
    } else {
      EXPECT_EQ(latest.code, c.error) << what;
      EXPECT_EQ(errors.LatestCommand(), CommandName(c.errorCode)) << what;
      for (size_t i = 0; i < c.errorParams.size(); ++i) {
        EXPECT_EQ(latest.params[i], c.errorParams[i]) << what << " param " << i + 1;
      }
    }
  }
}

TEST_F(CommandListTest, OpenListSideEffects) {
  fake.listAxes = 0x1;  // left from an earlier list; opening does not touch axis modes
  // SET_S_CURVE is one of the commands a closed list queues, which gives the opening something to
  // empty.
  ASSERT_EQ(Admit(list, {SET_S_CURVE, {1, 1}, true}), LIST_QUEUED);
  ASSERT_EQ(list.Count(), 1);
  ASSERT_EQ(Admit(list, kOpenList), LIST_RUN_NOW);
  EXPECT_EQ(list.Count(), 0);  // opening empties the queue
  EXPECT_EQ(fake.tangentResets.load(), 1);
  EXPECT_EQ(fake.listOpen.load(), 1);
  EXPECT_EQ(fake.card1ListFlags.load(), 1u);
  EXPECT_EQ(fake.listAxes.load(), 0x1u);
}

// ADD_LIST reopens a closed list while records are still waiting or the FIFO is still busy. With
// neither it is refused and the list goes into error, as the closed ADD_LIST row of the table
// shows.
TEST_F(CommandListTest, ClosingKeepsTheQueueAndAddListReopens) {
  ASSERT_EQ(Admit(list, kOpenList), LIST_RUN_NOW);
  ASSERT_EQ(Admit(list, {CON_PMOVE, {1}, true}), LIST_QUEUED);
  ASSERT_EQ(Admit(list, {CON_PMOVE2, {1, 2}, true}), LIST_QUEUED);
  ASSERT_EQ(Admit(list, kCloseList), LIST_QUEUED);
  // Two moves and CLOSE_LIST itself, which is queued behind them.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.State(), LIST_STATE_CLOSED);
  EXPECT_EQ(fake.listOpen.load(), 0);
  EXPECT_EQ(list.OpenAxisMask(), 0x3u);  // only Reset and ClearAxisMasks clear the masks

  ASSERT_EQ(Admit(list, {ADD_LIST, {}, true}), LIST_RUN_NOW);
  EXPECT_EQ(list.State(), LIST_STATE_OPEN);
  EXPECT_EQ(list.Count(), 3);
  ASSERT_EQ(Admit(list, {CON_PMOVE, {3}, true}), LIST_QUEUED);
  ASSERT_EQ(Admit(list, kCloseList), LIST_QUEUED);

  // With the queue played out, ADD_LIST needs a busy FIFO.
  ListRecord r;
  // PopFront returns 1 per record and 0 once empty. Five come out: the three above, the move on
  // axis 3 and the second CLOSE_LIST. ADD_LIST was run, not queued.
  while (list.PopFront(&r) == 1) {
  }
  EXPECT_EQ(list.Count(), 0);
  fake.fifoBusy = 2;
  EXPECT_EQ(Admit(list, {ADD_LIST, {}, true}), LIST_RUN_NOW);
  EXPECT_EQ(list.State(), LIST_STATE_OPEN);
}

// The refused CLOSE_LIST must not put the list in error, because OPEN_LIST would then be refused
// until a Reset.
TEST_F(CommandListTest, CloseWithoutOpenLeavesTheListUsable) {
  EXPECT_EQ(Admit(list, kCloseList), LIST_REFUSED);
  EXPECT_EQ(list.State(), LIST_STATE_CLOSED);
  EXPECT_EQ(Admit(list, kOpenList), LIST_RUN_NOW);
  EXPECT_EQ(list.State(), LIST_STATE_OPEN);
}

// The first CON_LINE2 fixes the contour's pair as a set: {2, 1} matches {1, 2} in either order,
// but {1, 3} is refused although both axes are within 1 to 4 and differ.
TEST_F(CommandListTest, ContourKeepsItsTwoAxesUntilReset) {
  EnterState(LIST_STATE_LOOKAHEAD);
  EXPECT_EQ(Admit(list, {CON_LINE2, {1, 2}, true}), LIST_QUEUED);
  EXPECT_EQ(Admit(list, {CON_LINE2, {2, 1}, true}), LIST_QUEUED);
  EXPECT_EQ(list.LookaheadAxisMask(), 0x3u);
  EXPECT_EQ(Admit(list, {CON_LINE2, {1, 3}, true}), LIST_REFUSED);
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_AXIS);
  EXPECT_EQ(kvttest::Errors().Latest().params[0], 1);
  EXPECT_EQ(kvttest::Errors().Latest().params[1], 3);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "CON_LINE2");
  EXPECT_EQ(list.State(), LIST_STATE_ERROR);
  EXPECT_EQ(list.LookaheadAxisMask(), 0x3u);  // the refused pair joined nothing
  EXPECT_EQ(Admit(list, kOpenList), LIST_REFUSED);

  // Reset is the way out of the error state: it closes the list, empties the queue and clears both
  // axis masks, after which OPEN_LIST is accepted again.
  list.Reset();
  EXPECT_EQ(list.State(), LIST_STATE_CLOSED);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.OpenAxisMask(), 0u);
  EXPECT_EQ(list.LookaheadAxisMask(), 0u);
  EXPECT_EQ(Admit(list, kOpenList), LIST_RUN_NOW);
}

// The list keeps the tangent mode itself and, in lookahead, queues SET_TAN_FLAG only when it
// changes that mode; an unchanged one comes back as LIST_RUN_NOW. While the mode is on, CON_LINE2
// also gets ROUTE_TANGENT and ARC_CENTER is refused.
TEST_F(CommandListTest, TangentModeInLookahead) {
  EnterState(LIST_STATE_LOOKAHEAD);
  EXPECT_EQ(Admit(list, {SET_TAN_FLAG, {1}, true}), LIST_QUEUED);
  EXPECT_EQ(Admit(list, {SET_TAN_FLAG, {1}, true}), LIST_RUN_NOW);  // no change: a plain setting
  EXPECT_EQ(list.TangentMode(), 1);
  uint8_t route = 0;
  EXPECT_EQ(Admit(list, {CON_LINE2, {1, 2}, true}, nullptr, &route), LIST_QUEUED);
  EXPECT_EQ(route, ROUTE_BUFFERED | ROUTE_LOOKAHEAD | ROUTE_TANGENT);
  EXPECT_EQ(fake.listAxes.load(), 0x7u);  // the knife axis 3 and the contour's two axes

  // With the mode off ARC_CENTER is queued in lookahead. Its axes here are the contour's own, so
  // the mode is what refuses it.
  EXPECT_EQ(Admit(list, {ARC_CENTER, {1, 2}, true}), LIST_REFUSED);
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_LOOKAHEAD_MOTION);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "ARC_CENTER");
  EXPECT_EQ(list.State(), LIST_STATE_ERROR);

  list.Reset();
  EXPECT_EQ(list.TangentMode(), 1);  // the reset leaves the tangent mode
  EnterState(LIST_STATE_LOOKAHEAD);
  // A new list starts with following off, as the follower's reset at OPEN_LIST leaves it: its
  // SET_TAN_FLAG 1 is a change again, and so is the 0 after it.
  EXPECT_EQ(list.TangentMode(), 0);
  EXPECT_EQ(Admit(list, {SET_TAN_FLAG, {1}, true}), LIST_QUEUED);
  EXPECT_EQ(list.TangentMode(), 1);
  EXPECT_EQ(Admit(list, {SET_TAN_FLAG, {0}, true}), LIST_QUEUED);
  EXPECT_EQ(list.TangentMode(), 0);
}

// A move outside the list may not use an axis that a list still holds; velocity and homing moves
// name their axes at odd positions (axis, direction pairs).
TEST_F(CommandListTest, ClosedListGuardsListAxes) {
  // Shows which ints count as axes. With axis 1 held (0x1), CON_VMOVE2 {3, 1, 4, 1} runs, because
  // its 1s are directions and its axes are 3 and 4. With axis 2 held (0x2), FAST_VMOVE2 {1, 1, 2,
  // -1} is refused for the axis at its third position. CON_LINE3 {3, 4, 2} names an axis at each
  // position, so its last one is checked too.
  const struct {
    uint32_t listAxes;
    NodeSpec node;
    int result;
  } cases[] = {
      {0x1, {CON_PMOVE, {1}, true}, X},
      {0x2, {CON_PMOVE2, {1, 2}, true}, X},
      {0x2, {CON_PMOVE, {1}, true}, N},
      {0x2, {FAST_VMOVE2, {1, 1, 2, -1}, true}, X},
      {0x1, {CON_VMOVE2, {3, 1, 4, 1}, true}, N},
      {0x8, {CON_HMOVE4, {1, -1, 2, -1, 3, -1, 4, -1}, true}, X},
      {0x1, {CON_HMOVE4, {2, 1, 3, 1, 4, 1, 5, 1}, true}, N},
      {0x2, {CON_LINE3, {3, 4, 2}, true}, X},
      {0x4, {CON_PMOVE2, {1, 2}, false}, N},
  };
  for (const auto& c : cases) {
    kvttest::Errors().Clear();
    // Set directly, as if an earlier list still held the axes. One list can serve all cases
    // because no result queues a node or changes its state; even the refusals are silent.
    fake.listAxes = c.listAxes;
    EXPECT_EQ(Admit(list, c.node), c.result) << "code 0x" << std::hex << c.node.code << " list axes " << c.listAxes;
    EXPECT_EQ(kvttest::Errors().Count(), 0);
    EXPECT_EQ(list.State(), LIST_STATE_CLOSED);
  }
}

TEST_F(CommandListTest, PopFrontGivesRecordsInOrder) {
  ListRecord record;
  EXPECT_EQ(list.PopFront(&record), 0);
  EXPECT_EQ(record.code, 0u);

  EnterState(LIST_STATE_OPEN);
  // Built by hand because NodeSpec carries no doubles. SetDouble also counts positions from 1, so
  // -3.25 at 2 is read back from doubles[1].
  auto move = MakeNode({CON_PMOVE2, {2, 1}, true});
  move->AllocDoubles(2);
  move->SetDouble(1.5, 1);
  move->SetDouble(-3.25, 2);
  ASSERT_EQ(list.AddNode(move.get()), LIST_QUEUED);
  move.release();
  ASSERT_EQ(Admit(list, kStartLookahead), LIST_QUEUED);
  ASSERT_EQ(Admit(list, {CON_LINE2, {1, 2}, true}), LIST_QUEUED);
  ASSERT_EQ(list.Count(), 3);

  ASSERT_EQ(list.PopFront(&record), 1);
  EXPECT_EQ(record.code, CON_PMOVE2);
  EXPECT_EQ(record.ints[0], 2);
  EXPECT_EQ(record.ints[1], 1);
  EXPECT_EQ(record.doubles[0], 1.5);
  EXPECT_EQ(record.doubles[1], -3.25);
  EXPECT_EQ(record.listMarks, NODE_LISTABLE);
  EXPECT_EQ(record.routeFlags, ROUTE_BUFFERED);
  ASSERT_EQ(list.PopFront(&record), 1);
  EXPECT_EQ(record.code, START_LOOKAHEAD);
  EXPECT_EQ(record.listMarks, NODE_LISTABLE | NODE_LOOKAHEAD_ITEM);
  EXPECT_EQ(record.routeFlags, ROUTE_BUFFERED | ROUTE_LOOKAHEAD);
  // The same record held the ints 2 and 1 and two doubles a pop earlier; a record without values
  // must overwrite them with zeros.
  EXPECT_EQ(record.ints[0], 0);
  EXPECT_EQ(record.doubles[0], 0.0);
  ASSERT_EQ(list.PopFront(&record), 1);
  EXPECT_EQ(record.code, CON_LINE2);
  EXPECT_EQ(list.Count(), 0);

  // An empty pop after a full record leaves nothing of it behind.
  EXPECT_EQ(list.PopFront(&record), 0);
  EXPECT_EQ(record.code, 0u);
  EXPECT_EQ(record.ints[0], 0);
  EXPECT_EQ(record.routeFlags, 0);
  EXPECT_EQ(list.PopFront(nullptr), 0);
}

TEST_F(CommandListTest, NodesAreNumberedInQueueOrder) {
  EnterState(LIST_STATE_OPEN);
  std::vector<CCommandNode*> nodes;
  for (int i = 0; i < 3; ++i) {
    auto node = MakeNode({CON_PMOVE, {1}, true});
    ASSERT_EQ(list.AddNode(node.get()), LIST_QUEUED);
    // The list owns the node from here; the plain pointer stays usable because this test neither
    // pops nor clears before the last check.
    nodes.push_back(node.release());
  }
  EXPECT_EQ(nodes[0]->index, 1);
  EXPECT_EQ(nodes[2]->index, 3);
  EXPECT_EQ(nodes[0]->next, nodes[1]);
  EXPECT_EQ(nodes[2]->prev, nodes[1]);
  EXPECT_EQ(list.AddNode(nullptr), LIST_REFUSED);
  EXPECT_EQ(list.Count(), 3);
}

// Queued nodes belong to the list: clearing, resetting and destroying free them (ASan checks).
TEST_F(CommandListTest, QueuedNodesAreFreedByTheList) {
  {
    // This list has no hooks and never opens; the two commands are ones a closed list queues. Its
    // destructor at the end of the block must free both.
    CCommandList local;
    ASSERT_EQ(Admit(local, {SET_S_CURVE, {1, 1}, true}), LIST_QUEUED);
    ASSERT_EQ(Admit(local, {ARC_CENTER, {1, 2}, true}), LIST_QUEUED);
  }
  EnterState(LIST_STATE_OPEN);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Admit(list, {CON_PMOVE, {1}, true}), LIST_QUEUED);
  // Clear frees the five nodes and leaves the list open, so the next five are queued without a new
  // OPEN_LIST.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.State(), LIST_STATE_OPEN);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Admit(list, {CON_PMOVE, {1}, true}), LIST_QUEUED);
  list.Reset();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(CommandListTest, ClearAxisMasksKeepsStateAndQueue) {
  EnterState(LIST_STATE_OPEN);
  ASSERT_EQ(Admit(list, {CON_PMOVE2, {1, 4}, true}), LIST_QUEUED);
  // Axes 1 and 4: 0x1 | 0x8 = 0x9. Clearing the masks below leaves the move that set them in the
  // queue.
  EXPECT_EQ(list.OpenAxisMask(), 0x9u);
  list.ClearAxisMasks();
  EXPECT_EQ(list.OpenAxisMask(), 0u);
  EXPECT_EQ(list.State(), LIST_STATE_OPEN);
  EXPECT_EQ(list.Count(), 1);
}

// Caller threads append while the worker pops and another caller clears now and then.
TEST_F(CommandListTest, ConcurrentAdmissionPopAndClear) {
  // Caller t moves axis t + 1, so four callers use axes 1 to 4. A fifth would be refused for its
  // axis in the open list, which would break the queued total.
  constexpr int kCallers = 4;
  constexpr int kPerCaller = 3000;
  EnterState(LIST_STATE_OPEN);
  std::atomic<int> queued{0};
  std::atomic<int> callersDone{0};
  std::atomic<int> badRecords{0};
  std::atomic<int> popped{0};

  std::thread worker([&] {
    ListRecord r;
    // The order of the two tests matters: once callersDone is seen at 4 nothing more is added, so
    // an empty queue read after that is final. Read the other way round, a node queued between the
    // two reads could be left behind.
    while (callersDone.load() < kCallers || list.Count() > 0) {
      if (list.PopFront(&r) == 1) {
        popped++;
        if (r.code != CON_PMOVE || r.ints[0] < 1 || r.ints[0] > 4 || r.routeFlags != ROUTE_BUFFERED) badRecords++;
      }
    }
  });
  std::thread clearer([&] {
    while (callersDone.load() < kCallers) {
      // Clear keeps the list open, so admissions go on being queued; the nodes it drops are why
      // popped may end below queued.
      list.Clear();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kPerCaller; ++i) {
        auto node = MakeNode({CON_PMOVE, {t + 1}, true});
        if (list.AddNode(node.get()) == LIST_QUEUED) {
          // By now the worker may have popped the node, or Clear freed it, so nothing may read
          // through the pointer after AddNode; release only lets go of it.
          node.release();
          queued++;
        }
      }
      callersDone++;
    });
  }
  for (auto& c : callers) c.join();
  clearer.join();
  worker.join();
  EXPECT_EQ(queued.load(), kCallers * kPerCaller);
  EXPECT_LE(popped.load(), queued.load());
  EXPECT_EQ(badRecords.load(), 0);
  EXPECT_EQ(list.Count(), 0);
  // Bits for axes 1 to 4: neither popping nor Clear takes an axis out of the mask.
  EXPECT_EQ(list.OpenAxisMask(), 0xFu);
}

}  // namespace
