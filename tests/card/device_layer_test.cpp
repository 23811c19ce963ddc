// The device layer against the simulated card: wrapper checks, the maps reaching the right device
// and channel, the channel self-test, card counting, failing requests and concurrent requests.
#include "card/device_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/card_system.h"
#include "card/error_recorder.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "card_test_support.h"
#include "support/forked_test.h"

namespace {

// Drives the device layer in forked children against simulated cards and judges it by its results
// and by the requests that reached the simulated driver. StartCards comes first in each child;
// tests that use card or axis numbers then fill the maps, because the wrappers refuse numbers that
// are not mapped. A mark taken in the trace before a call separates what that call sent from
// earlier traffic. Failures are produced by scripting the values a register reads or by making
// matching requests fail.
constexpr uint32_t kPatternA = 0xAAAAAAAAu;
// The complement of pattern A: between them the two patterns test each bit once as 1 and once as
// 0, so a bit stuck at either value mismatches in one of them.
constexpr uint32_t kPatternB = 0x55555555u;
constexpr uint32_t kSfrInputs = 524;  // card-number switch in bits 26-28

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// In a forked child: the simulated driver with these cards, the device opened, errors recorded.
void StartCards(const std::vector<int>& switchNumbers, std::optional<uint32_t> countWord = {}) {
  // switchNumbers[d-1] is the card number set at device d, so the length of the list is also the
  // number of cards.
  kvtsim::SimConfig config;
  config.cards = static_cast<int>(switchNumbers.size());
  config.switchNumbers = switchNumbers;
  // Without a value the driver's count answer follows the number of cards; a value replaces it, so
  // that one card can, for example, answer 0x102.
  config.countWord = countWord;
  ASSERT_TRUE(Sim().Configure(config));
  ASSERT_EQ(OpenDevice(), 0);
  ASSERT_NE(DeviceHandle(), 0u);
  ASSERT_EQ(SetupErrorRecord(), 0);
}

// Belongs at the end of a test, so that the verdict covers the requests made before it.
void ExpectCleanProtocol() { EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report(); }

// Each call either sends nothing (refused) or exactly one request of the expected kind.
struct WrapperCall {
  std::string name;
  std::function<int()> call;
  // For a refused call the fields below stay 0 and are not looked at.
  bool accepted;
  // 6 and 7 are the register read and write, 11 and 12 the interrupt status read and write.
  uint32_t kind = 0;
  uint32_t device = 0;
  // Compared for the register kinds 6 and 7 only.
  uint32_t address = 0;
};

// With {2, 1} card 1 lies at device 2 and card 2 at device 1, so axes 1-4 belong to device 2 and
// axes 5-8 to device 1; the expected devices in the table follow from this. Offset 4092 is the
// last one accepted. Axes 1 and 5 are first channels, which add nothing to the offset, so the
// address sent is 4092 as well.
KVT_FORK_TEST(CardWrappers, CheckOffsetsAxesAndCardsBeforeSendingAnything) {
  StartCards({2, 1});
  int value = 0;
  const std::vector<WrapperCall> beforeStartUp = {
      {"axis read", [&] { return CardReadAxisRegister(1, 0, &value); }, false},
      {"axis write", [] { return CardWriteAxisRegister(1, 0, 1); }, false},
      {"card read", [&] { return CardReadRegister(1, 0, &value); }, false},
      {"card write", [] { return CardWriteRegister(1, 0, 1); }, false},
      {"interrupt read", [&] { return CardReadInterruptStatus(1, &value); }, false},
  };
  // The device is open by now, so it is the empty maps that make these calls fail, although their
  // arguments are valid once the maps are filled.
  for (const WrapperCall& c : beforeStartUp) {
    const uint64_t mark = Sim().trace().Mark();
    value = 77;
    EXPECT_EQ(c.call(), -1) << c.name << " before the maps are filled";
    EXPECT_TRUE(Sim().trace().Since(mark).empty()) << c.name;
  }
  kvttest::FillMaps(theCardSystem, {2, 1});
  // The content does not matter, because only the refusal of the card number is tested with it.
  const uint32_t packet[kFifoPacketWords] = {};
  const std::vector<WrapperCall> calls = {
      {"axis read 4092", [&] { return CardReadAxisRegister(1, 4092, &value); }, true, 6, 2, 4092},
      {"axis read 4093", [&] { return CardReadAxisRegister(1, 4093, &value); }, false},
      {"axis read -1", [&] { return CardReadAxisRegister(1, -1, &value); }, false},
      {"axis read axis 0", [&] { return CardReadAxisRegister(0, 0, &value); }, false},
      {"axis read axis 9 of 8", [&] { return CardReadAxisRegister(9, 0, &value); }, false},
      {"axis write 4092", [] { return CardWriteAxisRegister(5, 4092, 3); }, true, 7, 1, 4092},
      {"axis write 4093", [] { return CardWriteAxisRegister(5, 4093, 3); }, false},
      {"axis write -1", [] { return CardWriteAxisRegister(5, -1, 3); }, false},
      {"axis write axis 9 of 8", [] { return CardWriteAxisRegister(9, 0, 3); }, false},
      {"card read 4092", [&] { return CardReadRegister(1, 4092, &value); }, true, 6, 2, 4092},
      {"card read 4093", [&] { return CardReadRegister(1, 4093, &value); }, false},
      {"card read -1", [&] { return CardReadRegister(1, -1, &value); }, false},
      {"card read card 3 of 2", [&] { return CardReadRegister(3, 0, &value); }, false},
      {"card read card 0", [&] { return CardReadRegister(0, 0, &value); }, false},
      {"card write 4092", [] { return CardWriteRegister(2, 4092, 9); }, true, 7, 1, 4092},
      {"card write 4093", [] { return CardWriteRegister(2, 4093, 9); }, false},
      {"card write card 3 of 2", [] { return CardWriteRegister(3, 0, 9); }, false},
      {"interrupt read card 1", [&] { return CardReadInterruptStatus(1, &value); }, true, 11, 2},
      {"interrupt read card 3 of 2", [&] { return CardReadInterruptStatus(3, &value); }, false},
      {"interrupt write card 3 of 2", [] { return CardWriteInterruptStatus(3, 0); }, false},
      {"interrupt write card 2", [] { return CardWriteInterruptStatus(2, 0); }, true, 12, 1},
      {"timer card 3 of 2", [] { return CardSetTimerPeriod(3, 33000); }, false},
      {"timer card -1", [] { return CardSetTimerPeriod(-1, 33000); }, false},
      {"fifo packet card 3 of 2", [&] { return CardSendFifoPacket(3, packet); }, false},
  };
  for (const WrapperCall& c : calls) {
    const uint64_t mark = Sim().trace().Mark();
    value = 77;
    const int result = c.call();
    const kvtsim::TraceList sent = Sim().trace().Since(mark);
    // The result alone is not enough: a wrapper that sent the request first and checked afterwards
    // would also return -1, but the card would already have been touched.
    if (!c.accepted) {
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_TRUE(sent.empty()) << c.name << " sent:\n" << sent.Text();
      continue;
    }
    EXPECT_EQ(result, 0) << c.name;
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].kind, c.kind) << c.name;
    EXPECT_EQ(sent[0].device, c.device) << c.name;
    if (c.kind == 6 || c.kind == 7) {
      EXPECT_EQ(sent[0].address, c.address) << c.name;
    }
  }
  // The accepted timer call is judged by its effect on the card instead of by a table row.
  EXPECT_EQ(CardSetTimerPeriod(1, 33000), 0);
  EXPECT_EQ(Sim().Card(2).TimerPeriod(), 33000u) << "card 1 lies at device 2";
  ExpectCleanProtocol();
}

