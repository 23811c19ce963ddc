// A form view: a page of controls laid out in dialog units that a main frame shows.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/control_host.h"

class QAbstractButton;
class QKeyEvent;

namespace ui {

class CFormView : public QWidget, public CControlHost {
  Q_OBJECT
 public:
  // templateId: the page's dialog-template id, which the frame uses to tell the views apart.
  CFormView(int templateId, QWidget* parent = nullptr);
  int TemplateId() const { return templateId_; }
  // Fills the page from the program's state and starts its timers; the frame runs it after
  // creating the view and again on a new-document command.
  virtual void OnInitialUpdate() {}
  // The button Enter presses when the focused control takes no Enter itself and is no button.
  void SetDefaultButton(int id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int templateId_;
  QPointer<QAbstractButton> defaultButton_;
};

}  // namespace ui
