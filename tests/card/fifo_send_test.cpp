// Sending FIFO packets to a driver that refuses or is slow to take them, and the engine lock
// around it. A test driver of our own stands in for the card: it answers packet requests as
// each test scripts them and can hold one back until the test lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "../api/recorded_errors.h"
#include "card/command_names.h"
#include "card/error_recorder.h"
#include "card/axis_units.h"
#include "card/device_layer.h"
#include "register_test_fixture.h"
#include "engine_test_access.h"
#include "kvt_codes.h"
#include "platform/device_interface.h"

namespace {

constexpr uint32_t kPacketKind = 14;
constexpr uint32_t kWriteKind = 7;
constexpr uint32_t kCode = FAST_LINE2;
// How long a blocked caller may take before the test calls it a deadlock (never reached when
// the engine is right; it only keeps a broken engine from hanging the suite).
constexpr auto kDeadlockBound = std::chrono::seconds(30);

// The test driver: register writes are logged, reads answer 0, packet requests answer from a
// script (1 = not taken), then 0.
class ScriptedDriver {
 public:
  void Reset() {
    std::lock_guard<std::mutex> lock(m_);
    refusals_ = 0;
    holdNext_ = false;
    held_ = false;
    packetRequests_ = 0;
    packets_.clear();
    writes_.clear();
  }
  void RefuseNext(long n) {
    std::lock_guard<std::mutex> lock(m_);
    refusals_ = n;
  }
  // The next packet request waits, inside the driver, until Release().
  void HoldNext() {
    std::lock_guard<std::mutex> lock(m_);
    holdNext_ = true;
  }
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    holdNext_ = false;
    held_ = false;
    cv_.notify_all();
  }
  long PacketRequests() {
    std::lock_guard<std::mutex> lock(m_);
    return packetRequests_;
  }
  std::vector<std::vector<uint32_t>> Packets() {
    std::lock_guard<std::mutex> lock(m_);
    return packets_;
  }
  std::vector<uint32_t> Writes() {
    std::lock_guard<std::mutex> lock(m_);
    return writes_;
  }

  bool Answer(uint32_t* words) {
    std::unique_lock<std::mutex> lock(m_);
    const uint32_t kind = words[0];
    if (kind == kWriteKind) {
      writes_.push_back(words[6]);
      return true;
    }
    if (kind != kPacketKind) {
      words[5] = 0;
      return true;
    }
    ++packetRequests_;
    if (holdNext_) {
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !holdNext_; });
    }
    if (refusals_ != 0) {
      if (refusals_ > 0) --refusals_;
      words[5] = 1;
      return true;
    }
    packets_.emplace_back(words + 16, words + 16 + 42);
    words[5] = 0;
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long refusals_ = 0;  // -1: refuse every packet
  bool holdNext_ = false;
  bool held_ = false;
  long packetRequests_ = 0;
  std::vector<std::vector<uint32_t>> packets_;
  std::vector<uint32_t> writes_;  // register offsets written
};

ScriptedDriver theDriver;

class ScriptedDevice : public platform::DeviceObject {
 public:
  bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
             uint32_t* returned) override {
    if (code != kCardIoControlCode || inLen != sizeof(DeviceRequest) || outLen != sizeof(DeviceRequest)) return false;
    uint32_t words[58];
    std::memcpy(words, in, sizeof words);
    if (!theDriver.Answer(words)) return false;
    std::memcpy(out, words, sizeof words);
    *returned = sizeof words;
    return true;
  }
};

class ScriptedProvider : public platform::DeviceProvider {
 public:
  std::vector<std::string> Enumerate(const platform::Guid& c) override {
    if (!(c == kCardInterfaceClass)) return {};
    return {"test:scripted/0"};
  }
  std::unique_ptr<platform::DeviceObject> Open(const std::string& path) override {
    if (path != "test:scripted/0") return nullptr;
    return std::make_unique<ScriptedDevice>();
  }
};

ScriptedProvider theProvider;

class FifoSend : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform::RegisterDeviceProvider(&theProvider); }
  void SetUp() override {
    kvttest::MapCardsInDriverOrder(1);
    theDriver.Reset();
    kvttest::Errors().Clear();
  }
  FifoPacket Packet(uint32_t id) {
    FifoPacket p;
    p.words[0] = 2;
    p.words[1] = 0xC3000000u | id;
    p.words[2] = 0xC2FFFFFFu;
    return p;
  }
  CAxisUnits units_;
  CTestEngine engine_{units_};
};

