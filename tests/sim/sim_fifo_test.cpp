// The simulated card's FIFO under the virtual clock, driven by raw requests: packets of the
// library's own layout play their moves and switch their outputs in order and back to back;
// the play gate holds and releases, a mode-register pause holds an entry, clear and abort
// empty the path, the speed multiple scales FIFO entries alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "sim_fifo_support.h"
#include "sim_interrupts_support.h"
#include "support/forked_test.h"

namespace {

using namespace simtest;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint32_t kDev = 1;
// Card clocks in a millisecond, at 33.3 MHz.
constexpr uint64_t kMs = 33300;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
kvtsim::FifoState Fifo(int device = kDev) { return Sim().Card(device).Fifo(); }

// The card's FIFO open for playing, as board start-up leaves it.
void Open(Client& client) {
  ASSERT_TRUE(client.Open()) << "KVT6430_SIM must give a card under the virtual clock";
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
}

// The played count runs from the start of the simulation, so callers pass the total so far, not
// the number newly sent. Dropped packets are not in it. Time is virtual, and false means the limit
// ran out.
bool WaitPlayed(uint64_t packets, std::chrono::nanoseconds max = seconds(60), int device = kDev) {
  return Sim().RunUntil([&] { return Fifo(device).played >= packets && !Fifo(device).playing; }, max);
}

// The cast comes before the minus sign; negating the unsigned count first would wrap to a large
// positive number.
int64_t Signed(const Entry& e) {
  return (e.mode & kModeNegative) ? -static_cast<int64_t>(e.pulses) : static_cast<int64_t>(e.pulses);
}

void ExpectCleanLog() { EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report(); }

// ---- Packets of the library's layout ---------------------------------------------------------

struct ExampleCase {
  const char* name;
  std::vector<Entry> entries;
  bool firstSlice;
  // Header and fill are written out as literals so that the packet builder is checked too, not
  // just the card: a packet of n entries has fill 1 + 5n, giving 6, 11 and 21 here.
  uint32_t header;  // word 1
  uint32_t fill;    // word 0
};

TEST(SimFifo, PacketExamplesPlayEachEntryOnItsChannelToItsCount) {
  const std::vector<ExampleCase> cases = {
      {"begun for channels 1 and 3 as a first slice, channel 3 appended first (mask 0x5, 11 words)",
       {{.channel = 3, .pulses = 3000, .start = 4000, .range = 1031},
        {.channel = 1, .mode = kEntryCon | kModeNegative, .pulses = 2000, .start = 2048, .range = 1031}},
       true, 0x40000005, 11},
      {"a profiled move of channel 2 alone (mask 0x2, 6 words)",
       {{.channel = 2, .mode = kEntryFast, .pulses = 100000, .start = 207, .drive = 8191, .accel = 4070,
         .decel = 4070, .range = 103}},
       false, 0x40000002, 6},
      {"four channels in the order 4, 2, 1, 3 (mask 0xF, 21 words)",
       {{.channel = 4, .mode = kEntryCon | kModeNegative, .pulses = 700, .start = 300, .range = 1031},
        {.channel = 2, .mode = kEntryFast, .pulses = 5000, .start = 2048, .drive = 8191, .accel = 407, .decel = 407,
         .range = 1031},
        {.channel = 1, .pulses = 1, .start = 8191, .range = 4},
        {.channel = 3, .mode = kEntryCon | kModeNegative, .pulses = 12345, .start = 7944, .range = 4}},
       false, 0x4000000F, 21},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each example gets its own process, so positions, stop lists and packet records start empty
    // and can be compared with absolute values.
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      const PacketWords packet = MotionPacket(c.entries, c.firstSlice);
      ASSERT_EQ(packet[0], c.fill);
      ASSERT_EQ(packet[1], c.header);
      if (c.firstSlice) {
        EXPECT_EQ(packet[2] >> 24, ChannelTag(c.entries[0].channel) >> 24);
        EXPECT_EQ(packet[2] & 0x20, 0x20u);
      }
      // Sampling once a millisecond has to be switched on before the packet goes out, because the
      // moves start as it is taken. The samples are needed for the top speed check at the end.
      for (const Entry& e : c.entries) Sim().Card(kDev).Channel(e.channel).RecordProfile(kMs);
      // Sending takes no virtual time, so this is also the clock on which the card starts the
      // packet.
      const uint64_t t0 = Sim().NowClocks();
      ASSERT_EQ(SendPacket(client, kDev, packet), 0u) << "taken";

      // Every entry starts on the clock the packet was taken, with its registers loaded.
      uint32_t moving = 0;
      for (size_t j = 0; j < c.entries.size(); ++j) {
        const Entry& e = c.entries[j];
        auto ax = Sim().Card(kDev).Channel(e.channel);
        SCOPED_TRACE("channel " + std::to_string(e.channel));
        const kvtsim::MoveInfo m = ax.CurrentMove();
        EXPECT_TRUE(m.fifoEntry);
        EXPECT_EQ(m.startClock, t0);
        EXPECT_EQ(m.count, e.pulses);
        EXPECT_EQ(m.direction, (e.mode & kModeNegative) ? -1 : 1);
        // Bit 9 of the mode word separates profiled moves from constant-speed ones.
        EXPECT_EQ(m.kind, (e.mode & (1u << 9)) ? kvtsim::MoveKind::Profiled : kvtsim::MoveKind::Constant);
        // Entry j begins at word 2 + 5j. Comparing with the packet, not with e.mode, brings in the
        // channel tag and, for the first entry of a first slice, bit 5.
        EXPECT_EQ(ax.Register(kFifoMode), packet[2 + 5 * j]) << "the entry's word 0, tag included";
        EXPECT_EQ(ax.Register(kStartSpeed), e.start);
        EXPECT_EQ(ax.Register(kDriveSpeed), e.drive);
        EXPECT_EQ(ax.Register(kAccel), e.accel);
        EXPECT_EQ(ax.Register(kDecel), e.decel);
        EXPECT_EQ(ax.Register(kRange), e.range);
        EXPECT_EQ(ax.Register(kPulses), 0u) << "PULSES stays as the library wrote it";
        EXPECT_EQ(ax.Register(kMode), 0u) << "and so does the mode register";
        // Builds the same channel mask as the top four status bits: channels 1 and 3 give 0x5.
        if (ax.State() != kvtsim::Motion::Idle) moving |= 1u << (e.channel - 1);
      }
      const uint32_t status = client.ReadRegister(kDev, kFifoStatus).value_or(0);
      EXPECT_EQ(status & kFifoLevelMask, 0u) << "a started packet no longer counts in the level";
      EXPECT_EQ(status >> 28, moving) << "bit 27+c for each channel running its entry";

      ASSERT_TRUE(WaitPlayed(1));
      uint64_t lastEnd = 0;
      for (const Entry& e : c.entries) {
        auto ax = Sim().Card(kDev).Channel(e.channel);
        SCOPED_TRACE("channel " + std::to_string(e.channel));
        EXPECT_EQ(ax.PhysicalPosition(), Signed(e));
        EXPECT_EQ(ax.PositionCounter(), Signed(e));
        ASSERT_EQ(ax.Stops().size(), 1u);
        const uint64_t end = ax.Stops()[0].clock;
        EXPECT_EQ(ax.Stops()[0].cause, kvtsim::StopCause::CountReached);
        // For a constant speed the end is known to the clock. A profiled entry is checked by its
        // peak instead, and then only if it is long; the 5000-pulse one gets neither check.
        if (!(e.mode & (1u << 9))) {
          EXPECT_EQ(end, t0 + ClocksAt(e.pulses, e.start, e.range));
        } else if (e.pulses >= 100000) {
          uint32_t top = 0;
          for (const auto& s : ax.Profile()) top = std::max(top, s.speedCount);
          EXPECT_EQ(top, e.drive) << "a long profiled entry reaches its drive count";
        }
        // The entries of a packet may end at different times, and the packet's own finish has to
        // match the latest of them.
        lastEnd = std::max(lastEnd, end);
      }
      EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus), 0u);
      const auto records = Sim().Card(kDev).Packets();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].state, kvtsim::PacketState::Played);
      EXPECT_EQ(records[0].clock, t0);
      EXPECT_EQ(records[0].started, t0);
      EXPECT_EQ(records[0].finished, lastEnd) << "a packet finishes with its last entry";
      EXPECT_EQ(records[0].Decode().firstSlice, c.firstSlice);
      EXPECT_EQ(client.ReadRegister(kDev, kCmdCounter), 1u) << "one finished item";
      ExpectCleanLog();
    });
  }
}

