// The feature hub: node handlers, the periodic passes, the busy query and cancels, and the
// single-register writes.
#include "api/feature_hub.h"

#include "api/command_node.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

// The card register at 536 has no name of its own; the hub passes it through like the others.
constexpr int kCardRegister536 = 536;
// The only card registers a hub write may touch (the inputs and FIFO status are the card's).
constexpr int kHubCardRegisters[] = {CARD_REG_CONTROL,       CARD_REG_OUTPUTS,         CARD_REG_SFR_INPUTS,
                                     CARD_REG_SIGNAL_CONFIG, CARD_REG_WATCHDOG_TIME,   kCardRegister536,
                                     CARD_REG_GEAR_NUMERATOR, CARD_REG_GEAR_DENOMINATOR, CARD_REG_INT_CONFIG};

// Shadow index of a card register a hub write may touch; CCardRegisterSet::kNoRegister otherwise.
int HubCardIndex(int offset) {
  bool allowed = false;
  for (int hubOffset : kHubCardRegisters) allowed = allowed || hubOffset == offset;
  if (!allowed) return CCardRegisterSet::kNoRegister;
  for (int index = 0; index <= CCardRegisterSet::kLastWritableIndex; ++index) {
    if (CCardRegisterSet::CardRegisterOffset(index) == offset) return index;
  }
  return CCardRegisterSet::kNoRegister;
}

// Shadow index of the axis register at a window offset; CAxisRegisterSet::kNoRegister for an
// offset that is negative, not a multiple of 4 or past the last register.
int HubAxisIndex(int offset) {
  if (offset < 0 || offset % 4 != 0) return CAxisRegisterSet::kNoRegister;
  const int index = AxisRegisterIndexOf(offset);
  return CAxisRegisterSet::AxisRegisterOffset(index) == offset ? index : CAxisRegisterSet::kNoRegister;
}

// Stores value and write mask of one register in a hub shadow, marked as its only dirty
// register (earlier hub writes are not repeated), and gives the copy the engine merges.
template <class Set>
Set SingleRegister(Set& shadow, int index, int32_t value, uint32_t mask) {
  shadow.dirty = 0;
  shadow.Set(index, value);
  shadow.writeMask[index] = mask;
  return shadow;
}

// A user-unit value of the axis in pulses: divided by the axis's unit, rounded half away from
// zero (also with units off, where the unit is 1.0).
int32_t ToPulses(int axis, double value) {
  return CCardSystem::RoundHalfAway(value / theCardSystem.Controller().Units().GetUnit(axis));
}

}  // namespace

CFeatureHub::~CFeatureHub() = default;

// --- Dispatch ---------------------------------------------------------------------------------

int CFeatureHub::Dispatch(CCommandNode* node) {
  if (node == nullptr) return 0;
  switch (node->GetCode()) {
    case SET_TAN_PROFILE:
    case SET_TAN_MAP:
    case SET_TAN_AXIS:
      OnTangent(*node);
      return 1;
    case SET_ISR_ROUTINE:
    case SET_ISR_FACTOR:
    case ENABLE_ISR:
      OnInterrupt(*node);
      return 1;
    case ENABLE_HANDWHEEL:
      OnHandwheel(*node);
      return 1;
    case ENABLE_GEAR:
      OnGear(*node);
      return 1;
    case SET_HOME_MODE:
      OnHomeMode(*node);
      return 1;
    case ENABLE_SOFTLIMIT:
    case SET_SOFTLIMIT_DATA:
    case SET_SOFTLIMIT:
      OnSoftLimit(*node);
      return 1;
    case ENABLE_POSERR_LIMIT:
    case SET_POSERR_LIMIT:
      OnPosErrLimit(*node);
      return 1;
    case ENABLE_INPUT_MODE:
    case SET_IM_DEADBAND:
      OnInputMode(*node);
      return 1;
    case CHANGE_POS:
      OnChangePos(*node);
      return 1;
    case SET_DRIVE_SPEED:
      OnDriveSpeed(node);
      return 1;
    default:
      return 0;
  }
}

void CFeatureHub::OnTangent(const CCommandNode& node) {
  tangent_.With([&](const TangentService& s) {
    switch (node.GetCode()) {
      case SET_TAN_PROFILE:
        CallService(s.setProfile, node.GetDouble(1), node.GetDouble(2), node.GetDouble(3));
        break;
      case SET_TAN_MAP:
        CallService(s.setPulsesPerDegree, node.GetDouble(1));
        break;
      default:  // SET_TAN_AXIS: the node's axes are not used
        CallService(s.setAxis, kTangentAxis, kTangentDirection);
        break;
    }
  });
}

