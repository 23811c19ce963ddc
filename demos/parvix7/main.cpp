// Parvix7: the driver library's single-window demonstration program.
#include <QApplication>

#include "demo_session.h"
#include "parvix7_app.h"
#include "parvix7_views.h"
#include "ui/demo_application.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  ui::ConfigureDemoApplication(qt, QStringLiteral("Parvix7"));
  demo::InstallDemoSession(qt);
  CParvix7App app;  // the board start-up, before any window
  if (!app.InitInstance([&app](int id, QWidget* parent) -> ui::CFormView* {
        return CreateParvix7View(id, app.Document(), parent);
      })) {
    return 1;
  }
  return qt.exec();
}
