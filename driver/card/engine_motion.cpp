// Command engine: dispatch by command group, and the motion commands with their speed
// conversion, direction and backlash handling, two write passes and move reports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/command_node.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/engine_speed.h"
#include "card/error_record.h"
#include "card/register_map.h"
#include "card/saturating.h"
#include "kvt_codes.h"

namespace {

constexpr uint32_t Bit(int index) { return 1u << index; }

// AXIS_REG_MODE bits of a move.
constexpr uint32_t kModeBit2 = 1u << 2;          // 0 for every move
constexpr uint32_t kModeContinuous = 1u << 4;    // no pulse count: velocity and homing moves
constexpr uint32_t kModeMove = 1u << 8;          // 1 for every move
constexpr uint32_t kModeProfiled = (1u << 9) | (1u << 10);  // with bit 1: a fast_ move
// AXIS_REG_DONE_SOURCE stop causes, cleared at every start.
constexpr uint32_t kDoneSourceCauses = 0xFFu;
// Pulse count of a move without one.
constexpr int32_t kContinuousPulses = 0x7FFFFFFF;

// CARD_REG_SIGNAL_CONFIG bits of channel 1 (the engine's kSignalBitsPerChannel apart).
constexpr int kElEnableBit = 9;
constexpr int kOrgEnableBit = 11;
// The channel-select bit exists for channels 1 and 2 only.
constexpr int kChannelSelectBits[2] = {2, 5};

// Card-side lines: an axis at or below kLineSlowSpeed raises the line so that its slowest moving
// axis runs at kLineMinSpeed (user units per second).
constexpr double kLineSlowSpeed = 0.00001;
constexpr double kLineMinSpeed = 0.02;
// A profiled line axis whose start speed is below kLineMinSpeed runs at its mean speed plus this.
constexpr double kLineConstantMargin = 0.01;

int64_t Magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// Raises v to lo and lowers it to hi (in that order); NaN becomes lo.
double RaiseThenLower(double v, double lo, double hi) {
  if (!(v >= lo)) v = lo;
  if (v > hi) v = hi;
  return v;
}

}  // namespace

// --- Dispatch ------------------------------------------------------------------------------------

int CCommandEngine::Execute(CCommandNode* node) {
  if (node == nullptr) return -1;
  EngineEntry entry(*this, node->IsBuffered() ? EngineEntry::Packets::MaySend : EngineEntry::Packets::None);
  const uint32_t group = CMD_GROUP(node->GetCode());
  const uint64_t failures = WriteFailures();
  switch (group) {
    case CMD_GROUP_MOTION: {
      const int result = ExecuteMotion(*node);
      return entry.Finish(WriteFailures() == failures ? result : -1);
    }
    case CMD_GROUP_SETTING:
      return entry.Finish(ExecuteSetting(*node));
    case CMD_GROUP_CONTROL: {
      const int result = ExecuteStop(*node);
      return entry.Finish(WriteFailures() == failures ? result : -1);
    }
    case CMD_GROUP_OUTPUT:
      return entry.Finish(ExecuteOutput(*node));
    case CMD_GROUP_CONFIG:
      return entry.Finish(ExecuteConfig(*node));
    case CMD_GROUP_QUERY:
      return entry.Finish(ExecuteQuery(*node));
    default:
      return entry.Finish(static_cast<int>(group));
  }
}

