// Ticks the library's worker would only count are taken for it by the virtual clock: the same
// program run with that possible and with it ruled out (a second platform thread is running)
// gives the same timer counts at every look, the same positions, stops and routine calls at
// the same clocks, lists and dwells played alike, and the same register writes, clock for clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr int kAxes = 4;
constexpr uint32_t kKindReadInterruptStatus = 11;

std::string theRoutineLog;  // written on the worker, read once it waits again
void Routine() {
  int ticks = -1, event = -1;
  check_timer_num(&ticks);
  get_isr_event(1, &event);
  theRoutineLog += "routine at " + std::to_string(Sim().NowClocks()) + " ticks " + std::to_string(ticks) +
                   " event " + std::to_string(event) + "\n";
}

std::string Look(const char* when) {
  std::string s = std::string(when) + " t=" + std::to_string(Sim().NowClocks());
  int ticks = -1;
  check_timer_num(&ticks);
  s += " ticks " + std::to_string(ticks);
  for (int axis = 1; axis <= kAxes; ++axis) {
    double pos = 0;
    get_abs_pos(axis, &pos);
    s += " | " + std::to_string(axis) + ": " + std::to_string(pos) + " done " + std::to_string(check_done(axis)) +
         " limit " + std::to_string(check_limit(axis));
  }
  return s + "\n";
}

// A second platform thread: while it runs the clock hands the worker every tick.
void StartOtherThread(platform::Thread& other) {
  EXPECT_TRUE(other.Start([](platform::Thread& self) {
    while (self.ShouldRun()) platform::Sleep(700);
  }));
}

// The program; with another platform thread running the clock hands the worker every tick.
std::string RunProgram(bool everyTick) {
  kvttest::StartOneCard();
  platform::Thread other;
  if (everyTick) StartOtherThread(other);
  std::string out;
  for (int axis = 1; axis <= kAxes; ++axis) EXPECT_EQ(set_conspeed(axis, 5000), 0);
  EXPECT_EQ(con_pmove4(1, 50000, 2, -50000, 3, 30000, 4, 20000), 0);
  Sim().Advance(std::chrono::milliseconds(3000));
  out += Look("moving");
  // A limit in axis 2's way: the card stops it, the worker does the stop's bookkeeping.
  EXPECT_TRUE(Sim().Axis(2).SetLimit(-1, true));
  Sim().Advance(std::chrono::milliseconds(50));
  out += Look("limit");
  EXPECT_TRUE(Sim().Axis(2).SetLimit(-1, false));
  EXPECT_EQ(set_isr_routine(Routine), 0);
  EXPECT_EQ(enable_isr(1, 1), 0);
  EXPECT_EQ(set_isr_factor(1, 1), 0);  // axis 1's end raises the axis-stopped event
  Sim().Advance(std::chrono::milliseconds(1234));
  out += Look("axis 4 ended");
  Sim().Advance(std::chrono::milliseconds(5500));
  out += Look("axis 3 ended");
  EXPECT_TRUE(Sim().RunUntil([] { return check_done(1) == 0 && check_done(3) == 0; }, std::chrono::seconds(20)));
  out += Look("all ended");
  Sim().AdvanceClocks(33000 * 7 + 5);
  out += Look("idle");
  // Short moves ending one after another, each raising the routine's event.
  for (int move = 0; move < 6; ++move) {
    EXPECT_EQ(con_pmove(1, move % 2 ? -1234.0 : 1234.0), 0);
    Sim().Advance(std::chrono::milliseconds(397));
  }
  out += Look("short moves");
  // A list with a dwell, played by the worker from the timer.
  EXPECT_EQ(set_cmd_mode(1), 0);
  EXPECT_EQ(open_list(), 0);
  EXPECT_EQ(con_pmove(3, 2000), 0);
  EXPECT_EQ(delay_time(50), 0);
  EXPECT_EQ(con_pmove(3, -2000), 0);
  EXPECT_EQ(close_list(), 0);
  Sim().Advance(std::chrono::milliseconds(1500));
  out += Look("list");
  out += theRoutineLog;
  // The writes, clock for clock; their sequence numbers count the reads too, which differ.
  const kvtsim::TraceList writes = Sim().trace().All().WritesOnly();
  for (const kvtsim::TraceRecord& r : writes.Records()) {
    const std::string line = r.Text();
    out += line.substr(line.find(' ') + 1) + "\n";
  }
  for (int axis = 1; axis <= kAxes; ++axis)
    for (const kvtsim::StopRecord& s : Sim().Axis(axis).Stops())
      out += "stop " + std::to_string(axis) + " at " + std::to_string(s.clock) + " pos " + std::to_string(s.position) + "\n";
  const size_t statusReads = Sim().trace().All().Thread(kvtsim::ThreadTag::Worker).Kind(kKindReadInterruptStatus).size();
  const uint64_t ticks = Sim().Card(1).TimerTicks();
  if (everyTick) EXPECT_GE(statusReads, ticks) << "the worker took every tick";
  else EXPECT_LT(statusReads * 5, ticks) << "ticks were folded: " << statusReads << " passes for " << ticks << " ticks";
  other.StopAndWait();
  return out;
}

