// The command engine's motion commands on the simulated card: the exact register writes of each
// handler in the order the card sees them, the FIFO packets of buffered moves, direction and
// backlash, line speeds, move reports, bank settings and queries, and the engine lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/register_map.h"
#include "engine_nodes.h"
#include "engine_table.h"
#include "engine_writes.h"
#include "engine_test_access.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "register_test_fixture.h"

namespace {

using kvttest::MoveNode;
using kvttest::Node;
using kvttest::PairNode;
using kvttest::Axis;
using kvttest::ConRegs;
using kvttest::FastRegs;
using kvttest::Join;
using kvttest::Plus;
using kvttest::Signal;
using kvttest::W;

constexpr uint32_t kWriteKind = kvttest::kRegisterWriteKind;
constexpr uint32_t kSignalConfig = CARD_REG_SIGNAL_CONFIG;
// Stands in for a distance in velocity and home moves, which have no target: the rows for those
// commands expect this count in the pulse register and in the packet entry.
constexpr uint32_t kMax = kvttest::kContinuousPulses;

// Fixture of all tests here. It adds packet tracking to the base table, because a buffered move
// shows up as a FIFO packet and not as register writes. The simulated card keeps the packets it
// has received, so the fixture remembers how many there were and looks only at the later ones.
class EngineMotion : public kvttest::EngineTable {
 protected:
  void SetUp() override {
    EngineTable::SetUp();
    // Taken after the base set-up, so that packets sent up to this point are not counted as the
    // test's own.
    packetsBefore_ = Sim().Card(1).Packets().size();
  }
  // Returns a copy of the packets past the remembered count, oldest first. Restart() does not move
  // that count: a test that sends two packets finds the second at index 1 even after a restart
  // between them. A loop that needs a clean start for each case has to set packetsBefore_ again
  // itself.
  std::vector<kvtsim::PacketRecord> NewPackets() const {
    auto all = Sim().Card(1).Packets();
    return {all.begin() + static_cast<std::ptrdiff_t>(packetsBefore_), all.end()};
  }
  // Pulse counts written to AXIS_REG_PULSES of a channel of card 1 in this test.
  std::vector<uint32_t> PulsesWritten(int channel) const {
    // The values come in the order written, repeats included. A constant point move writes its
    // count once, while profiled moves and lines write it in both passes, so 40 pulses then read
    // back as {40, 40}.
    return Requests().Kind(kWriteKind).Device(1).Register(AXIS_REG_PULSES).Channel(channel).Values();
  }
  // A start gives two values, the mode word without the run bit and then the same word with it,
  // such as 0x79140 and 0x79141.
  std::vector<uint32_t> ModesWritten(int channel) const {
    return Requests().Kind(kWriteKind).Device(1).Register(AXIS_REG_MODE).Channel(channel).Values();
  }

