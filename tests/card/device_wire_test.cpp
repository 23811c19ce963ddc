// The bytes of every request kind on the wire and the decoding of the driver's answers,
// seen by a capturing device that takes the driver's place.
#include "card/device_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "card/card_system.h"
#include "card/command_names.h"
#include "card/error_recorder.h"
#include "kvt_codes.h"
#include "platform/system_info.h"
#include "card_test_support.h"
#include "support/forked_test.h"

namespace {

using Words = std::array<uint32_t, 58>;

// Records every request buffer and answers with the words set in `answer`.
class CaptureDevice : public platform::DeviceObject {
 public:
  // Kept outside the device because the opened device is handed over through a unique_ptr; the
  // test reaches the records and sets the answers through the provider instead.
  struct Shared {
    std::mutex mutex;
    std::vector<Words> requests;
    std::vector<uint32_t> codes, inLengths, outLengths;
    std::map<int, uint32_t> answer;  // byte offset -> word written back
    // Makes the call return false, after the request has been recorded.
    bool fail = false;
  };
  explicit CaptureDevice(Shared& shared) : shared_(shared) {}
  bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
             uint32_t* returned) override {
    std::lock_guard lock(shared_.mutex);
    // The 58 words are the 232 bytes of a request. A shorter input leaves the rest at zero, and a
    // longer one is cut.
    Words words{};
    std::memcpy(words.data(), in, std::min<size_t>(inLen, sizeof words));
    shared_.requests.push_back(words);
    shared_.codes.push_back(code);
    shared_.inLengths.push_back(inLen);
    shared_.outLengths.push_back(outLen);
    // Comes after the recording, so a refused request still counts as sent.
    if (shared_.fail) return false;
    // The answer starts as a copy of the request, so words not listed come back as they were sent.
    // The offsets must be multiples of 4 below 232, because they index the 58 words directly.
    for (const auto& [offset, value] : shared_.answer) words[offset / 4] = value;
    std::memcpy(out, words.data(), std::min<size_t>(outLen, sizeof words));
    if (returned) *returned = outLen;
    return true;
  }

 private:
  Shared& shared_;
};

// Offers one device, under the card's interface class only. Each open makes a new CaptureDevice,
// but all of them write to the same record.
class CaptureProvider : public platform::DeviceProvider {
 public:
  std::vector<std::string> Enumerate(const platform::Guid& c) override {
    if (!(c == kCardInterfaceClass)) return {};
    return {"capture:card"};
  }
  std::unique_ptr<platform::DeviceObject> Open(const std::string& path) override {
    if (path != "capture:card") return nullptr;
    return std::make_unique<CaptureDevice>(shared);
  }
  CaptureDevice::Shared shared;
};

class DeviceWire : public testing::Test {
 protected:
  void SetUp() override {
    platform::RegisterDeviceProvider(&provider_);
    OpenDevice();
    // OpenDevice returns 0 even when it finds no device, so the handle is what shows that the
    // capture device was opened.
    ASSERT_NE(DeviceHandle(), 0u);
  }
  void TearDown() override {
    // The device refers to data inside provider_, so it is closed while the provider is still
    // registered and alive.
    CloseDevice();
    platform::UnregisterDeviceProvider(&provider_);
  }
  // Runs call and returns the one request it sent.
  Words SendOne(const std::function<void()>& call) {
    const size_t before = Shared().requests.size();
    call();
    // EXPECT is used because ASSERT needs a function returning void. The test goes on after a
    // miss, which is why the next line guards against an empty record.
    EXPECT_EQ(Shared().requests.size(), before + 1) << "one request per builder call";
    return Shared().requests.empty() ? Words{} : Shared().requests.back();
  }
  CaptureDevice::Shared& Shared() { return provider_.shared; }

 private:
  CaptureProvider provider_;
};

// The kind travels at offset 0 and the count at offset 16; the test adds these two to words
// itself, so the rows list only the parameters.
struct WireCase {
  const char* name;
  std::function<void()> call;
  uint32_t kind;
  uint32_t count;
  std::map<int, uint32_t> words;  // byte offset -> expected non-zero word
};