int CCommandEngine::ExecuteMotion(const CCommandNode& node) {
  switch (node.GetCode()) {
    case CON_PMOVE:
    case CON_PMOVE2:
    case CON_PMOVE3:
    case CON_PMOVE4:
      return PointMove(node, false);
    case FAST_PMOVE:
    case FAST_PMOVE2:
    case FAST_PMOVE3:
    case FAST_PMOVE4:
      return PointMove(node, true);
    case CON_VMOVE:
    case CON_VMOVE2:
    case CON_VMOVE3:
    case CON_VMOVE4:
      return ContinuousMove(node, REPORT_VELOCITY, false);
    case FAST_VMOVE:
    case FAST_VMOVE2:
    case FAST_VMOVE3:
    case FAST_VMOVE4:
      return ContinuousMove(node, REPORT_VELOCITY, true);
    case CON_HMOVE:
    case CON_HMOVE2:
    case CON_HMOVE3:
    case CON_HMOVE4:
      return ContinuousMove(node, REPORT_HOMING, false);
    case FAST_HMOVE:
    case FAST_HMOVE2:
    case FAST_HMOVE3:
    case FAST_HMOVE4:
      return ContinuousMove(node, REPORT_HOMING, true);
    case CON_LINE2:
    case CON_LINE3:
    case CON_LINE4:
      return ConLineMove(node);
    case FAST_LINE2:
    case FAST_LINE3:
    case FAST_LINE4:
      return FastLineMove(node);
    default:
      return -1;  // the arc codes among them: arcs are planned on the host
  }
}

bool CCommandEngine::ReadMoveAxes(const CCommandNode& node, bool pairs, int minCount, bool toFifo,
                                  MoveAxes* out) const {
  const uint32_t code = node.GetCode();
  const int count = static_cast<int>(CMD_AXIS_COUNT(code));
  if (count < minCount || count > AXIS_CHANNELS_PER_CARD) {
    RaiseError(code, ERR_PARAM, {count});
    return false;
  }
  out->count = count;
  for (int i = 0; i < count; ++i) {
    const int axis = node.GetInt(pairs ? 2 * i + 1 : i + 1);
    // The card FIFO serves the four axes of card 1 only.
    if (!ValidAxis(axis) || (toFifo && axis > AXIS_CHANNELS_PER_CARD)) {
      RaiseError(code, ERR_AXIS, {axis});
      return false;
    }
    for (int j = 0; j < i; ++j) {
      if (out->axis[j] == axis) {
        RaiseError(code, ERR_AXIS_TWICE, {axis});
        return false;
      }
    }
    out->axis[i] = axis;
    if (pairs) {
      out->dir[i] = node.GetInt(2 * i + 2);
    } else {
      out->distance[i] = node.GetDouble(i + 1);
    }
  }
  return true;
}

// --- Motion handlers -----------------------------------------------------------------------------

int CCommandEngine::PointMove(const CCommandNode& node, bool fast) {
  const bool buffered = node.IsBuffered();
  MoveAxes axes;
  if (!ReadMoveAxes(node, false, 1, buffered, &axes)) return -1;
  const int bank = buffered ? 1 : 0;
  for (int i = 0; i < axes.count; ++i) {
    const int axis = axes.axis[i];
    ClearAxisDirty(axis);
    const int32_t pulses = CCardSystem::RoundHalfAway(axes.distance[i] / UnitOf(axis));
    axisSets_[axis - 1].Set(kPulsesIndex, PrepareMoveMode(axis, pulses, fast, node.IsLookahead()));
    SetMoveSpeedRegisters(axis, fast, bank);
    FinishSetup(axis);
    StartAxis(axis);
  }
  if (buffered) {
    // The constant-speed form carries the node's marks into the packet.
    if (!fast) {
      lastSliceKind_ = node.GetSliceKind();
      lookaheadMark_ = node.IsLookahead() ? 1 : 0;
      tangentMark_ = node.IsTangent() ? 1 : 0;
    }
    return CommitBuffered(axes, node.GetCode());
  }
  for (int i = 0; i < axes.count; ++i) CommitFirstPass(axes.axis[i]);
  for (int i = 0; i < axes.count; ++i) {
    // Constant speed: nothing but the mode registers now, so the axes start as close together
    // as can be.
    RecordEncoderStart(axes.axis[i]);
    const uint64_t failures = WriteFailures();
    CommitSecondPass(axes.axis[i], !fast);
    // Only a start the card got is a move; the failed write's error is recorded.
    if (WriteFailures() == failures) ReportMove(axes.axis[i], REPORT_POINT, SignedPulses(axes.axis[i]), fast ? 1 : 0);
  }
  return 0;
}

