// The axis status exports: the position counter in user units and whether an axis (or the list)
// is still busy.
#include "KVT6430.h"
#include "api/export_frame.h"
#include "api/worker_steps.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"

namespace {

// check_done's axis that asks about the list instead of an axis.
constexpr int kWholeList = 0;

CCardController& Controller() { return theCardSystem.Controller(); }

}  // namespace

extern "C" {

int get_abs_pos(int ch, double* abs_pos) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, GET_ABS_POS)) {
      if (abs_pos != nullptr) *abs_pos = 0.0;
      return kRefused;
    }
    if (!OutParamGiven(abs_pos, GET_ABS_POS)) return kRefused;
    int pulses = 0;
    const int result = Controller().GetAbsPos(ch, &pulses);
    *abs_pos = Controller().Units().PulsesToUnits(ch, pulses);
    return result;
  });
}

// 1 busy, 0 idle. Axis 0 asks whether a list is still open, queued, in work or moving, without
// the entry check, so that a program can wait for the end of its list. A run the worker has not
// yet closed counts as busy too: until its list-end bookkeeping the axes are still list axes.
int check_done(int ch) {
  return Guarded(kRefused, [ch] {
    if (ch == kWholeList) return Controller().IsListActive() != 0 || ListRunActive() == 1 ? 1 : 0;
    if (!EntryPassed({ch}, CHECK_DONE)) return kRefused;
    return Controller().IsAxisFree(ch) == 1 ? 0 : 1;
  });
}

}  // extern "C"
