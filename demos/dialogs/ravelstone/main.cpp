// Ravelstone: the dialog program of the profiled point moves.
#include <QApplication>

#include "demo_app.h"
#include "ravelstone_dlg.h"
#include "ui/demo_application.h"

CDemoApp theDemoApp([] { return std::make_unique<CRavelstoneDlg>(); });

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  ui::ConfigureDemoApplication(qt, QStringLiteral("Ravelstone"));
  // The clean end on Ctrl+C/SIGTERM and the simulator panel are set up here.
  theDemoApp.InitInstance();
  return 0;
}