// The OUTPORT_BYTE(1, 0x0F) pair of a card list and OUTPORT_BIT(1, 3, s) words.
TEST(SimFifo, OutputPacketsCarryTheOutputWordsOfTheirValues) {
  struct Case {
    const char* name;
    std::vector<uint32_t> values;  // CARD_REG_OUTPUTS values committed buffered, in order
    std::vector<std::array<uint32_t, 2>> words;
    uint32_t outputs;  // the 24 output bits afterwards (1 = off)
  };
  const std::vector<Case> cases = {
      {"OUTPORT_BYTE(1, 0x0F)", {0x0300000F, 0x0200000F}, {{0xC300000F, 0xC2FFFFFF}, {0xC200000F, 0xC3000000}}, 0x00000F},
      {"OUTPORT_BIT(1, 3, 0) then (1, 3, 1)", {0x02FFFFFB, 0x03000004}, {{0xC2FFFFFB, 0xC3000000}, {0xC3000004, 0xC2FFFFFF}},
       0xFFFFFF},
      {"OUTPORT_BIT(1, 24, 0)", {0x027FFFFF}, {{0xC27FFFFF, 0xC3000000}}, 0x7FFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      for (size_t i = 0; i < c.values.size(); ++i) {
        const PacketWords p = OutputPacket(c.values[i]);
        EXPECT_EQ(p[1], c.words[i][0]) << "packet " << i;
        EXPECT_EQ(p[2], c.words[i][1]) << "packet " << i;
        ASSERT_EQ(SendPacket(client, kDev, p), 0u);
      }
      // Read without advancing the clock, so the packets must have played within the calls that
      // sent them.
      EXPECT_EQ(client.ReadRegister(kDev, kOutputs), c.outputs) << "output packets take no time";
      EXPECT_EQ(Fifo().played, c.values.size());
      EXPECT_EQ(client.ReadRegister(kDev, kCmdCounter), c.values.size());
      ExpectCleanLog();
    });
  }
}

// ---- Playing in order ------------------------------------------------------------------------

KVT_FORK_TEST(SimFifo, PacketsPlayInOrderEachStartingOnTheClockThePreviousFinished) {
  Client client;
  Open(client);
  const std::vector<std::vector<Entry>> packets = {
      {{.channel = 1, .pulses = 1000, .start = 2048, .range = 1031}},
      {{.channel = 1, .mode = kEntryCon | kModeNegative, .pulses = 300, .start = 4000, .range = 1031}},
      {{.channel = 2, .pulses = 500, .start = 1000, .range = 1031}, {.channel = 1, .pulses = 200, .start = 3000, .range = 1031}},
      {{.channel = 2, .mode = kEntryFast | kModeNegative, .pulses = 100, .start = 500, .drive = 2000, .accel = 1000,
        .decel = 1000, .range = 1031}},
      {{.channel = 1, .pulses = 0, .start = 2048, .range = 1031}},  // a count of 0 finishes at once
      {{.channel = 1, .pulses = 50, .start = 2048, .range = 1031}},
  };
  for (const auto& p : packets) ASSERT_EQ(SendPacket(client, kDev, MotionPacket(p)), 0u);
  // The first packet started as it was taken, so it has left the card's FIFO and five remain.
  EXPECT_EQ(Fifo().inFifo, packets.size() - 1);
  // The level counts words, not packets: each waiting packet adds its fill, which is 11 for the
  // one with two entries and 6 for the others.
  EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus).value_or(0) & kFifoLevelMask, 6u + 11 + 6 + 6 + 6);
  ASSERT_TRUE(WaitPlayed(packets.size()));

  const auto records = Sim().Card(kDev).Packets();
  ASSERT_EQ(records.size(), packets.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].state, kvtsim::PacketState::Played) << "packet " << i;
    if (i > 0) {
      EXPECT_EQ(records[i].started, records[i - 1].finished) << "packet " << i << " starts back to back";
    }
  }
  // Each channel's stops, in order, at the positions its entries add up to.
  const struct {
    int channel;
    std::vector<int64_t> positions;
    std::vector<size_t> packets;  // the packet each stop ends
  } expected[] = {{1, {1000, 700, 900, 900, 950}, {0, 1, 2, 4, 5}}, {2, {500, 400}, {2, 3}}};
  for (const auto& e : expected) {
    const auto stops = Sim().Card(kDev).Channel(e.channel).Stops();
    ASSERT_EQ(stops.size(), e.positions.size()) << "channel " << e.channel;
    for (size_t k = 0; k < stops.size(); ++k) {
      EXPECT_EQ(stops[k].position, e.positions[k]) << "channel " << e.channel << " stop " << k;
      // A stop need not fall on its packet's finish: in packet 2, channel 1 is done after roughly
      // 0.07 s while channel 2 takes about half a second. So the clock is checked against the
      // packet's span.
      EXPECT_LE(stops[k].clock, records[e.packets[k]].finished) << "channel " << e.channel << " stop " << k;
      EXPECT_GE(stops[k].clock, records[e.packets[k]].started) << "channel " << e.channel << " stop " << k;
    }
  }
  EXPECT_EQ(client.ReadRegister(kDev, kCmdCounter), packets.size());
  ExpectCleanLog();
}

