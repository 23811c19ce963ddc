// The command engine's stops, pause and resume, and the card FIFO run bits on two simulated
// cards: the mode and control register writes of each, the stop state the card controller
// records, and a stop right after a buffered move that writes the run bit only once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "card/card_controller.h"
#include "card/register_map.h"
#include "engine_nodes.h"
#include "engine_table.h"
#include "engine_writes.h"
#include "kvt_codes.h"

namespace {

using kvttest::Axis;
using kvttest::Card;
using kvttest::CommandRow;
using kvttest::Join;
using kvttest::MoveNode;
using kvttest::Node;
using kvttest::W;

// Fixture for the stop tests. It adds two readers to the table fixture: the state the controller
// recorded for an axis, and the register writes made after a given point of the trace.
class EngineStops : public kvttest::EngineTable {
 protected:
  // The call's return code is dropped and the word starts at 0, so a call that stores nothing
  // reads as an axis with no state bit set.
  uint32_t StatusWord(int axis) const {
    int word = 0;
    controller_->GetStatusWord(axis, &word);
    return static_cast<uint32_t>(word);
  }
  // Unlike Writes(), this needs no Restart, so one engine can be driven through several calls and
  // each call's writes compared separately.
  std::vector<W> WritesSince(uint64_t mark) const { return kvttest::WritesOf(Sim().trace().Since(mark)); }
};

// Takes over the node, which lives until Execute has returned. The result is dropped, so a set-up
// that fails shows up only later, in the writes of the row that uses it.
void Exec(CTestEngine& e, std::unique_ptr<CCommandNode> node) { e.Execute(node.get()); }

// Set-ups: a direct constant or profiled move of axis 1 under way (mode 0x79101 / 0x79703).
void ConMove(CTestEngine& e, CCardController&) { Exec(e, MoveNode(CON_PMOVE, {1}, {5000})); }
void FastMove(CTestEngine& e, CCardController&) { Exec(e, MoveNode(FAST_PMOVE, {1}, {5000})); }
// A direct profiled move, then a buffered one of the same axis appended to card 1's packet.
void FastThenBuffered(CTestEngine& e, CCardController& c) {
  // The direct move comes first, so the axis already holds mode 0x79703 with the run bit set when
  // the buffered one is committed.
  FastMove(e, c);
  // Card 1's packet is begun before the buffered node runs, because that node is appended to it.
  e.BeginFifoPacket(0x1, 1);
  Exec(e, MoveNode(FAST_PMOVE, {1}, {300}, NODE_BUFFERED));
}

// Rows hold functions that build nodes and set-ups, not finished ones, since each row runs on a
// new engine. The expected values follow from the mode the set-up left: bit 0 is the run bit and
// bit 3 asks for deceleration. From 0x79703 a sudden stop gives 0x79702 and a decelerating stop
// 0x7970B. Without a set-up the mode is 0x79300, so the same stops give 0x79300 and 0x79308.
const std::vector<CommandRow>& StopRows() {
  // Axis numbers run on across cards of four channels, so axis 6 is expected as device 2, channel
  // 2.
  static const std::vector<CommandRow> rows = {
      {"SUDDEN_STOP of a constant move clears the run bit", [] { return Node(SUDDEN_STOP, {1}); }, ConMove, 1,
       Axis(1, 1, {{56, 0x79100}})},
      {"SUDDEN_STOP of a profiled move clears the run bit too", [] { return Node(SUDDEN_STOP, {1}); }, FastMove, 1,
       Axis(1, 1, {{56, 0x79702}})},
      {"SUDDEN_STOP2 on two cards, in the node's order", [] { return Node(SUDDEN_STOP2, {6, 1}); }, {}, 1,
       Join({Axis(2, 2, {{56, 0x79300}}), Axis(1, 1, {{56, 0x79300}})})},
      {"SUDDEN_STOP2 skips a bad axis", [] { return Node(SUDDEN_STOP2, {17, 2}); }, {}, 1, Axis(1, 2, {{56, 0x79300}})},
      {"DECEL_STOP of a profiled move sets bit 3", [] { return Node(DECEL_STOP, {1}); }, FastMove, 1,
       Axis(1, 1, {{56, 0x7970B}})},
      {"DECEL_STOP of a constant move sets bit 3", [] { return Node(DECEL_STOP, {1}); }, ConMove, 1,
       Axis(1, 1, {{56, 0x79109}})},
      {"DECEL_STOP4 of every channel", [] { return Node(DECEL_STOP4, {4, 3, 2, 1}); }, {}, 1,
       Join({Axis(1, 4, {{56, 0x79308}}), Axis(1, 3, {{56, 0x79308}}), Axis(1, 2, {{56, 0x79308}}),
             Axis(1, 1, {{56, 0x79308}})})},
      {"MOVE_PAUSE of a profiled move decelerates", [] { return Node(MOVE_PAUSE, {1}); }, FastMove, 1,
       Axis(1, 1, {{56, 0x7970B}})},
      {"MOVE_PAUSE of a constant move stops at once", [] { return Node(MOVE_PAUSE, {1}); }, ConMove, 1,
       Axis(1, 1, {{56, 0x79100}})},
      {"MOVE_RESUME of a paused constant move: run bit clear, then set", [] { return Node(MOVE_RESUME, {1}); },
       [](CTestEngine& e, CCardController& c) {
         // The pause leaves 0x79100. The resume then writes that value once more before 0x79101,
         // so the run bit is seen to rise.
         ConMove(e, c);
         e.PauseAxis(1);
       },
       1, Axis(1, 1, {{56, 0x79100}, {56, 0x79101}})},
      {"MOVE_RESUME of a paused profiled move clears bit 3", [] { return Node(MOVE_RESUME, {1}); },
       [](CTestEngine& e, CCardController& c) {
         // Pausing a profiled move leaves 0x7970B, with the run bit still set. The resume
         // therefore has to clear bit 3 and also take the run bit down to 0x79702 before writing
         // 0x79703.
         FastMove(e, c);
         e.PauseAxis(1);
       },
       1, Axis(1, 1, {{56, 0x79702}, {56, 0x79703}})},
      {"DECEL_STOP right after a buffered move: one write, the run bit never dips",
       [] { return Node(DECEL_STOP, {1}); }, FastThenBuffered, 1, Axis(1, 1, {{56, 0x7970B}})},
      {"MOVE_PAUSE right after a buffered profiled move decelerates", [] { return Node(MOVE_PAUSE, {1}); },
       FastThenBuffered, 1, Axis(1, 1, {{56, 0x7970B}})},
      {"a setting right after a buffered move: one write", [] { return Node(SET_DIR, {1, 1}); }, FastThenBuffered, 1,
       Axis(1, 1, {{56, 0x79703}})},
      {"DELAY_TIME does nothing in the engine", [] { return Node(DELAY_TIME, {100}); }, {}, 1, {}},
      {"C_SET_MULTIPLE does nothing in the engine", [] { return Node(C_SET_MULTIPLE, {1, 2, 3}); }, {}, 1, {}},
      {"MOVE_PAUSE of a bad axis", [] { return Node(MOVE_PAUSE, {0}); }, {}, 1, {}},
  };
  return rows;
}

// No row sees a mode left behind by another, and a row also fails if it sends a request that is
// not a register write.
TEST_F(EngineStops, EachStopWritesExactlyItsModeRegisters) { ExpectRows(StopRows()); }

TEST_F(EngineStops, StopsRecordTheirStateInTheController) {
  // Comparing under all three masks together proves that one state is set and the other two are
  // not, whatever else the status word holds.
  const uint32_t sudden = BitOf(STATE_SUDDEN_STOP);
  const uint32_t decel = BitOf(STATE_DECEL_STOP);
  const uint32_t paused = BitOf(STATE_PAUSED);
  // The direct calls return 0 on success, while the same kind of stop run as a node through
  // Execute returns 1.
  EXPECT_EQ(engine_->SuddenStopAxis(1), 0);
  EXPECT_EQ(StatusWord(1) & (sudden | decel | paused), sudden);
  EXPECT_EQ(engine_->DecelStopAxis(2), 0);
  EXPECT_EQ(StatusWord(2) & (sudden | decel | paused), decel);
  // A pause records its own state and neither of the stop states.
  ASSERT_EQ(Run(Node(MOVE_PAUSE, {3})), 1);
  EXPECT_EQ(StatusWord(3) & (sudden | decel | paused), paused);
  ASSERT_EQ(Run(Node(MOVE_RESUME, {3})), 1);
  EXPECT_EQ(StatusWord(3) & paused, 0u);
  // Axes 4 to 6 span both cards: channel 4 of the first, then channels 1 and 2 of the second.
  ASSERT_EQ(Run(Node(DECEL_STOP3, {4, 5, 6})), 1);
  for (int axis : {4, 5, 6}) EXPECT_EQ(StatusWord(axis) & decel, decel) << "axis " << axis;
  // A bad axis: -1, nothing written.
  Restart();
  for (int axis : {0, 17, -3}) {
    EXPECT_EQ(engine_->SuddenStopAxis(axis), -1) << axis;
    EXPECT_EQ(engine_->DecelStopAxis(axis), -1) << axis;
    EXPECT_EQ(engine_->PauseAxis(axis), -1) << axis;
    EXPECT_EQ(engine_->ResumeAxis(axis), -1) << axis;
  }
  // Restart came before the loop, so the stops above are not counted here. This looks at requests
  // of every kind, not just register writes.
  EXPECT_TRUE(Requests().empty());
}

// A pending edge makes the next mode write go out twice, run bit clear and then set. Had the
// buffered commit left one, a later setting or stop would briefly drop the run bit of a moving
// axis; the rows expecting a single write after a buffered move depend on this.
TEST_F(EngineStops, ABufferedCommitDropsThePendingRunEdge) {
  FastThenBuffered(*engine_, *controller_);
  EXPECT_EQ(engine_->GetAxisSet(1).resumeEdge, 0);
  // A refused append leaves no edge behind for any axis of the move either.
  engine_->BeginFifoPacket(0x1, 1);
  // The node names axis 2 before axis 1, and both are checked, so an edge left on either one by
  // the refused append is found.
  ASSERT_EQ(Run(MoveNode(CON_PMOVE2, {2, 1}, {10, 10}, NODE_BUFFERED)), -1);
  EXPECT_EQ(engine_->GetAxisSet(1).resumeEdge, 0);
  EXPECT_EQ(engine_->GetAxisSet(2).resumeEdge, 0);
  // A resume carries its edge and its write consumes it.
  ASSERT_EQ(engine_->ResumeAxis(1), 0);
  // The edge is already 0 when ResumeAxis returns, because the write happens inside the call.
  EXPECT_EQ(engine_->GetAxisSet(1).resumeEdge, 0);
}

// Each call writes CARD_REG_CONTROL once, changing only its own bits.
TEST_F(EngineStops, FifoRunBitsChangeOnlyTheirBits) {
  struct Step {
    const char* name;
    std::function<int()> call;
    int result;
    std::vector<W> writes;
  };
  // The steps share one engine and depend on their order. Enable sets bits 0 and 1 (0x3), hold
  // clears bit 1 (0x1) and release sets it again. The watchdog adds 0x300, which hold keeps
  // (0x301) and disable leaves behind (0x300). Card 2 has a value of its own and starts without
  // those bits.
  const Step steps[] = {
      {"enable card 1", [this] { return engine_->EnableCardFifo(1); }, 0, Card(1, CARD_REG_CONTROL, {0x3})},
      {"hold card 1", [this] { return engine_->HoldCardFifo(1); }, 0, Card(1, CARD_REG_CONTROL, {0x1})},
      {"release card 1", [this] { return engine_->ReleaseCardFifo(1); }, 0, Card(1, CARD_REG_CONTROL, {0x3})},
      {"watchdog on", [this] { return Run(Node(START_WATCHDOG, {1})); }, 1, Card(1, CARD_REG_CONTROL, {0x303})},
      {"hold keeps the watchdog", [this] { return engine_->HoldCardFifo(1); }, 0, Card(1, CARD_REG_CONTROL, {0x301})},
      {"disable card 1", [this] { return engine_->DisableCardFifo(1); }, 0, Card(1, CARD_REG_CONTROL, {0x300})},
      {"enable card 2", [this] { return engine_->EnableCardFifo(2); }, 0, Card(2, CARD_REG_CONTROL, {0x3})},
      {"disable card 2", [this] { return engine_->DisableCardFifo(2); }, 0, Card(2, CARD_REG_CONTROL, {0x0})},
      {"a bad card", [this] { return engine_->EnableCardFifo(5); }, -1, {}},
      {"card 0", [this] { return engine_->ReleaseCardFifo(0); }, -1, {}},
  };
  for (const Step& s : steps) {
    // The mark is taken before the call, so the comparison covers this step alone.
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(s.call(), s.result) << s.name;
    EXPECT_EQ(WritesSince(mark), s.writes) << s.name << "\n" << kvttest::Text(WritesSince(mark));
  }
}

TEST_F(EngineStops, ReleaseGoesThroughTheSecondDirtyMask) {
  ASSERT_EQ(Run(Node(ENABLE_SD, {1, 1})), 0);  // the main mask marks the signal configuration
  // The release must not send or clear the signal configuration that is still waiting in the main
  // mask.
  ASSERT_EQ(engine_->ReleaseCardFifo(1), 0);
  const CCardRegisterSet set = engine_->GetCardSet(1);
  EXPECT_EQ(set.dirty, 1u << CARD_INDEX_SIGNAL_CONFIG) << "the main mask is left as it was";
  EXPECT_EQ(set.dirtyAlt, 1u << CARD_INDEX_CONTROL);
  // On this new engine the card was not enabled first, so the release sets bit 1 alone and the
  // value is 0x2, not 0x3.
  EXPECT_EQ(static_cast<uint32_t>(set.value[CARD_INDEX_CONTROL]), 0x2u);
}

// Clearing works on the engine's own state: both marks go to 0 and no request reaches a card.
TEST_F(EngineStops, ListEndClearsTheMarks) {
  engine_->SetLookaheadMark(1);
  engine_->SetTangentMark(1);
  engine_->SetLastSliceKind(SLICE_CON_LINE);
  EXPECT_EQ(engine_->ClearLookaheadFlags(), 0);
  EXPECT_EQ(engine_->GetLookaheadMark(), 0);
  EXPECT_EQ(engine_->GetTangentMark(), 0);
  EXPECT_EQ(engine_->GetLastSliceKind(), SLICE_CON_LINE) << "the slice kind stays";
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
