// The library's application object: device opened at load, everything stopped and released at unload.
#include "card/driver_app.h"

#include "api/monitor_thread.h"
#include "KVT6430.h"
#include "api/startup.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "card/error_recorder.h"

namespace {
constexpr int kInstanceInitialised = 1;
constexpr int kExitCode = 0;
constexpr int kInterruptCard = 1;
}  // namespace

int CDriverApp::InitInstance() {
  OpenDevice();
  return kInstanceInitialised;
}

int CDriverApp::ExitInstance() {
  CCardController& controller = theCardSystem.Controller();
  // 1-3 while the worker thread still serves the cards. Through the exports and their checks:
  // before init_board has completed each stop is refused with error 9.
  for (int axis = 1; axis <= theCardSystem.GetAxisCount(); ++axis) {
    if (controller.IsListAxis(axis) == 0) sudden_stop(axis);
  }
  sudden_stop_list();
  for (int card = 1; card <= theCardSystem.GetCardCount(); ++card) theCardSystem.Engine().DisableCardFifo(card);
  // 4: from here on only this thread runs library code (unless this is the worker itself).
  StopMonitorThread();
  const BoardServiceHooks& hooks = BoardHooks();
  if (hooks.enableInterrupts) hooks.enableInterrupts(kInterruptCard, 0);
  if (hooks.closeInterruptEvent) hooks.closeInterruptEvent();
  delete[] theErrorRecorder.ReleaseBuffer();  // the ring start-up gave the recorder
  theErrorRecorder.Close();
  CloseDevice();
  if (hooks.tangentShutdown) hooks.tangentShutdown();
  return kExitCode;
}
