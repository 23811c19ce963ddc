// Board start-up end to end on the simulated card: the start-up configurations as one table, the
// registers and driver settings init_board leaves, the calls around a failed or early start-up,
// and what get_axe answers. Each test runs in a fresh process (start-up happens once per load).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

constexpr uint32_t kWriteRegister = 7;
constexpr uint32_t kWriteInterruptStatus = 12;
constexpr uint32_t kSetTimerPeriod = 13;
constexpr uint32_t kClearFifo = 17;
constexpr uint32_t kListControl = 18;
constexpr uint32_t kSetParameter = 19;
constexpr uint32_t kModeOffset = 56;
constexpr uint32_t kInitialMode = 0x79300;
constexpr uint32_t kSelfTestOffset = 0;
constexpr uint32_t kPatternA = 0xAAAAAAAA;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Replaces the card set before the first request; the presence stays as the binary loaded it.
void Configure(const std::string& text) {
  std::vector<std::string> warnings;
  const kvtsim::SimConfig config = kvtsim::ParseConfig(text, &warnings);
  ASSERT_TRUE(warnings.empty()) << text;
  ASSERT_TRUE(Sim().Configure(config)) << text;
}

// Ten self-test read-backs of the pattern, the first `wrong` of them off by one bit.
std::vector<int64_t> ReadBacks(int wrong) {
  std::vector<int64_t> reads(10, kPatternA);
  for (int i = 0; i < wrong; ++i) reads[i] = kPatternA ^ 1u;
  return reads;
}

std::string Codes(const std::vector<uint32_t>& codes) {
  std::string text;
  for (uint32_t c : codes) text += std::to_string(c) + " ";
  return text;
}

constexpr int kNotCalled = 1000;

struct Scenario {
  const char* name;
  const char* config;
  std::function<void()> faults;  // planted after Configure
  int autoSet;
  int initBoard;  // kNotCalled: init_board is not called
  std::vector<uint32_t> codes;   // every error recorded, oldest first (a repeat counts once)
  const char* lastCommand;       // the command named by the last save
};