KVT_FORK_TEST(SimFifo, OutputsSwitchAtTheirPlaceBetweenTheMoves) {
  Client client;
  Open(client);
  const Entry a{.channel = 1, .pulses = 1000, .start = 2048, .range = 1031};
  const Entry b{.channel = 1, .pulses = 400, .start = 2048, .range = 1031};
  const Entry c{.channel = 2, .pulses = 100, .start = 2048, .range = 1031};
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({a})), 0u);
  ASSERT_EQ(SendPacket(client, kDev, OutputPacket(0x03000004)), 0u);  // output 3 off -> 1 set
  ASSERT_EQ(SendPacket(client, kDev, OutputPacket(0x02FFFFFE)), 0u);  // output 1 on
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({b})), 0u);
  ASSERT_EQ(SendPacket(client, kDev, OutputPacket(0x0300000F)), 0u);  // OUTPORT_BYTE(1, 0x0F), first word
  ASSERT_EQ(SendPacket(client, kDev, OutputPacket(0x0200000F)), 0u);
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({c})), 0u);
  // All seven sends happen on one clock, so this is still the start of the first move although it
  // is read after them.
  const uint64_t t0 = Sim().NowClocks();
  const uint64_t endA = t0 + ClocksAt(a.pulses, a.start, a.range);
  // Nothing is added for the two output packets in between, because they take no time.
  const uint64_t endB = endA + ClocksAt(b.pulses, b.start, b.range);

  // Stopping one clock short and then stepping by one pins the switch to an exact clock.
  Sim().AdvanceClocks(endA - 1 - Sim().NowClocks());
  EXPECT_EQ(client.ReadRegister(kDev, kOutputs), 0xFFFFFFu) << "nothing switched before the first move's end";
  Sim().AdvanceClocks(1);
  // The first output packet sets bit 2, which is already 1, and so has no visible effect; the
  // second clears bit 0. Both have played by this clock.
  EXPECT_EQ(client.ReadRegister(kDev, kOutputs), 0xFFFFFEu) << "at the first move's end: output 1 on";
  EXPECT_EQ(Sim().Axis(1).CurrentMove().startClock, endA) << "and the next move starts on the same clock";
  Sim().AdvanceClocks(endB - 1 - Sim().NowClocks());
  EXPECT_EQ(client.ReadRegister(kDev, kOutputs), 0xFFFFFEu);
  Sim().AdvanceClocks(1);
  // The set word raises bit 0 again and the clear word then leaves only the low four bits, giving
  // 0x00000F.
  EXPECT_EQ(client.ReadRegister(kDev, kOutputs), 0x00000Fu) << "the byte's pair at the second move's end";
  EXPECT_EQ(Sim().Axis(2).CurrentMove().startClock, endB);
  ASSERT_TRUE(WaitPlayed(7));
  const auto records = Sim().Card(kDev).Packets();
  for (size_t i : {1u, 2u}) EXPECT_EQ(records[i].finished, endA) << "packet " << i;
  for (size_t i : {4u, 5u}) EXPECT_EQ(records[i].finished, endB) << "packet " << i;
  ExpectCleanLog();
}

// The channel's axis-stopped event (factor bit 0) enabled: status bit 4 for channel 1.
KVT_FORK_TEST(SimFifo, SlicesPlayedBackToBackRaiseOneAxisStoppedEventAtTheEnd) {
  constexpr uint32_t kStoppedEnable = 1u << 9;  // done source
  constexpr uint32_t kChannel1Stopped = 1u << 4;
  Client client;
  Open(client);
  // The event needs all three writes: axis events let through by the card, the factor mode on the
  // channel, and its stopped event enabled in the done source. They come before the packets so
  // that no stop is missed.
  ASSERT_TRUE(client.WriteRegister(kDev, irqtest::kIntConfig, irqtest::kConfigAxisEvents));
  ASSERT_TRUE(client.WriteAxis(kDev, 1, kMode, irqtest::kModeFactor));
  ASSERT_TRUE(client.WriteAxis(kDev, 1, kDoneSource, kStoppedEnable));
  for (uint32_t pulses : {300u, 200u, 100u})
    ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = pulses, .start = 4000, .range = 1031}})), 0u);
  // Waits for the second packet's finish, which is also the start of the third. An event raised
  // wrongly between slices would therefore already be visible in the next check.
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Card(kDev).Packets()[1].finished != kvtsim::kNotYet; }, seconds(5)));
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus() & kChannel1Stopped, 0u) << "the channel went on with the next slice";
  ASSERT_TRUE(WaitPlayed(3));
  EXPECT_EQ(Sim().Card(kDev).InterruptStatus() & kChannel1Stopped, kChannel1Stopped) << "it came to rest";
  // The wait ends on the very clock of the last finish, so the event is there without any delay
  // after the stop.
  EXPECT_EQ(Sim().NowClocks(), Sim().Card(kDev).Packets()[2].finished);
}

// ---- Flow control ------------------------------------------------------------------------------

struct FlowCase {
  const char* name;
  int64_t length;   // FIFO length parameter sent; -1: none (the default, 50)
  int packets;      // six-word packets offered with the card's play gate closed
  uint32_t state;   // kind 15
  uint32_t pending; // kind 16
  // Packets offered beyond the capacity; packets - refused is what the driver must report as
  // taken.
  int refused;      // of them not taken
  uint32_t level;   // CARD_REG_FIFO_STATUS bits 0-11
};

// Packet 82 still goes to the card because 81 x 6 = 486 is below 490. With the default length of
// 50 the queue holds 66, so offering 82 + 70 refuses 4. Length 3 holds 19 and refuses 6 of 25;
// length 0 counts as 1, holds 17 and refuses 1 of 18.
TEST(SimFifo, TheDriverQueueReportsEmptyPartlyAndFullAndRefusesOnlyAtItsCapacity) {
  // The card FIFO takes 82 six-word packets (492 words: it is filled while below 490); the
  // rest wait in the driver's queue, "full" from the FIFO length on, refused from length + 16.
  const std::vector<FlowCase> cases = {
      {"nothing sent", -1, 0, kFifoEmpty, 0, 0, 0},
      {"one packet, in the card FIFO", -1, 1, kFifoEmpty, 0, 0, 6},
      {"the card FIFO at its mark", -1, 82, kFifoEmpty, 0, 0, 492},
      {"one packet queued", -1, 83, kFifoPartly, 1, 0, 492},
      {"one short of the default length", -1, 82 + 49, kFifoPartly, 49, 0, 492},
      {"the default length of 50", -1, 82 + 50, kFifoFull, 50, 0, 492},
      {"length + 16 still taken", -1, 82 + 66, kFifoFull, 66, 0, 492},
      {"past length + 16 refused", -1, 82 + 70, kFifoFull, 66, 4, 492},
      {"length 3: full at 3", 3, 82 + 3, kFifoFull, 3, 0, 492},
      {"length 3: capacity 19", 3, 82 + 25, kFifoFull, 19, 6, 492},
      {"length 0 acts as 1", 0, 82 + 1, kFifoFull, 1, 0, 492},
      {"length 0: capacity 17", 0, 82 + 18, kFifoFull, 17, 1, 492},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      // The play gate is deliberately left closed. With a running card the first packet would
      // leave the FIFO at once and the levels would each be off by one packet.
      ASSERT_TRUE(client.Open());
      // -1 sends no parameter at all, so those rows test the driver's own default.
      if (c.length >= 0) {
        EXPECT_EQ(SetParameter(client, kParamFifoLength, static_cast<uint32_t>(c.length)), 1u);
      }
      const PacketWords p = MotionPacket({{.channel = 1, .pulses = 10, .start = 2048, .range = 1031}});
      int refused = 0;
      // Any answer other than 0 counts as refused, so a call that failed outright would also upset
      // the expected number.
      for (int i = 0; i < c.packets; ++i) refused += SendPacket(client, kDev, p) == 0 ? 0 : 1;
      EXPECT_EQ(refused, c.refused);
      EXPECT_EQ(Ask(client, kGetFifoState), c.state);
      EXPECT_EQ(Ask(client, kGetPending), c.pending);
      const BufferStatus b = GetBufferStatus(client);
      // Two different counts: the status field is what waits in the driver now, while the debug
      // field also includes the packets already passed on to the card.
      EXPECT_EQ(b.status, c.pending) << "kind 3: packets held in the driver";
      EXPECT_EQ(b.debug, static_cast<uint32_t>(c.packets - c.refused)) << "kind 3: packets taken";
      EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus), c.level);
      EXPECT_EQ(Sim().Driver().packetsRefused, static_cast<uint64_t>(c.refused));
      // With a speed of about 2000 pulses a second, one second would be ample for many 10-pulse
      // packets if the gate leaked.
      Sim().Advance(seconds(1));
      EXPECT_EQ(Fifo().played, 0u) << "the gate is closed";
      EXPECT_EQ(Sim().Axis(1).PulsesEmitted().total, 0u);
      ExpectCleanLog();
    });
  }
}