  size_t packetsBefore_ = 0;
};

// --- One row per command: its node, its expected writes ------------------------------------------

using MoveRow = kvttest::CommandRow;

// The table is built once, on first use, and shared by the tests that walk it. A row holds its
// name, a maker for the node, an optional preparation of engine and controller, the expected
// return value and the expected writes. The node comes from a function because the rows are run by
// more than one test and each run needs a node of its own. Axes count through the cards four at a
// time: axis 5 is channel 1 of card 2, axis 7 its channel 3.
const std::vector<MoveRow>& MoveRows() {
  // The counts can be checked by hand: the range is 8191 x 1007 / top speed, cut to a whole
  // number, and a speed count is speed x range / 1007, rounded. For CON_LINE2 over 3000 and -4000
  // the path speed 2000 splits into 1200 and 1600; 1200 gives range 6873 and count 8190, 1600
  // gives 5155 and 8191. The compare window 100 to 200 on 1000 pulses, counted back from the end,
  // becomes 1000 - 200 - 1 = 799 and 1000 - 100 = 900; taken as absolute it becomes 100 and 201.
  static const std::vector<MoveRow> rows = {
      {"CON_PMOVE on channel 1: two signal writes, the prepared registers, the mode twice",
       [] { return MoveNode(CON_PMOVE, {1}, {10000}); }, {}, 0,
       Join({Signal(1, {0, 0}), Axis(1, 1, Plus(ConRegs(10000, 8, 4, true), 0x79101))})},
      {"CON_PMOVE2 on two cards: both axes' registers before either mode register",
       [] { return MoveNode(CON_PMOVE2, {5, 2}, {-1000, 2500.4}); }, {}, 0,
       Join({Signal(2, {0, 0}), Signal(1, {0, 0}), Axis(2, 1, ConRegs(1000, 8, 4, true)),
             Axis(1, 2, ConRegs(2500, 8, 4, true)), Axis(2, 1, Plus({}, 0x79141)), Axis(1, 2, Plus({}, 0x79101))})},
      {"CON_PMOVE with units on: distance and speeds divided by the unit",
       [] { return MoveNode(CON_PMOVE, {1}, {100.2}); },
       [](CTestEngine&, CCardController& c) {
         // With a unit of 0.5 the distance 100.2 becomes 200.4 and rounds to 200 pulses. The speed
         // 2000 becomes 4000, which at range 4 is 15.9 and so the count 16 instead of 8.
         c.Units().SetUnitFlag(1);
         c.Units().SetUnit(1, 0.5);
       },
       0, Join({Signal(1, {0, 0}), Axis(1, 1, Plus(ConRegs(200, 16, 4, true), 0x79101))})},
      {"CON_PMOVE with a compare window counted back from the end",
       [] { return MoveNode(CON_PMOVE, {1}, {1000}); },
       [](CTestEngine& e, CCardController&) { e.SetCompare(1, 0, 100, 200); }, 0,
       Join({Signal(1, {0, 0}),
             Axis(1, 1, {{0, 1000}, {4, 8}, {28, 4}, {32, 799}, {36, 900}, {64, 0}, {56, 0x79100}, {56, 0x79101}})})},
      {"CON_PMOVE with an absolute compare window", [] { return MoveNode(CON_PMOVE, {1}, {1000}); },
       [](CTestEngine& e, CCardController&) { e.SetCompare(1, 1, 100, 200); }, 0,
       Join({Signal(1, {0, 0}),
             Axis(1, 1, {{0, 1000}, {4, 8}, {28, 4}, {32, 100}, {36, 201}, {64, 0}, {56, 0x79100}, {56, 0x79101}})})},
      {"FAST_PMOVE on channel 3: no channel-select bit, acceleration clamped, pass 2 repeats all but the stop causes",
       [] { return MoveNode(FAST_PMOVE, {3}, {500}); }, {}, 0,
       Join({Signal(1, {0}), Axis(1, 3, FastRegs(500, 8, 32, 65535, 4, true)),
             Axis(1, 3, Plus(FastRegs(500, 8, 32, 65535, 4, false), 0x79703))})},
      {"FAST_PMOVE negative with a maximum speed of 8000", [] { return MoveNode(FAST_PMOVE, {1}, {-3000}); },
       [](CTestEngine& e, CCardController&) { e.SetMaxSpeed(1, 8000, 0); }, 0,
       Join({Signal(1, {0, 0}), Axis(1, 1, FastRegs(3000, 2048, 8191, 407, 1031, true)),
             Axis(1, 1, Plus(FastRegs(3000, 2048, 8191, 407, 1031, false), 0x79743))})},
      {"CON_VMOVE negative: home off, limit enable restored, no pulse count",
       [] { return PairNode(CON_VMOVE, {{2, -1}}); }, {}, 0,
       Join({Signal(1, {0, 0, 0x8000}), Axis(1, 2, ConRegs(kMax, 8, 4, true)),
             Axis(1, 2, Plus(ConRegs(kMax, 8, 4, false), 0x79151))})},
      {"CON_HMOVE: home input and channel select on", [] { return PairNode(CON_HMOVE, {{1, 1}}); }, {}, 0,
       Join({Signal(1, {0x800, 0x804}), Axis(1, 1, ConRegs(kMax, 8, 4, true)),
             Axis(1, 1, Plus(ConRegs(kMax, 8, 4, false), 0x79111))})},
      {"FAST_HMOVE on card 2 channel 2, negative", [] { return PairNode(FAST_HMOVE, {{6, -1}}); }, {}, 0,
       Join({Signal(2, {0x20000, 0x20020}), Axis(2, 2, FastRegs(kMax, 8, 32, 65535, 4, true)),
             Axis(2, 2, Plus(FastRegs(kMax, 8, 32, 65535, 4, false), 0x79753))})},
      {"FAST_VMOVE buffered is written at once", [] { return PairNode(FAST_VMOVE, {{7, 1}}, NODE_BUFFERED); }, {}, 0,
       Join({Signal(2, {0, 0x200000}), Axis(2, 3, FastRegs(kMax, 8, 32, 65535, 4, true)),
             Axis(2, 3, Plus(FastRegs(kMax, 8, 32, 65535, 4, false), 0x79713))})},
      {"CON_LINE2: each axis its own range, pass 1 per axis, then pass 2",
       [] { return MoveNode(CON_LINE2, {1, 2}, {3000, -4000}); }, {}, 0,
       Join({Signal(1, {0, 0, 0, 0}), Axis(1, 1, ConRegs(3000, 8190, 6873, true)),
             Axis(1, 2, ConRegs(4000, 8191, 5155, true)), Axis(1, 1, Plus(ConRegs(3000, 8190, 6873, false), 0x79101)),
             Axis(1, 2, Plus(ConRegs(4000, 8191, 5155, false), 0x79141))})},
      {"FAST_LINE2 on channels 3 and 4: range from each axis's high speed",
       [] { return MoveNode(FAST_LINE2, {3, 4}, {600, 800}); }, {}, 0,
       Join({Signal(1, {0, 0}), Axis(1, 3, FastRegs(600, 2047, 8189, 407, 1718, true)),
             Axis(1, 4, FastRegs(800, 2046, 8186, 407, 1288, true)),
             Axis(1, 3, Plus(FastRegs(600, 2047, 8189, 407, 1718, false), 0x79703)),
             Axis(1, 4, Plus(FastRegs(800, 2046, 8186, 407, 1288, false), 0x79703))})},
      {"CON_LINE2 of no length writes nothing", [] { return MoveNode(CON_LINE2, {1, 2}, {0, 0}); }, {}, 0, {}},
      {"FAST_LINE3 rounding to no pulses writes nothing",
       [] { return MoveNode(FAST_LINE3, {1, 2, 3}, {0, 0.3, -0.4}); }, {}, 0, {}},
      {"ARC_CENTER is planned on the host: -1, nothing", [] { return MoveNode(ARC_CENTER, {1, 2}, {10, 10, 90}); }, {},
       -1, {}},
      {"another group returns its number", [] { return Node(GET_DONE_SOURCE, {1}); }, {}, 0x0D, {}},
      {"SET_CONSPEED stores only", [] { return Node(SET_CONSPEED, {1}, {5000}); }, {}, 1, {}},
      {"an axis outside 1..16 is refused before any write", [] { return MoveNode(CON_PMOVE2, {1, 17}, {10, 10}); }, {},
       -1, {}},
      {"an axis given twice is refused before any write", [] { return MoveNode(FAST_LINE2, {2, 2}, {10, 10}); }, {},
       -1, {}},
      {"a buffered move on card 2 is refused before any write",
       [] { return MoveNode(CON_PMOVE, {5}, {10}, NODE_BUFFERED); }, {}, -1, {}},
  };
  return rows;
}

TEST_F(EngineMotion, EachCommandWritesExactlyItsRegistersInOrder) { ExpectRows(MoveRows()); }

// Goes through the same rows as the exact comparison but checks only the order, so it still guards
// this rule when the expected writes of a row are edited. A clear that came after the run bit
// could wipe the cause of a stop that had already happened.
TEST_F(EngineMotion, StopCausesAreClearedBeforeTheRunBitRisesAndNeverAfter) {
  for (const MoveRow& row : MoveRows()) {
    // Rows that are refused or have no length write nothing, so they have no start to check.
    if (row.writes.empty()) continue;
    RunRow(row);
    const auto writes = Requests().Kind(kWriteKind);
    for (uint32_t device : {1u, 2u}) {
      for (int channel = 1; channel <= 4; ++channel) {
        const auto mine = writes.Device(device).Channel(channel);
        if (mine.empty()) continue;
        bool running = false;
        bool cleared = false;
        for (const auto& r : mine) {
          // The registers of a channel fill a block of 128 bytes, so the remainder is the
          // register's offset whatever the channel: 3 x 128 + 56 on channel 4 gives 56, the mode
          // register.
          const uint32_t offset = r.address % 128;
          if (offset == AXIS_REG_DONE_SOURCE) {
            EXPECT_FALSE(running) << row.name << ": stop causes cleared after the start, " << r.Text();
            cleared = true;
          }
          if (offset == AXIS_REG_MODE && (r.value & AXIS_MODE_RUN) != 0) {
            EXPECT_TRUE(cleared) << row.name << ": run bit before the stop causes were cleared";
            running = true;
          }
        }
        // Without this a channel that was prepared but never started would pass, since the checks
        // above only act on writes that are present.
        EXPECT_TRUE(running) << row.name << " dev" << device << " ch" << channel;
      }
    }
  }
}

TEST_F(EngineMotion, RefusedNodesRecordOneErrorUnderTheirCode) {
  struct Case {
    // The node pointer makes the case movable but not copyable, which is why the cases sit in a
    // plain array and the loop takes them by reference; a vector filled from an initializer list
    // would have to copy them.
    std::unique_ptr<CCommandNode> node;
    int32_t error;
    int32_t param;
  };
  // The expected parameter is the axis that caused the refusal, not the first one in the node: {1,
  // 17} reports 17 and {3, 9} reports 9. Axes 5 and 9 are valid for direct moves and are refused
  // here only because the nodes are buffered and the axes are not on card 1.
  Case cases[] = {
      {MoveNode(CON_PMOVE2, {1, 17}, {10, 10}), ERR_AXIS, 17},
      {MoveNode(CON_PMOVE, {0}, {10}), ERR_AXIS, 0},
      {MoveNode(FAST_LINE2, {2, 2}, {10, 10}), ERR_AXIS_TWICE, 2},
      {MoveNode(CON_PMOVE, {5}, {10}, NODE_BUFFERED), ERR_AXIS, 5},
      {PairNode(CON_VMOVE2, {{3, 1}, {9, 1}}, NODE_BUFFERED), ERR_AXIS, 9},
  };
  for (Case& c : cases) {
    // Each case expects exactly one error and no requests, so both records have to start empty
    // every time round.
    Restart();
    EXPECT_EQ(Run(c.node), -1);
    ASSERT_EQ(kvttest::Errors().Count(), 1) << std::hex << c.node->GetCode();
    EXPECT_EQ(kvttest::Errors().Latest().code, c.error) << std::hex << c.node->GetCode();
    EXPECT_EQ(kvttest::Errors().Latest().params[0], c.param) << std::hex << c.node->GetCode();
    EXPECT_TRUE(Requests().empty());
  }
  // A null node has no code to record an error under, so only the return value is checked.
  EXPECT_EQ(engine_->Execute(nullptr), -1);
}

// --- Buffered moves: a FIFO packet instead of register writes --------------------------------

TEST_F(EngineMotion, BufferedPointMoveFillsAndSendsThePacket) {
  engine_->SetConSpeed(2, 3000.4, 1);  // the buffered bank: channel 2's speed word
  // The mask has one bit per channel, the lowest for channel 1, so 0x3 opens the packet for
  // channels 1 and 2, the two axes of the node below.
  ASSERT_EQ(engine_->BeginFifoPacket(0x3, 1), 0);
  // Clears the trace after the packet is begun, so that the write check below sees only what the
  // move itself sends.
  Restart();
  constexpr uint32_t kFlags = NODE_BUFFERED | NODE_LOOKAHEAD | NODE_TANGENT;
  ASSERT_EQ(Run(MoveNode(CON_PMOVE2, {1, 2}, {100, -200}, kFlags, SLICE_CON_LINE)), 0);
  // Only the home-input writes of the preparation go out directly.
  EXPECT_EQ(Writes(), Signal(1, {0, 0, 0, 0}));
  const auto packets = NewPackets();
  ASSERT_EQ(packets.size(), 1u);
  // Starts as all zeros and is compared as a whole, so a word the engine fills without being asked
  // to fails the test just like a wrong one.
  kvtsim::PacketWords expected{};
  expected[0] = 11;
  expected[1] = 0x40000003;
  // count 8 at range 4 of the default maximum speed; channel 2's buffered speed gives 12
  const uint32_t entries[] = {0x81079121, 100, 0x00080008, 0, 4, 0x92079141, 200, 0x000C000C, 0, 4};
  // Each axis takes five words, so two axes fill words 2 to 11 and words 12 to 32 stay zero. The
  // third word of an entry carries the start and the drive speed in its two halves, equal for a
  // constant move: 3000 x 4 / 1007 is 11.9, hence 0x000C000C for channel 2.
  for (int i = 0; i < 10; ++i) expected[2 + i] = entries[i];
  expected[33] = 0x00020101;                    // lookahead, tangent, slice kind
  expected[34] = 100;                           // lookahead profile A: the node is a lookahead node
  expected[35] = 1000;
  expected[36] = 2000;
  expected[37] = 2000;                          // vector constant speed of the buffered bank
  expected[38] = 2000;                          // channel 1
  expected[39] = 3000;                          // channel 2
  EXPECT_EQ(packets[0].words, expected);
  EXPECT_TRUE(packets[0].Decode().faults.empty());
  EXPECT_EQ(engine_->GetLookaheadMark(), 1);
  EXPECT_EQ(engine_->GetLastSliceKind(), SLICE_CON_LINE);
  int distance = 0;
  controller_->GetMoveDistance(1, &distance);
  EXPECT_EQ(distance, 0) << "a buffered point move is not reported";
}

// Checks the decoded entries instead of raw words, so each kind of move needs only the fields of
// its own axes. Constant moves carry the same start and drive speed and no acceleration; velocity
// and home moves carry the continuous pulse count.
TEST_F(EngineMotion, BufferedMovesOfEveryKindProduceTheirEntries) {
  struct Case {
    const char* name;
    // Channels the packet is begun for, one bit each: 0x9 stands for channels 1 and 4. The entries
    // follow the order of the axes in the node and not that of the bits, so CON_VMOVE2 has channel
    // 4 first.
    uint32_t mask;
    std::function<std::unique_ptr<CCommandNode>()> node;
    std::vector<kvtsim::PacketEntry> entries;
  };
  auto entry = [](int channel, uint32_t mode, uint32_t pulses, uint32_t start, uint32_t drive, uint32_t accel,
                  uint32_t range) {
    kvtsim::PacketEntry e;
    e.channel = channel;
    e.mode = mode;
    e.pulses = pulses;
    e.startSpeed = start;
    e.driveSpeed = drive;
    // One argument serves both, since the profiles in these cases speed up and slow down at the
    // same rate.
    e.accel = e.decel = accel;
    e.range = range;
    return e;
  };
  const Case cases[] = {
      {"FAST_PMOVE", 0x4, [] { return MoveNode(FAST_PMOVE, {3}, {-700}, NODE_BUFFERED); },
       {entry(3, 0x79743, 700, 8, 32, 65535, 4)}},
      {"CON_VMOVE2", 0x9, [] { return PairNode(CON_VMOVE2, {{4, -1}, {1, 1}}, NODE_BUFFERED); },
       {entry(4, 0x79151, kMax, 8, 8, 0, 4), entry(1, 0x79111, kMax, 8, 8, 0, 4)}},
      {"FAST_HMOVE", 0x2, [] { return PairNode(FAST_HMOVE, {{2, 1}}, NODE_BUFFERED); },
       {entry(2, 0x79713, kMax, 8, 32, 65535, 4)}},
      {"CON_LINE2", 0x3, [] { return MoveNode(CON_LINE2, {1, 2}, {3000, -4000}, NODE_BUFFERED); },
       {entry(1, 0x79101, 3000, 8190, 8190, 0, 6873), entry(2, 0x79141, 4000, 8191, 8191, 0, 5155)}},
      {"FAST_LINE2", 0xC, [] { return MoveNode(FAST_LINE2, {3, 4}, {600, 800}, NODE_BUFFERED); },
       {entry(3, 0x79703, 600, 2047, 8189, 407, 1718), entry(4, 0x79703, 800, 2046, 8186, 407, 1288)}},
  };
  for (const Case& c : cases) {
    // A new controller and engine for each case keep speeds, directions and an open packet from
    // reaching the next one. The engine is bound to the controller it is given, so the two are
    // replaced together.
    controller_ = std::make_unique<CCardController>();
    engine_ = std::make_unique<CTestEngine>(*controller_);
    // The simulated card outlives the engine and still holds the packets of earlier cases; without
    // a new count the check for exactly one packet would fail from the second case on.
    packetsBefore_ = Sim().Card(1).Packets().size();
    ASSERT_EQ(engine_->BeginFifoPacket(c.mask, 0), 0);
    Restart();
    ASSERT_EQ(Run(c.node()), 0) << c.name;
    for (const auto& r : Requests().Kind(kWriteKind)) {
      EXPECT_EQ(r.address, kSignalConfig) << c.name << ": only the signal writes go out directly, " << r.Text();
    }
    const auto packets = NewPackets();
    ASSERT_EQ(packets.size(), 1u) << c.name;
    const kvtsim::DecodedPacket p = packets[0].Decode();
    EXPECT_TRUE(p.faults.empty()) << c.name;
    // Stops the test before the loop below reads entries that the packet does not have.
    ASSERT_EQ(p.entryCount, static_cast<int>(c.entries.size())) << c.name;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const kvtsim::PacketEntry& got = p.entries[i];
      const kvtsim::PacketEntry& want = c.entries[i];
      EXPECT_EQ(got.channel, want.channel) << c.name << " entry " << i;
      EXPECT_EQ(got.mode, want.mode) << c.name << " entry " << i;
      EXPECT_EQ(got.pulses, want.pulses) << c.name << " entry " << i;
      EXPECT_EQ(got.startSpeed, want.startSpeed) << c.name << " entry " << i;
      EXPECT_EQ(got.driveSpeed, want.driveSpeed) << c.name << " entry " << i;
      EXPECT_EQ(got.accel, want.accel) << c.name << " entry " << i;
      EXPECT_EQ(got.decel, want.decel) << c.name << " entry " << i;
      EXPECT_EQ(got.range, want.range) << c.name << " entry " << i;
    }
  }
}

