// Card-mode lists end to end on the simulated card under the virtual clock: nodes submitted as
// the exported functions submit them, the list played by the scheduler's list step (called here
// as the worker's timer pass calls it, 30 steps a tick), and what the card did: every axis at
// the sum of its moves, outputs switched at their place, the list busy until its end, the FIFO's
// full answer holding the list back without losing a packet, a sudden list stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "api/command_scheduler.h"
#include "api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/device_layer.h"
#include "card/list_record_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::SubmitListable;

constexpr uint64_t kTickClocks = 33000;  // the library's timer period
constexpr int kStepsPerTick = 30;
constexpr int kMaxTicks = 120000;        // two minutes of card time
constexpr uint32_t kOutputsOff = 0xFFFFFF;
constexpr int kDriverFifoLength = 4;     // DRV_PARAM_FIFO_LENGTH

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }
bool ListActive() { return theCardSystem.Controller().IsListActive() != 0; }

void StartCard() {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1});
  kvttest::Errors().Clear();
  ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  // Board start-up switches card 1's FIFO on.
  theCardSystem.Engine().EnableCardFifo(1);
}

// One move of a list and where it takes its axes.
struct Move {
  uint32_t code;
  std::vector<int32_t> axes;
  std::vector<double> distances;
};

int Submit(uint32_t code, const std::vector<int32_t>& ints, const std::vector<double>& doubles) {
  auto* node = new CCommandNode;
  node->SetCode(code);
  node->AllocInts(static_cast<int>(ints.size()));
  for (size_t i = 0; i < ints.size(); ++i) node->SetInt(ints[i], static_cast<int>(i + 1));
  node->AllocDoubles(static_cast<int>(doubles.size()));
  for (size_t i = 0; i < doubles.size(); ++i) node->SetDouble(doubles[i], static_cast<int>(i + 1));
  node->SetListMarks(NODE_LISTABLE);
  return Scheduler().Submit(node);
}

// Plays the list tick by tick until it is no longer active, or until stop says so after a
// tick. Returns the ticks played; every tick before the last finds the list active.
int PlayList(const std::function<bool(int tick)>& stop = nullptr) {
  int tick = 0;
  while (ListActive() && tick < kMaxTicks) {
    for (int i = 0; i < kStepsPerTick; ++i) Scheduler().ListStep();
    Sim().AdvanceClocks(kTickClocks);
    ++tick;
    if (stop && stop(tick)) break;
  }
  return tick;
}

std::vector<kvtsim::PacketRecord> MotionPackets() {
  std::vector<kvtsim::PacketRecord> out;
  for (const auto& p : Sim().Card(1).Packets())
    if (p.Decode().type == kvtsim::PacketType::Motion) out.push_back(p);
  return out;
}