KVT_FORK_TEST(SimFifo, AFullQueueDrainsIntoThePlayingCardWithoutLosingAPacket) {
  Client client;
  ASSERT_TRUE(client.Open());
  ASSERT_EQ(SetParameter(client, kParamFifoLength, 3), 1u);
  // Alternating directions and growing counts: the channel ends where the sum of the entries
  // says only if every packet plays once.
  constexpr int kTaken = 82 + 19;
  int64_t target = 0;
  for (int i = 0; i < kTaken; ++i) {
    const Entry e{.channel = 1, .mode = (i % 2) ? kEntryCon | kModeNegative : kEntryCon,
                  .pulses = 10u + static_cast<uint32_t>(i), .start = 8000, .range = 1031};
    // The counts run from 10 to 110 with alternating sign: 50 pairs of -1 each and a last +110
    // make 60. A lost or repeated packet would shift the final position by at least 10.
    target += Signed(e);
    ASSERT_EQ(SendPacket(client, kDev, MotionPacket({e})), 0u);
  }
  ASSERT_EQ(Ask(client, kGetFifoState), kFifoFull);
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
  // Before the gate opened 19 were queued. Starting one takes the card from 492 to 486 words,
  // below its mark, so one packet moves up and 18 are left.
  EXPECT_EQ(Ask(client, kGetPending), 18u) << "a started packet makes room for one from the queue";
  EXPECT_EQ(Ask(client, kGetFifoState), kFifoFull);
  // Full lasts while 3 or more are queued, so the first "partly" answer comes with 2 pending.
  ASSERT_TRUE(Sim().RunUntil([&] { return Ask(client, kGetFifoState) == kFifoPartly; }, seconds(10)));
  EXPECT_EQ(Ask(client, kGetPending), 2u);
  ASSERT_TRUE(Sim().RunUntil([&] { return Ask(client, kGetFifoState) == kFifoEmpty; }, seconds(10)));
  // The state describes the driver's queue and not the card, so "empty" does not mean that playing
  // is over.
  EXPECT_GT(client.ReadRegister(kDev, kFifoStatus).value_or(0) & kFifoLevelMask, 0u) << "the card still holds packets";
  ASSERT_TRUE(WaitPlayed(kTaken));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), target);
  EXPECT_EQ(Sim().Axis(1).Stops().size(), static_cast<size_t>(kTaken));
  const auto records = Sim().Card(kDev).Packets();
  ASSERT_EQ(records.size(), static_cast<size_t>(kTaken));
  // Starts at 1 because each packet is compared with the one before it.
  for (size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].state, kvtsim::PacketState::Played) << "packet " << i;
    EXPECT_EQ(records[i].started, records[i - 1].finished) << "packet " << i;
  }
  EXPECT_EQ(Ask(client, kGetPending), 0u);
  EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus), 0u);
  ExpectCleanLog();
}

KVT_FORK_TEST(SimFifo, ASmallCardFifoHoldsOnePacketAtATime) {
  // The size is changed before the client opens the driver, and 21 words is exactly the fill of a
  // four-channel packet.
  kvtsim::SimConfig config = Sim().Config();
  config.fifoWords = 21;
  ASSERT_TRUE(Sim().Configure(config));
  Client client;
  Open(client);
  const PacketWords four = MotionPacket({{.channel = 1, .pulses = 100, .start = 4000, .range = 1031},
                                         {.channel = 2, .pulses = 100, .start = 4000, .range = 1031},
                                         {.channel = 3, .pulses = 100, .start = 4000, .range = 1031},
                                         {.channel = 4, .pulses = 100, .start = 4000, .range = 1031}});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SendPacket(client, kDev, four), 0u);
  EXPECT_EQ(Fifo().capacity, 21u);
  // The first packet is under way and no longer counted, the second fills the card's FIFO, and the
  // third has to wait in the driver.
  EXPECT_EQ(Fifo().level, 21u) << "one started, one in the card FIFO";
  EXPECT_EQ(Fifo().queued, 1u);
  EXPECT_EQ(Ask(client, kGetPending), 1u);
  ASSERT_TRUE(WaitPlayed(3));
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(Sim().Axis(a).PhysicalPosition(), 300) << "axis " << a;
  // A fill count beyond any packet's is logged and still fits the card FIFO.
  PacketWords odd = MotionPacket({{.channel = 2, .pulses = 5, .start = 4000, .range = 1031}});
  // The packet's real fill is 6. The claimed 40 words would not fit into a FIFO of 21, and the
  // packet would block the queue for good if it were counted as it stands.
  odd[0] = 40;
  // The gate is closed so that the packet stays in the FIFO long enough for its level to be read.
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 0));
  ASSERT_EQ(SendPacket(client, kDev, odd), 0u);
  EXPECT_EQ(Fifo().level, 21u);
  EXPECT_EQ(Sim().Protocol().Count(), 1u) << Sim().Protocol().Report();
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
  ASSERT_TRUE(WaitPlayed(4));
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), 305);
}

KVT_FORK_TEST(SimFifo, RefusedPacketsAreAnsweredNotTakenAndThenTaken) {
  Client client;
  Open(client);
  // The next three offers are turned away whatever room there is, which lets callers' retries be
  // tested without filling the queue.
  Sim().RefuseFifoPackets(3);
  EXPECT_EQ(Sim().Driver().refusalsPlanted, 3u);
  const PacketWords p = MotionPacket({{.channel = 2, .pulses = 40, .start = 2048, .range = 1031}});
  std::vector<uint32_t> answers;
  for (int i = 0; i < 5; ++i) answers.push_back(SendPacket(client, kDev, p));
  EXPECT_EQ(answers, (std::vector<uint32_t>{1, 1, 1, 0, 0}));
  EXPECT_EQ(Sim().Driver().packetsRefused, 3u);
  EXPECT_EQ(Sim().Driver().packetsAccepted, 2u);
  EXPECT_EQ(Sim().Card(kDev).Packets().size(), 2u) << "a refused packet is not received";
  ASSERT_TRUE(WaitPlayed(2));
  // Two accepted packets of 40 pulses; a refused one that had been played as well would make it
  // 120 or more.
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), 80);
  Sim().RefuseFifoPackets(2);
  // Planting 0 replaces the two refusals still outstanding, so the following packet is accepted.
  Sim().RefuseFifoPackets(0);  // taken back
  EXPECT_EQ(SendPacket(client, kDev, p), 0u);
}

