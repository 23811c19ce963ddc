// The dwell and the list structure: open, close and extend a command list, lookahead sections.
// Each sends a listable node whose fate the command list's state machine decides.
#include <cstdint>

#include "api/export_frame.h"
#include "KVT6430.h"
#include "kvt_codes.h"

namespace {

// A list-structure node without parameters; no entry check: the list records its refusals.
int SubmitListStructure(uint32_t code) {
  return Guarded(kRefused, [code] { return SubmitCommand(code, {.listable = true}); });
}

}  // namespace

extern "C" {

int delay_time(int time) {
  return Guarded(kRefused, [time] {
    if (!EntryPassed({1}, DELAY_TIME)) return kRefused;
    if (time < 0) return Refuse(DELAY_TIME, ERR_PARAM, {time});
    // Outside a list the command list refuses it without a record.
    return SubmitCommand(DELAY_TIME, {.ints = {time}, .listable = true});
  });
}

int open_list(void) { return SubmitListStructure(OPEN_LIST); }
int close_list(void) { return SubmitListStructure(CLOSE_LIST); }
int add_list(void) { return SubmitListStructure(ADD_LIST); }
int start_lookahead(void) { return SubmitListStructure(START_LOOKAHEAD); }
int end_lookahead(void) { return SubmitListStructure(END_LOOKAHEAD); }

}  // extern "C"
