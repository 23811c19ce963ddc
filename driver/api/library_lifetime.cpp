// The library's end, once: the unload hook, then the worker thread stopped for good.
#include "api/library_lifetime.h"

#include <atomic>

#include "api/monitor_thread.h"

namespace {

// Constant-initialised and trivially destroyed: the end may run after the lifetime object is gone.
constinit std::atomic<bool> theLibraryEnded{false};

// Its destruction is the end at exit.
struct LibraryEndAtExit {
  LibraryEndAtExit() = default;
  ~LibraryEndAtExit() { EndLibrary(); }
  LibraryEndAtExit(const LibraryEndAtExit&) = delete;
  LibraryEndAtExit& operator=(const LibraryEndAtExit&) = delete;
};

}  // namespace

void EndLibrary() {
  if (theLibraryEnded.exchange(true, std::memory_order_acq_rel)) return;
  if (KvtLibraryUnloading) KvtLibraryUnloading();  // catches everything itself
  CloseMonitorThread();
}

void EndLibraryAtExit() {
  // Built on the first call, so destroyed before every static object that existed then; the
  // compiler ties its destruction to this library, so it runs at an unload too (a plain atexit
  // handler may outlive the unloaded code).
  static const LibraryEndAtExit theEndAtExit;
}
