// Command engine: the settings (parameter banks, on-the-fly speed and acceleration, mode bits,
// position compare, positions, backlash, watchdog, list opening) and the queries that read the
// banks back.
#include <cstdint>

#include "api/command_node.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/config_file.h"
#include "card/engine_speed.h"
#include "card/register_map.h"
#include "card/saturating.h"
#include "kvt_codes.h"

namespace {

// SET_VECTOR_PROFILE raises its start and high speeds to this (user units per second).
constexpr double kMinVectorProfileSpeed = 10.0;
// change_accel: the slowest acceleration it takes (pulses per second squared). Its count is
// card clocks per pulse per second of change, without the speed step of the range.
constexpr double kMinChangeAccel = 0.02;
constexpr double kChangeAccelStep = 1.0;
// One millisecond of the 33.3 MHz card clock.
constexpr int64_t kClocksPerMillisecond = 33300;

// AXIS_REG_MODE bits of the settings.
constexpr uint32_t kModeOutputPulseForm = 1u << 7;  // SET_OUTMODE: clear for mode 1
constexpr uint32_t kModeCompareAbsolute = 1u << 14;  // SET_POSCMP_SOURCE 1
constexpr int kHomeModeShift = 22;
// CARD_REG_CONTROL watchdog bits.
constexpr uint32_t kControlWatchdogBits = (1u << CONTROL_WATCHDOG_BIT) | (1u << (CONTROL_WATCHDOG_BIT + 1));

// Written as v >= lo so that a NaN, which fails every comparison, takes the lower bound; v < lo
// would let it through.
double AtLeast(double v, double lo) { return v >= lo ? v : lo; }  // NaN becomes lo

// Bank 1 holds the parameters of buffered nodes and bank 0 those of direct ones. The motion
// handlers pick their bank by the same test, so a speed set in a list leaves direct moves alone.
int BankOf(const CCommandNode& node) { return node.IsBuffered() ? 1 : 0; }

uint32_t ModeBits(uint32_t mode, uint32_t bits, bool on) { return on ? mode | bits : mode & ~bits; }

// SET_HOME_MODE's value of mode bits 23-22; false for a mode that leaves them.
bool HomeModeField(int mode, uint32_t* field) {
  // The field is written only when the result is true, so callers must test the result before
  // using it.
  switch (mode) {
    case 0:
    case 2:
    case 3:
      *field = 0;
      return true;
    case 1:
      *field = 3;
      return true;
    case 4:
      *field = 1;
      return true;
    case 5:
      *field = 2;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Int 1 is read as axis and as card before the code is known, so a can be out of range here and
// each case that indexes an array must check first. The result is 1 for every code, also for a
// refused axis or card.
int CCommandEngine::ExecuteSetting(const CCommandNode& node) {
  const int bank = BankOf(node);
  const int axis = node.GetInt(1);
  const int card = node.GetInt(1);
  const double d1 = node.GetDouble(1);
  const double d2 = node.GetDouble(2);
  const double d3 = node.GetDouble(3);
  const int a = axis - 1;
  switch (node.GetCode()) {
    case SET_CONSPEED:
      SetConSpeed(axis, d1, bank);
      break;
    case SET_MAXSPEED:
      SetMaxSpeed(axis, d1, bank);
      break;
    case SET_PROFILE:
      SetProfile(axis, d1, d2, d3, bank);
      break;
    case SET_VECTOR_CONSPEED:
      SetVectorConSpeed(d1, bank);
      break;
    case SET_VECTOR_PROFILE:
      SetVectorProfile(AtLeast(d1, kMinVectorProfileSpeed), AtLeast(d2, kMinVectorProfileSpeed), d3, bank);
      break;
    case C_SET_VECTOR_PROFILE:
      // Lookahead nodes and the others feed separate profiles; neither call takes the bank.
      if (node.IsLookahead()) {
        SetLookaheadProfileA(d1, d2, d3);
      } else {
        SetLookaheadProfileB(d1, d2, d3);
      }
      break;
    case SET_DRIVE_SPEED:
      if (!ValidAxis(axis)) break;
      // The followers' speed in whole pulses. The range is built for double 2 when it is given
      // (the bank's maximum speed, which later moves use, stays), else for that maximum speed.
      if (d2 > 0.0) {
        // The range must come first: it sets speedStep_, which SetConSpeedCount uses to turn the
        // speed into a count.
        SetSpeedRange(axis, d2 / UnitOf(axis));
        SetConSpeedCount(axis, SaturatingTruncate(d1));
      } else {
        SetConSpeedRegisters(axis, false, SaturatingTruncate(d1), bank);
      }
      // SetConSpeedCount also changed the drive speed in the shadow, but that register is not in
      // this write.
      WriteAxisRegisters(axis, {kStartSpeedIndex, kRangeIndex});
      break;
    case CHANGE_SPEED:
      // Double 1 is in pulses per second, while the bank limits are in user units: with a unit of
      // 0.01, a start speed of 2 and a maximum of 100, ChangeSpeed holds it between 200 and 10000.
      if (ValidAxis(axis)) ChangeSpeed(axis, d1, bank);
      break;
    case CHANGE_ACCEL_CODE:
      if (ValidAxis(axis)) ChangeAccel(axis, d1);
      break;
    case SET_DIR: {
      if (!ValidAxis(axis)) break;
      const int dir = node.GetInt(2);
      uint32_t mode = ModeOf(axisSets_[a]);
      // Any other value leaves the bit, yet the register is still written. prevDir_ is not
      // touched, so the backlash logic does not take this for a turn.
      if (dir == -1 || dir == 1) mode = ModeBits(mode, AXIS_MODE_DIR_NEGATIVE, dir == -1);
      axisSets_[a].value[kModeIndex] = static_cast<int32_t>(mode);
      WriteModeRegister(axis, ModeWrite::Setting);
      break;
    }
    case SET_OUTMODE: {
      if (!ValidAxis(axis)) break;
      const uint32_t mode = ModeOf(axisSets_[a]);
      axisSets_[a].value[kModeIndex] = static_cast<int32_t>(ModeBits(mode, kModeOutputPulseForm, node.GetInt(2) != 1));
      outputLogic_[a] = node.GetInt(3);
      WriteModeRegister(axis, ModeWrite::Setting);
      break;
    }
    case SET_HOME_MODE: {
      if (!ValidAxis(axis)) break;
      uint32_t field = 0;
      uint32_t mode = ModeOf(axisSets_[a]);
      // Mode 1 gives field 3, which lands in the mode word as 0xC00000. An unlisted mode rewrites
      // the word as it stands.
      if (HomeModeField(node.GetInt(2), &field)) {
        mode = (mode & ~AXIS_MODE_HOME_MODE_MASK) | (field << kHomeModeShift);
      }
      axisSets_[a].value[kModeIndex] = static_cast<int32_t>(mode);
      WriteModeRegister(axis, ModeWrite::Setting);
      break;
    }
    case SET_POSCMP_SOURCE: {
      if (!ValidAxis(axis)) break;
      const int source = node.GetInt(2);
      uint32_t mode = ModeOf(axisSets_[a]);
      if (source == 0 || source == 1) {
        // The mode bit and compareSource_ must change together, because LoadCompareRegisters
        // chooses its formula by compareSource_.
        mode = ModeBits(mode, kModeCompareAbsolute, source == 1);
        compareSource_[a] = source;
      }
      axisSets_[a].value[kModeIndex] = static_cast<int32_t>(mode);
      WriteModeRegister(axis, ModeWrite::Setting);
      break;
    }
    case SET_IO_POS:
      // Loaded into the compare registers by the next move.
      if (!ValidAxis(axis)) break;
      compareLow_[a] = node.GetInt(2);
      // Widened before adding 1 so that the largest int does not overflow. Limits 100 and 200 are
      // kept as 100 and 201; a move of 1000 pulses then loads 799 and 900 with source 0, or 100
      // and 201 with source 1.
      compareHigh_[a] = static_cast<int64_t>(node.GetInt(3)) + 1;
      break;
    case SET_ABS_POS:
      if (!ValidAxis(axis)) break;
      axisSets_[a].value[kPositionIndex] = CCardSystem::RoundHalfAway(d1 / UnitOf(axis));
      WriteAxisRegisters(axis, {kPositionIndex});
      break;
    case RESET_POS:
      if (!ValidAxis(axis)) break;
      axisSets_[a].value[kPulsesIndex] = 0;
      axisSets_[a].value[kPositionIndex] = 0;
      axisSets_[a].value[kEncoderIndex] = 0;
      WriteAxisRegisters(axis, {kPulsesIndex, kPositionIndex, kEncoderIndex});
      break;
    case SET_BACKLASH:
      if (!ValidAxis(axis)) break;
      backlashPulses_[a] = units_.UnitsToPulses(axis, d1);
      // The contour setter hears of a new amount only until the first ordinary move arms the
      // backlash; later reversals read backlashPulses_ themselves.
      if (backlashState_[a] == kBacklashStarted) {
        if (ContourBacklashSetter set = contourBacklash_.load(std::memory_order_acquire)) {
          set(axis, backlashPulses_[a], theSystemSettings.backlashStep, 1);
        }
      }
      break;
    case START_BACKLASH:
      // The first non-lookahead move with pulses only arms the compensation, and later reversals
      // add to their count. With 20 backlash pulses, moves of 1000 and then -500 send 1000 and
      // 520.
      if (ValidAxis(axis)) backlashState_[a] = kBacklashStarted;
      break;
    case END_BACKLASH:
      if (!ValidAxis(axis)) break;
      // The amount in backlashPulses_ stays, so START_BACKLASH can take it up again.
      backlashState_[a] = kBacklashOff;
      if (ContourBacklashSetter set = contourBacklash_.load(std::memory_order_acquire)) set(axis, 0, 0, 0);
      break;
    case SET_WATCHDOG_TIME: {
      if (!ValidCard(card)) break;
      // The product is formed in 64 bits: 2000 ms gives 66600000 clocks, and from 64489 ms on the
      // result saturates.
      const int32_t clocks = SaturateToInt32(static_cast<int64_t>(node.GetInt(2)) * kClocksPerMillisecond);
      WriteCardRegister(card, CARD_INDEX_WATCHDOG_TIME, clocks);
      // Kept because RESET_WATCHDOG carries no time and writes this count again.
      watchdogTime_[card - 1] = clocks;
      break;
    }
    case RESET_WATCHDOG:
      if (ValidCard(card)) WriteCardRegister(card, CARD_INDEX_WATCHDOG_TIME, watchdogTime_[card - 1]);
      break;
    case START_WATCHDOG:
    case STOP_WATCHDOG:
      if (ValidCard(card)) WriteCardBits(card, CARD_INDEX_CONTROL, kControlWatchdogBits, node.GetCode() == START_WATCHDOG);
      break;
    case OPEN_LIST:
      EnableCardFifo(1);
      break;
    default:
      break;
  }
  return 1;
}

// The axis must be valid on entry. The fixed step makes the count independent of the range the
// last move chose. The bank's acceleration stays, so the next profiled move loads its own values
// over these.
void CCommandEngine::ChangeAccel(int axis, double pulsesPerSecond2) {
  const int a = axis - 1;
  const int32_t count = engine_speed::AccelCount(AtLeast(pulsesPerSecond2, kMinChangeAccel), kChangeAccelStep);
  axisSets_[a].value[kAccelIndex] = count;
  axisSets_[a].value[kDecelIndex] = count;
  WriteAxisRegisters(axis, {kAccelIndex, kDecelIndex});
}

int CCommandEngine::ExecuteQuery(CCommandNode& node) {
  const int bank = BankOf(node);
  const int axis = node.GetInt(1);
  double answer[3] = {};
  int count = 0;
  switch (node.GetCode()) {
    case GET_CONSPEED:
      answer[0] = GetConSpeed(axis, bank);
      count = 1;
      break;
    case GET_VECTOR_CONSPEED:
      answer[0] = GetVectorConSpeed(bank);
      count = 1;
      break;
    case GET_PROFILE:
      GetProfile(axis, &answer[0], &answer[1], &answer[2], bank);
      count = 3;
      break;
    case GET_VECTOR_PROFILE:
      GetVectorProfile(&answer[0], &answer[1], &answer[2], bank);
      count = 3;
      break;
    default:
      return 0;
  }
  // The inputs are read and the answers collected before this call. If it fails, nothing is stored
  // and the result is still 0, so the result does not tell whether an answer exists.
  if (node.AllocDoubles(count) != 1) return 0;
  for (int i = 0; i < count; ++i) node.SetDouble(answer[i], i + 1);
  return 0;
}
