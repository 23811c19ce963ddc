// The unload a program's exit runs, seen in the simulated driver's trace file (written when the
// process ends, after the library's unload): the axes' stops, the list stop, the card FIFOs off.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

// The requests after the last one start-up made (its list reset), without sequence number, time
// and thread.
std::vector<std::string> RequestsAfterStartUp(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const size_t thread = line.find(" caller ");
    if (thread == std::string::npos) continue;
    std::string request = line.substr(thread + 8);
    if (request.rfind("LIST_CONTROL 0", 0) == 0) {
      lines.clear();
      continue;
    }
    lines.push_back(request);
  }
  return lines;
}

std::string RunAndExit(const char* cards, bool initBoard) {
  return kvttest::RunForked([cards, initBoard] {
    std::vector<std::string> warnings;
    kvtsim::SimConfig config = kvtsim::ParseConfig(cards, &warnings);
    config.tracePath = "trace.txt";
    ASSERT_TRUE(kvtsim::Simulator::Instance().Configure(config));
    ASSERT_GT(auto_set(), 0);
    if (initBoard) {
      ASSERT_GT(init_board(), 0);
    }
    // The child's exit unloads the library with its worker thread running.
  });
}

TEST(ExitUnload, StopsTheAxesTheListAndTheCardFifos) {
  const std::string dir = RunAndExit("cards=2;switch=2,1", true);
  std::vector<std::string> expected;
  for (int axis = 1; axis <= 8; ++axis) {
    // Each sudden_stop passes its entry check (driver and card 1 versions), then clears the
    // run bits of the axis's mode register (card 1 is device 2).
    expected.push_back("DRIVER_VERSION");
    expected.push_back("R dev2 +0x3FC VERSION -> 0x00010000");
    const int device = axis <= 4 ? 2 : 1;
    expected.push_back("W dev" + std::to_string(device) + " +0x38 ch" + std::to_string((axis - 1) % 4 + 1) +
                       " MODE 0x00079300");
  }
  // The list stop: both cards' FIFO run bits (card 1 keeps its interrupt bit 10), the driver's
  // FIFO cleared and aborted.
  expected.push_back("W dev2 +0x200 CONTROL 0x00000400");
  expected.push_back("W dev1 +0x200 CONTROL 0x00000000");
  expected.push_back("CLEAR_FIFO");
  expected.push_back("SET_PARAMETER 2 1 -> 1");
  // Each card's FIFO run bits, by card number.
  expected.push_back("W dev2 +0x200 CONTROL 0x00000400");
  expected.push_back("W dev1 +0x200 CONTROL 0x00000000");
  // Card 1's interrupts off once the worker has stopped: INT_CONFIG bit 6 cleared twice (bit 7
  // stays), then CONTROL bit 10.
  expected.push_back("W dev2 +0x3F0 INT_CONFIG 0x00000080");
  expected.push_back("W dev2 +0x3F0 INT_CONFIG 0x00000080");
  expected.push_back("W dev2 +0x200 CONTROL 0x00000000");
  EXPECT_EQ(RequestsAfterStartUp(kvttest::ReadFile(dir + "/trace.txt")), expected);
  EXPECT_TRUE(kvttest::ReadErrorFile(dir).empty());
}

TEST(ExitUnload, AfterAutoSetOnlyTheStopsAreRefusedWithError9) {
  const std::string dir = RunAndExit("cards=1", false);
  const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile(dir);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].code, uint32_t{ERR_NOT_READY});
  EXPECT_EQ(lines[0].command, "SUDDEN_STOP");
  // No version request: every stop ended at the ready flag.
  const std::string trace = kvttest::ReadFile(dir + "/trace.txt");
  EXPECT_EQ(trace.find("DRIVER_VERSION"), std::string::npos) << trace;
}

}  // namespace
