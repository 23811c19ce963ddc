// Ravelstone on the library and one simulated card under the virtual clock: each start's list
// plays its move on axis 1 at the group's speeds; S-sections above half the high speed play the
// settings without a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "KVT6430.h"
#include "ravelstone_dlg.h"
#include "support/dialog_e2e.h"
#include "support/dialog_programs.h"
#include "support/forked_test.h"
#include "support/program_run.h"

namespace {

using namespace ravelstone;
using kvttest::DemoSim;
using kvttest::ClickNow;
using namespace std::chrono_literals;

constexpr double kSpeedTolerance = 0.02;      // relative: the card's speed counts are whole numbers
constexpr double kSpeedToleranceAbs = 60.0;   // pulses per second: host slices step the speed
constexpr double kTimeTolerance = 0.25;       // seconds: timer ticks are 50 ms apart

struct SpeedSample {
  double seconds;  // since the start
  double pps;
};

// Plays until axis 1 rests at the position and the list has ended; the highest speed seen, and
// axis 1's speed at every timer tick.
double PlayTo(CRavelstoneDlg& dlg, int64_t at, std::chrono::milliseconds max, std::vector<SpeedSample>* samples = nullptr) {
  double top = 0;
  const uint64_t start = DemoSim().NowClocks();
  const bool reached = kvttest::RunWithTimer(
      dlg,
      [&] {
        const double pps = DemoSim().Axis(1).SpeedPps();
        top = std::max(top, pps);
        if (samples) {
          samples->push_back({static_cast<double>(DemoSim().NowClocks() - start) / kvtsim::kCardClocksPerSecond, pps});
        }
        return DemoSim().Axis(1).PhysicalPosition() == at && DemoSim().Axis(1).State() == kvtsim::Motion::Idle &&
               check_done(0) == 0;
      },
      max);
  EXPECT_TRUE(reached) << "axis 1 at " << DemoSim().Axis(1).PhysicalPosition() << ", wanted " << at;
  return top;
}

void ExpectNear(double value, double expected, const char* what) {
  EXPECT_NEAR(value, expected, expected * kSpeedTolerance) << what;
}

KVT_FORK_TEST(RavelstoneOnTheCard, TrapezoidAtTheProfilesSpeeds) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CRavelstoneDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  ClickNow(dlg.get(), IDC_TRAPEZOID_START);
  std::vector<SpeedSample> samples;
  const double top = PlayTo(*dlg, 100000, 60s, &samples);
  ExpectNear(top, 10000, "top speed");
  // From 100 at 1000 per second squared: the first moving tick, and the climb to 9800.
  const auto first = std::find_if(samples.begin(), samples.end(), [](const SpeedSample& s) { return s.pps > 0; });
  ASSERT_NE(first, samples.end());
  EXPECT_NEAR(first->pps, 100 + 1000 * first->seconds, kSpeedToleranceAbs) << "at " << first->seconds << " s";
  const auto climbed = std::find_if(samples.begin(), samples.end(), [](const SpeedSample& s) { return s.pps >= 9800; });
  ASSERT_NE(climbed, samples.end());
  EXPECT_NEAR(climbed->seconds, 9.7, kTimeTolerance);
  // The distance leaves almost no time at the top: down again, the same way.
  EXPECT_NEAR(samples.back().seconds, 19.8, 2 * kTimeTolerance);
  dlg->TickTimer(kDemoTimer);
  EXPECT_TRUE(dlg->ItemText(IDC_POSITION_LINE).startsWith("AbsPos(1~4):       100000.00"))
      << dlg->ItemText(IDC_POSITION_LINE).toStdString();
  kvttest::SaveScreenshot(dlg.get(), "ravelstone");
}

KVT_FORK_TEST(RavelstoneOnTheCard, SCurveAndCustomRampReachTheirDistance) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CRavelstoneDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  ClickNow(dlg.get(), IDC_S_CURVE_START);
  EXPECT_LE(PlayTo(*dlg, 5000, 30s), 5000 * (1 + kSpeedTolerance));
  ClickNow(dlg.get(), IDC_RESET_POS);
  EXPECT_EQ(DemoSim().Axis(1).PositionCounter(), 0);
  ClickNow(dlg.get(), IDC_CUSTOM_START);
  EXPECT_LE(PlayTo(*dlg, 10000, 30s), 5000 * (1 + kSpeedTolerance));
  EXPECT_TRUE(ui.messages.empty());
}

KVT_FORK_TEST(RavelstoneOnTheCard, SSectionsAboveHalfTheHighSpeedMoveNothing) {
  kvttest::CScriptedUi ui;
  std::unique_ptr<CRavelstoneDlg> dlg;
  ASSERT_NO_FATAL_FAILURE(kvttest::StartOnCard(ui, dlg));
  kvttest::TypeInto(kvttest::Ctl(dlg.get(), 1017), "2501");
  ClickNow(dlg.get(), IDC_S_CURVE_START);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QString::fromUtf8(kSSectionWarning));
  kvttest::RunWithTimer(*dlg, [] { return false; }, 2s);
  EXPECT_EQ(DemoSim().Axis(1).PulsesEmitted().total, 0u);
  EXPECT_EQ(check_done(0), 0) << "the list of settings has ended";
  // 2500 is taken.
  kvttest::TypeInto(kvttest::Ctl(dlg.get(), 1017), "2500");
  kvttest::TypeInto(kvttest::Ctl(dlg.get(), 1018), "2500");
  ClickNow(dlg.get(), IDC_S_CURVE_START);
  EXPECT_EQ(ui.messages.size(), 1u);
  PlayTo(*dlg, 5000, 30s);
}

}  // namespace