// These calls fail in the checks, before a request exists, so the zero cannot come from an answer.
// A caller that ignores the result gets 0 and not whatever its variable held.
KVT_FORK_TEST(CardWrappers, ReadWrappersStoreZeroWhenTheCheckFails) {
  StartCards({1});
  kvttest::FillMaps(theCardSystem, {1});
  kvttest::ExpectReadsFailStoringZero({
      {"axis 5 of 4", [](int* v) { return CardReadAxisRegister(5, 0, v); }},
      {"axis offset 4093", [](int* v) { return CardReadAxisRegister(1, 4093, v); }},
      {"card 2 of 1", [](int* v) { return CardReadRegister(2, 0, v); }},
      {"card offset -1", [](int* v) { return CardReadRegister(1, -1, v); }},
      {"interrupt status of card 2 of 1", [](int* v) { return CardReadInterruptStatus(2, v); }},
      {"channel 0", [](int* v) { return ReadChannelRegister(0, 0, v); }},
      {"channel 17", [](int* v) { return ReadChannelRegister(17, 0, v); }},
      {"channel offset 4093", [](int* v) { return ReadChannelRegister(1, 4093, v); }},
  });
  EXPECT_EQ(CardReadAxisRegister(1, 0, nullptr), 0) << "a null out-parameter is not written";
}

