// The object whose construction and destruction run the library's load and unload hooks.
//
// The hooks exist only in the shared library (driver/library/); the white-box test archive has
// none, so there loading does nothing and tests run the application object's steps themselves;
// the worker thread is stopped at the end all the same, whoever links the library's code.
#pragma once

extern "C" {
// Weak: absent outside the shared library.
__attribute__((weak)) void KvtLibraryLoaded();
__attribute__((weak)) void KvtLibraryUnloading();
}

// The library's end: the unload hook (if any), then the worker thread stopped for good, so that
// nothing of the library runs while its globals are destroyed. Runs once: at the program's exit
// (registered when the worker first starts, so before the static objects that existed then are
// destroyed), at the library's unload, whichever comes first. Every later worker start is refused.
void EndLibrary();
// Registers EndLibrary to run at exit (once a load); StartMonitorThread calls it.
void EndLibraryAtExit();

class CLibraryLifetime {
 public:
  CLibraryLifetime() {
    if (KvtLibraryLoaded) KvtLibraryLoaded();
  }
  ~CLibraryLifetime() { EndLibrary(); }
  CLibraryLifetime(const CLibraryLifetime&) = delete;
  CLibraryLifetime& operator=(const CLibraryLifetime&) = delete;
};

extern CLibraryLifetime theLibraryLifetime;
