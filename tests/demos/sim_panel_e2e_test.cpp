// The simulator panel beside Parvix7 on the library and one simulated card: each box reaches
// the library's input queries, the dial turns the card's handwheel (and a follower with it), the
// switch rewires auxiliary encoder 1, and the panel's picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QDial>
#include <QLabel>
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
using kvttest::Parvix7Run;
using kvttest::QtApp;

// Drives the panel's own widgets and follows each action through the simulated card to what the
// library or the simulator then reports. PanelRun brings up panel and program, Find fetches a
// widget by its object name, and Sim() gives access to the one simulator that panel and library
// share. Boxes and dial must act without card time passing, whereas moves started by con_pmove
// need Advance or RunUntil to get anywhere.
kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Parvix7 started as its main starts it with --sim-panel: the panel beside the frame.
struct PanelRun {
  // Members initialise in declaration order, and this relies on it: the panel is requested before
  // the program creates its first window, and only then can it be looked up below the main frame.
  PanelRun() : opened(demo::OpenSimPanelWithFirstWindow(QtApp())) {}
  bool opened;
  Parvix7Run program;
  // Null when the program has no app or the frame has no panel, so tests assert it before use. The
  // frame owns the panel as its child.
  demo::CSimPanel* panel = program.app ? program.app->MainFrame()->findChild<demo::CSimPanel*>() : nullptr;

  template <class W>
  W* Find(const QString& name) const {
    // A missing widget is recorded as a failure but still returned as null; a caller that
    // dereferences the result has to check it.
    W* w = panel ? panel->findChild<W*>(name) : nullptr;
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
};

struct SwitchRow {
  QString box;
  std::string query;
  std::function<int()> read;
  int before;  // with the demo sensors at position 0: every home input is active
  int on;
};

KVT_FORK_TEST(SimPanel, EachBoxReachesTheLibrarysQueries) {
  PanelRun run;
  ASSERT_TRUE(run.opened);
  ASSERT_TRUE(run.program.initialised);
  ASSERT_NE(run.panel, nullptr);
  EXPECT_TRUE(run.panel->isVisible());
  EXPECT_TRUE(run.panel->isWindow());
  std::vector<SwitchRow> rows;
  // The lambdas capture the axis by value because they run after this loop has ended.
  for (int a = 1; a <= demo::kPanelAxes; ++a) {
    rows.push_back({demo::PanelLimitName(a, +1), "check_limit(" + std::to_string(a) + ")", [a] { return check_limit(a); }, 0, 1});
    rows.push_back({demo::PanelLimitName(a, -1), "check_limit(" + std::to_string(a) + ")", [a] { return check_limit(a); }, 0, -1});
    // Home already reads 1 before the click, so ticking the box changes nothing visible; the drop
    // to 0 when it is cleared shows that the box reaches the library.
    rows.push_back({demo::PanelHomeName(a), "check_home(" + std::to_string(a) + ")", [a] { return check_home(a); }, 1, 1});
    rows.push_back({demo::PanelSlowDownName(a), "check_SD(" + std::to_string(a) + ")", [a] { return check_SD(a); }, 0, 1});
  }
  rows.push_back({QStringLiteral("alarm"), "check_alarm(1)", [] { return check_alarm(1); }, 0, 1});
  for (int n = 1; n <= demo::kPanelInputs; ++n)
    rows.push_back({demo::PanelInputName(n), "checkin_bit(1, " + std::to_string(n) + ")", [n] { return checkin_bit(1, n); }, 0, 1});
  const uint64_t clock = Sim().NowClocks();
  // Each row must leave its box clear for the next. The two limit boxes of an axis share one
  // query, so a plus limit left on would make the minus row start at 1 instead of 0.
  for (const SwitchRow& row : rows) {
    SCOPED_TRACE(row.box.toStdString() + " -> " + row.query);
    auto* box = run.Find<QCheckBox>(row.box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(row.read(), row.before);
    Click(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(row.read(), row.on);
    Click(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(row.read(), 0);
  }
  EXPECT_EQ(Sim().NowClocks(), clock) << "a box waited for card time";
  // Both limits of one axis at once.
  Click(run.Find<QCheckBox>(demo::PanelLimitName(3, +1)));
  Click(run.Find<QCheckBox>(demo::PanelLimitName(3, -1)));
  // Both limits have a value of their own, since adding 1 and -1 would look like no limit at all.
  EXPECT_EQ(check_limit(3), 2);
  EXPECT_EQ(check_limit(2), 0);
}

KVT_FORK_TEST(SimPanel, AnActiveLimitBoxStopsAMoveIntoIt) {
  PanelRun run;
  ASSERT_TRUE(run.program.initialised);
  ASSERT_NE(run.panel, nullptr);
  ASSERT_EQ(set_conspeed(1, 5000), 0);
  ASSERT_EQ(con_pmove(1, 100000), 0);
  // At 5000 pulses per second this is about 500 pulses of the 100000, so the box is ticked in
  // mid-move.
  Sim().Advance(std::chrono::milliseconds(100));
  const int64_t at = Sim().Axis(1).PhysicalPosition();
  ASSERT_GT(at, 0);
  Click(run.Find<QCheckBox>(demo::PanelLimitName(1, +1)));
  // The whole move would take 20 seconds, so coming to rest within 5 means it was cut short.
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(1) == 0; }, std::chrono::seconds(5)));
  ASSERT_FALSE(Sim().Axis(1).Stops().empty());
  EXPECT_EQ(Sim().Axis(1).Stops().back().cause, kvtsim::StopCause::LimitPlus);
  EXPECT_LT(Sim().Axis(1).PhysicalPosition(), 100000);
}

KVT_FORK_TEST(SimPanel, TheDialTurnsTheHandwheelOneCountADetent) {
  PanelRun run;
  ASSERT_TRUE(run.program.initialised);
  ASSERT_NE(run.panel, nullptr);
  auto* dial = run.Find<QDial>(QStringLiteral("handwheel"));
  auto* count = run.Find<QLabel>(QStringLiteral("handwheelCount"));
  ASSERT_TRUE(dial && count);
  // Parvix7 keeps the default wiring: the dial is idle until the switch picks the handwheel.
  EXPECT_TRUE(run.Find<QRadioButton>(QStringLiteral("sourceOwn"))->isChecked());
  EXPECT_FALSE(dial->isEnabled());
  Click(run.Find<QRadioButton>(QStringLiteral("sourceHandwheel")));
  EXPECT_EQ(run.panel->Source(), demo::AuxSource::Handwheel);
  ASSERT_TRUE(dial->isEnabled());
  ASSERT_EQ(enable_handwheel(2, 10, 1), 0) << get_last_err();
  const uint64_t clock = Sim().NowClocks();
  // Starting values are taken after the follower is enabled, so the loop measures only what the
  // keys turn.
  const int32_t encoderFrom = Sim().Axis(1).EncoderCounter();
  const int64_t followerFrom = Sim().Axis(2).PhysicalPosition();
  dial->setFocus();
  // The totals run on from row to row: 3, then 3 - 5 = -2, then -2 + 110 = 108, then 108 - 20 =
  // 88. The count passes 99 without wrapping, although the dial itself wraps.
  struct Turn {
    Qt::Key key;
    int times;
    int64_t total;  // counts turned so far
  };
  // Down from 0 and up past 99 cross the dial's wrap, a page is 10 detents.
  for (const Turn& t : {Turn{Qt::Key_Up, 3, 3}, Turn{Qt::Key_Down, 5, -2}, Turn{Qt::Key_PageUp, 11, 108},
                        Turn{Qt::Key_PageDown, 2, 88}}) {
    SCOPED_TRACE(testing::Message() << "key " << t.key << " x" << t.times);
    for (int i = 0; i < t.times; ++i) QTest::keyClick(dial, t.key);
    EXPECT_EQ(run.panel->HandwheelCounts(), t.total);
    EXPECT_EQ(count->text(), QStringLiteral("%1 counts").arg(t.total));
    EXPECT_EQ(Sim().Axis(1).EncoderCounter() - encoderFrom, t.total) << "auxiliary encoder 1";
    // Checked straight after the keys with no Advance between: 108 counts put the follower 1080
    // pulses from its start.
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition() - followerFrom, 10 * t.total) << "the handwheel follower x10";
  }
  EXPECT_EQ(Sim().NowClocks(), clock) << "the dial waited for card time";
  ASSERT_EQ(enable_handwheel(2, 10, 0), 0);
}

