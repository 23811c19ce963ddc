// The motion interpreter: records, settings, the list controls and the block expanders.
#include "trajectory/motion_interpreter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "api/command_node.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/config_file.h"
#include "card/device_request.h"
#include "card/error_record.h"
#include "card/saturating.h"
#include "kvt_codes.h"
#include "trajectory/ramp_table_math.h"
#include "trajectory/slice_arithmetic.h"

namespace {

constexpr int kFifoAxes = 4;  // the FIFO packet covers axes 1-4 of card 1
constexpr double kDefaultConSpeed = 2000.0;
constexpr double kDefaultLowSpeed = 2000.0;
constexpr double kDefaultHighSpeed = 8000.0;
constexpr double kDefaultAccel = 80000.0;
constexpr double kRampSpeedStep = 0.1;  // default ramp: speed ratios 0.1 .. 1.0
constexpr double kRampAccelStep = 0.2;  // acceleration ratios 0.2 .. 1.0, 1.0 .. 0.2

bool ValidAxis(int axis) { return axis >= 1 && axis <= CMotionInterpreter::kAxes; }

// Only the exact value 1 turns zero slots on. ExpandSlice reads this once per slice, so a changed
// setting takes hold with the next slice.
bool RecordZeroDis() { return theSystemSettings.recordZeroDis == 1; }

// One engine command in the expander's node: code, ints and doubles, the marks given added.
void RunNode(CCommandNode& node, uint32_t code, std::initializer_list<int32_t> ints,
             std::initializer_list<double> doubles, uint32_t flags) {
  // The node runs before this returns, so whatever else a command needs, such as a slice kind or
  // route flags, must be put on the node before the call.
  node.SetCode(code);
  // When either allocation fails the command is not executed, and the caller gets no sign of it
  // because nothing is returned.
  if (node.AllocInts(static_cast<int>(ints.size())) != 1 || node.AllocDoubles(static_cast<int>(doubles.size())) != 1) {
    return;  // the node has recorded why
  }
  // Node parameters count from 1, not 0; the doubles start again at 1.
  int i = 1;
  for (int32_t v : ints) node.SetInt(v, i++);
  i = 1;
  for (double v : doubles) node.SetDouble(v, i++);
  if ((flags & NODE_LISTABLE) != 0) node.SetListMarks(NODE_LISTABLE);
  if ((flags & NODE_BUFFERED) != 0) node.SetBuffered(true);
  if ((flags & NODE_LOOKAHEAD) != 0) node.SetLookahead(true);
  theCardSystem.Engine().Execute(&node);
}

}  // namespace

CMotionInterpreter::CMotionInterpreter() { SetDefaults(); }

CMotionInterpreter::~CMotionInterpreter() = default;

void CMotionInterpreter::SetSeams(const HostPlannerSeams& seams) { seams_ = seams; }

void CMotionInterpreter::SetDefaults() {
  Settings& s = settings_;
  // A fresh Settings comes first, so fields the loop does not reach, such as the profile mode and
  // the S-curve mask, return to their initial values too. The seams are not settings and stay
  // connected.
  s = Settings{};
  for (int a = 0; a < kAxes; ++a) {
    s.axisConSpeed[a] = kDefaultConSpeed;
    s.axisLowSpeed[a] = kDefaultLowSpeed;
    s.axisHighSpeed[a] = kDefaultHighSpeed;
    s.axisAccel[a] = kDefaultAccel;
    s.axisDecel[a] = kDefaultAccel;
    double speed = 0.0;
    double accel = 0.0;
    for (int j = 0; j < kRampPoints; ++j) {
      speed += kRampSpeedStep;
      // Traced by index: 0 to 4 give 0.2, 0.4, 0.6, 0.8, 1.0; index 5 is set to 1.0 outright,
      // which also drops the rounding gathered so far; from 6 on the ratio falls again by 0.2, to
      // 0.8, 0.6 and so on.
      if (j < 5) {
        accel += kRampAccelStep;
      } else if (j > 5) {
        accel -= kRampAccelStep;
      } else {
        accel = 1.0;
      }
      s.rampSpeedRatio[a][j] = speed;
      s.rampAccelRatio[a][j] = accel;
    }
  }
  for (int a = 0; a < kAxes; ++a) {
    for (int j = 0; j < kRampPoints; ++j) rampPointDistance_[a][j] = 0.0;
  }
  abort_.store(0);
  decelStop_.store(0);
  pause_.store(0);
  resume_.store(0);
  lastResult_.store(0);
  planningStarted_ = 0;
  firstSlice_ = 0;
  drops_ = 0;
  segmentDrops_ = 0;
  ResetForCommand();
}

