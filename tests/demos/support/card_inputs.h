// The simulated card's inputs wired for a program that sets every input's logic to 0.
#pragma once

#include <gtest/gtest.h>

#include "kvtsim/simulator.h"

namespace kvttest {

constexpr int kCardGeneralInputs = 19;  // the card's general inputs, 1..19

// Under logic 0 (low level active) an unwired input of the simulated card is active (the alarm
// stops every axis): each axis's limits, home and slow-down, the alarm and the general inputs
// are wired inactive, as a machine at rest shows them.
inline void WireInputsAtRest() {
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  for (int axis = 1; axis <= 4; ++axis) {
    const kvtsim::AxisView a = sim.Axis(axis);
    ASSERT_TRUE(a.SetLimit(+1, false)) << "axis " << axis;
    ASSERT_TRUE(a.SetLimit(-1, false)) << "axis " << axis;
    ASSERT_TRUE(a.SetHome(false)) << "axis " << axis;
    ASSERT_TRUE(a.SetSlowDown(false)) << "axis " << axis;
  }
  ASSERT_TRUE(sim.Card(1).SetAlarm(false));
  for (int n = 1; n <= kCardGeneralInputs; ++n) ASSERT_TRUE(sim.Card(1).SetInput(n, false)) << "input " << n;
}

}  // namespace kvttest
