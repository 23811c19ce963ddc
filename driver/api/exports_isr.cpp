// The card-interrupt exports: the axis-interrupt enable of a card, the user routine, an axis's
// interrupt factor, the event an axis raised, and the count of interrupts the worker has seen.
//
// The settings go to the interrupt manager through the feature hub on the calling thread; the
// user routine may call any of them on the worker thread.
#include "KVT6430.h"
#include "api/export_frame.h"
#include "api/interrupt_manager.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"

namespace {

// The entry check of the functions without an axis of their own.
constexpr int kEntryAxis = 1;
// The factors set_isr_factor takes: none, or one event source.
constexpr int kIsrFactors[] = {0, 1, 2, 4, 8, 16, 32, 64};
// A new source may replace only the axis-stopped event (or none).
constexpr int kReplaceableFactor = 1;

bool IsIsrFactor(int factor) {
  for (const int f : kIsrFactors) {
    if (f == factor) return true;
  }
  return false;
}

bool IsSwitch(int mode) { return mode == 0 || mode == 1; }

}  // namespace

extern "C" {

int enable_isr(int cardno, int mode) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({kEntryAxis}, ENABLE_ISR)) return kRefused;
    if (cardno < 1 || cardno > theCardSystem.GetCardCount()) return Refuse(ENABLE_ISR, ERR_CARD, {cardno});
    if (!IsSwitch(mode)) return Refuse(ENABLE_ISR, ERR_PARAM, {cardno, mode});
    if (theCardSystem.Controller().CheckIsrEnable(cardno, ENABLE_ISR, mode) != 0) return kRefused;
    return SubmitCommand(ENABLE_ISR, {.ints = {cardno, mode}});
  });
}

int set_isr_routine(KVT_ISR_ROUTINE MyIsr) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({kEntryAxis}, SET_ISR_ROUTINE)) return kRefused;
    // Any address is taken; a null routine only stops the calls.
    return SubmitCommand(SET_ISR_ROUTINE, {.pointers = {reinterpret_cast<void*>(MyIsr)}});
  });
}

// cardno is an axis number.
int set_isr_factor(int cardno, int factor) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({cardno}, SET_ISR_FACTOR)) return kRefused;
    if (!IsIsrFactor(factor)) return Refuse(SET_ISR_FACTOR, ERR_PARAM, {cardno, factor});
    const int stored = theInterruptManager.GetFactor(cardno);
    if (factor != 0 && stored != 0 && stored != kReplaceableFactor) {
      return Refuse(SET_ISR_FACTOR, ERR_PARAM, {cardno, factor});
    }
    if (theCardSystem.Controller().CheckModeInterlock(cardno, SET_ISR_FACTOR, factor > 0 ? 1 : 0) != 0) {
      return kRefused;
    }
    return SubmitCommand(SET_ISR_FACTOR, {.ints = {cardno, factor}});
  });
}

int get_isr_event(int ch, int* event) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, GET_ISR_EVENT)) return kRefused;
    if (!OutParamGiven(event, GET_ISR_EVENT)) return kRefused;
    return theInterruptManager.GetEvent(ch, event);
  });
}

// No entry check: the count is there before start-up (0) as after it.
int check_timer_num(int* count) {
  return Guarded(kRefused, [=] { return theCardSystem.Controller().GetTimerCount(count); });
}

}  // extern "C"
