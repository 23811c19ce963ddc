// The request trace costs almost nothing until it is asked for: a small ring of the latest
// requests; Enable and a trace file keep the whole run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kvtsim/simulator.h"
#include "sim_client.h"
#include "support/forked_test.h"

namespace {

using kvtsim::Trace;
using simtest::Client;

constexpr uint32_t kDev = 1;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Reads the position register `count` times; returns the mark before the first.
uint64_t ReadPositions(Client& client, size_t count) {
  const uint64_t mark = Sim().trace().Mark();
  for (size_t i = 0; i < count; ++i) EXPECT_TRUE(client.ReadAxis(kDev, 1, simtest::kPosition).has_value()) << i;
  return mark;
}

KVT_FORK_TEST(SimTrace, UnaskedItKeepsOnlyTheLatestRequests) {
  Client client;
  ASSERT_TRUE(client.Open());
  EXPECT_EQ(Sim().trace().Capacity(), Trace::kIdleCapacity);
  ReadPositions(client, 3 * Trace::kIdleCapacity);
  const kvtsim::TraceList all = Sim().trace().All();
  ASSERT_EQ(all.size(), Trace::kIdleCapacity);
  EXPECT_EQ(all[all.size() - 1].seq, Sim().trace().Mark() - 1) << "the newest record is kept";
  EXPECT_TRUE(Sim().trace().Overflowed());
}

KVT_FORK_TEST(SimTrace, EnableKeepsWhatWasKeptAndEveryLaterRequest) {
  Client client;
  ASSERT_TRUE(client.Open());
  const uint64_t before = ReadPositions(client, 10);
  Sim().trace().Enable();
  EXPECT_EQ(Sim().trace().Capacity(), Trace::kDefaultCapacity);
  const size_t later = 4 * Trace::kIdleCapacity;
  ReadPositions(client, later);
  const kvtsim::TraceList since = Sim().trace().Since(before);
  ASSERT_EQ(since.size(), 10 + later);
  EXPECT_EQ(since[0].seq, before);
  EXPECT_EQ(since.Register(simtest::kPosition).size(), 10 + later);
  Sim().trace().Enable(10);  // never shrinks
  EXPECT_EQ(Sim().trace().Capacity(), Trace::kDefaultCapacity);
}

KVT_FORK_TEST(SimTrace, ATraceFileKeepsTheWholeRun) {
  kvtsim::SimConfig config;
  config.tracePath = kvttest::MakeScratchDirectory() + "/trace.txt";
  ASSERT_TRUE(Sim().Configure(config));
  EXPECT_EQ(Sim().trace().Capacity(), Trace::kDefaultCapacity);
  Client client;
  ASSERT_TRUE(client.Open());
  const uint64_t mark = ReadPositions(client, 2 * Trace::kIdleCapacity);
  EXPECT_EQ(Sim().trace().Since(mark).size(), 2 * Trace::kIdleCapacity);
}

}  // namespace
