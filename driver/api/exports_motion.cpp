// The motion exports: point, velocity and homing moves on one to four axes, lines, arcs by centre
// and to an end point, and the two position presets. Each runs the command frame: entry check,
// argument and state checks, the commanded-position table, one node submitted.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>

#include "KVT6430.h"
#include "api/export_frame.h"
#include "api/worker_steps.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/config_file.h"
#include "card/error_record.h"
#include "card/register_map.h"
#include "card/saturating.h"
#include "kvt_codes.h"

namespace {

using Ints = std::initializer_list<int32_t>;
using Doubles = std::initializer_list<double>;

// Below these magnitudes a line or an arc has nothing to do (user units, degrees).
constexpr double kZeroLineDistance = 0.001;
constexpr double kZeroArcAngle = 0.0001;
constexpr double kZeroArcOffset = 0.001;
constexpr double kZeroArcRadius = 0.001;
// The two axes of an end-point arc must have units this close.
constexpr double kArcUnitTolerance = 0.0001;
// A refused direction records at most the first four arguments.
constexpr size_t kRecordedParams = 4;
// Axes of one call.
constexpr int kMaxMoveAxes = 4;

CCardController& Controller() { return theCardSystem.Controller(); }

double UnitOf(int axis) { return Controller().Units().GetUnit(axis); }

int32_t Item(Ints list, size_t i) { return list.begin()[i]; }
double Item(Doubles list, size_t i) { return list.begin()[i]; }

// A distance or position the axis can carry out: finite, with a pulse count that fits in 32 bits.
// Otherwise ERR_PARAM is recorded with the axis and the value (truncated), and false.
bool AxisTakes(uint32_t code, int axis, double value) {
  if (std::isfinite(value) && FitsInt32AfterRounding(Controller().Units().UnitsToPulsesExact(axis, value))) return true;
  RaiseError(code, ERR_PARAM, {axis, SaturatingTruncate(value)});
  return false;
}

// AxisTakes for each axis with its value, in argument order.
bool AxesTake(uint32_t code, Ints axes, Doubles values) {
  for (size_t i = 0; i < axes.size(); ++i) {
    if (!AxisTakes(code, Item(axes, i), Item(values, i))) return false;
  }
  return true;
}

bool AllBelow(Doubles values, double limit) {
  for (const double v : values) {
    if (!(std::fabs(v) < limit)) return false;
  }
  return true;
}

// The axes a call is starting a move on, taken from the check that they are idle until the
// node has been submitted (the card then reads them moving): a second caller on one of them is
// refused as busy instead of restarting it.
class CAxisClaims {
 public:
  CAxisClaims() = default;
  CAxisClaims(const CAxisClaims&) = delete;
  CAxisClaims& operator=(const CAxisClaims&) = delete;
  ~CAxisClaims() {
    for (int i = 0; i < count_; ++i) Controller().ReleaseAxis(taken_[i]);
  }
  // Axis after axis; false (ERR_AXIS_BUSY recorded) at the first that another caller holds.
  bool Take(uint32_t code, Ints axes) {
    for (const int axis : axes) {
      if (count_ == kMaxMoveAxes || Controller().ClaimAxis(axis, code) != 1) return false;
      taken_[count_++] = axis;
    }
    return true;
  }