TEST(Startup, ConfigurationsGiveTheirResultsAndErrors) {
  const Scenario scenarios[] = {
      {"one card", "cards=1", {}, 4, 1, {}, ""},
      {"no card", "cards=0", {}, 0, 0, {ERR_NO_CARD}, "INIT_BOARD"},
      {"count word 0xFF", "countword=0xFF", {}, -1, kNotCalled, {ERR_DEVICE}, "AUTO_SET"},
      {"count word low byte 0xFE", "countword=0xFE", {}, -1, -1, {ERR_DEVICE}, "INIT_BOARD"},
      {"count word 0x105", "cards=1;countword=0x105", {}, -1, kNotCalled, {ERR_TOO_MANY_CARDS}, "AUTO_SET"},
      {"count word 0x101", "cards=1;countword=0x101", {}, 4, 1, {}, ""},
      {"five cards", "cards=5", {}, -1, kNotCalled, {ERR_TOO_MANY_CARDS}, "AUTO_SET"},
      {"one card number 2", "cards=1;switch=2", {}, -1, -1, {ERR_CARD_NUMBER_NOT_ONE}, "AUTO_SET"},
      {"numbers 1 and 3", "cards=2;switch=1,3", {}, -1, kNotCalled, {ERR_CARD_NUMBERS_GAP}, "AUTO_SET"},
      {"numbers 2 and 3", "cards=2;switch=2,3", {}, -1, kNotCalled, {ERR_CARD_NUMBERS_START}, "AUTO_SET"},
      {"numbers 2 and 1", "cards=2;switch=2,1", {}, 8, 2, {}, ""},
      {"numbers 1 and 1", "cards=2;switch=1,1", {}, -1, kNotCalled, {ERR_CARD_NUMBERS_GAP}, "AUTO_SET"},
      {"number 5", "cards=1;switch=5", {}, -1, kNotCalled, {ERR_CARD_NUMBER_HIGH}, "AUTO_SET"},
      {"channel 3 fails", "cards=1", [] { Sim().ScriptReads(1, 256 + kSelfTestOffset, ReadBacks(6)); }, -1,
       kNotCalled, {ERR_CARD_CHANNELS}, "AUTO_SET"},
      {"channel 1 fails", "cards=1", [] { Sim().ScriptReads(1, kSelfTestOffset, ReadBacks(6)); }, -1, kNotCalled,
       {ERR_CARD_NO_CHANNEL}, "AUTO_SET"},
      {"five of ten wrong pass", "cards=1", [] { Sim().ScriptReads(1, 128 + kSelfTestOffset, ReadBacks(5)); }, 4, 1,
       {}, ""},
      {"driver 1.0.5", "cards=1;driver=1.0.5", {}, 4, -1, {ERR_DRIVER_VERSION}, "INIT_BOARD"},
      {"driver request fails", "cards=1", [] { Sim().FailRequests({.kind = 0}); }, 4, -1,
       {ERR_DEVICE, ERR_DRIVER_VERSION}, "INIT_BOARD"},
      {"card type 1", "cards=1;cardver=0x01010000", {}, 4, -1, {ERR_CARD_VERSION}, "INIT_BOARD"},
      {"second card type 1", "cards=2;cardver=0x00010000,0x01010000", {}, 8, -1, {ERR_CARD_VERSION}, "INIT_BOARD"},
      {"switch read fails", "cards=1", [] { Sim().FailRequests({.kind = 6, .device = 1, .offset = 524}, 1); }, -1,
       kNotCalled, {ERR_DEVICE, ERR_CARD_NUMBER_HIGH}, "AUTO_SET"},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    kvttest::RunForked([&s] {
      Configure(s.config);
      if (s.faults) s.faults();
      EXPECT_EQ(auto_set(), s.autoSet) << s.name;
      if (s.initBoard != kNotCalled) {
        EXPECT_EQ(init_board(), s.initBoard) << s.name;
      }
      const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
      EXPECT_EQ(kvttest::RecordedCodes(), s.codes) << s.name << ": " << Codes(kvttest::RecordedCodes());
      if (!lines.empty()) {
        EXPECT_EQ(lines.back().command, s.lastCommand) << s.name;
      }
    });
  }
}

