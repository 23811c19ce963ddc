// Parvix7 started for end-to-end tests; screenshots.
#include "support/program_run.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include "parvix7_views.h"
#include "ui/demo_application.h"

namespace kvttest {

// Brings up Parvix7 for end-to-end tests and saves widget pictures. The QApplication is configured
// before the application object is made, and InitInstance then builds its pages through the
// callback, with the result kept in initialised.
Parvix7Run::Parvix7Run() {
  ui::ConfigureDemoApplication(QtApp(), QStringLiteral("Parvix7"));
  app = std::make_unique<CParvix7App>();
  CParvix7App* a = app.get();
  initialised = app->InitInstance([a](int id, QWidget* parent) -> ui::CFormView* {
    return CreateParvix7View(id, a->Document(), parent);
  });
}

// The application goes first, while the scripted desktop is still installed to answer it.
Parvix7Run::~Parvix7Run() { app.reset(); }

void SaveScreenshot(QWidget* w, const std::string& name) {
  const char* dir = std::getenv("KVT_SCREENSHOTS");
  // A failed assertion returns from this helper alone; the calling test runs on.
  ASSERT_TRUE(dir && *dir) << "KVT_SCREENSHOTS is not set";
  std::filesystem::create_directories(dir);
  const std::string path = std::string(dir) + "/" + name + ".png";
  EXPECT_TRUE(w->grab().save(QString::fromStdString(path), "PNG")) << path;
}

}  // namespace kvttest
