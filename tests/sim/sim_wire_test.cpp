// Wire decoding: one well-formed request per kind and its answer; malformed requests fail the
// call and/or leave an entry in the protocol log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "sim_client.h"

namespace {

using simtest::Buffer;
using simtest::Request;

// Sends hand-built request buffers through the platform's DeviceIoControl and checks three things:
// whether the call succeeds, which words of the buffer come back changed, and what the protocol
// log holds. Tables of cases cover well-formed requests, malformed ones and FIFO packets, and
// smaller tests cover event registration, interrupt status and null buffers. All tests talk to the
// one Simulator::Instance(), so registers, ports, counters and recorded packets outlive a case.
// The fixture clears the log before each test, the table loops that expect entries clear it again
// per case, and the packet test counts from values read beforehand.
kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Two cards, configured before the first request. Decoding needs no card time: on the virtual
// clock nothing a case starts (a timer, a move) runs on into the next case.
class TwoCardDriver : public testing::Environment {
 public:
  // Runs once, before the first test opens a client. The device ranges expected below, such as
  // \"outside 1..2\", rest on the two cards set here.
  void SetUp() override {
    kvtsim::SimConfig c;
    c.cards = 2;
    c.clock = kvtsim::ClockMode::Virtual;
    ASSERT_TRUE(Sim().Configure(c));
  }
};
// The variable exists to make the registration run during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may do so.
const auto* const theEnvironment = testing::AddGlobalTestEnvironment(new TwoCardDriver);

// Lists the non-zero words by byte offset for failure messages: a value of 2 in word 5 prints as
// \"+20=0x2 \". The log entries name words by the same byte offsets.
std::string Words(const Buffer& b) {
  std::string s;
  char buf[32];
  for (int i = 0; i < simtest::kWords; ++i)
    if (b[static_cast<size_t>(i)] != 0) {
      std::snprintf(buf, sizeof buf, "+%d=0x%X ", i * 4, b[static_cast<size_t>(i)]);
      s += buf;
    }
  return s;
}

class Wire : public testing::Test {
 protected:
  // The log is cleared after Open, so a test starts with no entries left from earlier tests or
  // from opening the client.
  void SetUp() override {
    ASSERT_TRUE(client.Open());
    Sim().Protocol().Clear();
  }
  // The simulator outlives the fixture, so a fault set in one test would otherwise still act in
  // the next.
  void TearDown() override { Sim().ClearFaults(); }

  // Sends from a separate input buffer into an output buffer prefilled with junk.
  bool Call(const Buffer& in, Buffer& out, uint32_t code = simtest::kControlCode, uint32_t inLen = simtest::kBytes,
            uint32_t outLen = simtest::kBytes) {
    out.fill(0xEEEEEEEE);
    uint32_t returned = 0;
    const bool ok = platform::DeviceIoControl(client.Handle(), code, in.data(), inLen, out.data(), outLen, &returned);
    // A successful call must report the full buffer size and a failed one 0, whatever lengths were
    // passed in.
    EXPECT_EQ(returned, ok ? simtest::kBytes : 0u);
    return ok;
  }
  std::string LogText() const { return Sim().Protocol().Report(); }

