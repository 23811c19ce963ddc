// The four dialog programs for the tests: their main dialogs by name, shown as their modal run
// shows them (so the initialisation with the card start-up runs).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo_dlg.h"

namespace kvttest {

struct DialogProgram {
  std::string name;  // "Lumbrik4" ...
  std::function<std::unique_ptr<CDemoDlg>()> make;
};

const std::vector<DialogProgram>& DialogPrograms();
// The QApplication, the program-wide start-up values at 0, then the dialog built and shown.
std::unique_ptr<CDemoDlg> ShowDialogProgram(const DialogProgram& program);
template <class T>
std::unique_ptr<T> ShowDialog() {
  std::unique_ptr<CDemoDlg> d = ShowDialogProgram({"", [] { return std::make_unique<T>(); }});
  return std::unique_ptr<T>(static_cast<T*>(d.release()));
}
// Types text into an edit box as a person would: select all, then the keys.
void TypeInto(QWidget* edit, const QString& text);

}  // namespace kvttest
