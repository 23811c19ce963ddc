// The in-position correction's pass: settling, the encoder comparison and the correction moves.
#include "api/in_position_corrector.h"

#include <algorithm>
#include <cstdlib>

#include "api/command_node.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/register_map.h"
#include "card/saturating.h"
#include "kvt_codes.h"

constinit CInPositionCorrector theInPositionCorrector;

namespace {

// AXIS_REG_DONE_SOURCE bits of the card's hardware limit stops.
constexpr int kDonePositiveLimit = 2;
constexpr int kDoneNegativeLimit = 3;

CCardController& Controller() { return theCardSystem.Controller(); }

bool Has(uint32_t word, int bit) { return (word & BitOf(bit)) != 0; }

uint32_t StatusWord(int axis) {
  int w = 0;
  Controller().GetStatusWord(axis, &w);
  return static_cast<uint32_t>(w);
}

bool ReadEncoder(int axis, int32_t* counts) {
  int v = 0;
  if (Controller().GetEncoder(axis, &v) != 0) return false;
  *counts = v;
  return true;
}

// Counts between two readings of the 32-bit counter, which may have wrapped.
int32_t CountsBetween(int32_t from, int32_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// The card stopped the axis's latest move at a hardware limit (done source bit 2 or 3); a failed
// read counts as no limit.
bool HardLimitStop(int axis) {
  int source = 0;
  if (Controller().ReadAxisRegister(axis, AXIS_REG_DONE_SOURCE, &source) != 0) return false;
  const auto bits = static_cast<uint32_t>(source);
  return Has(bits, kDonePositiveLimit) || Has(bits, kDoneNegativeLimit);
}

// One CON_PMOVE of the axis by pulses (in user units on the node), run at once, then gone.
void SendCorrection(int axis, int32_t pulses) {
  CCommandNode node;
  node.SetCode(CON_PMOVE);
  node.AllocInts(1);
  node.SetInt(axis, 1);
  node.AllocDoubles(1);
  node.SetDouble(pulses * Controller().Units().GetUnit(axis), 1);
  theCardSystem.Engine().Execute(&node);
}

int ServiceSetEnable(int axis, int on) { return theInPositionCorrector.SetEnable(axis, on); }
int ServiceSetDeadBand(int axis, int32_t pulses) { return theInPositionCorrector.SetDeadBand(axis, pulses); }
int ServicePeriodicUpdate() { return theInPositionCorrector.PeriodicUpdate(); }
int ServiceIsActive(int axis) { return theInPositionCorrector.IsActive(axis); }
int ServiceCancel(int axis) { return theInPositionCorrector.Cancel(axis); }
int ServiceHasWork(int axis) { return theInPositionCorrector.HasWork(axis); }

}  // namespace

int CInPositionCorrector::SetEnable(int axis, int on) {
  if (!ValidAxis(axis)) return -1;
  axes_[axis].enabled = on;
  anyEnabled_ = 0;
  for (int a = 1; a <= kAxes; ++a) anyEnabled_ = anyEnabled_ != 0 || axes_[a].enabled == 1 ? 1 : 0;
  return 0;
}

int CInPositionCorrector::SetDeadBand(int axis, int32_t pulses) {
  if (!ValidAxis(axis)) return -1;
  axes_[axis].deadBand = std::max(pulses, kMinDeadBand);
  return 0;
}

int CInPositionCorrector::IsActive(int axis) const {
  if (!ValidAxis(axis)) return 0;
  const AxisState& s = axes_[axis];
  const uint32_t status = StatusWord(axis);
  // A paused move waits for its resume, which must find the axis free.
  if (Has(status, STATE_PAUSED)) return 0;
  if (s.watching != 0) return 1;
  // A move over before the next tick has taken its check up is busy already: check_done never
  // reads 0 between its end and its check.
  return s.enabled == 1 && Has(status, STATE_POINT_MOVE) && Controller().MoveEncoderStartPending(axis) ? 1 : 0;
}

int CInPositionCorrector::HasWork(int axis) const {
  if (!ValidAxis(axis) || axes_[axis].enabled != 1) return 0;
  return axes_[axis].watching != 0 || Has(StatusWord(axis), STATE_POINT_MOVE) ? 1 : 0;
}

int CInPositionCorrector::Cancel(int axis) {
  if (!ValidAxis(axis)) return -1;
  AxisState& s = axes_[axis];
  s.watching = 0;
  s.limitHit = 0;
  s.retries = 0;
  s.sampleCount = 0;
  // The cancelled move is not taken up again by the next pass.
  Controller().SetStatusBit(axis, STATE_POINT_MOVE, 0);
  return 0;
}

void CInPositionCorrector::SetWatching(int axis, int v) {
  AxisState& s = axes_[axis];
  s.watching = v;
  if (v != 1) {
    Controller().SetStatusBit(axis, STATE_POINT_MOVE, 0);
    return;
  }
  int distance = 0;
  Controller().GetMoveDistance(axis, &distance);
  s.target = distance;
  // The count the engine read before the move started; read now only when it has none.
  int32_t start = 0;
  if (Controller().TakeMoveEncoderStart(axis, &start) || ReadEncoder(axis, &start)) s.encoderStart = start;
  s.sampleCount = 0;
}

int CInPositionCorrector::PeriodicUpdate() {
  if (anyEnabled_ == 0) return -1;
  const int total = std::min<int>(theCardSystem.GetAxisCount(), kAxes);
  bool any = false;
  for (int axis = 1; axis <= total; ++axis) {
    AxisState& s = axes_[axis];
    if (s.enabled != 1) {
      s.watching = 0;
      continue;
    }
    any = true;
    Check(axis);
  }
  if (!any) anyEnabled_ = 0;
  return 0;
}

void CInPositionCorrector::Check(int axis) {
  AxisState& s = axes_[axis];
  const uint32_t status = StatusWord(axis);
  if (Has(status, STATE_POINT_MOVE) && s.watching == 0) SetWatching(axis, 1);
  if (s.watching == 0) return;
  // A paused move is not finished: its remainder is the resume's.
  if (Controller().IsAxisDone(axis) != 1 || Has(status, STATE_PAUSED)) return;
  // The card's stop causes change only when the axis moves again, which nothing but a correction
  // does while it is checked: read once per settling window.
  const bool hardLimit = s.sampleCount == 0 && HardLimitStop(axis);
  const int soft = Controller().GetSoftLimitState(axis);
  s.limitHit = hardLimit || soft == 1 || soft == -1 ? 1 : 0;
  if (s.limitHit == 1) {
    // No correction against a limit; the point-move bit stays.
    s.watching = 0;
    s.limitHit = 0;
    s.retries = 0;
    s.sampleCount = 0;
    return;
  }
  if (s.sampleCount < kSettlingWindow) {
    int32_t counts = 0;
    if (!ReadEncoder(axis, &counts)) return;
    s.encoderNow = counts;
    if (s.sampleCount == 0) s.firstSample = counts;
    if (s.sampleCount == kSettlingWindow - 1) s.lastSample = counts;
    ++s.sampleCount;
    return;
  }
  if (std::abs(static_cast<int64_t>(CountsBetween(s.firstSample, s.lastSample))) > kSettlingTolerance) {
    s.sampleCount = 0;  // not settled: a new window from the next tick
    return;
  }
  Decide(axis);
}

void CInPositionCorrector::Decide(int axis) {
  AxisState& s = axes_[axis];
  int32_t counts = 0;
  if (!ReadEncoder(axis, &counts)) return;
  s.encoderNow = counts;
  const int32_t moved = Controller().Units().EncoderToPulses(axis, CountsBetween(s.encoderStart, s.encoderNow));
  const int32_t error = SaturateToInt32(static_cast<int64_t>(s.target) - moved);
  if (std::abs(static_cast<int64_t>(error)) <= s.deadBand || s.retries >= kMaxRetries) {
    SetWatching(axis, 0);
    s.retries = 0;
    s.sampleCount = 0;
    return;
  }
  ++s.retries;
  SendCorrection(axis, error);
  // Checked as a move of its own: the distance the engine recorded (backlash included) and the
  // count it read before the start.
  SetWatching(axis, 1);
}

InPositionService InPositionCorrectorService() {
  InPositionService service;
  service.setEnable = ServiceSetEnable;
  service.setDeadBand = ServiceSetDeadBand;
  service.periodicUpdate = ServicePeriodicUpdate;
  service.isActive = ServiceIsActive;
  service.cancel = ServiceCancel;
  service.hasWork = ServiceHasWork;
  return service;
}
