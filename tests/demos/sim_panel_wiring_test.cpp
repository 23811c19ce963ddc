// The simulator panel on Tovaquill's wiring (auxiliary encoder 1 counts axis 2): the switch
// starts there, the gear on axis 1 follows axis 2, and switched to the handwheel, the dial
// drives a x10 handwheel follower instead while axis 2's pulses no longer count.
#include <gtest/gtest.h>

#include <chrono>

#include <QApplication>
#include <QDial>
#include <QRadioButton>
#include <QTest>

#include "KVT6430.h"
#include "demo_session.h"
#include "kvtsim/simulator.h"
#include "sim_panel.h"
#include "support/forked_test.h"
#include "support/program_run.h"

namespace {

using kvttest::Click;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

bool RunToRest(int axis) {
  return Sim().RunUntil([axis] { return check_done(axis) == 0; }, std::chrono::seconds(10));
}

KVT_FORK_TEST(SimPanelWiring, GearOnAxis2ThenTheHandwheelThroughTheSwitch) {
  ASSERT_TRUE(demo::OpenSimPanelWithFirstWindow(kvttest::QtApp()));
  kvttest::Parvix7Run run;
  ASSERT_TRUE(run.initialised);
  auto* panel = run.app->MainFrame()->findChild<demo::CSimPanel*>();
  ASSERT_NE(panel, nullptr);
  auto* axis2 = panel->findChild<QRadioButton*>(QStringLiteral("sourceAxis2"));
  auto* handwheel = panel->findChild<QRadioButton*>(QStringLiteral("sourceHandwheel"));
  auto* dial = panel->findChild<QDial*>(QStringLiteral("handwheel"));
  ASSERT_TRUE(axis2 && handwheel && dial);
  EXPECT_TRUE(axis2->isChecked()) << "the switch shows the configured wiring";
  EXPECT_FALSE(dial->isEnabled());

  // Gear 0.1: axis 1 follows axis 2's 1000 pulses (4000 counts) by 400.
  ASSERT_EQ(enable_gear(1, 1, 0.1, 1), 0) << get_last_err();
  ASSERT_EQ(set_conspeed(2, 5000), 0);
  ASSERT_EQ(con_pmove(2, 1000), 0);
  ASSERT_TRUE(RunToRest(2));
  Sim().Advance(std::chrono::milliseconds(5));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 400);
  ASSERT_EQ(enable_gear(1, 1, 0.1, 0), 0);

  // Handwheel x10 on axis 2: 100 detents -> 1000 pulses; axis 2's own pulses no longer count in.
  Click(handwheel);
  ASSERT_TRUE(dial->isEnabled());
  ASSERT_EQ(enable_handwheel(2, 10, 1), 0) << get_last_err();
  const int64_t from = Sim().Axis(2).PhysicalPosition();
  dial->setFocus();
  for (int i = 0; i < 10; ++i) QTest::keyClick(dial, Qt::Key_PageUp);
  EXPECT_EQ(panel->HandwheelCounts(), 100);
  EXPECT_EQ(Sim().Axis(2).PhysicalPosition() - from, 1000);
  EXPECT_EQ(Sim().Axis(1).EncoderCounter(), 4000 + 100) << "axis 2's earlier counts, then the handwheel's";
  ASSERT_EQ(enable_handwheel(2, 10, 0), 0);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

}  // namespace
