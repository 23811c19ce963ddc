// The fixture of Parvix7's command-test view against the recording fake: the view alone in an
// active window on one card of four axes, its timer silenced so that only the test ticks it.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "cmd_test_view.h"
#include "fake/fake_recorder.h"
#include "param_list_ctrl.h"
#include "parvix7_globals.h"
#include "support/scripted_ui.h"
#include "support/view_driving.h"
#include "support/view_in_frame.h"

namespace kvttest {

class CCmdTestViewOnFake : public ::testing::Test {
 protected:
  void SetUp() override {
    QtApp();
    kvtfake::Reset();
    theCardCount = 1;
    theTotalAxes = 4;
    theCurrentCard = 1;
    MakeView();
  }
  void TearDown() override {
    view.reset();
    Settle();
  }
  // A new view, its set-up's calls cleared from the log.
  void MakeView() {
    view = std::make_unique<CCmdTestView>();
    view->resize(800, 560);
    view->show();
    view->OnInitialUpdate();
    ASSERT_TRUE(view->TimerActive(kCmdTestTimer));
    EXPECT_EQ(view->Timer(kCmdTestTimer)->interval(), 100);
    // Ticked by hand: a real tick would add its calls to the log.
    view->Timer(kCmdTestTimer)->setInterval(kNeverMs);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    list = view->paramList;
    kvtfake::ClearCalls();
  }

  CScriptedUi ui;  // before the view, so it outlives it
  std::unique_ptr<CCmdTestView> view;
  CParamListCtrl* list = nullptr;
};

}  // namespace kvttest
