// Interrupts under the virtual clock: the status word and its decoding, acknowledgement by read
// and AND-write, the gating of the card's line, the timer's cadence, the worker in lockstep
// with the ticks, slow delivery, and signals lost to a closed event.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "sim_client.h"
#include "sim_interrupts_support.h"
#include "support/forked_test.h"

namespace {

using irqtest::kMs;
using irqtest::kTimerPeriod;
using simtest::Client;

// The worker in the support header reads and clears card 1 by a literal number, so the worker
// tests hold only while this is 1.
constexpr uint32_t kDev = 1;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// A wait of 0 ms polls the event. The events here are auto-reset, so a true answer also consumes
// the signal, and a second call is false until the card signals again.
bool Signalled(platform::Handle event) { return platform::WaitForEvent(event, 0) == platform::WaitResult::Signalled; }

// A short constant-speed move of a channel: it ends within the next millisecond.
void ShortMove(Client& c, int channel) {
  // 8000 x 1007 / 1 is 8,056,000 pulses a second, so ten pulses take 42 clocks. The move goes
  // through the helper that puts the done-source enables and mode bit 20 back, since setting up a
  // move writes 0 to the done source and would drop the selection under test.
  irqtest::MoveKeepingSelection(c, kDev, channel, {.pulses = 10, .start = 8000, .range = 1});
}

KVT_FORK_TEST(SimInterrupts, EachEventHasItsStatusBitAndDecodesAsTheLibraryReadsIt) {
  Client c;
  ASSERT_TRUE(c.Open());
  struct Row {
    int channel;
    int event;
    int bit;  // -1: the channel has no such event
  };
  std::vector<Row> rows;
  // Status bit of event 0 for channels 1 to 4, the same positions EventByte shifts down from.
  const int firstBit[] = {4, 11, 18, 24};
  for (int ch = 1; ch <= 4; ++ch)
    for (int b = 0; b <= 6; ++b) {
      const int fieldSize = ch <= 2 ? 6 : 5;
      // Events 0 to 5 count up from the channel's first bit while its field lasts, and event 6 is
      // bit 29 for all four channels. So channel 2, event 3 gives 11 + 3 = 14, while channel 3,
      // event 5 lies past a five-bit field and gives -1.
      rows.push_back({ch, b, b == 6 ? 29 : b < fieldSize ? firstBit[ch - 1] + b : -1});
    }
  for (const Row& row : rows) {
    const std::string where = "channel " + std::to_string(row.channel) + ", event " + std::to_string(row.event);
    // The selection has to stand before the flag is raised, because an event enters at the
    // raising. It also clears the enables of the other three channels, so a row sees its own event
    // alone.
    irqtest::SelectEvent(c, kDev, row.channel, row.event);
    Sim().Card(kDev).Channel(row.channel).RaiseDoneFlags(1u << row.event);
    const uint32_t status = Sim().Card(kDev).InterruptStatus();
    if (row.bit < 0) {
      EXPECT_EQ(status, 0u) << where;
      // Nothing entered the status word, so the next row already starts from 0 without the
      // clearing below.
      continue;
    }
    EXPECT_EQ(status, 1u << row.bit) << where;
    for (int ch = 1; ch <= 4; ++ch) {
      const uint32_t expected = ch == row.channel || row.event == 6 ? 1u << row.event : 0;
      // Bit 29 carries no channel, so event 6 decodes as 0x40 for all four, while the other events
      // decode for their own channel alone. The status can be read four times in this loop because
      // a read takes away the timer bit and leaves the axis bits standing.
      EXPECT_EQ(irqtest::EventByte(ch, irqtest::ReadStatus(c, kDev).value_or(0)), expected)
          << where << ", decoded for channel " << ch;
    }
    irqtest::ClearAllEvents(c, kDev);
    EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 0u) << where << ": the library's clearing leaves nothing";
  }

