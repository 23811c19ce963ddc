// What tests set and read on a card's inputs and outputs: the inputs of a channel, the
// position-driven sensors, the output history, the watchdog and the PWM.
#pragma once

#include <cstdint>
#include <optional>

namespace kvtsim {

// The four dedicated inputs of a channel, in the order of their bits in CARD_REG_SFR_INPUTS.
enum class AxisInput : uint8_t { SlowDown = 0, LimitMinus = 1, LimitPlus = 2, Home = 3 };

// An input that follows the channel's physical position (pulses emitted, signed).
struct SensorWindow {
  int64_t low = 0;   // active from here...
  int64_t high = 0;  // ...through here
  bool operator==(const SensorWindow&) const = default;
};

// Position-driven sensors of one channel. A sensor makes its input active (under whatever logic
// the library sets) while the position is in its zone; an input set by a hook afterwards no
// longer follows it until SetSensors is called again.
struct Sensors {
  std::optional<SensorWindow> home;
  std::optional<int64_t> negativeLimit;  // active at or below
  std::optional<int64_t> positiveLimit;  // active at or above
  int64_t indexPeriod = 0;  // channels 1 and 2: an index pulse at every multiple; 0 = none
  bool operator==(const Sensors&) const = default;
};

// One change of the general outputs (1 = off, 0 = on; output n is bit n-1).
struct OutputRecord {
  uint64_t clock = 0;
  uint32_t word = 0;      // the command word written; 0 for the watchdog's switch-off
  uint32_t outputs = 0;   // the 24 output bits after it
  bool watchdog = false;  // switched off by the watchdog's expiry
};

struct WatchdogState {
  bool running = false;       // CARD_REG_CONTROL bits 8 and 9 both set
  bool expired = false;       // CARD_REG_FIFO_STATUS bit 22
  uint32_t timeClocks = 0;    // CARD_REG_WATCHDOG_TIME
  uint64_t remainingClocks = 0;  // until expiry while running and not expired
  uint64_t expiredAt = 0;     // card clock of the latest expiry (0: never)
  uint32_t expiries = 0;
  uint32_t reloads = 0;       // writes of CARD_REG_WATCHDOG_TIME
  bool clearsOutputs = false; // an expiry also switches every output off
};

struct PwmState {
  bool enabled = false;       // CARD_REG_CONTROL bits 26 and 27 both set
  uint32_t periodClocks = 0;  // CARD_REG_PWM_PERIOD
  uint32_t highClocks = 0;    // CARD_REG_PWM_HIGH
  double frequencyHz = 0;     // 33,300,000 / period; 0 for a period of 0
  double duty = 0;            // high / period, at most 1
  uint64_t sinceClock = 0;    // card clock at which it was switched on; its periods count from here

  // The output level at a card clock: high for the first highClocks of every period.
  bool LevelAt(uint64_t clock) const {
    if (!enabled || periodClocks == 0 || clock < sinceClock) return false;
    return (clock - sinceClock) % periodClocks < highClocks;
  }
};

}  // namespace kvtsim
