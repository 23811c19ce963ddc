// What every program sets up right after its QApplication: name, font, numeric locale.
#pragma once

#include <QFont>
#include <QString>

class QApplication;

namespace ui {

constexpr char kDemoFontFamily[] = "WenQuanYi Micro Hei";
constexpr int kDemoFontPixels = 12;

// The application name, the programs' font for every widget, and LC_NUMERIC "C" (QApplication
// sets the locale from the environment; the programs format numbers in the C locale).
void ConfigureDemoApplication(QApplication& app, const QString& name);
QFont DemoFont();
// The font's family is installed (a stand-in would change every layout and screenshot).
bool DemoFontInstalled();

}  // namespace ui