KVT_FORK_TEST(CardListEndToEnd, PointMovesAndLinesPlayInOrderAndEndAtTheSumOfTheirMoves) {
  StartCard();
  const std::vector<Move> moves = {
      {CON_PMOVE, {1}, {3000}},
      {FAST_PMOVE2, {2, 3}, {-5000, 2000}},
      {CON_LINE2, {1, 4}, {-1000, 1500}},
      {FAST_LINE3, {4, 2, 3}, {2500, 700, -4000}},
      {CON_PMOVE4, {1, 2, 3, 4}, {10, -20, 30, -40}},
      {FAST_PMOVE, {1}, {-2}},
  };
  ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  for (int axis = 1; axis <= 4; ++axis) ASSERT_EQ(SubmitListable(SET_CONSPEED, {axis}, {8000}), 0);
  ASSERT_EQ(SubmitListable(SET_VECTOR_CONSPEED, {}, {6000}), 0);
  int64_t target[5] = {};
  for (const Move& m : moves) {
    ASSERT_EQ(Submit(m.code, m.axes, m.distances), 0);
    for (size_t i = 0; i < m.axes.size(); ++i) target[m.axes[i]] += static_cast<int64_t>(m.distances[i]);
  }
  ASSERT_EQ(SubmitListable(CLOSE_LIST), 0);
  EXPECT_TRUE(Sim().Card(1).Fifo().gateOpen);

  const int ticks = PlayList();
  ASSERT_LT(ticks, kMaxTicks);
  for (int axis = 1; axis <= 4; ++axis) {
    EXPECT_EQ(Sim().Axis(axis).PhysicalPosition(), target[axis]) << "axis " << axis;
    EXPECT_EQ(Sim().Axis(axis).State(), kvtsim::Motion::Idle) << "axis " << axis;
  }
  // One packet per move, each played once, back to back, its entries on the move's axes.
  const auto packets = MotionPackets();
  ASSERT_EQ(packets.size(), moves.size());
  uint64_t lastStop = 0;
  for (size_t k = 0; k < packets.size(); ++k) {
    EXPECT_EQ(packets[k].state, kvtsim::PacketState::Played) << "move " << k;
    if (k > 0) {
      EXPECT_EQ(packets[k].started, packets[k - 1].finished) << "move " << k << " follows without a gap";
    }
    const kvtsim::DecodedPacket d = packets[k].Decode();
    ASSERT_EQ(d.entryCount, static_cast<int>(moves[k].axes.size())) << "move " << k;
    for (int j = 0; j < d.entryCount; ++j) {
      EXPECT_EQ(d.entries[static_cast<size_t>(j)].channel, moves[k].axes[static_cast<size_t>(j)]) << "move " << k;
    }
    lastStop = packets[k].finished;
  }
  // The list read busy at every tick up to its last stop, and idle at the first tick after.
  EXPECT_GE(Sim().NowClocks(), lastStop);
  EXPECT_LT(Sim().NowClocks(), lastStop + kTickClocks + 1);
  EXPECT_FALSE(ListActive());
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(CardListEndToEnd, OutputsOfAListSwitchAtTheirPlaceInThePath) {
  StartCard();
  ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  ASSERT_EQ(SubmitListable(CON_PMOVE, {1}, {1500}), 0);
  ASSERT_EQ(SubmitListable(OUTPORT_BIT, {1, 3, 0}), 0);  // output 3 on
  ASSERT_EQ(SubmitListable(CON_PMOVE, {2}, {-800}), 0);
  ASSERT_EQ(SubmitListable(OUTPORT_BYTE, {1, 0x0F}), 0);
  ASSERT_EQ(SubmitListable(CON_PMOVE, {1}, {500}), 0);
  ASSERT_EQ(SubmitListable(CLOSE_LIST), 0);
  ASSERT_LT(PlayList(), kMaxTicks);
  const auto all = Sim().Card(1).Packets();
  ASSERT_EQ(all.size(), 6u) << "three moves, one output packet for the bit, two for the byte";
  const size_t move1 = 0, move2 = 2, move3 = 5;
  EXPECT_EQ(all[move2].started, all[move1].finished);
  EXPECT_EQ(all[move3].started, all[move2].finished);
  // What the outputs did, word by word, on the clock each move before it finished.
  const struct {
    uint32_t word;
    uint32_t outputs;
    size_t after;  // the move whose end it follows
  } expected[] = {{0x02FFFFFB, kOutputsOff & ~0x4u, move1}, {0x03000000, kOutputsOff & ~0x4u, move1},
                  {0x0300000F, kOutputsOff, move2},         {0x02FFFFFF, kOutputsOff, move2},
                  {0x0200000F, 0x0F, move2},                {0x03000000, 0x0F, move2}};
  const auto history = Sim().Card(1).OutputHistory();
  ASSERT_EQ(history.size(), std::size(expected));
  for (size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].word & 0x03FFFFFF, expected[i].word) << "output write " << i;
    EXPECT_EQ(history[i].outputs, expected[i].outputs) << "output write " << i;
    EXPECT_EQ(history[i].clock, all[expected[i].after].finished) << "output write " << i;
  }
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 2000);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), -800);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(CardListEndToEnd, AFullDriverQueueAndRefusedPacketsHoldTheListBackWithoutLosingAPacket) {
  StartCard();
  ASSERT_EQ(DrvSetParameter(DRV_PARAM_FIFO_LENGTH, kDriverFifoLength), 1);
  // More moves than the card FIFO (82 one-axis packets) and the queue hold together.
  constexpr int kMoves = 120;
  ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  ASSERT_EQ(SubmitListable(SET_CONSPEED, {1}, {20000}), 0);
  ASSERT_EQ(SubmitListable(SET_CONSPEED, {2}, {20000}), 0);
  int64_t target[3] = {};
  for (int k = 0; k < kMoves; ++k) {
    const int axis = 1 + k % 2;
    const double distance = (k % 3 == 0) ? -(100.0 + k) : 100.0 + k;
    ASSERT_EQ(SubmitListable(CON_PMOVE, {axis}, {distance}), 0);
    target[axis] += static_cast<int64_t>(distance);
  }
  ASSERT_EQ(SubmitListable(CLOSE_LIST), 0);
  Sim().RefuseFifoPackets(5);  // the first packet is offered six times
  bool heldBack = false;
  const int ticks = PlayList([&](int) {
    const kvtsim::FifoState f = Sim().Card(1).Fifo();
    if (f.queued >= static_cast<size_t>(kDriverFifoLength) && Scheduler().ListCount() > 0) heldBack = true;
    EXPECT_LE(f.queued, static_cast<size_t>(kDriverFifoLength)) << "the executor sends nothing while the queue is full";
    return false;
  });
  ASSERT_LT(ticks, kMaxTicks);
  EXPECT_TRUE(heldBack) << "the list waited for room";
  EXPECT_EQ(Sim().Driver().packetsRefused, 5u);
  const auto packets = MotionPackets();
  ASSERT_EQ(packets.size(), static_cast<size_t>(kMoves)) << "every packet arrived once";
  for (const auto& p : packets) EXPECT_EQ(p.state, kvtsim::PacketState::Played);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), target[1]);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), target[2]);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

