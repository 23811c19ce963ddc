// The simulated card's outputs and services under the virtual clock, driven by raw register
// writes: output command words and their history, the watchdog's countdown, reloads and expiry,
// the PWM registers and state, the command counter, and the bounded host port space.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "sim_interrupts_support.h"
#include "support/forked_test.h"

namespace {

using irqtest::kControl;
using irqtest::kMs;
using simtest::Client;

constexpr uint32_t kDev = 1;
constexpr uint32_t kOutputs = 520;
constexpr uint32_t kWatchdogTime = 532;
constexpr uint32_t kCmdCounter = 552;
constexpr uint32_t kPwmPeriod = 556;
constexpr uint32_t kPwmHigh = 560;
constexpr uint32_t kFifoStatus = 1012;
// Bits 8 and 9 of the control register. The watchdog runs only while both are set.
constexpr uint32_t kWatchdogBits = 3u << 8;
constexpr uint32_t kWatchdogExpired = 1u << 22;
constexpr uint32_t kPwmBits = 3u << 26;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// A failed read gives 0xDEADBEEF, so it cannot pass for the 0 that the command counter test first
// expects.
uint32_t Read(Client& c, uint32_t offset) { return c.ReadRegister(kDev, offset).value_or(0xDEADBEEF); }

// A failed assertion returns from this helper only; the calling test body still runs on.
void Open(Client& c) { ASSERT_TRUE(c.Open()) << "KVT6430_SIM must give a card under the virtual clock"; }

// A continuous move does not end by itself, so a stop found later on this channel must come from
// what the test does.
void StartVelocity(Client& c, int ch) {
  c.Move(kDev, ch, {.pulses = 0x7FFFFFFF, .start = 2048, .range = 1, .mode = simtest::kModeConVelocity});
}

// ---- Outputs ---------------------------------------------------------------------------------

struct OutputCase {
  const char* name;
  uint32_t word;
  // The low 24 bits, where a 1 is an output that is off. The cases run in order on one card, so
  // this value also depends on the row before.
  uint32_t outputs;  // after it
};

KVT_FORK_TEST(SimServices, OutputCommandWordsSwitchTheOutputsAndAreRecorded) {
  Client client;
  Open(client);
  auto card = Sim().Card(1);
  EXPECT_EQ(card.Outputs(), 0xFFFFFFu) << "all off at power-on";
  EXPECT_TRUE(card.OutputHistory().empty());
  // With bit 25 set, bit 24 picks the operation on the low 24 bits: 1 ORs them in, 0 ANDs with
  // them. From 0xFFFFFF, the word 0x0200005A leaves 0x00005A; 0x03800100 then ORs in 0x800100 and
  // gives 0x80015A. Moving or inserting a row changes what the later rows must expect.
  const std::vector<OutputCase> cases = {
      {"start-up: every output off", 0xFFFFFFFF, 0xFFFFFF},
      {"output 3 cleared (on)", 0x02FFFFFB, 0xFFFFFB},
      {"output 3 set (off)", 0x03000004, 0xFFFFFF},
      {"byte 0x5A, first word: its 1 bits set", 0x0300005A, 0xFFFFFF},
      {"byte 0x5A, second word: its 0 bits cleared", 0x0200005A, 0x00005A},
      {"outputs 9 and 24 set", 0x03800100, 0x80015A},
      {"a word without bit 25 is taken as it is", 0x00123456, 0x123456},
      {"bits 26-31 do not matter", 0xFC000000 | 0x02FFFF0F, 0x123406},
  };
  std::vector<uint64_t> clocks;
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each write a clock of its own, so the history check below can tell the records apart
    // by time.
    Sim().Advance(std::chrono::microseconds(100));
    clocks.push_back(Sim().NowClocks());
    ASSERT_TRUE(client.WriteRegister(kDev, kOutputs, c.word));
    EXPECT_EQ(Read(client, kOutputs), c.outputs);
    EXPECT_EQ(card.Outputs(), c.outputs);
    // Outputs count from 1 and are on when their bit is 0: 0xFFFFFB has bit 2 clear, so output 3
    // alone is on.
    for (int n = 1; n <= 24; ++n) EXPECT_EQ(card.OutputOn(n), !((c.outputs >> (n - 1)) & 1)) << "output " << n;
  }
  // Numbers outside 1 to 24 read as off.
  EXPECT_FALSE(card.OutputOn(0));
  EXPECT_FALSE(card.OutputOn(25));
  const std::vector<kvtsim::OutputRecord> history = card.OutputHistory();
  // Each write leaves a record, even one that changes nothing, such as the first row, which writes
  // all off over all off.
  ASSERT_EQ(history.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(history[i].clock, clocks[i]);
    EXPECT_EQ(history[i].word, cases[i].word);
    EXPECT_EQ(history[i].outputs, cases[i].outputs);
    EXPECT_FALSE(history[i].watchdog);
  }
}

