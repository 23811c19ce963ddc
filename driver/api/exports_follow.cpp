// The following exports: the electronic gear (an axis on channel 1 follows its card's master
// input) and the handwheel (an axis follows its card's handwheel input).
//
// A card has one following ratio: an enable whose ratio differs from that of an axis already
// following on the card is refused. The check and the switch-on run under both followers'
// locks, so two enables on one card cannot both pass it.
#include "KVT6430.h"
#include "api/export_checks.h"
#include "api/export_frame.h"
#include "api/feature_hub.h"
#include "api/gear_follower.h"
#include "api/handwheel_follower.h"
#include "api/worker_steps.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"

namespace {

constexpr int kFollowChannel = 1;  // the gear's slave and master
constexpr double kMinGearRatio = 0.001;  // exclusive
constexpr double kMaxGearRatio = 100.0;

CCardController& Controller() { return theCardSystem.Controller(); }

bool IsSwitch(int mode) { return mode == 0 || mode == 1; }
bool IsMultiplier(int m) { return m == 1 || m == 10 || m == 100; }

int ChannelOf(int axis) {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  return axis >= 1 && axis <= theCardSystem.GetAxisCount() && entry != nullptr ? entry->GetChannel() : 0;
}

// The switch-on part every enable shares once its arguments have passed: the axis takes no
// list moves and is at rest, its card's ratio agrees, and the interlock takes the function.
// listParams: the parameters of the list-mode refusal; conflictParams: those of a ratio that
// differs from the card's.
template <class Submit>
int SwitchOn(uint32_t code, int axis, int numerator, std::initializer_list<int32_t> listParams,
             std::initializer_list<int32_t> conflictParams, Submit submit) {
  if (Controller().IsListAxis(axis) == 1) return Refuse(code, ERR_PARAM, listParams);
  // A stop that has ended on the axis is finished first (the worker would do it on its next
  // pass): a stopped follower is switched off, so this enable switches it on afresh.
  FinishAxisStop(axis);
  if (Controller().CheckMoveAllowed(axis, code) != 1) return kRefused;
  CFeatureHub& hub = theCardSystem.Hub();
  const CFeatureHub::FollowerLocks hold = hub.LockFollowers();
  if (hub.FollowRatioConflict(axis, numerator) != 0) return Refuse(code, ERR_MODE_CONFLICT, conflictParams);
  if (Controller().CheckModeInterlock(axis, code, 1) != 0) return kRefused;
  return submit();
}

// Switching off always works once the axis and the mode are right: a following axis reads as
// moving, and a switch-off may carry any ratio.
template <class Submit>
int SwitchOff(uint32_t code, int axis, Submit submit) {
  const CFeatureHub::FollowerLocks hold = theCardSystem.Hub().LockFollowers();
  Controller().CheckModeInterlock(axis, code, 0);
  return submit();
}

}  // namespace

extern "C" {

int enable_gear(int slave, int master, double ratio, int mode) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({slave}, ENABLE_GEAR)) return kRefused;
    const int32_t r = ErrorParam(ratio);
    if (ChannelOf(slave) != kFollowChannel) return Refuse(ENABLE_GEAR, ERR_AXIS, {slave, master, r, mode});
    if (ChannelOf(master) != kFollowChannel) return Refuse(ENABLE_GEAR, ERR_AXIS, {slave, master, r, mode});
    if (!IsSwitch(mode)) return Refuse(ENABLE_GEAR, ERR_PARAM, {slave, master, r, mode});
    const auto submit = [=] { return SubmitCommand(ENABLE_GEAR, {.ints = {slave, master, mode}, .doubles = {ratio}}); };
    if (mode == 0) return SwitchOff(ENABLE_GEAR, slave, submit);
    if (!(FiniteAbove(ratio, kMinGearRatio) && ratio <= kMaxGearRatio)) {
      return Refuse(ENABLE_GEAR, ERR_PARAM, {slave, master, ErrorParam(-ratio), mode});
    }
    return SwitchOn(ENABLE_GEAR, slave, CGearFollower::Numerator(ratio), {slave, 0, 0, 0}, {slave, master, r, mode},
                    submit);
  });
}

int enable_handwheel(long ch, int mul, int mode) {
  return Guarded(kRefused, [=] {
    const int axis = AxisArg(ch);
    if (!EntryPassed({axis}, ENABLE_HANDWHEEL)) return kRefused;
    if (!IsMultiplier(mul) || !IsSwitch(mode)) return Refuse(ENABLE_HANDWHEEL, ERR_PARAM, {axis, mul, mode});
    const auto submit = [=] { return SubmitCommand(ENABLE_HANDWHEEL, {.ints = {axis, mul, mode}}); };
    if (mode == 0) return SwitchOff(ENABLE_HANDWHEEL, axis, submit);
    return SwitchOn(ENABLE_HANDWHEEL, axis, CHandwheelFollower::Numerator(mul), {axis, 0, 0}, {axis, mul, mode},
                    submit);
  });
}

}  // extern "C"