// ---- The play gate: CARD_REG_CONTROL bits 0-1 ---------------------------------------------------

TEST(SimFifo, TheCardPlaysOnlyWithControlBitsZeroAndOneBothSet) {
  const struct {
    uint32_t control;
    bool plays;
  } cases[] = {{0x0, false},   {0x1, false}, {0x2, false}, {0x3, true}, {0x400, false}, {0x403, true},
               {0xFFFFFFFE, false},
               {0x303, false}};  // the watchdog, started with time 0, runs out at once and holds the FIFO
  for (const auto& c : cases) {
    SCOPED_TRACE("CARD_REG_CONTROL " + std::to_string(c.control));
    kvttest::RunForked([&] {
      Client client;
      ASSERT_TRUE(client.Open());
      ASSERT_TRUE(client.WriteRegister(kDev, kControl, c.control));
      ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 100, .start = 4000, .range = 1031}})), 0u);
      // 100 pulses at about 3900 a second take some 26 ms, so 100 ms is enough for the packet to
      // play if it is going to.
      Sim().Advance(milliseconds(100));
      EXPECT_EQ(Fifo().gateOpen, c.plays);
      EXPECT_EQ(Fifo().played, c.plays ? 1u : 0u);
      EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), c.plays ? 100 : 0);
      EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus).value_or(0) & kFifoLevelMask, c.plays ? 0u : 6u)
          << "a held FIFO is not flushed";
    });
  }
}

TEST(SimFifo, HoldingLetsThePacketInProgressFinishAndReleasingStartsTheNextAtOnce) {
  const struct {
    const char* name;
    uint32_t hold;  // CARD_REG_CONTROL while held
  } cases[] = {{"HoldCardFifo: bit 1 cleared", 0x1}, {"DisableCardFifo: bits 0 and 1 cleared", 0x0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      const Entry a{.channel = 1, .pulses = 10000, .start = 2048, .range = 1031};
      ASSERT_EQ(SendPacket(client, kDev, MotionPacket({a})), 0u);
      ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 1000, .start = 2048, .range = 1031}})), 0u);
      ASSERT_EQ(SendPacket(client, kDev, OutputPacket(0x02FFFFFE)), 0u);
      // The entry started with the send and no time has passed since, so its end can be worked out
      // from now. At about 5 seconds it lies well beyond the hold written one second in.
      const uint64_t endA = Sim().NowClocks() + ClocksAt(a.pulses, a.start, a.range);
      Sim().Advance(seconds(1));
      ASSERT_TRUE(client.WriteRegister(kDev, kControl, c.hold));
      ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).State() == kvtsim::Motion::Idle; }, seconds(10)));
      EXPECT_EQ(Sim().NowClocks(), endA) << "the entry under way finishes";
      EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 10000);
      Sim().Advance(seconds(2));
      EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 10000) << "nothing more starts";
      EXPECT_EQ(Fifo().played, 1u);
      // A motion packet of 6 words and an output packet of 2 are waiting.
      EXPECT_EQ(Fifo().level, 8u);
      EXPECT_EQ(client.ReadRegister(kDev, kOutputs), 0xFFFFFFu);
      // The release comes two seconds after the first entry ended, so a start on this clock can
      // only be due to the gate.
      const uint64_t release = Sim().NowClocks();
      ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
      EXPECT_EQ(Sim().Axis(1).CurrentMove().startClock, release) << "the next packet starts on the release";
      ASSERT_TRUE(WaitPlayed(3));
      EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 11000);
      EXPECT_EQ(client.ReadRegister(kDev, kOutputs), 0xFFFFFEu);
    });
  }
}

KVT_FORK_TEST(SimFifo, AWatchdogExpiryStopsTheEntryAndHoldsTheFifoUntilTheWatchdogStartsAgain) {
  constexpr uint32_t kWatchdogTime = 532;
  constexpr uint32_t kWatchdogRun = 0x300;  // CARD_REG_CONTROL bits 8 and 9
  constexpr uint32_t kExpired = 1u << 22;   // CARD_REG_FIFO_STATUS
  Client client;
  Open(client);
  // The time is given in card clocks, so 1000 ms is one second. It has to be in place before bits
  // 8 and 9 start the watchdog.
  ASSERT_TRUE(client.WriteRegister(kDev, kWatchdogTime, 1000 * kMs));
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate | kWatchdogRun));
  const uint64_t expiry = Sim().NowClocks() + 1000 * kMs;
  // 50000 pulses need about 25 seconds, so the entry is certain to be running when the second is
  // up.
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 50000, .start = 2048, .range = 1031}})), 0u);
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 2, .pulses = 100, .start = 2048, .range = 1031}})), 0u);
  Sim().Advance(seconds(3));
  auto ax = Sim().Axis(1);
  ASSERT_FALSE(ax.Stops().empty());
  EXPECT_EQ(ax.Stops().back().cause, kvtsim::StopCause::Watchdog);
  EXPECT_EQ(ax.Stops().back().clock, expiry);
  EXPECT_EQ(ax.State(), kvtsim::Motion::Idle) << "the card's stop drops the rest";
  EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus), kExpired | 6u) << "the next packet waits";
  // The packet cut short counts as played, and its remainder is not held for a resume.
  EXPECT_EQ(Fifo().played, 1u);
  EXPECT_EQ(Sim().Axis(2).PulsesEmitted().total, 0u);
  // Taking the run bits away does not clear the expiry: the FIFO stays held although its own gate
  // bits are set. The expiry ends with the next start of the watchdog, which also gives a new
  // second, long enough for the 100 pulses.
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
  EXPECT_EQ(Sim().Axis(2).PulsesEmitted().total, 0u) << "still expired";
  const uint64_t restart = Sim().NowClocks();
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate | kWatchdogRun));
  EXPECT_EQ(Sim().Axis(2).CurrentMove().startClock, restart);
  ASSERT_TRUE(WaitPlayed(2));
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), 100);
}

// The power-on signal configuration enables the limits, active high.
KVT_FORK_TEST(SimFifo, ALimitStopsTheEntriesTowardItAndTheListGoesOnAwayFromIt) {
  Client client;
  Open(client);
  // Two moves toward the limit and one away from it: the first is stopped on its way, the second
  // before it can emit a pulse, and the third is free to run.
  for (const auto& [pulses, mode] : {std::pair{5000u, kEntryCon}, {100u, kEntryCon}, {300u, kEntryCon | kModeNegative}})
    ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .mode = mode, .pulses = pulses, .start = 2048,
                                                       .range = 1031}})),
              0u);
  Sim().Advance(milliseconds(500));
  // The clock is taken before the input changes. The stop, the second packet's start and stop, and
  // the third packet's start all have to fall on it.
  const uint64_t hit = Sim().NowClocks();
  ASSERT_TRUE(Sim().Axis(1).SetLimit(+1, true));
  const int64_t at = Sim().Axis(1).PhysicalPosition();
  ASSERT_TRUE(WaitPlayed(3));
  const auto stops = Sim().Axis(1).Stops();
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0].cause, kvtsim::StopCause::LimitPlus);
  EXPECT_EQ(stops[1].cause, kvtsim::StopCause::LimitPlus) << "the next entry starts toward the limit and stops at once";
  EXPECT_EQ(stops[1].clock, hit);
  EXPECT_EQ(stops[2].cause, kvtsim::StopCause::CountReached);
  // Counting from the position at the hit, only the 300 pulses back appear, which proves that the
  // second entry added nothing.
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), at - 300);
  const auto records = Sim().Card(kDev).Packets();
  EXPECT_EQ(records[1].started, hit);
  EXPECT_EQ(records[2].started, hit);
}

