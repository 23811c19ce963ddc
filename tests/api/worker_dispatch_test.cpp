// The interrupt manager's wait and dispatch against a scripted card: which status words call the
// user routine, clear the events, run the timer work and count, and the dwell countdown; the
// event decoding and clearing bit tables. Each test in a fresh process (the manager and the card
// system are the library's globals).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "api/interrupt_manager.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "platform/event.h"
#include "support/forked_test.h"

namespace {

// A card whose status words the test sets: a read answers the word and clears the timer bit, a
// write keeps only the bits written as 1 (as the card acknowledges its interrupts).
struct ScriptedCards {
  std::array<uint32_t, 5> status{};
  std::array<bool, 5> readFails{};
  int reads = 0;
  int writes = 0;
};
ScriptedCards theCards;

// An event the card raises while the worker is between its read and its clearing.
struct LateEvent {
  int card = 0;          // raised on this card
  uint32_t bits = 0;
  int afterReadOf = 0;   // right after this card's status is read (0: during the tick's work)
};
LateEvent theLateEvent;
void RaiseLateEvent() {
  if (theLateEvent.card == 0) return;
  theCards.status[theLateEvent.card] |= theLateEvent.bits;
  theLateEvent = {};
}

int ReadStatus(int card, int* status) {
  theCards.reads++;
  if (theCards.readFails[card]) return -1;
  *status = static_cast<int>(theCards.status[card]);
  theCards.status[card] &= ~ISR_STATUS_TIMER;
  if (theLateEvent.afterReadOf == card) RaiseLateEvent();
  return 0;
}
int WriteStatus(int card, int status) {
  theCards.writes++;
  theCards.status[card] &= static_cast<uint32_t>(status);
  return 0;
}

struct TickCounts {
  int listSteps = 0;
  int lookaheadSteps = 0;
  int tangentSteps = 0;
  int periodic = 0;
  int recorderTicks = 0;
  int routineCalls = 0;
};
TickCounts theCounts;
int CountListStep() { return ++theCounts.listSteps, 1; }
int CountLookahead() { return ++theCounts.lookaheadSteps, 0; }  // always more to do: 5 per pass
void CountTangent() { theCounts.tangentSteps++; }
int CountPeriodic() {
  if (theLateEvent.afterReadOf == 0) RaiseLateEvent();
  return ++theCounts.periodic, 0;
}
int CountRecorderTick() { return ++theCounts.recorderTicks, 0; }
void CountRoutine() { theCounts.routineCalls++; }

uint32_t TimerCount() {
  int n = 0;
  theCardSystem.Controller().GetTimerCount(&n);
  return static_cast<uint32_t>(n);
}

// The manager on scripted cards, with an event and the counting timer work.
void UseScriptedCards(int cards) {
  theCardSystem.SetCardCount(static_cast<int8_t>(cards));
  theCardSystem.SetAxisCount(static_cast<int8_t>(4 * cards));
  theInterruptManager.SetStatusPort({ReadStatus, WriteStatus});
  theInterruptManager.SetTimerTickSteps(
      {CountListStep, CountLookahead, CountTangent, CountPeriodic, CountRecorderTick});
  ASSERT_EQ(theInterruptManager.Enable(1, 1), 0);
  ASSERT_NE(theInterruptManager.Event(), platform::kInvalidHandle);
}

// One dispatch after the event was signalled (or not).
void DispatchOnce(bool signalled) {
  if (signalled) {
    ASSERT_TRUE(platform::SetEvent(theInterruptManager.Event()));
  }
  EXPECT_EQ(theInterruptManager.WaitAndDispatch(), 0);
}

struct DispatchCase {
  const char* name;
  bool signalled;
  int cards;
  std::array<uint32_t, 4> status;  // cards 1..4
  bool card1ReadFails;
  int routineCalls;
  int statusWrites;  // one per axis whose events were cleared
  int listSteps;
  uint32_t counted;
  std::array<uint32_t, 4> statusAfter;
};

std::string Describe(const DispatchCase& c) {
  std::ostringstream s;
  s << c.name << " (cards " << c.cards << ", status " << std::hex;
  for (int i = 0; i < c.cards; ++i) s << " 0x" << c.status[static_cast<size_t>(i)];
  s << ")";
  return s.str();
}

constexpr uint32_t kKeptBits = 0xC0800007u;  // 0-2, 23, 30, 31 survive a clearing of every axis

const DispatchCase kDispatchCases[] = {
    {"time-out", false, 1, {0x10}, false, 0, 0, 0, 0, {0x10}},
    {"timer only", true, 1, {0x1}, false, 0, 0, 30, 1, {0x0}},
    {"nothing (collapsed)", true, 1, {0x0}, false, 0, 0, 0, 1, {0x0}},
    {"channel 1 event", true, 1, {0x10}, false, 1, 4, 0, 1, {0x0}},
    {"timer and channel 3 event", true, 1, {0x40001}, false, 1, 4, 30, 1, {0x0}},
    {"bit 31 alone is an event", true, 1, {0x80000000u}, false, 1, 4, 0, 1, {0x80000000u}},
    {"bit 31 and timer", true, 1, {0x80000001u}, false, 1, 4, 30, 1, {0x80000000u}},
    {"every bit", true, 1, {0xFFFFFFFFu}, false, 1, 4, 30, 1, {kKeptBits & ~ISR_STATUS_TIMER}},
    {"failed read counts as 0", true, 1, {0x11}, true, 0, 0, 0, 1, {0x11}},
    {"card 2 event only", true, 2, {0x1, 0x800}, false, 1, 8, 30, 1, {0x0, 0x0}},
    {"card 2 bit 31", true, 2, {0x0, 0x80000000u}, false, 1, 8, 0, 1, {0x0, 0x80000000u}},
    {"two cards, no event: cleared all the same", true, 2, {0x1, 0x0}, false, 0, 8, 30, 1, {0x0, 0x0}},
    {"events on both cards: one call", true, 2, {0x10, 0x800}, false, 1, 8, 0, 1, {0x0, 0x0}},
    {"cards 2 and 3: one call each", true, 3, {0x1, 0x800, 0x40000}, false, 2, 12, 30, 1, {0x0, 0x0, 0x0}},
    {"card 2 timer bit is no event", true, 2, {0x0, 0x1}, false, 0, 8, 0, 1, {0x0, 0x0}},
};

TEST(WaitAndDispatch, StatusWordsGiveRoutineCallsClearingAndTimerWork) {
  for (const DispatchCase& c : kDispatchCases) {
    kvttest::RunForked([&c] {
      UseScriptedCards(c.cards);
      theInterruptManager.SetRoutine(CountRoutine);
      for (int card = 1; card <= 4; ++card) theCards.status[card] = c.status[static_cast<size_t>(card - 1)];
      theCards.readFails[1] = c.card1ReadFails;
      DispatchOnce(c.signalled);
      const std::string what = Describe(c);
      EXPECT_EQ(theCounts.routineCalls, c.routineCalls) << what;
      EXPECT_EQ(theCards.writes, c.statusWrites) << what;
      EXPECT_EQ(theCounts.listSteps, c.listSteps) << what;
      const int timerTicks = c.listSteps > 0 ? 1 : 0;
      EXPECT_EQ(theCounts.lookaheadSteps, 5 * c.listSteps) << what;
      EXPECT_EQ(theCounts.tangentSteps, c.listSteps) << what;
      EXPECT_EQ(theCounts.periodic, timerTicks) << what;
      EXPECT_EQ(theCounts.recorderTicks, timerTicks) << what;
      EXPECT_EQ(TimerCount(), c.counted) << what;
      for (int card = 1; card <= c.cards; ++card) {
        EXPECT_EQ(theCards.status[card], c.statusAfter[static_cast<size_t>(card - 1)]) << what << " card " << card;
      }
    });
  }
}

// Without a routine the events are cleared all the same.
KVT_FORK_TEST(WaitAndDispatch, EventsWithoutARoutineAreCleared) {
  UseScriptedCards(1);
  theCards.status[1] = 0x3F0;
  DispatchOnce(true);
  EXPECT_EQ(theCards.writes, 4);
  EXPECT_EQ(theCards.status[1], 0u);
}

// Without an event (before Enable) the wait fails at once and nothing runs.
KVT_FORK_TEST(WaitAndDispatch, NoEventNoWork) {
  theCardSystem.SetCardCount(1);
  theCardSystem.SetAxisCount(4);
  theInterruptManager.SetStatusPort({ReadStatus, WriteStatus});
  EXPECT_EQ(theInterruptManager.WaitAndDispatch(), -1);
  EXPECT_EQ(theCards.reads, 0);
  EXPECT_EQ(TimerCount(), 0u);
}

// A dwell of 3 ticks: the next three timer interrupts count it down (3, 2, 1 -> 2, 1, 0) without
// list work, the fourth feeds the list again; the services and the recorder tick run on each.
KVT_FORK_TEST(WaitAndDispatch, DwellOfThreeTicksHoldsBackOnlyTheListWork) {
  UseScriptedCards(1);
  CCardController& controller = theCardSystem.Controller();
  controller.SetDelayTicks(3);
  for (int tick = 1; tick <= 3; ++tick) {
    theCards.status[1] = ISR_STATUS_TIMER;
    DispatchOnce(true);
    EXPECT_EQ(controller.GetDelayTicks(), 3 - tick) << "tick " << tick;
    EXPECT_EQ(theCounts.listSteps, 0) << "tick " << tick;
    EXPECT_EQ(theCounts.lookaheadSteps + theCounts.tangentSteps, 0) << "tick " << tick;
    EXPECT_EQ(theCounts.periodic, tick) << "tick " << tick;
    EXPECT_EQ(theCounts.recorderTicks, tick) << "tick " << tick;
  }
  theCards.status[1] = ISR_STATUS_TIMER;
  DispatchOnce(true);
  EXPECT_EQ(theCounts.listSteps, 30);
  EXPECT_EQ(controller.GetDelayTicks(), 0);
  EXPECT_EQ(TimerCount(), 4u);
}

// Interrupts that arrive while the worker is busy collapse into one signal and one count.
KVT_FORK_TEST(WaitAndDispatch, CollapsedSignalsCountOnce) {
  UseScriptedCards(1);
  theCards.status[1] = ISR_STATUS_TIMER;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::SetEvent(theInterruptManager.Event()));
  EXPECT_EQ(theInterruptManager.WaitAndDispatch(), 0);
  EXPECT_EQ(theInterruptManager.WaitAndDispatch(), 0);  // times out
  EXPECT_EQ(TimerCount(), 1u);
  EXPECT_EQ(theCounts.listSteps, 30);
}

