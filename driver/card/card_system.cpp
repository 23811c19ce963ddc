// The card-system object: counts, axis and card maps, driver version and rounding.
#include "card/card_system.h"

#include "api/home_helper.h"
#include "api/gear_follower.h"
#include "api/handwheel_follower.h"
#include "api/interrupt_manager.h"
#include "api/in_position_corrector.h"
#include "api/pos_change_helper.h"
#include "api/pos_error_limit.h"
#include "api/soft_limit_monitor.h"
#include "card/saturating.h"
#include "trajectory/host_list_player.h"

namespace {

// The axis units write the encoder bits of the mode register through the library's engine.
void WriteAxisRegisterThroughEngine(int axis, int regIndex, int32_t value, uint32_t mask) {
  theCardSystem.Engine().WriteMaskedAxisRegister(axis, regIndex, value, mask);
}

// Stores value in field when it lies in lo..hi.
int StoreInRange(std::atomic<int8_t>& field, int8_t value, int lo, int hi) {
  // With lo 1 and hi 0 the range is empty and nothing is stored; a refused value leaves the field
  // as it was.
  if (value < lo || value > hi) return -1;
  // Relaxed order makes this one byte atomic but orders nothing around it, so a reader may see one
  // field of an entry new and another still old.
  field.store(value, std::memory_order_relaxed);
  return 0;
}

// The scheduler's hub nodes and the controller's busy query go to the library's one hub.
int DispatchToHub(CCommandNode* node) { return theCardSystem.Hub().Dispatch(node); }
int AxisServiceActive(int axis) { return theCardSystem.Hub().IsAxisServiceActive(axis); }

}  // namespace

// --- AxisMapEntry -------------------------------------------------------------------------

int AxisMapEntry::SetPhysicalAxis(int8_t value) {
  // The bound is the axis count at the moment of the call, so the count must be stored before the
  // map is filled. A smaller count stored later does not recheck the entries.
  return StoreInRange(physicalAxis_, value, 1, owner_->GetAxisCount());
}

int AxisMapEntry::SetLogicalAxis(int8_t value) {
  return StoreInRange(logicalAxis_, value, 1, owner_->GetAxisCount());
}

int AxisMapEntry::SetChannel(int8_t value) { return StoreInRange(channel_, value, 1, kChannelsPerCard); }

int AxisMapEntry::SetDeviceIndex(int8_t value) {
  return StoreInRange(deviceIndex_, value, 1, owner_->GetCardCount());
}

int AxisMapEntry::SetCardNumber(int8_t value) {
  return StoreInRange(cardNumber_, value, 1, owner_->GetCardCount());
}

// --- CardMapEntry -------------------------------------------------------------------------

int CardMapEntry::SetCardNumber(int8_t value) {
  return StoreInRange(cardNumber_, value, 1, owner_->GetCardCount());
}

int CardMapEntry::SetDeviceIndex(int8_t value) {
  return StoreInRange(deviceIndex_, value, 1, owner_->GetCardCount());
}

int CardMapEntry::SetAxisCount(int8_t value) { return StoreInRange(axisCount_, value, 1, kChannelsPerCard); }

// --- CCardSystem --------------------------------------------------------------------------

CCardSystem::CCardSystem() {
  // The entries' setters take their bounds through owner_, so it must be in place before the first
  // of them is called.
  for (auto& entry : axisMap_) entry.owner_ = this;
  for (auto& entry : cardMap_) entry.owner_ = this;
  // Both callbacks are plain functions that go through theCardSystem, so a second instance would
  // also dispatch to the library's hub and not to its own hub_.
  scheduler_.SetHubDispatch(DispatchToHub);
  controller_.SetServiceQuery(AxisServiceActive);
  hub_.Interrupts().Install(InterruptManagerService());
  hub_.PosChange().Install(PosChangeHelperService());
  hub_.Homing().Install(HomeHelperService());
  hub_.Gear().Install(GearFollowerService());
  hub_.Handwheel().Install(HandwheelFollowerService());
  hub_.SoftLimits().Install(SoftLimitMonitorService());
  hub_.PosErrLimit().Install(PosErrorLimitService());
  hub_.InPosition().Install(InPositionCorrectorService());
  cardCount_.store(0, std::memory_order_relaxed);
  totalAxisCount_.store(0, std::memory_order_relaxed);
  // The writer has no context of its own: only the library's card system gets it.
  if (this == &theCardSystem) controller_.Units().SetRegisterWriter(&WriteAxisRegisterThroughEngine);
  // Lists of the default command mode play on the library's motion interpreter.
  if (this == &theCardSystem) scheduler_.SetHostPlayer(MotionInterpreterPlayer());
}

int CCardSystem::SetCardCount(int8_t n) { return StoreInRange(cardCount_, n, 0, kMaxCards); }

int CCardSystem::SetAxisCount(int8_t n) { return StoreInRange(totalAxisCount_, n, 0, kMaxAxes); }

AxisMapEntry* CCardSystem::AxisEntry(int axis) {
  // Axis 1 lies in slot 0. The bound is the fixed kMaxAxes and not the current axis count, so an
  // axis above that count still gets its entry.
  return axis >= 1 && axis <= kMaxAxes ? &axisMap_[axis - 1] : nullptr;
}

const AxisMapEntry* CCardSystem::AxisEntry(int axis) const {
  return axis >= 1 && axis <= kMaxAxes ? &axisMap_[axis - 1] : nullptr;
}

CardMapEntry* CCardSystem::CardEntry(int card) {
  return card >= 1 && card <= kMaxCards ? &cardMap_[card - 1] : nullptr;
}

const CardMapEntry* CCardSystem::CardEntry(int card) const {
  return card >= 1 && card <= kMaxCards ? &cardMap_[card - 1] : nullptr;
}

// Card 1's axis count stands for every card, and axes are numbered card after card: with 4 per
// card, axis 4 gives 3 / 4 + 1 = 1 and axis 5 gives 4 / 4 + 1 = 2. The device indexes stored in
// the maps are not consulted.
int8_t CCardSystem::DeviceIndexOf(int physicalAxis) const {
  const int axesPerCard = cardMap_[0].GetAxisCount();
  // The last test also keeps the division below from dividing by zero when card 1's axis count is
  // 0.
  if (physicalAxis < 1 || physicalAxis > GetAxisCount() || axesPerCard < 1) return -1;
  return static_cast<int8_t>((physicalAxis - 1) / axesPerCard + 1);
}

int CCardSystem::GetDriverVersion(int* major, int* minor, int* build) const {
  // Every nonzero driver result becomes -1, so the driver's own code does not reach the caller.
  return DrvGetVersion(major, minor, build) == 0 ? 0 : -1;
}

int32_t CCardSystem::RoundHalfAway(double x) { return RoundHalfAwayFromZero(x); }