// No packet was begun, so the move has nowhere to put its entry and returns -1 with ERR_PARAM. The
// test rules out a packet and a mode write, which means that nothing was started; it does not rule
// out the signal writes of the preparation.
TEST_F(EngineMotion, BufferedMoveWithoutABegunPacketIsRefused) {
  Restart();
  EXPECT_EQ(Run(MoveNode(CON_PMOVE, {1}, {10}, NODE_BUFFERED)), -1);
  EXPECT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_PARAM);
  EXPECT_TRUE(NewPackets().empty());
  EXPECT_TRUE(Requests().Kind(kWriteKind).Register(AXIS_REG_MODE).empty());
}

TEST_F(EngineMotion, BufferedLinesReportAsTheHandlersSay) {
  // A constant-speed line reports its axes whether buffered or not; a profiled line only direct.
  ASSERT_EQ(engine_->BeginFifoPacket(0x3, 0), 0);
  ASSERT_EQ(Run(MoveNode(CON_LINE2, {1, 2}, {30, -40}, NODE_BUFFERED)), 0);
  int d1 = 0, d2 = 0;
  controller_->GetMoveDistance(1, &d1);
  controller_->GetMoveDistance(2, &d2);
  EXPECT_EQ(d1, 30);
  EXPECT_EQ(d2, -40);
  // A packet is begun anew for the second line, and the two lines end up in two packets.
  ASSERT_EQ(engine_->BeginFifoPacket(0x3, 0), 0);
  ASSERT_EQ(Run(MoveNode(FAST_LINE2, {1, 2}, {-70, 80}, NODE_BUFFERED)), 0);
  controller_->GetMoveDistance(1, &d1);
  // The value left by the constant line is the evidence: had the profiled line been reported, axis
  // 1 would now read -70.
  EXPECT_EQ(d1, 30) << "not reported";
  EXPECT_EQ(NewPackets().size(), 2u);
}