int CCommandEngine::ContinuousMove(const CCommandNode& node, int type, bool fast) {
  const bool buffered = node.IsBuffered();
  // A profiled velocity move is always written at once; its bank still follows the node.
  const bool toFifo = buffered && !(fast && type == REPORT_VELOCITY);
  MoveAxes axes;
  if (!ReadMoveAxes(node, true, 1, toFifo, &axes)) return -1;
  const int bank = buffered ? 1 : 0;
  for (int i = 0; i < axes.count; ++i) {
    const int axis = axes.axis[i];
    ClearAxisDirty(axis);
    PrepareContinuousMode(axis, type, axes.dir[i], fast);
    axisSets_[axis - 1].Set(kPulsesIndex, kContinuousPulses);
    SetMoveSpeedRegisters(axis, fast, bank);
    FinishSetup(axis);
    StartAxis(axis);
    if (toFifo) ReportMove(axis, type, axes.dir[i], fast ? 1 : 0);
  }
  if (toFifo) return CommitBuffered(axes, node.GetCode());
  for (int i = 0; i < axes.count; ++i) CommitFirstPass(axes.axis[i]);
  for (int i = 0; i < axes.count; ++i) {
    const uint64_t failures = WriteFailures();
    CommitSecondPass(axes.axis[i], false);
    if (WriteFailures() == failures) ReportMove(axes.axis[i], type, axes.dir[i], fast ? 1 : 0);
  }
  return 0;
}

namespace {

// Speeds of the axes of a card-side line at path speed k per unit of path length: v_i = k |d_i|.
// When a moving axis would run at or below kLineSlowSpeed, the one factor that brings the
// slowest moving axis to kLineMinSpeed is taken instead of k, lowered as far as needed to keep
// every axis at or below its maximum speed and never below k: the axes stay in proportion.
void LineAxisSpeeds(int count, const double* distance, const double* maxSpeed, double k, double* speed) {
  bool slow = false;
  double shortest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < count; ++i) {
    const double d = std::fabs(distance[i]);
    speed[i] = std::fabs(k * distance[i]);
    if (d == 0.0) continue;
    if (!(speed[i] > kLineSlowSpeed)) slow = true;
    shortest = std::min(shortest, d);
  }
  if (!slow) return;
  double factor = kLineMinSpeed / shortest;
  for (int i = 0; i < count; ++i) {
    const double d = std::fabs(distance[i]);
    if (d != 0.0) factor = std::min(factor, maxSpeed[i] / d);
  }
  if (!(factor > k)) return;
  for (int i = 0; i < count; ++i) speed[i] = factor * std::fabs(distance[i]);
}

}  // namespace

int CCommandEngine::PrepareLine(const CCommandNode& node, bool fast, MoveAxes* out, int32_t* pulses,
                                double* sumOfSquares) {
  if (!ReadMoveAxes(node, false, 2, node.IsBuffered(), out)) return -1;
  const MoveAxes& axes = *out;
  int64_t total = 0;
  for (int i = 0; i < axes.count; ++i) {
    pulses[i] = CCardSystem::RoundHalfAway(axes.distance[i] / UnitOf(axes.axis[i]));
    total += Magnitude(pulses[i]);
  }
  // A line of no length touches neither the card nor the engine's state.
  if (total == 0) return 0;
  *sumOfSquares = 0.0;
  for (int i = 0; i < axes.count; ++i) {
    const int axis = axes.axis[i];
    ClearAxisDirty(axis);
    axisSets_[axis - 1].Set(kPulsesIndex, PrepareMoveMode(axis, pulses[i], fast, node.IsLookahead()));
    *sumOfSquares += axes.distance[i] * axes.distance[i];
  }
  return 1;
}

