// The library's end, once: the unload hook, then the worker thread stopped for good.
#include "api/library_lifetime.h"

#include <atomic>
#include <cstdlib>

#include "api/monitor_thread.h"

namespace {

// Constant-initialised and trivially destroyed: the end may run after the lifetime object is gone.
constinit std::atomic<bool> theLibraryEnded{false};
constinit std::atomic<bool> theEndRegistered{false};

void EndAtExit() { EndLibrary(); }

}  // namespace

void EndLibrary() {
  if (theLibraryEnded.exchange(true, std::memory_order_acq_rel)) return;
  if (KvtLibraryUnloading) KvtLibraryUnloading();  // catches everything itself
  CloseMonitorThread();
}

void EndLibraryAtExit() {
  // Inside the shared library, atexit handlers run at its unload as well as at the exit.
  if (!theEndRegistered.exchange(true, std::memory_order_acq_rel)) std::atexit(EndAtExit);
}