 private:
  int taken_[kMaxMoveAxes] = {};
  int count_ = 0;
};

// The move precondition of one axis, after the bookkeeping of a stop that has ended on it (which
// the worker would otherwise do on its next pass, after this move had started).
bool AxisMayMove(uint32_t code, int axis) {
  FinishAxisStop(axis);
  return Controller().CheckMoveAllowed(axis, code) == 1;
}

// The state checks of a point, line or arc axis, axis after axis: the move precondition, the
// distance limit (when there is a distance) and the point interlock. Each refusal has recorded
// its own error; the axes after it are not examined.
bool PointAxesMayMove(uint32_t code, Ints axes, const Doubles* distances) {
  CCardController& controller = Controller();
  for (size_t i = 0; i < axes.size(); ++i) {
    const int axis = Item(axes, i);
    if (!AxisMayMove(code, axis)) return false;
    if (distances != nullptr && controller.CheckDistanceLimit(axis, Item(*distances, i), code) != 1) return false;
    if (controller.CheckModeInterlock(axis, MOVE_CHECK_POINT, 1) == -1) return false;
  }
  return true;
}

void AdvancePositions(Ints axes, Doubles distances) {
  CPositionTable& table = theCardSystem.PositionTable();
  for (size_t i = 0; i < axes.size(); ++i) table.AddDistance(Item(axes, i), Item(distances, i), UnitOf(Item(axes, i)));
}

// Point moves and lines after their own first steps: checks, position table, node.
int SubmitAxisMoves(uint32_t code, Ints axes, Doubles distances) {
  if (!AxesTake(code, axes, distances)) return kRefused;
  CAxisClaims claims;
  if (!claims.Take(code, axes) || !PointAxesMayMove(code, axes, &distances)) return kRefused;
  AdvancePositions(axes, distances);
  return SubmitCommand(code, {.ints = axes, .doubles = distances, .listable = true});
}

int PointMove(uint32_t code, Ints axes, Doubles distances) {
  if (!EntryPassed(axes, code)) return kRefused;
  return SubmitAxisMoves(code, axes, distances);
}

int LineMove(uint32_t code, Ints axes, Doubles distances) {
  if (!EntryPassed(axes, code)) return kRefused;
  // A zero-length two-axis line goes through when the lookahead contour is to record it.
  const bool keepZeroLine = axes.size() == 2 && theSystemSettings.recordZeroDis != 0;
  if (!keepZeroLine && AllBelow(distances, kZeroLineDistance)) return 0;
  return SubmitAxisMoves(code, axes, distances);
}

// The direction of pair i must be 1 or -1; a refusal records the first arguments (axis and
// direction of a one-axis move, ch1, dir1, ch2, dir2 of a multi-axis one).
bool DirectionGiven(uint32_t code, Ints pairs, size_t i) {
  const int dir = Item(pairs, 2 * i + 1);
  if (dir == 1 || dir == -1) return true;
  if (pairs.size() >= kRecordedParams) {
    Refuse(code, ERR_PARAM, {Item(pairs, 0), Item(pairs, 1), Item(pairs, 2), Item(pairs, 3)});
  } else {
    Refuse(code, ERR_PARAM, {Item(pairs, 0), Item(pairs, 1)});
  }
  return false;
}

// axes are the pairs' axes, in order.
int VelocityMove(uint32_t code, Ints axes, Ints pairs) {
  if (!EntryPassed(axes, code)) return kRefused;
  CCardController& controller = Controller();
  CAxisClaims claims;
  if (!claims.Take(code, axes)) return kRefused;
  for (size_t i = 0; i < axes.size(); ++i) {
    const int axis = Item(axes, i);
    if (!AxisMayMove(code, axis)) return kRefused;
    if (!DirectionGiven(code, pairs, i)) return kRefused;
    if (controller.CheckModeInterlock(axis, MOVE_CHECK_VELOCITY, 1) == -1) return kRefused;
  }
  return SubmitCommand(code, {.ints = pairs});
}

// The axis already stands on its home switch: home mode 0 and the home input active. A mode
// register that cannot be read does not count as home mode 0.
bool StandsOnHome(int axis) {
  CCardController& controller = Controller();
  int mode = 0;
  if (controller.ReadAxisRegister(axis, AXIS_REG_MODE, &mode) != 0) return false;
  return (static_cast<uint32_t>(mode) & AXIS_MODE_HOME_MODE_MASK) == 0 && controller.CheckHome(axis) == 1;
}

// The homing bits this call took, so that a refusal can give them back.
class CHomingTake {
 public:
  // Takes the homing interlock axis after axis; on a refusal the axes taken before it are
  // released again: false.
  bool Take(Ints axes) {
    CCardController& controller = Controller();
    for (const int axis : axes) {
      int word = 0;
      controller.GetModeWord(axis, &word);
      const bool hadHoming = (static_cast<uint32_t>(word) & BitOf(MODE_HOMING)) != 0;
      if (controller.CheckModeInterlock(axis, MOVE_CHECK_HOMING, 1) == -1) {
        Release();
        return false;
      }
      if (!hadHoming) taken_[count_++] = axis;
    }
    return true;
  }
  void Release() {
    for (int i = 0; i < count_; ++i) Controller().CheckModeInterlock(taken_[i], MOVE_CHECK_HOMING, 0);
    count_ = 0;
  }

