// Lumbrik4: the dialog program of command lists and lookahead contours.
#include <QApplication>

#include "demo_app.h"
#include "lumbrik4_dlg.h"
#include "ui/demo_application.h"

CDemoApp theDemoApp([] { return std::make_unique<CLumbrik4Dlg>(); });

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  ui::ConfigureDemoApplication(qt, QStringLiteral("Lumbrik4"));
  // The clean end on Ctrl+C/SIGTERM and the simulator panel are set up here.
  theDemoApp.InitInstance();
  return 0;
}
