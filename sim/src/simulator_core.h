// The simulator's state behind its one lock, and the request entry point.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "card_clock.h"
#include "driver.h"
#include "faults.h"
#include "kvtsim/config.h"
#include "trace_buffer.h"

namespace kvtsim {

struct SimulatorCore {
  // One lock serialises every request and every hook call.
  mutable std::mutex mutex;
  bool resolved = false;        // the configuration is settled (environment read or Configure)
  bool presenceFixed = false;   // the device has been looked for
  bool unplugged = false;
  SimConfig config;
  uint64_t nextSeq = 1;
  SimDriver driver;
  FaultPlan faults;
  TraceBuffer trace;
  ProtocolRecorder protocol;
  RealCardClock clock;

  // Reads KVT6430_SIM the first time anything needs the configuration.
  void ResolveLocked();
  void ApplyLocked(const SimConfig& c);
  bool PresentLocked() const { return config.present && !unplugged; }
  bool ServedLocked() const { return nextSeq > 1; }

  // One driver request (DeviceIoControl on the simulated device).
  bool Request(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen, uint32_t* returned);
};

SimulatorCore& TheSimulatorCore();

}  // namespace kvtsim
