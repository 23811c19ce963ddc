// Axis units: user units per pulse and encoder scaling of the 16 axes, and their conversions.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Immediate masked write of one axis register: the bits of mask are taken from value into the
// command engine's copy of register regIndex of the axis, and the register is written at once.
using AxisRegisterWriter = void (*)(int axis, int regIndex, int32_t value, uint32_t mask);

// Fields are read by the calling threads and the worker thread without a lock, so every field is
// atomic; writers are serialised so that units switched off always leave every unit at 1.0.
class CAxisUnits {
 public:
  static constexpr int kAxes = 16;
  static constexpr double kDefaultUnit = 1.0;
  static constexpr int32_t kDefaultEncThread = 10000;
  static constexpr int32_t kDefaultStepsPr = 10000;
  static constexpr int32_t kDefaultEncMultiplier = 4;
  // The mode register (AXIS_REG_MODE) and its encoder bits.
  static constexpr int kModeRegisterIndex = 14;
  static constexpr uint32_t kModeEncoderMultiplierBit = 1u << 16;  // multiplier is not 1
  static constexpr uint32_t kModeEncoderFlagBit = 1u << 17;

  CAxisUnits();
  virtual ~CAxisUnits() = default;
  CAxisUnits(const CAxisUnits&) = delete;
  CAxisUnits& operator=(const CAxisUnits&) = delete;

  // Where SetEncoderMode writes the mode register; until one is set only the multiplier is stored.
  void SetRegisterWriter(AxisRegisterWriter writer);

  // Every axis on (flag non-zero) or off; off also resets every unit to 1.0.
  int SetUnitFlag(int flag);
  int GetUnitFlag(int axis) const;
  // -1 without storing while the axis's units are off, or for a unit that is not a positive number.
  int SetUnit(int axis, double unit);
  double GetUnit(int axis) const;

  // Units off: truncation; on: x / unit rounded half away from zero. Saturates; NaN gives 0.
  int32_t UnitsToPulses(int axis, double x) const;
  double UnitsToPulsesExact(int axis, double x) const;
  double PulsesToUnits(int axis, int32_t pulses) const;
  double PulsesToUnitsExact(int axis, double x) const;
  // counts x stepsPr / encThread / encMultiplier, rounded half away from zero; a zero divisor
  // leaves the counts unscaled.
  int32_t EncoderToPulses(int axis, int32_t counts) const;

  int SetEncThread(int axis, int32_t lines);
  int SetStepsPr(int axis, int32_t steps);
  int32_t GetEncThread(int axis) const;
  int32_t GetStepsPr(int axis) const;
  int32_t GetEncoderMultiplier(int axis) const;
  // Stores the multiplier and writes mode bits 17 (flag) and 16 (multiplier not 1) of the axis,
  // leaving the register's other bits as the command engine holds them.
  int SetEncoderMode(int axis, int flag, int32_t multiplier);

 private:
  struct Axis {
    std::atomic<int32_t> unitOn{0};
    std::atomic<double> unit{kDefaultUnit};
    std::atomic<int32_t> encThread{kDefaultEncThread};
    std::atomic<int32_t> stepsPr{kDefaultStepsPr};
    std::atomic<int32_t> encMultiplier{kDefaultEncMultiplier};
  };
  // The slot of an axis 1..16, null for any other axis.
  Axis* Slot(int axis);
  const Axis* Slot(int axis) const;
  bool UnitsOn(const Axis* a) const;

  Axis axes_[kAxes];
  std::mutex writeLock_;
  std::atomic<AxisRegisterWriter> writer_{nullptr};
};
