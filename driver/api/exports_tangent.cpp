// The tangential (knife) axis exports. The settings that belong to a contour go through the
// command list, which takes them only inside a lookahead section; the map, the axis and the
// lift profile go to the tangential follower through the feature hub at once.
#include "KVT6430.h"
#include "api/export_checks.h"
#include "api/export_frame.h"
#include "api/feature_hub.h"
#include "api/tangent_settings.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"

namespace {

constexpr int kTangentAxis = 3;
constexpr int kTangentDirection = 1;
constexpr int kTangentCard = 1;
constexpr int kMaxTangentBit = 24;
constexpr int kMaxTangentIoTime = 60000;  // ms
constexpr double kMinStopAngle = 1.0;     // degrees
constexpr double kMaxStopAngle = 180.0;
constexpr double kMinAngleGap = 0.001;
constexpr double kMinPulsesPerDegree = 0.1;
// The lift profile in pulses: every value at least kMinProfileValue, the speeds clamped to the
// card's range, the acceleration at least kMinProfileAccel.
constexpr double kMinProfileValue = 2.0;
constexpr double kMaxProfileSpeed = 2000000.0;
constexpr double kMinProfileAccel = 20.0;

bool IsSwitch(int v) { return v == 0 || v == 1; }

double AtLeast(double v, double lo) { return v < lo ? lo : v; }
double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

extern "C" {

int set_tan_flag(int flag) {
  return Guarded(kRefused, [=] {
    if (!IsSwitch(flag)) return Refuse(SET_TAN_FLAG, ERR_PARAM, {flag, 0, 0, 0});
    // Refused while the tangential axis follows a gear or handwheel.
    if (theCardSystem.Controller().CheckModeInterlock(kTangentAxis, SET_TAN_FLAG, flag) != 0) return kRefused;
    return SubmitCommand(SET_TAN_FLAG, {.ints = {flag}, .listable = true});
  });
}

// flag is not used.
int set_tan_initpos(double degree, int /*flag*/) {
  return Guarded(kRefused, [=] {
    if (!FiniteWithin(degree, 0.0, 360.0)) return Refuse(SET_TAN_INITPOS, ERR_PARAM, {ErrorParam(degree), 0, 0, 0});
    return SubmitCommand(SET_TAN_INITPOS, {.ints = {0}, .doubles = {degree}, .listable = true});
  });
}

int set_tan_tune(double degree) {
  return Guarded(kRefused, [=] {
    if (!FiniteWithin(degree, -180.0, 180.0)) return Refuse(SET_TAN_TUNE, ERR_PARAM, {ErrorParam(degree), 0, 0, 0});
    return SubmitCommand(SET_TAN_TUNE, {.doubles = {degree}, .listable = true});
  });
}

int set_tan_stopangle(double stopagl, double liftagl, int nFlag) {
  return Guarded(kRefused, [=] {
    const bool ordered = FiniteAtLeast(stopagl, kMinStopAngle) && FiniteAtLeast(liftagl, kMinStopAngle) &&
                         stopagl <= liftagl && liftagl - stopagl >= kMinAngleGap;
    if (!ordered || stopagl > kMaxStopAngle || liftagl > kMaxStopAngle) {
      return Refuse(SET_TAN_STOPANGLE, ERR_PARAM, {1, ErrorParam(stopagl), ErrorParam(liftagl), 0});
    }
    if (!IsSwitch(nFlag)) return Refuse(SET_TAN_STOPANGLE, ERR_PARAM, {1, nFlag, 0, 0});
    return SubmitCommand(SET_TAN_STOPANGLE, {.ints = {nFlag}, .doubles = {stopagl, liftagl}, .listable = true});
  });
}

int set_tan_io(int cardno, int bitno, int time) {
  return Guarded(kRefused, [=] {
    if (cardno != kTangentCard) return Refuse(SET_TAN_IO, ERR_CARD, {cardno, 0, 0, 0});
    if (bitno < 1 || bitno > kMaxTangentBit) return Refuse(SET_TAN_IO, ERR_PARAM, {0, bitno, 0, 0});
    if (time < 0 || time > kMaxTangentIoTime) return Refuse(SET_TAN_IO, ERR_PARAM, {0, 0, time, 0});
    return SubmitCommand(SET_TAN_IO, {.ints = {cardno, bitno, time}, .listable = true});
  });
}

int set_tan_map(double pulseperdeg) {
  return Guarded(kRefused, [=] {
    if (!FiniteAtLeast(pulseperdeg, kMinPulsesPerDegree)) {
      return Refuse(SET_TAN_MAP, ERR_PARAM, {ErrorParam(pulseperdeg), 0, 0, 0});
    }
    return SubmitCommand(SET_TAN_MAP, {.doubles = {pulseperdeg}});
  });
}

// The tangential axis is always axis 3, turning in the positive direction.
int set_tan_axis(int /*ch*/, int /*dir*/) {
  return Guarded(kRefused, [] { return SubmitCommand(SET_TAN_AXIS, {.ints = {kTangentAxis, kTangentDirection}}); });
}

int set_tan_profile(double vl, double vh, double ad) {
  return Guarded(kRefused, [=] {
    const auto refuse = [&] {
      return Refuse(SET_TAN_PROFILE, ERR_PARAM, {1, ErrorParam(vl), ErrorParam(vh), ErrorParam(ad)});
    };
    if (!std::isfinite(vl) || !std::isfinite(vh) || !std::isfinite(ad)) return refuse();
    const double low = AtLeast(vl, kMinProfileValue);
    const double high = AtLeast(vh, kMinProfileValue);
    const double accel = AtLeast(ad, kMinProfileValue);
    if (low > high) return Refuse(SET_TAN_PROFILE, ERR_PARAM, {1, ErrorParam(low), ErrorParam(high), ErrorParam(accel)});
    const double unit = theCardSystem.Controller().Units().GetUnit(kTangentAxis);
    const TangentProfile profile{Clamp(low / unit, kMinProfileValue, kMaxProfileSpeed),
                                 Clamp(high / unit, kMinProfileValue, kMaxProfileSpeed),
                                 AtLeast(accel / unit, kMinProfileAccel)};
    const int result = SubmitCommand(SET_TAN_PROFILE, {.doubles = {profile.start, profile.high, profile.accel}});
    // The lift moves use the profile whatever the submission answered.
    theTangentSettings.SetProfile(profile);
    return result;
  });
}

int get_tan_lastpos(double* degree) {
  return Guarded(kRefused, [=] {
    if (degree == nullptr) return kRefused;
    *degree = theCardSystem.Hub().TangentLastAngle();
    return 0;
  });
}

}  // extern "C"
