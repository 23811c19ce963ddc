// Page for a view not built yet.
#include "pending_view.h"

#include <QLabel>

#include "parvix7_globals.h"

// Shows a bare page with its template id in parentheses, and on the initial update publishes the
// document if that id is the DXF view's.
CPendingView::CPendingView(int templateId, CParvix7Doc& document, QWidget* parent)
    : ui::CFormView(templateId, parent), document_(document) {
  auto* label = new QLabel(QStringLiteral("(%1)").arg(templateId));
  AddControl(-1, label, 10, 10, 100, 10);
}

void CPendingView::OnInitialUpdate() {
  if (TemplateId() == IDD_DXF_VIEW) theDocument = &document_;
}
