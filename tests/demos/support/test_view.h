// A stand-in for Parvix7's views in the frame tests: a list its initial update clears and fills,
// a timer, and a count of live pages.
#pragma once

#include <set>

#include <QListWidget>
#include <QLineEdit>

#include "main_frame.h"
#include "ui/form_view.h"

namespace kvttest {

class CTestView : public ui::CFormView {
  Q_OBJECT
 public:
  CTestView(int templateId, QWidget* parent);
  ~CTestView() override;
  void OnInitialUpdate() override;
  int initialUpdates = 0;
  int ticks = 0;
  static int created;
  static int alive;

 protected:
  void OnTimer(int id) override { ++ticks; }
};

// Creates a CTestView for every id except those in refuse.
ViewFactory TestViewFactory(const std::set<int>* refuse = nullptr);

}  // namespace kvttest