TEST(FoldedTicks, TheProgramSeesTheSameAsWithEveryTickHandedToTheWorker) {
  std::string runs[2];
  for (int everyTick = 0; everyTick <= 1; ++everyTick) {
    const std::string dir = kvttest::RunForked([everyTick] { kvttest::WriteFile("run.txt", RunProgram(everyTick)); });
    runs[everyTick] = kvttest::ReadFile(dir + "/run.txt");
  }
  ASSERT_FALSE(runs[0].empty());
  EXPECT_NE(runs[0].find("routine at "), std::string::npos) << runs[0].substr(0, 2000);
  EXPECT_EQ(runs[0], runs[1]);
}

// Soft limits on need the worker's pass on every tick while they are on (a velocity move has no
// other bookkeeping that would keep the ticks coming); switched off, an idle library folds again.
std::string RunSoftLimitProgram(bool everyTick) {
  constexpr double kLimit = 20000.0;
  kvttest::StartOneCard();
  platform::Thread other;
  if (everyTick) StartOtherThread(other);
  std::string out;
  EXPECT_EQ(set_conspeed(1, 5000), 0);
  EXPECT_EQ(set_softlimit_data(1, -kLimit, kLimit), 0);
  EXPECT_EQ(enable_softlimit(1, 1), 0);
  EXPECT_EQ(con_vmove(1, 1), 0);
  Sim().Advance(std::chrono::milliseconds(6000));
  out += Look("at the limit") + " state " + std::to_string(check_softlimit(1)) + "\n";
  const int64_t rest = Sim().Axis(1).PhysicalPosition();
  EXPECT_GE(rest, static_cast<int64_t>(kLimit));
  EXPECT_LE(rest, static_cast<int64_t>(kLimit) + 6) << "ran on beyond the limit: its ticks were folded";
  EXPECT_EQ(enable_softlimit(1, 0), 0);
  Sim().Advance(std::chrono::milliseconds(40000));
  out += Look("idle");
  for (const kvtsim::StopRecord& st : Sim().Axis(1).Stops())
    out += "stop at " + std::to_string(st.clock) + " pos " + std::to_string(st.position) + "\n";
  const size_t statusReads = Sim().trace().All().Thread(kvtsim::ThreadTag::Worker).Kind(kKindReadInterruptStatus).size();
  const uint64_t ticks = Sim().Card(1).TimerTicks();
  if (everyTick) {
    EXPECT_GE(statusReads, ticks) << "the worker took every tick";
  } else {
    EXPECT_LT(statusReads * 5, ticks) << "ticks were folded once idle: " << statusReads << " passes for " << ticks;
  }
  other.StopAndWait();
  return out;
}

TEST(FoldedTicks, SoftLimitsOnTakeEveryTickAndOffLetThemFoldAgain) {
  std::string runs[2];
  for (int everyTick = 0; everyTick <= 1; ++everyTick) {
    const std::string dir =
        kvttest::RunForked([everyTick] { kvttest::WriteFile("run.txt", RunSoftLimitProgram(everyTick)); });
    runs[everyTick] = kvttest::ReadFile(dir + "/run.txt");
  }
  ASSERT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