// An axis that stops while the worker does the tick's work, or while it reads another card, keeps
// its event: the pass clears only what it read, and the next pass calls the routine for it.
KVT_FORK_TEST(WaitAndDispatch, EventsRaisedAfterTheReadWaitForTheNextPass) {
  struct Case {
    const char* when;
    int cards;
    uint32_t card1;  // card 1's status at the pass
    LateEvent late;
  };
  const Case cases[] = {
      {"during the tick's work", 1, ISR_STATUS_TIMER, {1, 0x10, 0}},
      {"during the tick's work, two cards", 2, ISR_STATUS_TIMER, {1, 0x800, 0}},
      {"during the tick's work, after an event", 1, ISR_STATUS_TIMER | 0x10, {1, 0x40000, 0}},
      {"on card 1 while card 2 is read", 2, ISR_STATUS_TIMER, {1, 1u << 24, 2}},
      {"on card 2 after its read", 2, ISR_STATUS_TIMER, {2, 0x10, 2}},
  };
  for (const Case& c : cases) {
    kvttest::RunForked([&c] {
      UseScriptedCards(c.cards);
      theInterruptManager.SetRoutine(CountRoutine);
      theCards.status[1] = c.card1;
      theLateEvent = c.late;
      const int callsBefore = CInterruptManager::HasAxisEvent(c.card1) ? 1 : 0;
      DispatchOnce(true);
      EXPECT_EQ(theCounts.routineCalls, callsBefore) << c.when;
      EXPECT_EQ(theCards.status[c.late.card], c.late.bits) << c.when << ": the late event was cleared";
      theCards.status[1] |= ISR_STATUS_TIMER;
      DispatchOnce(true);
      EXPECT_EQ(theCounts.routineCalls, callsBefore + 1) << c.when << ": no call for the late event";
      EXPECT_EQ(theCards.status[c.late.card], 0u) << c.when;
    });
  }
}

