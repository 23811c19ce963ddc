// The commanded position of every axis in pulses, kept by the move exports and the worker
// thread's stop bookkeeping.
#pragma once

#include <atomic>
#include <cstdint>

class CPositionTable {
 public:
  CPositionTable() = default;
  virtual ~CPositionTable() = default;
  CPositionTable(const CPositionTable&) = delete;
  CPositionTable& operator=(const CPositionTable&) = delete;

  // pulses[axis] += RoundHalfAway(distance / unit), saturating at the 32-bit range; unit is
  // the axis's unit (CAxisUnits::GetUnit). 0; -1 for an axis outside 1..16.
  int AddDistance(int axis, double distance, double unit);
  // pulses[axis] = RoundHalfAway(position / unit). 0; -1 for an axis outside 1..16.
  int SetPosition(int axis, double position, double unit);
  // Reads the axis's position register and stores it when it differs; a failed read changes
  // nothing. 0; -1 for an axis outside 1..16.
  int SyncFromCard(int axis);

  // The stored pulses (0 for an axis outside 1..16).
  int32_t Pulses(int axis) const;

 private:
  static constexpr int kSlots = 17;  // indexed by axis number 1..16
  // Written by the calling thread and the worker thread.
  std::atomic<int32_t> pulses_[kSlots] = {};
};
