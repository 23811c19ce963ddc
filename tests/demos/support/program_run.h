// Parvix7 started as main() starts it, for the tests on the library and the simulated card.
#pragma once

#include <memory>
#include <string>

#include "parvix7_app.h"
#include "support/scripted_ui.h"

class QWidget;

namespace kvttest {

struct Parvix7Run {
  // The QApplication and the program's set-up, the scripted desktop, then the application
  // object (the board start-up) and InitInstance with the program's own pages.
  Parvix7Run();
  ~Parvix7Run();
  CScriptedUi ui;
  std::unique_ptr<CParvix7App> app;
  bool initialised = false;
};

// Saves a picture of the widget as <name>.png in the screenshot folder (KVT_SCREENSHOTS).
void SaveScreenshot(QWidget* w, const std::string& name);

}  // namespace kvttest
