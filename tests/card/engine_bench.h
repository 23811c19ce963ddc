// One simulated card under the virtual clock and an engine of its own, for the engine's end-to-end
// tests (each runs in a forked child).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/command_node.h"
#include "card/card_controller.h"
#include "card/card_test_support.h"
#include "card/register_map.h"
#include "engine_test_access.h"
#include "kvtsim/simulator.h"
#include "register_test_fixture.h"

namespace kvttest {

inline constexpr double kCardClockHz = 33300000.0;
inline constexpr auto kLongestRun = std::chrono::seconds(600);

inline kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Pulses per second of a speed count at a range.
inline double Pps(uint32_t count, uint32_t range) { return count * 1007.0 / range; }

inline bool IsMoving(int axis) {
  const kvtsim::Motion m = Sim().Axis(axis).State();
  return m == kvtsim::Motion::Starting || m == kvtsim::Motion::Running || m == kvtsim::Motion::Decelerating;
}

struct Bench {
  Bench() {
    MapCardsInDriverOrder(1);
    WriteStartSignalConfig(engine, 1);
  }
  int Run(const std::unique_ptr<CCommandNode>& node) { return engine.Execute(node.get()); }
  // Runs card time until every listed axis is at rest (idle, or holding what a stop left).
  bool WaitIdle(std::vector<int> axes) {
    return Sim().RunUntil(
        [&] {
          for (int a : axes) {
            if (Sim().Axis(a).State() != kvtsim::Motion::Idle) return false;
          }
          return true;
        },
        kLongestRun);
  }
  bool WaitStopped(int axis) {
    return Sim().RunUntil([axis] { return !IsMoving(axis); }, kLongestRun);
  }
  // Seconds from the start of the axis's last move to its last stop.
  double MoveSeconds(int axis) const {
    const auto stops = Sim().Axis(axis).Stops();
    if (stops.empty()) return -1.0;
    return static_cast<double>(stops.back().clock - Sim().Axis(axis).CurrentMove().startClock) / kCardClockHz;
  }
  CCardController controller;
  CTestEngine engine{controller};
};

}  // namespace kvttest
