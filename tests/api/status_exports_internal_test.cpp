// The status exports where their answer rests on library state no other export sets yet: the
// debug variables' sources, the soft-limit and pause bits of the done source, the dwell and the
// list's queue, and the encoder latch's interlock. On the simulated card (one card, virtual clock).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KVT6430.h"
#include "api/export_frame.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/error_recorder.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

constexpr uint32_t kWriteRegister = 7;
constexpr uint32_t kBufferStatus = 3;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CCardController& Controller() { return theCardSystem.Controller(); }

// The load, auto_set and init_board; the unload at exit stops the worker before the library's
// globals go.
void StartUp() { kvttest::StartUp(1); }

ErrorRecord LatestError() {
  ErrorRecord record;
  theErrorRecorder.GetLatestError(&record);
  return record;
}

KVT_FORK_TEST(DebugVariablesInside, TenControllerWordsInTheirOrder) {
  StartUp();
  // A different mark in every word, so that each variable shows where it came from.
  Controller().SetListFlag(1, 5, 1);
  Controller().SetListStopFlag(1, 6, 1);
  Controller().SetListFlag(2, 7, 1);  // another card's flags are not shown
  std::vector<int> expected(10);
  int word = 0;
  ASSERT_EQ(Controller().GetListFlags(1, &word), 0);
  expected[0] = word;
  ASSERT_EQ(Controller().GetListStopFlags(1, &word), 0);
  expected[1] = word;
  for (int axis = 1; axis <= 4; ++axis) {
    Controller().SetModeBit(axis, 20 + axis, 1);
    Controller().SetStatusBit(axis, 24 + axis, 1);
    ASSERT_EQ(Controller().GetModeWord(axis, &word), 0);
    expected[static_cast<size_t>(2 * axis)] = word;
    ASSERT_EQ(Controller().GetStatusWord(axis, &word), 0);
    expected[static_cast<size_t>(2 * axis + 1)] = word;
  }
  for (int index = 1; index <= 10; ++index) {
    const uint64_t mark = Sim().trace().Mark();
    int value = -77;
    EXPECT_EQ(get_debug_ivar(index, &value), 0) << index;
    EXPECT_EQ(value, expected[static_cast<size_t>(index - 1)]) << "variable " << index;
    EXPECT_EQ(Sim().trace().Since(mark).Kind(kBufferStatus).size(), 1u) << "the driver's status is refreshed";
    EXPECT_EQ(ReadDebugVar(index), expected[static_cast<size_t>(index - 1)]) << "the shared variable is refilled";
  }
}

KVT_FORK_TEST(DoneSourceInside, SoftLimitAndPauseBits) {
  StartUp();
  constexpr uint32_t kDoneSourceOffset = 64;
  struct Case {
    const char* name;
    int posLimit, negLimit, paused, listAxis, listPaused;
    int64_t reg;
    long src;
    int softlimit;
  };
  const Case cases[] = {
      {"nothing", 0, 0, 0, 0, 0, 0, 0, 0},
      {"beyond the positive soft limit", 1, 0, 0, 0, 0, 0x4, 0x102, 1},
      {"beyond the negative soft limit", 0, 1, 0, 0, 0, 0x8, 0x204, -1},
      {"both soft-limit bits", 1, 1, 0, 0, 0, 0, 0, 0},
      {"paused", 0, 0, 1, 0, 0, 0, 0x400, 0},
      {"paused list axis, list not paused", 0, 0, 1, 1, 0, 0, 0, 0},
      {"list axis, list paused", 0, 0, 0, 1, 1, 0, 0x400, 0},
      {"list paused, axis not in the list", 0, 0, 0, 0, 1, 0, 0, 0},
      {"everything", 1, 0, 1, 0, 0, 0xFE, 0x57F, 1},
  };
  const int axis = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Controller().SetStatusBit(axis, STATE_SOFTLIMIT_POS, c.posLimit);
    Controller().SetStatusBit(axis, STATE_SOFTLIMIT_NEG, c.negLimit);
    Controller().SetStatusBit(axis, STATE_PAUSED, c.paused);
    Controller().SetModeBit(axis, MODE_LIST, c.listAxis);
    Controller().SetListStopFlag(1, LIST_STOP_PAUSED, c.listPaused);
    Sim().ScriptReads(1, 128 + kDoneSourceOffset, {c.reg});
    long src = -1;
    EXPECT_EQ(get_done_source(axis, &src), 0);
    EXPECT_EQ(src, c.src);
    EXPECT_EQ(check_softlimit(axis), c.softlimit);
  }
}

KVT_FORK_TEST(BuffersInside, DwellAndQueuedNodes) {
  StartUp();
  Controller().SetDelayTicks(5);
  EXPECT_EQ(check_delay_status(), 1);
  Controller().CountDownDelay();
  EXPECT_EQ(check_delay_status(), 1);
  Controller().SetDelayTicks(0);
  EXPECT_EQ(check_delay_status(), 0);

  // Outputs given while a list is open are recorded in it, not written.
  ASSERT_EQ(SubmitCommand(OPEN_LIST, {.listable = true}), 0);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(check_cmdbuf_status(), 0);
  ASSERT_EQ(outport_byte(1, 0x5A), 0);
  ASSERT_EQ(outport_bit(1, 2, 1), 0);
  EXPECT_EQ(check_cmdbuf_status(), 2);
  EXPECT_TRUE(Sim().trace().Since(mark).Kind(kWriteRegister).Register(CARD_REG_OUTPUTS).empty());
  theCardSystem.Scheduler().ClearList();
  EXPECT_EQ(check_cmdbuf_status(), 0);
}

KVT_FORK_TEST(LatchInside, TakingTheLatchIsRefusedWhileTheGearFollows) {
  StartUp();
  Controller().SetModeBit(1, MODE_GEAR, 1);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(enable_lock_enc(1, 1), -1);
  EXPECT_EQ(LatestError().code, ERR_MODE_CONFLICT);
  EXPECT_EQ(enable_lock_enc(1, 2), -1);
  int mode = 0;
  ASSERT_EQ(Controller().GetModeWord(1, &mode), 0);
  EXPECT_EQ(static_cast<uint32_t>(mode) & BitOf(MODE_LOCK_ENC), 0u);
  EXPECT_TRUE(Sim().trace().Since(mark).Kind(kWriteRegister).empty()) << "no node reached the engine";
  EXPECT_EQ(enable_lock_enc(1, 0), 0) << "giving the latch back is never refused";
  // Another axis is free to take it.
  EXPECT_EQ(enable_lock_enc(2, 1), 0);
  ASSERT_EQ(Controller().GetModeWord(2, &mode), 0);
  EXPECT_NE(static_cast<uint32_t>(mode) & BitOf(MODE_LOCK_ENC), 0u);
}

}  // namespace