// Follows each logical axis to its register. Axis 6 is channel 2 of card 2; that card lies at
// device 1, and the channel's registers start at (2-1)*128, so both requests must go to device 1,
// address 128.
KVT_FORK_TEST(CardMaps, PermutedSwitchNumbersReachTheCardsDevicesAndChannels) {
  StartCards({2, 1});  // device 1 is card 2, device 2 is card 1
  kvttest::FillMaps(theCardSystem, {2, 1});
  for (int axis = 1; axis <= 8; ++axis) {
    const int device = axis <= 4 ? 2 : 1;
    const int channel = (axis - 1) % 4 + 1;
    // Each axis gets a value of its own, axis 6 for instance 0x6007, so a register still holding
    // another axis's value cannot pass.
    const auto pulses = static_cast<int>(0x1000 * axis + 7);
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(CardWriteAxisRegister(axis, 0, pulses), 0) << "axis " << axis;
    int back = 0;
    ASSERT_EQ(CardReadAxisRegister(axis, 0, &back), 0) << "axis " << axis;
    EXPECT_EQ(back, pulses) << "axis " << axis;
    const kvtsim::TraceList sent = Sim().trace().Since(mark);
    ASSERT_EQ(sent.size(), 2u) << "axis " << axis;
    for (const kvtsim::TraceRecord& r : sent) {
      EXPECT_EQ(r.device, static_cast<uint32_t>(device)) << "axis " << axis << ": " << r.Text();
      EXPECT_EQ(r.address, static_cast<uint32_t>((channel - 1) * 128)) << "axis " << axis << ": " << r.Text();
      EXPECT_EQ(r.Channel(), channel) << "axis " << axis;
    }
    // The simulator is asked once by device and channel and once by logical axis, so its own
    // numbering confirms what the maps did.
    EXPECT_EQ(Sim().Card(device).Channel(channel).Register(0), static_cast<uint32_t>(pulses)) << "axis " << axis;
    EXPECT_EQ(Sim().Axis(axis).Register(0), static_cast<uint32_t>(pulses)) << "axis " << axis;
  }
  // Each card number reads its own switch: card number = 8 - bits 26-28.
  for (int card = 1; card <= 2; ++card) {
    int sfr = 0;
    ASSERT_EQ(CardReadRegister(card, kSfrInputs, &sfr), 0);
    // A switch field of 7 gives card 1 and a field of 6 gives card 2.
    EXPECT_EQ(8 - ((static_cast<uint32_t>(sfr) >> 26) & 7), static_cast<uint32_t>(card)) << "card " << card;
  }
  ExpectCleanProtocol();
}

// The 23 requests of one passing channel: pattern A, ten reads, pattern B, ten reads, zero.
void ExpectPassingChannelTrace(const kvtsim::TraceList& records, int device, int channel) {
  // Narrowing the trace to one channel makes the positions count from that channel's first
  // request.
  const kvtsim::TraceList mine = records.Device(device).Channel(channel);
  ASSERT_EQ(mine.size(), 23u) << "device " << device << " channel " << channel << "\n" << mine.Text();
  for (size_t i = 0; i < mine.size(); ++i) {
    // Pattern A is written at 0 and read at 1-10, pattern B is written at 11 and read at 12-21,
    // and the zero is written at 22.
    const bool write = i == 0 || i == 11 || i == 22;
    EXPECT_EQ(mine[i].kind, write ? 7u : 6u) << "request " << i << ": " << mine[i].Text();
    EXPECT_EQ(mine[i].address, static_cast<uint32_t>((channel - 1) * 128)) << mine[i].Text();
  }
  EXPECT_EQ(mine[0].value, kPatternA);
  EXPECT_EQ(mine[11].value, kPatternB);
  EXPECT_EQ(mine[22].value, 0u);
}

// TestCardChannels returns the number of good channels. It goes by device index and needs no
// filled maps, so it can run before the card numbers are known.
KVT_FORK_TEST(SelfTest, AllChannelsPassingCostsTheirPatternsAndLeavesZero) {
  StartCards({1, 2});
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(TestCardChannels(2), 4);
  const kvtsim::TraceList sent = Sim().trace().Since(mark);
  // Four channels with 23 requests each make 92; the next check shows that device 1 received none
  // of them.
  EXPECT_EQ(sent.size(), 92u);
  EXPECT_EQ(sent.Device(2).size(), 92u);
  for (int channel = 1; channel <= 4; ++channel) {
    ExpectPassingChannelTrace(sent, 2, channel);
    EXPECT_EQ(Sim().Card(2).Channel(channel).Register(0), 0u);
  }
  EXPECT_EQ(DetectTotalAxisCount(), 8) << "two good cards";
  ExpectCleanProtocol();
}

