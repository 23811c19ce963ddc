// List-item executor on the simulated card (two cards, found in the order 2, 1): the FIFO packets
// each record kind produces, word for word; kept speeds carried by the next move; dwell and
// position-reset waits; the refusals; and its place in the scheduler's card-mode list step.
// Every test runs in a forked child, so each starts with the library's state as loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "api/command_scheduler.h"
#include "api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/command_names.h"
#include "card/device_layer.h"
#include "card/list_item_executor.h"
#include "card/list_record_support.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Record;
using kvttest::SubmitListable;
constexpr uint32_t kWriteRegister = 7;
constexpr uint32_t kGetFifoState = 15;
// Card 1 is found second.
constexpr uint32_t kDeviceOfCard1 = 2;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }
CCardController& Controller() { return theCardSystem.Controller(); }

void StartCards() {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {2, 1});
  kvttest::Errors().Clear();
}


std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Packets card 1 has taken since `from` were counted.
std::vector<kvtsim::PacketWords> Card1PacketsSince(size_t from) {
  std::vector<kvtsim::PacketWords> out;
  const std::vector<kvtsim::PacketRecord> all = Sim().Card(kDeviceOfCard1).Packets();
  for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].words);
  return out;
}
size_t Card1PacketCount() { return Sim().Card(kDeviceOfCard1).Packets().size(); }

// The words of a packet that are not 0, by index; every other word must read 0.
using Words = std::vector<std::pair<int, uint32_t>>;

void ExpectPacket(const kvtsim::PacketWords& actual, const Words& expected, const std::string& what) {
  kvtsim::PacketWords want{};
  for (const auto& [index, value] : expected) want[static_cast<size_t>(index)] = value;
  for (size_t w = 0; w < want.size(); ++w) {
    EXPECT_EQ(Hex(actual[w]), Hex(want[w])) << what << ": word " << w;
  }
  EXPECT_TRUE(kvtsim::DecodePacket(actual).faults.empty()) << what << ": the card finds the packet malformed";
}

// Words 34..36: the lookahead profile B the engine starts with; word 37: the vector speed.
Words WithListWords(Words words, uint32_t vectorSpeed = 2000) {
  words.push_back({34, 100});
  words.push_back({35, 1000});
  words.push_back({36, 2000});
  words.push_back({37, vectorSpeed});
  return words;
}

struct PacketCase {
  const char* what;
  std::vector<ListRecord> records;  // every one is played to done in order
  std::vector<Words> packets;       // card 1's new packets, in order
};