// --- Direction and backlash --------------------------------------------------------------------

TEST_F(EngineMotion, BacklashIsAddedOnlyOnATurnAndNeverToAMoveWithoutPulses) {
  engine_->SetBacklash(1, 2, 30);  // started, not yet armed
  struct Step {
    double distance;
    uint32_t flags;
    uint32_t pulses;  // as run
    uint32_t mode;    // the mode word that starts it
    const char* why;
  };
  // The steps share one engine and depend on their order, since each starts from the direction the
  // last one left. The lookahead step shows this: it adds nothing itself but still turns the axis
  // to negative, so the next step of 5 is a turn and runs 5 + 30 = 35 pulses.
  const Step steps[] = {
      {-100, 0, 100, 0x79141, "the first move arms the backlash and adds nothing"},
      {-50, 0, 50, 0x79141, "same direction"},
      {0, 0, 0, 0x79141, "no pulses: direction bit and last direction kept, no backlash"},
      {-10, 0, 10, 0x79141, "still the same direction as the last real move"},
      {30, 0, 60, 0x79101, "a turn adds the backlash"},
      {-20, NODE_LOOKAHEAD, 20, 0x79141, "a lookahead node's turn carries no backlash"},
      {5, 0, 35, 0x79101, "the turn after it does"},
  };
  for (const Step& s : steps) {
    Restart();
    ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {s.distance}, s.flags)), 0) << s.why;
    EXPECT_EQ(PulsesWritten(1), std::vector<uint32_t>{s.pulses}) << s.why;
    EXPECT_EQ(ModesWritten(1), (std::vector<uint32_t>{s.mode & ~1u, s.mode})) << s.why;
    int distance = 0;
    controller_->GetMoveDistance(1, &distance);
    // The report has the sign of the direction bit and includes the backlash: the step of 30 after
    // a negative move is reported as 60. For the step of no pulses both signs give 0.
    EXPECT_EQ(distance, (s.mode & AXIS_MODE_DIR_NEGATIVE) ? -static_cast<int>(s.pulses) : static_cast<int>(s.pulses))
        << s.why << ": reported as run";
  }
}

