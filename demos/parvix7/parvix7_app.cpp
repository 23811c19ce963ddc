// Application object.
#include "parvix7_app.h"

#include "about_dialog.h"
#include "board_startup.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "ui/app_settings.h"

// Starts the boards and owns the document and main window. The constructor makes the document and
// runs the board start-up; InitInstance then builds the settings and the frame, and shows the
// frame once its bars and first view are made.
CParvix7App* theParvix7App = nullptr;

CParvix7App::CParvix7App() : document_(std::make_unique<CParvix7Doc>()) {
  theParvix7App = this;
  InitBoards();
}

CParvix7App::~CParvix7App() {
  // The frame goes first, while the document it refers to and the global pointers are still valid.
  frame_.reset();
  if (theDocument == document_.get()) theDocument = nullptr;
  if (theParvix7App == this) theParvix7App = nullptr;
}

void CParvix7App::InitBoards() { RunBoardStartup(); }

bool CParvix7App::InitInstance(ViewFactory factory) {
  profile_ = std::make_unique<ui::CAppSettings>(QStringLiteral("Local AppWizard-Generated Applications"),
                                                QStringLiteral("Parvix7"));
  frame_ = std::make_unique<CMainFrame>(*document_, std::move(factory), [this] { OnBoardInfo(); });
  if (!frame_->OnCreate()) {
    frame_.reset();
    return false;
  }
  frame_->CreateFirstView();
  frame_->show();
  return true;
}

void CParvix7App::OnBoardInfo() { ShowBoardInfo(kParvix7About, theCardCount, theTotalAxes, frame_.get()); }
