// Form view.
#include "ui/form_view.h"

namespace ui {

CFormView::CFormView(int templateId, QWidget* parent) : QWidget(parent), CControlHost(this), templateId_(templateId) {
  setObjectName(QStringLiteral("view%1").arg(templateId));
}

}  // namespace ui
