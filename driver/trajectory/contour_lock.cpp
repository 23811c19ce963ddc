// The contour lock: built on first use and never destroyed, so an unload's last stop finds it.
#include "trajectory/contour_lock.h"

std::recursive_mutex& ContourLock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}