void CFeatureHub::OnInterrupt(const CCommandNode& node) {
  interrupts_.With([&](const InterruptService& s) {
    switch (node.GetCode()) {
      case SET_ISR_ROUTINE:
        CallService(s.setRoutine, reinterpret_cast<IsrRoutine>(node.GetPointer(1)));
        break;
      case SET_ISR_FACTOR:
        CallService(s.setFactor, node.GetInt(1), node.GetInt(2));
        break;
      default:  // ENABLE_ISR
        CallService(s.enableCard, node.GetInt(1), node.GetInt(2));
        break;
    }
  });
}

void CFeatureHub::OnHandwheel(const CCommandNode& node) {
  // Every step runs, whatever the one before answered.
  handwheel_.With([&](const HandwheelService& s) {
    CallService(s.setAxisMultiplier, node.GetInt(1), node.GetInt(2));
    CallService(s.setSpeed, kHandwheelSpeed);
    CallService(s.prepare);
    CallService(s.setMode, node.GetInt(3));
  });
}

void CFeatureHub::OnGear(const CCommandNode& node) {
  gear_.With([&](const GearService& s) {
    CallService(s.setSlave, node.GetInt(1));
    CallService(s.setMaster, node.GetInt(2));
    CallService(s.setRatio, node.GetDouble(1));
    CallService(s.setSpeed, kGearSpeed);
    CallService(s.prepare);
    CallService(s.setMode, node.GetInt(3));
  });
}

void CFeatureHub::OnHomeMode(const CCommandNode& node) {
  homing_.With([&](const HomingService& s) { CallService(s.setHomeMode, node.GetInt(1), node.GetInt(2)); });
}

void CFeatureHub::OnSoftLimit(const CCommandNode& node) {
  const int axis = node.GetInt(1);
  softLimits_.With([&](const SoftLimitService& s) {
    switch (node.GetCode()) {
      case ENABLE_SOFTLIMIT:
        CallService(s.setEnable, axis, node.GetInt(2));
        // Under the service's lock, so the pass never sees the mode bit and the enable differ.
        theCardSystem.Controller().SetModeBit(axis, MODE_SOFTLIMIT, node.GetInt(2));
        break;
      case SET_SOFTLIMIT_DATA:
        CallService(s.setLimits, axis, ToPulses(axis, node.GetDouble(1)), ToPulses(axis, node.GetDouble(2)));
        break;
      default:  // SET_SOFTLIMIT
        CallService(s.setSourceAction, axis, kSoftLimitSource, node.GetInt(3));
        break;
    }
  });
}

void CFeatureHub::OnPosErrLimit(const CCommandNode& node) {
  const int axis = node.GetInt(1);
  posErrLimit_.With([&](const PosErrLimitService& s) {
    if (node.GetCode() == ENABLE_POSERR_LIMIT) {
      CallService(s.setEnable, axis, node.GetInt(2));
      return;
    }
    const int32_t pulses = ToPulses(axis, node.GetDouble(1));
    CallService(s.setLimit, axis, pulses);
    CallService(s.setType, axis, node.GetInt(2));
    theCardSystem.Controller().SetPosErrLimit(axis, pulses);
  });
}

void CFeatureHub::OnInputMode(const CCommandNode& node) {
  const int axis = node.GetInt(1);
  inPosition_.With([&](const InPositionService& s) {
    if (node.GetCode() == ENABLE_INPUT_MODE) {
      CallService(s.setEnable, axis, node.GetInt(2));
    } else {
      CallService(s.setDeadBand, axis, ToPulses(axis, node.GetDouble(1)));
    }
  });
}

void CFeatureHub::OnChangePos(const CCommandNode& node) {
  posChange_.With([&](const PosChangeService& s) { CallService(s.change, node.GetInt(1), node.GetDouble(1)); });
}

void CFeatureHub::OnDriveSpeed(CCommandNode* node) {
  theCardSystem.Engine().Execute(node);  // the engine records its own errors
}

// --- Worker-side passes and queries -------------------------------------------------------------

int CFeatureHub::PeriodicUpdate() {
  softLimits_.With([](const SoftLimitService& s) { CallService(s.periodicUpdate); });
  inPosition_.With([](const InPositionService& s) { CallService(s.periodicUpdate); });
  homing_.With([](const HomingService& s) { CallService(s.periodicUpdate); });
  posChange_.With([](const PosChangeService& s) { CallService(s.periodicUpdate); });
  return 0;
}

