// Form view.
#include "ui/form_view.h"

#include <QKeyEvent>
#include <QPushButton>

namespace ui {

CFormView::CFormView(int templateId, QWidget* parent) : QWidget(parent), CControlHost(this), templateId_(templateId) {
  setObjectName(QStringLiteral("view%1").arg(templateId));
}

void CFormView::SetDefaultButton(int id) {
  defaultButton_ = Control<QAbstractButton>(id);
  if (auto* b = qobject_cast<QPushButton*>(defaultButton_)) b->setDefault(true);
}

void CFormView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && defaultButton_ && defaultButton_->isEnabled() && defaultButton_->isVisible()) {
    defaultButton_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