int CCommandEngine::ConLineMove(const CCommandNode& node) {
  MoveAxes axes;
  int32_t pulses[4] = {};
  double sum = 0.0;
  const int prepared = PrepareLine(node, false, &axes, pulses, &sum);
  if (prepared <= 0) return prepared;
  const bool buffered = node.IsBuffered();
  const int bank = buffered ? 1 : 0;
  double maxSpeed[4] = {};
  for (int i = 0; i < axes.count; ++i) maxSpeed[i] = maxSpeed_[axes.axis[i] - 1][bank];
  double speed[4] = {};
  LineAxisSpeeds(axes.count, axes.distance, maxSpeed, vectorConSpeed_[bank] / std::sqrt(sum), speed);
  for (int i = 0; i < axes.count; ++i) {
    const int axis = axes.axis[i];
    // Each axis gets the range of its own speed.
    SetConSpeedRegisters(axis, true, speed[i], bank);
    FinishSetup(axis);
    StartAxis(axis);
    if (!buffered) CommitFirstPass(axis);
  }
  for (int i = 0; i < axes.count; ++i) {
    const uint64_t failures = WriteFailures();
    if (!buffered) CommitSecondPass(axes.axis[i], false);
    if (WriteFailures() == failures) ReportMove(axes.axis[i], REPORT_LINE, SignedPulses(axes.axis[i]), 0);
  }
  return buffered ? CommitBuffered(axes, node.GetCode()) : 0;
}

int CCommandEngine::FastLineMove(const CCommandNode& node) {
  MoveAxes axes;
  int32_t pulses[4] = {};
  double sum = 0.0;
  const int prepared = PrepareLine(node, true, &axes, pulses, &sum);
  if (prepared <= 0) return prepared;
  const bool buffered = node.IsBuffered();
  const int bank = buffered ? 1 : 0;
  // The path profile shared out over the axes in proportion to their distances.
  const double length = std::sqrt(sum);
  double start[4] = {}, high[4] = {}, accel[4] = {};
  int longest = 0;
  for (int i = 0; i < axes.count; ++i) {
    if (std::fabs(axes.distance[i]) > std::fabs(axes.distance[longest])) longest = i;
    if (pulses[i] == 0) continue;
    const double ratio = axes.distance[i] / length;
    start[i] = std::fabs(vectorStart_[bank] * ratio);
    high[i] = std::fabs(vectorHigh_[bank] * ratio);
    accel[i] = std::fabs(vectorAccel_[bank] * ratio);
  }
  const double time = engine_speed::ProfileTime(std::fabs(axes.distance[longest]), start[longest], high[longest],
                                                accel[longest]);
  for (int i = 0; i < axes.count; ++i) {
    if (!(high[i] >= kLineMinSpeed)) {
      start[i] = high[i] = kLineMinSpeed;
    } else if (start[i] < kLineMinSpeed) {
      // Too slow to ramp: constant speed, ending with the longest axis.
      const bool timed = std::isfinite(time) && time > 0.0;
      start[i] = high[i] = timed ? std::fabs(axes.distance[i]) / time + kLineConstantMargin : high[i];
    }
  }
  for (int i = 0; i < axes.count; ++i) {
    const int axis = axes.axis[i];
    SetProfileRegisters(axis, true, start[i], high[i], accel[i], accel[i], bank);
    FinishSetup(axis);
    StartAxis(axis);
  }
  if (buffered) return CommitBuffered(axes, node.GetCode());
  for (int i = 0; i < axes.count; ++i) CommitFirstPass(axes.axis[i]);
  for (int i = 0; i < axes.count; ++i) {
    const uint64_t failures = WriteFailures();
    CommitSecondPass(axes.axis[i], false);
    if (WriteFailures() == failures) ReportMove(axes.axis[i], REPORT_LINE, SignedPulses(axes.axis[i]), 1);
  }
  return 0;
}

// --- Conversion and preparation ------------------------------------------------------------------

void CCommandEngine::SetSpeedRange(int axis, double pulsesPerSecond) {
  const engine_speed::SpeedRange r = engine_speed::SpeedRangeFor(pulsesPerSecond);
  speedStep_[axis - 1] = r.step;
  axisSets_[axis - 1].Set(kRangeIndex, r.range);
}

void CCommandEngine::SetConSpeedRegisters(int axis, bool rangeFromSpeed, double speed, int bank) {
  const int a = axis - 1;
  const double unit = UnitOf(axis);
  const double v = speed / unit;
  SetSpeedRange(axis, rangeFromSpeed ? v : maxSpeed_[a][bank] / unit);
  SetConSpeedCount(axis, speed);
}

