// The target-change service: an empty pass and a pending test that answers no.
#include "api/pos_change_helper.h"

// Plain functions forward to this one object, because the service slots hold function pointers
// that carry no object. Constant initialisation makes it usable from other globals' constructors.
constinit CPosChangeHelper thePosChangeHelper;

namespace {

int ServiceChange(int axis, double target) { return thePosChangeHelper.Change(axis, target); }
int ServicePeriodicUpdate() { return thePosChangeHelper.PeriodicUpdate(); }
int ServiceIsPending(int axis) { return thePosChangeHelper.IsPending(axis); }

}  // namespace

int CPosChangeHelper::Change(int /*axis*/, double /*target*/) { return 0; }

// No method writes anyPending_, so it keeps its initial 0 and the answer is -1.
int CPosChangeHelper::PeriodicUpdate() const { return anyPending_ == 0 ? -1 : 0; }

// The range test guards the index: axis 16 reads the last of 17 entries, while 0 and 17 never
// reach the array.
int CPosChangeHelper::IsPending(int axis) const { return axis >= 1 && axis <= kAxes ? pending_[axis] : 0; }

PosChangeService PosChangeHelperService() {
  PosChangeService service;
  service.change = ServiceChange;
  service.periodicUpdate = ServicePeriodicUpdate;
  service.isPending = ServiceIsPending;
  return service;
}