// ---- A pause of the list: the library's mode-register writes on a FIFO entry -------------------

TEST(SimFifo, AModeRegisterPauseHoldsTheEntryAndItsPacketUntilTheResume) {
  const struct {
    const char* name;
    Entry entry;
    // Both lists end in the state that matters: for the constant entry the run bit stays clear,
    // for the profiled one the deceleration bit is set and the run bit comes back on.
    std::vector<uint32_t> pause;  // the writes of PauseAxis after a buffered move (resume edge pending)
    kvtsim::StopCause cause;
  } cases[] = {
      {"a con_ entry: bits 0 and 3 cleared, stops at once",
       {.channel = 2, .pulses = 20000, .start = 2048, .range = 1031},
       {kModeConPoint, kModeConPoint},
       kvtsim::StopCause::RunCleared},
      {"a fast_ entry: bit 3 set, decelerates",
       {.channel = 2, .mode = kEntryFast, .pulses = 40000, .start = 2048, .drive = 8191, .accel = 407, .decel = 407,
        .range = 1031},
       {(kEntryFast | kModeDecelStop) & ~kModeRun, kEntryFast | kModeDecelStop},
       kvtsim::StopCause::Decelerated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Open(client);
      auto ax = Sim().Axis(2);
      ASSERT_EQ(SendPacket(client, kDev, MotionPacket({c.entry})), 0u);
      ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 2, .pulses = 100, .start = 2048, .range = 1031}})), 0u);
      Sim().Advance(seconds(1));
      // The gate is closed before the pause writes, as for a list, so that the following packet
      // cannot start while the axis is being stopped.
      ASSERT_TRUE(client.WriteRegister(kDev, kControl, 0x1));  // HoldCardFifo
      for (uint32_t w : c.pause) ASSERT_TRUE(client.WriteAxis(kDev, 2, kMode, w));
      // The constant entry holds at once, but the profiled one first has to slow down, so the test
      // waits for the state and not for a fixed time.
      ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Holding; }, seconds(5)));
      EXPECT_EQ(ax.Stops().back().cause, c.cause);
      const int64_t held = ax.PhysicalPosition();
      EXPECT_GT(held, 0);
      EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus).value_or(0) >> 28, 0u) << "the FIFO bit clears at the stop";
      // Holding is not finished: the played count stays put and the second packet cannot take over
      // the channel while a remainder is waiting.
      EXPECT_TRUE(Fifo().playing) << "the packet stays in progress";
      Sim().Advance(seconds(2));
      EXPECT_EQ(ax.PhysicalPosition(), held);
      // ResumeAxis: bits 0 and 3 cleared, then bit 0 set; the list releases the FIFO once the
      // list axes have stopped.
      client.Resume(kDev, 2, c.entry.mode);
      EXPECT_TRUE(ax.CurrentMove().resumed);
      EXPECT_TRUE(ax.CurrentMove().fifoEntry);
      // 0x2 is channel 2 in the mask of channels that are running FIFO entries; the resumed rest
      // counts as the entry, not as a new direct move.
      EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus).value_or(0) >> 28, 0x2u);
      ASSERT_TRUE(Sim().RunUntil([&] { return ax.State() == kvtsim::Motion::Idle; }, seconds(30)));
      // The total is the entry's own count, so the resume runs what was left and does not begin
      // the count again.
      EXPECT_EQ(ax.PhysicalPosition(), static_cast<int64_t>(c.entry.pulses)) << "the entry ends at its count";
      EXPECT_EQ(Fifo().played, 1u);
      EXPECT_FALSE(Fifo().playing);
      // Releasing one millisecond after the entry's end keeps the two clocks apart, so the second
      // packet's start can be tied to the gate.
      const uint64_t release = Sim().NowClocks() + kMs;
      Sim().AdvanceClocks(kMs);
      ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
      ASSERT_TRUE(WaitPlayed(2));
      EXPECT_EQ(Sim().Card(kDev).Packets()[1].started, release);
      EXPECT_EQ(ax.PhysicalPosition(), static_cast<int64_t>(c.entry.pulses) + 100);
      ExpectCleanLog();
    });
  }
}

// ---- Clear and abort --------------------------------------------------------------------------

KVT_FORK_TEST(SimFifo, ClearEmptiesQueueAndFifoAndLetsTheRunningEntryFinish) {
  Client client;
  Open(client);
  // Length 1 makes the queue report full from one packet on and gives it room for 17, enough for
  // the four that overflow the card.
  ASSERT_EQ(SetParameter(client, kParamFifoLength, 1), 1u);
  const Entry a{.channel = 1, .pulses = 5000, .start = 2048, .range = 1031};
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({a})), 0u);
  const uint64_t endA = Sim().NowClocks() + ClocksAt(a.pulses, a.start, a.range);
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 0x1));  // held, so that packets pile up
  const PacketWords big = MotionPacket({{.channel = 2, .pulses = 7, .start = 2048, .range = 1031},
                                        {.channel = 3, .pulses = 7, .start = 2048, .range = 1031},
                                        {.channel = 4, .pulses = 7, .start = 2048, .range = 1031}});
  // 30 packets are 480 words, still below the mark of 490, so the 31st goes in as well and makes
  // 496. The other 4 of the 35 stay in the driver.
  for (int i = 0; i < 35; ++i) ASSERT_EQ(SendPacket(client, kDev, big), 0u);  // 31 x 16 words fill the card
  ASSERT_EQ(Ask(client, kGetFifoState), kFifoFull);
  ASSERT_EQ(Ask(client, kGetPending), 4u);
  // Opening the gate again starts nothing yet, since the first packet still occupies the card. The
  // clear thus happens with the card playing, one packet running and the rest waiting.
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
  Sim().Advance(seconds(1));
  ASSERT_EQ(Ask(client, kClearFifo), 0u);
  EXPECT_EQ(Ask(client, kGetFifoState), kFifoEmpty);
  EXPECT_EQ(Ask(client, kGetPending), 0u);
  // Bit 28 is channel 1's running bit; the level in the low bits has gone to 0.
  EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus), 0x10000000u) << "level 0; channel 1 still runs its entry";
  EXPECT_FALSE(Fifo().playing) << "the packet in progress is forgotten";
  EXPECT_EQ(Sim().Driver().fifoClears, 1u);
  ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).State() == kvtsim::Motion::Idle; }, seconds(10)));
  EXPECT_EQ(Sim().NowClocks(), endA) << "it finishes under its own mode register";
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 5000);
  for (int a2 = 2; a2 <= 4; ++a2) EXPECT_EQ(Sim().Axis(a2).PulsesEmitted().total, 0u) << "axis " << a2;
  const auto records = Sim().Card(kDev).Packets();
  // The running packet and the 35 behind it. The first one is recorded as dropped too, even though
  // its move goes on to its count.
  ASSERT_EQ(records.size(), 36u);
  for (const auto& r : records) EXPECT_EQ(r.state, kvtsim::PacketState::Dropped);
  EXPECT_EQ(Fifo().dropped, 36u);
  EXPECT_EQ(Fifo().played, 0u);
  // A packet after the clear plays.
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 9, .start = 2048, .range = 1031}})), 0u);
  // The played count is still 0 after the clear, so the new packet is number one.
  ASSERT_TRUE(WaitPlayed(1));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 5009);
}