// The distance 0.2 rounds to no pulses, and such a move must neither arm the backlash nor change
// the last direction. State 2 means started and 1 armed. The move of -40 that follows is a turn
// from the initial positive direction, yet it adds nothing because it only arms.
TEST_F(EngineMotion, AMoveWithoutPulsesLeavesTheBacklashStarted) {
  engine_->SetBacklash(2, 2, 30);
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {2}, {0.2})), 0);
  EXPECT_EQ(engine_->BacklashState(2), 2);
  EXPECT_EQ(engine_->PrevDir(2), 1);
  Restart();
  ASSERT_EQ(Run(MoveNode(FAST_PMOVE, {2}, {-40})), 0);
  EXPECT_EQ(PulsesWritten(2), std::vector<uint32_t>({40, 40})) << "armed now, nothing added";
  EXPECT_EQ(engine_->BacklashState(2), 1);
  EXPECT_EQ(engine_->PrevDir(2), -1);
}

TEST_F(EngineMotion, BacklashTestsTheNodesOwnLookaheadFlagNotTheLastPacketsMark) {
  engine_->SetBacklash(1, 1, 25);  // armed, last direction positive
  ASSERT_EQ(engine_->BeginFifoPacket(0x1, 0), 0);
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {100}, NODE_BUFFERED | NODE_LOOKAHEAD)), 0);
  ASSERT_EQ(engine_->GetLookaheadMark(), 1) << "the packet's mark stays until the list ends";
  Restart();
  // A turn from the positive buffered move, run directly while the packet's mark is still set: 100
  // + 25 = 125 pulses. Testing the mark instead of the node's flag would give 100 here.
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {-100})), 0);
  EXPECT_EQ(PulsesWritten(1), std::vector<uint32_t>{125}) << "a direct move after a lookahead list gets its backlash";
  ASSERT_EQ(engine_->BeginFifoPacket(0x1, 0), 0);
  Restart();
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {100}, NODE_BUFFERED)), 0);
  const auto packets = NewPackets();
  // Counts both packets of the test, the lookahead one first, so the entry of interest is in the
  // second.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].Decode().entries[0].pulses, 125u) << "so does a buffered move that is not a lookahead node";
}

// An axis that rests in a line still gets its registers and its run bit. Its direction bit must
// stay as the last real move left it, because a false change to positive would add backlash to the
// next negative move.
TEST_F(EngineMotion, LineAxesWithoutPulsesKeepTheirDirection) {
  engine_->SetBacklash(2, 1, 30);
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {2}, {-10})), 0);
  Restart();
  ASSERT_EQ(Run(MoveNode(CON_LINE2, {1, 2}, {500, 0})), 0);
  EXPECT_EQ(PulsesWritten(2), std::vector<uint32_t>({0, 0}));
  EXPECT_EQ(ModesWritten(2), std::vector<uint32_t>({0x79140, 0x79141}));
  EXPECT_EQ(engine_->PrevDir(2), -1);
}

TEST_F(EngineMotion, ALineOfNoLengthChangesNoState) {
  engine_->SetBacklash(1, 2, 30);
  // A copy taken before the move, so the comparison covers the register values the engine
  // remembers and the marks for what is still to be written, neither of which shows in the trace.
  const CAxisRegisterSet before = engine_->GetAxisSet(1);
  Restart();
  ASSERT_EQ(Run(MoveNode(FAST_LINE2, {1, 2}, {0.4, -0.4})), 0);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(engine_->BacklashState(1), 2);
  const CAxisRegisterSet after = engine_->GetAxisSet(1);
  EXPECT_EQ(after.dirty, before.dirty);
  for (int i = 0; i < CAxisRegisterSet::kRegisterCount; ++i) EXPECT_EQ(after.value[i], before.value[i]) << i;
}

// Converting -1e300 to an integer, or adding 30 backlash pulses to the largest count, would
// overflow. The count has to stop at 0x7FFFFFFF, whose negative still fits the int used for the
// report.
TEST_F(EngineMotion, HugeDistancesSaturateInsteadOfOverflowing) {
  engine_->SetBacklash(1, 1, 30);
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {-1e300})), 0);  // a turn at the most negative count
  EXPECT_EQ(PulsesWritten(1), std::vector<uint32_t>{0x7FFFFFFF});
  int distance = 0;
  controller_->GetMoveDistance(1, &distance);
  EXPECT_EQ(distance, -0x7FFFFFFF);
  // A window counted back from the end by a negative distance lies beyond the end: the distance is
  // added to the continuous pulse count, and the sum is too large for a signed 32-bit position.
  engine_->SetCompare(1, 0, -0x7FFFFFFF, -0x7FFFFFFF);
  Restart();
  ASSERT_EQ(Run(PairNode(CON_VMOVE, {{1, 1}})), 0);
  const auto compare = Requests().Kind(kWriteKind).Device(1).Register(AXIS_REG_COMPARE1).Values();
  ASSERT_FALSE(compare.empty());
  EXPECT_EQ(compare[0], 0x7FFFFFFFu) << "compare position saturated";
}

// --- Line speeds ---------------------------------------------------------------------------------

// Speed of a channel of card 1 as its last START_SPEED and RANGE writes give it, pulses per second.
double CardSpeed(const kvtsim::TraceList& writes, int channel) {
  const auto starts = writes.Device(1).Register(AXIS_REG_START_SPEED).Channel(channel).Values();
  const auto ranges = writes.Device(1).Register(AXIS_REG_RANGE).Channel(channel).Values();
  // A register that was never written gives -1, which cannot match any of the speeds expected
  // below.
  if (starts.empty() || ranges.empty()) return -1.0;
  return starts.back() * 1007.0 / ranges.back();
}

