// The dialog programs for the tests.
#include "support/dialog_programs.h"

#include <QApplication>
#include <QTest>

#include "demo_globals.h"
#include "lumbrik4_dlg.h"
#include "mirelcove_dlg.h"
#include "ravelstone_dlg.h"
#include "support/scripted_ui.h"
#include "tovaquill_dlg.h"
#include "ui/demo_application.h"

namespace kvttest {

// Builds a dialog program from a factory, shows it and runs its pending events, so a test receives
// a window that has already been through its start-up. The table serves tests that go through the
// programs by name. Text is entered through key events on the focused box, so the widget's own key
// handling runs.
const std::vector<DialogProgram>& DialogPrograms() {
  static const std::vector<DialogProgram> programs{
      {"Lumbrik4", [] { return std::make_unique<CLumbrik4Dlg>(); }},
      {"Ravelstone", [] { return std::make_unique<CRavelstoneDlg>(); }},
      {"Tovaquill", [] { return std::make_unique<CTovaquillDlg>(); }},
      {"Mirelcove", [] { return std::make_unique<CMirelcoveDlg>(); }},
  };
  return programs;
}

std::unique_ptr<CDemoDlg> ShowDialogProgram(const DialogProgram& program) {
  ui::ConfigureDemoApplication(QtApp(), QString::fromStdString(program.name));
  // Zeroed before the dialog is made, so values from a dialog shown earlier in the same process do
  // not carry over.
  theDemoAxes = 0;
  theDemoCards = 0;
  std::unique_ptr<CDemoDlg> d = program.make();
  d->show();
  QApplication::processEvents();
  return d;
}

void TypeInto(QWidget* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  // Backspace empties the box even when text is empty and no keys follow.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

}  // namespace kvttest
