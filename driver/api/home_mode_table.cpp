// The accepted home modes of the axes.
#include "api/home_mode_table.h"

constinit CHomeModeTable theHomeModeTable;

void CHomeModeTable::Store(int axis, int mode) {
  if (axis >= 1 && axis <= kAxes) modes_[axis - 1].store(mode, std::memory_order_relaxed);
}

int CHomeModeTable::Get(int axis) const {
  return axis >= 1 && axis <= kAxes ? modes_[axis - 1].load(std::memory_order_relaxed) : 0;
}