// ---- Watchdog ------------------------------------------------------------------------------

KVT_FORK_TEST(SimServices, TheWatchdogExpiresWhenNotRetriggeredAndStopsEveryChannel) {
  Client client;
  Open(client);
  auto card = Sim().Card(1);
  constexpr uint32_t kTwoMs = 2 * kMs;
  ASSERT_TRUE(client.WriteRegister(kDev, kWatchdogTime, kTwoMs));
  // A mixed pattern, so the check after expiry can tell untouched outputs from ones all switched
  // on or all switched off.
  ASSERT_TRUE(client.WriteRegister(kDev, kOutputs, 0x00FF00));
  StartVelocity(client, 1);
  StartVelocity(client, 3);
  // One of the two bits does not run it.
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 1u << 8));
  // Longer than the 2 ms loaded, so a watchdog running on one bit would have expired by now.
  Sim().Advance(std::chrono::milliseconds(5));
  EXPECT_FALSE(card.Watchdog().running);
  EXPECT_EQ(Read(client, kFifoStatus) & kWatchdogExpired, 0u);

  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kWatchdogBits));
  EXPECT_TRUE(card.Watchdog().running);
  // Starting loads the full time; the 5 ms that passed since the time register was written do not
  // count.
  EXPECT_EQ(card.Watchdog().remainingClocks, kTwoMs);
  // Retriggered every 1.5 ms it never runs out.
  uint64_t reload = 0;
  for (int i = 0; i < 4; ++i) {
    // 1.5 ms is inside the 2 ms limit, but the four rounds add up to 6 ms, so only the reloads
    // keep it from expiring.
    Sim().AdvanceClocks(3 * kMs / 2);
    // Taken just before the write, which uses no virtual time, so the last value is the clock from
    // which the final countdown runs.
    reload = Sim().NowClocks();
    ASSERT_TRUE(client.WriteRegister(kDev, kWatchdogTime, kTwoMs));
    EXPECT_FALSE(card.Watchdog().expired);
  }
  // Not retriggered, it runs out on its clock: the step of virtual time ends there.
  ASSERT_TRUE(Sim().RunUntil([&] { return card.Watchdog().expired; }, std::chrono::milliseconds(10)));
  const uint64_t expiry = reload + kTwoMs;
  EXPECT_EQ(Sim().NowClocks(), expiry);
  const kvtsim::WatchdogState w = card.Watchdog();
  // Expiry does not end the running state; running and expired are reported separately.
  EXPECT_TRUE(w.running);
  EXPECT_EQ(w.expiredAt, expiry);
  EXPECT_EQ(w.expiries, 1u);
  // The four writes in the loop and one from before it.
  EXPECT_EQ(w.reloads, 5u);
  EXPECT_EQ(w.remainingClocks, 0u);
  EXPECT_EQ(Read(client, kFifoStatus) & kWatchdogExpired, kWatchdogExpired);
  for (int ch : {1, 3}) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    auto ax = Sim().Axis(ch);
    EXPECT_EQ(ax.State(), kvtsim::Motion::Idle);
    ASSERT_FALSE(ax.Stops().empty());
    EXPECT_EQ(ax.Stops().back().clock, expiry);
    EXPECT_EQ(ax.Stops().back().cause, kvtsim::StopCause::Watchdog);
    EXPECT_EQ(client.ReadAxis(kDev, ch, simtest::kDoneSource).value_or(0) & 0x1FF, 0x81u);
  }
  EXPECT_EQ(card.Outputs(), 0x00FF00u) << "the outputs are left as they are";

  // The expired bit stays through reloads and a stop, and clears when the watchdog starts again.
  ASSERT_TRUE(client.WriteRegister(kDev, kWatchdogTime, kTwoMs));
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 0));
  Sim().Advance(std::chrono::milliseconds(5));
  EXPECT_EQ(Read(client, kFifoStatus) & kWatchdogExpired, kWatchdogExpired);
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kWatchdogBits));
  EXPECT_EQ(Read(client, kFifoStatus) & kWatchdogExpired, 0u);
  // Stopped before it runs out, it never expires.
  Sim().Advance(std::chrono::milliseconds(1));
  // 1 ms into a 2 ms countdown, so the watchdog is still short of expiry when it is stopped.
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 0));
  Sim().Advance(std::chrono::milliseconds(50));
  // The count is kept across the restart, so 1 is the expiry from before and no second one
  // followed.
  EXPECT_EQ(card.Watchdog().expiries, 1u);
  EXPECT_EQ(Read(client, kFifoStatus) & kWatchdogExpired, 0u);
}