 private:
  int taken_[kMaxMoveAxes] = {};
  int count_ = 0;
};

// Every axis is checked before any homing interlock is taken, so a refusal leaves no homing mode
// behind; a node the command list refuses gives the taken modes back as well.
int HomingMove(uint32_t code, Ints axes, Ints pairs) {
  if (!EntryPassed(axes, code)) return kRefused;
  CAxisClaims claims;
  if (!claims.Take(code, axes)) return kRefused;
  for (size_t i = 0; i < axes.size(); ++i) {
    if (!AxisMayMove(code, Item(axes, i))) return kRefused;
    if (!DirectionGiven(code, pairs, i)) return kRefused;
  }
  // Only the one-axis moves look at the home switch first.
  if (axes.size() == 1 && StandsOnHome(Item(axes, 0))) return 0;
  CHomingTake homing;
  if (!homing.Take(axes)) return kRefused;
  const int result = SubmitCommand(code, {.ints = pairs});
  if (result != 0) homing.Release();
  return result;
}

int CardOf(int axis) {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  return entry != nullptr ? entry->GetCardNumber() : 0;
}

// Where an arc by centre ends relative to its start: the start vector (minus the centre offset)
// turned clockwise by the caller's angle in the plane of the first and second axis.
void ArcCentreEnd(double cen1, double cen2, double angleDegrees, double* d1, double* d2) {
  const double a = angleDegrees * std::numbers::pi / 180.0;
  const double x = -cen1;
  const double y = -cen2;
  *d1 = cen1 + std::cos(a) * x + std::sin(a) * y;
  *d2 = cen2 - std::sin(a) * x + std::cos(a) * y;
}

// arc_center and fast_arc_center: storedAngle is the angle the node carries.
int ArcByCentre(uint32_t code, int ch1, int ch2, double cen1, double cen2, double angle, double storedAngle) {
  if (!EntryPassed({ch1, ch2}, code)) return kRefused;
  if (std::fabs(angle) < kZeroArcAngle || AllBelow({cen1, cen2}, kZeroArcOffset)) return 0;
  if (!AxesTake(code, {ch1, ch2}, {cen1, cen2})) return kRefused;
  if (!std::isfinite(angle)) return Refuse(code, ERR_PARAM, {ch1, SaturatingTruncate(angle)});
  CAxisClaims claims;
  if (!claims.Take(code, {ch1, ch2}) || !PointAxesMayMove(code, {ch1, ch2}, nullptr)) return kRefused;
  if (CardOf(ch1) != CardOf(ch2)) {
    return Refuse(code, ERR_ARC_CARDS, {ch1, ch2, SaturatingTruncate(cen1), SaturatingTruncate(cen2)});
  }
  double d1 = 0.0;
  double d2 = 0.0;
  ArcCentreEnd(cen1, cen2, angle, &d1, &d2);
  AdvancePositions({ch1, ch2}, {d1, d2});
  return SubmitCommand(code, {.ints = {ch1, ch2}, .doubles = {cen1, cen2, storedAngle}, .listable = true});
}

int ArcToEnd(int ch1, int ch2, int dir, double fx, double fy, double r) {
  constexpr uint32_t code = ARC_FINAL;
  if (!EntryPassed({ch1, ch2}, code)) return kRefused;
  if (std::fabs(UnitOf(ch1) - UnitOf(ch2)) > kArcUnitTolerance) {
    return Refuse(code, ERR_ARC_UNITS, {ch1, ch2, dir, SaturatingTruncate(fx)});
  }
  if (r < 0.0 || (dir != 1 && dir != -1)) return Refuse(code, ERR_PARAM, {SaturatingTruncate(r), dir, 0, 0});
  if (!AxesTake(code, {ch1, ch2, ch1}, {fx, fy, r})) return kRefused;
  if (AllBelow({fx, fy}, kZeroArcOffset) || r < kZeroArcRadius) return 0;
  CAxisClaims claims;
  if (!claims.Take(code, {ch1, ch2}) || !PointAxesMayMove(code, {ch1, ch2}, nullptr)) return kRefused;
  if (CardOf(ch1) != CardOf(ch2)) return Refuse(code, ERR_ARC_CARDS, {ch1, ch2, dir, SaturatingTruncate(fx)});
  AdvancePositions({ch1, ch2}, {fx, fy});
  return SubmitCommand(code, {.ints = {ch1, ch2, dir}, .doubles = {fx, fy, r}, .listable = true});
}

// A position preset on an axis of a list that is still playing would change the position under
// the list's moves: ERR_AXIS (ch).
bool RefusedForPlayingList(uint32_t code, int ch) {
  if (Controller().IsListAxis(ch) != 1 || Controller().IsListActive() != 1) return false;
  Refuse(code, ERR_AXIS, {ch});
  return true;
}

}  // namespace