// --- Records ----------------------------------------------------------------------------------

void CMotionInterpreter::ResetForCommand() {
  // Clears what belongs to one command: the stop words, the current block and the progress of
  // arcs, S-curves and ramps. Settings stay, and so do pause_ and resume_, so a list paused before
  // this call is still paused after it.
  planningStarted_ = 0;
  abort_.store(0, std::memory_order_release);
  decelStop_.store(0, std::memory_order_release);
  // ClearSlots leaves the block's code, slice kind and profile as they were, so whoever fills the
  // block next must set those itself.
  currentBlock_.ClearSlots();
  for (int i = 0; i < kSlots; ++i) {
    remainingPulses_[i] = 0;
    pulseCarry_[i] = 0.0;
  }
  // A record a stop forgot is never continued by the next arc.
  arcStarted_ = 0;
  arcFinalPending_ = 0;
  arcMovedX_ = 0.0;
  arcMovedY_ = 0.0;
  fastArc_ = FastArcState{};
  fastArcContinues_ = false;
  arcDraining_ = false;
  // Nor an S-curve move: the next one loads and plans its axes.
  sCurveLoaded_ = 0;
  sCurvePaused_ = 0;
  rampHeldSlots_ = 0;
  for (double& w : rampSlotSpeed_) w = 0.0;
}

// The result is 0 when the record is consumed, 1 when it must be offered again later, and -1 on
// failure. lastResult_ holds 1 while the record is in work, so another thread reading it sees an
// unfinished record until the final store.
int CMotionInterpreter::Execute(ListRecord* record) {
  lastResult_.store(1, std::memory_order_release);
  int r = 1;
  if (record == nullptr) {
    r = -1;
  } else if ((record->routeFlags & ROUTE_LOOKAHEAD) != 0) {
    r = RunLookahead(record);
  } else if (seams_.contourSectionOpen != nullptr && seams_.contourSectionOpen() == 1 &&
             CMD_GROUP(record->code) == CMD_GROUP_SETTING) {
    // This test has to stand before the ring test. Inside a section the ring usually holds
    // segments, and a setting would otherwise be held back with the direct moves.
    r = RunSettingInSection(*record);
  } else if (seams_.ringHoldsSegments != nullptr && seams_.ringHoldsSegments() == 1) {
    // A direct record waits for the ring to empty. None comes inside a section: one that meets a
    // section without its end (an open_list emptied the queue) ends it, or it would wait for ever.
    if (seams_.endAbandonedSection != nullptr) seams_.endAbandonedSection();
    // The record waits even if the section was ended just now; a later call finds the ring empty
    // and runs it.
    r = 1;
  } else {
    r = RunDirect(record);
  }
  // Callers get only the three known results: a handler returning 5, for example, is reported as
  // -1.
  if (r != 0 && r != 1) r = -1;
  lastResult_.store(r, std::memory_order_release);
  return r;
}

int CMotionInterpreter::RunLookahead(ListRecord* record) {
  const bool ringEmpty = seams_.ringHoldsSegments == nullptr || seams_.ringHoldsSegments() != 1;
  // An abort drops the record whatever the ring holds; a decelerating stop drops it only once the
  // ring is empty, so that the motion already planned can ramp down first. The abort is used up
  // here, while decelStop_ stays set and meets the following lookahead records as well.
  if (abort_.load(std::memory_order_acquire) != 0 || (decelStop_.load(std::memory_order_acquire) != 0 && ringEmpty)) {
    abort_.store(0, std::memory_order_release);
    return 0;
  }
  // A decelerating stop builds nothing more: the record waits while the ring ramps down.
  if (decelStop_.load(std::memory_order_acquire) != 0) return 1;
  // Without a lookahead planner the section's records are consumed without motion.
  return seams_.executeLookahead != nullptr ? seams_.executeLookahead(record) : 0;
}

