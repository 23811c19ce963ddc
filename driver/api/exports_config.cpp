// The axis configuration exports: pulse output and direction, signal logic and enables, home
// mode, speeds and profiles of axes and paths, lookahead settings, on-the-fly speed and
// acceleration, units and encoder, backlash, ramp shapes and arc settings, command mode.
//
// Every double argument must be a finite number within its bound before anything changes: NaN
// and the infinities are refused like any value out of range.
#include <algorithm>
#include <limits>

#include "KVT6430.h"
#include "api/command_scheduler.h"
#include "api/export_checks.h"
#include "api/export_frame.h"
#include "api/home_mode_table.h"
#include "api/ramp_tables.h"
#include "card/axis_units.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"
#include "trajectory/ramp_table_math.h"

namespace {

// Axis speeds and accelerations are clamped in pulses (per second, per second squared) and
// stored in user units; path speeds are in pulses per second already.
constexpr double kMaxPulseSpeed = 2000000.0;
constexpr double kNoUpperLimit = std::numeric_limits<double>::infinity();
constexpr double kMinMaxSpeed = 81.91;     // set_maxspeed
constexpr double kMinConSpeed = 0.2;       // set_conspeed, change_speed
constexpr double kMinProfileSpeed = 10.0;  // set_profile and the path profiles
constexpr double kMinAccel = 20.0;         // profiles, c_set_max_accel, change_accel
constexpr double kMinVectorConSpeedArg = 0.0001;
constexpr double kMinVectorConSpeed = 1.0;
constexpr double kMinMultiple = 0.001;
constexpr double kMaxMultiple = 1.0;
constexpr double kMinUnit = 0.001;
constexpr double kEllipseRatioFloor = 0.0001;  // the ratio must lie above it
constexpr double kZeroArcPrecisionStored = 1.0;
constexpr int kMaxHomeMode = 5;
constexpr int kChannelHomeMode = 3;  // the only home mode channels 3 and 4 keep; others become 0
constexpr int kMaxSCurveMode = 2;
constexpr unsigned kMaxCmdMode = 3;

bool IsFlag(int v) { return v == 0 || v == 1; }

CCardController& Controller() { return theCardSystem.Controller(); }
CAxisUnits& Units() { return theCardSystem.Controller().Units(); }

// v in user units compared in pulses (v / unit) with lo..hi; outside them, the limit in user units.
double ClampInPulses(double v, double unit, double lo, double hi) {
  const double pulses = v / unit;
  if (pulses > hi) return hi * unit;
  if (pulses < lo) return lo * unit;
  return v;
}

double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The output and signal settings: one flag, 0 or 1, for the axis.
int SignalSetting(uint32_t code, int ch, int flag) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, code)) return kRefused;
    if (!IsFlag(flag)) return Refuse(code, ERR_PARAM, {ch, flag});
    return SubmitCommand(code, {.ints = {ch, flag}});
  });
}

// set_maxspeed and set_conspeed. The unit is positive, so speed and speed / unit share a sign.
int AxisSpeedSetting(uint32_t code, int ch, double speed, double lowPulses) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, code)) return kRefused;
    if (!FiniteAtLeast(speed, 0.0)) return Refuse(code, ERR_PROFILE, {ch, ErrorParam(speed)});
    const double stored = ClampInPulses(speed, Units().GetUnit(ch), lowPulses, kMaxPulseSpeed);
    return SubmitCommand(code, {.ints = {ch}, .doubles = {stored}, .listable = true});
  });
}

// set_vector_profile and c_set_vector_profile (path speeds in pulses per second).
int VectorProfileSetting(uint32_t code, double vl, double vh, double ad) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({1}, code)) return kRefused;
    if (!FiniteAtLeast(vl, 0.0) || !FiniteAtLeast(vh, 0.0) || !FiniteAtLeast(ad, 0.0) || vl > vh) {
      return Refuse(code, ERR_PROFILE, {ErrorParam(vl), ErrorParam(vh), ErrorParam(ad)});
    }
    return SubmitCommand(code, {.doubles = {Clamp(vl, kMinProfileSpeed, kMaxPulseSpeed),
                                            Clamp(vh, kMinProfileSpeed, kMaxPulseSpeed), std::max(ad, kMinAccel)},
                                .listable = true});
  });
}

// change_speed and change_accel: the value in pulses, raised to its minimum, for the running move.
int OnTheFlyChange(uint32_t code, int ch, double value, double minPulses) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, code)) return kRefused;
    if (!FiniteAtLeast(value, 0.0)) return Refuse(code, ERR_PARAM, {ch, ErrorParam(value)});
    const double pulses = std::max(Units().UnitsToPulsesExact(ch, value), minPulses);
    return SubmitCommand(code, {.ints = {ch}, .doubles = {pulses}});
  });
}

