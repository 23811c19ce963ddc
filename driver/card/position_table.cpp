// The commanded-position table: rounded pulses per axis, saturating instead of overflowing.
#include "card/position_table.h"

#include <algorithm>
#include <limits>

#include "card/card_system.h"
#include "card/device_layer.h"

namespace {

// The axis position counter's byte offset in its channel window (AXIS_REG_POSITION).
constexpr int kPositionRegisterOffset = 40;

bool ValidAxis(int axis) { return axis >= 1 && axis <= kMaxAxes; }

// The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then clamped:
// 2147483000 + 1000 gives 2147484000 and is stored as 2147483647.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int CPositionTable::AddDistance(int axis, double distance, double unit) {
  if (!ValidAxis(axis)) return -1;
  // Each call rounds by itself and carries no remainder: with a unit of 1, two distances of 0.4
  // add 0 pulses.
  const int32_t pulses = CCardSystem::RoundHalfAway(distance / unit);
  int32_t current = pulses_[axis].load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the sum is redone from the value another thread has just
  // stored. A plain load and store could lose one of two concurrent updates.
  while (!pulses_[axis].compare_exchange_weak(current, SaturatingAdd(current, pulses),
                                              std::memory_order_relaxed)) {
  }
  return 0;
}

int CPositionTable::SetPosition(int axis, double position, double unit) {
  if (!ValidAxis(axis)) return -1;
  pulses_[axis].store(CCardSystem::RoundHalfAway(position / unit), std::memory_order_relaxed);
  return 0;
}

int CPositionTable::SyncFromCard(int axis) {
  if (!ValidAxis(axis)) return -1;
  int position = 0;
  // A failed read returns 0 too: the result tells whether the axis was in range, not whether the
  // table was refreshed.
  if (CardReadAxisRegister(axis, kPositionRegisterOffset, &position) != 0) return 0;
  if (pulses_[axis].load(std::memory_order_relaxed) != position)
    pulses_[axis].store(position, std::memory_order_relaxed);
  return 0;
}

int32_t CPositionTable::Pulses(int axis) const {
  return ValidAxis(axis) ? pulses_[axis].load(std::memory_order_relaxed) : 0;
}