// --- Bit tables -----------------------------------------------------------------------------

struct DecodeCase {
  int channel;
  uint32_t status;
  int event;
};
const DecodeCase kDecodeCases[] = {
    {1, 0x3F0, 0x3F},        {1, 1u << 1, 0x80},      {1, 1u << 29, 0x40},  {1, 0x8, 0},
    {2, 0x1F800, 0x3F},      {2, 1u << 2, 0x80},      {2, 1u << 1, 0},      {2, 1u << 10, 0},
    {3, 0x7C0000, 0x1F},     {3, 1u << 23, 0},        {3, (1u << 29) | (1u << 18), 0x41},
    {4, 0x1F000000, 0x1F},   {4, 1u << 29, 0x40},     {4, 0x7, 0},
    {1, 0xFFFFFFFFu, 0xFF},  {2, 0xFFFFFFFFu, 0xFF},  {3, 0xFFFFFFFFu, 0x5F}, {4, 0xFFFFFFFFu, 0x5F},
};

TEST(InterruptBits, EventByteOfEachChannel) {
  for (const DecodeCase& c : kDecodeCases) {
    EXPECT_EQ(CInterruptManager::DecodeEvent(c.status, c.channel), c.event)
        << "channel " << c.channel << " status 0x" << std::hex << c.status;
  }
}