// set_steps_pr and set_enc_thread: a count above 0, stored by the axis units.
int EncoderScaleSetting(uint32_t code, int ch, int count, int (CAxisUnits::*store)(int, int32_t)) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, code)) return kRefused;
    if (count <= 0) return Refuse(code, ERR_PARAM, {ch, count});
    (Units().*store)(ch, count);
    return 0;
  });
}

// start_backlash and end_backlash.
int AxisCommand(uint32_t code, int ch) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, code)) return kRefused;
    return SubmitCommand(code, {.ints = {ch}});
  });
}

}  // namespace

extern "C" {

// --- Output, direction and input signals ---------------------------------------------------

int set_outmode(int ch, int mode, int outlogic) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_OUTMODE)) return kRefused;
    if (!IsFlag(mode) || !IsFlag(outlogic)) return Refuse(SET_OUTMODE, ERR_PARAM, {ch, mode, outlogic});
    return SubmitCommand(SET_OUTMODE, {.ints = {ch, mode, outlogic}});
  });
}

int set_dir(int ch, int dir) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_DIR)) return kRefused;
    if (Controller().CheckMoveAllowed(ch, SET_DIR) == 0) return kRefused;  // the axis must be idle
    if (dir != -1 && dir != 1) return Refuse(SET_DIR, ERR_PARAM, {ch, dir});
    return SubmitCommand(SET_DIR, {.ints = {ch, dir}});
  });
}

int enable_sd(int ch, int flag) { return SignalSetting(ENABLE_SD, ch, flag); }
int enable_el(int ch, int flag) { return SignalSetting(ENABLE_EL, ch, flag); }
int enable_org(int ch, int flag) { return SignalSetting(ENABLE_ORG, ch, flag); }
int enable_alm(int ch, int flag) { return SignalSetting(ENABLE_ALM, ch, flag); }
int set_sd_logic(int ch, int flag) { return SignalSetting(SET_SD_LOGIC, ch, flag); }
int set_el_logic(int ch, int flag) { return SignalSetting(SET_EL_LOGIC, ch, flag); }
int set_org_logic(int ch, int flag) { return SignalSetting(SET_ORG_LOGIC, ch, flag); }
int set_alm_logic(int ch, int flag) { return SignalSetting(SET_ALM_LOGIC, ch, flag); }

int set_home_mode(int ch, int home_mode) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_HOME_MODE)) return kRefused;
    if (home_mode < 0 || home_mode > kMaxHomeMode) return Refuse(SET_HOME_MODE, ERR_PARAM, {ch, home_mode});
    const int channel = theCardSystem.AxisEntry(ch)->GetChannel();  // the entry check passed ch
    int mode = home_mode;
    if ((channel == 3 || channel == 4) && mode != kChannelHomeMode) mode = 0;
    theHomeModeTable.Store(ch, mode);
    return SubmitCommand(SET_HOME_MODE, {.ints = {ch, mode}});  // on to the homing supervision
  });
}

// --- Speeds, profiles and lookahead settings -----------------------------------------------

int set_maxspeed(int ch, double speed) { return AxisSpeedSetting(SET_MAXSPEED, ch, speed, kMinMaxSpeed); }
int set_conspeed(int ch, double speed) { return AxisSpeedSetting(SET_CONSPEED, ch, speed, kMinConSpeed); }

int set_profile(int ch, double ls, double hs, double accel) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_PROFILE)) return kRefused;
    if (!FiniteAtLeast(ls, 0.0) || !FiniteAtLeast(hs, 0.0) || !FiniteAtLeast(accel, 0.0) || ls > hs) {
      return Refuse(SET_PROFILE, ERR_PROFILE, {ch, ErrorParam(ls), ErrorParam(hs), ErrorParam(accel)});
    }
    const double unit = Units().GetUnit(ch);
    const double start = ClampInPulses(ls, unit, kMinProfileSpeed, kMaxPulseSpeed);
    double high = ClampInPulses(hs, unit, kMinProfileSpeed, kMaxPulseSpeed);
    if (hs / unit < ls / unit) high = start;
    const double acceleration = ClampInPulses(accel, unit, kMinAccel, kNoUpperLimit);
    return SubmitCommand(SET_PROFILE, {.ints = {ch}, .doubles = {start, high, acceleration}, .listable = true});
  });
}

double get_conspeed(int ch) {
  return Guarded(kSpeedQueryFailed, [&] {
    if (!EntryPassed({ch}, GET_CONSPEED)) return kSpeedQueryFailed;
    return Controller().GetConSpeed(ch);
  });
}

int get_profile(int ch, double* ls, double* hs, double* accel) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, GET_PROFILE)) return kRefused;
    if (!OutParamGiven(ls, GET_PROFILE) || !OutParamGiven(hs, GET_PROFILE) || !OutParamGiven(accel, GET_PROFILE)) {
      return kRefused;
    }
    return Controller().GetProfile(ch, ls, hs, accel);  // -1, nothing written, without a query node
  });
}

