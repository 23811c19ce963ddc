// A dialog program's main.
#include "demo_main.h"

#include <QApplication>

#include "demo_app.h"
#include "ui/demo_application.h"

// The clean end on Ctrl+C and SIGTERM and the simulator panel (--sim-panel), where the tree has them.
#if __has_include("demo_session.h")
#include "demo_session.h"
#define KVT_DEMO_SESSION 1
#endif

int RunDemoProgram(int argc, char** argv, const char* name, CDemoApp& app) {
  QApplication qt(argc, argv);
  ui::ConfigureDemoApplication(qt, QString::fromUtf8(name));
#ifdef KVT_DEMO_SESSION
  demo::InstallDemoSession(qt);
#endif
  app.InitInstance();
  return 0;
}