KVT_FORK_TEST(SimPanel, TheSwitchWiresAxis2IntoAuxiliaryEncoder1) {
  PanelRun run;
  ASSERT_TRUE(run.program.initialised);
  ASSERT_NE(run.panel, nullptr);
  Click(run.Find<QRadioButton>(QStringLiteral("sourceAxis2")));
  EXPECT_EQ(run.panel->Source(), demo::AuxSource::MasterAxis);
  EXPECT_FALSE(run.Find<QDial>(QStringLiteral("handwheel"))->isEnabled());
  long before = 0;
  ASSERT_EQ(get_encoder(1, &before), 0);
  ASSERT_EQ(set_conspeed(2, 5000), 0);
  ASSERT_EQ(con_pmove(2, 1000), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(2) == 0; }, std::chrono::seconds(5)));
  // 1000 pulses at 4 counts each; an absolute value, so it relies on the counter having started at
  // 0.
  EXPECT_EQ(Sim().Axis(1).EncoderCounter(), 4000) << "axis 2's pulses, x4";
  long after = 0;
  ASSERT_EQ(get_encoder(1, &after), 0);
  EXPECT_NE(after, before);
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 0) << "axis 1 itself did not move";
  // Back to its own pulses: axis 2 no longer counts in.
  Click(run.Find<QRadioButton>(QStringLiteral("sourceOwn")));
  ASSERT_EQ(con_pmove(2, 1000), 0);
  ASSERT_TRUE(Sim().RunUntil([] { return check_done(2) == 0; }, std::chrono::seconds(5)));
  // The second move would have made this 8000 if axis 2 were still wired in; switching back also
  // keeps the earlier counts.
  EXPECT_EQ(Sim().Axis(1).EncoderCounter(), 4000);
}

KVT_FORK_TEST(SimPanel, Screenshot) {
  PanelRun run;
  ASSERT_TRUE(run.program.initialised);
  ASSERT_NE(run.panel, nullptr);
  Click(run.Find<QCheckBox>(demo::PanelLimitName(2, +1)));
  Click(run.Find<QCheckBox>(demo::PanelInputName(5)));
  // Has to come before the keys, because the dial is disabled until the handwheel is the source.
  Click(run.Find<QRadioButton>(QStringLiteral("sourceHandwheel")));
  auto* dial = run.Find<QDial>(QStringLiteral("handwheel"));
  dial->setFocus();
  for (int i = 0; i < 12; ++i) QTest::keyClick(dial, Qt::Key_Up);
  kvttest::SaveScreenshot(run.panel, "sim_panel");
}

}  // namespace
