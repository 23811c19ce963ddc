// What the worker asks the driver in each timer pass while a list plays, end to end on one
// simulated card under the virtual clock: an S-curve list and a followed contour with a lift.
// Card time stands still during a pass, so a pass's requests share one clock in the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "KVT6430.h"
#include "export_test_support.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;
using kvttest::StartOneCard;

constexpr auto kLongest = std::chrono::seconds(300);
constexpr uint32_t kReadRegister = 6;
constexpr uint32_t kSendPacket = 14;
constexpr uint32_t kFifoState = 15;
constexpr uint32_t kPending = 16;
constexpr double kPpd = 30.0;  // the knife's default pulses per degree
constexpr int kKnife = 3;

// One worker pass's requests, by kind.
struct PassRequests {
  int questions = 0;  // FIFO state and pending
  int reads = 0;      // register reads
  int packets = 0;
  int writes = 0;     // requests that may change the card, packets among them
};

std::map<uint64_t, PassRequests> WorkerPasses(uint64_t mark) {
  std::map<uint64_t, PassRequests> passes;
  for (const kvtsim::TraceRecord& r : Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Worker)) {
    PassRequests& p = passes[r.clock];
    if (r.kind == kFifoState || r.kind == kPending) ++p.questions;
    if (r.kind == kReadRegister) ++p.reads;
    if (r.kind == kSendPacket) ++p.packets;
    if (r.IsWrite()) ++p.writes;
  }
  return passes;
}

std::string Describe(uint64_t clock, const PassRequests& p) {
  std::ostringstream s;
  s << "pass at clock " << clock << ": " << p.questions << " questions, " << p.reads << " register reads, "
    << p.packets << " packets, " << p.writes << " writes";
  return s.str();
}

bool RunUntilListEnd() { return Sim().RunUntil([] { return check_done(0) == 0; }, kLongest); }

// A pass's list steps ask each question once, and again only after a request that may have
// changed the card (each packet comes with a few); the list-end check after the steps asks once
// more. Never once per list step (30 a pass).
constexpr int kStepQuestions = 2;
constexpr int kListEndQuestions = 1;

// The passes over their bound, with the first of them.
template <typename Exceeds>
void ExpectPassesWithin(const std::map<uint64_t, PassRequests>& passes, const char* what, Exceeds exceeds) {
  ASSERT_FALSE(passes.empty());
  int over = 0;
  std::string first;
  for (const auto& [clock, p] : passes) {
    if (exceeds(p) && over++ == 0) first = Describe(clock, p);
  }
  EXPECT_EQ(over, 0) << over << " of " << passes.size() << " passes made too many " << what << "; the first: " << first;
}

void ExpectQuestionsPerPass(const std::map<uint64_t, PassRequests>& passes) {
  ExpectPassesWithin(passes, "questions", [](const PassRequests& p) {
    return p.questions > kListEndQuestions + kStepQuestions * (1 + p.writes);
  });
}

// An S-curve list on two axes: the passes ask little and the move ends at its exact counts.
TEST(WorkerRequests, AnSCurveListAsksTheQueueOncePerPassAndPacket) {
  kvttest::RunForked([] {
    StartOneCard();
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(open_list(), 0);
    for (int a = 1; a <= 2; ++a) {
      ASSERT_EQ(set_s_curve(a, 1), 0);
      ASSERT_EQ(set_profile(a, 100, 20000, 200000), 0);
      ASSERT_EQ(set_s_section(a, 2000, 2000), 0);
    }
    ASSERT_EQ(fast_pmove2(1, 30000, 2, -12000), 0);
    ASSERT_EQ(close_list(), 0);
    ASSERT_TRUE(RunUntilListEnd());
    EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 30000);
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), -12000);
    ExpectQuestionsPerPass(WorkerPasses(mark));
  });
}

// A followed contour with a 120 degree corner: the knife lifts and waits for the card to play
// the line out, then for the lift time. While it waits the passes ask the card as an idle pass
// does, plus one look at the FIFO and the list axes: not one for each of the pass's 30 steps.
TEST(WorkerRequests, ALiftWaitsOnTheCardOncePerPass) {
  kvttest::RunForked([] {
    StartOneCard();
    // The idle passes' register reads, for the baseline.
    uint64_t mark = Sim().trace().Mark();
    Sim().Advance(std::chrono::milliseconds(20));
    int idleReads = 0;
    for (const auto& [clock, p] : WorkerPasses(mark)) idleReads = std::max(idleReads, p.reads);
    mark = Sim().trace().Mark();
    ASSERT_EQ(open_list(), 0);
    ASSERT_EQ(start_lookahead(), 0);
    ASSERT_EQ(c_set_vector_profile(500, 5000, 20000), 0);
    ASSERT_EQ(c_set_max_accel(10000), 0);
    ASSERT_EQ(set_tan_io(1, 1, 200), 0);
    ASSERT_EQ(set_tan_flag(1), 0);
    ASSERT_EQ(con_line2(1, 3000, 2, 0), 0);
    ASSERT_EQ(con_line2(1, -1500, 2, 2598), 0);
    ASSERT_EQ(end_lookahead(), 0);
    ASSERT_EQ(close_list(), 0);
    ASSERT_TRUE(RunUntilListEnd());
    EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 1500);
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), 2598);
    EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), 120.0 * kPpd, 1.0);
    const std::map<uint64_t, PassRequests> passes = WorkerPasses(mark);
    ExpectQuestionsPerPass(passes);
    // The follower's look: the FIFO level and the status of up to four list axes.
    constexpr int kIdleLookReads = 1 + 4;
    ExpectPassesWithin(passes, "register reads",
                       [&](const PassRequests& p) { return p.reads > idleReads + kIdleLookReads * (1 + p.writes); });
  });
}

}  // namespace
