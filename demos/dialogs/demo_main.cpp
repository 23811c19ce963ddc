// A dialog program's main.
#include "demo_main.h"

#include <QApplication>

#include "demo_app.h"
#include "demo_session.h"
#include "ui/demo_application.h"

int RunDemoProgram(int argc, char** argv, const char* name, CDemoApp& app) {
  QApplication qt(argc, argv);
  ui::ConfigureDemoApplication(qt, QString::fromUtf8(name));
  demo::InstallDemoSession(qt);  // the clean end on Ctrl+C and SIGTERM; --sim-panel
  app.InitInstance();
  return 0;
}
