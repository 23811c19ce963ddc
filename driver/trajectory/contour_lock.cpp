// The contour lock: constant-initialised, so it is in place before any global is built and
// stays until every one of them (the unload's last stop included) is gone.
#include "trajectory/contour_lock.h"

namespace {

constinit std::recursive_mutex theContourLock;

}  // namespace

std::recursive_mutex& ContourLock() { return theContourLock; }
