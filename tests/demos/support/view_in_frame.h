// A Parvix7 view shown as a main window's central widget, for tests that tick its timer by hand.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include "ui/form_view.h"

namespace kvttest {

constexpr int kNeverMs = 24 * 3600 * 1000;  // a timer interval no test lasts

// The view as the frame's central widget, shown, after its initial update; its timer stays set
// but never expires on its own.
inline void ShowInFrame(QMainWindow& frame, ui::CFormView* view, int timerId) {
  frame.setCentralWidget(view);
  frame.show();
  view->OnInitialUpdate();
  if (QTimer* t = view->Timer(timerId)) t->setInterval(kNeverMs);
  QApplication::processEvents();
}

}  // namespace kvttest