// Units off: user units are pulses. Speed counts, ranges and acceleration counts follow the
// engine's conversions of the speeds the executor sends (the kept ones).
const std::vector<PacketCase>& PacketCases() {
  static const std::vector<PacketCase> cases = {
      {"fast point move of axis 2 with the kept defaults (high speed 80000)",
       {Record(FAST_PMOVE, {2}, {1000})},
       {WithListWords({{0, 6},
                       {1, 0x40000002},
                       {2, 0x92079723},  // channel 2 tag, fast mode word with run bit, first slice
                       {3, 1000},
                       {4, 205 | (8183u << 16)},  // start 2000 / high 80000 at range 103
                       {5, 4070 | (4070u << 16)},
                       {6, 103},
                       {39, 2000}})}},
      {"three-axis fast point move after a profile record for axis 1",
       {Record(SET_PROFILE, {1}, {1000, 30000, 500000}), Record(FAST_PMOVE3, {1, 2, 3}, {-10, 20, 30})},
       {WithListWords({{0, 16},
                       {1, 0x40000007},
                       {2, 0x81079763},  // negative direction
                       {3, 10},
                       {4, 272 | (8163u << 16)},
                       {5, 245 | (245u << 16)},
                       {6, 274},
                       {7, 0x92079703},
                       {8, 20},
                       {9, 205 | (8183u << 16)},
                       {10, 4070 | (4070u << 16)},
                       {11, 103},
                       {12, 0xA4079703},
                       {13, 30},
                       {14, 205 | (8183u << 16)},
                       {15, 4070 | (4070u << 16)},
                       {16, 103},
                       {38, 2000},
                       {39, 2000},
                       {40, 2000}})}},
      {"two-axis constant point move of axes 1 and 3 with kept speeds",
       {Record(SET_CONSPEED, {1}, {500}), Record(SET_CONSPEED, {3}, {3000}),
        Record(CON_PMOVE2, {1, 3}, {100, -50})},
       {WithListWords({{0, 11},
                       {1, 0x40000005},
                       {2, 0x81079121},
                       {3, 100},
                       {4, 8191 | (8191u << 16)},
                       {6, 16496},  // the range of the move's own speed
                       {7, 0xA4079141},
                       {8, 50},
                       {9, 8190 | (8190u << 16)},
                       {11, 2749},
                       {38, 500},
                       {40, 3000}})}},
      {"four-axis constant point move: entries in the record's axis order",
       {Record(CON_PMOVE4, {4, 3, 2, 1}, {1, 2, 3, 4})},
       {WithListWords({{0, 21},
                       {1, 0x4000000F},
                       {2, 0xB8079121},
                       {3, 1},
                       {4, 8191 | (8191u << 16)},
                       {6, 4124},
                       {7, 0xA4079101},
                       {8, 2},
                       {9, 8191 | (8191u << 16)},
                       {11, 4124},
                       {12, 0x92079101},
                       {13, 3},
                       {14, 8191 | (8191u << 16)},
                       {16, 4124},
                       {17, 0x81079101},
                       {18, 4},
                       {19, 8191 | (8191u << 16)},
                       {21, 4124},
                       {38, 2000},
                       {39, 2000},
                       {40, 2000},
                       {41, 2000}})}},
      {"constant line at the kept path speed",
       {Record(SET_VECTOR_CONSPEED, {}, {1000}), Record(CON_LINE2, {1, 2}, {300, 400})},
       {WithListWords({{0, 11},
                       {1, 0x40000003},
                       {2, 0x81079121},
                       {3, 300},
                       {4, 8191 | (8191u << 16)},
                       {6, 13747},  // 600 per second
                       {7, 0x92079101},
                       {8, 400},
                       {9, 8191 | (8191u << 16)},
                       {11, 10310},  // 800 per second
                       {38, 2000},
                       {39, 2000}},
                      1000)}},
      {"fast line with the kept path profile",
       {Record(SET_VECTOR_PROFILE, {}, {500, 5000, 20000}), Record(FAST_LINE2, {1, 2}, {300, -400})},
       {WithListWords({{0, 11},
                       {1, 0x40000003},
                       {2, 0x81079723},
                       {3, 300},
                       {4, 819 | (8190u << 16)},
                       {5, 1017 | (1017u << 16)},
                       {6, 2749},
                       {7, 0x92079743},
                       {8, 400},
                       {9, 819 | (8191u << 16)},
                       {10, 1016 | (1016u << 16)},
                       {11, 2062},
                       {38, 2000},
                       {39, 2000}})}},
      {"output byte: two output packets that leave the outputs at the value",
       {Record(OUTPORT_BYTE, {1, 0x0F})},
       {{{0, 2}, {1, 0xC300000F}, {2, 0xC2FFFFFF}, {34, 1}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1},
         {41, 1}},
        {{0, 2}, {1, 0xC200000F}, {2, 0xC3000000}, {34, 1}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1},
         {41, 1}}}},
      {"output bits on and off",
       {Record(OUTPORT_BIT, {1, 3, 1}), Record(OUTPORT_BIT, {1, 24, 0})},
       {{{0, 2}, {1, 0xC3000004}, {2, 0xC2FFFFFF}, {34, 1}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1},
         {41, 1}},
        {{0, 2}, {1, 0xC27FFFFF}, {2, 0xC3000000}, {34, 1}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1},
         {41, 1}}}},
  };
  return cases;
}

