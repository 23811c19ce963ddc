// The virtual clock: platform threads wait, sleep and join in card time; time moves only when
// the test thread drives it, after every such thread has blocked; signals set from the test
// thread are delivered by the next advance; runs repeat exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "platform/thread.h"
#include "sim_client.h"
#include "support/forked_test.h"

namespace {

using simtest::Client;

// Checks the virtual clock by running platform threads against it and comparing wake times to the
// exact card clock. WorkerLike supplies the usual thread: it records the clock and result of each
// event wait, and the tests read those records through Wakes(). The test thread drives time with
// Advance, RunUntil or a join, while Settle only lets threads run until they block. Other cases
// cover calls the simulator must refuse, a thread joining another, and two runs of one script that
// must match byte for byte. The last one expects an abort when a thread never blocks.
constexpr uint64_t kMs = 33300;  // card clocks
constexpr uint64_t kWait = 5 * kMs;
constexpr uint32_t kDev = 1;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// A thread shaped like the library's worker: a 5 ms event wait per pass, a register read, and
// a 1 ms sleep after every fourth pass.
class WorkerLike {
 public:
  struct Wake {
    uint64_t clock;
    platform::WaitResult result;
  };

  explicit WorkerLike(Client* client) : client_(client), event_(platform::CreateAutoResetEvent()) {}
  ~WorkerLike() {
    // The join has to come first: until it returns, the thread may still be waiting on event_ and
    // appending to wakes_. Some tests have already stopped the thread by then, so this can be the
    // second StopAndWait on it.
    thread_.StopAndWait();
    platform::CloseHandle(event_);
  }

  bool Start() {
    return thread_.Start([this](platform::Thread& self) {
      int pass = 0;
      while (self.ShouldRun()) {
        // StopAndWait does not set this event, so a thread stopped in mid-wait leaves only when
        // the 5 ms run out or a signal arrives, and that last pass is still recorded.
        const platform::WaitResult r = platform::WaitForEvent(event_, 5);
        {
          // The lock covers just the record. The register write and the sleep below stay outside
          // it, so Wakes() on the test thread is not held up by a worker blocked in card time.
          std::lock_guard lock(mutex_);
          wakes_.push_back({Sim().NowClocks(), r});
        }
        ++pass;
        if (client_) client_->WriteRegister(kDev, 48, static_cast<uint32_t>(pass));  // a request inside the pass
        if (pass % 4 == 0) platform::Sleep(1);
      }
    });
  }
  // Returns a copy taken under the lock, so a caller can loop over it or use it in a RunUntil
  // predicate while the thread goes on appending.
  std::vector<Wake> Wakes() const {
    std::lock_guard lock(mutex_);
    return wakes_;
  }
  platform::Handle Event() const { return event_; }
  platform::Thread& Thread() { return thread_; }

