// The card's inputs: levels and logic, sensors and the index, and their stops and slow-down.
#include "inputs.h"

#include <algorithm>

namespace kvtsim {

namespace {

// Differences of two 64-bit positions can exceed 64 bits, so distances are worked out in 128.
__extension__ typedef __int128 SignedWide;

constexpr int64_t kDemoHome = 50;            // home window -50..50
constexpr int64_t kDemoLimit = 1000000;      // limits at -1,000,000 and 1,000,000
constexpr int64_t kDemoIndexPeriod = 10000;  // pulses: one revolution at 10,000 steps

uint32_t Bit(int bit) { return 1u << bit; }

// A pulse distance for the motion's cap: at least 1, never the "no cap" value.
uint64_t Pulses(SignedWide d) {
  // A cap of 0 would make Move::AdvanceTo return before its clock moves.
  if (d < 1) return 1;
  if (d >= static_cast<SignedWide>(kNoPulseCap)) return kNoPulseCap - 1;
  return static_cast<uint64_t>(d);
}

// Distance from v to the next value phase + k x period strictly beyond it, going up or down.
SignedWide ToNextMultiple(SignedWide v, bool up, SignedWide period, SignedWide phase) {
  SignedWide r = (v - phase) % period;
  // The remainder of a negative dividend is negative. With period 10 and phase 0, v = -3 gives r =
  // 7: 3 pulses up to 0, 7 down to -10. On a multiple, both ways give a full period, so the index
  // just reached is not found again.
  if (r < 0) r += period;
  if (up) return period - r;
  return r == 0 ? period : r;
}

}  // namespace

Sensors DemoSensors(int channel) {
  Sensors s;
  s.home = SensorWindow{-kDemoHome, kDemoHome};
  s.negativeLimit = -kDemoLimit;
  s.positiveLimit = kDemoLimit;
  s.indexPeriod = channel <= in::kIndexChannels ? kDemoIndexPeriod : 0;
  return s;
}

int InputUnit::LogicBit(int channel, AxisInput input) {
  // Indexed by the AxisInput value, so the order must match that enum; both limits share one logic
  // bit. Home of channel 2 gives 6 + 10 = 16, and Enabled reads the bit above it, 17.
  static constexpr int kLogicOf[] = {in::kSlowDownLogic, in::kLimitLogic, in::kLimitLogic, in::kHomeLogic};
  return in::kConfigBitsPerChannel * (channel - 1) + kLogicOf[static_cast<int>(input)];
}

// Builds the levels in layers: set levels, then inputs wired to rest inactive, then sensors, which
// override both. Nothing is cached, so the result follows the channels' current positions.
uint32_t InputUnit::Levels(const Channels& c) const {
  // Wired to suit the logic: the level opposite to the active one.
  const uint32_t fixed = (sfrLevels_ & ~restInactive_) | (restInactive_ & ~logicMask_);
  if (!sensorDriven_) return fixed;
  uint32_t levels = fixed & ~sensorDriven_;
  // Visits the set bits from the lowest up, clearing one each pass. Bit 6 belongs to channel 6 / 4
  // + 1 = 2, input 6 % 4 = 2.
  for (uint32_t m = sensorDriven_; m; m &= m - 1) {
    const int bit = __builtin_ctz(m);
    const int channel = bit / in::kBitsPerChannel + 1;
    const Sensors& z = sensors_[Index(channel)];
    const int64_t x = c[Index(channel)].PhysicalPosition();
    bool zone = false;
    switch (static_cast<AxisInput>(bit % in::kBitsPerChannel)) {
      case AxisInput::LimitMinus: zone = z.negativeLimit && x <= *z.negativeLimit; break;
      case AxisInput::LimitPlus: zone = z.positiveLimit && x >= *z.positiveLimit; break;
      case AxisInput::Home: zone = z.home && z.home->low <= x && x <= z.home->high; break;
      case AxisInput::SlowDown: break;
    }
    // A sensor is wired to suit the logic: its zone gives the active level.
    if (zone == LogicHigh(bit)) levels |= Bit(bit);
  }
  return levels;
}

uint32_t InputUnit::RawSfr(const Channels& c) const { return ~Levels(c) & kSfrMask; }

uint32_t InputUnit::StatusBits(int channel, const Channels& c) const {
  const uint32_t active = ActiveWord(c);
  // Channel 3's four inputs are shifted down from bits 8-11, then up to the status field; the one
  // alarm bit is shown to every channel.
  const uint32_t own = (active >> (in::kBitsPerChannel * (channel - 1))) & ((1u << in::kBitsPerChannel) - 1);
  return own << in::kStatusFirstInput | ((active >> in::kAlarmBit) & 1) << in::kStatusAlarmBit;
}

void InputUnit::SetSignalConfig(uint32_t value, Channels& c, uint64_t now) {
  config_ = value;
  uint32_t logic = kSfrMask;  // general and dedicated inputs without a logic bit: active high
  for (int ch = 1; ch <= kChannelsPerCard; ++ch)
    for (int i = 0; i < in::kBitsPerChannel; ++i) {
      const int bit = SfrBit(ch, static_cast<AxisInput>(i));
      if (!((value >> LogicBit(ch, static_cast<AxisInput>(i))) & 1)) logic &= ~Bit(bit);
    }
  if (!((value >> in::kAlarmLogicBit) & 1)) logic &= ~Bit(in::kAlarmBit);
  logicMask_ = logic;
  // New logic can turn an unchanged level active, so moving channels must react at once.
  ApplyAll(c, now);
}

void InputUnit::SetLevel(int sfrBit, bool high) {
  // An explicit level takes the bit away from its sensor and from the rest wiring, which would
  // otherwise override it in Levels.
  sensorDriven_ &= ~Bit(sfrBit);
  restInactive_ &= ~Bit(sfrBit);
  sfrLevels_ = high ? sfrLevels_ | Bit(sfrBit) : sfrLevels_ & ~Bit(sfrBit);
}

void InputUnit::SetAxisInput(int channel, AxisInput input, bool value, bool isLevel, Channels& c, uint64_t now) {
  const int bit = SfrBit(channel, input);
  // Active is turned into a level here, under the present logic: active on an active-low input
  // stores low. A later logic change keeps that level and so may flip its meaning.
  SetLevel(bit, isLevel ? value : value == LogicHigh(bit));
  Apply(channel, c, now);
}

void InputUnit::SetAlarm(bool value, bool isLevel, Channels& c, uint64_t now) {
  SetLevel(in::kAlarmBit, isLevel ? value : value == LogicHigh(in::kAlarmBit));
  ApplyAll(c, now);
}

bool InputUnit::SetGeneral(int input, bool active) {
  if (input < 1 || input > in::kGeneralInputs) return false;
  if (input <= in::kGeneralInRegister) {
    generalLevels_ = active ? generalLevels_ | Bit(input - 1) : generalLevels_ & ~Bit(input - 1);
  } else {
    // Inputs 17-19 land on bits 17-19. Apply reads none of the general inputs, so no channel has
    // to be updated.
    SetLevel(in::kGeneralSfrFirst + input - (in::kGeneralInRegister + 1), active);
  }
  return true;
}

bool InputUnit::SetDedicated(int input, bool active, Channels& c, uint64_t now) {
  if (input < 1 || input > in::kDedicatedInputs) return false;
  // Inputs 18-23 land on bits 20-25. Input 17 is the alarm bit, which concerns all channels, hence
  // ApplyAll below.
  const int bit = input <= in::kDedicatedLow ? input - 1 : in::kDedicatedHighFirst + input - (in::kDedicatedLow + 1);
  SetLevel(bit, active == LogicHigh(bit));
  ApplyAll(c, now);
  return true;
}

void InputUnit::SetSensors(int channel, const Sensors& sensors, Channels& c, uint64_t now) {
  sensors_[Index(channel)] = sensors;
  // A driven bit implies that the matching optional holds a value; NextEdge dereferences it on
  // that basis. Without a sensor, the input falls back to its set or rest level.
  const auto drive = [&](AxisInput input, bool on) {
    const uint32_t b = Bit(SfrBit(channel, input));
    sensorDriven_ = on ? sensorDriven_ | b : sensorDriven_ & ~b;
  };
  drive(AxisInput::LimitMinus, sensors.negativeLimit.has_value());
  drive(AxisInput::LimitPlus, sensors.positiveLimit.has_value());
  drive(AxisInput::Home, sensors.home.has_value());
  Apply(channel, c, now);
}

void InputUnit::WireRestInactive(Channels& c, uint64_t now) {
  restInactive_ = Bit(in::kAlarmBit);
  for (int ch = 1; ch <= kChannelsPerCard; ++ch) restInactive_ |= Bit(SfrBit(ch, AxisInput::SlowDown));
  ApplyAll(c, now);
}

bool InputUnit::SetIndexPeriod(int channel, uint32_t counts, uint32_t phase) {
  if (channel < 1 || channel > in::kIndexChannels) return false;
  indexPeriod_[Index(channel)] = counts;
  // Keeps the phase below the period and avoids a remainder by 0; NextEdge ignores a period of 0.
  indexPhase_[Index(channel)] = counts ? phase % counts : 0;
  return true;
}

void InputUnit::ApplyAll(Channels& c, uint64_t now) {
  for (int ch = 1; ch <= kChannelsPerCard; ++ch) Apply(ch, c, now);
}

// Acts on the present levels, not on changes, and only while the channel moves. Alarm comes first,
// then the limit ahead, then home; an immediate stop ends the pass, so the first cause is the one
// given.
void InputUnit::Apply(int channel, Channels& c, uint64_t now) {
  SimChannel& s = c[Index(channel)];
  if (!s.Moving()) return;
  const uint32_t active = ActiveWord(c);
  const auto on = [&](AxisInput input) { return Enabled(channel, input) && (active & Bit(SfrBit(channel, input))); };
  if (((config_ >> in::kAlarmEnableBit) & 1) && (active & Bit(in::kAlarmBit))) {
    s.StopAtOnce(StopCause::Alarm, now);
    return;
  }
  const bool up = s.Direction() > 0;
  if (on(up ? AxisInput::LimitPlus : AxisInput::LimitMinus)) {
    s.StopAtOnce(up ? StopCause::LimitPlus : StopCause::LimitMinus, now);  // motion away is free
    return;
  }
  if (on(AxisInput::Home)) {
    switch ((s.ModeWord() >> in::kHomeModeShift) & in::kHomeModeMask) {
      case in::kHomeAtOnce:
        s.StopAtOnce(StopCause::Home, now);
        return;
      case in::kHomeDecel:
        s.StopDecelerating(StopCause::Home, now);
        break;
      case in::kHomeThenIndex:
        // Stores the start number instead of a flag, so a home seen in an earlier start does not
        // arm the index in this one.
        homeSeenInStart_[Index(channel)] = s.Starts();
        break;
      default:
        break;  // the index alone stops it
    }
  }
  // A decelerating stop can end the motion at once when the speed is already at the start count,
  // so Moving is asked again.
  if (s.Moving()) s.SetSlowDown(on(AxisInput::SlowDown));
}

bool InputUnit::LimitBlocks(int channel, int direction, const Channels& c) const {
  const AxisInput limit = direction > 0 ? AxisInput::LimitPlus : AxisInput::LimitMinus;
  return Enabled(channel, limit) && (ActiveWord(c) & Bit(SfrBit(channel, limit)));
}

bool InputUnit::IndexMatters(int channel, const SimChannel& s) const {
  // The channel test also keeps NextEdge within the index arrays, which have entries for channels
  // 1 and 2 only.
  if (channel > in::kIndexChannels || !s.Moving() || !Enabled(channel, AxisInput::Home)) return false;
  const uint32_t mode = (s.ModeWord() >> in::kHomeModeShift) & in::kHomeModeMask;
  return mode == in::kIndexOnly || mode == in::kHomeThenIndex;
}

bool InputUnit::IndexStops(int channel, const SimChannel& s) const {
  if (!IndexMatters(channel, s)) return false;
  const uint32_t mode = (s.ModeWord() >> in::kHomeModeShift) & in::kHomeModeMask;
  return mode == in::kIndexOnly || homeSeenInStart_[Index(channel)] == s.Starts();
}

void InputUnit::IndexPulse(int channel, SimChannel& s, uint64_t now) {
  if (IndexStops(channel, s)) s.StopAtOnce(StopCause::Index, now);
}

bool InputUnit::PulseIndex(int channel, Channels& c, uint64_t now) {
  if (channel < 1 || channel > in::kIndexChannels) return false;
  IndexPulse(channel, c[Index(channel)], now);
  return true;
}

// Finds the nearest pulse distance, in the present direction, at which an input can change, or
// kNoPulseCap if there is none. Run stops there to let the inputs act.
InputUnit::Edge InputUnit::NextEdge(int channel, const SimChannel& s) const {
  Edge e;
  const SignedWide x = s.PhysicalPosition();
  const bool up = s.Direction() > 0;
  const Sensors& z = sensors_[Index(channel)];
  const auto driven = [&](AxisInput input) { return (sensorDriven_ & Bit(SfrBit(channel, input))) != 0; };
  const auto take = [&](SignedWide d) { e.pulses = std::min(e.pulses, Pulses(d)); };
  // Each edge lies between the last position on one side and the first on the other.
  if (driven(AxisInput::LimitMinus)) {
    const SignedWide n = *z.negativeLimit;
    // The limit is active at n itself. With n = -100, going up from -105 takes 6 pulses to leave
    // it at -99; going down from -90 takes 10 to enter it.
    if (up && x <= n) take(n + 1 - x);
    if (!up && x > n) take(x - n);
  }
  if (driven(AxisInput::LimitPlus)) {
    const SignedWide p = *z.positiveLimit;
    if (up && x < p) take(p - x);
    if (!up && x >= p) take(x - p + 1);
  }
  if (driven(AxisInput::Home) && z.home->low <= z.home->high) {
    const SignedWide lo = z.home->low, hi = z.home->high;
    if (up && x < lo) take(lo - x);
    else if (up && x <= hi) take(hi + 1 - x);
    if (!up && x > hi) take(x - hi);
    else if (!up && x >= lo) take(x - lo + 1);
  }
  // Home mode 01 watches the index before home is seen too: an index on the pulse that reaches
  // home counts as the next one.
  if (IndexMatters(channel, s)) {
    uint64_t p = kNoPulseCap;
    // A sensor's index period, in pulses, takes precedence over the encoder's, in counts.
    if (z.indexPeriod > 0) {
      p = Pulses(ToNextMultiple(x, up, z.indexPeriod, 0));
    } else if (s.OwnEncoder() && indexPeriod_[Index(channel)] > 0) {
      // The cast reads the counter as signed, so a position below zero gives a negative count.
      const SignedWide counts = ToNextMultiple(static_cast<int32_t>(s.Read(reg::kEncoder)), up,
                                               indexPeriod_[Index(channel)], indexPhase_[Index(channel)]);
      const SignedWide perPulse = s.EncoderCountsPerPulse();
      // Rounds up to the pulse that reaches or passes the index: 10 counts at 4 per pulse take 3
      // pulses.
      p = Pulses((counts + perPulse - 1) / perPulse);
    }
    // On a tie the index flag is still set, so the sensor edge and the index both act on that
    // pulse.
    if (p <= e.pulses) e = {p, p != kNoPulseCap};
  }
  return e;
}

void InputUnit::Run(int channel, Channels& c, uint64_t t) {
  SimChannel& s = c[Index(channel)];
  while (s.Moving() && s.Time() < t) {
    const Edge e = NextEdge(channel, s);
    const uint64_t emitted = s.AdvanceTo(t, e.pulses);
    // Fewer pulses than asked for means that the edge was not reached, so no input changed.
    if (e.pulses == kNoPulseCap || emitted < e.pulses || !s.Moving()) return;
    const uint64_t now = s.Time();
    // Apply must precede IndexPulse: it records home, which lets an index on the same pulse stop
    // the motion. Both use the channel's own clock at the edge, not t.
    Apply(channel, c, now);
    if (e.index) IndexPulse(channel, s, now);
  }
}

uint64_t InputUnit::NextEvent(int channel, const Channels& c, uint64_t limit) const {
  const SimChannel& s = c[Index(channel)];
  // Uses the same edge distance as Run, so the predicted clock matches where Run will act.
  return s.Moving() ? s.NextEnd(limit, NextEdge(channel, s).pulses) : kNever;
}

}  // namespace kvtsim