// Each word carries its own index, word 5 being 0xC0DE0005, so a shifted, swapped or dropped word
// shows where it went.
std::vector<uint32_t> PacketPattern() {
  std::vector<uint32_t> p(kFifoPacketWords);
  for (size_t i = 0; i < p.size(); ++i) p[i] = 0xC0DE0000u + static_cast<uint32_t>(i);
  return p;
}

TEST_F(DeviceWire, EveryKindSendsItsKindCountAndParametersAndZeroElsewhere) {
  // Static, so that the lambda of the packet row can use it without a capture.
  static const std::vector<uint32_t> packet = PacketPattern();
  int a = 0, b = 0, c = 0;
  std::map<int, uint32_t> packetWords{{20, 2}};
  // The packet follows the parameters from offset 64 on, so word i lies at 64 + 4i.
  for (size_t i = 0; i < kFifoPacketWords; ++i) packetWords[64 + 4 * static_cast<int>(i)] = packet[i];
  const WireCase cases[] = {
      {"GetVersion", [&] { DrvGetVersion(&a, &b, &c); }, 0, 4, {}},
      {"GetCardCount", [] { DrvGetCardCount(); }, 1, 0, {}},
      {"GetBufferStatus", [] { DrvGetBufferStatus(); }, 3, 0, {}},
      {"ReadPort", [] { DrvReadPort(0x378); }, 4, 1, {{20, 0x378}}},
      {"WritePort", [] { DrvWritePort(0x379, 0x1A5); }, 5, 2, {{20, 0x379}, {24, 0xA5}}},
      {"ReadRegister", [&] { DrvReadRegister(2, 1020, &a); }, 6, 2, {{20, 2}, {24, 1020}}},
      {"WriteRegister", [] { DrvWriteRegister(1, 184, -2); }, 7, 3,
       {{20, 1}, {24, 184}, {28, 0xFFFFFFFEu}}},
      {"SetInterruptEvent", [] { DrvSetInterruptEvent(0x89ABCDEFu); }, 10, 3, {{60, 0x89ABCDEFu}}},
      {"ReadInterruptStatus", [&] { DrvReadInterruptStatus(3, &a); }, 11, 3, {{20, 3}}},
      {"WriteInterruptStatus", [] { DrvWriteInterruptStatus(1, 0x7FFFFFF0); }, 12, 3,
       {{20, 1}, {24, 0x7FFFFFF0}}},
      {"SetTimerPeriod", [] { DrvSetTimerPeriod(1, 33000); }, 13, 3, {{20, 1}, {24, 33000}}},
      {"SendFifoPacket", [] { DrvSendFifoPacket(2, packet.data()); }, 14, 3, packetWords},
      {"GetFifoState", [] { DrvGetFifoState(); }, 15, 3, {}},
      {"GetPending", [] { DrvGetPending(); }, 16, 3, {}},
      {"ClearFifo", [] { DrvClearFifo(); }, 17, 3, {}},
      {"ListControl", [] { DrvListControl(LIST_CTRL_DECEL_STOP); }, 18, 3, {{20, 10}}},
      {"SetParameter", [] { DrvSetParameter(DRV_PARAM_FIFO_LENGTH, 50); }, 19, 3, {{20, 4}, {24, 50}}},
  };
  // Two rows also show a conversion: WritePort cuts 0x1A5 to the byte 0xA5, and WriteRegister
  // sends -2 as 0xFFFFFFFE.
  for (const WireCase& wc : cases) {
    const Words sent = SendOne(wc.call);
    // All kinds share one control code and one length, so the first word of the buffer alone tells
    // the driver what is wanted.
    EXPECT_EQ(Shared().codes.back(), 0x2223FCu) << wc.name;
    EXPECT_EQ(Shared().inLengths.back(), 232u) << wc.name;
    EXPECT_EQ(Shared().outLengths.back(), 232u) << wc.name;
    std::map<int, uint32_t> expected = wc.words;
    expected[0] = wc.kind;
    expected[16] = wc.count;
    // The whole buffer is compared, so a leftover word that no parameter accounts for fails the
    // test too.
    for (int offset = 0; offset < 232; offset += 4) {
      const auto it = expected.find(offset);
      EXPECT_EQ(sent[offset / 4], it == expected.end() ? 0u : it->second)
          << wc.name << ": word at +" << offset;
    }
  }
}

