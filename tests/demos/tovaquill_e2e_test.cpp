// Tovaquill on the library and one simulated card under the virtual clock, auxiliary encoder 1
// wired to axis 2's pulses: the gear makes axis 1 follow a master move at the ratio until it is
// switched off; the handwheel, once the input is switched to it, drives the output axis at the
// multiplier.
#include <gtest/gtest.h>

#include <QComboBox>

#include "KVT6430.h"
#include "support/dialog_e2e.h"
#include "support/dialog_programs.h"
#include "support/forked_test.h"
#include "support/program_run.h"
#include "tovaquill_dlg.h"

namespace {

using namespace tovaquill;
using kvttest::DemoSim;
using kvttest::ClickNow;
using namespace std::chrono_literals;

constexpr int64_t kMasterPulses = 20000;
constexpr int64_t kCountsPerPulse = 4;  // channel 1's encoder input counts x4

bool MasterAtRest(int64_t at) {
  return DemoSim().Axis(2).PhysicalPosition() == at && DemoSim().Axis(2).State() == kvtsim::Motion::Idle;
}

KVT_FORK_TEST(TovaquillOnTheCard, GearFollowsTheMasterAtTheRatioUntilSwitchedOff) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CTovaquillDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  kvttest::TypeInto(kvttest::Ctl(dlg.get(), IDC_DISTANCE), QString::number(kMasterPulses));
  ClickNow(dlg.get(), IDC_ENABLE_GEAR);
  EXPECT_EQ(DemoSim().Axis(1).State(), kvtsim::Motion::Following);
  ClickNow(dlg.get(), IDC_MASTER_MOVE);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return MasterAtRest(kMasterPulses); }, 20s));
  DemoSim().Advance(5ms);
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), kMasterPulses * kCountsPerPulse / 10) << "ratio 0.1";
  dlg->TickTimer(kDemoTimer);
  const QString encoders = dlg->ItemText(IDC_ENCODER_LINE);
  EXPECT_TRUE(encoders.startsWith(QStringLiteral("Encode(1~4): %1").arg(kMasterPulses * kCountsPerPulse, 15)))
      << encoders.toStdString();
  EXPECT_TRUE(encoders.endsWith(QStringLiteral("%1 %2").arg(0, 15).arg(0, 15))) << encoders.toStdString();
  kvttest::SaveScreenshot(dlg.get(), "tovaquill");

  // The switch-off sends the ratio field as it stands; the library ignores it and the gear ends.
  kvttest::TypeInto(kvttest::Ctl(dlg.get(), IDC_GEAR_RATIO), "500");
  ClickNow(dlg.get(), IDC_DISABLE_GEAR);
  DemoSim().Advance(5ms);
  EXPECT_NE(DemoSim().Axis(1).State(), kvtsim::Motion::Following);
  const int64_t slaveAt = DemoSim().Axis(1).PhysicalPosition();
  ClickNow(dlg.get(), IDC_MASTER_MOVE);
  ASSERT_TRUE(kvttest::RunWithTimer(*dlg, [] { return MasterAtRest(2 * kMasterPulses); }, 20s));
  EXPECT_EQ(DemoSim().Axis(1).PhysicalPosition(), slaveAt);
  EXPECT_TRUE(ui.messages.empty());
}

KVT_FORK_TEST(TovaquillOnTheCard, HandwheelTimesTenOnAxisTwo) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CTovaquillDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  kvttest::Choose(dlg->Control<QComboBox>(IDC_MULTIPLIER), "10");
  ClickNow(dlg.get(), IDC_ENABLE_HANDWHEEL);
  ASSERT_EQ(DemoSim().Axis(2).State(), kvtsim::Motion::Following);
  // The input switched from axis 2's pulses to the handwheel.
  ASSERT_TRUE(DemoSim().Axis(1).SetEncoderSource(kvtsim::EncoderSourceKind::Ext));
  ASSERT_TRUE(DemoSim().Card(1).TurnHandwheel(100));
  DemoSim().Advance(5ms);
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), 1000);
  ASSERT_TRUE(DemoSim().Card(1).TurnHandwheel(-30));
  DemoSim().Advance(5ms);
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), 700);
  dlg->TickTimer(kDemoTimer);
  EXPECT_TRUE(dlg->ItemText(IDC_POSITION_LINE).startsWith("AbsPos(1~4):            0.00          700.00"))
      << dlg->ItemText(IDC_POSITION_LINE).toStdString();
  ClickNow(dlg.get(), IDC_DISABLE_HANDWHEEL);
  DemoSim().Advance(5ms);
  ASSERT_TRUE(DemoSim().Card(1).TurnHandwheel(100));
  DemoSim().Advance(5ms);
  EXPECT_EQ(DemoSim().Axis(2).PhysicalPosition(), 700) << "switched off";
}

KVT_FORK_TEST(TovaquillOnTheCard, RefusedValuesAreRecordedByTheLibrary) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CTovaquillDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  kvttest::TypeInto(kvttest::Ctl(dlg.get(), IDC_GEAR_RATIO), "0.001");
  ClickNow(dlg.get(), IDC_ENABLE_GEAR);
  EXPECT_TRUE(ui.messages.empty()) << "0.001 passes the program's check";
  EXPECT_NE(get_last_err(), 0) << "and the library refuses it";
  EXPECT_NE(DemoSim().Axis(1).State(), kvtsim::Motion::Following);
  kvttest::TypeInto(kvttest::Ctl(dlg.get(), IDC_MULTIPLIER), "7");
  ClickNow(dlg.get(), IDC_ENABLE_HANDWHEEL);
  EXPECT_NE(DemoSim().Axis(2).State(), kvtsim::Motion::Following) << "multiplier 7";
}

}  // namespace
