// The supervision exports: soft limits, the position-error limit and the in-position (input)
// mode with its dead band. They go to the feature hub's services, which act on them.
//
// The encoder-based services work on channels 1 and 2 of a card only.
#include "KVT6430.h"
#include "api/export_checks.h"
#include "api/export_frame.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"

namespace {

// The position-error limit the card's register holds, in pulses.
constexpr int32_t kMaxPosErrPulses = 60000;
constexpr int kMinPosErrType = 1;
constexpr int kMaxPosErrType = 4;

CCardController& Controller() { return theCardSystem.Controller(); }

bool IsSwitch(int mode) { return mode == 0 || mode == 1; }

bool OnEncoderChannel(int axis) {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  const int channel = entry != nullptr ? entry->GetChannel() : 0;
  return channel == 1 || channel == 2;
}

// A user-unit value of the axis in pulses, as the hub converts it.
double InPulses(int axis, double value) { return value / Controller().Units().GetUnit(axis); }

}  // namespace

extern "C" {

// --- Soft limits -------------------------------------------------------------------------------

int enable_softlimit(long ch, int mode) {
  return Guarded(kRefused, [=] {
    const int axis = AxisArg(ch);
    if (!EntryPassed({axis}, ENABLE_SOFTLIMIT)) return kRefused;
    if (!IsSwitch(mode)) return Refuse(ENABLE_SOFTLIMIT, ERR_PARAM, {axis, mode});
    return SubmitCommand(ENABLE_SOFTLIMIT, {.ints = {axis, mode}});
  });
}

// The limits compare the position counter: source is not used, and 0 takes its place.
int set_softlimit(int ch, int /*source*/, int action) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, SET_SOFTLIMIT)) return kRefused;
    constexpr int kSource = 0;
    if (action != 0 && action != 1) return Refuse(SET_SOFTLIMIT, ERR_PARAM, {ch, kSource, action});
    return SubmitCommand(SET_SOFTLIMIT, {.ints = {ch, kSource, action}});
  });
}

int set_softlimit_data(int ch, double nel, double pel) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, SET_SOFTLIMIT_DATA)) return kRefused;
    if (!(std::isfinite(nel) && std::isfinite(pel) && nel < pel)) {
      return Refuse(SET_SOFTLIMIT_DATA, ERR_PARAM, {ch, ErrorParam(nel), ErrorParam(pel)});
    }
    return SubmitCommand(SET_SOFTLIMIT_DATA, {.ints = {ch}, .doubles = {pel, nel}});
  });
}

// --- Position-error limit ----------------------------------------------------------------------

int set_poserr_limit(int ch, double limit, int type) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, SET_POSERR_LIMIT)) return kRefused;
    if (!OnEncoderChannel(ch)) return Refuse(SET_POSERR_LIMIT, ERR_PARAM, {ch, 0, 0});
    const bool typeValid = type >= kMinPosErrType && type <= kMaxPosErrType;
    // The card's limit register takes at most kMaxPosErrPulses.
    const bool limitValid = FiniteAtLeast(limit, 0.0) && InPulses(ch, limit) < kMaxPosErrPulses + 0.5;
    if (!limitValid || !typeValid) return Refuse(SET_POSERR_LIMIT, ERR_PARAM, {ch, ErrorParam(limit), type});
    return SubmitCommand(SET_POSERR_LIMIT, {.ints = {ch, type}, .doubles = {limit}});
  });
}

int get_poserr_limit(int ch, double* limit) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, GET_POSERR_LIMIT)) return kRefused;
    if (!OnEncoderChannel(ch)) return Refuse(SET_POSERR_LIMIT, ERR_PARAM, {ch, 0, 0});
    if (!OutParamGiven(limit, GET_POSERR_LIMIT)) return kRefused;
    const CAxisUnits& units = Controller().Units();
    const double pulses = Controller().GetPosErrLimit(ch);
    *limit = units.GetUnitFlag(ch) != 0 ? pulses * units.GetUnit(ch) : pulses;
    return 0;
  });
}

int enable_poserr_limit(int ch, int mode) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, ENABLE_POSERR_LIMIT)) return kRefused;
    if (Controller().CheckEncoderChannel(ch, ENABLE_POSERR_LIMIT) != 0) return kRefused;
    if (!IsSwitch(mode)) return Refuse(ENABLE_POSERR_LIMIT, ERR_PARAM, {ch, mode});
    if (Controller().CheckModeInterlock(ch, ENABLE_POSERR_LIMIT, mode) != 0) return kRefused;
    return SubmitCommand(ENABLE_POSERR_LIMIT, {.ints = {ch, mode}});
  });
}

// --- In-position (input) mode ------------------------------------------------------------------

int enable_input_mode(int ch, int mode) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, ENABLE_INPUT_MODE)) return kRefused;
    if (!IsSwitch(mode)) return Refuse(ENABLE_INPUT_MODE, ERR_PARAM, {ch, mode});
    if (Controller().CheckEncoderChannel(ch, ENABLE_INPUT_MODE) != 0) return kRefused;
    if (Controller().CheckModeInterlock(ch, ENABLE_INPUT_MODE, mode) != 0) return kRefused;
    return SubmitCommand(ENABLE_INPUT_MODE, {.ints = {ch, mode}});
  });
}

int set_im_deadband(int ch, double db) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, SET_IM_DEADBAND)) return kRefused;
    if (!OnEncoderChannel(ch)) return Refuse(SET_POSERR_LIMIT, ERR_PARAM, {ch, 0, 0});
    if (!FiniteAtLeast(db, 0.0)) return Refuse(SET_IM_DEADBAND, ERR_PARAM, {ch, ErrorParam(db)});
    return SubmitCommand(SET_IM_DEADBAND, {.ints = {ch}, .doubles = {db}});
  });
}

}  // extern "C"
