// Axis and list bookkeeping end to end through the exports on one simulated card under the
// virtual clock, used as programs use it: pauses and stops of lists and axes, list ends racing a
// new list, homing moves, failed driver requests and the list-end wait, each checked against
// what the card did. Each test in a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "api/worker_steps.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr auto kLongest = std::chrono::seconds(60);

CCardController& Controller() { return theCardSystem.Controller(); }

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }

uint32_t StatusWord(int axis) {
  int w = 0;
  Controller().GetStatusWord(axis, &w);
  return static_cast<uint32_t>(w);
}

uint32_t ModeWord(int axis) {
  int w = 0;
  Controller().GetModeWord(axis, &w);
  return static_cast<uint32_t>(w);
}

bool AtRest(int axis) { return Axis(axis).SpeedPps() == 0.0; }

bool RunUntilListEnd() {
  return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest);
}

bool RunUntilAxisDone(int axis) {
  return Sim().RunUntil([axis] { return check_done(axis) == 0 && AtRest(axis); }, kLongest);
}

// A direct move of the axis plays exactly after whatever the test did before.
void ExpectAxisMovesExactly(int axis, double distance, const std::string& what) {
  ASSERT_TRUE(RunUntilAxisDone(axis)) << what;
  const int64_t before = Axis(axis).PhysicalPosition();
  kvttest::ForgetErrors();
  ASSERT_EQ(con_pmove(axis, distance), 0) << what << ": axis " << axis << " refused, error 0x" << std::hex
                                          << kvttest::ErrorsSinceForget().code;
  ASSERT_TRUE(RunUntilAxisDone(axis)) << what;
  EXPECT_EQ(Axis(axis).PhysicalPosition(), before + static_cast<int64_t>(distance)) << what;
}

}  // namespace

// --- check_done(0) with no list that can run --------------------------------------------------

// Before start-up, without a device, with no card or too many, and after an unplug, no list can
// run: check_done(0) answers 0 instead of waiting for ever. An unplug while a list runs still
// reads busy.
TEST(ListEndWait, NoListCanRunReadsDone) {
  struct Case {
    const char* name;
    bool present;
    int cards;
    bool startUp;
  };
  const Case cases[] = {
      {"before start-up", true, 1, false},
      {"no device", false, 1, true},
      {"no card", true, 0, true},
      {"five cards", true, 5, true},
  };
  for (const Case& c : cases) {
    kvttest::RunForked([&c] {
      kvtsim::SimConfig config = Sim().Config();
      config.present = c.present;
      config.cards = c.cards;
      ASSERT_TRUE(Sim().Configure(config)) << c.name;
      kvttest::Load();
      if (c.startUp) {
        auto_set();
        init_board();
      }
      EXPECT_EQ(check_done(0), 0) << c.name;
    });
  }
  kvttest::RunForked([] {
    kvttest::StartUp(1);
    Sim().Unplug();
    EXPECT_EQ(check_done(0), 0) << "unplugged, no list";
  });
  kvttest::RunForked([] {
    kvttest::StartUp(1);
    ASSERT_EQ(set_cmd_mode(1), 0);
    ASSERT_EQ(open_list(), 0);
    ASSERT_EQ(con_pmove(1, 50000), 0);
    ASSERT_EQ(close_list(), 0);
    Sim().Advance(std::chrono::milliseconds(20));
    ASSERT_GT(Axis(1).SpeedPps(), 0.0);
    Sim().Unplug();
    EXPECT_EQ(check_done(0), 1) << "unplugged while a list runs";
  });
}

// --- Pausing a card-mode list -----------------------------------------------------------------