void CCommandEngine::SetConSpeedCount(int axis, double speed) {
  const int a = axis - 1;
  const int32_t count = engine_speed::SpeedCount(speed / UnitOf(axis), speedStep_[a], engine_speed::kMinConSpeedCount);
  // A direct move writes the start speed only; a FIFO packet carries both.
  axisSets_[a].Set(kStartSpeedIndex, count);
  axisSets_[a].value[kDriveSpeedIndex] = count;
}

void CCommandEngine::SetProfileRegisters(int axis, bool rangeFromHigh, double start, double high, double accel,
                                         double decel, int bank) {
  const int a = axis - 1;
  const double unit = UnitOf(axis);
  SetSpeedRange(axis, rangeFromHigh ? high / unit : maxSpeed_[a][bank] / unit);
  const double step = engine_speed::UsableSpeedStep(speedStep_[a]);
  // At least one pulse per second squared.
  if (!(accel / unit >= 1.0)) accel = unit;
  if (!(decel / unit >= 1.0)) decel = unit;
  const int32_t startCount = engine_speed::SpeedCount(start / unit, step, engine_speed::kMinProfileSpeedCount);
  const int32_t highCount = engine_speed::SpeedCount(high / unit, step, engine_speed::kMinProfileSpeedCount);
  int32_t accelCount = engine_speed::kMinAccelCount;
  int32_t decelCount = engine_speed::kMinAccelCount;
  // A line axis whose start and high speeds are the same whole pulses runs without a ramp.
  if (!rangeFromHigh || SaturatingTruncate(start / unit) != SaturatingTruncate(high / unit)) {
    accelCount = engine_speed::AccelCount(accel / unit, step);
    decelCount = engine_speed::AccelCount(decel / unit, step);
  }
  CAxisRegisterSet& set = axisSets_[a];
  set.Set(kAccelIndex, accelCount);
  set.Set(kDecelIndex, decelCount);
  set.Set(kStartSpeedIndex, startCount);
  set.Set(kDriveSpeedIndex, highCount);
}

void CCommandEngine::SetMoveSpeedRegisters(int axis, bool fast, int bank) {
  const int a = axis - 1;
  if (fast) {
    SetProfileRegisters(axis, false, startSpeed_[a][bank], highSpeed_[a][bank], accel_[a][bank], accel_[a][bank], bank);
  } else {
    SetConSpeedRegisters(axis, false, conSpeed_[a][bank], bank);
  }
}

int32_t CCommandEngine::PrepareMoveMode(int axis, int32_t pulses, bool fast, bool lookahead) {
  const int a = axis - 1;
  CAxisRegisterSet& set = axisSets_[a];
  uint32_t mode = (ModeOf(set) & ~(AXIS_MODE_RUN | AXIS_MODE_DECEL_STOP | kModeContinuous)) | kModeMove;
  int64_t p = pulses;
  keepDirection_[a] = p == 0;
  if (p == 0) {
    // No pulses: the direction bit, the last direction and the backlash state stay as they are.
    curDir_[a] = prevDir_[a];
  } else {
    if (p < 0) {
      curDir_[a] = -1;
      p = -p;
      mode |= AXIS_MODE_DIR_NEGATIVE;
    } else {
      curDir_[a] = 1;
      mode &= ~AXIS_MODE_DIR_NEGATIVE;
    }
    // Lookahead nodes are contour segments: their turns carry no backlash.
    if (!lookahead) {
      if (backlashState_[a] == kBacklashStarted) {
        backlashState_[a] = kBacklashArmed;
      } else if (backlashState_[a] == kBacklashArmed && curDir_[a] != prevDir_[a]) {
        p += backlashPulses_[a];
      }
    }
  }
  if (fast) {
    mode = (mode | kModeProfiled | AXIS_MODE_PAUSE_DECELERATES) & ~kModeBit2;
    set.Set(kReg6Index, 0);
  } else {
    mode &= ~(AXIS_MODE_PAUSE_DECELERATES | kModeBit2 | kModeProfiled);
  }
  set.Set(kModeIndex, static_cast<int32_t>(mode));
  // The home input of the channel is off for the move.
  SetOrgEnable(axis, 0, 0);
  SetChannelSelectBit(axis, 0);
  return SaturateToInt32(std::max<int64_t>(p, 0));
}

