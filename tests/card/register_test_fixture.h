// Test set-up shared by the register tests: the card device opened, the axis and card maps filled
// as start-up fills them, and a fixture for tests on two simulated cards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "kvtsim/simulator.h"

namespace kvttest {

// Opens the device once per process and maps `cards` cards of four axes each (card c at
// device index c, logical axis = physical axis).
void MapCardsInDriverOrder(int cards);

// Two simulated cards; every test starts without planted faults, protocol entries or recorded
// errors, and ends with a clean protocol log.
class SimulatedCards : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
  // Requests since the test (or the last Restart) began.
  kvtsim::TraceList Requests() const { return Sim().trace().Since(mark_); }
  // Faults, recorded errors and the request mark afresh, within one test.
  void Restart();

  uint64_t mark_ = 0;
};

}  // namespace kvttest
