// The library's application object: what the load and unload of the library do.
#pragma once

class CDriverApp {
 public:
  CDriverApp() = default;
  virtual ~CDriverApp() = default;
  CDriverApp(const CDriverApp&) = delete;
  CDriverApp& operator=(const CDriverApp&) = delete;

  // At load, after every global object exists: opens the card device. Looks at nothing: without
  // a card or driver the library loads all the same. 1.
  int InitInstance();
  // At unload, before any global object is destroyed: stops the axes that are not in list mode,
  // the running list, the card FIFOs and the worker thread (waiting for it to leave its loop,
  // unless called on it), disables interrupts, frees the error ring, closes the recorder and the
  // device. 0.
  int ExitInstance();
};

// Built right after theCardSystem (driver/api/library_globals.cpp).
extern CDriverApp theDriverApp;
