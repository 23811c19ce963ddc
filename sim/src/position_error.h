// The card's position-error check: while mode bit 21 is set, the difference between the counts
// the pulses should give and the counts the encoder gave builds up; past AXIS_REG_POSERR_LIMIT
// it fires with the action of mode bits 26-27.
#pragma once

#include <cstdint>

namespace kvtsim {

enum class PosErrAction : uint8_t {
  StopAtOnce,      // 00
  Decelerate,      // 01
  FlagOnly,        // 10
  StopAndRefuse,   // 11: and every start stops at once while the error persists
};

class PosErrorCheck {
 public:
  static constexpr uint32_t kModeOn = 1u << 21;
  static constexpr int kActionShift = 26;

  // The mode register was written: switching supervision on starts from no error.
  void ModeWritten(uint32_t before, uint32_t after);
  // A counter was written: the error starts again from 0.
  void Reset() { error_ = 0; }
  // Pulses emitted at perPulse nominal counts, and the counts the encoder took.
  void Pulses(int64_t pulses, uint32_t perPulse) { error_ += pulses * static_cast<int64_t>(perPulse); }
  void Encoder(int64_t counts) { error_ -= counts; }

  bool On(uint32_t mode) const { return (mode & kModeOn) != 0; }
  // Past the limit with supervision on.
  bool Exceeded(uint32_t mode, uint32_t limit) const;
  static PosErrAction ActionOf(uint32_t mode) { return static_cast<PosErrAction>((mode >> kActionShift) & 3u); }
  int64_t Error() const { return error_; }

  // Status bit 21: set when the check fires, until the next start or mode bit 21 cleared.
  bool Alarm() const { return alarm_; }
  void SetAlarm(bool on) { alarm_ = on; }

 private:
  int64_t error_ = 0;
  bool alarm_ = false;
};

}  // namespace kvtsim
