// The export frame end to end: the entry check as the exports meet it (before and after start-up,
// bad axes, versions read on every call), the functions without it, and the functions that are
// accepted and do nothing. On the simulated card, one card; each test in a fresh process.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

// These are the request kinds as the simulator's trace and failure filters number them; the tests
// compare them with the kind field of a traced request and pass them to FailRequests.
constexpr uint32_t kGetDriverVersion = 0;
constexpr uint32_t kReadRegister = 6;
constexpr uint32_t kCardVersionOffset = 1020;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// auto_set must come first: it finds the card and its four axes, and init_board then returns the
// one card it set up. Tests that need the state between the two calls make them directly.
void StartUp() {
  ASSERT_EQ(auto_set(), 4);
  ASSERT_EQ(init_board(), 1);
}

// back() on an empty vector is undefined, so an empty error file yields a default record to
// compare instead.
kvttest::FileErrorLine LatestError() {
  const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
  return lines.empty() ? kvttest::FileErrorLine{} : lines.back();
}

// The context text only labels a failure, so it is never compared with what the file holds. Both
// checks are non-fatal, which lets a loop over axes go on after a mismatch.
void ExpectLatestError(uint32_t code, const std::string& command, const std::string& context) {
  const kvttest::FileErrorLine latest = LatestError();
  EXPECT_EQ(latest.code, code) << context;
  EXPECT_EQ(latest.command, command) << context;
}

KVT_FORK_TEST(EntryCheck, BeforeInitBoardEveryCallIsRefusedWithError9) {
  EXPECT_EQ(sudden_stop(1), -1);
  EXPECT_TRUE(kvttest::ReadErrorFile().empty()) << "nothing is recorded before the ring exists";
  ASSERT_EQ(auto_set(), 4);
  // Axes 0 and 5 do not exist on this card, yet they get ERR_NOT_READY and not ERR_AXIS: readiness
  // is judged before the axis number.
  for (const int ch : {1, 0, 5}) {
    EXPECT_EQ(sudden_stop(ch), -1) << ch;
    ExpectLatestError(ERR_NOT_READY, "SUDDEN_STOP", "axis " + std::to_string(ch));
  }
}

KVT_FORK_TEST(EntryCheck, AxesOutsideTheAxesFoundAreRefused) {
  StartUp();
  // With axes 1 to 4 found, 0 and 5 are the nearest values outside the range; the extremes catch a
  // check that overflows or tests only one end.
  for (const int ch : {0, -1, 5, 17, INT_MIN, INT_MAX}) {
    // The mark is taken anew for each axis, so Since covers this one call. The Caller filter then
    // leaves out requests that other threads send meanwhile.
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(sudden_stop(ch), -1) << ch;
    ExpectLatestError(ERR_AXIS, "SUDDEN_STOP", "axis " + std::to_string(ch));
    EXPECT_TRUE(Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).empty())
        << "the axis check comes before the versions";
  }
  // Six refusals in a row carried the same code, so they share one record although their axis
  // numbers differ.
  EXPECT_EQ(kvttest::ReadErrorFile().size(), 1u) << "a run of one error keeps one record";
  // The valid axes are tried after the refusals, which shows that a refused call leaves nothing
  // behind that blocks a later one.
  for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(sudden_stop(ch), 0) << ch;
}

// Every call with the entry check asks the driver for its version and reads card 1's version
// register before anything else.
KVT_FORK_TEST(EntryCheck, ReadsBothVersionsOnEveryCall) {
  StartUp();
  // Repeating the call shows that the versions are read afresh and not remembered from the first
  // success.
  for (int call = 0; call < 3; ++call) {
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(sudden_stop(1), 0);
    const kvtsim::TraceList sent = Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller);
    // This has to be fatal, because the lines below index the first two requests.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, kGetDriverVersion) << sent.Text();
    EXPECT_EQ(sent[1].kind, kReadRegister) << sent.Text();
    EXPECT_EQ(sent[1].device, 1u);
    EXPECT_EQ(sent[1].address, kCardVersionOffset);
  }
}

KVT_FORK_TEST(EntryCheck, VersionsThatStopMatchingRefuseUntilTheyMatchAgain) {
  StartUp();
  // The driver does not answer: its version reads as the library's own, 1.0.19.
  Sim().FailRequests({.kind = kGetDriverVersion}, 1);
  // The failure was armed for one request, which this call's version query uses up; the next call
  // passes with no cleanup.
  EXPECT_EQ(sudden_stop(1), -1);
  ExpectLatestError(ERR_DRIVER_VERSION, "SUDDEN_STOP", "driver request failed");
  EXPECT_EQ(sudden_stop(1), 0) << "the driver answers again";
  // Card 1 reports type 1 once.
  Sim().ScriptReads(1, kCardVersionOffset, {0x01010000});
  EXPECT_EQ(sudden_stop(1), -1);
  ExpectLatestError(ERR_CARD_VERSION, "SUDDEN_STOP", "card type 1");
  EXPECT_EQ(sudden_stop(1), 0);
  // A failed read of the card's version reads as 0: type 0.
  Sim().FailRequests({.kind = kReadRegister, .device = 1, .offset = kCardVersionOffset}, 1);
  // Type 0 is accepted, so a failed read of the card's version does not refuse the call, unlike a
  // failed driver request.
  EXPECT_EQ(sudden_stop(1), 0);
}

