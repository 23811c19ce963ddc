// The device-provider seam: enumerate, open, and concurrent I/O control answered in each caller's buffer.
#include "platform/device_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr platform::Guid kClass{0x2F93BA4D, 0xD077, 0x4944, {0x81, 0xFD, 0xB2, 0x0C, 0x11, 0x59, 0x9E, 0x95}};
constexpr platform::Guid kOtherClass{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr uint32_t kCode = 0x2223FC;

// Echoes the request's first word plus one into the answer, and counts calls.
class EchoDevice : public platform::DeviceObject {
 public:
  explicit EchoDevice(std::atomic<int>& calls) : calls_(calls) {}
  bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
             uint32_t* returned) override {
    ++calls_;
    // Anything but this code with two 232-byte buffers is refused before in or out is touched; 232
    // bytes are exactly the 58 words copied below.
    if (code != kCode || inLen != 232 || outLen != 232) return false;
    uint32_t words[58];
    std::memcpy(words, in, sizeof words);
    // Word 0 goes back unchanged and word 5 holds the answer, so a caller can check both: a
    // request of 41 returns 41 in word 0 and 42 in word 5.
    words[5] = words[0] + 1;
    // Yielding between reading the request and writing the answer invites other calls to
    // interleave here, so a buffer shared between calls would show up as a wrong answer.
    std::this_thread::yield();
    std::memcpy(out, words, sizeof words);
    *returned = 232;
    return true;
  }

 private:
  // Refers to the provider's counter, so the provider must outlive each device it opened.
  std::atomic<int>& calls_;
};

class TestProvider : public platform::DeviceProvider {
 public:
  std::vector<std::string> Enumerate(const platform::Guid& c) override {
    if (!(c == kClass)) return {};
    return {"test:dev/0", "test:dev/1"};
  }
  std::unique_ptr<platform::DeviceObject> Open(const std::string& path) override {
    // rfind from position 0 can only match at the start, which makes this a prefix test: "other:x"
    // yields nullptr.
    if (path.rfind("test:dev/", 0) != 0) return nullptr;
    return std::make_unique<EchoDevice>(calls);
  }
  std::atomic<int> calls{0};
};

class DeviceSeam : public testing::Test {
 protected:
  void SetUp() override { platform::RegisterDeviceProvider(&provider); }
  // The provider is registered by address, so it has to be withdrawn before the fixture destroys
  // it.
  void TearDown() override { platform::UnregisterDeviceProvider(&provider); }
  TestProvider provider;
};

TEST(DeviceSeamEmpty, NoProviderMeansNoDevice) {
  EXPECT_TRUE(platform::EnumeratePresentInterfaces(kClass).empty());
  EXPECT_EQ(platform::FindDeviceInterface(kClass, 0), 0u);
  uint32_t buf[58] = {};
  // Starts at 7 so that the zero expected below can only have been written by the failing call.
  uint32_t ret = 7;
  EXPECT_FALSE(platform::DeviceIoControl(0, kCode, buf, 232, buf, 232, &ret));
  EXPECT_EQ(ret, 0u);
}

TEST_F(DeviceSeam, EnumeratesAndOpensByClassAndIndex) {
  EXPECT_EQ(platform::EnumeratePresentInterfaces(kClass).size(), 2u);
  EXPECT_TRUE(platform::EnumeratePresentInterfaces(kOtherClass).empty());
  // The two devices have indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(platform::FindDeviceInterface(kClass, 2), 0u);
  EXPECT_EQ(platform::FindDeviceInterface(kOtherClass, 0), 0u);
  EXPECT_EQ(platform::OpenDevicePath("other:x"), 0u);
  const auto h = platform::FindDeviceInterface(kClass, 0);
  ASSERT_NE(h, 0u);
  uint32_t in[58] = {41}, out[58] = {};
  uint32_t ret = 0;
  ASSERT_TRUE(platform::DeviceIoControl(h, kCode, in, 232, out, 232, &ret));
  EXPECT_EQ(ret, 232u);
  EXPECT_EQ(out[5], 42u);
  // The handle is still open here and the device itself refuses the code; the call after
  // CloseHandle fails although its code is right.
  EXPECT_FALSE(platform::DeviceIoControl(h, kCode + 4, in, 232, out, 232, &ret));
  EXPECT_TRUE(platform::CloseHandle(h));
  EXPECT_FALSE(platform::DeviceIoControl(h, kCode, in, 232, out, 232, &ret)) << "closed handle";
}

TEST_F(DeviceSeam, ConcurrentCallsAreEachAnsweredInTheirOwnBuffer) {
  const auto h = platform::FindDeviceInterface(kClass, 0);
  ASSERT_NE(h, 0u);
  constexpr int kThreads = 8, kCalls = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        uint32_t in[58] = {}, out[58] = {};
        // Each request is unique because i stays below 100000: thread 3, call 7 sends 300007 and
        // must get 300008 back.
        in[0] = static_cast<uint32_t>(t * 100000 + i);
        uint32_t ret = 0;
        if (!platform::DeviceIoControl(h, kCode, in, 232, out, 232, &ret) || out[5] != in[0] + 1 ||
            out[0] != in[0])
          ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // 8 threads times 2000 calls is 16000, so no request was lost or delivered twice.
  EXPECT_EQ(provider.calls.load(), kThreads * kCalls);
  platform::CloseHandle(h);
}

}  // namespace