KVT_FORK_TEST(SimServices, AWatchdogSetToClearTheOutputsSwitchesThemOffOnExpiry) {
  Client client;
  Open(client);
  auto card = Sim().Card(1);
  // Off unless asked for: the test above leaves this alone and its outputs survive the expiry. To
  // clear here means to switch off, which sets the bits to 1.
  card.SetWatchdogClearsOutputs(true);
  EXPECT_TRUE(card.Watchdog().clearsOutputs);
  ASSERT_TRUE(client.WriteRegister(kDev, kOutputs, 0x02000000));  // every output on
  ASSERT_TRUE(client.WriteRegister(kDev, kWatchdogTime, kMs));
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kWatchdogBits | 0x3));  // the FIFO bits too
  const uint64_t started = Sim().NowClocks();
  Sim().Advance(std::chrono::milliseconds(2));
  EXPECT_EQ(card.Outputs(), 0xFFFFFFu);
  const std::vector<kvtsim::OutputRecord> history = card.OutputHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].outputs, 0u);
  EXPECT_TRUE(history[1].watchdog);
  // The record carries the clock of the expiry, 1 ms after the start, although the step of time
  // went on to 2 ms.
  EXPECT_EQ(history[1].clock, started + kMs);
  EXPECT_EQ(history[1].outputs, 0xFFFFFFu);
  EXPECT_EQ(Read(client, kControl), kWatchdogBits | 0x3) << "the control register is left as written";
}

KVT_FORK_TEST(SimServices, AWatchdogStartedWithATimeOfZeroExpiresAtOnce) {
  Client client;
  Open(client);
  StartVelocity(client, 2);
  Sim().Advance(std::chrono::milliseconds(1));
  const uint64_t t = Sim().NowClocks();
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kWatchdogBits));  // time register still 0
  EXPECT_TRUE(Sim().Card(1).Watchdog().expired);
  // The stop has the clock of the control write itself: with nothing to count down, expiry happens
  // inside that request and no time has to pass.
  EXPECT_EQ(Sim().Axis(2).Stops().back().clock, t);
}

