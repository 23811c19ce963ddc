// The contour lists the stop tests send, and the rest of the contour axes they wait for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "KVT6430.h"
#include "kvtsim/simulator.h"

namespace kvttest {

inline bool ContourAxesAtRest() {
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  return sim.Axis(1).SpeedPps() == 0.0 && sim.Axis(2).SpeedPps() == 0.0;
}

// A closed list of one lookahead section on axes 1 and 2: `pieces` lines of `side` pulses, each
// followed by a quarter arc.
inline void SendSquareContour(int32_t side, int pieces) {
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(c_set_vector_profile(2000, 60000, 2000000), 0);
  ASSERT_EQ(c_set_max_accel(2000000), 0);
  for (int i = 0; i < pieces; ++i) {
    ASSERT_EQ(con_line2(1, i % 2 == 0 ? side : 0, 2, i % 2 == 0 ? 0 : side), 0);
    ASSERT_EQ(arc_center(1, 2, -side / 4.0, 0, 90), 0);
  }
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
}

// A closed list of two lines that together move axis 1 by +2000 and axis 2 by -1000.
inline constexpr int64_t kShortContourX = 2000;
inline constexpr int64_t kShortContourY = -1000;
inline void SendShortContour() {
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(start_lookahead(), 0);
  ASSERT_EQ(c_set_vector_profile(2000, 60000, 2000000), 0);
  ASSERT_EQ(c_set_max_accel(2000000), 0);
  ASSERT_EQ(con_line2(1, 3000, 2, -1000), 0);
  ASSERT_EQ(con_line2(1, -1000, 2, 0), 0);
  ASSERT_EQ(end_lookahead(), 0);
  ASSERT_EQ(close_list(), 0);
}

}  // namespace kvttest