int CMotionInterpreter::RunSettingInSection(const ListRecord& record) {
  // A plain setting serves the direct moves after the section; they wait for the ring, the
  // setting need not. A position reset has no place inside a contour.
  if (record.code == RESET_POS) {
    // The error is recorded but the result is 0, so the list goes on without the reset.
    RaiseError(record.code, ERR_LOOKAHEAD_MOTION);
    return 0;
  }
  return ApplySetting(record);
}

int CMotionInterpreter::RunDirect(ListRecord* record) {
  // The full-FIFO test covers every group, settings included, so records keep their order: a
  // setting cannot run ahead of a move still waiting for room.
  if (theCardSystem.Controller().GetDriverFifoState() == kDriverFifoFull) return 1;
  switch (CMD_GROUP(record->code)) {
    case CMD_GROUP_MOTION:
      return RunMotion(record);
    case CMD_GROUP_SETTING:
      return ApplySetting(*record);
    case CMD_GROUP_CONTROL:
      return RunControl(*record);
    case CMD_GROUP_OUTPUT:
      return RunOutput(*record);
    default:
      return 0;
  }
}

// Returns 0 for a record that cannot be moved. For example, a two-axis code with axes 1 and 0
// gives 0, because one bad axis spoils the whole move.
int CMotionInterpreter::MoveAxisCount(const ListRecord& record) {
  const int n = static_cast<int>(CMD_AXIS_COUNT(record.code));
  if (n < 1 || n > kSlots) return 0;
  for (int i = 0; i < n; ++i) {
    if (!ValidAxis(record.ints[i])) return 0;
  }
  return n;
}

int CMotionInterpreter::GiveUp(const ListRecord& record) const {
  // The axis count may be the very thing that is wrong, so it is limited before the axes are read:
  // a count of 6 reports four axes, a count of 0 reports zeros.
  const int n = std::clamp(static_cast<int>(CMD_AXIS_COUNT(record.code)), 0, kSlots);
  RaiseError(record.code, ERR_PARAM,
             {n > 0 ? record.ints[0] : 0, n > 1 ? record.ints[1] : 0, n > 2 ? record.ints[2] : 0,
              n > 3 ? record.ints[3] : 0});
  return -1;
}

int CMotionInterpreter::RunMotion(ListRecord* record) {
  const uint32_t op = CMD_OPERATION(record->code);
  // The low four bits choose the kind of path and the rest the variant: an operation of 0x21 is
  // kind 1, variant 2.
  const uint32_t kind = op & 0x0Fu;
  const uint32_t variant = op >> 4;
  int r = -1;
  // Checked once for all planners: each slot in use names a valid axis, and arcs have exactly two.
  // A planner reached from here can use the axes as indexes.
  if (MoveAxisCount(*record) == 0 || (kind != CMD_MOVE_POINT && MoveAxisCount(*record) != 2)) return GiveUp(*record);
  switch (kind) {
    case CMD_MOVE_POINT:
      switch (variant) {
        case 0:
          r = PlanConPoint(record);
          break;
        case 2:
          r = PlanConLine(record);
          break;
        case 4:
          // The profile mode matters only for this variant; fast lines and arcs go to their own
          // planners whatever the mode. A mode that is neither S-curve nor custom ramp gets the
          // plain fast move.
          if (settings_.profileMode == PROFILE_S_CURVE) {
            r = PlanSCurvePoint(record);
          } else if (settings_.profileMode == PROFILE_CUSTOM_RAMP) {
            r = PlanRampPoint(record);
          } else {
            r = PlanFastPoint(record);
          }
          break;
        case 6:
          r = PlanFastLine(record);
          break;
        default:
          return GiveUp(*record);
      }
      break;
    case CMD_MOVE_ARC_CENTER:
      if (variant == 2) {
        r = PlanConArc(record);
      } else if (variant == 6) {
        r = PlanFastArc(record);
      } else {
        return GiveUp(*record);
      }
      break;
    case CMD_MOVE_ARC_FINAL:
      r = ConvertArcFinal(record);
      break;
    default:
      return GiveUp(*record);
  }
  return r;
}

