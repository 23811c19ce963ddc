// Without a simulated card --sim-panel says so in one line and opens nothing.
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QWidget>

#include "demo_session.h"
#include "support/scripted_ui.h"

namespace {

TEST(SimPanelNoDevice, OneLineAndNoPanel) {
  QApplication& app = kvttest::QtApp();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(demo::OpenSimPanelWithFirstWindow(app));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "--sim-panel: no simulated card (KVT6430_SIM sets one up), so no panel\n");
  QWidget window;
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), 1) << "only the program's window";
}

}  // namespace