KVT_FORK_TEST(SimFifo, AbortStopsTheFifoChannelsAtOnceAndDropsEverything) {
  Client client;
  Open(client);
  // A direct move with a huge count on channel 3 is the control: it shows that an abort reaches
  // the FIFO's channels and no others.
  client.Move(kDev, 3, {.pulses = 0x7FFFFFFF, .start = 1000, .range = 1031, .mode = kModeConVelocity});
  ASSERT_EQ(SendPacket(client, kDev,
                       MotionPacket({{.channel = 1, .pulses = 50000, .start = 2048, .range = 1031},
                                     {.channel = 2, .mode = kEntryFast, .pulses = 50000, .start = 2048, .drive = 8191,
                                      .accel = 407, .decel = 407, .range = 1031}})),
            0u);
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 10, .start = 2048, .range = 1031}})), 0u);
  Sim().Advance(seconds(1));
  const uint64_t at = Sim().NowClocks();
  const int64_t ch1 = Sim().Axis(1).PhysicalPosition();
  const int64_t ch2 = Sim().Axis(2).PhysicalPosition();
  EXPECT_EQ(SetParameter(client, kParamAbort, 1), 1u);
  EXPECT_EQ(Sim().Driver().aborts, 1u);
  for (int a = 1; a <= 2; ++a) {
    auto ax = Sim().Axis(a);
    EXPECT_EQ(ax.State(), kvtsim::Motion::Idle) << "axis " << a << ": stopped, nothing held";
    ASSERT_FALSE(ax.Stops().empty());
    EXPECT_EQ(ax.Stops().back().cause, kvtsim::StopCause::Aborted) << "axis " << a;
    EXPECT_EQ(ax.Stops().back().clock, at) << "axis " << a;
    // Nothing remaining is what sets an abort apart from a pause, and the reason the resume writes
    // further down move nothing.
    EXPECT_EQ(ax.Stops().back().remaining, 0u) << "axis " << a;
  }
  EXPECT_EQ(client.ReadRegister(kDev, kFifoStatus), 0u);
  EXPECT_EQ(Fifo().dropped, 2u);
  EXPECT_EQ(Sim().Axis(3).State(), kvtsim::Motion::Running) << "a direct move goes on";
  // The library's resume writes find nothing to continue.
  client.Resume(kDev, 1, kEntryCon);
  client.Resume(kDev, 2, kEntryFast);
  Sim().Advance(seconds(1));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), ch1);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), ch2);
  ExpectCleanLog();
}

// ---- Direct moves and FIFO entries on one channel -----------------------------------------------

KVT_FORK_TEST(SimFifo, ARunningDirectMoveHoldsAPacketBackAndAHeldRemainderIsDropped) {
  Client client;
  Open(client);
  const MoveRegisters direct{.pulses = 3000, .start = 2048, .range = 1031};
  client.Move(kDev, 1, direct);
  // Worked out before the packet is sent, as the packet has to start on exactly this clock.
  const uint64_t end = Sim().NowClocks() + ClocksAt(direct.pulses, direct.start, direct.range);
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 100, .start = 2048, .range = 1031}})), 0u);
  EXPECT_EQ(Fifo().inFifo, 1u) << "waits for the channel";
  ASSERT_TRUE(WaitPlayed(1));
  EXPECT_EQ(Sim().Card(kDev).Packets()[0].started, end);
  // 3000 direct pulses plus the entry's 100, so the waiting packet cut nothing off the direct
  // move.
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 3100);

  client.Move(kDev, 2, direct);
  Sim().Advance(milliseconds(500));
  client.SuddenStop(kDev, 2, kModeConPoint);
  // A stopped direct move keeps its remainder. Unlike a running move it does not hold the packet
  // back, so the entry can take the channel.
  ASSERT_EQ(Sim().Axis(2).State(), kvtsim::Motion::Holding);
  const int64_t held = Sim().Axis(2).PhysicalPosition();
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 2, .pulses = 10, .start = 2048, .range = 1031}})), 0u);
  ASSERT_TRUE(WaitPlayed(2));
  client.Resume(kDev, 2, kModeConPoint);
  // Roughly 2000 of the 3000 pulses were left, and two seconds would run nearly all of them, so a
  // remainder that had survived could not go unnoticed.
  Sim().Advance(seconds(2));
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), held + 10) << "the remainder went with the entry's start";
}

// ---- Speed multiple ------------------------------------------------------------------------------

KVT_FORK_TEST(SimFifo, TheSpeedMultipleScalesFifoEntriesAtOnceAndLeavesDirectMovesAlone) {
  __extension__ typedef unsigned __int128 U128;
  constexpr uint64_t kHz = 33300000;
  Client client;
  Open(client);
  const Entry e{.channel = 1, .pulses = 10000, .start = 2048, .range = 1031};
  ASSERT_EQ(SetParameter(client, kParamSpeedMultiple, 500), 1u);
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({e})), 0u);
  const MoveRegisters direct{.pulses = 10000, .start = 2048, .range = 1031};
  client.Move(kDev, 2, direct);
  const uint64_t t0 = Sim().NowClocks();
  // Multiples are in thousandths, so 500 halves the roughly 2000 pulses a second of these
  // registers.
  EXPECT_NEAR(Sim().Axis(1).SpeedPps(), 2048 * 1007.0 / 1031 / 2, 1e-9);
  // Half-way through, the multiple goes to 0.25: the rest runs at a quarter of the speed.
  const uint64_t t1 = ClocksAt(e.pulses, e.start, e.range, 500) / 2;
  Sim().AdvanceClocks(t1);
  ASSERT_EQ(SetParameter(client, kParamSpeedMultiple, 250), 1u);
  EXPECT_EQ(Sim().Driver().speedMultiple, 250u);
  // Progress is kept as a sum that grows by count x 1007 x multiple each clock, and one pulse is
  // due for each full denominator in it.
  const U128 denominator = static_cast<U128>(e.range) * kHz * 1000;
  const U128 gained = static_cast<U128>(e.start) * 1007 * 500 * t1;
  const uint64_t emitted = static_cast<uint64_t>(gained / denominator);
  // The part of a pulse gathered at the old speed carries over to the new one. Leaving out the
  // remainder would put the expected end some clocks too late.
  const U128 need = static_cast<U128>(e.pulses - emitted) * denominator - gained % denominator;
  const U128 rate = static_cast<U128>(e.start) * 1007 * 250;
  const uint64_t end = t0 + t1 + static_cast<uint64_t>((need + rate - 1) / rate);
  ASSERT_TRUE(WaitPlayed(1));
  EXPECT_EQ(Sim().Axis(1).Stops().back().clock, end);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 10000);
  EXPECT_EQ(Sim().Axis(2).Stops().back().clock, t0 + ClocksAt(direct.pulses, direct.start, direct.range))
      << "a direct move runs at its registers";
  // Out of range: logged, and taken at the nearest end so that nothing stands still.
  ASSERT_EQ(SetParameter(client, kParamSpeedMultiple, 0), 1u);
  EXPECT_FALSE(Sim().Protocol().Clean());
  Sim().Protocol().Clear();
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 1, .start = 8191, .range = 1}})), 0u);
  // The multiple of 0 was taken as 1 thousandth: 8191 x 1007 / 1 / 1000 is about 8248 pulses a
  // second.
  EXPECT_NEAR(Sim().Axis(1).SpeedPps(), 8191 * 1007.0 / 1000, 1e-6);
  ASSERT_TRUE(WaitPlayed(2));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 10001);
}