// --- Settings, dwells, position resets and outputs --------------------------------------------

int CMotionInterpreter::ApplySetting(const ListRecord& r) {
  const int axis = r.ints[0];
  switch (r.code) {
    case SET_CONSPEED:
      SetConSpeed(axis, r.doubles[0]);
      return 0;
    case SET_PROFILE:
      SetProfile(axis, r.doubles[0], r.doubles[1], r.doubles[2]);
      return 0;
    case SET_VECTOR_CONSPEED:
      SetVectorConSpeed(r.doubles[0]);
      return 0;
    case SET_VECTOR_PROFILE:
      SetVectorProfile(r.doubles[0], r.doubles[1], r.doubles[2]);
      return 0;
    case SET_ELLIPSE_RATIO:
      settings_.ellipseRatio = r.doubles[0];
      return 0;
    case SET_ARC_PRECISION:
      settings_.arcPrecision = r.doubles[0];  // stored only: the host arcs do not use it
      return 0;
    case SET_S_CURVE:
      SetSCurve(r);
      return 0;
    case SET_S_SECTION:
      if (seams_.sCurveSetSections != nullptr) seams_.sCurveSetSections(axis, r.doubles[0], r.doubles[1]);
      return 0;
    case SET_RAMP:
      // The acceleration ratios come first, then the speed ratios. The record carries only
      // pointers, so both arrays must still exist when it runs; SetRamp copies them.
      SetRamp(axis, static_cast<const double*>(r.pointers[0]), static_cast<const double*>(r.pointers[1]));
      return 0;
    case RESET_POS:
      return ResetPosition(axis);
    default:
      return 0;
  }
}

void CMotionInterpreter::SetConSpeed(int axis, double speed) {
  if (ValidAxis(axis)) settings_.axisConSpeed[axis - 1] = speed;
}

void CMotionInterpreter::SetProfile(int axis, double low, double high, double accel) {
  if (!ValidAxis(axis)) return;
  settings_.axisLowSpeed[axis - 1] = low;
  settings_.axisHighSpeed[axis - 1] = high;
  // The command has one acceleration, which serves both the ramp up and the ramp down.
  settings_.axisAccel[axis - 1] = accel;
  settings_.axisDecel[axis - 1] = accel;
}

void CMotionInterpreter::SetVectorConSpeed(double speed) { settings_.vectorConSpeed = speed; }

void CMotionInterpreter::SetVectorProfile(double low, double high, double accel) {
  settings_.vectorLowSpeed = low;
  settings_.vectorHighSpeed = high;
  settings_.vectorAccel = accel;
  settings_.vectorDecel = accel;
}

void CMotionInterpreter::SetSCurve(const ListRecord& r) {
  const int axis = r.ints[0];
  const int mode = r.ints[1];
  // One mode for every axis: the latest SET_S_CURVE wins, whatever its axis.
  settings_.profileMode = mode;
  // The seam is told before the axis check, so it also hears of axis numbers that the mask below
  // ignores.
  if (seams_.sCurveEnableAxis != nullptr) seams_.sCurveEnableAxis(axis, mode);
  if (!ValidAxis(axis)) return;
  // Axis 3 has bit 1 << 2 = 4. Modes other than 0 and 1 leave the mask unchanged.
  const int32_t bit = int32_t{1} << (axis - 1);
  if (mode == 0) settings_.sCurveAxisMask &= ~bit;
  if (mode == 1) settings_.sCurveAxisMask |= bit;
}

