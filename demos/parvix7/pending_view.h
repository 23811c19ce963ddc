// The page the program shows for a view that is not built yet: the caption on an empty page.
// The DXF page also publishes the document, as the DXF view's initial update does.
#pragma once

#include "ui/form_view.h"

class CParvix7Doc;

class CPendingView : public ui::CFormView {
  Q_OBJECT
 public:
  CPendingView(int templateId, CParvix7Doc& document, QWidget* parent);
  void OnInitialUpdate() override;

 private:
  CParvix7Doc& document_;
};