TEST_F(EngineMotion, VerySlowLineAxisRaisesEveryAxisByOneFactorWithinMaximumSpeeds) {
  struct Case {
    const char* name;
    std::vector<double> distances;
    double pathSpeed;
    std::vector<double> maxSpeeds;  // per axis, direct bank
    std::vector<double> speeds;     // what the axes are to run at
  };
  // In the first case the path is about 1e6 long, so the short axis's share of 5 pulses/s is
  // 0.000005. Raising that to 0.02 takes a factor of 4000, which brings the long axis to 20000 and
  // keeps the line straight. In the third case the maximum of 10000 allows a factor of only 2000;
  // the short axis would then run at 0.01 and is held at the card's slowest speed.
  const Case cases[] = {
      {"slow axis last", {1e6, 1}, 5.0, {2e6, 2e6}, {20000, 0.02}},
      {"slow axis in the middle", {2e6, 1, 4e6}, 5.0, {2e6, 2e6, 2e6}, {40000, 0.02, 80000}},
      {"a maximum speed bounds the factor", {1e6, 1}, 5.0, {10000, 2e6}, {10000, 0.02}},
      {"no rescale at ordinary speeds", {3000, 4000}, 2000.0, {2e6, 2e6}, {1200, 1600}},
  };
  for (const Case& c : cases) {
    // The vector speed and the maximum speeds belong to the engine, so a new one keeps the limits
    // of one case out of the next.
    controller_ = std::make_unique<CCardController>();
    engine_ = std::make_unique<CTestEngine>(*controller_);
    engine_->SetVectorConSpeed(c.pathSpeed, 0);
    std::vector<int32_t> axes;
    for (size_t i = 0; i < c.distances.size(); ++i) {
      axes.push_back(static_cast<int32_t>(i + 1));
      engine_->SetMaxSpeed(static_cast<int>(i + 1), c.maxSpeeds[i], 0);
    }
    const uint32_t code = c.distances.size() == 2 ? CON_LINE2 : CON_LINE3;
    Restart();
    ASSERT_EQ(Run(MoveNode(code, axes, c.distances)), 0) << c.name;
    const auto writes = Requests().Kind(kWriteKind);
    for (size_t i = 0; i < c.distances.size(); ++i) {
      const int channel = static_cast<int>(i + 1);
      const double got = CardSpeed(writes, channel);
      // The card's slowest speed is two counts of 0.01 pulses/s; above it, half a speed step of rounding.
      const double wanted = std::max(c.speeds[i], 0.02);
      // What one count is worth at the range the engine chose. The tolerance follows from it,
      // since a slow axis with a large range is set more finely than a fast one; the 1e-9 only
      // covers floating-point error.
      const double step = 1007.0 / writes.Device(1).Register(AXIS_REG_RANGE).Channel(channel).Values().back();
      EXPECT_NEAR(got, wanted, step / 2 + 1e-9) << c.name << " axis " << channel;
      EXPECT_LE(got, c.maxSpeeds[i] + step / 2) << c.name << " axis " << channel << " above its maximum speed";
    }
  }
}

// With start and high speed equal there is nothing to ramp, and the acceleration registers get 2,
// the lowest count this engine writes there.
TEST_F(EngineMotion, ProfiledLineWithEqualStartAndHighSpeedsHasNoRamp) {
  engine_->SetVectorProfile(5000, 5000, 80000, 0);
  Restart();
  ASSERT_EQ(Run(MoveNode(FAST_LINE2, {1, 2}, {300, 400})), 0);
  const auto writes = Requests().Kind(kWriteKind).Device(1);
  for (uint32_t offset : {AXIS_REG_ACCEL, AXIS_REG_DECEL}) {
    for (uint32_t v : writes.Register(offset).Values()) EXPECT_EQ(v, 2u) << "offset " << offset;
  }
  // Two axes in two passes make four writes. The check also keeps the loop above from passing on
  // an empty list.
  EXPECT_EQ(writes.Register(AXIS_REG_ACCEL).size(), 4u);
}

TEST_F(EngineMotion, ProfiledLineAxisTooSlowToRampRunsConstantAndEndsWithTheLongest) {
  // The short axis's share of the start speed is below 0.02: it runs at its mean speed.
  engine_->SetVectorProfile(10, 1000, 1000, 0);
  Restart();
  ASSERT_EQ(Run(MoveNode(FAST_LINE2, {1, 2}, {100000, 100})), 0);
  const auto writes = Requests().Kind(kWriteKind).Device(1);
  const auto starts = writes.Register(AXIS_REG_START_SPEED).Channel(2).Values();
  const auto highs = writes.Register(AXIS_REG_DRIVE_SPEED).Channel(2).Values();
  ASSERT_FALSE(starts.empty());
  // Equal start and drive speeds mean that the axis runs without a ramp.
  EXPECT_EQ(starts.back(), highs.back());
  // The long axis ramps 10 -> 1000 at 1000/s^2 (0.99 s, 499.95 units each way) and cruises the
  // rest: 100.98 s in all; the short one covers its 100 units in that time.
  const double time = (100000 - 2 * 499.95) / 1000 + 2 * 0.99;
  // The time comes to 99.0 + 1.98 = 100.98 s, so 100 units need 0.990 pulses/s, and with the 0.01
  // added about 1.000 is expected.
  const double expected = 100 / time + 0.01;
  const double got = CardSpeed(Requests().Kind(kWriteKind), 2);
  const double step = 1007.0 / writes.Register(AXIS_REG_RANGE).Channel(2).Values().back();
  EXPECT_NEAR(got, expected, step / 2 + 0.01);
}

// --- Reports to the card controller --------------------------------------------------------------

TEST_F(EngineMotion, DirectMovesAreReportedToTheController) {
  auto status = [this](int axis) {
    int w = 0;
    controller_->GetStatusWord(axis, &w);
    return static_cast<uint32_t>(w);
  };
  auto mode = [this](int axis) {
    int w = 0;
    controller_->GetModeWord(axis, &w);
    return static_cast<uint32_t>(w);
  };
  auto distance = [this](int axis) {
    int d = 0;
    controller_->GetMoveDistance(axis, &d);
    return d;
  };
  ASSERT_EQ(Run(MoveNode(CON_PMOVE2, {5, 2}, {-1000, 2500})), 0);
  EXPECT_EQ(distance(5), -1000);
  EXPECT_EQ(status(5), BitOf(STATE_POINT_MOVE));
  EXPECT_EQ(distance(2), 2500);
  EXPECT_EQ(status(2), BitOf(STATE_POINT_MOVE) | BitOf(STATE_POSITIVE));
  ASSERT_EQ(Run(PairNode(FAST_VMOVE, {{7, -1}})), 0);
  EXPECT_EQ(mode(7), BitOf(MODE_VELOCITY));
  EXPECT_EQ(status(7), BitOf(STATE_FAST_MOVE));
  ASSERT_EQ(Run(PairNode(CON_HMOVE, {{3, 1}})), 0);
  EXPECT_EQ(mode(3), BitOf(MODE_HOMING));
  EXPECT_EQ(status(3), BitOf(STATE_POSITIVE));
  ASSERT_EQ(Run(MoveNode(FAST_LINE2, {1, 4}, {-30, 40})), 0);
  EXPECT_EQ(distance(1), -30);
  EXPECT_EQ(distance(4), 40);
  EXPECT_EQ(status(4), BitOf(STATE_FAST_MOVE) | BitOf(STATE_POSITIVE));
}

// --- Settings, speed changes and queries ---------------------------------------------------------