// Stops that a register write makes (an enabled limit, a watchdog started with no time) or
// that the watchdog makes as time runs raise their axis events and signal at once, as the
// card's other stops do.
TEST(SimServices, StopsMadeByRegisterWritesAndTheWatchdogRaiseTheirAxisEvents) {
  constexpr uint32_t kSignalConfig = 528;
  const struct {
    const char* name;
    int event;  // the factor bit selected: 2 the positive-limit stop, 0 any stop
    // A plain function pointer, so the lambdas in the rows can capture nothing and reach the
    // simulator through Sim().
    void (*cause)(Client&);
  } rows[] = {
      {"the positive limit enabled while active",
       2,
       [](Client& c) {
         // Bit 9 is cleared first so that the limit can become active without stopping the move.
         // The write of all ones then enables it, and that write makes the stop.
         ASSERT_TRUE(c.WriteRegister(kDev, kSignalConfig, 0xFFFFFFFF & ~(1u << 9)));
         ASSERT_TRUE(Sim().Axis(1).SetLimit(+1, true));
         ASSERT_TRUE(c.WriteRegister(kDev, kSignalConfig, 0xFFFFFFFF));
       }},
      {"the watchdog started with a time of 0", 0,
       [](Client& c) { ASSERT_TRUE(c.WriteRegister(kDev, kControl, irqtest::kControlLine | kWatchdogBits)); }},
      {"the watchdog running out", 0,
       [](Client& c) {
         ASSERT_TRUE(c.WriteRegister(kDev, kWatchdogTime, kMs));
         // The write replaces the whole control register, so the interrupt line bit has to go
         // along with the watchdog bits.
         ASSERT_TRUE(c.WriteRegister(kDev, kControl, irqtest::kControlLine | kWatchdogBits));
         // The time is 1 ms: 999 us falls just short of it, and the 2 us that follow pass it.
         Sim().Advance(std::chrono::microseconds(999));
         ASSERT_EQ(Sim().Card(1).InterruptStatus(), 0u) << "not yet";
         Sim().Advance(std::chrono::microseconds(2));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own process, since the simulator is a single instance and one row's stop
    // and pending status would otherwise carry over into the next.
    kvttest::RunForked([&] {
      Client c;
      Open(c);
      const platform::Handle event = platform::CreateAutoResetEvent();
      ASSERT_TRUE(irqtest::RegisterEvent(c, event));
      irqtest::EnableLine(c, kDev, true);
      irqtest::SelectEvent(c, kDev, 1, row.event);
      irqtest::MoveKeepingSelection(c, kDev, 1, {.pulses = 0x7FFFFFFF, .start = 4000, .range = 100,
                                                 .mode = simtest::kModeConVelocity});
      Sim().Advance(std::chrono::milliseconds(1));
      // Nothing may be pending yet, or the signal checked below could come from the move and not
      // from the cause.
      ASSERT_EQ(Sim().Card(1).InterruptStatus(), 0u);
      row.cause(c);
      // Signalled by the request itself, before any view brings the card up to date.
      EXPECT_EQ(platform::WaitForEvent(event, 0), platform::WaitResult::Signalled);
      EXPECT_EQ(Sim().Axis(1).State(), kvtsim::Motion::Idle);
      // Axis 1 has its factor bits from bit 4 up: event 2 gives 0x40 and event 0 gives 0x10. The
      // whole word is compared, so no other bit may be set.
      EXPECT_EQ(Sim().Card(1).InterruptStatus(), 1u << (4 + row.event));
      platform::CloseHandle(event);
    });
  }
}

// ---- PWM ---------------------------------------------------------------------------------

KVT_FORK_TEST(SimServices, PwmRegistersGiveFrequencyDutyAndLevelWhileBothEnableBitsAreSet) {
  Client client;
  Open(client);
  auto card = Sim().Card(1);
  // set_pwm_freq(1000) with the ratio 0.1.
  ASSERT_TRUE(client.WriteRegister(kDev, kPwmPeriod, 33300));
  // The high time is in clocks, like the period: 3330 of 33300 is a duty of 0.1, and 33300 clocks
  // last 1 ms, hence 1000 Hz.
  ASSERT_TRUE(client.WriteRegister(kDev, kPwmHigh, 3330));
  EXPECT_EQ(Read(client, kPwmPeriod), 33300u);
  EXPECT_EQ(Read(client, kPwmHigh), 3330u);
  EXPECT_FALSE(card.Pwm().enabled);
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 1u << 26));
  EXPECT_FALSE(card.Pwm().enabled) << "bit 26 alone";
  Sim().Advance(std::chrono::milliseconds(1));
  const uint64_t on = Sim().NowClocks();
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kPwmBits));
  kvtsim::PwmState p = card.Pwm();
  EXPECT_TRUE(p.enabled);
  EXPECT_DOUBLE_EQ(p.frequencyHz, 1000.0);
  EXPECT_DOUBLE_EQ(p.duty, 0.1);
  EXPECT_EQ(p.sinceClock, on);
  struct Level {
    uint64_t after;
    bool high;
  };
  // Each period starts high: clocks 0 to 3329 are high, 3330 to 33299 low, and 33300 begins the
  // next. The last entry lies 5 clocks into the eleventh period.
  for (Level l : {Level{0, true}, {3329, true}, {3330, false}, {33299, false}, {33300, true}, {10 * 33300 + 5, true}})
    EXPECT_EQ(p.LevelAt(on + l.after), l.high) << l.after << " clocks after switching on";
  // Before the switch-on the level is low, whatever the phase would work out to.
  EXPECT_FALSE(p.LevelAt(on - 1));
  // A later write of the high time changes the duty; the periods still count from the switch-on.
  ASSERT_TRUE(client.WriteRegister(kDev, kPwmHigh, 16650));
  Sim().Advance(std::chrono::milliseconds(3));
  p = card.Pwm();
  EXPECT_DOUBLE_EQ(p.duty, 0.5);
  EXPECT_EQ(p.sinceClock, on);
  // A high time longer than the 33300 clock period would give about 1.2; the duty is held at 1.
  ASSERT_TRUE(client.WriteRegister(kDev, kPwmHigh, 40000));
  EXPECT_DOUBLE_EQ(card.Pwm().duty, 1.0);
  // A period of 0 has no frequency to work out: it reads as 0 Hz with the level low, even though
  // the enable bits are still set.
  ASSERT_TRUE(client.WriteRegister(kDev, kPwmPeriod, 0));
  EXPECT_EQ(card.Pwm().frequencyHz, 0.0);
  EXPECT_FALSE(card.Pwm().LevelAt(on + 1));
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 1u << 27));
  EXPECT_FALSE(card.Pwm().enabled);
}

