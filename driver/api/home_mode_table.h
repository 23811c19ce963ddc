// The home mode set_home_mode last accepted for each axis, after the rule of channels 3 and 4;
// the homing supervision restores it when a homing ends.
#pragma once

#include <atomic>
#include <cstdint>

class CHomeModeTable {
 public:
  static constexpr int kAxes = 16;

  constexpr CHomeModeTable() = default;
  CHomeModeTable(const CHomeModeTable&) = delete;
  CHomeModeTable& operator=(const CHomeModeTable&) = delete;

  // An axis outside 1..16 stores nothing and reads 0.
  void Store(int axis, int mode);
  int Get(int axis) const;

 private:
  std::atomic<int32_t> modes_[kAxes] = {};  // any thread
};

// Constant-initialised and never destroyed.
extern CHomeModeTable theHomeModeTable;
