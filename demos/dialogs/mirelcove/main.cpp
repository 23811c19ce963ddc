// Mirelcove: the dialog program of the user interrupt routine.
#include <QApplication>

#include "demo_app.h"
#include "mirelcove_dlg.h"
#include "ui/demo_application.h"

CDemoApp theDemoApp([] { return std::make_unique<CMirelcoveDlg>(); });

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  ui::ConfigureDemoApplication(qt, QStringLiteral("Mirelcove"));
  // The clean end on Ctrl+C/SIGTERM and the simulator panel are set up here.
  theDemoApp.InitInstance();
  return 0;
}
