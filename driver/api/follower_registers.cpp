// What the gear and handwheel followers share: ratio, speed, acceleration and the hub writes.
#include "api/follower_registers.h"

#include <memory>

#include "api/export_frame.h"
#include "api/feature_hub.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace follow {

// An unmapped axis gives card 0, which the hub's card write refuses, so nothing is written for it.
int CardOf(int axis) {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  return entry != nullptr ? entry->GetCardNumber() : 0;
}

int ChannelOf(int axis) {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  return entry != nullptr ? entry->GetChannel() : 0;
}

// A mask of 0 writes the whole register, not nothing. The hub's result is dropped, so callers do
// not learn of a refused card or offset.
void WriteCardBits(int card, int offset, uint32_t value, uint32_t mask) {
  theCardSystem.Hub().WriteCardRegister(card, offset, static_cast<int32_t>(value), mask);
}

void WriteAxisBits(int axis, int offset, uint32_t value, uint32_t mask) {
  theCardSystem.Hub().WriteAxisRegister(axis, offset, static_cast<int32_t>(value), mask);
}

// A numerator of 2500 over 1000 makes 2.5. Both registers belong to the card, so a new ratio
// reaches every axis following on it.
void WriteRatio(int card, int numerator) {
  WriteCardBits(card, CARD_REG_GEAR_NUMERATOR, static_cast<uint32_t>(numerator), 0);
  WriteCardBits(card, CARD_REG_GEAR_DENOMINATOR, static_cast<uint32_t>(kDenominator), 0);
}

// The node is freed on return, after Execute has run; -1 also stands for a node that could not be
// built.
int SendSpeed(int axis, double speed) {
  // Double 2 names the speed the range is built for, so no SET_MAXSPEED overwrites the user's.
  std::unique_ptr<CCommandNode> node(BuildCommandNode(SET_DRIVE_SPEED, {.ints = {axis}, .doubles = {speed, kRangeSpeed}}));
  if (!node) return -1;
  return theCardSystem.Engine().Execute(node.get());
}

void WriteFollowAccel(int axis) {
  WriteAxisBits(axis, AXIS_REG_ACCEL, static_cast<uint32_t>(kFollowAccel), 0);
  WriteAxisBits(axis, AXIS_REG_DECEL, static_cast<uint32_t>(kFollowAccel), 0);
}

// SetModeOf calls this before the switch-on, and also when mode 1 is repeated on an axis that
// already follows.
void ClearStopMarks(int axis) {
  CCardController& controller = theCardSystem.Controller();
  controller.SetStatusBit(axis, STATE_SUDDEN_STOP, 0);
  controller.SetStatusBit(axis, STATE_DECEL_STOP, 0);
  controller.SetStatusBit(axis, STATE_PAUSED, 0);
}

}  // namespace follow
