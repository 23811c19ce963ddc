// The object whose construction and destruction run the library's load and unload hooks.
//
// The hooks exist only in the shared library (driver/library/); the white-box test archive has
// none, so there loading and unloading do nothing and tests run the application object's steps
// themselves.
#pragma once

extern "C" {
// Weak: absent outside the shared library.
__attribute__((weak)) void KvtLibraryLoaded();
__attribute__((weak)) void KvtLibraryUnloading();
}

class CLibraryLifetime {
 public:
  CLibraryLifetime() {
    if (KvtLibraryLoaded) KvtLibraryLoaded();
  }
  ~CLibraryLifetime() {
    if (KvtLibraryUnloading) KvtLibraryUnloading();
  }
  CLibraryLifetime(const CLibraryLifetime&) = delete;
  CLibraryLifetime& operator=(const CLibraryLifetime&) = delete;
};

extern CLibraryLifetime theLibraryLifetime;