// Paused during its last move, a card-mode list holds the axis and stays active (the held axis
// reads done, the FIFO is empty); the resume finishes it exactly, and the axis is free after it.
TEST(ListPause, PauseInTheLastMoveHoldsTheListUntilResumed) {
  for (const bool fast : {false, true}) {
    const std::string what = fast ? "fast_pmove" : "con_pmove";
    kvttest::RunForked([&] {
      kvttest::StartUp(1);
      ASSERT_EQ(set_cmd_mode(1), 0);
      ASSERT_EQ(set_conspeed(1, 4000), 0);
      ASSERT_EQ(set_profile(1, 1000, 4000, 20000), 0);
      ASSERT_EQ(open_list(), 0);
      ASSERT_EQ(fast ? fast_pmove(1, 1000) : con_pmove(1, 1000), 0);
      ASSERT_EQ(fast ? fast_pmove(1, 5000) : con_pmove(1, 5000), 0);
      ASSERT_EQ(close_list(), 0);
      ASSERT_TRUE(Sim().RunUntil([] { return Axis(1).PhysicalPosition() >= 3000; }, kLongest)) << what;
      ASSERT_EQ(move_pause_list(), 0) << what;
      ASSERT_TRUE(Sim().RunUntil([] { return AtRest(1); }, kLongest)) << what;
      const int64_t held = Axis(1).PhysicalPosition();
      ASSERT_LT(held, 6000) << what;
      Sim().Advance(std::chrono::seconds(1));
      EXPECT_EQ(check_done(0), 1) << what << ": a paused list reads done";
      EXPECT_NE(ModeWord(1) & BitOf(MODE_LIST), 0u) << what << ": the held axis left the list";
      EXPECT_EQ(Axis(1).PhysicalPosition(), held) << what;
      ASSERT_EQ(move_resume_list(), 0) << what;
      ASSERT_TRUE(RunUntilListEnd()) << what;
      EXPECT_EQ(Axis(1).PhysicalPosition(), 6000) << what << ": held at " << held;
      EXPECT_EQ(StatusWord(1) & BitOf(STATE_PAUSED), 0u) << what;
      ExpectAxisMovesExactly(1, 75, what);
    });
  }
}

// Paused during the dwell that closes it, a card-mode list leaves no pause mark on its axes once
// it has ended (resumed, or stopped); the axis takes moves again at once.
TEST(ListPause, AListEndLeavesNoPauseMark) {
  for (const bool resume : {true, false}) {
    {
      const std::string what = resume ? "resumed" : "stopped with sudden_stop_list";
      kvttest::RunForked([&] {
        kvttest::StartUp(1);
        ASSERT_EQ(set_cmd_mode(1), 0);
        ASSERT_EQ(open_list(), 0);
        ASSERT_EQ(con_pmove(1, 100), 0);
        ASSERT_EQ(delay_time(200), 0);
        ASSERT_EQ(close_list(), 0);
        ASSERT_TRUE(Sim().RunUntil([] { return check_delay_status() == 1; }, kLongest)) << what;
        Sim().Advance(std::chrono::milliseconds(50));
        ASSERT_EQ(move_pause_list(), 0) << what;
        Sim().Advance(std::chrono::milliseconds(400));
        ASSERT_EQ(resume ? move_resume_list() : sudden_stop_list(), 0) << what;
        ASSERT_TRUE(RunUntilListEnd()) << what;
        const int64_t played = Axis(1).PhysicalPosition();
        EXPECT_EQ(StatusWord(1) & BitOf(STATE_PAUSED), 0u) << what << ": a pause mark outlived its list";
        EXPECT_EQ(ModeWord(1) & BitOf(MODE_LIST), 0u) << what;
        ExpectAxisMovesExactly(1, 250, what);
        EXPECT_EQ(played, 100) << what;
      });
    }
  }
}