TEST(ListItemExecutorPackets, EachRecordKindGivesItsPackets) {
  for (const PacketCase& c : PacketCases()) {
    SCOPED_TRACE(c.what);
    kvttest::RunForked([&c] {
      StartCards();
      CListItemExecutor executor;
      const size_t before = Card1PacketCount();
      for (const ListRecord& r : c.records) {
        EXPECT_EQ(executor.Execute(&r), PLAYER_DONE) << c.what << ": record " << Hex(r.code);
        EXPECT_EQ(executor.GetLastResult(), PLAYER_DONE);
      }
      const std::vector<kvtsim::PacketWords> packets = Card1PacketsSince(before);
      ASSERT_EQ(packets.size(), c.packets.size()) << c.what;
      for (size_t i = 0; i < packets.size(); ++i) ExpectPacket(packets[i], c.packets[i], c.what);
      EXPECT_TRUE(Sim().Card(1).Packets().empty()) << c.what << ": card 2 gets nothing";
      EXPECT_EQ(kvttest::Errors().Count(), 0) << c.what;
      EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
    });
  }
}

// Speed and profile records are kept, not executed: nothing reaches the card until a move.
KVT_FORK_TEST(ListItemExecutorKept, SettingRecordsChangeNothingOnTheCard) {
  StartCards();
  CListItemExecutor executor;
  const uint64_t mark = Sim().trace().Mark();
  const ListRecord records[] = {
      Record(SET_CONSPEED, {4}, {1234}),
      Record(SET_PROFILE, {2}, {100, 200, 300}),
      Record(SET_VECTOR_CONSPEED, {}, {55}),
      Record(SET_VECTOR_PROFILE, {}, {11, 22, 33}),
      Record(SET_MAXSPEED, {1}, {9999}),  // not kept: a move sends its own maximum speed
  };
  for (const ListRecord& r : records) EXPECT_EQ(executor.Execute(&r), PLAYER_DONE) << Hex(r.code);
  const kvtsim::TraceList requests = Sim().trace().Since(mark);
  EXPECT_EQ(requests.size(), requests.Kind(kGetFifoState).size()) << requests.Text();
  const CListItemExecutor::KeptValues k = executor.Kept();
  EXPECT_EQ(k.conSpeed[3], 1234);
  EXPECT_EQ(k.start[1], 100);
  EXPECT_EQ(k.high[1], 200);
  EXPECT_EQ(k.accel[1], 300);
  EXPECT_EQ(k.vectorConSpeed, 55);
  EXPECT_EQ(k.vectorStart, 11);
  EXPECT_EQ(k.vectorHigh, 22);
  EXPECT_EQ(k.vectorAccel, 33);
  // The others keep their load values.
  EXPECT_EQ(k.conSpeed[0], CListItemExecutor::kDefaultSpeed);
  EXPECT_EQ(k.high[0], CListItemExecutor::kDefaultHighSpeed);
  EXPECT_EQ(k.accel[3], CListItemExecutor::kDefaultAccel);
  EXPECT_EQ(k.start[3], CListItemExecutor::kDefaultSpeed);
}

// --- Dwell and position reset -----------------------------------------------------------

// What holds a dwell or a position reset back: a FIFO level above 0, or a list axis moving.
enum class Hold { None, FifoLevel, AxisMoving };

void PlantHold(Hold hold, int axis) {
  switch (hold) {
    case Hold::None:
      break;
    case Hold::FifoLevel:
      Sim().ScriptReads(kDeviceOfCard1, CARD_REG_FIFO_STATUS, {3});
      break;
    case Hold::AxisMoving:
      Controller().SetModeBit(axis, MODE_LIST, 1);
      Sim().ScriptReads(kDeviceOfCard1, AXIS_WINDOW_BYTES * (axis - 1) + AXIS_REG_STATUS, {0});
      break;
  }
}

