// The axis stops, pause and resume, and the stop, pause and resume of the running list.
//
// None of them takes a lock of its own: the axis functions submit a node that the engine carries
// out under its re-entrant lock, and the list controls go to the scheduler, whose locks are
// re-entrant too. So the user interrupt routine may call them on the worker thread, also from
// inside a list step.
#include <initializer_list>

#include "api/command_scheduler.h"
#include "api/export_frame.h"
#include "KVT6430.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"

namespace {

CCardController& Controller() { return theCardSystem.Controller(); }

bool HasModeBit(int axis, int bit) {
  int word = 0;
  return Controller().GetModeWord(axis, &word) == 0 && (static_cast<uint32_t>(word) & BitOf(bit)) != 0;
}

bool HasStatusBit(int axis, int bit) {
  int word = 0;
  return Controller().GetStatusWord(axis, &word) == 0 && (static_cast<uint32_t>(word) & BitOf(bit)) != 0;
}

// An axis of a running list is stopped, paused and resumed only with its list: ERR_AXIS, with
// the axis as parameter for the one-axis functions and none for the others. The whole call is
// refused, also the axes before the list axis.
bool RefusesListAxes(uint32_t code, std::initializer_list<int> axes) {
  for (const int ch : axes) {
    if (Controller().IsListAxis(ch) != 1) continue;
    if (axes.size() == 1) {
      Refuse(code, ERR_AXIS, {ch});
    } else {
      Refuse(code, ERR_AXIS);
    }
    return true;
  }
  return false;
}

// The sudden and decelerating stops of one to four axes: the engine stops them at once.
int StopAxes(uint32_t code, std::initializer_list<int> axes) {
  return Guarded(kRefused, [code, axes] {
    if (!EntryPassed(axes, code)) return kRefused;
    if (RefusesListAxes(code, axes)) return kRefused;
    return SubmitCommand(code, {.ints = axes});
  });
}

// Card 1's list stop flag bit 2: the list is paused (the scheduler's pause and resume keep it),
// so that a resume finds only a paused list.
bool IsListPaused() {
  int flags = 0;
  return Controller().GetListStopFlags(1, &flags) == 0 && (static_cast<uint32_t>(flags) & BitOf(LIST_STOP_PAUSED)) != 0;
}

// A stopped list is no longer paused: a later resume must not restart its axes.
void MarkListStopped(int stopBit) {
  Controller().SetListStopFlag(1, stopBit, 1);
  Controller().SetListStopFlag(1, LIST_STOP_PAUSED, 0);
}

}  // namespace

extern "C" {

int sudden_stop(int ch) { return StopAxes(SUDDEN_STOP, {ch}); }
int sudden_stop2(int ch1, int ch2) { return StopAxes(SUDDEN_STOP2, {ch1, ch2}); }
int sudden_stop3(int ch1, int ch2, int ch3) { return StopAxes(SUDDEN_STOP3, {ch1, ch2, ch3}); }
int sudden_stop4(int ch1, int ch2, int ch3, int ch4) { return StopAxes(SUDDEN_STOP4, {ch1, ch2, ch3, ch4}); }
int decel_stop(int ch) { return StopAxes(DECEL_STOP, {ch}); }
int decel_stop2(int ch1, int ch2) { return StopAxes(DECEL_STOP2, {ch1, ch2}); }
int decel_stop3(int ch1, int ch2, int ch3) { return StopAxes(DECEL_STOP3, {ch1, ch2, ch3}); }
int decel_stop4(int ch1, int ch2, int ch3, int ch4) { return StopAxes(DECEL_STOP4, {ch1, ch2, ch3, ch4}); }

int move_pause(int ch) {
  return Guarded(kRefused, [ch] {
    if (!EntryPassed({ch}, MOVE_PAUSE)) return kRefused;
    if (RefusesListAxes(MOVE_PAUSE, {ch})) return kRefused;
    // A homing move is not paused; an idle axis has nothing to pause.
    if (HasModeBit(ch, MODE_HOMING)) return 0;
    if (Controller().IsAxisFree(ch) == 1) return 0;
    return SubmitCommand(MOVE_PAUSE, {.ints = {ch}});
  });
}

int move_resume(int ch) {
  return Guarded(kRefused, [ch] {
    if (!EntryPassed({ch}, MOVE_RESUME)) return kRefused;
    if (RefusesListAxes(MOVE_RESUME, {ch})) return kRefused;
    // Only a paused axis at rest is resumed.
    if (Controller().IsAxisFree(ch) != 1) return 0;
    if (!HasStatusBit(ch, STATE_PAUSED)) return 0;
    return SubmitCommand(MOVE_RESUME, {.ints = {ch}});
  });
}

int sudden_stop_list(void) {
  return Guarded(kRefused, [] {
    theCardSystem.Scheduler().SuddenStopList();
    MarkListStopped(LIST_STOP_SUDDEN);
    return 0;
  });
}

int decel_stop_list(void) {
  return Guarded(kRefused, [] {
    if (Controller().IsListActive() == 0) return 0;
    theCardSystem.Scheduler().DecelStopList();
    MarkListStopped(LIST_STOP_DECEL);
    return 0;
  });
}

int move_pause_list(void) {
  return Guarded(kRefused, [] {
    if (Controller().IsListActive() == 0) return 0;
    theCardSystem.Scheduler().PauseList();  // marks the list paused
    return 0;
  });
}

int move_resume_list(void) {
  return Guarded(kRefused, [] {
    // A list that is not paused is left alone: resuming it would restart the held rest of
    // stopped list axes.
    if (!IsListPaused()) return 0;
    // Nor while a list axis still moves (ramping down into the pause, say).
    if (Controller().IsListAxisMoving() != 0) return 0;
    theCardSystem.Scheduler().ResumeList();  // clears the pause mark
    return 0;
  });
}

}  // extern "C"