TEST_F(DeviceWire, AnswersAreDecodedFromTheSameBuffer) {
  Shared().answer = {{20, 1}, {24, 0}, {28, 4}};
  // -7 is not among the answers, so an out-parameter that was never written is noticed.
  int major = -7, minor = -7, build = -7;
  EXPECT_EQ(DrvGetVersion(&major, &minor, &build), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(build, 4);

  // This kind ignores the word at +20: the one at +52 goes to debug variable 9 and the one at +56
  // becomes the buffer status, which keeps its sign.
  Shared().answer = {{20, 0xDEADBEEFu}, {52, 77}, {56, 0x80000001u}};
  EXPECT_EQ(DrvGetBufferStatus(), 0);
  EXPECT_EQ(DriverBufferStatus(), static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(ReadDebugVar(9), 77);
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 10}) EXPECT_EQ(ReadDebugVar(n), 0) << "debug var " << n;

  // Value-returning builders pass the +20 word on as it stands.
  struct Case { const char* name; std::function<int()> call; };
  int value = 0;
  // The two read rows return -99 for a failed call, a value that is not among the answers below,
  // so failure and value fit into one int.
  const Case cases[] = {
      {"GetCardCount", [] { return DrvGetCardCount(); }},
      {"ReadPort", [] { return DrvReadPort(1); }},
      {"SendFifoPacket", [] { return DrvSendFifoPacket(1, nullptr); }},
      {"GetFifoState", [] { return DrvGetFifoState(); }},
      {"GetPending", [] { return DrvGetPending(); }},
      {"ListControl", [] { return DrvListControl(LIST_CTRL_PAUSE); }},
      {"SetParameter", [] { return DrvSetParameter(DRV_PARAM_ABORT, 1); }},
      {"ReadRegister", [&] { return DrvReadRegister(1, 0, &value) == 0 ? value : -99; }},
      {"ReadInterruptStatus", [&] { return DrvReadInterruptStatus(1, &value) == 0 ? value : -99; }},
  };
  // 0x102 shows that nothing is cut to a byte at this level; DetectCardCount does that later.
  // 0xFFFFFFFE arrives as -2, so a negative result can be the driver's own answer.
  for (const uint32_t word : {0u, 1u, 2u, 0x102u, 0xFFFFFFFEu}) {
    Shared().answer = {{20, word}};
    for (const Case& c : cases)
      EXPECT_EQ(c.call(), static_cast<int>(word)) << c.name << " answering " << word;
  }
  // Write-only kinds answer 0 whatever the driver leaves in the buffer.
  Shared().answer = {{20, 5}};
  EXPECT_EQ(DrvWritePort(1, 2), 0);
  EXPECT_EQ(DrvWriteRegister(1, 0, 0), 0);
  EXPECT_EQ(DrvSetInterruptEvent(1), 0);
  EXPECT_EQ(DrvWriteInterruptStatus(1, 0), 0);
  EXPECT_EQ(DrvSetTimerPeriod(1, 1), 0);
  EXPECT_EQ(DrvClearFifo(), 0);
}

// Numbers 1 to 10 are valid; outside them a write is dropped and a read gives 0. CountDebugVar
// adds 1 unless it is given a step, so variable 2 reaches 1 + 3 = 4.
TEST_F(DeviceWire, OpenDeviceClearsTheDebugVariables) {
  WriteDebugVar(1, 5);
  CountDebugVar(2);
  CountDebugVar(2, 3);
  WriteDebugVar(10, -1);
  WriteDebugVar(11, 9);  // ignored
  EXPECT_EQ(ReadDebugVar(1), 5);
  EXPECT_EQ(ReadDebugVar(2), 4);
  EXPECT_EQ(ReadDebugVar(10), -1);
  EXPECT_EQ(ReadDebugVar(11), 0);
  EXPECT_EQ(ReadDebugVar(0), 0);
  WriteDebugVar(3, INT32_MAX);
  CountDebugVar(3);
  EXPECT_EQ(ReadDebugVar(3), INT32_MIN) << "a counter wraps instead of overflowing";
  // The device is already open from SetUp, so the clearing does not depend on a close in between.
  OpenDevice();
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(ReadDebugVar(n), 0) << "debug var " << n;
}