KVT_FORK_TEST(ListItemExecutorWaits, DwellStartsOnlyWhenTheFifoIsIdleAndTheListAxesRest) {
  StartCards();
  CListItemExecutor executor;
  const struct {
    const char* what;
    Hold hold;
    int ticks;
    int result;
    int dwell;
  } cases[] = {
      {"FIFO still holds moves", Hold::FifoLevel, 500, PLAYER_BUSY, 0},
      {"list axis 3 still moving", Hold::AxisMoving, 500, PLAYER_BUSY, 0},
      {"idle", Hold::None, 500, PLAYER_DONE, 500},
      {"negative dwell is no dwell", Hold::None, -7, PLAYER_DONE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Controller().SetDelayTicks(0);
    PlantHold(c.hold, 3);
    const uint64_t mark = Sim().trace().Mark();
    const ListRecord r = Record(DELAY_TIME, {c.ticks});
    EXPECT_EQ(executor.Execute(&r), c.result);
    EXPECT_EQ(executor.GetLastResult(), c.result);
    EXPECT_EQ(Controller().GetDelayTicks(), c.dwell);
    EXPECT_TRUE(Sim().trace().Since(mark).WritesOnly().empty());
    EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
    Controller().SetModeBit(3, MODE_LIST, 0);
  }
}

KVT_FORK_TEST(ListItemExecutorWaits, PositionResetWaitsThenWritesTheThreeCounters) {
  StartCards();
  CListItemExecutor executor;
  const int axis = 2;
  const uint32_t window = AXIS_WINDOW_BYTES * (axis - 1);
  for (Hold hold : {Hold::FifoLevel, Hold::AxisMoving}) {
    PlantHold(hold, axis);
    const uint64_t mark = Sim().trace().Mark();
    const ListRecord r = Record(RESET_POS, {axis});
    EXPECT_EQ(executor.Execute(&r), PLAYER_BUSY);
    EXPECT_TRUE(Sim().trace().Since(mark).WritesOnly().empty());
    EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
  }
  // The axis is tested itself, list axis or not.
  Controller().SetModeBit(axis, MODE_LIST, 0);
  Sim().ScriptReads(kDeviceOfCard1, window + AXIS_REG_STATUS, {0});
  const ListRecord r = Record(RESET_POS, {axis});
  EXPECT_EQ(executor.Execute(&r), PLAYER_BUSY);
  // At rest: pulses, position and encoder counter cleared, in that order, on card 1's channel 2.
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(executor.Execute(&r), PLAYER_DONE);
  const kvtsim::TraceList writes = Sim().trace().Since(mark).Kind(kWriteRegister);
  ASSERT_EQ(writes.size(), 3u) << writes.Text();
  const uint32_t offsets[] = {AXIS_REG_PULSES, AXIS_REG_POSITION, AXIS_REG_ENCODER};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].device, kDeviceOfCard1);
    EXPECT_EQ(writes[i].address, window + offsets[i]);
    EXPECT_EQ(writes[i].value, 0u);
  }
  EXPECT_EQ(Card1PacketCount(), 0u);
}

// --- Refusals ---------------------------------------------------------------------------