TEST_F(FifoSend, APacketRefusedAFewTimesIsTakenWithoutError) {
  for (long refusals : {1L, 3L, 50L, 51L, 200L}) {
    SCOPED_TRACE(refusals);
    theDriver.Reset();
    theDriver.RefuseNext(refusals);
    EXPECT_EQ(engine_.SendFifoPacket(1, Packet(7)), 0);
    EXPECT_EQ(theDriver.PacketRequests(), refusals + 1);
    ASSERT_EQ(theDriver.Packets().size(), 1u);
    EXPECT_EQ(theDriver.Packets()[0][1], 0xC3000007u);
  }
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

TEST_F(FifoSend, APacketNeverTakenCostsBoundedAttemptsAndOneRecord) {
  theDriver.RefuseNext(-1);
  ASSERT_EQ(engine_.BeginFifoPacket(0x1, 0), 0);
  CAxisRegisterSet set;
  set.value[14] = 0x79301;
  EXPECT_EQ(engine_.AppendFifoPacket(1, set, kCode), -1) << "the caller is told the slice is lost";
  EXPECT_EQ(theDriver.PacketRequests(), CCommandEngine::kFifoSendAttempts);
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(ERRKEY_FIFO_PACKET));
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_DEVICE);
  EXPECT_EQ(theErrorRecorder.RepeatCount(), 1) << "recorded once, not repeated";
  EXPECT_EQ(engine_.GetExpectedLength(1), 0) << "dropped and reset";
  EXPECT_EQ(engine_.GetFifoPacket(1).words[0], 0u);

  // The driver takes packets again: the next one goes out and nothing more is recorded.
  theDriver.Reset();
  EXPECT_EQ(engine_.SendOutputPacket(1, CCardRegisterSet{}, OUTPORT_BYTE), 0);
  EXPECT_EQ(theDriver.PacketRequests(), 1);
  EXPECT_EQ(kvttest::Errors().Count(), 1);
}

// A packet the driver is slow to take is sent outside the engine lock: another thread's stop
// (a mode-register write) goes through meanwhile.
TEST_F(FifoSend, ASlowPacketDoesNotHoldUpAnotherThreadsWrite) {
  theDriver.HoldNext();
  auto sender = std::async(std::launch::async, [&] { return engine_.SendFifoPacket(1, Packet(1)); });
  theDriver.WaitUntilHeld();
  auto stopper = std::async(std::launch::async, [&] {
    CAxisRegisterSet stop;
    stop.Set(14, 0x79300);
    return engine_.WriteAxisSet(2, stop);
  });
  const bool stopped = stopper.wait_for(kDeadlockBound) == std::future_status::ready;
  const std::vector<uint32_t> writesWhileHeld = theDriver.Writes();
  theDriver.Release();
  ASSERT_TRUE(stopped) << "the write waited for the packet";
  EXPECT_EQ(stopper.get(), 0);
  EXPECT_EQ(writesWhileHeld, (std::vector<uint32_t>{128 + 56}));
  EXPECT_EQ(sender.get(), 0);
  EXPECT_EQ(theDriver.Packets().size(), 1u);
}

// Two threads building and sending packets: each packet goes out whole, and a second sender waits
// for the first without holding the engine lock.
TEST_F(FifoSend, ConcurrentSendersKeepEveryPacketWhole) {
  constexpr int kPerThread = 200;
  std::atomic<int> failures{0};
  auto motion = [&] {
    CAxisRegisterSet set;
    set.value[14] = 0x79301;
    for (int i = 0; i < kPerThread; ++i) {
      set.value[0] = i;
      if (engine_.BeginFifoPacket(0x3, 0) != 0) ++failures;
      if (engine_.AppendFifoPacket(1, set, kCode) != 0) ++failures;
      if (engine_.AppendFifoPacket(2, set, kCode) != 0) ++failures;
    }
  };
  auto outputs = [&] {
    for (int i = 0; i < kPerThread; ++i) {
      CCardRegisterSet set;
      set.Set(2, 0x03000000 | i);
      if (engine_.SendOutputPacket(1, set, OUTPORT_BIT) != 0) ++failures;
      CAxisRegisterSet stop;
      stop.Set(14, 0x79300);
      if (engine_.WriteAxisSet(3, stop) != 0) ++failures;
    }
  };
  std::thread a(motion), b(outputs);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  const auto packets = theDriver.Packets();
  ASSERT_EQ(packets.size(), 2u * kPerThread);
  int motionSeen = 0, outputSeen = 0;
  for (const auto& p : packets) {
    if (p[0] == 11) {
      EXPECT_EQ(p[1], 0x40000003u);
      EXPECT_EQ(p[3], static_cast<uint32_t>(motionSeen)) << "motion packets in the order they were built";
      EXPECT_EQ(p[8], static_cast<uint32_t>(motionSeen));
      ++motionSeen;
    } else {
      ASSERT_EQ(p[0], 2u);
      EXPECT_EQ(p[1] & 0xFFFF, static_cast<uint32_t>(outputSeen)) << "output packets in order";
      ++outputSeen;
    }
  }
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

}  // namespace
