// The frame's views by dialog-template id; null for an id the program has no view for.
#pragma once

#include "ui/form_view.h"

class CParvix7Doc;

ui::CFormView* CreateParvix7View(int templateId, CParvix7Doc& document, QWidget* parent);
