// View creation.
#include "parvix7_views.h"

#include "cmd_test_view.h"
#include "dxf_view.h"
#include "io_test_view.h"
#include "parvix7_globals.h"
#include "pending_view.h"
#include "pmove_view.h"

// Turns a dialog-template id into a new view that Qt's parent-child ownership deletes with its
// parent. An id without a case still yields a page, a CPendingView showing that number.
ui::CFormView* CreateParvix7View(int templateId, CParvix7Doc& document, QWidget* parent) {
  switch (templateId) {
    case IDD_PMOVE_VIEW: return new CPmoveView(document, parent);
    case IDD_CMDTEST_VIEW: return new CCmdTestView(parent);
    case IDD_DXF_VIEW: return new CDxfView(document, parent);
    case IDD_IOTEST_VIEW: return new CIOTestView(document, parent);
    default: return new CPendingView(templateId, document, parent);
  }
}