// Every builder, with a call that cannot succeed without the driver.
struct BuilderCall {
  const char* name;
  std::function<int()> call;
};

// The caller supplies the out-parameters so that it can check afterwards that they were left
// alone. The lambdas copy the pointers, because they are called after this function has returned
// and its parameters are gone.
std::vector<BuilderCall> EveryBuilder(int* a, int* b, int* c) {
  return {
      {"GetVersion", [=] { return DrvGetVersion(a, b, c); }},
      {"GetCardCount", [] { return DrvGetCardCount(); }},
      {"GetBufferStatus", [] { return DrvGetBufferStatus(); }},
      {"ReadPort", [] { return DrvReadPort(1); }},
      {"WritePort", [] { return DrvWritePort(1, 1); }},
      {"ReadRegister", [=] { return DrvReadRegister(1, 0, a); }},
      {"WriteRegister", [] { return DrvWriteRegister(1, 0, 1); }},
      {"SetInterruptEvent", [] { return DrvSetInterruptEvent(1); }},
      {"ReadInterruptStatus", [=] { return DrvReadInterruptStatus(1, a); }},
      {"WriteInterruptStatus", [] { return DrvWriteInterruptStatus(1, 0); }},
      {"SetTimerPeriod", [] { return DrvSetTimerPeriod(1, 33000); }},
      {"SendFifoPacket", [] { return DrvSendFifoPacket(1, nullptr); }},
      {"GetFifoState", [] { return DrvGetFifoState(); }},
      {"GetPending", [] { return DrvGetPending(); }},
      {"ClearFifo", [] { return DrvClearFifo(); }},
      {"ListControl", [] { return DrvListControl(LIST_CTRL_RESET); }},
      {"SetParameter", [] { return DrvSetParameter(DRV_PARAM_SPEED_MULTIPLE, 1000); }},
  };
}

// Every builder fails, records `code` under the device-request key, and writes no out-parameter.
void ExpectEveryBuilderFailsWith(int32_t code) {
  ASSERT_EQ(SetupErrorRecord(), 0);
  int a = 111, b = 222, c = 333;
  for (const BuilderCall& builder : EveryBuilder(&a, &b, &c)) {
    // Emptied before each call, so that record 1 belongs to this builder and not to the one
    // before.
    theErrorRecorder.Reset();
    EXPECT_EQ(builder.call(), -1) << builder.name;
    ErrorRecord rec;
    ASSERT_EQ(theErrorRecorder.GetError(1, &rec), 0) << builder.name << " recorded nothing";
    EXPECT_EQ(rec.code, code) << builder.name;
    const std::string file = kvttest::ReadFile("KVT6430ErrRecord.txt");
    // The key has no name in the command table, so the text looked for is its hexadecimal form,
    // 0x100270c.
    EXPECT_NE(file.find(CommandName(ERRKEY_DEVICE_REQUEST)), std::string::npos) << builder.name << ": " << file;
  }
  EXPECT_EQ(a, 111);
  EXPECT_EQ(b, 222);
  EXPECT_EQ(c, 333);
  // Debug variable 9 is filled from the buffer status answer, so a failed request must leave it at
  // 0.
  EXPECT_EQ(ReadDebugVar(9), 0);
}

// Every read wrapper fails (with the request going out) and stores 0.
void ExpectReadWrappersStoreZero() {
  // The maps must be filled for card 1 first; otherwise the wrappers refuse before they send
  // anything. A test below expects one request for each of these four rows, so a new row changes
  // that number.
  kvttest::ExpectReadsFailStoringZero({
      {"axis register", [](int* v) { return CardReadAxisRegister(1, 0, v); }},
      {"card register", [](int* v) { return CardReadRegister(1, 1020, v); }},
      {"interrupt status", [](int* v) { return CardReadInterruptStatus(1, v); }},
      {"channel register", [](int* v) { return ReadChannelRegister(1, 0, v); }},
  });
}