extern "C" {

// --- Point moves -------------------------------------------------------------------------------

int con_pmove(int ch, double step) {
  return Guarded(kRefused, [&] { return PointMove(CON_PMOVE, {ch}, {step}); });
}
int fast_pmove(int ch, double step) {
  return Guarded(kRefused, [&] { return PointMove(FAST_PMOVE, {ch}, {step}); });
}
int con_pmove2(int ch1, double step1, int ch2, double step2) {
  return Guarded(kRefused, [&] { return PointMove(CON_PMOVE2, {ch1, ch2}, {step1, step2}); });
}
int fast_pmove2(int ch1, double step1, int ch2, double step2) {
  return Guarded(kRefused, [&] { return PointMove(FAST_PMOVE2, {ch1, ch2}, {step1, step2}); });
}
int con_pmove3(int ch1, double step1, int ch2, double step2, int ch3, double step3) {
  return Guarded(kRefused, [&] { return PointMove(CON_PMOVE3, {ch1, ch2, ch3}, {step1, step2, step3}); });
}
int fast_pmove3(int ch1, double step1, int ch2, double step2, int ch3, double step3) {
  return Guarded(kRefused, [&] { return PointMove(FAST_PMOVE3, {ch1, ch2, ch3}, {step1, step2, step3}); });
}
int con_pmove4(int ch1, double step1, int ch2, double step2, int ch3, double step3, int ch4, double step4) {
  return Guarded(kRefused,
                 [&] { return PointMove(CON_PMOVE4, {ch1, ch2, ch3, ch4}, {step1, step2, step3, step4}); });
}
int fast_pmove4(int ch1, double step1, int ch2, double step2, int ch3, double step3, int ch4, double step4) {
  return Guarded(kRefused,
                 [&] { return PointMove(FAST_PMOVE4, {ch1, ch2, ch3, ch4}, {step1, step2, step3, step4}); });
}

// --- Velocity moves ----------------------------------------------------------------------------

int con_vmove(int ch, int dir) {
  return Guarded(kRefused, [&] { return VelocityMove(CON_VMOVE, {ch}, {ch, dir}); });
}
int fast_vmove(int ch, int dir) {
  return Guarded(kRefused, [&] { return VelocityMove(FAST_VMOVE, {ch}, {ch, dir}); });
}
int con_vmove2(int ch1, int dir1, int ch2, int dir2) {
  return Guarded(kRefused, [&] { return VelocityMove(CON_VMOVE2, {ch1, ch2}, {ch1, dir1, ch2, dir2}); });
}
int fast_vmove2(int ch1, int dir1, int ch2, int dir2) {
  return Guarded(kRefused, [&] { return VelocityMove(FAST_VMOVE2, {ch1, ch2}, {ch1, dir1, ch2, dir2}); });
}
int con_vmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3) {
  return Guarded(kRefused,
                 [&] { return VelocityMove(CON_VMOVE3, {ch1, ch2, ch3}, {ch1, dir1, ch2, dir2, ch3, dir3}); });
}
int fast_vmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3) {
  return Guarded(kRefused,
                 [&] { return VelocityMove(FAST_VMOVE3, {ch1, ch2, ch3}, {ch1, dir1, ch2, dir2, ch3, dir3}); });
}
int con_vmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4) {
  return Guarded(kRefused, [&] {
    return VelocityMove(CON_VMOVE4, {ch1, ch2, ch3, ch4}, {ch1, dir1, ch2, dir2, ch3, dir3, ch4, dir4});
  });
}
int fast_vmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4) {
  return Guarded(kRefused, [&] {
    return VelocityMove(FAST_VMOVE4, {ch1, ch2, ch3, ch4}, {ch1, dir1, ch2, dir2, ch3, dir3, ch4, dir4});
  });
}

// --- Homing moves ------------------------------------------------------------------------------