// A move refused because its axis is paused says why: ERR_AXIS_BUSY under the move's code.
KVT_FORK_TEST(AxisPause, AMoveOnAPausedAxisRecordsWhyItIsRefused) {
  kvttest::StartUp(1);
  ASSERT_EQ(set_conspeed(2, 20000), 0);
  ASSERT_EQ(con_pmove(2, 100000), 0);
  Sim().Advance(std::chrono::milliseconds(20));
  ASSERT_EQ(move_pause(2), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return AtRest(2); }, kLongest));
  const int64_t held = Axis(2).PhysicalPosition();
  kvttest::ForgetErrors();
  EXPECT_EQ(con_pmove(2, 10), -1);
  const kvttest::RecordedError e = kvttest::ErrorsSinceForget();
  EXPECT_EQ(e.count, 1);
  EXPECT_EQ(e.code, static_cast<uint32_t>(ERR_AXIS_BUSY));
  EXPECT_EQ(e.command, "CON_PMOVE");
  EXPECT_EQ(Axis(2).PhysicalPosition(), held);
  ASSERT_EQ(move_resume(2), 0);
  ASSERT_TRUE(RunUntilAxisDone(2));
  EXPECT_EQ(Axis(2).PhysicalPosition(), 100000);
}

// --- A stop's marks end with the stop ----------------------------------------------------------

// A sudden or decelerating stop (of an idle axis too), then a move before the worker's next
// pass, then a pause: the stop's marks are gone with the new move, so the pause holds and the
// resume reaches the exact target. The program's loop (stop, wait for done, move, pause,
// resume) reaches it every round.
TEST(StopMarks, AMoveAfterAStopPausesAndResumesToItsTarget) {
  struct Case {
    const char* name;
    int (*stop)(int ch);
    bool moving;  // stopped while a move runs
  };
  const Case cases[] = {
      {"sudden_stop of an idle axis", sudden_stop, false},
      {"decel_stop of an idle axis", decel_stop, false},
      {"sudden_stop of a move", sudden_stop, true},
      {"decel_stop of a move", decel_stop, true},
  };
  for (const Case& c : cases) {
    kvttest::RunForked([&c] {
      kvttest::StartUp(1);
      ASSERT_EQ(set_conspeed(1, 20000), 0);
      int64_t target = 0;
      for (int round = 0; round < 5; ++round) {
        if (c.moving) {
          ASSERT_EQ(con_pmove(1, 3000), 0) << c.name;
          Sim().Advance(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(c.stop(1), 0) << c.name;
        ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, kLongest)) << c.name;
        target = Axis(1).PhysicalPosition() + 4000;
        ASSERT_EQ(con_pmove(1, 4000), 0) << c.name << " round " << round;
        ASSERT_EQ(move_pause(1), 0) << c.name;
        ASSERT_TRUE(Sim().RunUntil([] { return AtRest(1); }, kLongest)) << c.name;
        Sim().Advance(std::chrono::milliseconds(30));
        EXPECT_NE(StatusWord(1) & BitOf(STATE_PAUSED), 0u) << c.name << " round " << round << ": the pause was lost";
        ASSERT_EQ(move_resume(1), 0) << c.name;
        ASSERT_TRUE(RunUntilAxisDone(1)) << c.name;
        ASSERT_EQ(Axis(1).PhysicalPosition(), target) << c.name << " round " << round << ": stopped short";
      }
    });
  }
}

// --- A homing move gives its mode back when it ends ---------------------------------------------