int set_vector_conspeed(double conspeed) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({1}, SET_VECTOR_CONSPEED)) return kRefused;
    if (!FiniteAtLeast(conspeed, kMinVectorConSpeedArg)) {
      return Refuse(SET_VECTOR_CONSPEED, ERR_PROFILE, {ErrorParam(conspeed)});
    }
    return SubmitCommand(SET_VECTOR_CONSPEED,
                         {.doubles = {Clamp(conspeed, kMinVectorConSpeed, kMaxPulseSpeed)}, .listable = true});
  });
}

int set_vector_profile(double vl, double vh, double ad) {
  return VectorProfileSetting(SET_VECTOR_PROFILE, vl, vh, ad);
}

double get_vector_conspeed(void) {
  return Guarded(kSpeedQueryFailed, [] {
    if (!EntryPassed({1}, GET_VECTOR_CONSPEED)) return kSpeedQueryFailed;
    return Controller().GetVectorConSpeed();
  });
}

int get_vector_profile(double* ls, double* hs, double* accel) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({1}, GET_VECTOR_PROFILE)) return kRefused;
    if (!OutParamGiven(ls, GET_VECTOR_PROFILE) || !OutParamGiven(hs, GET_VECTOR_PROFILE) ||
        !OutParamGiven(accel, GET_VECTOR_PROFILE)) {
      return kRefused;
    }
    return Controller().GetVectorProfile(ls, hs, accel);
  });
}

// The lookahead settings: the command list takes them only inside a lookahead section.
int c_set_vector_profile(double vl, double vh, double ad) {
  return VectorProfileSetting(C_SET_VECTOR_PROFILE, vl, vh, ad);
}

int c_set_max_accel(double ad) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({1}, C_SET_MAX_ACCEL)) return kRefused;
    if (!FiniteAtLeast(ad, 0.0)) return Refuse(C_SET_MAX_ACCEL, ERR_PROFILE, {ErrorParam(ad)});
    return SubmitCommand(C_SET_MAX_ACCEL, {.doubles = {std::max(ad, kMinAccel)}, .listable = true});
  });
}

int c_set_curve_vertex(int nmode) {
  return Guarded(kRefused, [&] {
    if (!IsFlag(nmode)) return Refuse(C_SET_CURVE_VERTEX, ERR_PARAM, {nmode});
    return SubmitCommand(C_SET_CURVE_VERTEX, {.ints = {nmode}, .listable = true});
  });
}

int c_set_multiple(double mul) {
  return Guarded(kRefused, [&] {
    if (!FiniteWithin(mul, kMinMultiple, kMaxMultiple)) return Refuse(C_SET_MULTIPLE, ERR_PARAM, {ErrorParam(mul)});
    theCardSystem.Scheduler().SetMultiple(mul);
    return 0;
  });
}

int change_speed(int ch, double speed) { return OnTheFlyChange(CHANGE_SPEED, ch, speed, kMinConSpeed); }

// --- Units and encoder ----------------------------------------------------------------------

int set_unit_flag(int flag) {
  return Guarded(kRefused, [&] {
    if (!IsFlag(flag)) return Refuse(SET_UNIT_FLAG_CODE, ERR_PARAM, {flag});
    Units().SetUnitFlag(flag);
    return 0;
  });
}

int set_unit(int ch, double unit) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_UNIT_CODE)) return kRefused;
    if (!FiniteAtLeast(unit, kMinUnit)) return Refuse(SET_UNIT_CODE, ERR_UNIT, {ch, ErrorParam(unit)});
    return Units().SetUnit(ch, unit) == 0 ? 0 : kRefused;  // refused without a record while units are off
  });
}

// Works before start-up; an axis without a unit (outside 1..16) or a null unit: -1, nothing written.
int get_unit(int ch, double* unit) {
  return Guarded(kRefused, [&] {
    if (ch < 1 || ch > CAxisUnits::kAxes || unit == nullptr) return kRefused;
    *unit = Units().GetUnit(ch);
    return 0;
  });
}

int set_steps_pr(int ch, int rd) { return EncoderScaleSetting(SET_STEPS_PR, ch, rd, &CAxisUnits::SetStepsPr); }
int set_enc_thread(int ch, int rd) { return EncoderScaleSetting(SET_ENC_THREAD, ch, rd, &CAxisUnits::SetEncThread); }

// count_unit is taken and not used.
int set_encoder_mode(int ch, int mode, int multip, int count_unit) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_ENCODER_MODE)) return kRefused;
    if (!IsFlag(mode)) return Refuse(SET_ENCODER_MODE, ERR_AXIS, {ch, mode, multip, count_unit});
    if (multip != 1 && multip != 4) return Refuse(SET_ENCODER_MODE, ERR_PARAM, {ch, mode, multip, count_unit});
    Units().SetEncoderMode(ch, mode, multip);
    return 0;
  });
}

