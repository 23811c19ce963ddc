// The frame's views by dialog-template id: the built views, and a pending page for the rest.
#pragma once

#include "ui/form_view.h"

class CParvix7Doc;

ui::CFormView* CreateParvix7View(int templateId, CParvix7Doc& document, QWidget* parent);