// However a homing move ends (on its home switch, on a limit, by a stop), the axis leaves homing
// mode, so a later ordinary move is paused and resumed to its exact target.
TEST(HomingEnd, AnEndedHomingMoveLeavesAnOrdinaryAxis) {
  struct Case {
    const char* name;
    kvtsim::Sensors sensors;
    bool stop;
  };
  kvtsim::Sensors onHome;
  onHome.home = kvtsim::SensorWindow{2000, 2100};
  kvtsim::Sensors onLimit;
  onLimit.positiveLimit = 2500;
  const Case cases[] = {
      {"on its home switch", onHome, false},
      {"on the positive limit", onLimit, false},
      {"by sudden_stop", kvtsim::Sensors{}, true},
  };
  for (const Case& c : cases) {
    kvttest::RunForked([&c] {
      kvttest::StartUp(1);
      ASSERT_TRUE(Axis(1).SetSensors(c.sensors)) << c.name;
      ASSERT_EQ(set_conspeed(1, 20000), 0);
      ASSERT_EQ(con_hmove(1, 1), 0) << c.name;
      Sim().Advance(std::chrono::milliseconds(50));
      if (c.stop) {
        ASSERT_EQ(sudden_stop(1), 0) << c.name;
      }
      ASSERT_TRUE(RunUntilAxisDone(1)) << c.name;
      Sim().Advance(std::chrono::milliseconds(5));
      EXPECT_EQ(ModeWord(1) & BitOf(MODE_HOMING), 0u) << c.name << ": the homing mode outlived its move";
      const int64_t target = Axis(1).PhysicalPosition() - 6000;
      ASSERT_EQ(con_pmove(1, -6000), 0) << c.name;
      Sim().Advance(std::chrono::milliseconds(50));
      ASSERT_EQ(move_pause(1), 0) << c.name;
      ASSERT_TRUE(Sim().RunUntil([] { return AtRest(1); }, kLongest)) << c.name;
      Sim().Advance(std::chrono::milliseconds(30));
      EXPECT_GT(Axis(1).PhysicalPosition(), target) << c.name << ": the pause was ignored";
      ASSERT_EQ(move_resume(1), 0) << c.name;
      ASSERT_TRUE(RunUntilAxisDone(1)) << c.name;
      EXPECT_EQ(Axis(1).PhysicalPosition(), target) << c.name;
    });
  }
}

// --- A list opened while the worker ends the previous one -----------------------------------------

// The rounds in which the worker's list end opens a new list, from inside its step (the S-curve
// reset of axis 1), as a program thread does that calls open_list while the worker ends the
// list before.
std::atomic<int> theReopenRounds{0};

void OpenAListDuringTheListEnd(int axis) {
  if (axis != 1 || theReopenRounds.load() == 0) return;
  theReopenRounds.fetch_sub(1);
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 20), 0);
  ASSERT_EQ(close_list(), 0);
}

void ExpectListReleased(const std::string& what) {
  EXPECT_EQ(ModeWord(1) & BitOf(MODE_LIST), 0u) << what << ": axis 1 left in list mode";
  EXPECT_EQ(kvttest::ListFlags(), 0u) << what;
  EXPECT_EQ(Controller().IsListOpen(), 0) << what;
}

// A list opened in the middle of the worker's list end lands after it: it plays, ends in its
// turn and frees its axis.
KVT_FORK_TEST(ListEndRace, AListOpenedDuringTheListEndPlaysAndEnds) {
  kvttest::StartUp(1);
  ASSERT_EQ(set_cmd_mode(1), 0);
  ASSERT_EQ(set_conspeed(1, 20000), 0);
  WorkerPlannerHooks hooks;
  hooks.sCurveResetAxis = OpenAListDuringTheListEnd;
  SetWorkerPlannerHooks(hooks);
  for (int round = 1; round <= 5; ++round) {
    const std::string what = "round " + std::to_string(round);
    theReopenRounds = 1;
    ASSERT_EQ(open_list(), 0) << what;
    ASSERT_EQ(con_pmove(1, 20), 0) << what;
    ASSERT_EQ(close_list(), 0) << what;
    ASSERT_TRUE(Sim().RunUntil(
        [] { return theReopenRounds.load() == 0 && check_done(0) == 0 && check_done(1) == 0; }, kLongest))
        << what << ": axis 1 never freed, mode word 0x" << std::hex << ModeWord(1) << ", list flags 0x"
        << kvttest::ListFlags();
    ExpectListReleased(what);
    EXPECT_EQ(Axis(1).PhysicalPosition(), 40 * round) << what;
  }
  SetWorkerPlannerHooks({});
}