// init_board's writes on two cards found in the order 2, 1: the card registers of both cards,
// the axes through the axis map (logical axes 1-4 on device 2), then the driver settings and
// card 1's services.
KVT_FORK_TEST(Startup, InitBoardInitialisesCardsAxesAndServicesInOrder) {
  Configure("cards=2;switch=2,1");
  ASSERT_EQ(auto_set(), 8);
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(init_board(), 2);
  const kvtsim::TraceList sent = Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller);

  // Card registers of card number 1 (device 2), in register order, then card 2 (device 1).
  struct Write { uint32_t device, offset, value; };
  const std::vector<Write> cardWrites = {
      {2, 512, 0}, {2, 528, 0xFFFFFFFF}, {2, 532, 33300000}, {2, 1008, 0}, {2, 520, 0xFFFFFFFF},
      {2, 556, 33300}, {2, 560, 3300},
      {1, 512, 0}, {1, 528, 0xFFFFFFFF}, {1, 532, 33300000}, {1, 1008, 0}, {1, 520, 0xFFFFFFFF},
      {1, 556, 33300}, {1, 560, 3300}};
  std::vector<Write> seen;
  for (const kvtsim::TraceRecord& r : sent.Kind(kWriteRegister)) {
    if (r.address >= 512 && seen.size() < cardWrites.size()) seen.push_back({r.device, r.address, r.value});
  }
  ASSERT_EQ(seen.size(), cardWrites.size()) << sent.Text();
  for (size_t i = 0; i < cardWrites.size(); ++i) {
    EXPECT_EQ(seen[i].device, cardWrites[i].device) << "write " << i;
    EXPECT_EQ(seen[i].offset, cardWrites[i].offset) << "write " << i;
    EXPECT_EQ(seen[i].value, cardWrites[i].value) << "write " << i;
  }

  // Axis initialisation: the mode writes of logical axes 1..8 in turn, each after its 13
  // cleared registers and before offsets 64 and 68.
  std::vector<std::pair<uint32_t, int>> modeWrites;
  for (const kvtsim::TraceRecord& r : sent.Kind(kWriteRegister).Register(kModeOffset)) {
    EXPECT_EQ(r.value, kInitialMode);
    modeWrites.push_back({r.device, r.Channel()});
  }
  const std::vector<std::pair<uint32_t, int>> expectedModes = {{2, 1}, {2, 2}, {2, 3}, {2, 4},
                                                               {1, 1}, {1, 2}, {1, 3}, {1, 4}};
  EXPECT_EQ(modeWrites, expectedModes);
  // Logical axis 1's last writes are its initialisation, in register order.
  const kvtsim::TraceList axis1 = sent.Kind(kWriteRegister).Device(2).Channel(1);
  const std::vector<uint32_t> initOffsets = {0, 4, 8, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 68};
  ASSERT_GE(axis1.size(), initOffsets.size());
  for (size_t i = 0; i < initOffsets.size(); ++i) {
    const kvtsim::TraceRecord& r = axis1[axis1.size() - initOffsets.size() + i];
    EXPECT_EQ(r.address, initOffsets[i]) << axis1.Text();
    EXPECT_EQ(r.value, initOffsets[i] == kModeOffset ? kInitialMode : 0u) << "offset " << r.address;
  }

  // The services: FIFO cleared, speed multiple 1000, FIFO length 50, interrupt status of both
  // cards cleared, card 1's command counter 0 and FIFO run bits, timer 33000, card 1's
  // interrupts on (CONTROL bit 10), list reset.
  std::vector<std::string> services;
  for (const kvtsim::TraceRecord& r : sent) {
    if (r.kind == kClearFifo) services.push_back("clear");
    if (r.kind == kSetParameter) services.push_back("param " + std::to_string(r.address) + "=" + std::to_string(r.value));
    if (r.kind == kWriteInterruptStatus) services.push_back("status dev" + std::to_string(r.device) + "=" + std::to_string(r.value));
    if (r.kind == kWriteRegister && (r.address == 552 || (r.address == 512 && r.value != 0)))
      services.push_back("dev" + std::to_string(r.device) + " +" + std::to_string(r.address) + "=" + std::to_string(r.value));
    if (r.kind == kSetTimerPeriod) services.push_back("timer dev" + std::to_string(r.device) + "=" + std::to_string(r.value));
    if (r.kind == kListControl) services.push_back("list " + std::to_string(r.address));
  }
  const std::vector<std::string> expectedServices = {
      "clear", "param 1=1000", "param 4=50", "status dev2=0", "status dev1=0", "dev2 +552=0", "dev2 +512=3",
      "timer dev2=33000", "dev2 +512=1027", "list 0"};
  EXPECT_EQ(services, expectedServices);

  const kvtsim::DriverState driver = Sim().Driver();
  EXPECT_EQ(driver.speedMultiple, 1000u);
  EXPECT_EQ(driver.fifoLength, 50u);
  EXPECT_EQ(Sim().Card(2).TimerPeriod(), 33000u);
  EXPECT_EQ(Sim().Card(1).TimerPeriod(), 0u);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

KVT_FORK_TEST(Startup, InitBoardBeforeAutoSetIsRefusedAndStartUpStillWorks) {
  EXPECT_EQ(init_board(), -1);
  EXPECT_EQ(kvttest::RecordedCodes(), std::vector<uint32_t>{ERR_NO_AUTO_SET});
  EXPECT_EQ(kvttest::ReadErrorFile().back().command, "INIT_BOARD");
  EXPECT_EQ(auto_set(), 4);
  EXPECT_EQ(init_board(), 1);
  EXPECT_EQ(init_board(), 1);
  EXPECT_EQ(get_max_axe(), 4);
  EXPECT_EQ(get_board_num(), 1);
  EXPECT_EQ(sudden_stop(1), 0) << "the ready flag is set";
}

