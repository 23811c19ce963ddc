// Application object.
#include "demo_app.h"

#include "demo_dlg.h"

// Runs the dialog from the factory, with main_ set only while DoModal runs; without a dialog it
// ends at once and result_ keeps its value.
bool CDemoApp::InitInstance() {
  std::unique_ptr<CDemoDlg> dlg = factory_ ? factory_() : nullptr;
  if (!dlg) return false;
  main_ = dlg.get();
  result_ = dlg->DoModal();
  main_ = nullptr;
  return false;
}