void CMotionInterpreter::SetRamp(int axis, const double* accelRatios, const double* speedRatios) {
  // If either table is missing neither is changed, so the two always belong together.
  if (!ValidAxis(axis) || accelRatios == nullptr || speedRatios == nullptr) return;
  for (int j = 0; j < kRampPoints; ++j) {
    settings_.rampAccelRatio[axis - 1][j] = accelRatios[j];
    settings_.rampSpeedRatio[axis - 1][j] = speedRatios[j];
  }
}

int CMotionInterpreter::ResetPosition(int axis) {
  if (!ValidAxis(axis)) return 0;
  const CCardController& controller = theCardSystem.Controller();
  // The reset is sent unbuffered and would overtake motion still queued, so it waits until the
  // FIFO is idle and the axis has finished.
  if (controller.IsFifoBusy() != 0 || controller.IsAxisDone(axis) == 0) return 1;
  currentBlock_.axis[0] = axis;
  currentBlock_.code = RESET_POS;
  currentBlock_.sliceKind = SLICE_DIRECT;
  ExpandBlock(currentBlock_);
  return 0;
}

int CMotionInterpreter::RunControl(const ListRecord& r) {
  if (r.code != DELAY_TIME) return 0;
  CCardController& controller = theCardSystem.Controller();
  // The dwell starts only after the queued motion has ended; otherwise its ticks would run down
  // while the axes still move.
  if (controller.IsFifoBusy() != 0 || controller.IsListAxisMoving() == 1) return 1;
  // A negative dwell would never count down.
  controller.SetDelayTicks(r.ints[0] > 0 ? r.ints[0] : 0);
  return 0;
}

int CMotionInterpreter::RunOutput(const ListRecord& r) {
  if (r.code != OUTPORT_BYTE && r.code != OUTPORT_BIT) return 0;
  currentBlock_.axis[0] = r.ints[0];
  // The port values travel as doubles in the block, which hold any 32-bit integer exactly;
  // ExpandOutput turns them back. No wait is needed, because outputs are buffered behind the
  // slices sent before them.
  currentBlock_.value[0] = r.ints[1];
  currentBlock_.value[1] = r.ints[2];
  currentBlock_.code = r.code;
  currentBlock_.sliceKind = SLICE_DIRECT;
  ExpandBlock(currentBlock_);
  return 0;
}

// --- List controls ----------------------------------------------------------------------------

void CMotionInterpreter::Pause() { pause_.store(1, std::memory_order_release); }

void CMotionInterpreter::Resume() {
  // A resume without a pause is ignored. If it were kept, it would end the next pause as soon as
  // that began.
  if (pause_.load(std::memory_order_acquire) == 0) return;
  resume_.store(1, std::memory_order_release);
}

void CMotionInterpreter::DecelStop() {
  // The stop is set before the pause is cleared, so PauseOrStop stays true throughout when a
  // paused list is stopped; the other order would leave a moment in which the list could move on.
  decelStop_.store(1, std::memory_order_release);
  EndListPause();
}

void CMotionInterpreter::Abort() {
  // PauseOrStop does not report an abort, so code that must react to one has to read abort_
  // itself.
  abort_.store(1, std::memory_order_release);
  EndListPause();
}

void CMotionInterpreter::EndListPause() {
  pause_.store(0, std::memory_order_release);
  resume_.store(0, std::memory_order_release);
}

bool CMotionInterpreter::PauseOrStop() const {
  return pause_.load(std::memory_order_acquire) != 0 || decelStop_.load(std::memory_order_acquire) != 0;
}

// Hands out each resume once: true means that the request has been taken and the pause ended by
// this call.
bool CMotionInterpreter::TakeResume() {
  if (resume_.load(std::memory_order_acquire) == 0) return false;
  resume_.store(0, std::memory_order_release);
  pause_.store(0, std::memory_order_release);
  return true;
}

// --- Slice factor, units, ramps ---------------------------------------------------------------

