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
  // A focused push button takes Enter itself, as in a dialog; otherwise the default button.
  auto* target = qobject_cast<QPushButton*>(focusWidget());
  QAbstractButton* button = target && isAncestorOf(target) ? target : defaultButton_.data();
  if (enter && button && button->isEnabled() && button->isVisible()) {
    button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
