// The simulated card a benchmark drives: one card on the virtual clock, whatever KVT6430_SIM says.
#pragma once

#include "kvtsim/simulator.h"
#include "sim_client.h"

namespace simbench {

// Opened once per process; null when there is no simulated device.
inline simtest::Client* VirtualCard() {
  static simtest::Client* client = [] {
    kvtsim::SimConfig config;
    config.clock = kvtsim::ClockMode::Virtual;
    kvtsim::Simulator::Instance().Configure(config);  // before the first request
    auto* c = new simtest::Client;
    return c->Open() ? c : nullptr;
  }();
  return client;
}

}  // namespace simbench