 private:
  Client* client_;
  platform::Handle event_;
  mutable std::mutex mutex_;
  std::vector<Wake> wakes_;
  platform::Thread thread_;
};

std::vector<uint64_t> Clocks(const std::vector<WorkerLike::Wake>& wakes) {
  std::vector<uint64_t> c;
  for (const auto& w : wakes) c.push_back(w.clock);
  return c;
}

KVT_FORK_TEST(SimVirtualClock, AWorkerLikeThreadWakesAtExactClocksAndTheJoinDoesNotHang) {
  Client client;
  ASSERT_TRUE(client.Open());
  WorkerLike worker(&client);
  ASSERT_TRUE(worker.Start());
  // Lets the new thread reach its first wait with the clock still at 0, so that its 5 ms deadlines
  // count from there.
  Sim().Settle();
  EXPECT_EQ(Sim().NowClocks(), 0u);
  EXPECT_TRUE(worker.Wakes().empty()) << "nothing wakes before time moves";

  // 40 ms hold seven wakes: 5, 10, 15 and 20 ms, then the 1 ms sleep to 21, then 26, 31 and 36.
  // The eighth wait would time out at 41 ms, just past the end.
  Sim().Advance(std::chrono::milliseconds(40));
  EXPECT_EQ(Sim().NowClocks(), 40 * kMs);
  // Passes 1-3 wake every 5 ms; pass 4 sleeps 1 ms before it waits again.
  const std::vector<uint64_t> expected = {kWait,     2 * kWait, 3 * kWait, 4 * kWait,
                                          4 * kWait + kMs + kWait, 4 * kWait + kMs + 2 * kWait,
                                          4 * kWait + kMs + 3 * kWait};
  EXPECT_EQ(Clocks(worker.Wakes()), expected);
  for (const auto& w : worker.Wakes()) EXPECT_EQ(w.result, platform::WaitResult::TimedOut);
  // One register write follows each wake, so seven wakes give seven writes tagged as the worker's.
  EXPECT_EQ(Sim().trace().All().WritesOnly().Thread(kvtsim::ThreadTag::Worker).size(), 7u);

  // A signal from the test thread waits for the next advance, then wakes the thread at once.
  ASSERT_TRUE(platform::SetEvent(worker.Event()));
  // A sleep in real time, which gives a wrongly woken thread the chance to run and show up in
  // Wakes().
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(worker.Wakes().size(), 7u) << "no library thread wakes while the test thread drives nothing";
  Sim().Settle();
  ASSERT_EQ(worker.Wakes().size(), 8u);
  EXPECT_EQ(worker.Wakes().back().clock, 40 * kMs);
  EXPECT_EQ(worker.Wakes().back().result, platform::WaitResult::Signalled);
  EXPECT_EQ(Sim().NowClocks(), 40 * kMs) << "Settle moves no time";

  // Pass 8 sleeps 1 ms: the join runs time on to its end, and the thread sees its run flag.
  worker.Thread().StopAndWait();
  EXPECT_TRUE(worker.Thread().HasExited());
  // Pass 8 woke at 40 ms and, as 8 is a multiple of 4, sleeps until 41 ms. The loop then finds
  // ShouldRun() false, so no ninth wait starts.
  EXPECT_EQ(Sim().NowClocks(), 41 * kMs);
  EXPECT_EQ(worker.Wakes().size(), 8u);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimVirtualClock, TheJoinAtUnloadRunsTimeUntilTheThreadLeaves) {
  {
    WorkerLike worker(nullptr);
    ASSERT_TRUE(worker.Start());
    Sim().Settle();  // in its first wait
    // No advance at all: the destructor's join must still return.
  }
  // The thread was in its first wait, which began at 0, so the join had to run time on to that
  // wait's end at 5 ms.
  EXPECT_EQ(Sim().NowClocks(), kWait);
}

KVT_FORK_TEST(SimVirtualClock, RunUntilStopsAtTheFirstStepWherePredHolds) {
  WorkerLike worker(nullptr);
  ASSERT_TRUE(worker.Start());
  // The third wake comes at 15 ms, long before the 1 s limit, and the clock must stop exactly
  // there.
  EXPECT_TRUE(Sim().RunUntil([&] { return worker.Wakes().size() == 3; }, std::chrono::seconds(1)));
  EXPECT_EQ(Sim().NowClocks(), 3 * kWait);
  // With a predicate that is never true, the whole limit is used: 15 ms + 2 ms = 17 ms, and the
  // result is false.
  EXPECT_FALSE(Sim().RunUntil([] { return false; }, std::chrono::milliseconds(2)));
  EXPECT_EQ(Sim().NowClocks(), 3 * kWait + 2 * kMs);
  EXPECT_TRUE(Sim().RunUntil([] { return true; }, std::chrono::seconds(1)));
  EXPECT_EQ(Sim().NowClocks(), 3 * kWait + 2 * kMs) << "true at once moves nothing";
}

KVT_FORK_TEST(SimVirtualClock, AdvanceIsRefusedOnAThreadTheSimulatorRuns) {
  // The starting values differ from the expected outcome: before and after are unequal and result
  // is true, so the checks below pass only if the thread has really stored its own values.
  std::atomic<uint64_t> before{1}, after{2};
  std::atomic<bool> ran{false}, result{true};
  platform::Thread t;
  ASSERT_TRUE(t.Start([&](platform::Thread& self) {
    before = Sim().NowClocks();
    Sim().Advance(std::chrono::milliseconds(10));
    // The predicate is already true, so a false result can come only from the refusal.
    result = Sim().RunUntil([] { return true; }, std::chrono::seconds(1));
    Sim().Settle();
    after = Sim().NowClocks();
    ran = true;
    while (self.ShouldRun()) platform::Sleep(1);
  }));
  Sim().Settle();
  ASSERT_TRUE(ran);
  EXPECT_EQ(before.load(), after.load());
  EXPECT_FALSE(result);
  t.StopAndWait();
  // The refused calls added nothing. The thread was in its first Sleep(1), and the join ran that
  // sleep to its end at 1 ms.
  EXPECT_EQ(Sim().NowClocks(), kMs);
}

KVT_FORK_TEST(SimVirtualClock, ARegisteredThreadJoinsAnotherInCardTime) {
  std::atomic<uint64_t> joinedAt{0};
  WorkerLike inner(nullptr);
  platform::Thread outer;
  ASSERT_TRUE(outer.Start([&](platform::Thread&) {
    inner.Start();
    platform::Sleep(12);
    // At 12 ms inner has woken at 5 and 10 and waits until 15. It records that third wake, finds
    // its run flag off and leaves, so this join returns at 15 ms.
    inner.Thread().StopAndWait();  // inner is in its third 5 ms wait
    joinedAt = Sim().NowClocks();
  }));
  Sim().Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(joinedAt.load(), 3 * kWait) << "inner left at the end of the wait after 12 ms";
  EXPECT_EQ(Clocks(inner.Wakes()), (std::vector<uint64_t>{kWait, 2 * kWait, 3 * kWait}));
  outer.StopAndWait();
}

KVT_FORK_TEST(SimVirtualClock, TheClockCannotChangeWhileAPlatformThreadRuns) {
  platform::Thread t;
  ASSERT_TRUE(t.Start([](platform::Thread& self) {
    while (self.ShouldRun()) platform::Sleep(1);
  }));
  // A copy of the current settings in which only the clock mode changes, so a refusal can be due
  // to nothing else.
  kvtsim::SimConfig real = Sim().Config();
  ASSERT_EQ(real.clock, kvtsim::ClockMode::Virtual);
  real.clock = kvtsim::ClockMode::Real;
  EXPECT_FALSE(Sim().Configure(real));
  t.StopAndWait();
  EXPECT_TRUE(Sim().Configure(real)) << "no thread left, no request served";
  EXPECT_EQ(Sim().Config().clock, kvtsim::ClockMode::Real);
}

// The same calls twice give the same trace, clock for clock: two processes run one script.
std::string RunScript() {
  Client client;
  EXPECT_TRUE(client.Open());
  WorkerLike worker(&client);
  EXPECT_TRUE(worker.Start());
  Sim().Settle();
  for (int ch = 1; ch <= 4; ++ch)
    client.Move(kDev, ch, {.pulses = 20000u * ch, .start = 2048, .drive = 8191, .accel = 407, .range = 1031,
                           .mode = simtest::kModeFastPoint});
  Sim().Advance(std::chrono::milliseconds(700));
  client.DecelStop(kDev, 2, simtest::kModeFastPoint);
  Sim().Advance(std::chrono::milliseconds(300));
  client.Resume(kDev, 2, simtest::kModeFastPoint);
  platform::SetEvent(worker.Event());
  // Only channel 4 is watched, the one with the longest move at 80000 pulses. The signal set just
  // above is delivered once this call starts driving time.
  Sim().RunUntil([&] { return Sim().Axis(4).State() == kvtsim::Motion::Idle; }, std::chrono::seconds(30));
  worker.Thread().StopAndWait();
  std::string text = Sim().trace().All().Text();
  // The final positions and clock are added to the trace, so runs that differ only in where or
  // when they end also fail the comparison.
  for (int ch = 1; ch <= 4; ++ch) text += std::to_string(Sim().Axis(ch).PhysicalPosition()) + "\n";
  return text + std::to_string(Sim().NowClocks()) + "\n";
}

TEST(SimVirtualClock, TheSameScriptTwiceGivesTheSameTraceAndDigest) {
  std::string runs[2];
  for (std::string& run : runs) {
    // Simulator::Instance() is one object per process, so each script needs a child of its own to
    // start from clock 0. The child writes under a relative name, and the file is read back from
    // the directory RunForked returns.
    const std::string dir = kvttest::RunForked([] { kvttest::WriteFile("run.txt", RunScript()); });
    run = kvttest::ReadFile(dir + "/run.txt");
  }
  // Two empty files would compare equal, so the content is checked before the comparison.
  ASSERT_FALSE(runs[0].empty());
  // The worker's first write: offset 48 is 0x30, register number 48 / 4 = 12, and the value is
  // pass number 1.
  EXPECT_NE(runs[0].find(" worker W dev1 +0x30 ch1 REG12 0x00000001\n"), std::string::npos);
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(SimVirtualClockDeathTest, AThreadThatNeverBlocksAbortsTheAdvanceWithItsState) {
  // In this style the child runs the test binary afresh instead of carrying on from a plain fork,
  // which suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Client client;
        client.Open();
        Sim().SetQuiescenceLimit(std::chrono::milliseconds(200));
        std::atomic<bool> asked{false};
        platform::Thread t;
        t.Start([&](platform::Thread& self) {
          // Offset 60 is the +0x3C STATUS read that the expected message names as the last
          // request. The test thread waits for asked, so this request is in the trace before
          // Advance begins.
          client.ReadRegister(kDev, 60);
          asked = true;
          while (self.ShouldRun()) std::this_thread::yield();  // not a clock-aware wait
        });
        while (!asked) std::this_thread::yield();
        Sim().Advance(std::chrono::milliseconds(1));
      },
      "did not all block within 200 ms of real time \\(Advance\\)(.|\n)*thread 1: running since card clock 0; its "
      "last request: #[0-9]+ t=0 worker R dev1 \\+0x3C ch1 STATUS");
}

}  // namespace