int con_hmove(int ch, int dir) {
  return Guarded(kRefused, [&] { return HomingMove(CON_HMOVE, {ch}, {ch, dir}); });
}
int fast_hmove(int ch, int dir) {
  return Guarded(kRefused, [&] { return HomingMove(FAST_HMOVE, {ch}, {ch, dir}); });
}
int con_hmove2(int ch1, int dir1, int ch2, int dir2) {
  return Guarded(kRefused, [&] { return HomingMove(CON_HMOVE2, {ch1, ch2}, {ch1, dir1, ch2, dir2}); });
}
int fast_hmove2(int ch1, int dir1, int ch2, int dir2) {
  return Guarded(kRefused, [&] { return HomingMove(FAST_HMOVE2, {ch1, ch2}, {ch1, dir1, ch2, dir2}); });
}
int con_hmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3) {
  return Guarded(kRefused,
                 [&] { return HomingMove(CON_HMOVE3, {ch1, ch2, ch3}, {ch1, dir1, ch2, dir2, ch3, dir3}); });
}
int fast_hmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3) {
  return Guarded(kRefused,
                 [&] { return HomingMove(FAST_HMOVE3, {ch1, ch2, ch3}, {ch1, dir1, ch2, dir2, ch3, dir3}); });
}
int con_hmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4) {
  return Guarded(kRefused, [&] {
    return HomingMove(CON_HMOVE4, {ch1, ch2, ch3, ch4}, {ch1, dir1, ch2, dir2, ch3, dir3, ch4, dir4});
  });
}
int fast_hmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4) {
  return Guarded(kRefused, [&] {
    return HomingMove(FAST_HMOVE4, {ch1, ch2, ch3, ch4}, {ch1, dir1, ch2, dir2, ch3, dir3, ch4, dir4});
  });
}

// --- Lines -------------------------------------------------------------------------------------

int con_line2(int ch1, double pos1, int ch2, double pos2) {
  return Guarded(kRefused, [&] { return LineMove(CON_LINE2, {ch1, ch2}, {pos1, pos2}); });
}
int fast_line2(int ch1, double pos1, int ch2, double pos2) {
  return Guarded(kRefused, [&] { return LineMove(FAST_LINE2, {ch1, ch2}, {pos1, pos2}); });
}
int con_line3(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3) {
  return Guarded(kRefused, [&] { return LineMove(CON_LINE3, {ch1, ch2, ch3}, {pos1, pos2, pos3}); });
}
int fast_line3(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3) {
  return Guarded(kRefused, [&] { return LineMove(FAST_LINE3, {ch1, ch2, ch3}, {pos1, pos2, pos3}); });
}
int con_line4(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3, int ch4, double pos4) {
  return Guarded(kRefused, [&] { return LineMove(CON_LINE4, {ch1, ch2, ch3, ch4}, {pos1, pos2, pos3, pos4}); });
}
int fast_line4(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3, int ch4, double pos4) {
  return Guarded(kRefused, [&] { return LineMove(FAST_LINE4, {ch1, ch2, ch3, ch4}, {pos1, pos2, pos3, pos4}); });
}

// --- Arcs --------------------------------------------------------------------------------------

int arc_center(int ch1, int ch2, double cen1, double cen2, double angle) {
  return Guarded(kRefused, [&] { return ArcByCentre(ARC_CENTER, ch1, ch2, cen1, cen2, angle, -angle); });
}
int fast_arc_center(int ch1, int ch2, double cen1, double cen2, double angle) {
  return Guarded(kRefused, [&] { return ArcByCentre(FAST_ARC_CENTER, ch1, ch2, cen1, cen2, angle, angle); });
}
int arc_final(int ch1, int ch2, int dir, double fx, double fy, double r) {
  return Guarded(kRefused, [&] { return ArcToEnd(ch1, ch2, dir, fx, fy, r); });
}

// --- Position presets --------------------------------------------------------------------------

int set_abs_pos(int ch, double pos) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_ABS_POS)) return kRefused;
    if (!AxisTakes(SET_ABS_POS, ch, pos)) return kRefused;
    CAxisClaims claims;
    if (!claims.Take(SET_ABS_POS, {ch})) return kRefused;
    if (!AxisMayMove(SET_ABS_POS, ch) || RefusedForPlayingList(SET_ABS_POS, ch)) return kRefused;
    theCardSystem.PositionTable().SetPosition(ch, pos, UnitOf(ch));
    return SubmitCommand(SET_ABS_POS, {.ints = {ch}, .doubles = {pos}});
  });
}

int reset_pos(int ch) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, RESET_POS)) return kRefused;
    CAxisClaims claims;
    if (!claims.Take(RESET_POS, {ch})) return kRefused;
    if (!AxisMayMove(RESET_POS, ch)) return kRefused;
    // Recorded in an open list, the reset plays in its turn.
    if (Controller().IsListOpen() != 1 && RefusedForPlayingList(RESET_POS, ch)) return kRefused;
    theCardSystem.PositionTable().SetPosition(ch, 0.0, UnitOf(ch));
    return SubmitCommand(RESET_POS, {.ints = {ch}, .listable = true});
  });
}

}  // extern "C"