// A failed first init_board is never reported as success later, and is not repeated.
KVT_FORK_TEST(Startup, AfterAFailedInitBoardEveryLaterCallFails) {
  Configure("cards=1;driver=1.0.5");
  ASSERT_EQ(auto_set(), 4);
  EXPECT_EQ(init_board(), -1);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(init_board(), -1);
  EXPECT_EQ(init_board(), -1);
  EXPECT_TRUE(Sim().trace().Since(mark).empty()) << "start-up ran again";
  EXPECT_EQ(auto_set(), 4);
  EXPECT_EQ(get_board_num(), 1);
  // The ready flag stayed 0.
  EXPECT_EQ(sudden_stop(1), -1);
  EXPECT_EQ(kvttest::RecordedCodes(), (std::vector<uint32_t>{ERR_DRIVER_VERSION, ERR_NOT_READY}));
}

// After a failed first auto_set, auto_set answers the axis count (0) at once and init_board runs
// its own detection, which reports the same failure.
KVT_FORK_TEST(Startup, AfterAFailedAutoSetInitBoardReportsTheSameFailure) {
  Configure("cards=1;switch=2");
  ASSERT_EQ(auto_set(), -1);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(auto_set(), 0);
  EXPECT_TRUE(Sim().trace().Since(mark).empty());
  EXPECT_EQ(init_board(), -1);
  EXPECT_EQ(init_board(), -1);
  EXPECT_EQ(kvttest::RecordedCodes(), std::vector<uint32_t>{ERR_CARD_NUMBER_NOT_ONE});
}

KVT_FORK_TEST(Startup, GetAxeAnswersForTheCardsFound) {
  EXPECT_EQ(get_axe(1), -1) << "before start-up no card is known";
  Configure("cards=2");
  ASSERT_EQ(auto_set(), 8);
  EXPECT_EQ(get_axe(1), 4);
  EXPECT_EQ(get_axe(2), 4);
  for (const int board : {0, 3, -1, 1000}) {
    EXPECT_EQ(get_axe(board), -1) << board;
    const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().code, uint32_t{ERR_CARD}) << board;
    EXPECT_EQ(lines.back().params[0], board);
    EXPECT_EQ(lines.back().command, "GET_AXE");
  }
}

// Under the virtual clock the worker thread's waits take card time; time moves on and the
// process's exit still ends the thread.
KVT_FORK_TEST(Startup, WorkerRunsAndEndsUnderTheVirtualClock) {
  Configure("cards=1;clock=virtual");
  ASSERT_EQ(auto_set(), 4);
  ASSERT_EQ(init_board(), 1);
  const uint64_t start = Sim().NowClocks();
  Sim().Advance(std::chrono::milliseconds(50));
  EXPECT_GE(Sim().NowClocks() - start, 50u * 33300u);
  EXPECT_EQ(sudden_stop(1), 0);
}

// Start-up calls from several threads at once: one start-up runs, every caller gets its result.
KVT_FORK_TEST(Startup, ConcurrentCallsShareOneStartUp) {
  Configure("cards=2");
  constexpr int kThreads = 4;
  std::atomic<int> go{0};
  int autoSet[kThreads] = {}, initBoard[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (go.load() == 0) std::this_thread::yield();
      autoSet[i] = auto_set();
      initBoard[i] = init_board();
    });
  }
  go.store(1);
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(autoSet[i], 8) << "thread " << i;
    EXPECT_EQ(initBoard[i], 2) << "thread " << i;
  }
  EXPECT_EQ(Sim().trace().All().Kind(kClearFifo).size(), 1u) << "one init_board ran its services";
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

}  // namespace