  // The axis-stopped event (factor bit 0) from the end of a real move, on each channel.
  for (int ch = 1; ch <= 4; ++ch) {
    irqtest::SelectEvent(c, kDev, ch, 0);
    // The rows above left flag 0 raised on this channel. The start clears it, so the end of the
    // move raises it afresh and counts as a new event.
    ShortMove(c, ch);
    Sim().Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 1u << firstBit[ch - 1]) << "channel " << ch;
    EXPECT_EQ(irqtest::EventByte(ch, Sim().Card(kDev).InterruptStatus()), 1u) << "get_isr_event reads 1";
    // Without this the next channel's status would still hold this channel's bit and the exact
    // comparison would fail.
    irqtest::ClearAllEvents(c, kDev);
  }
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// Each cause runs in a forked process of its own, so a limit or alarm set by one row, and the
// clock it advanced, do not reach the next.
TEST(SimInterrupts, TheCardsOwnStopsRaiseTheEventsOfTheirCauses) {
  const struct {
    const char* name;
    int event;      // factor bit: the done-source flag of the cause
    int direction;  // of the move stopped
    // The causes capture nothing, which lets the lambdas convert to plain function pointers; kDev
    // and Sim() are visible at namespace scope.
    void (*cause)();
  } rows[] = {
      {"positive limit", 2, +1, [] { Sim().Axis(1).SetLimit(+1, true); }},
      {"negative limit", 3, -1, [] { Sim().Axis(1).SetLimit(-1, true); }},
      {"alarm", 1, +1, [] { Sim().Card(kDev).SetAlarm(true); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kvttest::RunForked([&] {
      Client c;
      ASSERT_TRUE(c.Open());
      const platform::Handle event = platform::CreateAutoResetEvent();
      // The event is registered before the line is enabled, because a line raised with no event
      // registered counts as a lost signal.
      ASSERT_TRUE(irqtest::RegisterEvent(c, event));
      irqtest::EnableLine(c, kDev, true);
      irqtest::SelectEvent(c, kDev, 1, row.event);
      const uint32_t mode = simtest::kModeConVelocity | (row.direction < 0 ? simtest::kModeNegative : 0);
      // 0x7FFFFFFF pulses at 4000 x 1007 / 100 = 40,280 a second would last over 14 hours, so
      // within this test only the row's cause can end the move.
      irqtest::MoveKeepingSelection(c, kDev, 1, {.pulses = 0x7FFFFFFF, .start = 4000, .range = 100, .mode = mode});
      Sim().Advance(std::chrono::milliseconds(1));
      ASSERT_FALSE(Signalled(event)) << "moving: nothing yet";
      row.cause();
      EXPECT_EQ(Sim().Axis(1).State(), kvtsim::Motion::Idle);
      // Channel 1's events begin at bit 4: the positive limit gives bit 6, the negative limit bit
      // 7 and the alarm bit 5. No clock passes between the cause and these checks, so the stop and
      // its event must come within the hook's own call.
      EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 1u << (4 + row.event)) << "the cause alone: its flag 0 is not selected";
      EXPECT_EQ(irqtest::EventByte(1, Sim().Card(kDev).InterruptStatus()), 1u << row.event);
      EXPECT_TRUE(Signalled(event)) << "signalled by the hook's own change";
      platform::CloseHandle(event);
    });
  }
}

KVT_FORK_TEST(SimInterrupts, AnEventEntersOnlyWhenTheCardTheChannelAndItsFactorSelectIt) {
  Client c;
  ASSERT_TRUE(c.Open());
  for (int row = 0; row < 8; ++row) {
    // The three low bits of the row number are the three switches, which covers all eight
    // combinations. Row 5 (binary 101) has bit 5 and the enable but no mode bit, so nothing may
    // enter; row 7 alone has all three.
    const bool axisEvents = row & 1, modeBit = row & 2, enable = row & 4;
    const std::string where = "INT_CONFIG bit 5 " + std::to_string(axisEvents) + ", mode bit 20 " +
                              std::to_string(modeBit) + ", done-source bit 9 " + std::to_string(enable);
    irqtest::WriteBits(c, kDev, irqtest::kIntConfig, irqtest::kConfigAxisEvents, axisEvents);
    irqtest::WriteBits(c, kDev, 56, irqtest::kModeFactor, modeBit);  // channel 1's mode
    irqtest::WriteBits(c, kDev, simtest::kDoneSource, 1u << 9, enable);
    ShortMove(c, 1);
    Sim().Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), axisEvents && modeBit && enable ? 1u << 4 : 0u) << where;
    // A write ANDs the status, so 0 empties it for the next row.
    irqtest::WriteStatus(c, kDev, 0);
  }
  // An event is the raising of its flag: selecting it later, while the flag stands, adds nothing.
  ShortMove(c, 2);
  Sim().Advance(std::chrono::milliseconds(1));
  // Row 7 left INT_CONFIG bit 5 set, so channel 2's own selection was all that was missing when
  // its flag went up.
  irqtest::SelectEvent(c, kDev, 2, 0);
  Sim().Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 0u);
}

