// Program set-up.
#include "ui/demo_application.h"

#include <clocale>

#include <QApplication>
#include <QFontDatabase>

namespace ui {

// Gives a program its name, a font sized in pixels rather than points, and C-locale number
// formatting, which must come after QApplication's constructor to override the locale it sets.
QFont DemoFont() {
  QFont f(QString::fromUtf8(kDemoFontFamily));
  f.setPixelSize(kDemoFontPixels);
  return f;
}

bool DemoFontInstalled() { return QFontDatabase::families().contains(QString::fromUtf8(kDemoFontFamily)); }

void ConfigureDemoApplication(QApplication& app, const QString& name) {
  QApplication::setApplicationName(name);
  QApplication::setFont(DemoFont());
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace ui
