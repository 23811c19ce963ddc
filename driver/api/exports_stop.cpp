// The sudden stops of one axis and of the running list; the library's unload uses both.
#include "api/export_frame.h"
#include "KVT6430.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"

extern "C" {

int sudden_stop(int ch) {
  return Guarded(kRefused, [ch] {
    if (!EntryPassed({ch}, SUDDEN_STOP)) return kRefused;
    // An axis of a running list stops only with its list.
    if (theCardSystem.Controller().IsListAxis(ch)) return Refuse(SUDDEN_STOP, ERR_AXIS, {ch});
    return SubmitCommand(SUDDEN_STOP, {.ints = {ch}});
  });
}

int sudden_stop_list(void) {
  return Guarded(kRefused, [] {
    theCardSystem.Scheduler().SuddenStopList();
    theCardSystem.Controller().SetListStopFlag(1, LIST_STOP_SUDDEN, 1);
    return 0;
  });
}

}  // extern "C"