// While the driver's version does not match, the functions without the entry check still work.
KVT_FORK_TEST(EntryCheck, FunctionsWithoutItWorkWhileTheVersionsMismatch) {
  StartUp();
  // No count is given here, so the driver's version keeps failing for the rest of the test.
  Sim().FailRequests({.kind = kGetDriverVersion});
  EXPECT_EQ(sudden_stop(2), -1);
  ExpectLatestError(ERR_DRIVER_VERSION, "SUDDEN_STOP", "driver request failed");
  EXPECT_EQ(get_max_axe(), 4);
  EXPECT_EQ(get_board_num(), 1);
  EXPECT_EQ(get_axe(1), 4);
  // Both start-up functions are called a second time here and return the same counts as the first
  // time.
  EXPECT_EQ(auto_set(), 4);
  EXPECT_EQ(init_board(), 1);
  EXPECT_EQ(sudden_stop_list(), 0);
  EXPECT_EQ(con_pmove_to(1, 10.0), 0);
  EXPECT_EQ(get_debug_dbvar(1, nullptr), 0);
}

struct NoOpCall {
  const char* name;
  std::function<int()> call;
  int expected;
};

// They take any arguments, change nothing, make no driver request and record nothing.
void ExpectNoOpCalls() {
  // These values are sentinels: a write through a pointer changes them and fails a check below.
  // The lambdas capture them by reference, so they must outlive the calls.
  int value = 77;
  double dvalue = 7.5;
  int axes[2] = {1, 2};
  double positions[2] = {1.0, 2.0};
  const double nan = std::nan("");
  // Only get_debug_dbvar looks at an argument: its index must be 1 to 10, so 0 and 11 give -1,
  // while index 5 with a null pointer still gives 0.
  const std::vector<NoOpCall> calls = {
      {"con_pmove_to", [&] { return con_pmove_to(0, nan); }, 0},
      {"fast_pmove_to", [&] { return fast_pmove_to(INT_MAX, 1e300); }, 0},
      {"con_linen_to null", [&] { return con_linen_to(-5, nullptr, nullptr); }, 0},
      {"con_linen_to", [&] { return con_linen_to(2, axes, positions); }, 0},
      {"fast_linen_to", [&] { return fast_linen_to(1000, nullptr, positions); }, 0},
      {"helical_move", [&] { return helical_move(1, 1, 1, nan, -nan, 1e308, -1e308); }, 0},
      {"change_pos", [&] { return change_pos(1, 5.0); }, 0},
      {"set_getpos_mode", [&] { return set_getpos_mode(-1, 99); }, 0},
      {"write_reg", [&] { return write_reg(1, 56, 1); }, 0},
      {"read_reg", [&] { return read_reg(1, 40, &value); }, 0},
      {"read_reg null", [&] { return read_reg(1, 40, nullptr); }, 0},
      {"write_card_reg", [&] { return write_card_reg(1, 520, 0); }, 0},
      {"read_card_reg", [&] { return read_card_reg(9, -4, &value); }, 0},
      {"get_sys_var", [&] { return get_sys_var(3, &value); }, 0},
      {"get_sys_var null", [&] { return get_sys_var(3, nullptr); }, 0},
      {"get_debug_dbvar 1", [&] { return get_debug_dbvar(1, &dvalue); }, 0},
      {"get_debug_dbvar 10", [&] { return get_debug_dbvar(10, &dvalue); }, 0},
      {"get_debug_dbvar 0", [&] { return get_debug_dbvar(0, &dvalue); }, -1},
      {"get_debug_dbvar 11", [&] { return get_debug_dbvar(11, &dvalue); }, -1},
      {"get_debug_dbvar null", [&] { return get_debug_dbvar(5, nullptr); }, 0},
  };
  // The count is compared with its earlier value rather than with zero, so the helper does not
  // depend on what its caller did before.
  const size_t errorsBefore = kvttest::ReadErrorFile().size();
  const uint64_t mark = Sim().trace().Mark();
  for (const NoOpCall& c : calls) EXPECT_EQ(c.call(), c.expected) << c.name;
  EXPECT_EQ(value, 77) << "an out-parameter was written";
  EXPECT_EQ(dvalue, 7.5) << "get_debug_dbvar wrote its out-parameter";
  EXPECT_EQ(axes[0], 1);
  EXPECT_EQ(positions[1], 2.0);
  EXPECT_TRUE(Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).empty())
      << Sim().trace().Since(mark).Text();
  EXPECT_EQ(kvttest::ReadErrorFile().size(), errorsBefore);
}

KVT_FORK_TEST(DoNothingFunctions, AcceptAnyArgumentsBeforeAutoSet) { ExpectNoOpCalls(); }

KVT_FORK_TEST(DoNothingFunctions, AcceptAnyArgumentsAfterStartUp) {
  StartUp();
  ExpectNoOpCalls();
}

// The stop is tried with no card known and again after auto_set alone; init_board is never called,
// and neither attempt may leave an error record.
KVT_FORK_TEST(SuddenStopList, WorksBeforeStartUp) {
  EXPECT_EQ(sudden_stop_list(), 0);
  ASSERT_EQ(auto_set(), 4);
  EXPECT_EQ(sudden_stop_list(), 0);
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

}  // namespace
