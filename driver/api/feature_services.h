// The library-side axis services as the feature hub drives them: one table of entry points per
// service, plugged in by the part that owns the service, and the slot that guards each table.
//
// Every call the hub makes into a service runs under that service's lock (CServiceSlot), on the
// calling thread for the settings and on the worker thread for the periodic pass and the cancel
// operations; so a service's fields need no lock of their own as long as only the hub calls it.
// Code of a service that runs outside the hub's calls (its own worker step) takes Lock() too.
// The lock is recursive: a service may call back into the hub (register writes, cancels, the
// busy query). Lock order: a service lock before the hub's register-write lock, the scheduler's
// step lock, the node list's lock and the engine lock; never the reverse.
//
// A missing entry does nothing (a query answers 0). Results are the services' own; the hub
// ignores them except the queries. Axis and card numbers reach the services as the nodes hold
// them: each service checks its own.
#pragma once

#include <cstdint>
#include <mutex>

// The program's interrupt routine: no arguments, no result; called on the worker thread.
using IsrRoutine = void (*)();

// Interrupt manager: routine, per-axis factor, per-card enable.
struct InterruptService {
  int (*setRoutine)(IsrRoutine routine) = nullptr;
  int (*setFactor)(int axis, int factor) = nullptr;
  int (*enableCard)(int card, int on) = nullptr;
};

// Tangential follower settings.
struct TangentService {
  int (*setProfile)(double start, double high, double accel) = nullptr;
  int (*setPulsesPerDegree)(double pulses) = nullptr;
  int (*setAxis)(int axis, int direction) = nullptr;
  // The tangential axis's last angle in degrees, kept by the follower.
  double (*lastAngle)() = nullptr;
};

// Electronic gear follower, called in the order of the fields for ENABLE_GEAR.
struct GearService {
  int (*setSlave)(int slave) = nullptr;
  int (*setMaster)(int master) = nullptr;
  int (*setRatio)(double ratio) = nullptr;
  int (*setSpeed)(double speed) = nullptr;
  int (*prepare)() = nullptr;
  int (*setMode)(int mode) = nullptr;
  // A stop ended the axis's following (worker thread).
  int (*switchOff)(int axis) = nullptr;
  // The ratio numerator the axis follows by; 0 when it does not follow.
  int (*numeratorOn)(int axis) = nullptr;
};

// Handwheel follower, called in the order of the fields for ENABLE_HANDWHEEL.
struct HandwheelService {
  int (*setAxisMultiplier)(int axis, int multiplier) = nullptr;
  int (*setSpeed)(double speed) = nullptr;
  int (*prepare)() = nullptr;
  int (*setMode)(int mode) = nullptr;
  int (*switchOff)(int axis) = nullptr;
  int (*numeratorOn)(int axis) = nullptr;
};

// Soft-limit monitor; limits in pulses.
struct SoftLimitService {
  int (*setEnable)(int axis, int on) = nullptr;
  int (*setSourceAction)(int axis, int source, int action) = nullptr;
  int (*setLimits)(int axis, int32_t positive, int32_t negative) = nullptr;
  int (*periodicUpdate)() = nullptr;
  // 1 while the pass must run on every tick for the axis (its soft limits are on).
  int (*hasWork)(int axis) = nullptr;
};

// Position-error limit on the card; limit in pulses.
struct PosErrLimitService {
  int (*setEnable)(int axis, int on) = nullptr;
  int (*setLimit)(int axis, int32_t pulses) = nullptr;
  int (*setType)(int axis, int type) = nullptr;
};

// On-the-fly target change; the target as the node holds it (user units).
struct PosChangeService {
  int (*change)(int axis, double target) = nullptr;
  int (*periodicUpdate)() = nullptr;
  int (*isPending)(int axis) = nullptr;
};

// Software homing supervision.
struct HomingService {
  int (*setHomeMode)(int axis, int mode) = nullptr;
  int (*periodicUpdate)() = nullptr;
  int (*isInProgress)(int axis) = nullptr;
  int (*cancel)(int axis) = nullptr;
};

// In-position correction; dead band in pulses.
struct InPositionService {
  int (*setEnable)(int axis, int on) = nullptr;
  int (*setDeadBand)(int axis, int32_t pulses) = nullptr;
  int (*periodicUpdate)() = nullptr;
  int (*isActive)(int axis) = nullptr;
  int (*cancel)(int axis) = nullptr;
  // 1 while the pass must run on every tick for the axis (a check runs or is due).
  int (*hasWork)(int axis) = nullptr;
};

// Calls a table entry when it is present; a missing entry answers 0.
template <class Fn, class... Args>
int CallService(Fn* fn, Args... args) {
  return fn != nullptr ? fn(args...) : 0;
}

// One service's table and the lock held around every call into it.
template <class Service>
class CServiceSlot {
 public:
  CServiceSlot() = default;
  CServiceSlot(const CServiceSlot&) = delete;
  CServiceSlot& operator=(const CServiceSlot&) = delete;

  // May be called at any time; a call already in the service finishes on the old table.
  void Install(const Service& service) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    service_ = service;
  }
  Service Installed() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return service_;
  }
  std::recursive_mutex& Lock() const { return lock_; }

  // Runs use(table) under the lock and returns what it returns.
  template <class Use>
  auto With(Use&& use) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return use(service_);
  }

 private:
  mutable std::recursive_mutex lock_;
  Service service_;
};