TEST_F(EngineMotion, SettingsFillTheirBankAndQueriesReadItBack) {
  // Settings return 1 and queries 0. The buffered flag picks the bank, so the two constant speeds
  // of axis 3 must stay apart; for C_SET_VECTOR_PROFILE the lookahead flag picks profile A and its
  // absence profile B.
  EXPECT_EQ(Run(Node(SET_CONSPEED, {3}, {1234})), 1);
  EXPECT_EQ(Run(Node(SET_CONSPEED, {3}, {4321}, NODE_BUFFERED)), 1);
  EXPECT_EQ(Run(Node(SET_PROFILE, {3}, {100, 900, 5000})), 1);
  EXPECT_EQ(Run(Node(SET_MAXSPEED, {3}, {60000})), 1);
  EXPECT_EQ(Run(Node(SET_VECTOR_CONSPEED, {}, {777})), 1);
  EXPECT_EQ(Run(Node(SET_VECTOR_PROFILE, {}, {5, 8, 1000})), 1);
  EXPECT_EQ(Run(Node(C_SET_VECTOR_PROFILE, {}, {1, 2, 3}, NODE_LOOKAHEAD)), 1);
  EXPECT_EQ(Run(Node(C_SET_VECTOR_PROFILE, {}, {4, 5, 6})), 1);
  EXPECT_EQ(Run(Node(SET_CONSPEED, {99}, {1})), 1) << "a bad axis stores nothing and harms nothing";

  // Runs a query and collects its results, which the engine puts into the node's own list of
  // doubles, counted from 1. The node therefore has to be kept until they are read.
  auto query = [this](uint32_t code, std::vector<int32_t> ints, uint32_t flags = 0) {
    auto node = Node(code, std::move(ints), {}, flags);
    EXPECT_EQ(Run(node), 0);
    std::vector<double> out;
    for (int i = 1; i <= node->DoubleCount(); ++i) out.push_back(node->GetDouble(i));
    return out;
  };
  EXPECT_EQ(query(GET_CONSPEED, {3}), std::vector<double>{1234});
  EXPECT_EQ(query(GET_CONSPEED, {3}, NODE_BUFFERED), std::vector<double>{4321});
  EXPECT_EQ(query(GET_PROFILE, {3}), (std::vector<double>{100, 900, 5000}));
  EXPECT_EQ(query(GET_VECTOR_CONSPEED, {}), std::vector<double>{777});
  EXPECT_EQ(query(GET_VECTOR_PROFILE, {}), (std::vector<double>{10, 10, 1000})) << "start and high raised to 10";
  EXPECT_EQ(engine_->GetMaxSpeed(3, 0), 60000);
  double s = 0, h = 0, a = 0;
  engine_->GetLookaheadProfileA(&s, &h, &a);
  EXPECT_EQ((std::vector<double>{s, h, a}), (std::vector<double>{1, 2, 3}));
  engine_->GetLookaheadProfileB(&s, &h, &a);
  EXPECT_EQ((std::vector<double>{s, h, a}), (std::vector<double>{4, 5, 6}));
  // A query for an axis that does not exist still succeeds and answers 0.
  EXPECT_EQ(query(GET_CONSPEED, {0}), std::vector<double>{0.0});
  EXPECT_TRUE(Requests().empty()) << "settings and queries write nothing";
}

TEST_F(EngineMotion, ControllerQueriesRunOnTheLibrarysEngine) {
  // This is the engine inside the card system and not the fixture's engine_. Values set on engine_
  // would not show in the controller's answers here.
  CCommandEngine& engine = theCardSystem.Engine();
  engine.SetConSpeed(4, 3210, 0);
  engine.SetProfile(4, 11, 22, 33, 0);
  EXPECT_EQ(theCardSystem.Controller().GetConSpeed(4), 3210);
  double s = 0, h = 0, a = 0;
  EXPECT_EQ(theCardSystem.Controller().GetProfile(4, &s, &h, &a), 0);
  EXPECT_EQ((std::vector<double>{s, h, a}), (std::vector<double>{11, 22, 33}));
}

TEST_F(EngineMotion, SpeedChangeIsClampedAndNeverDividesByZero) {
  struct Step {
    double speed;
    uint32_t count;
    const char* why;
  };
  // Before any move the speed step is unset: the smallest step gives the highest count.
  Restart();
  // Axis 8 is channel 4 of card 2, hence device 2 and the block at 3 x 128 below. No move has
  // given it a range yet, so the speed is divided by the smallest step and the count is cut off at
  // 8191.
  ASSERT_EQ(Run(Node(CHANGE_SPEED, {8}, {5000})), 1);
  EXPECT_EQ(Requests().size(), 1u);
  const auto first = Requests().Kind(kWriteKind);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].device, 2u);
  EXPECT_EQ(first[0].address, 3u * 128 + AXIS_REG_DRIVE_SPEED);
  EXPECT_EQ(first[0].value, 8191u);
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {10})), 0);  // range 4: 251.75 pulses/s a step
  // Divide by 251.75 to check the counts: 5000 gives 19.9 and so 20, the default maximum of
  // 2,000,000 gives 7944, and the start speed 2000 gives 8.
  const Step steps[] = {
      {5000, 20, "in range"},
      {1e9, 7944, "above the maximum speed: the maximum's count"},
      {100, 8, "below the start speed: the start speed's count"},
      {std::nan(""), 8, "not a number: the start speed"},
  };
  for (const Step& s : steps) {
    Restart();
    ASSERT_EQ(Run(Node(CHANGE_SPEED, {1}, {s.speed})), 1) << s.why;
    EXPECT_EQ(Requests().Kind(kWriteKind).Register(AXIS_REG_DRIVE_SPEED).Values(), std::vector<uint32_t>{s.count})
        << s.why;
    // A speed change is a single write to the drive speed; anything more would disturb the move
    // under way.
    EXPECT_EQ(Requests().size(), 1u) << s.why;
  }
}