// Ten scripted reads of which the first `wrong` differ from the pattern.
std::vector<int64_t> ReadsWithMismatches(uint32_t pattern, int wrong) {
  std::vector<int64_t> reads(10, pattern);
  // Flipping the lowest bit is enough, since a single wrong bit makes the whole read a mismatch.
  for (int i = 0; i < wrong; ++i) reads[i] = pattern ^ 1u;
  return reads;
}

// Each pattern is judged by itself and fails with more than five wrong reads of ten. {5, 5}
// therefore passes with ten wrong reads in all, because the two counts are not added. A failing
// channel 2 gives 1, the one good channel before it.
KVT_FORK_TEST(SelfTest, FiveMismatchesOfTenPassAndSixFailAndStopTheCard) {
  StartCards({1, 2});
  struct Case { int wrongA, wrongB, expected; };
  const Case cases[] = {{5, 0, 4}, {6, 0, 1}, {0, 5, 4}, {0, 6, 1}, {5, 5, 4}, {10, 10, 1}, {0, 0, 4}};
  for (const Case& c : cases) {
    // Removes what an earlier case may have left, so that the script below starts at the first
    // read of pattern A.
    Sim().ClearFaults();
    // Channel 2 of device 2: its register lies at +128.
    std::vector<int64_t> script = ReadsWithMismatches(kPatternA, c.wrongA);
    const std::vector<int64_t> b = ReadsWithMismatches(kPatternB, c.wrongB);
    // The scripted values are used up in reading order: the first ten answer the reads of pattern
    // A and the next ten those of pattern B.
    script.insert(script.end(), b.begin(), b.end());
    Sim().ScriptReads(2, 128, script);
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(TestCardChannels(2), c.expected) << "mismatches " << c.wrongA << " and " << c.wrongB;
    const kvtsim::TraceList sent = Sim().trace().Since(mark);
    if (c.expected == 4) {
      EXPECT_EQ(sent.size(), 92u) << "mismatches " << c.wrongA << " and " << c.wrongB;
      continue;
    }
    // A failing channel ends the card's test: channels 3 and 4 are not touched.
    EXPECT_TRUE(sent.Channel(3).empty() && sent.Channel(4).empty()) << sent.Text();
    // Two writes and twenty reads: the 23 requests of a passing channel without the final zero.
    const kvtsim::TraceList failing = sent.Channel(2);
    // Both patterns are tried before the counts are judged; no zero is written after a failure.
    EXPECT_EQ(failing.size(), 22u) << "mismatches " << c.wrongA << " and " << c.wrongB;
    EXPECT_EQ(Sim().Card(2).Channel(2).Register(0), kPatternB) << "the last pattern stays";
  }
  ExpectCleanProtocol();
}

// A card counts with the channels before its first bad one. Register 0 of channel n lies at
// (n-1)*128, so the offsets 0, 256 and 384 used here stand for channels 1, 3 and 4.
KVT_FORK_TEST(SelfTest, AFailingChannelDecidesTheCardAndTheTotal) {
  StartCards({1, 2});
  // Channel 3 of device 1 fails: device 1 has two good channels.
  Sim().ScriptReads(1, 256, ReadsWithMismatches(kPatternA, 6));
  EXPECT_EQ(DetectTotalAxisCount(), 2 + 4);
  // Channel 1 of device 2 fails: that card has no good channel.
  Sim().ScriptReads(2, 0, ReadsWithMismatches(kPatternA, 6));
  // A card without a good channel makes the total negative instead of adding 0, so the result
  // cannot be taken for a smaller set of working cards.
  EXPECT_EQ(DetectTotalAxisCount(), -2);
  // Failed reads count as mismatches (they read 0).
  Sim().FailRequests({.kind = 6, .device = 1, .offset = 384}, 6);
  // Six failed reads are one more than the five that pattern A tolerates, so channel 4 is bad and
  // channels 1-3 remain.
  EXPECT_EQ(TestCardChannels(1), 3);
  EXPECT_EQ(TestCardChannels(5), 0) << "no such device";
  EXPECT_EQ(TestCardChannels(0), 0);
  ExpectCleanProtocol();
}