size_t StartedPackets() {
  size_t n = 0;
  for (const auto& p : Sim().Card(1).Packets()) n += p.started != kvtsim::kNotYet ? 1 : 0;
  return n;
}

// Pausing holds card 1's FIFO, so no further move starts; the resume releases it once the list
// axes are at rest, and the list goes on to its exact end.
KVT_FORK_TEST(CardListEndToEnd, APausedListStartsNoMoveAndAfterTheResumeEndsAtTheSumOfItsMoves) {
  StartCard();
  constexpr int kMoves = 12;
  ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  for (int k = 0; k < kMoves; ++k) ASSERT_EQ(SubmitListable(CON_PMOVE2, {1, 3}, {300, -200.0 - k}), 0);
  ASSERT_EQ(SubmitListable(CLOSE_LIST), 0);
  PlayList([](int tick) { return tick == 500; });
  Scheduler().PauseList();
  const size_t started = StartedPackets();
  ASSERT_LT(started, static_cast<size_t>(kMoves));
  EXPECT_FALSE(Sim().Card(1).Fifo().gateOpen);
  PlayList([](int tick) { return tick == 3000; });
  EXPECT_EQ(StartedPackets(), started) << "no move starts while the list is paused";
  EXPECT_TRUE(ListActive());
  Scheduler().ResumeList();
  ASSERT_LT(PlayList(), kMaxTicks);
  EXPECT_EQ(StartedPackets(), static_cast<size_t>(kMoves));
  for (const auto& p : MotionPackets()) EXPECT_EQ(p.state, kvtsim::PacketState::Played);
  int64_t three = 0;
  for (int k = 0; k < kMoves; ++k) three -= 200 + k;
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 300 * kMoves);
  EXPECT_EQ(Sim().Axis(3).PhysicalPosition(), three);
  EXPECT_EQ(Scheduler().ResumePending(), 0);
  EXPECT_TRUE(Sim().Card(1).Fifo().gateOpen);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

KVT_FORK_TEST(CardListEndToEnd, ASuddenListStopEmptiesTheQueueAndTheFifoAndNothingMovesAfterIt) {
  StartCard();
  ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  for (int k = 0; k < 40; ++k) ASSERT_EQ(SubmitListable(CON_PMOVE2, {1, 2}, {500, -500}), 0);
  ASSERT_EQ(SubmitListable(CLOSE_LIST), 0);
  PlayList([](int tick) { return tick == 2000; });  // two seconds into the list
  ASSERT_TRUE(ListActive());
  ASSERT_GT(Sim().Card(1).Fifo().level, 0u);
  const int64_t one = Sim().Axis(1).PhysicalPosition();
  ASSERT_GT(one, 0);
  ASSERT_EQ(Sim().Axis(1).State(), kvtsim::Motion::Running);
  Scheduler().SuddenStopList();
  EXPECT_EQ(Sim().Axis(1).State(), kvtsim::Motion::Idle) << "the driver's abort stopped the FIFO channels";
  EXPECT_EQ(Sim().Axis(2).State(), kvtsim::Motion::Idle);
  const int64_t stoppedAt = Sim().Axis(1).PhysicalPosition();
  EXPECT_GE(stoppedAt, one);
  EXPECT_LT(stoppedAt, 40 * 500) << "it stopped within the list";
  const kvtsim::FifoState f = Sim().Card(1).Fifo();
  EXPECT_EQ(f.level, 0u);
  EXPECT_EQ(f.queued, 0u);
  EXPECT_FALSE(f.playing);
  EXPECT_FALSE(f.gateOpen) << "the list run bits are off";
  EXPECT_EQ(Scheduler().ListCount(), 0);
  for (int i = 0; i < 3 * kStepsPerTick; ++i) Scheduler().ListStep();
  Sim().Advance(std::chrono::seconds(2));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), stoppedAt);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), -stoppedAt);
  EXPECT_FALSE(ListActive());
}

}  // namespace
