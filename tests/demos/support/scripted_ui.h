// A scripted stand-in for the desktop's services: records every message box and modal run,
// answers from its script, and drives each modal dialog with a test's function.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QDialog>
#include <QString>

#include "ui/ui_services.h"

class QApplication;
class QComboBox;

namespace kvttest {

// The process's QApplication (offscreen in the tests), made on first use.
QApplication& QtApp();

class CScriptedUi : public ui::CUiServices {
 public:
  CScriptedUi();  // installs itself
  ~CScriptedUi() override;

  struct Message {
    QString text;
    QString caption;
    int type;
  };
  std::vector<Message> messages;
  std::deque<int> messageAnswers;  // IDOK when none is left
  std::deque<QString> files;       // "" (cancelled) when none is left
  int beeps = 0;
  // Each modal run takes the next script; a dialog still open after it is cancelled, and one
  // without a script is cancelled at once.
  std::deque<std::function<void(QDialog&)>> dialogScripts;
  std::vector<QString> dialogTitles;

  int MessageBox(QWidget* parent, const QString& text, const QString& caption, int type) override;
  QString GetOpenFileName(QWidget* parent, const QString& filter) override;
  QString GetSaveFileName(QWidget* parent, const QString& filter) override;
  void Beep() override { ++beeps; }
  int RunModal(QDialog& dialog) override;

 private:
  ui::CUiServices* previous_;
};

// A person's actions on widgets.
void Click(QWidget* w);
// Picks the entry with the text by keyboard: focus, Home, then Down until it is current.
void Choose(QComboBox* combo, const QString& text);
// The widget with objectName "ctl<id>" below root.
QWidget* Ctl(QWidget* root, int id);

}  // namespace kvttest