KVT_FORK_TEST(SimInterrupts, TheReadAcknowledgesTheTimerBitAndAWriteKeepsOnlyTheBitsWrittenAsOne) {
  Client c;
  ASSERT_TRUE(c.Open());
  Sim().Card(kDev).InjectInterruptBits(0x00000FF1);
  // The read returns the word as it stood and then drops bit 0, which is why the next read gives
  // 0xFF0.
  EXPECT_EQ(irqtest::ReadStatus(c, kDev), 0xFF1u);
  EXPECT_EQ(irqtest::ReadStatus(c, kDev), 0xFF0u) << "each tick is seen by one read";
  ASSERT_TRUE(irqtest::WriteStatus(c, kDev, 0xFFFFFFFF));
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 0xFF0u) << "a write never sets a bit";
  ASSERT_TRUE(irqtest::WriteStatus(c, kDev, 0x0000F0F1));
  // 0xFF0 AND 0xF0F1 is 0x0F0: bits 8 to 11 were written as 0 and go, while bits 0 and 12 to 15
  // were written as 1 but were not set and stay 0.
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 0x0F0u);

  // The worker's clearing of every axis keeps bits 0, 1, 2, 23, 30 and 31 as they stand.
  Sim().Card(kDev).InjectInterruptBits(0xFFFFFFFF);
  irqtest::ReadStatus(c, kDev);  // takes the timer bit
  irqtest::ClearAllEvents(c, kDev);
  // The read leaves 0xFFFFFFFE. Channel 1 then clears bits 3 to 9 and 29, channel 2 bits 10 to 16,
  // channel 3 bits 17 to 22, and channel 4 bits 20 and 24 to 28. Bits 1, 2, 23, 30 and 31 remain.
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 0xC0800006u);

  // A tick between a read and the write back: a write with bit 0 clear drops it.
  irqtest::WriteStatus(c, kDev, 0);
  ASSERT_TRUE(irqtest::SetTimer(c, kDev, kTimerPeriod));
  Sim().AdvanceClocks(kTimerPeriod);
  const uint32_t read = irqtest::ReadStatus(c, kDev).value_or(0);
  EXPECT_EQ(read, irqtest::kTimerBit);
  Sim().AdvanceClocks(kTimerPeriod);
  // The first tick's bit was taken by the read, so the bit standing now belongs to the second
  // tick. It survives because the value read still has bit 0 set.
  irqtest::WriteStatus(c, kDev, read);
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), irqtest::kTimerBit) << "written as 1: kept";
  irqtest::WriteStatus(c, kDev, read & ~irqtest::kTimerBit);
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 0u) << "written as 0: gone";
  EXPECT_EQ(Sim().Card(kDev).TimerTicks(), 2u);
}

