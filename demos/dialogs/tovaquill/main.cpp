// Tovaquill: the dialog program of the handwheel and the electronic gear.
#include <QApplication>

#include "demo_app.h"
#include "tovaquill_dlg.h"
#include "ui/demo_application.h"

CDemoApp theDemoApp([] { return std::make_unique<CTovaquillDlg>(); });

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  ui::ConfigureDemoApplication(qt, QStringLiteral("Tovaquill"));
  // The clean end on Ctrl+C/SIGTERM and the simulator panel are set up here.
  theDemoApp.InitInstance();
  return 0;
}
