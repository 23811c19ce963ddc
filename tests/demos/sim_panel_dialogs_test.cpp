// The simulator panel with each dialog program run modally, as its main runs it: the panel
// opens as the dialog's own window, so the modal run leaves it usable.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "KVT6430.h"
#include "demo_app.h"
#include "demo_dlg.h"
#include "demo_session.h"
#include "sim_panel.h"
#include "support/dialog_programs.h"
#include "support/forked_test.h"
#include "support/scripted_ui.h"
#include "ui/demo_application.h"

namespace {

// A click through the window system, as a person's: a window a modal run blocks ignores it.
void ClickThroughWindow(QWidget* w) {
  if (!w || !w->window()->windowHandle()) return;
  QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(w->window(), w->rect().center()));
}

TEST(SimPanelDialogs, ThePanelOpensBesideEachModalDialogAndTakesClicks) {
  for (const kvttest::DialogProgram& program : kvttest::DialogPrograms()) {
    SCOPED_TRACE(program.name);
    kvttest::RunForked([&program] {
      QApplication& app = kvttest::QtApp();
      ui::ConfigureDemoApplication(app, QString::fromStdString(program.name));
      ASSERT_TRUE(demo::OpenSimPanelWithFirstWindow(app));
      CDemoApp demoApp(program.make);
      bool opened = false;
      bool checked = false;
      int limit = -9;
      bool blockedElsewhere = false;
      QTimer::singleShot(0, [&] {
        CDemoDlg* dlg = demoApp.MainWindow();
        auto* panel = dlg ? dlg->findChild<demo::CSimPanel*>() : nullptr;
        if (panel) {
          opened = panel->isVisible() && panel->isWindow();
          auto* box = panel->findChild<QCheckBox*>(demo::PanelLimitName(1, +1));
          ClickThroughWindow(box);
          checked = box && box->isChecked();
          limit = check_limit(1);
        }
        // The same click on a window of its own is blocked by the modal run.
        QCheckBox other(QStringLiteral("elsewhere"));
        other.show();
        QApplication::processEvents();
        ClickThroughWindow(&other);
        blockedElsewhere = !other.isChecked();
        if (dlg) dlg->done(QDialog::Rejected);
      });
      demoApp.InitInstance();
      EXPECT_TRUE(opened);
      EXPECT_TRUE(checked);
      EXPECT_EQ(limit, 1);
      EXPECT_TRUE(blockedElsewhere) << "the click does not go through the window system";
    });
  }
}

}  // namespace