// The status word and the line are separate: a bit enters the word whatever the line's two gates
// say, and the gates decide only whether the registered event is signalled.
KVT_FORK_TEST(SimInterrupts, TheLineIsGatedByControlBit10AndIntConfigBit6) {
  Client c;
  ASSERT_TRUE(c.Open());
  const platform::Handle event = platform::CreateAutoResetEvent();
  ASSERT_TRUE(irqtest::RegisterEvent(c, event));
  // The order matters, since the row number divided by 8 picks the kind. Row 11 is 8 + 3: an axis
  // stop with both line gates open but bit 5 clear, so nothing enters and nothing is signalled.
  enum Kind { Tick, AxisStop, Injected };
  const char* kKindNames[] = {"timer tick", "axis stop", "injected bit"};
  for (int row = 0; row < 24; ++row) {
    const bool line = row & 1, enable = row & 2, axisEvents = row & 4;
    const Kind kind = static_cast<Kind>(row / 8);
    const std::string where = std::string(kKindNames[kind]) + " with CONTROL bit 10 " + std::to_string(line) +
                              ", INT_CONFIG bit 6 " + std::to_string(enable) + ", bit 5 " + std::to_string(axisEvents);
    // This sets INT_CONFIG bit 5 again, so it has to come before the row's own choice for that bit
    // is written.
    irqtest::SelectEvent(c, kDev, 1, 0);
    irqtest::WriteBits(c, kDev, irqtest::kIntConfig, irqtest::kConfigAxisEvents, axisEvents);
    irqtest::WriteBits(c, kDev, irqtest::kIntConfig, irqtest::kConfigEnable, enable);
    irqtest::WriteBits(c, kDev, irqtest::kControl, irqtest::kControlLine, line);
    const uint64_t sent = Sim().Card(kDev).SignalsSent();
    uint32_t bit = 0;
    switch (kind) {
      case Tick:
        irqtest::SetTimer(c, kDev, kTimerPeriod);
        Sim().AdvanceClocks(kTimerPeriod);
        // The timer must be off before the other kinds run: their 1 ms is 33,300 clocks, longer
        // than one period of 33,000, and a tick would add bit 0 to the status.
        irqtest::SetTimer(c, kDev, 0);
        bit = irqtest::kTimerBit;
        break;
      case AxisStop:
        ShortMove(c, 1);
        Sim().Advance(std::chrono::milliseconds(1));
        bit = 1u << 4;
        break;
      case Injected:
        Sim().Card(kDev).InjectInterruptBits(1u << 20);
        bit = 1u << 20;
        break;
    }
    // Bit 5 gates the axis events alone; ticks and injected bits enter without it.
    const bool entered = kind != AxisStop || axisEvents;
    const bool signal = line && enable && entered;
    EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), entered ? bit : 0u) << where;
    EXPECT_EQ(Sim().Card(kDev).SignalsSent() - sent, signal ? 1u : 0u) << where;
    // The check also consumes the signal, so the next row starts with the event unset.
    EXPECT_EQ(Signalled(event), signal) << where;
    irqtest::WriteStatus(c, kDev, 0);
  }
  EXPECT_EQ(Sim().Card(kDev).SignalsLost(), 0u);

  // The line raised with no event registered: a lost signal.
  irqtest::RegisterEvent(c, 0);
  // The last row left both line gates open, so this bit raises the line and finds no event to
  // signal.
  Sim().Card(kDev).InjectInterruptBits(1u << 20);
  EXPECT_EQ(Sim().Card(kDev).SignalsLost(), 1u);
  EXPECT_FALSE(Signalled(event));
  platform::CloseHandle(event);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// Clock of each wake of a worker-like thread woken by every tick from clock 0: the tick's,
// except where the tick fell into the 1 ms sleep after every hundredth pass, whose end then
// finds the event set.
std::vector<uint64_t> LockstepClocks(int passes) {
  std::vector<uint64_t> clocks;
  uint64_t sleepEnd = 0;
  for (int k = 1; k <= passes; ++k) {
    // Tick 100 wakes at 3,300,000 and the sleep ends at 3,333,300. Tick 101 falls at 3,333,000, so
    // its wake moves to the end of the sleep; tick 102 at 3,366,000 is on time again.
    const uint64_t t = std::max<uint64_t>(static_cast<uint64_t>(k) * kTimerPeriod, sleepEnd);
    clocks.push_back(t);
    if (k % 100 == 0) sleepEnd = t + kMs;
  }
  return clocks;
}