// Only the low byte counts, so 0x102 gives 2. A byte above 4 gives -2, and one that is negative
// when signed, such as 0x80 or 0xFF, gives -1.
TEST(CardCount, LowByteOfTheDriversAnswerAsASignedNumber) {
  struct Case { int cards; std::optional<uint32_t> word; int expected; };
  const Case cases[] = {{0, {}, 0}, {1, {}, 1}, {2, {}, 2}, {3, {}, 3}, {4, {}, 4}, {5, {}, -2},
                        {1, 0xFF, -1}, {1, 0x102, 2}, {1, 0x180, -1}};
  for (const Case& c : cases) {
    // Each case configures the simulator and opens the device in a child of its own, so no state
    // passes from one count to the next.
    kvttest::RunForked([&] {
      std::vector<int> switches;
      for (int d = 1; d <= c.cards; ++d) switches.push_back(d);
      StartCards(switches, c.word);
      EXPECT_EQ(DetectCardCount(), c.expected)
          << c.cards << " cards, count word " << (c.word ? std::to_string(*c.word) : "-");
    });
  }
}

// The register holds 1234 before the failure, so the 0 that comes back cannot be its content, and
// the second read shows that the failure did not change the card. Axis 2 is channel 2, hence
// offset 128 + 40.
KVT_FORK_TEST(DeviceRequests, AFailedRequestRecordsError6AndTheReadStoresZero) {
  StartCards({1});
  kvttest::FillMaps(theCardSystem, {1});
  ASSERT_EQ(CardWriteAxisRegister(2, 40, 1234), 0);
  Sim().FailRequests({.kind = 6, .device = 1, .offset = 128 + 40}, 1);
  int value = 99;
  EXPECT_EQ(CardReadAxisRegister(2, 40, &value), -1);
  EXPECT_EQ(value, 0);
  ErrorRecord rec;
  ASSERT_EQ(theErrorRecorder.GetError(1, &rec), 0);
  EXPECT_EQ(rec.code, ERR_DEVICE);
  EXPECT_EQ(CardReadAxisRegister(2, 40, &value), 0) << "only one request was made to fail";
  EXPECT_EQ(value, 1234);
  int major = 0, minor = 0, build = 0;
  EXPECT_EQ(theCardSystem.GetDriverVersion(&major, &minor, &build), 0);
  // The three parts are packed into one number: 1*100 + 0*10 + 4 = 104.
  EXPECT_EQ(major * 100 + minor * 10 + build, 104) << "driver 1.0.4";
}

// The read wrapper stores 0 on failure, so the table has to go by the wrapper's result and not by
// the value. SyncFromCard returns 0 in both cases, so its caller does not learn that the old
// position was kept.
KVT_FORK_TEST(DeviceRequests, PositionTableSyncsFromTheCardAndKeepsItsValueOnAFailedRead) {
  StartCards({2, 1});
  kvttest::FillMaps(theCardSystem, {2, 1});
  CPositionTable& table = theCardSystem.PositionTable();
  ASSERT_EQ(CardWriteAxisRegister(3, 40, -4321), 0);  // axis 3: device 2, channel 3
  EXPECT_EQ(table.SyncFromCard(3), 0);
  EXPECT_EQ(table.Pulses(3), -4321);
  // Channel 3 starts at (3-1)*128 = 256; the 40 is the register written above.
  Sim().FailRequests({.kind = 6, .device = 2, .offset = 256 + 40}, 1);
  EXPECT_EQ(table.SyncFromCard(3), 0);
  EXPECT_EQ(table.Pulses(3), -4321) << "a failed read is not taken as position 0";
  ExpectCleanProtocol();
}

KVT_FORK_TEST(DeviceRequests, ThreadsAreEachAnsweredInTheirOwnBuffer) {
  StartCards({1, 2});
  kvttest::FillMaps(theCardSystem, {1, 2});
  constexpr int kThreads = 4, kRounds = 300;
  // The threads only count their errors; the count is judged after the join, on the test's own
  // thread.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Thread t owns axes 2t+1 and 2t+2, thread 3 for example 7 and 8. No register is shared,
        // so a wrong value read back points to mixed-up requests and not to another thread's
        // write.
        const int axis = 2 * t + 1 + i % 2;
        // i stays below 300, so the ranges of two axes never meet and an answer meant for another
        // axis cannot match by chance.
        const int pulses = axis * 100000 + i;
        int back = 0;
        if (CardWriteAxisRegister(axis, 0, pulses) != 0 || CardReadAxisRegister(axis, 0, &back) != 0 ||
            back != pulses)
          ++wrong;
        if (DrvGetBufferStatus() != 0) ++wrong;
        CountDebugVar(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // With four threads and 300 rounds, 1200 shows that no increment was lost.
  EXPECT_EQ(ReadDebugVar(1), kThreads * kRounds);
  ExpectCleanProtocol();
}

}  // namespace
