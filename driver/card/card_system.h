// The library's root object: card and axis counts, the axis and card maps, and the members
// that live exactly as long as the library.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/command_scheduler.h"
#include "card/card_controller.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/position_table.h"

class CCardSystem;

// Where a logical axis lives: its driver-order (physical) number, device and channel.
// Setters check against the owner's counts as they stand, so counts are stored first.
// Fields are read by every thread without a lock, hence relaxed atomics.
class AxisMapEntry {
 public:
  AxisMapEntry(const AxisMapEntry&) = delete;
  AxisMapEntry& operator=(const AxisMapEntry&) = delete;

  // 0 stored, -1 outside the field's range (field unchanged).
  int SetPhysicalAxis(int8_t value);  // 1..totalAxisCount
  int SetLogicalAxis(int8_t value);   // 1..totalAxisCount
  int SetChannel(int8_t value);       // 1..4
  int SetDeviceIndex(int8_t value);   // 1..cardCount
  int SetCardNumber(int8_t value);    // 1..cardCount

  int8_t GetPhysicalAxis() const { return physicalAxis_.load(std::memory_order_relaxed); }
  int8_t GetLogicalAxis() const { return logicalAxis_.load(std::memory_order_relaxed); }
  int8_t GetChannel() const { return channel_.load(std::memory_order_relaxed); }
  int8_t GetDeviceIndex() const { return deviceIndex_.load(std::memory_order_relaxed); }
  int8_t GetCardNumber() const { return cardNumber_.load(std::memory_order_relaxed); }

 private:
  friend class CCardSystem;  // the only owner: entries exist only inside a card system
  AxisMapEntry() = default;
  const CCardSystem* owner_ = nullptr;
  std::atomic<int8_t> physicalAxis_{0};
  std::atomic<int8_t> logicalAxis_{0};
  std::atomic<int8_t> channel_{0};
  std::atomic<int8_t> deviceIndex_{0};
  std::atomic<int8_t> cardNumber_{0};
};

// What a card number reaches: the device index the driver understands and its axis count.
class CardMapEntry {
 public:
  CardMapEntry(const CardMapEntry&) = delete;
  CardMapEntry& operator=(const CardMapEntry&) = delete;

  int SetCardNumber(int8_t value);   // 1..cardCount
  int SetDeviceIndex(int8_t value);  // 1..cardCount
  int SetAxisCount(int8_t value);    // 1..4

  int8_t GetCardNumber() const { return cardNumber_.load(std::memory_order_relaxed); }
  int8_t GetDeviceIndex() const { return deviceIndex_.load(std::memory_order_relaxed); }
  int8_t GetAxisCount() const { return axisCount_.load(std::memory_order_relaxed); }

 private:
  friend class CCardSystem;
  CardMapEntry() = default;
  const CCardSystem* owner_ = nullptr;
  std::atomic<int8_t> cardNumber_{0};
  std::atomic<int8_t> deviceIndex_{0};
  std::atomic<int8_t> axisCount_{0};
};

class CCardSystem {
 public:
  CCardSystem();
  ~CCardSystem() = default;
  CCardSystem(const CCardSystem&) = delete;
  CCardSystem& operator=(const CCardSystem&) = delete;

  // 0 stored; -1 outside 0..4 / 0..16 (count unchanged).
  int SetCardCount(int8_t n);
  int SetAxisCount(int8_t n);
  int8_t GetCardCount() const { return cardCount_.load(std::memory_order_relaxed); }
  int8_t GetAxisCount() const { return totalAxisCount_.load(std::memory_order_relaxed); }

  // The entry of logical axis 1..16 / card number 1..4; null for any other number.
  AxisMapEntry* AxisEntry(int axis);
  const AxisMapEntry* AxisEntry(int axis) const;
  CardMapEntry* CardEntry(int card);
  const CardMapEntry* CardEntry(int card) const;

  // Device index of a physical axis, by card number 1's axis count; -1 outside the known axes
  // or before card number 1 has an axis count.
  int8_t DeviceIndexOf(int physicalAxis) const;

  // The kernel driver's version; -1 when the request fails (nothing written), else 0.
  int GetDriverVersion(int* major, int* minor, int* build) const;

  // The library's unit-to-pulse rounding: half away from zero, NaN 0, saturating.
  static int32_t RoundHalfAway(double x);

  CPositionTable& PositionTable() { return positionTable_; }
  CCardController& Controller() { return controller_; }
  const CCardController& Controller() const { return controller_; }
  CCommandScheduler& Scheduler() { return scheduler_; }
  const CCommandScheduler& Scheduler() const { return scheduler_; }
  CCommandEngine& Engine() { return engine_; }

 private:
  // Member order is construction order; the objects built by later layers take their places
  // between the maps and the position table: card controller (with the axis units), command
  // scheduler, feature hub, command engine; the tangent settings follow the position table.
  std::atomic<int8_t> cardCount_{0};
  std::atomic<int8_t> totalAxisCount_{0};
  AxisMapEntry axisMap_[kMaxAxes];
  CardMapEntry cardMap_[kMaxCards];
  CCardController controller_;
  CCommandScheduler scheduler_;
  // feature hub
  CCommandEngine engine_{controller_};
  CPositionTable positionTable_;
  // tangent settings
};

// Built first among the library's globals, destroyed last (driver/api/library_globals.cpp).
extern CCardSystem theCardSystem;