KVT_FORK_TEST(SimInterrupts, AWorkerRunsInLockstepWithTheTimer1009TicksASecond) {
  Client c;
  ASSERT_TRUE(c.Open());
  // Declared after the client it borrows, so it is destroyed first and its thread has ended before
  // the client goes.
  irqtest::WorkerLike worker(c);
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(irqtest::StartInterrupts(c, kDev, worker.Event()));
  // The worker gets to its wait while the clock still stands at 0, so the first tick finds it
  // waiting.
  Sim().Settle();
  ASSERT_TRUE(worker.Wakes().empty());

  Sim().Advance(std::chrono::seconds(1));
  EXPECT_EQ(Sim().NowClocks(), 33300000u);
  EXPECT_EQ(Sim().Card(kDev).TimerTicks(), 1009u) << "33,300,000 / 33,000 ticks";
  EXPECT_EQ(Sim().Card(kDev).SignalsSent(), 1009u);
  const std::vector<irqtest::WorkerLike::Wake> wakes = worker.Wakes();
  // The worker's 5 ms wait is 166,500 clocks, about five tick periods, so a tick ends each wait
  // long before it can time out.
  ASSERT_EQ(wakes.size(), 1009u) << "one pass per tick, and no time-out";
  const std::vector<uint64_t> expected = LockstepClocks(1009);
  for (size_t i = 0; i < wakes.size(); ++i) {
    ASSERT_TRUE(wakes[i].signalled) << "pass " << i + 1;
    ASSERT_EQ(wakes[i].clock, expected[i]) << "pass " << i + 1;
    ASSERT_EQ(wakes[i].status, irqtest::kTimerBit) << "pass " << i + 1 << " sees its tick alone";
  }
  EXPECT_EQ(wakes[100].clock, 101 * kTimerPeriod + (kMs - kTimerPeriod)) << "tick 101 came during the sleep";
  worker.Stop();
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimInterrupts, AnAxisStopBetweenTicksWakesTheWorkerAtItsOwnClock) {
  Client c;
  ASSERT_TRUE(c.Open());
  irqtest::WorkerLike worker(c);
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(irqtest::StartInterrupts(c, kDev, worker.Event()));
  irqtest::SelectEvent(c, kDev, 2, 0);
  // The move ends near clock 826,714, between tick 25 at 825,000 and tick 26 at 858,000.
  irqtest::MoveKeepingSelection(c, kDev, 2, {.pulses = 1000, .start = 4000, .range = 100});  // about 24.8 ms
  Sim().Advance(std::chrono::milliseconds(50));

  const uint64_t end = Sim().Axis(2).Stops().back().clock;
  // A stop on a tick's own clock would share that tick's wake and spoil the count of 51 below.
  ASSERT_NE(end % kTimerPeriod, 0u);
  const std::vector<irqtest::WorkerLike::Wake> wakes = worker.Wakes();
  ASSERT_EQ(wakes.size(), 50u + 1) << "50 ticks and the stop";
  int events = 0;
  for (const auto& w : wakes) {
    EXPECT_TRUE(w.signalled);
    if (w.clock == end) {
      ++events;
      // This status is greater than 1, so the worker goes on to clear the axis events; a tick
      // alone reads as 1 and skips that.
      EXPECT_EQ(w.status, 1u << 11) << "channel 2's axis-stopped event, no tick";
    } else {
      EXPECT_EQ(w.clock % kTimerPeriod, 0u);
      EXPECT_EQ(w.status, irqtest::kTimerBit);
    }
  }
  EXPECT_EQ(events, 1);
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus(), 0u) << "the worker cleared the event";
  worker.Stop();
}

KVT_FORK_TEST(SimInterrupts, SlowDeliverySignalsEveryHundredthTickAndTheOthersStillTick) {
  Client c;
  ASSERT_TRUE(c.Open());
  Sim().SetTimerDelivery(100);
  irqtest::WorkerLike worker(c);
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(irqtest::StartInterrupts(c, kDev, worker.Event()));
  Sim().Advance(std::chrono::seconds(1));

  EXPECT_EQ(Sim().Card(kDev).TimerTicks(), 1009u);
  // Ticks 100, 200 and so on to 1000 are delivered; the last nine of the 1009 do not reach another
  // hundredth.
  EXPECT_EQ(Sim().Card(kDev).SignalsSent(), 10u);
  std::vector<uint64_t> signalledAt;
  size_t timeouts = 0;
  for (const auto& w : worker.Wakes()) {
    if (!w.signalled) {
      ++timeouts;
      continue;
    }
    signalledAt.push_back(w.clock);
    EXPECT_EQ(w.status, irqtest::kTimerBit) << "at clock " << w.clock;
  }
  std::vector<uint64_t> expected;
  for (uint64_t k = 1; k <= 10; ++k) expected.push_back(k * 100 * kTimerPeriod);
  EXPECT_EQ(signalledAt, expected);
  // Signals come 3,300,000 clocks apart, which leaves room for 19 waits of 166,500 clocks to time
  // out before each one.
  EXPECT_GT(timeouts, 0u) << "between the signals the worker's waits time out";
  worker.Stop();
}

