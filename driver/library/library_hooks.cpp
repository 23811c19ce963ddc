// The shared library's load and unload hooks: the application object's start and exit.
#include "api/library_lifetime.h"
#include "card/driver_app.h"

extern "C" {

// Nothing may escape a load or unload: it would end the program.
void KvtLibraryLoaded() {
  try {
    theDriverApp.InitInstance();
  } catch (...) {
  }
}

void KvtLibraryUnloading() {
  try {
    theDriverApp.ExitInstance();
  } catch (...) {
  }
}

}  // extern "C"