double CMotionInterpreter::SliceFactor(const ListRecord* record, int mode) const {
  double g = 0.0;
  switch (mode) {
    case kSliceVectorCon:
      g = settings_.vectorConSpeed;
      break;
    case kSliceVectorHigh:
      g = settings_.vectorHighSpeed;
      break;
    case kSliceAxisCon:
    case kSliceAxisHigh: {
      if (record == nullptr) return kFastSliceMs;
      const int n = std::clamp(static_cast<int>(CMD_AXIS_COUNT(record->code)), 0, kSlots);
      for (int i = 0; i < n; ++i) {
        const int axis = record->ints[i];
        // Axes that hardly move do not count: with distances 10 and 0.0005 at speeds 2000 and
        // 8000, g is 2000. The negated comparison also skips a distance that is not a number.
        if (!ValidAxis(axis) || !(std::fabs(record->doubles[i]) >= 0.001)) continue;
        const double v = mode == kSliceAxisCon ? settings_.axisConSpeed[axis - 1] : settings_.axisHighSpeed[axis - 1];
        g = std::max(g, v);
      }
      break;
    }
    default:
      return kFastSliceMs;
  }
  return NominalSliceMs(g);
}

double CMotionInterpreter::PulseEquivalent(int axis) { return theCardSystem.Controller().Units().GetUnit(axis); }

RampProfile CMotionInterpreter::AxisProfile(int axis) const {
  const int a = axis - 1;
  // The axis is not checked here, so callers must do it first, as RampDistance does.
  return RampProfile{settings_.axisLowSpeed[a], settings_.axisHighSpeed[a], settings_.axisAccel[a],
                     settings_.axisDecel[a]};
}

RampProfile CMotionInterpreter::VectorProfile() const {
  return RampProfile{settings_.vectorLowSpeed, settings_.vectorHighSpeed, settings_.vectorAccel,
                     settings_.vectorDecel};
}

double CMotionInterpreter::RampDistance(int axis) const {
  return ValidAxis(axis) ? ::RampDistance(AxisProfile(axis)) : 0.0;
}

double CMotionInterpreter::VectorRampDistance() {
  // Besides returning the whole ramp distance, this stores the acceleration part in
  // pathAccelDistance_, so the call changes state.
  pathAccelDistance_ = AccelDistance(VectorProfile());
  return ::RampDistance(VectorProfile());
}

double CMotionInterpreter::RampTableDistance(int axis) {
  if (!ValidAxis(axis)) return 0.0;
  // The same table serves for speeding up and slowing down, so the full distance is twice one walk
  // to the axis's high speed.
  return 2.0 * RampTableDistanceFor(axis, settings_.axisHighSpeed[axis - 1]);
}

double CMotionInterpreter::RampTableDistanceFor(int axis, double top) {
  if (!ValidAxis(axis)) return 0.0;
  const int a = axis - 1;
  const RampPoints table{settings_.rampAccelRatio[a], settings_.rampSpeedRatio[a],
                        std::clamp(settings_.rampPointCount, 0, kRampPoints)};
  // The top speed may lie below the axis's high speed. Each call overwrites this axis's stored
  // distances, so they describe the latest top speed asked for.
  const double s = RampWalkDistance(table, settings_.axisAccel[a], top, rampPointDistance_[a]);
  axisAccelDistance_[a] = s;
  axisDecelStart_[a] = s;
  return s;
}

// --- Block expansion --------------------------------------------------------------------------

bool CMotionInterpreter::ExpandOutput(const CMotionBlock& block, uint32_t bitFlags) {
  CCommandNode node;
  switch (block.code) {
    case OUTPORT_BYTE:
      RunNode(node, OUTPORT_BYTE, {block.axis[0], SaturatingTruncate(block.value[0])}, {},
              NODE_LISTABLE | NODE_BUFFERED);
      return true;
    case OUTPORT_BIT:
      RunNode(node, OUTPORT_BIT,
              {block.axis[0], SaturatingTruncate(block.value[0]), SaturatingTruncate(block.value[1])}, {},
              NODE_LISTABLE | NODE_BUFFERED | bitFlags);
      return true;
    default:
      return false;
  }
}