void CCommandEngine::PrepareContinuousMode(int axis, int type, int dir, bool fast) {
  const int a = axis - 1;
  if (type == REPORT_HOMING) {
    if (orgEnabled_[a] == 1) {
      SetOrgEnable(axis, 1, 0);
      SetChannelSelectBit(axis, 1);
    } else {
      SetOrgEnable(axis, 0, 0);
    }
  } else {
    SetOrgEnable(axis, 0, 0);
    SetChannelSelectBit(axis, 0);
    // The limit input's enable as last configured.
    SetElEnable(axis, elEnabled_[a] == 1 ? 1 : 0);
  }
  CAxisRegisterSet& set = axisSets_[a];
  uint32_t mode = ModeOf(set) & ~(AXIS_MODE_RUN | AXIS_MODE_DECEL_STOP);
  if (dir == 1) {
    mode &= ~AXIS_MODE_DIR_NEGATIVE;
  } else {
    mode |= AXIS_MODE_DIR_NEGATIVE;
  }
  curDir_[a] = dir == 1 ? 1 : -1;
  keepDirection_[a] = false;
  if (fast) {
    set.Set(kReg6Index, 0);
    mode = (mode | AXIS_MODE_PAUSE_DECELERATES | kModeContinuous | kModeMove | kModeProfiled) & ~kModeBit2;
  } else {
    mode = (mode | kModeContinuous | kModeMove) & ~(AXIS_MODE_PAUSE_DECELERATES | kModeBit2 | kModeProfiled);
  }
  set.Set(kModeIndex, static_cast<int32_t>(mode));
}

void CCommandEngine::FinishSetup(int axis) {
  const int a = axis - 1;
  if (!keepDirection_[a]) prevDir_[a] = (ModeOf(axisSets_[a]) & AXIS_MODE_DIR_NEGATIVE) != 0 ? -1 : 1;
  LoadCompareRegisters(axis);
}

void CCommandEngine::LoadCompareRegisters(int axis) {
  const int a = axis - 1;
  CAxisRegisterSet& set = axisSets_[a];
  int64_t first = 0;
  int64_t second = 0;
  if (compareSource_[a] == 0) {
    // Counted back from the end of the move.
    const int64_t p = set.value[kPulsesIndex];
    first = p - compareHigh_[a];
    second = p - compareLow_[a];
  } else if (compareSource_[a] == 1) {
    first = compareLow_[a];
    second = compareHigh_[a];
  } else {
    return;
  }
  set.Set(kCompare1Index, SaturateToInt32(std::max<int64_t>(first, 0)));
  set.Set(kCompare2Index, SaturateToInt32(std::max<int64_t>(second, 0)));
}

void CCommandEngine::StartAxis(int axis) {
  CAxisRegisterSet& set = axisSets_[axis - 1];
  set.resumeEdge = 1;
  const uint32_t mode = (ModeOf(set) & ~(AXIS_MODE_RUN | AXIS_MODE_DECEL_STOP)) | AXIS_MODE_RUN;
  set.Set(kModeIndex, static_cast<int32_t>(mode));
  const uint32_t doneSource = static_cast<uint32_t>(set.value[kDoneSourceIndex]) & ~kDoneSourceCauses;
  set.Set(kDoneSourceIndex, static_cast<int32_t>(doneSource));
}

void CCommandEngine::ChangeSpeed(int axis, double pulsesPerSecond, int bank) {
  const int a = axis - 1;
  const double unit = UnitOf(axis);
  const double v = RaiseThenLower(pulsesPerSecond, startSpeed_[a][bank] / unit, maxSpeed_[a][bank] / unit);
  // Before any range conversion the step is 0, which counts as the smallest step.
  const int32_t count = engine_speed::SpeedCount(v, speedStep_[a], engine_speed::kMinProfileSpeedCount);
  axisSets_[a].value[kDriveSpeedIndex] = count;
  WriteAxisRegisters(axis, {kDriveSpeedIndex});
}

