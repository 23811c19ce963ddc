// A modal dialog laid out in dialog units, ended with IDOK or IDCANCEL.
#pragma once

#include <QDialog>

#include "ui/control_host.h"

namespace ui {

class CDialog : public QDialog, public CControlHost {
  Q_OBJECT
 public:
  // The dialog's client area is cx by cy dialog units.
  CDialog(int templateId, const QString& caption, int cx, int cy, QWidget* parent = nullptr);
  int TemplateId() const { return templateId_; }
  // Runs the dialog through the program's services (a test's recorder drives it); IDOK or IDCANCEL.
  int DoModal();
  // Ends a modal run with the result.
  void EndDialog(int result);

  // Buttons 1 and 2 run OnOK and OnCancel; the default button takes Enter.
  QPushButton* AddButton(int id, const QString& text, int x, int y, int cx, int cy, bool isDefault = false);

 protected:
  // Runs once, as the dialog first shows: the exchange into the controls by default. The
  // result says whether the layer gives the focus to the first control.
  virtual bool OnInitDialog();
  // Exchange out of the controls, then IDOK when every control read.
  virtual void OnOK();
  virtual void OnCancel();
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  int templateId_;
  bool initialised_ = false;
};

}  // namespace ui
