// Scripted desktop services and input helpers for the GUI tests.
#include "support/scripted_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>

namespace kvttest {

namespace {
// Replaces the desktop's services during GUI tests and turns a person's actions into Qt mouse and
// key events. Constructing the recorder installs it, and the program's message boxes, file choices
// and modal runs then take their answers from queues, oldest first. Widgets are found by control
// id, and the click and choose helpers ignore a null widget.
constexpr int kMarkX = 6;  // pixels: inside the mark of a radio button or check box
}  // namespace

QApplication& QtApp() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "kvt_gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

CScriptedUi::CScriptedUi() : previous_(ui::InstallUiServices(this)) {}

// Recorders may nest, provided they are destroyed in reverse order, since each puts back the
// services it found.
CScriptedUi::~CScriptedUi() { ui::InstallUiServices(previous_); }

int CScriptedUi::MessageBox(QWidget*, const QString& text, const QString& caption, int type) {
  messages.push_back({text, caption, type});
  if (messageAnswers.empty()) return ui::IDOK;
  const int answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

QString CScriptedUi::GetOpenFileName(QWidget*, const QString&) {
  if (files.empty()) return QString();
  QString f = files.front();
  files.pop_front();
  return f;
}

QString CScriptedUi::GetSaveFileName(QWidget* parent, const QString& filter) { return GetOpenFileName(parent, filter); }

int CScriptedUi::RunModal(QDialog& dialog) {
  dialogTitles.push_back(dialog.windowTitle());
  // Clears the result of an earlier run of the same dialog object.
  dialog.setResult(0);
  dialog.show();
  QApplication::processEvents();
  if (!dialogScripts.empty()) {
    // Taken off the queue before it runs, so a modal run opened inside the script gets the next
    // script and not this one again.
    auto script = std::move(dialogScripts.front());
    dialogScripts.pop_front();
    script(dialog);
  }
  if (dialog.isVisible()) dialog.reject();
  const int result = dialog.result();
  return result == QDialog::Rejected ? ui::IDCANCEL : result;
}

void Click(QWidget* w) {
  if (!w) return;
  // A radio button or check box takes clicks on its mark and text only, at its left.
  if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(kMarkX, w->height() / 2));
    return;
  }
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void Choose(QComboBox* combo, const QString& text) {
  if (!combo) return;
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Home);
  // The count bounds the loop: a text that is not in the list ends on the last entry instead of
  // looping forever.
  for (int i = 0; i < combo->count() && combo->currentText() != text; ++i) QTest::keyClick(combo, Qt::Key_Down);
}

QWidget* Ctl(QWidget* root, int id) {
  return root ? root->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id)) : nullptr;
}

}  // namespace kvttest