  simtest::Client client;
};

// One request per kind; each answer word that matters, and the rest of the input as sent.
struct WellFormed {
  const char* name;
  std::function<Buffer()> build;
  // Word indices, not byte offsets: word 5 is the one the log calls +20. Words left out must come
  // back as they were sent.
  std::vector<std::pair<int, uint32_t>> answer;  // word index -> value
};

// Starts from the plain request for the kind and overwrites single words, so a case can also
// replace what Request filled in, such as the count word at index 4.
Buffer With(uint32_t kind, std::initializer_list<std::pair<int, uint32_t>> words) {
  Buffer b = Request(kind);
  for (auto [i, v] : words) b[static_cast<size_t>(i)] = v;
  return b;
}

TEST_F(Wire, EveryKindTheLibrarySendsIsAnsweredInPlace) {
  // Channel blocks lie 128 bytes apart, so 384 + 8 is offset 8 in the block of channel 4. The
  // \"read register\" case expects this 4321 back from card 2.
  ASSERT_TRUE(client.WriteRegister(2, 384 + 8, 4321));
  // The order matters, as the cases share one simulator: \"read last register\" expects 0 at
  // offset 4092 and must come before the write of 7 there, and the decelerating stop must stay the
  // last list command for the check of lastListCommand below.
  const std::vector<WellFormed> cases = {
      {"driver version", [] { return Request(0); }, {{5, 1}, {6, 0}, {7, 4}}},
      {"card count", [] { return Request(1); }, {{5, 2}}},
      {"buffer status", [] { return Request(3); }, {{14, 0}}},
      {"read port", [] { return With(4, {{5, 0x379}}); }, {{5, 0xFF}}},
      {"write port", [] { return With(5, {{5, 0x378}, {6, 0x5A}}); }, {}},
      {"read register", [] { return simtest::ReadRegisterRequest(2, 384 + 8); }, {{5, 4321}}},
      {"read status register of an idle channel", [] { return simtest::ReadRegisterRequest(1, 60); }, {{5, 1}}},
      {"read version register", [] { return simtest::ReadRegisterRequest(1, 1020); }, {{5, 0x00010000}}},
      {"read last register", [] { return simtest::ReadRegisterRequest(1, 4092); }, {{5, 0}}},
      {"write register", [] { return simtest::WriteRegisterRequest(1, 4092, 7); }, {}},
      {"read interrupt status", [] { return With(11, {{5, 2}}); }, {{5, 0}}},
      {"write interrupt status", [] { return With(12, {{5, 1}, {6, 0}}); }, {}},
      {"set timer period", [] { return With(13, {{5, 1}, {6, 33000}}); }, {}},
      {"fifo state", [] { return Request(15); }, {{5, 2}}},
      {"pending", [] { return Request(16); }, {{5, 0}}},
      {"clear fifo", [] { return Request(17); }, {}},
      {"list reset", [] { return With(18, {{5, 0}}); }, {{5, 1}}},
      {"list pause", [] { return With(18, {{5, 1}}); }, {{5, 0}}},
      {"list resume", [] { return With(18, {{5, 2}}); }, {{5, 0}}},
      {"list decelerating stop", [] { return With(18, {{5, 10}}); }, {{5, 0}}},
      {"speed multiple", [] { return With(19, {{5, 1}, {6, 1000}}); }, {{5, 1}}},
      {"abort", [] { return With(19, {{5, 2}, {6, 1}}); }, {{5, 1}}},
      {"fifo length", [] { return With(19, {{5, 4}, {6, 50}}); }, {{5, 1}}},
  };
  for (const WellFormed& c : cases) {
    const Buffer in = c.build();
    SCOPED_TRACE(std::string(c.name) + ": " + Words(in));
    Buffer out;
    ASSERT_TRUE(Call(in, out));
    // The whole buffer is compared, not just the answer: for a request without answer words, such
    // as a register write, the output must equal the input word for word.
    Buffer expected = in;
    for (auto [i, v] : c.answer) expected[static_cast<size_t>(i)] = v;
    for (int i = 0; i < simtest::kWords; ++i)
      EXPECT_EQ(out[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << "word +" << i * 4;
    EXPECT_TRUE(Sim().Protocol().Clean()) << LogText();
  }
  // The answers alone do not show that the writes took effect, so their results are read back here
  // through the simulator and through a second request.
  EXPECT_EQ(Sim().Port(0x378), 0x5A);
  EXPECT_EQ(client.ReadRegister(1, 4092), 7u);
  EXPECT_EQ(Sim().Card(1).TimerPeriod(), 33000u);
  // The timer goes off again, so that no later case sees its ticks.
  Buffer timerOff = With(13, {{5, 1}, {6, 0}});
  ASSERT_TRUE(client.Send(timerOff));
  EXPECT_EQ(Sim().Card(1).TimerPeriod(), 0u);
  const kvtsim::DriverState d = Sim().Driver();
  EXPECT_EQ(d.speedMultiple, 1000u);
  EXPECT_EQ(d.fifoLength, 50u);
  // These counters belong to the simulator, not to this test, so only a lower bound is checked.
  EXPECT_GE(d.fifoClears, 1u);
  EXPECT_GE(d.aborts, 1u);
  EXPECT_GE(d.listResets, 1u);
  EXPECT_EQ(d.lastListCommand, 10);
}

TEST_F(Wire, EventRegistrationStoresReplacesAndUnregisters) {
  const platform::Handle event = platform::CreateAutoResetEvent();
  ASSERT_NE(event, 0u);
  Buffer b = With(10, {{simtest::kWordEvent, event}});
  ASSERT_TRUE(client.Send(b));
  // The driver holds the very handle value that was sent, and the log is still empty at this
  // point, so the entry looked for below comes from the second registration.
  EXPECT_EQ(Sim().Driver().eventHandle, event);
  EXPECT_TRUE(Sim().Protocol().Clean()) << LogText();

  platform::CloseHandle(event);  // stale now, and never handed out again
  // Registering a closed handle does not fail the call: it goes through and leaves a log entry.
  b = With(10, {{simtest::kWordEvent, event}});
  ASSERT_TRUE(client.Send(b));
  EXPECT_NE(LogText().find("not a live event"), std::string::npos) << LogText();

  // With no handle in the event word the registration is removed, so the stale handle does not
  // stay registered for later tests.
  b = With(10, {});
  ASSERT_TRUE(client.Send(b));
  EXPECT_EQ(Sim().Driver().eventHandle, 0u);
}

TEST_F(Wire, InterruptStatusIsAndedByWrites) {
  // Writing all ones tells an AND from a plain store: 0 & 0xFFFFFFFF stays 0, while a store would
  // leave 0xFFFFFFFF.
  Buffer b = With(12, {{5, 1}, {6, 0xFFFFFFFF}});
  ASSERT_TRUE(client.Send(b));
  EXPECT_EQ(Sim().Card(1).InterruptStatus(), 0u) << "nothing raises a bit, and an AND never sets one";
}

// Malformed requests: whether the call fails, and the text its log entry holds.
struct Malformed {
  const char* name;
  std::function<Buffer()> build;
  // False means that the call succeeds and the mistake shows only in the log.
  bool fails;
  const char* logged;  // nullptr: no entry
  // The defaults describe a correct call, so only the cases about the control code or the buffer
  // sizes need to name these three.
  uint32_t code = simtest::kControlCode;
  uint32_t inLen = simtest::kBytes;
  uint32_t outLen = simtest::kBytes;
};

TEST_F(Wire, MalformedRequestsFailOrAreLogged) {
  // Makes a builder for one register read. The inner lambda captures by value because it runs
  // later, in the loop, when these parameters no longer exist.
  auto read = [](uint32_t device, uint32_t offset) { return [=] { return simtest::ReadRegisterRequest(device, offset); }; };
  // A wrong kind, device, register offset, port number, control code or buffer size fails the
  // call. A wrong count word, a stray word or a register value out of range is logged while the
  // call goes through. Register offsets must be multiples of 4 up to 4092, which the well-formed
  // cases read and write, so 4093 and 4096 sit just past the edge. 0xFFFFFFFF is logged as -1.
  const std::vector<Malformed> cases = {
      {"count word of kind 6 is 3", [] { return With(6, {{4, 3}, {5, 1}}); }, false, "count word 3, expected 2"},
      {"count word of kind 1 is 4", [] { return With(1, {{4, 4}}); }, false, "count word 4, expected 0"},
      {"reserved +8 set", [] { return With(0, {{2, 1}}); }, false, "reserved word +8"},
      {"unused +28 of a read", [] { return With(6, {{5, 1}, {7, 9}}); }, false, "word +28 is 0x00000009"},
      {"kind 3 sends +52 as non-zero", [] { return With(3, {{13, 1}}); }, false, "word +52"},
      {"packet word on a register read", [] { return With(6, {{5, 1}, {40, 1}}); }, false, "word +160"},
      {"event handle on a write", [] { return With(7, {{5, 1}, {15, 5}}); }, false, "word +60"},
      {"kind 2", [] { return Request(2); }, true, "never sends"},
      {"kind 8", [] { return Request(8); }, true, "never sends"},
      {"kind 9", [] { return Request(9); }, true, "never sends"},
      {"kind 20", [] { return Request(20); }, true, "never sends"},
      {"kind 0xFFFFFFFF", [] { return Request(0xFFFFFFFF); }, true, "never sends"},
      {"device 0", read(0, 0), true, "device 0 outside 1..2"},
      {"device 3", read(3, 0), true, "device 3 outside 1..2"},
      {"interrupt status of device 3", [] { return With(11, {{5, 3}}); }, true, "device 3 outside"},
      {"timer of device 0", [] { return With(13, {{5, 0}, {6, 33000}}); }, true, "device 0 outside"},
      {"packet for device 9", [] { return With(14, {{5, 9}}); }, true, "device 9 outside"},
      {"unaligned offset", read(1, 2), true, "register offset 2"},
      {"offset 4093", read(1, 4093), true, "register offset 4093"},
      {"offset 4096", read(1, 4096), true, "register offset 4096"},
      {"offset -1", read(1, 0xFFFFFFFF), true, "register offset -1"},
      {"write to offset 4094", [] { return simtest::WriteRegisterRequest(1, 4094, 1); }, true, "register offset"},
      {"port 0x10000", [] { return With(4, {{5, 0x10000}}); }, true, "outside 0..0xFFFF"},
      {"port value above a byte", [] { return With(5, {{5, 0x300}, {6, 0x1FF}}); }, false, "bits above the byte"},
      {"start speed 8192", [] { return simtest::WriteRegisterRequest(1, 4, 8192); }, false, "outside the speed counts"},
      {"drive speed -1", [] { return simtest::WriteRegisterRequest(2, 128 + 8, 0xFFFFFFFF); }, false, "DRIVE_SPEED of channel 2"},
      {"accel 1", [] { return simtest::WriteRegisterRequest(1, 16, 1); }, false, "outside the acceleration counts"},
      {"decel 65536", [] { return simtest::WriteRegisterRequest(1, 384 + 20, 65536); }, false, "DECEL of channel 4"},
      {"list command 3", [] { return With(18, {{5, 3}}); }, false, "unknown command 3"},
      {"parameter 3", [] { return With(19, {{5, 3}, {6, 1}}); }, false, "unknown parameter 3"},
      {"speed multiple 0", [] { return With(19, {{5, 1}, {6, 0}}); }, false, "speed multiple 0"},
      {"control code", [] { return Request(0); }, true, "control code 0x2223F8", 0x2223F8},
      {"input 231 bytes", [] { return Request(0); }, true, "231 bytes in", simtest::kControlCode, 231},
      {"output 233 bytes", [] { return Request(0); }, true, "233 bytes out", simtest::kControlCode, 232, 233},
  };
  for (const Malformed& c : cases) {
    const Buffer in = c.build();
    SCOPED_TRACE(std::string(c.name) + ": " + Words(in));
    // Without this the count of 1 below would include entries from the cases before.
    Sim().Protocol().Clear();
    Buffer out;
    const bool ok = Call(in, out, c.code, c.inLen, c.outLen);
    EXPECT_EQ(ok, !c.fails);
    if (!ok) {
      // Call filled the output with this value beforehand, so any word the failed call had written
      // would show.
      for (uint32_t w : out) ASSERT_EQ(w, 0xEEEEEEEEu) << "a failed call leaves the output alone";
    }
    if (c.logged) {
      // One mistake must give exactly one entry, so a request that trips two checks fails here
      // even if the expected text is found.
      EXPECT_EQ(Sim().Protocol().Count(), 1u) << LogText();
      EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    } else {
      EXPECT_TRUE(Sim().Protocol().Clean()) << LogText();
    }
  }
  // A port value is stored as its low byte; a register write of 0 (start-up's clearing) is fine.
  EXPECT_EQ(Sim().Port(0x300), 0xFF);
  Sim().Protocol().Clear();
  EXPECT_TRUE(client.WriteRegister(1, 4, 0));
  EXPECT_TRUE(client.WriteRegister(1, 16, 0));
  EXPECT_TRUE(Sim().Protocol().Clean()) << LogText();
}

TEST_F(Wire, MissingBuffersFailTheCall) {
  Buffer in = Request(0);
  // A non-zero start value shows that the failed call itself set the count to 0.
  uint32_t returned = 5;
  EXPECT_FALSE(platform::DeviceIoControl(client.Handle(), simtest::kControlCode, nullptr, 232, in.data(), 232, &returned));
  EXPECT_EQ(returned, 0u);
  // The count pointer is null here as well, and the call must still fail in the normal way and log
  // its entry.
  EXPECT_FALSE(platform::DeviceIoControl(client.Handle(), simtest::kControlCode, in.data(), 232, nullptr, 232, nullptr));
  EXPECT_EQ(Sim().Protocol().Count(), 2u) << LogText();
  EXPECT_NE(LogText().find("no buffer"), std::string::npos);
}

// FIFO packets: well-formed ones are taken silently, structure faults are logged.
struct PacketCase {
  const char* name;
  // Indices count from the start of the packet; PacketRequest adds kWordPacket to get the place in
  // the request buffer.
  std::vector<std::pair<int, uint32_t>> words;  // packet word index -> value
  const char* logged;
};

// Pairs are written in list order, so a later pair for the same index replaces an earlier one. The
// device word is set apart from the packet words.
Buffer PacketRequest(uint32_t device, const std::vector<std::pair<int, uint32_t>>& words) {
  Buffer b = Request(14);
  b[simtest::kWord1] = device;
  for (auto [i, v] : words) b[static_cast<size_t>(simtest::kWordPacket + i)] = v;
  return b;
}

// A profiled channel-3 entry and a constant-speed channel-1 entry (mode bit 9 clear).
std::vector<std::pair<int, uint32_t>> TwoAxisPacket() {
  // Word 0 is the fill count, the index of the last word in use: header word 1 plus two entries of
  // five words gives 1 + 2 * 5 = 11. The mask 0x5 in the header has bits 0 and 2 set, for channels
  // 1 and 3. The top byte of an entry's first word is its tag, 0xA4 for channel 3 and 0x81 for
  // channel 1. Speeds share a word, start in the low half and drive in the high half, so 100 |
  // (200u << 16) means start 100, drive 200.
  return {{0, 11},           {1, 0x40000005},
          {2, 0xA4079321},   {3, 1000}, {4, 2048 | (2048u << 16)}, {5, 407 | (407u << 16)}, {6, 1031},
          {7, 0x81079101},   {8, 500},  {9, 100 | (200u << 16)},   {10, 0},                   {11, 1031},
          {33, 0x00030001},  {34, 1},   {41, 1}};
}

TEST_F(Wire, PacketsAreTakenRecordedAndChecked) {
  // Copies the valid packet and appends the changes. PacketRequest writes in order, so an appended
  // {0, 10} replaces the 11, and each case differs from a good packet only in the words it names.
  auto modified = [](std::vector<std::pair<int, uint32_t>> changes) {
    auto w = TwoAxisPacket();
    for (auto c : changes) w.push_back(c);  // later entries win
    return w;
  };
  // The first two cases are decoded again after the loop by their position, so they must stay in
  // front. In the case without acceleration, 0x9301 differs from 0x9101 by bit 9, which makes the
  // entry a profiled one while its acceleration word 10 is still 0.
  const std::vector<PacketCase> cases = {
      {"two-axis motion packet", TwoAxisPacket(), nullptr},
      {"output packet", {{0, 2}, {1, 0xC300000F}, {2, 0xC2FFFFFF}, {34, 1}, {41, 1}}, nullptr},
      {"fill count 10 for two axes", modified({{0, 10}}), "fill count 10, expected 11"},
      {"entry for channel 2 outside the mask", modified({{7, 0x92079101}}), "channel 2, which the mask 0x5"},
      {"channel given twice", modified({{7, 0xA4079101}}), "channel 3 is given twice"},
      {"tag naming no channel", modified({{7, 0x83079101}}), "tag 0x83"},
      {"stray header bits", modified({{1, 0x40000105}}), "bits outside the type"},
      {"start speed 0", modified({{9, 0 | (200u << 16)}}), "speed counts 0 and 200"},
      {"profiled entry without acceleration", modified({{7, 0x81079301}}), "acceleration counts 0 and 0"},
      {"output word without tag", {{0, 2}, {1, 0xC300000F}, {2, 0x02FFFFFF}}, "output word 2 is 0x02FFFFFF"},
      {"output fill count", {{0, 3}, {1, 0xC300000F}, {2, 0xC2FFFFFF}}, "output packet fill count 3"},
      {"header of no type", {{0, 6}, {1, 0x00000001}}, "neither a motion nor an output packet"},
  };
  // Packets and counters carry over from earlier tests, so the checks below use the growth from
  // these values and not absolute numbers.
  const size_t before = Sim().Card(2).Packets().size();
  const uint64_t accepted = Sim().Driver().packetsAccepted;
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sim().Protocol().Clear();
    Buffer b = PacketRequest(2, c.words);
    // Even a packet with a structure fault is accepted: the call succeeds, and the fault appears
    // only in the log.
    ASSERT_TRUE(client.Send(b));
    // The request carried device 2 in this word, so a 0 can only be the driver's answer.
    EXPECT_EQ(b[simtest::kWord1], 0u) << "taken";
    if (c.logged) {
      EXPECT_EQ(Sim().Protocol().Count(), 1u) << LogText();
      EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    } else {
      EXPECT_TRUE(Sim().Protocol().Clean()) << LogText();
    }
  }
  const auto packets = Sim().Card(2).Packets();
  // Faulty packets are recorded too, so the list must grow by one for each case, not just for the
  // two good ones.
  ASSERT_EQ(packets.size(), before + cases.size());
  // This is the first case, the unmodified two-axis packet. Its entries decode in packet order,
  // channel 3 before channel 1, not sorted by channel.
  const kvtsim::DecodedPacket p = packets[before].Decode();
  EXPECT_EQ(p.type, kvtsim::PacketType::Motion);
  ASSERT_EQ(p.entryCount, 2);
  EXPECT_EQ(p.entries[0].channel, 3);
  EXPECT_EQ(p.entries[0].pulses, 1000u);
  EXPECT_EQ(p.entries[0].startSpeed, 2048u);
  EXPECT_EQ(p.entries[0].decel, 407u);
  EXPECT_TRUE(p.firstSlice);
  EXPECT_EQ(p.entries[1].channel, 1);
  EXPECT_EQ(p.entries[1].driveSpeed, 200u);
  EXPECT_EQ(p.lookaheadMark, 1u);
  EXPECT_EQ(p.sliceKind, 3u);
  // Output words are numbered from 0 after the fill count, so packet word 2 appears as
  // outputWords[1].
  EXPECT_EQ(packets[before + 1].Decode().outputWords[1], 0xC2FFFFFFu);
  EXPECT_EQ(Sim().Driver().packetsAccepted, accepted + cases.size());

  Buffer status = Request(3);
  ASSERT_TRUE(client.Send(status));
  // The status request must report the same running total as Driver().packetsAccepted, faulty
  // packets included.
  EXPECT_EQ(status[simtest::kWordDebug], accepted + cases.size());
  EXPECT_EQ(status[simtest::kWordStatus], 0u);
}

TEST_F(Wire, TheCallerBufferIsTheOnlyOneWritten) {
  // The library passes one buffer as input and output: the answer lands in place.
  Buffer b = simtest::ReadRegisterRequest(1, 1020);
  ASSERT_TRUE(client.Send(b));
  // Of the four words checked, only kWord1 changes, from device 1 to the register's value
  // 0x00010000. The kind 6, the count 2 and the offset 1020 are still as sent.
  EXPECT_EQ(b[0], 6u);
  EXPECT_EQ(b[simtest::kWordCount], 2u);
  EXPECT_EQ(b[simtest::kWord1], 0x00010000u);
  EXPECT_EQ(b[simtest::kWord2], 1020u);
}

}  // namespace