// The program's loop (open, one move, close, wait for the axis) on a thread of its own, racing
// the worker's list end in real time at every step of card time, round after round: every round
// plays its move and ends with the axis free.
KVT_FORK_TEST(ListEndRace, TightOpenCloseLoopAgainstTheWorker) {
  kvttest::StartUp(1);
  ASSERT_EQ(set_cmd_mode(1), 0);
  ASSERT_EQ(set_conspeed(1, 200000), 0);
  constexpr int kRounds = 40;
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  std::thread program([&] {
    for (int round = 0; round < kRounds && !failed; ++round) {
      if (open_list() != 0 || con_pmove(1, 20) != 0 || close_list() != 0) failed = true;
      while (!failed && check_done(1) != 0) std::this_thread::yield();
      done.fetch_add(1);
    }
  });
  const bool finished = Sim().RunUntil([&] { return done.load() == kRounds || failed.load(); }, std::chrono::seconds(20));
  if (!finished) failed = true;  // lets the program thread leave its wait
  program.join();
  ASSERT_TRUE(finished) << done.load() << " rounds done; axis 1 mode word 0x" << std::hex << ModeWord(1)
                        << ", list flags 0x" << kvttest::ListFlags();
  ASSERT_FALSE(failed.load()) << "a call of round " << done.load() << " was refused";
  ASSERT_TRUE(RunUntilListEnd());
  ExpectListReleased("after the loop");
  EXPECT_EQ(Axis(1).PhysicalPosition(), 20 * kRounds);
}

// --- An emergency list stop waits for no packet retry -----------------------------------------

// A long card list plays while the driver starts refusing packets, so the worker offers one
// again and again; sudden_stop_list returns at once (it used to wait, and under the virtual
// clock for ever, for the retries), the axes stop on that clock, the retries end, and no packet
// of the stopped list reaches the driver afterwards.
TEST(EmergencyListStop, DoesNotWaitBehindPacketRetries) {
  kvttest::ForkOptions options;
  options.timeoutSeconds = 30;  // a stop that waits hangs the child
  kvttest::RunForked(
      [] {
        kvttest::StartUp(1);
        ASSERT_EQ(set_cmd_mode(1), 0);
        ASSERT_EQ(set_conspeed(1, 20000), 0);
        ASSERT_EQ(open_list(), 0);
        for (int k = 0; k < 200; ++k) ASSERT_EQ(con_pmove(1, 500), 0) << k;
        ASSERT_EQ(close_list(), 0);
        Sim().Advance(std::chrono::milliseconds(30));
        ASSERT_GT(Axis(1).SpeedPps(), 0.0);
        Sim().RefuseFifoPackets(1000000);
        const uint64_t refusedBefore = Sim().Driver().packetsRefused;
        ASSERT_TRUE(Sim().RunUntil([&] { return Sim().Driver().packetsRefused > refusedBefore + 3; }, kLongest))
            << "the worker never offered a packet again";
        const uint64_t stopClock = Sim().NowClocks();
        EXPECT_EQ(sudden_stop_list(), 0);
        EXPECT_EQ(Sim().NowClocks(), stopClock);
        EXPECT_EQ(Axis(1).SpeedPps(), 0.0) << "the stop did not reach the card at once";
        const int64_t stoppedAt = Axis(1).PhysicalPosition();
        const uint64_t accepted = Sim().Driver().packetsAccepted;
        ASSERT_TRUE(RunUntilListEnd()) << "the list never ended after its stop";
        const uint64_t refused = Sim().Driver().packetsRefused;
        Sim().Advance(std::chrono::milliseconds(100));
        EXPECT_EQ(Sim().Driver().packetsRefused, refused) << "the worker still offers a packet of the stopped list";
        EXPECT_EQ(Sim().Driver().packetsAccepted, accepted);
        Sim().RefuseFifoPackets(0);
        Sim().Advance(std::chrono::milliseconds(100));
        EXPECT_EQ(Sim().Driver().packetsAccepted, accepted) << "a packet of the stopped list went out";
        EXPECT_EQ(Axis(1).PhysicalPosition(), stoppedAt);
        ExpectAxisMovesExactly(1, 300, "after the stopped list");
      },
      options);
}

// --- Two callers starting a move on one idle axis ---------------------------------------------