// --- Backlash -------------------------------------------------------------------------------

int set_backlash(int ch, double backlash) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_BACKLASH)) return kRefused;
    if (!FiniteAtLeast(backlash, 0.0)) return Refuse(SET_BACKLASH, ERR_BACKLASH, {ch, ErrorParam(backlash)});
    return SubmitCommand(SET_BACKLASH, {.ints = {ch}, .doubles = {backlash}});
  });
}

int start_backlash(int ch) { return AxisCommand(START_BACKLASH, ch); }
int end_backlash(int ch) { return AxisCommand(END_BACKLASH, ch); }

// --- Ramps and path settings ----------------------------------------------------------------

int set_s_curve(int ch, int mode) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_S_CURVE)) return kRefused;
    if (mode < 0 || mode > kMaxSCurveMode) return Refuse(SET_S_CURVE, ERR_PARAM, {ch, mode});
    return SubmitCommand(SET_S_CURVE, {.ints = {ch, mode}, .listable = true});
  });
}

int set_s_section(int ch, double accel_sec, double decel_sec) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_S_SECTION)) return kRefused;
    if (!FiniteAbove(accel_sec, 0.0) || !FiniteAbove(decel_sec, 0.0)) {
      return Refuse(SET_S_SECTION, ERR_PARAM, {ch, ErrorParam(accel_sec), ErrorParam(decel_sec)});
    }
    return SubmitCommand(SET_S_SECTION, {.ints = {ch}, .doubles = {accel_sec, decel_sec}, .listable = true});
  });
}

// Every pair is checked before the tables change; fewer than ten pairs: the last one repeats.
int set_ramp(int ch, double* ad, double* vr, int num) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, SET_RAMP)) return kRefused;
    if (num <= 0 || ad == nullptr || vr == nullptr) return Refuse(SET_RAMP, ERR_PARAM);
    const int given = std::min(num, kRampPoints);
    RampTable tables;
    for (int i = 0; i < kRampPoints; ++i) {
      const int from = std::min(i, given - 1);
      if (i < given && (!FiniteAbove(ad[from], 0.0) || !FiniteAbove(vr[from], 0.0))) {
        return Refuse(SET_RAMP, ERR_PARAM);
      }
      tables.accel[i] = ad[from];
      tables.speed[i] = vr[from];
    }
    // Falling speed ratios would make the ramp's segment times negative.
    if (!RampRatiosRise(tables.speed, kRampPoints)) return Refuse(SET_RAMP, ERR_PARAM);
    return theRampTables.Submit(ch, tables);
  });
}

int set_arc_precision(double precision) {
  return Guarded(kRefused, [&] {
    if (!FiniteAtLeast(precision, 0.0)) return Refuse(SET_ARC_PRECISION, ERR_ARC_PRECISION, {ErrorParam(precision)});
    const double stored = precision == 0.0 ? kZeroArcPrecisionStored : precision;
    return SubmitCommand(SET_ARC_PRECISION, {.doubles = {stored}, .listable = true});
  });
}

int set_ellipse_ratio(double ratio) {
  return Guarded(kRefused, [&] {
    if (!FiniteAbove(ratio, kEllipseRatioFloor)) return Refuse(SET_ELLIPSE_RATIO, ERR_ELLIPSE_RATIO, {ErrorParam(ratio)});
    return SubmitCommand(SET_ELLIPSE_RATIO, {.doubles = {ratio}, .listable = true});
  });
}

// --- Command mode ---------------------------------------------------------------------------

// Refused without a record while the command list holds nodes (modes 2 and 3 also while card 1's
// FIFO is not empty, or its level cannot be read).
int set_cmd_mode(int mode) {
  return Guarded(kRefused, [&] {
    if (static_cast<unsigned>(mode) > kMaxCmdMode) return Refuse(SET_CMD_MODE, ERR_PARAM, {mode});
    CCommandScheduler& scheduler = theCardSystem.Scheduler();
    if (scheduler.ListCount() != 0) return kRefused;
    if (mode == CMD_MODE_HOST || mode == CMD_MODE_CARD) return scheduler.SetExecMode(mode) == 0 ? 0 : kRefused;
    int level = 0;
    if (Controller().GetFifoLevel(1, &level) != 0 || level != 0) return kRefused;
    scheduler.SetMultipleMode(mode);
    return 0;
  });
}

}  // extern "C"

// Exported under its C++ name only.
int change_accel(int ch, double accel) { return OnTheFlyChange(CHANGE_ACCEL_CODE, ch, accel, kMinAccel); }
