// A client at the device seam, run with two cards found in the order 2, 1: enumerate, open,
// versions, count, switches, register read-back, self-test, a scripted mismatch, a failed request.
#include <gtest/gtest.h>

#include "kvtsim/simulator.h"
#include "sim_client.h"

namespace {

using simtest::Client;

// All calls reach the same instance, so registers, trace and faults outlast a single test within a
// process.
kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// The fixture opens a client but configures nothing: the two cards and their order must be set up
// before the process starts.
class TwoCards : public testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can rely on an
  // open client.
  void SetUp() override { ASSERT_TRUE(client.Open()) << "the simulated driver is not found"; }
  // Faults are dropped here so that one a test left behind cannot reach the next. The protocol
  // check then covers each test's requests, the failed ones included.
  void TearDown() override {
    Sim().ClearFaults();
    EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
  }
  Client client;
};

// One interface serves both cards, so index 1 finds nothing; a request picks its card by the
// device number it carries.
TEST_F(TwoCards, OneDriverInterfaceIsPresent) {
  const auto paths = platform::EnumeratePresentInterfaces(simtest::kCardClass);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(platform::FindDeviceInterface(simtest::kCardClass, 1), 0u);
}

TEST_F(TwoCards, DriverVersionIs104AndCountIsTwo) {
  const auto version = client.DriverVersion();
  ASSERT_TRUE(version);
  EXPECT_EQ((*version)[0], 1u);
  EXPECT_EQ((*version)[1], 0u);
  EXPECT_EQ((*version)[2], 4u);
  // Comparing the optional itself means a failed request shows as unequal instead of being
  // dereferenced.
  EXPECT_EQ(client.CardCount(), 2u);
}

TEST_F(TwoCards, SwitchFieldsGiveTheCardNumbersInDriverOrder) {
  const auto sfr1 = client.ReadRegister(1, simtest::kSfrInputs);
  const auto sfr2 = client.ReadRegister(2, simtest::kSfrInputs);
  ASSERT_TRUE(sfr1 && sfr2);
  // Device 1 holds card 2, so its field is 6; device 2 holds card 1, with field 7.
  EXPECT_EQ(8 - simtest::SwitchField(*sfr1), 2u) << std::hex << *sfr1;
  EXPECT_EQ(8 - simtest::SwitchField(*sfr2), 1u) << std::hex << *sfr2;
  // The field ends at bit 28, and the bits above it must be 0.
  EXPECT_EQ(*sfr1 >> 29, 0u);
  EXPECT_EQ(client.ReadRegister(1, simtest::kVersionRegister), 0x00010000u);
  // Card and axis numbers follow the switches, not the driver order. With four axes to a card,
  // axis 1 is on card 1, device 2, and axis 5 on card 2, device 1.
  EXPECT_EQ(Sim().CardByNumber(1).DeviceIndex(), 2);
  EXPECT_EQ(Sim().Axis(1).DeviceIndex(), 2);
  EXPECT_EQ(Sim().Axis(5).DeviceIndex(), 1);
}

TEST_F(TwoCards, AxisRegistersReadBackAsWrittenAndTheCardSawTheWrites) {
  struct Write {
    uint32_t device, offset, value;
  };
  // No device and offset pair occurs twice, so each value can still be read back after all the
  // writes. Offsets 512 and 1016 lie beyond the four channel windows, which end at 4 * 128.
  const Write writes[] = {{1, 0, 12345},        {1, 4, 100},          {1, 28, 1031},       {1, 40, 0xFFFFFFF6},
                          {1, 56, 0x79300},     {2, 128 + 0, 777},    {2, 256 + 52, 40000}, {2, 384 + 36, 9},
                          {2, 384 + 68, 0x100}, {1, 512, 0x3},        {2, 1016, 0xDEADBEEF}};
  // Taken before the first write, so the trace since then holds this test's requests alone.
  const uint64_t mark = Sim().trace().Mark();
  for (const Write& w : writes) ASSERT_TRUE(client.WriteRegister(w.device, w.offset, w.value));
  for (const Write& w : writes)
    EXPECT_EQ(client.ReadRegister(w.device, w.offset), w.value) << "device " << w.device << " offset " << w.offset;

  const auto written = Sim().trace().Since(mark).WritesOnly();
  ASSERT_EQ(written.size(), std::size(writes));
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(written[i].device, writes[i].device);
    EXPECT_EQ(written[i].address, writes[i].offset);
    EXPECT_EQ(written[i].value, writes[i].value);
  }
  // Offset 56 is the 0x38 in the expected line.
  const std::string modeLine = written.Register(56).Channel(1)[0].Text();
  EXPECT_NE(modeLine.find(" caller W dev1 +0x38 ch1 MODE 0x00079300"), std::string::npos) << modeLine;
  // Card 1 is device 2: its axis 2 is device 2's channel 2.
  EXPECT_EQ(Sim().Axis(2).Register(0), 777u);
  // Axis 7 is channel 3 of card 2, on device 1. Only device 2 got the 40000, so a mix-up of the
  // two cards would show here.
  EXPECT_EQ(Sim().Axis(7).Register(52), 0u);
  EXPECT_EQ(Sim().Axis(3).Register(52), 40000u);
}