// ---- List control ----------------------------------------------------------------------------

KVT_FORK_TEST(SimFifo, ListControlAnswersTheDefaultsOrWhatATestSets) {
  Client client;
  ASSERT_TRUE(client.Open());
  EXPECT_EQ(ListControl(client, kListReset), 1u);
  EXPECT_EQ(ListControl(client, kListPause), 0u);
  EXPECT_EQ(ListControl(client, kListResume), 0u);
  EXPECT_EQ(ListControl(client, kListDecelStop), 0u);
  ExpectCleanLog();
  // 7 is no known command; it is answered 0 like a refusal, and the log entry is cleared
  // afterwards so that the final check sees only what follows.
  EXPECT_EQ(ListControl(client, 7), 0u);
  EXPECT_EQ(Sim().Protocol().Count(), 1u) << "an unknown command is logged";
  Sim().Protocol().Clear();
  EXPECT_EQ(Sim().Driver().listResets, 1u);

  // The set answers replace the defaults one command at a time, so resume, which is left alone,
  // keeps answering 0.
  Sim().SetListControlAnswer(kListPause, 1);
  Sim().SetListControlAnswer(kListDecelStop, 1);
  Sim().SetListControlAnswer(kListReset, 0);
  EXPECT_EQ(ListControl(client, kListPause), 1u);
  EXPECT_EQ(ListControl(client, kListResume), 0u);
  EXPECT_EQ(ListControl(client, kListDecelStop), 1u);
  EXPECT_EQ(ListControl(client, kListReset), 0u);
  EXPECT_EQ(Sim().Driver().listResets, 1u) << "a reset not carried out resets nothing";
  // The command is remembered even though the answer was 0; just the reset count ignores it.
  EXPECT_EQ(Sim().Driver().lastListCommand, static_cast<int64_t>(kListReset));
  // -1 gives a command its default answer back, after which a reset is carried out again and
  // brings the count to 2.
  Sim().SetListControlAnswer(kListPause, -1);
  Sim().SetListControlAnswer(kListReset, -1);
  EXPECT_EQ(ListControl(client, kListPause), 0u);
  EXPECT_EQ(ListControl(client, kListReset), 1u);
  EXPECT_EQ(Sim().Driver().listResets, 2u);
  ExpectCleanLog();
}

// ---- Several cards, unplayable packets ---------------------------------------------------------

KVT_FORK_TEST(SimFifo, EachCardPlaysItsOwnQueueAndTheStateCoversEveryQueue) {
  // Two cards with one gate open: card 1 keeps its packets while card 2 plays, so a queue shared
  // between them would show at once.
  kvtsim::SimConfig config = Sim().Config();
  config.cards = 2;
  ASSERT_TRUE(Sim().Configure(config));
  Client client;
  ASSERT_TRUE(client.Open());
  ASSERT_TRUE(client.WriteRegister(2, kControl, kFifoGate));  // card 1 held, card 2 plays
  ASSERT_EQ(SetParameter(client, kParamFifoLength, 1), 1u);
  const PacketWords p = MotionPacket({{.channel = 4, .pulses = 20, .start = 2048, .range = 1031},
                                      {.channel = 3, .pulses = 20, .start = 2048, .range = 1031},
                                      {.channel = 2, .pulses = 20, .start = 2048, .range = 1031},
                                      {.channel = 1, .pulses = 20, .start = 2048, .range = 1031}});
  // 23 packets of 21 words are 483, below the mark of 490, so the 24th is still let in and the
  // 25th is queued. At length 1 that single packet already means full.
  for (int i = 0; i < 25; ++i) ASSERT_EQ(SendPacket(client, 1, p), 0u);  // 24 in card 1's FIFO, one queued
  EXPECT_EQ(Ask(client, kGetFifoState), kFifoFull);
  ASSERT_EQ(SendPacket(client, 2, p), 0u);
  // Card 2's packet is not pending, as it started on arrival; the one counted belongs to card 1.
  EXPECT_EQ(Ask(client, kGetPending), 1u);
  ASSERT_TRUE(WaitPlayed(1, seconds(10), 2));
  EXPECT_EQ(Sim().Card(2).Channel(4).PhysicalPosition(), 20);
  EXPECT_EQ(Sim().Card(1).Channel(4).PhysicalPosition(), 0);
  // The answer is not tied to a device: one full queue is enough for "full", even when the other
  // card has nothing left to do.
  EXPECT_EQ(Ask(client, kGetFifoState), kFifoFull) << "card 1's queue is still full";
  ASSERT_EQ(Ask(client, kClearFifo), 0u);
  EXPECT_EQ(Ask(client, kGetFifoState), kFifoEmpty);
  EXPECT_EQ(Fifo(1).level, 0u);
  ExpectCleanLog();
}

KVT_FORK_TEST(SimFifo, APacketOfNoKnownTypeIsLoggedAndSkipped) {
  Client client;
  Open(client);
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, 0));
  PacketWords bad = MotionPacket({{.channel = 1, .pulses = 10, .start = 2048, .range = 1031}});
  // The header keeps a channel mask but lacks the motion type, so the packet as a whole cannot be
  // played.
  bad[1] = 0x00000001;
  PacketWords badTag = MotionPacket({{.channel = 1, .pulses = 10, .start = 2048, .range = 1031},
                                     {.channel = 2, .pulses = 30, .start = 2048, .range = 1031}});
  // The rest of this packet is in order, which shows that a bad tag costs its own entry and not
  // the packet.
  badTag[2] = (badTag[2] & 0x00FFFFFF) | 0x55000000;  // the first entry's tag names no channel
  ASSERT_EQ(SendPacket(client, kDev, bad), 0u);
  ASSERT_EQ(SendPacket(client, kDev, badTag), 0u);
  ASSERT_EQ(SendPacket(client, kDev, MotionPacket({{.channel = 1, .pulses = 5, .start = 2048, .range = 1031}})), 0u);
  // Both complaints are logged as the packets come in, while the gate is still closed. The log is
  // then cleared, leaving playback to be watched separately.
  EXPECT_EQ(Sim().Protocol().Count(), 2u) << Sim().Protocol().Report();
  Sim().Protocol().Clear();
  ASSERT_TRUE(client.WriteRegister(kDev, kControl, kFifoGate));
  // The packet with the bad tag counts as played and so does the sound one, which makes two; the
  // one without a type is dropped and does not raise the command counter.
  ASSERT_TRUE(WaitPlayed(2));
  EXPECT_EQ(Fifo().dropped, 1u);
  EXPECT_EQ(Sim().Card(kDev).Packets()[0].state, kvtsim::PacketState::Dropped);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 5) << "the entry without a channel plays nowhere";
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), 30);
  EXPECT_EQ(client.ReadRegister(kDev, kCmdCounter), 2u);
}

}  // namespace