void CCommandEngine::RecordEncoderStart(int axis) {
  if (controller_ == nullptr) return;
  int mode = 0;
  if (controller_->GetModeWord(axis, &mode) != 0 || (static_cast<uint32_t>(mode) & BitOf(MODE_INPUT)) == 0) {
    controller_->SetMoveEncoderStart(axis, 0, false);
    return;
  }
  int counts = 0;
  const bool read = controller_->GetEncoder(axis, &counts) == 0;
  controller_->SetMoveEncoderStart(axis, counts, read);
}

void CCommandEngine::ReportMove(int axis, int type, int32_t value, int fast) {
  if (controller_ != nullptr) controller_->ReportMove(axis, type, value, fast);
}

void CCommandEngine::WriteSignalConfigBit(int card, int bit, int on) {
  WriteCardBits(card, CARD_INDEX_SIGNAL_CONFIG, Bit(bit), on != 0);
}

bool CCommandEngine::CardAndChannel(int axis, int* card, int* channel) {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  if (entry == nullptr) return false;
  *card = entry->GetCardNumber();
  *channel = entry->GetChannel();
  return *card >= 1 && *card <= kMaxCards && *channel >= 1 && *channel <= kChannelsPerCard;
}

void CCommandEngine::SetOrgEnable(int axis, int on, int remember) {
  if (remember == 1) orgEnabled_[axis - 1] = on != 0 ? 1 : 0;
  int card = 0, channel = 0;
  if (!CardAndChannel(axis, &card, &channel)) return;
  WriteSignalConfigBit(card, kSignalBitsPerChannel * (channel - 1) + kOrgEnableBit, on);
}

void CCommandEngine::SetElEnable(int axis, int on) {
  elEnabled_[axis - 1] = on != 0 ? 1 : 0;
  int card = 0, channel = 0;
  if (!CardAndChannel(axis, &card, &channel)) return;
  WriteSignalConfigBit(card, kSignalBitsPerChannel * (channel - 1) + kElEnableBit, on);
}

void CCommandEngine::SetChannelSelectBit(int axis, int on) {
  int card = 0, channel = 0;
  if (!CardAndChannel(axis, &card, &channel) || channel > 2) return;
  WriteSignalConfigBit(card, kChannelSelectBits[channel - 1], on);
}

// --- Commit --------------------------------------------------------------------------------------

void CCommandEngine::CommitFirstPass(int axis) {
  CAxisRegisterSet& set = axisSets_[axis - 1];
  set.dirty &= ~Bit(kModeIndex);
  const CAxisRegisterSet copy = set;
  WriteAxisRegistersNow(axis, copy);
}

void CCommandEngine::CommitSecondPass(int axis, bool modeOnly) {
  CAxisRegisterSet& set = axisSets_[axis - 1];
  // The stop causes went out in the first pass; clearing them again after the run bit rose
  // would lose a cause the card set at the start (a start against an active limit).
  set.dirty = modeOnly ? Bit(kModeIndex) : ((set.dirty | Bit(kModeIndex)) & ~Bit(kDoneSourceIndex));
  const CAxisRegisterSet copy = set;
  WriteAxisRegistersNow(axis, copy);
}

int CCommandEngine::CommitBuffered(const MoveAxes& axes, uint32_t code) {
  // Every axis was started in its shadow, also those a refused append leaves out.
  for (int i = 0; i < axes.count; ++i) axisSets_[axes.axis[i] - 1].resumeEdge = 0;
  for (int i = 0; i < axes.count; ++i) {
    const CAxisRegisterSet copy = axisSets_[axes.axis[i] - 1];
    // A refused append has recorded its error; the rest of the move would not fit either.
    if (Commit(axes.axis[i], copy, 1, code) != 0) return -1;
  }
  return 0;
}

int32_t CCommandEngine::SignedPulses(int axis) const {
  const CAxisRegisterSet& set = axisSets_[axis - 1];
  const int64_t pulses = set.value[kPulsesIndex];
  return SaturateToInt32((ModeOf(set) & AXIS_MODE_DIR_NEGATIVE) != 0 ? -pulses : pulses);
}
