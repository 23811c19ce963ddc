// The inputs of one card: levels, logic and enables, position-driven sensors, the index pulse,
// and what they do to the motion of its channels (limit, alarm, home and index stops, slow-down).
#pragma once

#include <array>
#include <cstdint>

#include "channel.h"
#include "kvtsim/card_io.h"
#include "kvtsim/config.h"

namespace kvtsim {

namespace in {

// CARD_REG_SFR_INPUTS: channel k's inputs at bit 4(k-1) + AxisInput; the alarm; general inputs
// 17-19; dedicated inputs 18-23.
constexpr int kBitsPerChannel = 4;
constexpr int kAlarmBit = 16;
constexpr int kGeneralSfrFirst = 17;   // general input 17 at bit 17
constexpr int kDedicatedHighFirst = 20;  // dedicated input 18 at bit 20
constexpr int kGeneralInputs = 19;
constexpr int kGeneralInRegister = 16;   // inputs 1-16 in CARD_REG_INPUTS
constexpr int kDedicatedInputs = 23;
constexpr int kDedicatedLow = 17;        // dedicated inputs 1-17 at bits 0-16

// CARD_REG_SIGNAL_CONFIG: for channel k, b = 6(k-1): b+6 slow-down logic, b+8 limit logic (both
// limits), b+10 home logic, each enable one above its logic; bit 30 alarm logic, 31 enable.
constexpr int kConfigBitsPerChannel = 6;
constexpr int kSlowDownLogic = 6;
constexpr int kLimitLogic = 8;
constexpr int kHomeLogic = 10;
constexpr int kAlarmLogicBit = 30;
constexpr int kAlarmEnableBit = 31;

// AXIS_REG_STATUS input bits: the alarm at 26, then slow-down, negative, positive limit, home.
constexpr int kStatusAlarmBit = 26;
constexpr int kStatusFirstInput = 27;

// AXIS_REG_MODE bits 22-23: the home mode field.
constexpr int kHomeModeShift = 22;
constexpr uint32_t kHomeModeMask = 3;
constexpr uint32_t kHomeAtOnce = 0;    // 00: stop at once on home
constexpr uint32_t kHomeThenIndex = 1; // 01: home, then the next index pulse
constexpr uint32_t kHomeDecel = 2;     // 10: ramp down on home
constexpr uint32_t kIndexOnly = 3;     // 11: the next index pulse

constexpr int kIndexChannels = 2;      // channels 1 and 2 have an encoder with an index track
constexpr uint32_t kDefaultIndexPeriod = 40000;  // counts: 10,000 lines x 4

}  // namespace in

// The sensors of the demo preset for a channel.
Sensors DemoSensors(int channel);

class InputUnit {
 public:
  using Channels = std::array<SimChannel, kChannelsPerCard>;

  // Register views. The raw bits are the inverse of the levels (an input at the idle low level
  // reads 1); status bits say active, with the logic applied, enabled or not.
  uint32_t SignalConfig() const { return config_; }
  uint32_t RawInputs() const { return ~generalLevels_ & reg::kGeneralInputBits; }
  uint32_t RawSfr(const Channels& c) const;  // bits 0-25
  uint32_t StatusBits(int channel, const Channels& c) const;

  // Each change below acts on the channels at now (the card has been brought up to now).
  void SetSignalConfig(uint32_t value, Channels& c, uint64_t now);
  // Active under the logic set now, or a level (true = high); a sensor no longer drives it.
  void SetAxisInput(int channel, AxisInput input, bool value, bool isLevel, Channels& c, uint64_t now);
  void SetAlarm(bool value, bool isLevel, Channels& c, uint64_t now);
  bool SetGeneral(int input, bool active);                     // 1..19; active = high
  bool SetDedicated(int input, bool active, Channels& c, uint64_t now);  // 1..23, check_sfr_bit numbers
  void SetSensors(int channel, const Sensors& sensors, Channels& c, uint64_t now);
  // The demo preset's wiring of the inputs without a sensor (every slow-down and the alarm):
  // inactive at rest under whatever logic is set, until a hook sets their level.
  void WireRestInactive(Channels& c, uint64_t now);
  const Sensors& SensorsOf(int channel) const { return sensors_[Index(channel)]; }
  bool SetIndexPeriod(int channel, uint32_t counts, uint32_t phase);  // channels 1 and 2
  bool PulseIndex(int channel, Channels& c, uint64_t now);

  // An enabled limit of the channel is active in the direction (+1 or -1): motion that way is
  // blocked (following included).
  bool LimitBlocks(int channel, int direction, const Channels& c) const;
  // A write of the channel's mode register (a start, a new home mode): the inputs act on it.
  void Apply(int channel, Channels& c, uint64_t now);
  // Motion of a channel to t, each sensor edge and index pulse acting on its clock.
  void Run(int channel, Channels& c, uint64_t t);
  // The clock, at most limit, of the channel's next end of motion or input edge; kNever if none.
  uint64_t NextEvent(int channel, const Channels& c, uint64_t limit) const;

 private:
  struct Edge {
    uint64_t pulses = kNoPulseCap;  // from here to the next sensor edge or index pulse
    bool index = false;             // the index pulse lies there
  };

  static size_t Index(int channel) { return static_cast<size_t>(channel - 1); }
  static int SfrBit(int channel, AxisInput input) {
    return in::kBitsPerChannel * (channel - 1) + static_cast<int>(input);
  }
  static int LogicBit(int channel, AxisInput input);
  bool LogicHigh(int sfrBit) const { return (logicMask_ >> sfrBit) & 1; }
  bool Enabled(int channel, AxisInput input) const { return (config_ >> (LogicBit(channel, input) + 1)) & 1; }
  // Bits 0-25 of CARD_REG_SFR_INPUTS as levels (sensors applied), and as active inputs.
  uint32_t Levels(const Channels& c) const;
  uint32_t ActiveWord(const Channels& c) const { return ~(Levels(c) ^ logicMask_) & kSfrMask; }
  void SetLevel(int sfrBit, bool high);
  void ApplyAll(Channels& c, uint64_t now);
  bool IndexMatters(int channel, const SimChannel& s) const;  // an index pulse may stop it
  bool IndexStops(int channel, const SimChannel& s) const;
  void IndexPulse(int channel, SimChannel& s, uint64_t now);
  Edge NextEdge(int channel, const SimChannel& s) const;

  static constexpr uint32_t kSfrMask = reg::kSfrInputBits;

  uint32_t config_ = reg::kSignalConfigPowerOn;
  uint32_t logicMask_ = kSfrMask;  // per SFR bit: 1 = active at the high level (from config_)
  uint32_t generalLevels_ = 0;  // inputs 1-16; 1 = high
  uint32_t sfrLevels_ = 0;      // CARD_REG_SFR_INPUTS bits 0-25; 1 = high
  uint32_t sensorDriven_ = 0;   // of those, bits that follow a sensor
  uint32_t restInactive_ = 0;   // of those, bits wired to rest inactive under any logic
  std::array<Sensors, kChannelsPerCard> sensors_{};
  std::array<uint32_t, in::kIndexChannels> indexPeriod_{in::kDefaultIndexPeriod, in::kDefaultIndexPeriod};
  std::array<uint32_t, in::kIndexChannels> indexPhase_{};
  std::array<uint64_t, kChannelsPerCard> homeSeenInStart_{};  // home mode 01: the start it was seen in
};

}  // namespace kvtsim