TEST_F(TwoCards, SelfTestPassesOnBothCardsAndLeavesZero) {
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(client.SelfTest(1), 4);
  EXPECT_EQ(client.SelfTest(2), 4);
  const auto t = Sim().trace().Since(mark);
  for (uint32_t d = 1; d <= 2; ++d) {
    const auto w = t.Device(d).WritesOnly();
    // Four channels with two patterns and a closing 0 each make 12 writes; the reads below are 4 *
    // 2 * 10 = 80.
    ASSERT_EQ(w.size(), 12u);
    for (int ch = 1; ch <= 4; ++ch) {
      const auto c = w.Channel(ch);
      EXPECT_EQ(c.Values(), (std::vector<uint32_t>{simtest::kPatternA, simtest::kPatternB, 0})) << "channel " << ch;
    }
    EXPECT_EQ(t.Device(d).ReadsOnly().size(), 80u);
  }
  EXPECT_EQ(Sim().Card(1).Channel(3).Register(0), 0u);
}

TEST_F(TwoCards, ScriptedMismatchesFailAChannelAtSixNotFive) {
  // Device 2, channel 3: six of the ten reads of the first pattern come back wrong.
  Sim().ScriptReads(2, 256, {0, 1, 2, 3, 4, 5});
  // Channels 1 and 2 pass and the third stops the test, so the result is 2.
  EXPECT_EQ(client.SelfTest(2), 2);
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
  EXPECT_EQ(Sim().Card(2).Channel(3).Register(0), simtest::kPatternA) << "the failing channel keeps its pattern";
  const auto scripted = Sim().trace().All().Device(2).Register(0).Channel(3);
  EXPECT_NE(scripted.Text().find("(scripted)"), std::string::npos);

  // Exactly five wrong reads of the second pattern still pass.
  Sim().ScriptReads(2, 128, {-1, -1, -1, -1, -1});
  // Five mismatches are not more than the tolerance of 5, so the test goes on through all four
  // channels.
  EXPECT_EQ(client.SelfTest(2), 4);
  // Shows that the scripted reads were really used, so the pass does not come from a script that
  // was never reached.
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
}

TEST_F(TwoCards, InjectedFailureFailsExactlyTheMatchingRequests) {
  // Kind 6 is a register read and 524 the switch register; the 1 limits the fault to one request.
  // The two reads that follow differ in device or offset and must not use it up.
  Sim().FailRequests({.kind = 6, .device = 1, .offset = 524}, 1);
  EXPECT_TRUE(client.ReadRegister(2, simtest::kSfrInputs)) << "another device is not hit";
  EXPECT_TRUE(client.ReadRegister(1, simtest::kVersionRegister)) << "another offset is not hit";
  // Set after the two unaffected reads, so exactly the failed and the repeated read are counted
  // below.
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_FALSE(client.ReadRegister(1, simtest::kSfrInputs));
  EXPECT_TRUE(client.ReadRegister(1, simtest::kSfrInputs)) << "the count is used up";
  const auto t = Sim().trace().Since(mark);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].result, kvtsim::RequestResult::Injected);
  EXPECT_EQ(t[1].result, kvtsim::RequestResult::Answered);

  // Naming just the kind leaves device and offset open, and without a count the second request
  // fails like the first.
  Sim().FailRequests({.kind = 0});  // for ever, until cleared
  EXPECT_FALSE(client.DriverVersion());
  EXPECT_FALSE(client.DriverVersion());
  Sim().ClearFaults();
  EXPECT_TRUE(client.DriverVersion());
}

}  // namespace
