// The entry check and the frame helpers from inside: the order of the checks and their results,
// the error template left alone, null out-parameters, the exception guard, node building and a
// submission the command list refuses. On the simulated card (one card, maps filled directly).
#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "api/export_frame.h"
#include "api/recorded_errors.h"
#include "api/versions.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/device_layer.h"
#include "card/error_record.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

constexpr uint32_t kGetDriverVersion = 0;
constexpr uint32_t kReadRegister = 6;
constexpr uint32_t kCardVersionOffset = 1020;
constexpr uint32_t kSomeCode = SUDDEN_STOP2;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
CCardController& Controller() { return theCardSystem.Controller(); }

// The library as a successful start-up leaves it, without running one; errors recorded afresh.
void ReadyCards() {
  kvttest::Errors().Clear();
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1});
  Controller().SetReady(1);
}

std::string Text(const std::vector<int>& axes) {
  std::string s = "{";
  for (int a : axes) s += std::to_string(a) + ",";
  return s + "}";
}

int Check(const std::vector<int>& axes, uint32_t code = kSomeCode) {
  return Controller().CheckEntry(axes.data(), static_cast<int>(axes.size()), code);
}

struct EntryCase {
  int ready;
  std::vector<int> axes;
  int result;
  int32_t error;  // 0: none recorded
};

KVT_FORK_TEST(CheckEntry, ChecksInOrderAndTheFirstFailureDecides) {
  ReadyCards();
  kvttest::RecordedErrors& errors = kvttest::Errors();
  const EntryCase cases[] = {
      {0, {1}, -1, ERR_NOT_READY},
      {0, {0, 0}, -1, ERR_NOT_READY},  // the ready flag before the axes
      {1, {1}, 0, 0},
      {1, {1, 2, 3, 4}, 0, 0},
      {1, {4, 3, 2, 1}, 0, 0},
      {1, {0}, -1, ERR_AXIS},
      {1, {-1}, -1, ERR_AXIS},
      {1, {5}, -1, ERR_AXIS},
      {1, {INT_MIN}, -1, ERR_AXIS},
      {1, {1, 1}, -1, ERR_AXIS_TWICE},
      {1, {1, 2, 1}, -1, ERR_AXIS_TWICE},
      {1, {1, 1, 0}, -1, ERR_AXIS_TWICE},  // axes in turn: the repeat comes before the bad axis
      {1, {0, 1, 1}, -1, ERR_AXIS},
      {1, {1, 2, 5, 2}, -1, ERR_AXIS},
  };
  for (const EntryCase& c : cases) {
    Controller().SetReady(c.ready);
    errors.Clear();
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(Check(c.axes), c.result) << "ready " << c.ready << " axes " << Text(c.axes);
    EXPECT_EQ(errors.Count(), c.error == 0 ? 0 : 1) << Text(c.axes);
    if (c.error != 0) {
      EXPECT_EQ(errors.Latest().code, c.error) << Text(c.axes);
      EXPECT_EQ(errors.LatestCommand(), "SUDDEN_STOP2") << Text(c.axes);
      EXPECT_TRUE(Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).empty()) << "versions read after a failed check: " << Text(c.axes);
    } else {
      EXPECT_EQ(Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).size(), 2u) << "two version requests: " << Text(c.axes);
    }
  }
}

KVT_FORK_TEST(CheckEntry, VersionErrorsGiveMinusTwo) {
  ReadyCards();
  kvttest::RecordedErrors& errors = kvttest::Errors();
  Sim().FailRequests({.kind = kGetDriverVersion}, 1);
  EXPECT_EQ(Check({1}), -2);
  EXPECT_EQ(errors.Latest().code, ERR_DRIVER_VERSION);
  Sim().ScriptReads(1, kCardVersionOffset, {0x01000000});
  EXPECT_EQ(Check({1}), -2);
  EXPECT_EQ(errors.Latest().code, ERR_CARD_VERSION);
  // Card 1's type only: another card's version register is not read.
  EXPECT_EQ(Check({1}), 0);
}

KVT_FORK_TEST(CheckEntry, DriverVersionOtherThan104) {
  kvtsim::SimConfig config;
  config.driver = {1, 0, 5};
  ASSERT_TRUE(Sim().Configure(config));
  ReadyCards();
  EXPECT_EQ(Check({1}), -2);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_DRIVER_VERSION);
  EXPECT_EQ(FirstVersionMismatch(1), ERR_DRIVER_VERSION);
}

KVT_FORK_TEST(CheckEntry, WithoutAxesAFunctionOfAxisOneFailsOnTheAxis) {
  ReadyCards();
  theCardSystem.SetAxisCount(0);
  EXPECT_EQ(Check({1}), -1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_AXIS);
}

