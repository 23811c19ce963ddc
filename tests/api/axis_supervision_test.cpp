// The soft-limit, position-error and in-position services seen from inside: the position-error
// limit's count conversion and type bits as pure functions, and the soft-limit pass and the
// in-position settings on the simulated card with this thread as the worker (failed reads, the
// dead band's floor).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "KVT6430.h"
#include "api/feature_hub.h"
#include "api/in_position_corrector.h"
#include "api/monitor_thread.h"
#include "api/pos_error_limit.h"
#include "api/soft_limit_monitor.h"
#include "card/card_system.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr uint32_t kReadRegister = 6;
constexpr uint32_t kPositionRegister = 40;

struct CountsRow {
  int32_t pulses, lines, multiplier, stepsPr;
  int32_t counts;
};

TEST(PosErrorLimit, LimitCountsIsTheExactProductDividedAndSaturated) {
  const CountsRow rows[] = {
      {60000, 10000, 4, 10000, 240000},  // the worked example
      {30000, 10000, 4, 10000, 120000},
      {0, 10000, 4, 10000, 0},
      {7, 1000, 1, 3, 2333},                // integer division
      {60000, 1000000, 4, 1000, 240000000},  // the product passes 32 bits
      {60000, kMax, 4, 1, kMax},            // and saturates
      {60000, kMax, kMax, 1, kMax},         // passes even 64 bits
      {60000, -10000, 4, 10000, -240000},   // a negative line count
      {60000, kMin, 4, 1, kMin},
      {5, 1000, 4, 0, 20000},               // no divisor: the product undivided
  };
  for (const CountsRow& r : rows) {
    EXPECT_EQ(CPosErrorLimit::LimitCounts(r.pulses, r.lines, r.multiplier, r.stepsPr), r.counts)
        << r.pulses << " pulses, " << r.lines << " lines, x" << r.multiplier << ", " << r.stepsPr << " steps";
  }
}

TEST(PosErrorLimit, TypeBitsFollowTheType) {
  const struct {
    int type;
    uint32_t bits;
  } rows[] = {{1, 0}, {2, 1u << 26}, {3, 2u << 26}, {4, 3u << 26}, {0, 0}, {5, 0}, {-1, 0}};
  for (const auto& r : rows) EXPECT_EQ(CPosErrorLimit::TypeBits(r.type), r.bits) << "type " << r.type;
}

// One tick of the services with this thread as the worker.
void Pass() { theCardSystem.Hub().PeriodicUpdate(); }

KVT_FORK_TEST(SoftLimitPass, AFailedPositionReadKeepsTheLastPosition) {
  kvttest::StartUp(1);
  StopMonitorThread();  // this thread is the worker now
  ASSERT_EQ(set_softlimit_data(1, -1000, 1000), 0);
  ASSERT_EQ(enable_softlimit(1, 1), 0);
  ASSERT_EQ(set_abs_pos(1, 5000), 0);
  Pass();
  ASSERT_EQ(theSoftLimitMonitor.Position(1), 5000);
  ASSERT_EQ(check_softlimit(1), 1);
  Sim().FailRequests({.kind = kReadRegister, .device = 1, .offset = kPositionRegister}, 1);
  Pass();
  double pos = 0.0;
  ASSERT_EQ(get_abs_pos(1, &pos), 0) << "the planted failure was not the pass's read";
  EXPECT_EQ(theSoftLimitMonitor.Position(1), 5000) << "a failed read counted as position 0";
  EXPECT_EQ(check_softlimit(1), 1);
  Pass();
  EXPECT_EQ(theSoftLimitMonitor.Position(1), 5000);
  // Switched off, nothing is read and the state is gone.
  ASSERT_EQ(enable_softlimit(1, 0), 0);
  EXPECT_EQ(check_softlimit(1), 0);
  EXPECT_EQ(theSoftLimitMonitor.HasWork(1), 0);
  Pass();
  EXPECT_EQ(check_softlimit(1), 0);
  StartMonitorThread();
}

// Reads of the corrector's fields under its slot lock: the worker runs its pass meanwhile.
template <class Read>
auto Locked(Read read) {
  return theCardSystem.Hub().InPosition().With([&](const InPositionService&) { return read(); });
}

KVT_FORK_TEST(InPositionSettings, ADeadBandBelowOnePulseIsOne) {
  kvttest::StartUp(1);
  for (double db : {0.0, 0.4, 2.5, 10.0}) {
    ASSERT_EQ(set_im_deadband(1, db), 0) << db;
    const int32_t expected = db < 0.5 ? 1 : static_cast<int32_t>(db + 0.5);
    EXPECT_EQ(Locked([] { return theInPositionCorrector.DeadBand(1); }), expected) << db;
  }
  EXPECT_EQ(Locked([] { return theInPositionCorrector.HasWork(1); }), 0) << "input mode is off";
  ASSERT_EQ(enable_input_mode(1, 1), 0);
  EXPECT_EQ(Locked([] { return theInPositionCorrector.HasWork(1); }), 0) << "no move to check";
}

}  // namespace
