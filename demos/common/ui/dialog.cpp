// Modal dialog.
#include "ui/dialog.h"

#include <QPushButton>

#include "ui/dialog_units.h"
#include "ui/ui_services.h"

namespace ui {

// Runs a fixed-size modal dialog on top of the shared control host. DoModal hands it to the
// program's services, the first show fills the controls through OnInitDialog, and OnOK or OnCancel
// ends it through EndDialog.
CDialog::CDialog(int templateId, const QString& caption, int cx, int cy, QWidget* parent)
    : QDialog(parent), CControlHost(this), templateId_(templateId) {
  setObjectName(QStringLiteral("dlg%1").arg(templateId));
  setWindowTitle(caption);
  setFixedSize(DluToPixelsX(cx), DluToPixelsY(cy));
}

int CDialog::DoModal() { return UiServices().RunModal(*this); }

void CDialog::EndDialog(int result) { done(result); }

QPushButton* CDialog::AddButton(int id, const QString& text, int x, int y, int cx, int cy, bool isDefault) {
  auto* b = new QPushButton(text);
  AddControl(id, b, x, y, cx, cy);
  b->setDefault(isDefault);
  if (id == IDOK) connect(b, &QPushButton::clicked, this, [this] { OnOK(); });
  if (id == IDCANCEL) connect(b, &QPushButton::clicked, this, [this] { OnCancel(); });
  return b;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  // A failed exchange leaves the dialog open, with the focus on the control to correct.
  if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// QDialog sends Escape and the window's close button here, so they take the Cancel button's path.
// EndDialog calls done(), not reject(), so this does not recurse.
void CDialog::reject() { OnCancel(); }

void CDialog::showEvent(QShowEvent* event) {
  if (!initialised_) {
    // Set before the call, so a show event raised inside OnInitDialog does not initialise twice.
    initialised_ = true;
    if (OnInitDialog()) {
      // The first control in the tab order takes the focus.
      if (QWidget* first = nextInFocusChain(); first && first != this) first->setFocus(Qt::TabFocusReason);
    }
  }
  QDialog::showEvent(event);
}

}  // namespace ui