TEST_F(EngineMotion, NonFiniteSpeedsNeverReachARegister) {
  // Zero and negative speeds are finite but just as useless as a divisor or a count, so they go
  // through the same checks.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        0.0, -5.0};
  for (double v : bad) {
    controller_ = std::make_unique<CCardController>();
    engine_ = std::make_unique<CTestEngine>(*controller_);
    // Both banks get the bad values, although the moves below are direct.
    for (int bank = 0; bank < 2; ++bank) {
      engine_->SetConSpeed(1, v, bank);
      engine_->SetMaxSpeed(1, v, bank);
      engine_->SetProfile(1, v, v, v, bank);
      engine_->SetVectorConSpeed(v, bank);
      engine_->SetVectorProfile(v, v, v, bank);
    }
    Restart();
    ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {100})), 0);
    ASSERT_EQ(Run(MoveNode(FAST_PMOVE, {1}, {100})), 0);
    ASSERT_EQ(Run(MoveNode(CON_LINE2, {1, 2}, {100, 1})), 0);
    ASSERT_EQ(Run(MoveNode(FAST_LINE2, {1, 2}, {100, 1})), 0);
    ASSERT_EQ(Run(PairNode(FAST_VMOVE, {{1, 1}})), 0);
    // Axis 1 takes part in each of the five moves, so its channel shows the results of all the
    // speed calculations: constant, profiled, both kinds of line and velocity.
    for (const auto& r : Requests().Kind(kWriteKind).Device(1).Channel(1)) {
      const uint32_t offset = r.address % 128;
      if (offset == AXIS_REG_START_SPEED || offset == AXIS_REG_DRIVE_SPEED) {
        EXPECT_GE(r.value, 1u) << v << " " << r.Text();
        EXPECT_LE(r.value, 8191u) << v << " " << r.Text();
      }
      if (offset == AXIS_REG_ACCEL || offset == AXIS_REG_DECEL) {
        EXPECT_GE(r.value, 2u) << v << " " << r.Text();
        EXPECT_LE(r.value, 65535u) << v << " " << r.Text();
      }
      if (offset == AXIS_REG_RANGE) {
        EXPECT_GE(r.value, 4u) << v << " " << r.Text();
        // At range 100700 one count is worth 1007 / 100700 = 0.01 pulses/s, and at range 4 it is
        // worth 251.75.
        EXPECT_LE(r.value, 100700u) << v << " " << r.Text();
      }
    }
  }
}

// --- The axis units' register writer ------------------------------------------------------------

TEST_F(EngineMotion, EncoderModeIsMergedIntoTheLibrarysEngineShadow) {
  // The encoder setting goes through the controller's axis units to the card system's own engine,
  // so that engine's remembered registers are the ones to compare with.
  CCommandEngine& engine = theCardSystem.Engine();
  Restart();
  ASSERT_EQ(theCardSystem.Controller().Units().SetEncoderMode(4, 0, 1), 0);
  const auto writes = Requests().Kind(kWriteKind);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 3u * 128 + AXIS_REG_MODE);
  // Index 14 is the mode register, which lies at byte offset 56 with four bytes to a register. The
  // remembered value must equal the written one, or the next move would put the old encoder bits
  // back.
  const uint32_t mode = static_cast<uint32_t>(engine.GetAxisSet(4).value[14]);
  EXPECT_EQ(writes[0].value, mode);
  EXPECT_EQ(mode & 0x30000u, 0u) << "flag 0 and multiplier 1 clear bits 16 and 17";
  EXPECT_EQ(mode & ~0x30000u, static_cast<uint32_t>(AXIS_MODE_INITIAL) & ~0x30000u) << "other bits kept";
  Restart();
  ASSERT_EQ(theCardSystem.Controller().Units().SetEncoderMode(4, 1, 4), 0);
  // Flag 1 with multiplier 4 sets both bits again, and with the other bits kept the word is back
  // at its initial value.
  EXPECT_EQ(Requests().Kind(kWriteKind).Values(), std::vector<uint32_t>{static_cast<uint32_t>(AXIS_MODE_INITIAL)});
  // Index 18 is just past the last register and axis 17 just past the last axis; both are refused.
  EXPECT_EQ(engine.WriteMaskedAxisRegister(4, 18, 0, 0), -1);
  EXPECT_EQ(engine.WriteMaskedAxisRegister(17, 14, 0, 0), -1);
}

// --- The engine lock -----------------------------------------------------------------------------

TEST_F(EngineMotion, ConcurrentCallersNeverInterleaveOneMovesWrites) {
  // Four threads run moves on their own axes while a fifth writes registers and changes speeds,
  // all on one engine. Without the lock held for a whole move, the writes of two callers would mix
  // in the trace.
  constexpr int kMoves = 40;
  constexpr int kOtherAxis = 3;  // card 1 channel 3: the merged writes of a fifth thread
  // Holds the threads back until all of them exist, so that they run at the same time and not one
  // after the other.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int axis : {1, 2, 5, 6}) {  // channels 1 and 2 of both cards: two signal writes a move
    threads.emplace_back([this, axis, &go] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kMoves; ++i) {
        auto node = MoveNode(CON_PMOVE, {axis}, {(i % 2 ? -1.0 : 1.0) * (100 + i)});
        engine_->Execute(node.get());
      }
    });
  }
  threads.emplace_back([this, &go] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kMoves; ++i) {
      engine_->WriteMaskedAxisRegister(kOtherAxis, 17, i, 0);
      // Changes the speeds of axes that are moving in other threads, so the speed counts in the
      // trace depend on timing. The check below therefore compares addresses and leaves the values
      // alone.
      engine_->SetConSpeed(1 + i % 4, 2000 + i, 0);
      (void)engine_->GetAxisSet(1 + i % 4);
    }
  });
  go = true;
  for (auto& t : threads) t.join();

  const auto writes = Requests().Kind(kWriteKind);
  // The ten writes of one constant move in order: two to the signal configuration, then the axis
  // registers by byte offset, with the mode register twice at the end.
  const uint32_t pattern[] = {kSignalConfig, kSignalConfig, 0, 4, 28, 32, 36, 64, 56, 56};
  size_t moves = 0;
  size_t others = 0;
  // The index is advanced in the body, by one for a write of the fifth thread and by ten for a
  // whole move. Writes of the fifth thread may stand between two moves but not inside one.
  for (size_t i = 0; i < writes.size();) {
    if (writes[i].device == 1 && writes[i].Channel() == kOtherAxis) {
      ++others;
      ++i;
      continue;
    }
    ASSERT_LE(i + 10, writes.size()) << "a move cut short at " << i;
    const uint32_t device = writes[i].device;
    // Taken from the third write, the first that goes to an axis register; the two before it go to
    // the card's signal configuration.
    const int channel = writes[i + 2].Channel();
    for (size_t k = 0; k < 10; ++k) {
      const auto& r = writes[i + k];
      ASSERT_EQ(r.device, device) << "another caller's write inside a move: " << r.Text();
      // Signal writes are compared by their full address; the axis writes have the start of their
      // channel's block taken off first.
      const uint32_t offset = k < 2 ? r.address : r.address - static_cast<uint32_t>(channel - 1) * 128;
      ASSERT_EQ(offset, pattern[k]) << "another caller's write inside a move: " << r.Text();
      if (k >= 2) {
        ASSERT_EQ(r.Channel(), channel) << r.Text();
      }
    }
    i += 10;
    ++moves;
  }
  // 160 moves from four threads and 40 writes from the fifth: nothing was lost or written twice.
  EXPECT_EQ(moves, 4u * kMoves);
  EXPECT_EQ(others, static_cast<size_t>(kMoves));
}

}  // namespace