KVT_FORK_TEST(DeviceFailures, WithoutADeviceEveryRequestRecordsError5) {
  EXPECT_EQ(OpenDevice(), 0);
  EXPECT_EQ(DeviceHandle(), 0u);
  DeviceRequest request;
  // -1 means that there is no device to send to, and -2 in the next test that the device refused
  // the call. The builders turn both into -1, so only the recorded code, 5 or 6, keeps them apart.
  EXPECT_EQ(SendDeviceRequest(&request), -1);
  ExpectEveryBuilderFailsWith(ERR_NO_DEVICE);
  kvttest::FillMaps(theCardSystem, {1});
  ExpectReadWrappersStoreZero();
  // With no request getting through, no channel can pass its patterns.
  EXPECT_EQ(TestCardChannels(1), 0);
  EXPECT_EQ(DetectCardCount(), -1) << "a failed count reads as 0xFF";
  EXPECT_EQ(DetectTotalAxisCount(), -1);
  int major = 7, minor = 7, build = 7;
  // Unlike the read wrappers, which store 0, this call leaves its out-parameters alone on failure,
  // so the three sevens still add up to 21.
  EXPECT_EQ(theCardSystem.GetDriverVersion(&major, &minor, &build), -1);
  EXPECT_EQ(major + minor + build, 21) << "nothing written";
  EXPECT_EQ(CloseDevice(), 0);
}

// The provider is local to this test, so it has to be closed and unregistered here, in that order,
// before it goes out of scope.
KVT_FORK_TEST(DeviceFailures, ARefusedCallRecordsError6AndReadsStoreZero) {
  CaptureProvider provider;
  provider.shared.fail = true;
  platform::RegisterDeviceProvider(&provider);
  OpenDevice();
  ASSERT_NE(DeviceHandle(), 0u);
  DeviceRequest request;
  request.kind = REQ_GET_CARD_COUNT;
  EXPECT_EQ(SendDeviceRequest(&request), -2);
  ExpectEveryBuilderFailsWith(ERR_DEVICE);
  kvttest::FillMaps(theCardSystem, {1});
  // Taken after the builders have run, so that only the wrappers' requests are counted.
  const size_t before = provider.shared.requests.size();
  ExpectReadWrappersStoreZero();
  EXPECT_EQ(provider.shared.requests.size(), before + 4) << "each wrapper sent its request";
  CloseDevice();
  EXPECT_EQ(DeviceHandle(), 0u);
  platform::UnregisterDeviceProvider(&provider);
}

// The low byte is taken first, then its sign, then the limit of 4. 0x12345604 gives 4 and 0x7F is
// 127, too many, so -2. 0xFE is -2 as a signed byte and still gives -1, because each negative byte
// here is answered with the same value.
KVT_FORK_TEST(DeviceFailures, CardCountTakesTheLowByteAsASignedNumber) {
  CaptureProvider provider;
  platform::RegisterDeviceProvider(&provider);
  OpenDevice();
  struct Case { uint32_t word; int expected; };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, -2}, {0x7F, -2}, {0xFF, -1},
                        {0x80, -1}, {0xFE, -1}, {0x102, 2}, {0xFFFFFF00u, 0}, {0x12345604u, 4}};
  for (const Case& c : cases) {
    provider.shared.answer = {{20, c.word}};
    EXPECT_EQ(DetectCardCount(), c.expected) << "count word 0x" << std::hex << c.word;
    // With no usable count there is no card to test, and the total is -1 for a count of 0, -1 or
    // -2 alike.
    if (c.expected < 1) {
      EXPECT_EQ(DetectTotalAxisCount(), -1) << "count word 0x" << std::hex << c.word;
    }
  }
  CloseDevice();
  platform::UnregisterDeviceProvider(&provider);
}

}  // namespace