// Returns 0 only when a slice was dropped for having no pulse; everything else returns 1.
int CMotionInterpreter::ExpandBlock(const CMotionBlock& block) {
  switch (block.code) {
    case RESET_POS: {
      CCommandNode node;
      RunNode(node, RESET_POS, {block.axis[0]}, {}, 0);  // at once, not buffered
      return 1;
    }
    case CON_PMOVE:
    case CON_PMOVE2:
    case CON_PMOVE3:
    case CON_PMOVE4:
      return ExpandSlice(block, false);
    default:
      ExpandOutput(block, 0);
      return 1;
  }
}

int CMotionInterpreter::ExpandSegmentBlock(const CMotionBlock& block) {
  switch (block.code) {
    case CON_PMOVE:
    case CON_PMOVE2:
    case CON_PMOVE3:
    case CON_PMOVE4:
      return ExpandSlice(block, true);
    default:
      // Both low marker bits must be set: 3 and 7 give the lookahead mark, 1 and 2 do not.
      ExpandOutput(block, (block.listMarker & 3) == 3 ? NODE_LOOKAHEAD : 0);
      return 1;
  }
}

int CMotionInterpreter::ExpandSlice(const CMotionBlock& block, bool segment) {
  const bool keepZero = RecordZeroDis();
  bool active[kSlots] = {};
  bool anyPulse = false;
  uint32_t mask = 0;
  for (int i = 0; i < kSlots; ++i) {
    const int axis = block.axis[i];
    if (!ValidAxis(axis)) continue;
    // The pulse count only decides whether a slot is sent; the move command below still carries
    // the distance in user units.
    const int32_t p = PulsesOf(block.value[i], PulseEquivalent(axis));
    anyPulse = anyPulse || p != 0;
    active[i] = keepZero || p != 0;
    // Axes 1 and 3 give mask 1 + 4 = 5. An axis above 4 has no bit in the packet mask, yet still
    // gets its commands.
    if (active[i] && axis <= kFifoAxes) mask |= 1u << (axis - 1);
  }
  // Direct and segment slices count separately, so a dropped segment slice never slows a direct
  // one.
  int& drops = segment ? segmentDrops_ : drops_;
  // A slice none of whose slots rounds to a pulse is not sent; the next one makes up its time.
  if (!keepZero && !anyPulse) {
    ++drops;
    return 0;
  }
  CCommandEngine& engine = theCardSystem.Engine();
  // The packet is opened only after the drop test, so a dropped slice leaves no empty packet
  // behind.
  engine.BeginFifoPacket(mask, firstSlice_ == 1 ? 1 : 0);
  CCommandNode node;
  for (int i = 0; i < kSlots; ++i) {
    if (!active[i]) continue;
    const int axis = block.axis[i];
    // A direct slice following two dropped ones covers three slice times, so a speed of 30 is sent
    // as 30 / 3 = 10. Segment speeds are sent as planned.
    const double s = FiniteSpeed(segment ? block.speed[i] : block.speed[i] / (drops + 1));
    // Profile and speeds go out before the move that uses them, and are repeated for each slot
    // because each axis has its own speed.
    RunNode(node, C_SET_VECTOR_PROFILE, {}, {block.profile[0], block.profile[1], block.profile[2]},
            NODE_BUFFERED | (segment ? NODE_LOOKAHEAD : 0));
    RunNode(node, SET_MAXSPEED, {axis}, {s}, NODE_BUFFERED);
    RunNode(node, SET_CONSPEED, {axis}, {s}, NODE_BUFFERED);
    if (!segment) {
      node.SetSliceKind(block.sliceKind);
    } else if ((block.listMarker & 3) == 3) {
      node.SetRouteFlags(static_cast<uint8_t>(block.listMarker & 0xFF));
    }
    RunNode(node, CON_PMOVE, {axis}, {block.value[i]}, NODE_LISTABLE | NODE_BUFFERED);
  }
  // Cleared only after the loop, since every slot of the slice must be divided by the same count.
  drops = 0;
  return 1;
}