bool CFeatureHub::HasPeriodicWork() const {
  // Each service only while an axis is under it, so an idle library lets its ticks fold. One
  // lock take per service, not per axis: the worker asks this before every wait.
  const auto anyAxis = [](auto query) {
    if (query == nullptr) return false;
    for (int axis = 1; axis <= kMaxAxes; ++axis) {
      if (query(axis) != 0) return true;
    }
    return false;
  };
  if (softLimits_.With([&](const SoftLimitService& s) { return s.periodicUpdate != nullptr && anyAxis(s.hasWork); }))
    return true;
  if (inPosition_.With([&](const InPositionService& s) { return s.periodicUpdate != nullptr && anyAxis(s.hasWork); }))
    return true;
  if (posChange_.With([&](const PosChangeService& s) { return s.periodicUpdate != nullptr && anyAxis(s.isPending); }))
    return true;
  if (homing_.With([&](const HomingService& s) { return s.periodicUpdate != nullptr && anyAxis(s.isInProgress); }))
    return true;
  return false;
}

int CFeatureHub::IsAxisServiceActive(int axis) {
  // One service lock at a time: the query never nests them.
  if (posChange_.With([axis](const PosChangeService& s) { return CallService(s.isPending, axis); }) != 0) return 1;
  if (homing_.With([axis](const HomingService& s) { return CallService(s.isInProgress, axis); }) != 0) return 1;
  if (inPosition_.With([axis](const InPositionService& s) { return CallService(s.isActive, axis); }) != 0) return 1;
  return 0;
}

int CFeatureHub::CancelAxisServices(int axis) {
  homing_.With([axis](const HomingService& s) { CallService(s.cancel, axis); });
  return CancelInPosition(axis);
}

int CFeatureHub::CancelInPosition(int axis) {
  inPosition_.With([axis](const InPositionService& s) { CallService(s.cancel, axis); });
  return 0;
}

namespace {

// The axis still carries the marks of a stop: a switch-on since (under the follower's lock)
// has cleared them, and then the stop is not the new following's.
bool StopMarked(int axis) {
  int status = 0;
  if (theCardSystem.Controller().GetStatusWord(axis, &status) != 0) return false;
  return (static_cast<uint32_t>(status) & (BitOf(STATE_SUDDEN_STOP) | BitOf(STATE_DECEL_STOP))) != 0;
}

}  // namespace

int CFeatureHub::EndFollowing(int axis) {
  int mode = 0;
  if (theCardSystem.Controller().GetModeWord(axis, &mode) != 0) return 0;
  const auto word = static_cast<uint32_t>(mode);
  if ((word & BitOf(MODE_GEAR)) != 0) {
    gear_.With([axis](const GearService& s) { return StopMarked(axis) ? CallService(s.switchOff, axis) : 0; });
  }
  if ((word & BitOf(MODE_HANDWHEEL)) != 0) {
    handwheel_.With([axis](const HandwheelService& s) { return StopMarked(axis) ? CallService(s.switchOff, axis) : 0; });
  }
  return 0;
}

int CFeatureHub::FollowRatioConflict(int axis, int numerator) {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  if (entry == nullptr) return 0;
  const int card = entry->GetCardNumber();
  const GearService gear = gear_.Installed();
  const HandwheelService handwheel = handwheel_.Installed();
  for (int other = 1; other <= kAxes; ++other) {
    const AxisMapEntry* e = theCardSystem.AxisEntry(other);
    if (other == axis || e == nullptr || e->GetCardNumber() != card) continue;
    for (const int n : {CallService(gear.numeratorOn, other), CallService(handwheel.numeratorOn, other)}) {
      if (n != 0 && n != numerator) return 1;
    }
  }
  return 0;
}

CFeatureHub::FollowerLocks CFeatureHub::LockFollowers() {
  return {std::unique_lock<std::recursive_mutex>(gear_.Lock()), std::unique_lock<std::recursive_mutex>(handwheel_.Lock())};
}

double CFeatureHub::TangentLastAngle() {
  return tangent_.With([](const TangentService& s) { return s.lastAngle != nullptr ? s.lastAngle() : 0.0; });
}

// --- Single-register writes ---------------------------------------------------------------------

int CFeatureHub::WriteCardRegister(int card, int offset, int32_t value, uint32_t mask) {
  const int index = HubCardIndex(offset);
  if (card < 1 || card > kCards || index == CCardRegisterSet::kNoRegister) return -1;
  std::lock_guard<std::mutex> hold(writeLock_);
  return theCardSystem.Engine().WriteCardSet(card, SingleRegister(cardShadows_[card - 1], index, value, mask));
}

int CFeatureHub::WriteAxisRegister(int axis, int offset, int32_t value, uint32_t mask) {
  const int index = HubAxisIndex(offset);
  if (axis < 1 || axis > kAxes || index == CAxisRegisterSet::kNoRegister) return -1;
  std::lock_guard<std::mutex> hold(writeLock_);
  return theCardSystem.Engine().WriteAxisSet(axis, SingleRegister(axisShadows_[axis - 1], index, value, mask));
}
