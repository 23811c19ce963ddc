// The simulator's state behind its one lock, and the request entry point.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "card_clock.h"
#include "driver.h"
#include "faults.h"
#include "kvtsim/config.h"
#include "sim_clock.h"
#include "trace_buffer.h"

namespace kvtsim {

struct SimulatorCore final : TimeDriven {
  // One lock serialises every request and every hook call.
  mutable std::mutex mutex;
  std::atomic<bool> resolved{false};  // the configuration is settled (environment read or Configure)
  bool presenceFixed = false;   // the device has been looked for
  bool unplugged = false;
  SimConfig config;
  uint64_t nextSeq = 1;
  SimDriver driver;
  FaultPlan faults;
  TraceBuffer trace;
  ProtocolRecorder protocol;
  CardTime time;

  // Reads KVT6430_SIM the first time anything needs the configuration.
  void ResolveLocked();
  void ApplyLocked(const SimConfig& c);
  bool PresentLocked() const { return config.present && !unplugged; }
  bool ServedLocked() const { return nextSeq > 1; }
  // Brings the card model up to the card clock's now (lazy catch-up in real time) and signals
  // the event for the interrupts that came due.
  uint64_t CatchUpLocked();
  // The real-time runner has work: real clock, the device in place, an event registered, a
  // card's line enabled.
  bool RunnerWantedLocked() const { return !time.Virtual() && !unplugged && driver.Signalling(); }

  // One driver request (DeviceIoControl on the simulated device).
  bool Request(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen, uint32_t* returned);
  // The request under the lock; runnerCheck is set when it may have started or ended the
  // runner's work.
  bool RequestLocked(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                     uint32_t* returned, bool* runnerCheck);

  // TimeDriven
  void EnsureResolved() override;
  bool Virtual() const override { return time.Virtual(); }
  uint64_t Now() const override { return time.Now(); }
  double Timescale() const override { return time.Real().Timescale(); }
  uint64_t StepTo(uint64_t limit) override;
  uint64_t PeekStep(uint64_t limit, bool* pureTick) override;
  std::string DescribeRequest(uint64_t seq) override;
};

SimulatorCore& TheSimulatorCore();
// The clock provider the simulator installs at load.
SimClock& TheSimClock();

}  // namespace kvtsim
