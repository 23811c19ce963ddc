// The application object of a dialog program: runs its one main dialog modally.
#pragma once

#include <functional>
#include <memory>

class CDemoDlg;

class CDemoApp {
 public:
  using DialogFactory = std::function<std::unique_ptr<CDemoDlg>()>;
  explicit CDemoApp(DialogFactory factory) : factory_(std::move(factory)) {}

  // Builds the main dialog, makes it the main window and runs it modally. False: the program
  // ends when the dialog closes. The help key (F1) has no help to show and does nothing.
  bool InitInstance();
  CDemoDlg* MainWindow() const { return main_; }  // while the dialog runs
  int DialogResult() const { return result_; }

 private:
  DialogFactory factory_;
  CDemoDlg* main_ = nullptr;
  int result_ = 0;
};

// Each program's main() defines it with the program's dialog.
extern CDemoApp theDemoApp;