// Two program threads, which the virtual clock wakes on the same card clock, start a move on the
// same idle axis at once, round after round: one gets 0, the other the busy refusal, and the
// card plays exactly the one move accepted.
KVT_FORK_TEST(AxisTake, TwoCallersOnOneIdleAxisStartOneMove) {
  kvttest::StartUp(1);
  ASSERT_EQ(set_conspeed(1, 20000), 0);
  constexpr int kRounds = 40;
  constexpr uint32_t kRoundMs = 100;  // a move of 1000 pulses takes 50 ms
  std::atomic<int> results[2][kRounds];
  std::atomic<int> finished{0};
  platform::Thread callers[2];
  for (int t = 0; t < 2; ++t) {
    ASSERT_TRUE(callers[t].Start([&, t](platform::Thread&) {
      for (int round = 0; round < kRounds; ++round) {
        platform::Sleep(kRoundMs);
        results[t][round] = con_pmove(1, 1000);
      }
      finished.fetch_add(1);
    }));
  }
  ASSERT_TRUE(Sim().RunUntil([&] { return finished.load() == 2; }, std::chrono::seconds(kRounds)));
  for (platform::Thread& t : callers) t.StopAndWait();
  ASSERT_TRUE(RunUntilAxisDone(1));
  int accepted = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int a = results[0][round];
    const int b = results[1][round];
    EXPECT_TRUE((a == 0 && b == -1) || (a == -1 && b == 0)) << "round " << round << ": " << a << ", " << b;
    accepted += (a == 0) + (b == 0);
  }
  EXPECT_EQ(Axis(1).PhysicalPosition(), 1000 * accepted) << accepted << " moves accepted";
  EXPECT_EQ(accepted, kRounds);
}

// --- A failed register write is a failure ----------------------------------------------------------

// The mode register writes of axis 1 fail at the driver for the calling thread.
void FailModeWrites() {
  kvtsim::RequestMatch match;
  match.kind = 7;  // register write
  match.device = 1;
  match.offset = AXIS_REG_MODE;
  match.thread = kvtsim::ThreadFilter::Caller;
  Sim().FailRequests(match);
}

// A move, a stop or a pause whose register write the driver failed returns -1 with the error
// recorded, leaves no state bit claiming it happened, and the axis does what it did before; once
// the driver answers again the same calls work.
KVT_FORK_TEST(FailedWrites, AreReportedAndLeaveNoStateBehind) {
  kvttest::StartUp(1);
  ASSERT_EQ(set_conspeed(1, 20000), 0);
  // A move whose start writes fail.
  FailModeWrites();
  kvttest::ForgetErrors();
  EXPECT_EQ(con_pmove(1, 1000), -1);
  EXPECT_GE(kvttest::ErrorsSinceForget().count, 1) << "no error recorded";
  Sim().Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(Axis(1).PhysicalPosition(), 0);
  EXPECT_EQ(StatusWord(1) & BitOf(STATE_POINT_MOVE), 0u);
  Sim().ClearFaults();
  ExpectAxisMovesExactly(1, 1000, "after a failed start");

  // A sudden stop and a pause whose mode writes fail: the move runs on to its end.
  for (const bool pause : {false, true}) {
    const char* what = pause ? "move_pause" : "sudden_stop";
    ASSERT_EQ(con_pmove(1, 4000), 0) << what;
    Sim().Advance(std::chrono::milliseconds(20));
    FailModeWrites();
    kvttest::ForgetErrors();
    EXPECT_EQ(pause ? move_pause(1) : sudden_stop(1), -1) << what;
    EXPECT_GE(kvttest::ErrorsSinceForget().count, 1) << what;
    EXPECT_EQ(StatusWord(1) & (BitOf(STATE_PAUSED) | BitOf(STATE_SUDDEN_STOP)), 0u) << what;
    Sim().ClearFaults();
    ASSERT_TRUE(RunUntilAxisDone(1)) << what;
    EXPECT_EQ(Axis(1).PhysicalPosition(), 1000 + 4000 * (pause ? 2 : 1)) << what << ": the move did not run on";
    ExpectAxisMovesExactly(1, -1000, what);
    ASSERT_EQ(con_pmove(1, 1000), 0) << what;
    ASSERT_TRUE(RunUntilAxisDone(1)) << what;
  }
}