// The entry check sets only the code of the template: the parameters stay as they were.
KVT_FORK_TEST(CheckEntry, LeavesTheTemplateParametersAlone) {
  ReadyCards();
  for (int i = 0; i < 4; ++i) ErrorTemplate().params[i] = 11 * (i + 1);
  Controller().SetReady(0);
  EXPECT_EQ(Check({1}), -1);
  const ErrorRecord latest = kvttest::Errors().Latest();
  EXPECT_EQ(latest.code, ERR_NOT_READY);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(latest.params[i], 11 * (i + 1)) << "parameter " << i + 1;
}

KVT_FORK_TEST(SuddenStop, RefusesAnAxisOfARunningList) {
  ReadyCards();
  Controller().SetModeBit(3, MODE_LIST, 1);
  EXPECT_EQ(sudden_stop(3), -1);
  const ErrorRecord latest = kvttest::Errors().Latest();
  EXPECT_EQ(latest.code, ERR_AXIS);
  EXPECT_EQ(latest.params[0], 3);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), "SUDDEN_STOP");
  EXPECT_EQ(sudden_stop(4), 0);
}

TEST(Frame, NullOutParameterIsRefusedWithErrParam) {
  kvttest::RecordedErrors& errors = kvttest::Errors();
  errors.Clear();
  int out = 0;
  EXPECT_TRUE(OutParamGiven(&out, GET_ABS_POS));
  EXPECT_EQ(errors.Count(), 0);
  EXPECT_FALSE(OutParamGiven(nullptr, GET_ABS_POS));
  EXPECT_EQ(errors.Latest().code, ERR_PARAM);
  EXPECT_EQ(errors.LatestCommand(), "GET_ABS_POS");
}

TEST(Frame, RefuseRecordsTheNamedParametersUnderTheCode) {
  kvttest::RecordedErrors& errors = kvttest::Errors();
  errors.Clear();
  EXPECT_EQ(Refuse(SET_DIR, ERR_PARAM, {2, -7}), kRefused);
  const ErrorRecord latest = errors.Latest();
  EXPECT_EQ(latest.code, ERR_PARAM);
  EXPECT_EQ(latest.params[0], 2);
  EXPECT_EQ(latest.params[1], -7);
  EXPECT_EQ(errors.LatestCommand(), "SET_DIR");
}

TEST(Frame, NoExceptionLeavesAGuardedBody) {
  EXPECT_EQ(Guarded(kRefused, []() -> int { throw std::bad_alloc(); }), kRefused);
  EXPECT_EQ(Guarded(kSpeedQueryFailed, []() -> double { throw std::runtime_error("x"); }), kSpeedQueryFailed);
  EXPECT_EQ(Guarded(kSignalQueryFailed, []() -> int { throw 5; }), kSignalQueryFailed);
  EXPECT_EQ(Guarded(kRefused, [] { return 3; }), 3);
}

TEST(Frame, BuildsNodesWithTheirContentOneBased) {
  int target = 0;
  CCommandNode* node = BuildCommandNode(CON_PMOVE2, {.ints = {1, 2}, .doubles = {10.5, -3.0}, .pointers = {&target},
                                                     .listable = true});
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetCode(), CON_PMOVE2);
  EXPECT_EQ(node->IntCount(), 2);
  EXPECT_EQ(node->GetInt(1), 1);
  EXPECT_EQ(node->GetInt(2), 2);
  EXPECT_EQ(node->DoubleCount(), 2);
  EXPECT_EQ(node->GetDouble(1), 10.5);
  EXPECT_EQ(node->GetDouble(2), -3.0);
  EXPECT_EQ(node->PointerCount(), 1);
  EXPECT_EQ(node->GetPointer(1), &target);
  EXPECT_EQ(node->GetListMarks(), NODE_LISTABLE);
  delete node;
  node = BuildCommandNode(SUDDEN_STOP, {.ints = {4}});
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->DoubleCount(), 0);
  EXPECT_EQ(node->PointerCount(), 0);
  EXPECT_EQ(node->GetListMarks(), 0);
  delete node;
  // More than ten of a kind cannot be carried: no node.
  EXPECT_EQ(BuildCommandNode(SUDDEN_STOP, {.ints = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}), nullptr);
}

// A command the list refuses returns -1 although every argument was valid.
KVT_FORK_TEST(Frame, ASubmissionTheListRefusesFails) {
  ReadyCards();
  // start_lookahead with no list open puts the list into its error state.
  EXPECT_EQ(SubmitCommand(START_LOOKAHEAD, {.listable = true}), -1);
  EXPECT_EQ(SubmitCommand(CON_PMOVE, {.ints = {1}, .doubles = {100.0}, .listable = true}), -1);
  theCardSystem.Scheduler().SuddenStopList();
  EXPECT_EQ(SubmitCommand(SUDDEN_STOP, {.ints = {1}}), 0);
}

}  // namespace
