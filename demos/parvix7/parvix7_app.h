// Parvix7's application object: the board start-up at construction, then the document and frame.
#pragma once

#include <memory>

#include "main_frame.h"

class CParvix7Doc;
namespace ui {
class CAppSettings;
}

class CParvix7App {
 public:
  // Runs the board start-up: build it right after the QApplication, before any window.
  CParvix7App();
  ~CParvix7App();
  CParvix7App(const CParvix7App&) = delete;
  CParvix7App& operator=(const CParvix7App&) = delete;

  static void InitBoards();
  // The profile, the document, the frame with its first view, shown maximised; false when the
  // frame cannot be created.
  bool InitInstance(ViewFactory factory);
  // The card-information box for theCardCount and theTotalAxes.
  void OnBoardInfo();

  CMainFrame* MainFrame() const { return frame_.get(); }
  CParvix7Doc& Document() const { return *document_; }

 private:
  std::unique_ptr<ui::CAppSettings> profile_;
  std::unique_ptr<CParvix7Doc> document_;
  std::unique_ptr<CMainFrame> frame_;
};

// The one application object while it exists.
extern CParvix7App* theParvix7App;