// ---- Command counter and ports -------------------------------------------------------------

KVT_FORK_TEST(SimServices, TheCommandCounterReadsWhatWasLastWritten) {
  Client client;
  Open(client);
  EXPECT_EQ(Read(client, kCmdCounter), 0u);
  // Goes up to the largest value and back to 0, so the register must keep all 32 bits and accept a
  // 0 like any other value.
  for (uint32_t v : {1234u, 0xFFFFFFFFu, 0u}) {
    ASSERT_TRUE(client.WriteRegister(kDev, kCmdCounter, v));
    EXPECT_EQ(Read(client, kCmdCounter), v);
    EXPECT_EQ(Sim().Card(1).CommandCounter(), v);
  }
}

KVT_FORK_TEST(SimServices, APortOutsideTheSixtyFourKilobyteSpaceFailsTheRequest) {
  Client client;
  Open(client);
  // Cut to 16 bits, the first and last of these would become port 0 and the middle one 0xFFFF, so
  // the request must be refused before the number is narrowed.
  for (uint32_t port : {0x10000u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(port);
    // Request 4 reads a port and 5 writes one. Both take the port in kWord1; the write has its
    // byte in kWord2.
    simtest::Buffer read = simtest::Request(4);
    read[simtest::kWord1] = port;
    EXPECT_FALSE(client.Send(read));
    simtest::Buffer write = simtest::Request(5);
    write[simtest::kWord1] = port;
    write[simtest::kWord2] = 0x12;
    EXPECT_FALSE(client.Send(write));
  }
  EXPECT_EQ(Sim().Port(0), 0xFF) << "no port was written";
  EXPECT_FALSE(Sim().Protocol().Clean());
  // The refused requests are on the protocol record, so it is emptied here for the last check to
  // cover the valid requests alone.
  Sim().Protocol().Clear();
  // The last port of the space works.
  simtest::Buffer write = simtest::Request(5);
  write[simtest::kWord1] = 0xFFFF;
  write[simtest::kWord2] = 0x34;
  ASSERT_TRUE(client.Send(write));
  simtest::Buffer read = simtest::Request(4);
  read[simtest::kWord1] = 0xFFFF;
  ASSERT_TRUE(client.Send(read));
  // The reply comes back in the same buffer, with the byte read in place of the port number.
  EXPECT_EQ(read[simtest::kWord1], 0x34u);
  EXPECT_EQ(Sim().Port(0xFFFF), 0x34);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

}  // namespace
