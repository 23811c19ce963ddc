// Stand-in view.
#include "support/test_view.h"

#include "parvix7_app.h"
#include "parvix7_globals.h"

namespace kvttest {

// Supplies simple pages whose creation and destruction can be counted: created keeps growing,
// while alive drops again in the destructor. The factory makes the pages, and the initial update
// fills the list and starts the timer.
int CTestView::created = 0;
int CTestView::alive = 0;

CTestView::CTestView(int templateId, QWidget* parent) : ui::CFormView(templateId, parent) {
  ++created;
  ++alive;
  AddControl(1000, new QListWidget, 10, 10, 100, 60);
  AddControl(1001, new QLineEdit, 10, 80, 60, 12);
}

CTestView::~CTestView() { --alive; }

void CTestView::OnInitialUpdate() {
  ++initialUpdates;
  auto* list = Control<QListWidget>(1000);
  // Cleared first, so a repeated initial update still leaves three rows.
  list->clear();
  list->addItems({"a", "b", "c"});
  if (TemplateId() == IDD_DXF_VIEW && theParvix7App) theDocument = &theParvix7App->Document();
  SetTimer(1, 100);
}

ViewFactory TestViewFactory(const std::set<int>* refuse) {
  return [refuse](int id, QWidget* parent) -> ui::CFormView* {
    // The set is read through the pointer at each call, so it must outlive the factory.
    if (refuse && refuse->count(id)) return nullptr;
    return new CTestView(id, parent);
  };
}

}  // namespace kvttest