KVT_FORK_TEST(ListItemExecutorRefusals, RecordsTheFifoCannotPlayAreRefusedWithOneRecord) {
  StartCards();
  CListItemExecutor executor;
  const struct {
    ListRecord record;
    int result;
    int32_t error;
    int32_t param;  // first error parameter; -1: not tested
  } cases[] = {
      {Record(CON_PMOVE, {5}, {1}), PLAYER_FAILED, ERR_AXIS, 5},
      {Record(CON_PMOVE, {0}, {1}), PLAYER_FAILED, ERR_AXIS, 0},
      {Record(FAST_PMOVE2, {1, 17}, {1, 1}), PLAYER_FAILED, ERR_AXIS, 17},
      {Record(CON_LINE2, {-1, 2}, {1, 1}), PLAYER_FAILED, ERR_AXIS, -1},
      {Record(FAST_LINE4, {1, 2, 3, 0x7FFFFFFF}, {1, 1, 1, 1}), PLAYER_FAILED, ERR_AXIS, 0x7FFFFFFF},
      {Record(FAST_LINE3, {1, 2, 1}, {1, 1, 1}), PLAYER_FAILED, ERR_AXIS_TWICE, 1},
      {Record(SET_CONSPEED, {5}, {100}), PLAYER_FAILED, ERR_AXIS, 5},
      {Record(SET_PROFILE, {0}, {1, 2, 3}), PLAYER_FAILED, ERR_AXIS, 0},
      {Record(RESET_POS, {9}), PLAYER_FAILED, ERR_AXIS, 9},
      {Record(OUTPORT_BIT, {2, 1, 1}), PLAYER_FAILED, ERR_CARD, 2},
      {Record(OUTPORT_BYTE, {4, 0xFF}), PLAYER_FAILED, ERR_CARD, 4},
      {Record(OUTPORT_BYTE, {0, 1}), PLAYER_FAILED, ERR_CARD, 0},
      {Record(OUTPORT_BIT, {1, 25, 1}), PLAYER_FAILED, ERR_BIT_NUMBER, 25},
      {Record(OUTPORT_BIT, {1, 0, 1}), PLAYER_FAILED, ERR_BIT_NUMBER, 0},
      // No FIFO form: skipped, so the list goes on.
      {Record(ARC_CENTER, {1, 2}, {10, 10, 90}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
      {Record(FAST_ARC_CENTER, {1, 2}, {10, 10, 90}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
      {Record(ARC_FINAL, {1, 2}, {1, 2, 3, 4}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
      {Record(CON_VMOVE, {1, 1}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
      {Record(FAST_VMOVE2, {1, 1, 2, -1}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
      {Record(CON_HMOVE, {3, -1}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
      {Record(FAST_HMOVE4, {1, 1, 2, 1, 3, 1, 4, 1}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
      {Record(0x0A0A0000u, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}), PLAYER_DONE, ERR_LOOKAHEAD_MOTION, -1},
  };
  const CListItemExecutor::KeptValues keptBefore = executor.Kept();
  for (const auto& c : cases) {
    const std::string what = CommandName(c.record.code) + " int1 " + std::to_string(c.record.ints[0]);
    SCOPED_TRACE(what);
    kvttest::Errors().Clear();
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(executor.Execute(&c.record), c.result);
    EXPECT_EQ(executor.GetLastResult(), c.result);
    ASSERT_EQ(kvttest::Errors().Count(), 1);
    EXPECT_EQ(kvttest::Errors().Latest().code, c.error);
    if (c.param != -1) {
      EXPECT_EQ(kvttest::Errors().Latest().params[0], c.param);
    }
    EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(c.record.code));
    // Nothing of the record reached the card: only the driver's FIFO state was asked.
    const kvtsim::TraceList requests = Sim().trace().Since(mark);
    EXPECT_EQ(requests.size(), requests.Kind(kGetFifoState).size()) << requests.Text();
  }
  const CListItemExecutor::KeptValues keptAfter = executor.Kept();
  EXPECT_EQ(std::memcmp(&keptBefore, &keptAfter, sizeof keptBefore), 0) << "a refused setting keeps nothing";
  EXPECT_EQ(Card1PacketCount(), 0u);
}

// --- In the scheduler's card-mode list step ---------------------------------------------

// A card-mode list holding the given nodes, opened unless it is open.
struct ListItem {
  uint32_t code;
  std::initializer_list<int32_t> ints;
  std::initializer_list<double> doubles;
};

void OpenCardList(std::initializer_list<ListItem> items) {
  if (Scheduler().GetExecMode() != CMD_MODE_CARD) {
    ASSERT_EQ(Scheduler().SetExecMode(CMD_MODE_CARD), 0);
  }
  if (Controller().IsListOpen() == 0) {
    ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  }
  for (const ListItem& item : items) ASSERT_EQ(SubmitListable(item.code, item.ints, item.doubles), 0) << Hex(item.code);
  ASSERT_EQ(Scheduler().ListCount(), static_cast<int>(items.size()));
}

// Plays until the list step has nothing to do; the number of steps that did something.
int PlayList() {
  int steps = 0;
  while (Scheduler().ListStep() == 0) {
    ++steps;
    if (steps > 100) break;
  }
  return steps;
}

// Without a card player plugged in, the scheduler's own executor plays card-mode lists: the
// records reach card 1 in list order, and a record skipped with its error does not stop them.
KVT_FORK_TEST(ListItemExecutorInScheduler, CardModeListPlaysInOrderPastASkippedRecord) {
  StartCards();
  OpenCardList({
      {SET_CONSPEED, {1}, {500}},
      {CON_PMOVE, {1}, {10}},
      {ARC_CENTER, {1, 2}, {5, 5, 90}},
      {OUTPORT_BIT, {1, 2, 1}, {}},
      {FAST_LINE2, {1, 2}, {3, 4}},
  });
  EXPECT_EQ(PlayList(), 5);
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(Scheduler().ItemInWork(), 0);
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_LOOKAHEAD_MOTION);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(ARC_CENTER));
  const std::vector<kvtsim::PacketWords> packets = Card1PacketsSince(0);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(Hex(packets[0][1]), Hex(0x40000001));
  EXPECT_EQ(packets[0][3], 10u);
  EXPECT_EQ(packets[0][38], 500u) << "the kept constant speed went with the move";
  EXPECT_EQ(Hex(packets[1][1]), Hex(0xC3000002));
  EXPECT_EQ(Hex(packets[2][1]), Hex(0x40000003));
  EXPECT_EQ(packets[2][3], 3u);
  EXPECT_EQ(packets[2][8], 4u);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// A record in work when the list is stopped is dropped with the executor's last result: nothing
// replays after the stop and the next list starts with its own first record.
KVT_FORK_TEST(ListItemExecutorInScheduler, EveryListStopForgetsTheRecordInWork) {
  StartCards();
  for (const bool sudden : {true, false}) {
    SCOPED_TRACE(sudden ? "sudden stop" : "decelerating stop");
    OpenCardList({{DELAY_TIME, {100}, {}}, {CON_PMOVE, {1}, {5}}});
    Sim().ScriptReads(kDeviceOfCard1, CARD_REG_FIFO_STATUS, {3, 3});
    EXPECT_EQ(Scheduler().ListStep(), 0);
    EXPECT_EQ(Scheduler().ListStep(), 0);
    ASSERT_EQ(Scheduler().ItemInWork(), 1) << "the dwell waits for the FIFO";
    EXPECT_EQ(Scheduler().ItemExecutor().GetLastResult(), PLAYER_BUSY);
    if (sudden) {
      Scheduler().SuddenStopList();
    } else {
      Scheduler().DecelStopList();
    }
    Sim().ClearFaults();
    EXPECT_EQ(Scheduler().ItemExecutor().GetLastResult(), PLAYER_DONE);
    EXPECT_EQ(Scheduler().ItemInWork(), 0);
    EXPECT_EQ(Scheduler().ListStep(), 1) << "nothing replays";
    EXPECT_EQ(Controller().GetDelayTicks(), 0);
    const size_t before = Card1PacketCount();
    // The sudden stop closed the list; after the decelerating one it is still open.
    EXPECT_EQ(Controller().IsListOpen(), sudden ? 0 : 1);
    OpenCardList({{CON_PMOVE, {2}, {7}}});
    EXPECT_EQ(PlayList(), 1);
    const std::vector<kvtsim::PacketWords> packets = Card1PacketsSince(before);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Hex(packets[0][1]), Hex(0x40000002));
    EXPECT_EQ(packets[0][3], 7u);
    EXPECT_EQ(Controller().GetDelayTicks(), 0) << "the dropped dwell never ran";
    Scheduler().SuddenStopList();
  }
}

}  // namespace
