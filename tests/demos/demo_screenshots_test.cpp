// Screenshots of Parvix7 on the simulated card, its dialogs, every program's about box and the
// error window, under build/<preset>/screenshots/. Without the programs' font the pictures would
// not show what a user sees, so the test fails.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include <QApplication>
#include <QTest>

#include "about_dialog.h"
#include "board_info.h"
#include "card/error_window_api.h"
#include "kvtsim/simulator.h"
#include "main_frame.h"
#include "support/forked_test.h"
#include "support/program_run.h"
#include "sys_param_dlg.h"
#include "ui/demo_application.h"

namespace {

using kvttest::SaveScreenshot;

constexpr int kWaitMs = 10000;

KVT_FORK_TEST(DemoScreenshots, FrameDialogsAboutBoxesAndErrorWindow) {
  kvttest::Parvix7Run run;
  ASSERT_TRUE(ui::DemoFontInstalled()) << "the font " << ui::kDemoFontFamily << " is not installed (scripts/deps)";
  ASSERT_TRUE(run.initialised);
  CMainFrame* frame = run.app->MainFrame();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  SaveScreenshot(frame, "parvix7_frame");
  frame->OnPmoveView();
  SaveScreenshot(frame, "parvix7_frame_pmove");

  run.ui.dialogScripts.push_back([](QDialog& d) {
    kvttest::Click(kvttest::Ctl(&d, IDC_DOUBLE_PULSE));
    SaveScreenshot(&d, "parvix7_sys_param");
    kvttest::Click(kvttest::Ctl(&d, ui::IDOK));
  });
  frame->Action(ID_SYS_PARAM)->trigger();

  for (const AboutLayout* layout : {&kParvix7About, &kLumbrik4About, &kRavelstoneAbout, &kTovaquillAbout, &kMirelcoveAbout}) {
    std::string name = std::string("about_") + layout->program;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    run.ui.dialogScripts.push_back([name](QDialog& d) { SaveScreenshot(&d, name); });
    ShowBoardInfo(*layout, 1, 4, frame);
  }
  EXPECT_EQ(run.ui.dialogTitles.size(), 6u);

  // The error window as the library creates it, through the component's table.
  void* lib = dlopen(std::getenv("KVT_ERRWIN"), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto entry = reinterpret_cast<KvtErrorWindowEntry>(dlsym(lib, KVT_ERROR_WINDOW_ENTRY));
  ASSERT_NE(entry, nullptr);
  const KvtErrorWindowApi* api = entry();
  const char* why = nullptr;
  void* window = api->create([](void*) {}, nullptr, &why);
  ASSERT_NE(window, nullptr) << why;
  api->show(window);
  QWidget* shown = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "errorWindow" && w->isVisible()) shown = w;
    }
    return shown != nullptr;
  }, kWaitMs));
  SaveScreenshot(shown, "error_window");
  api->destroy(window);
}

}  // namespace