struct ClearCase {
  int channel;
  uint32_t status;
  int value;
  uint32_t result;
};
const ClearCase kClearCases[] = {
    // value 0 clears the channel's listed bits and bit 29.
    {1, 0xFFFFFFFFu, 0, ~(0x3F8u | (1u << 29))},
    {2, 0xFFFFFFFFu, 0, ~(0x1FC00u | (1u << 6) | (1u << 29))},
    {3, 0xFFFFFFFFu, 0, ~(0x7E0000u | (1u << 29))},
    {4, 0xFFFFFFFFu, 0, ~(0x1F000000u | (1u << 20) | (1u << 29))},
    // A bit stays only where its value bit is 1; bit 3 / 10 / 17 have none, bit 5 (channel 1)
    // and bit 6 (channel 2) need value bits 11 and 12 as well.
    {1, 0xFFFFFFFFu, 0xFF, ~((1u << 3) | (1u << 5))},
    {1, 0xFFFFFFFFu, 0xFF | (1 << 11), ~(1u << 3)},
    {2, 0xFFFFFFFFu, 0xFF, ~((1u << 10) | (1u << 6))},
    {2, 0xFFFFFFFFu, 0xFF | (1 << 12), ~(1u << 10)},
    {3, 0xFFFFFFFFu, 0xFF, ~(1u << 17)},
    {4, 0xFFFFFFFFu, 0xFF, ~(1u << 20)},
    {1, 0xFFFFFFFFu, 0x7F, ~((1u << 3) | (1u << 5) | (1u << 29))},
    {1, 0x1, 0, 0x1},
};

TEST(InterruptBits, ClearEventsOfEachChannel) {
  for (const ClearCase& c : kClearCases) {
    EXPECT_EQ(CInterruptManager::ClearedStatus(c.status, c.channel, c.value), c.result)
        << "channel " << c.channel << " status 0x" << std::hex << c.status << " value 0x" << c.value;
  }
}

TEST(InterruptBits, ClearingEveryChannelKeepsOnlyBits0To2_23_30_31) {
  uint32_t s = 0xFFFFFFFFu;
  for (int channel = 1; channel <= 4; ++channel) s = CInterruptManager::ClearedStatus(s, channel, 0);
  EXPECT_EQ(s, kKeptBits);
}

TEST(InterruptBits, AnAxisEventIsAnyBitButTheTimer) {
  EXPECT_FALSE(CInterruptManager::HasAxisEvent(0));
  EXPECT_FALSE(CInterruptManager::HasAxisEvent(ISR_STATUS_TIMER));
  for (int bit = 1; bit < 32; ++bit) EXPECT_TRUE(CInterruptManager::HasAxisEvent(1u << bit)) << "bit " << bit;
}

}  // namespace