KVT_FORK_TEST(SimInterrupts, RunUntilSeesEveryTick) {
  Client c;
  ASSERT_TRUE(c.Open());
  ASSERT_TRUE(irqtest::SetTimer(c, kDev, kTimerPeriod));
  for (uint32_t every : {1u, 100u}) {
    Sim().SetTimerDelivery(every);
    const uint64_t ticks = Sim().Card(kDev).TimerTicks();
    ASSERT_TRUE(Sim().RunUntil([&] { return Sim().Card(kDev).TimerTicks() == ticks + 5; }, std::chrono::seconds(1)));
    // The timer was set at clock 0, so tick n falls at n x 33,000: the two rounds end at 165,000
    // and 330,000. The second shows that sparse delivery does not carry the run past the tick it
    // waits for.
    EXPECT_EQ(Sim().NowClocks(), (ticks + 5) * kTimerPeriod) << "delivery every " << every;
  }
}

KVT_FORK_TEST(SimInterrupts, SignalsToAClosedEventAreCountedLostAndReachNoOtherEvent) {
  Client c;
  ASSERT_TRUE(c.Open());
  const platform::Handle first = platform::CreateAutoResetEvent();
  ASSERT_TRUE(irqtest::StartInterrupts(c, kDev, first));
  const kvtsim::CardView card = Sim().Card(kDev);
  // 10 ms is 333,000 clocks: ten ticks and 3,000 clocks over. Even after four such steps the
  // excess is 12,000, less than a period, so each step holds exactly ten ticks.
  Sim().Advance(std::chrono::milliseconds(10));
  EXPECT_EQ(card.SignalsSent(), 10u);
  EXPECT_EQ(card.SignalsLost(), 0u);

  // Closed as the library's unload closes it, while the card still ticks.
  ASSERT_TRUE(platform::CloseHandle(first));
  // Created straight after the close, when a handle table that handed out the same value again
  // would let the card's stale handle signal this event.
  const platform::Handle other = platform::CreateAutoResetEvent();
  Sim().Advance(std::chrono::milliseconds(10));
  EXPECT_EQ(card.SignalsSent(), 10u);
  EXPECT_EQ(card.SignalsLost(), 10u);
  EXPECT_FALSE(Signalled(other)) << "a stale handle names no other event";

  ASSERT_TRUE(irqtest::RegisterEvent(c, other));
  Sim().Advance(std::chrono::milliseconds(10));
  EXPECT_EQ(card.SignalsSent(), 20u);
  EXPECT_TRUE(Signalled(other));

  ASSERT_TRUE(irqtest::RegisterEvent(c, 0));  // unregistered
  Sim().Advance(std::chrono::milliseconds(10));
  EXPECT_EQ(card.SignalsLost(), 20u);
  // Each tick was either sent or lost: 20 and 20.
  EXPECT_EQ(card.TimerTicks(), 40u);
  platform::CloseHandle(other);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimInterrupts, EveryCardRaisesTheOneEventAndCountsItsOwnSignals) {
  Client c;
  ASSERT_TRUE(c.Open());
  ASSERT_EQ(Sim().CardCount(), 2);
  const platform::Handle event = platform::CreateAutoResetEvent();
  // The registration names no card, so one event serves both, and a waiter has to read each card's
  // status to learn which one raised it.
  ASSERT_TRUE(irqtest::RegisterEvent(c, event));
  irqtest::EnableLine(c, 1, true);
  irqtest::EnableLine(c, 2, true);
  Sim().Card(2).InjectInterruptBits(1u << 11);
  EXPECT_TRUE(Signalled(event));
  EXPECT_EQ(Sim().Card(2).SignalsSent(), 1u);
  EXPECT_EQ(Sim().Card(1).SignalsSent(), 0u);
  EXPECT_EQ(irqtest::ReadStatus(c, 1), 0u);
  EXPECT_EQ(irqtest::ReadStatus(c, 2), 1u << 11);
  irqtest::EnableLine(c, 2, false);
  Sim().Card(2).InjectInterruptBits(1u << 12);
  EXPECT_FALSE(Signalled(event)) << "card 2's line is off";
  // Bit 11 is still there because reading acknowledges the timer bit alone, and bit 12 entered
  // although the line was off.
  EXPECT_EQ(Sim().Card(2).InterruptStatus(), (1u << 11) | (1u << 12));
  platform::CloseHandle(event);
}

}  // namespace
