// The point-move view against the recording fake, driven by clicks and typing: the calls for each
// card, ticked axes, speed mode and direction; homing with the document's mode; the stops and
// Zero; a field that does not read or an increment out of range; the increment's focus loss;
// the status lines of the chosen card; the card list.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "fake/fake_recorder.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "pmove_view.h"
#include "support/scripted_ui.h"
#include "support/view_driving.h"
#include "support/view_in_frame.h"

namespace {

using kvttest::Click;
using kvttest::Ctl;
using kvttest::Retype;

// Seventeen significant digits tell any two doubles apart, and whole values keep a short form: 100
// gives "100", while 0.1 gives "0.10000000000000001". The result must match the recorder's text
// exactly.
std::string Num(double v) {
  std::string s = QString::number(v, 'g', 17).toStdString();
  return s;
}

// The speed set-up calls for the four axes of the card.
std::vector<std::string> SpeedCalls(int card, int mode, double low = 20, double high = 100, double accel = 100) {
  // The defaults are the view's initial fields. Calls are grouped by axis, two for each, so a card
  // gives eight; card 2 covers axes 4 * 2 - 3 = 5 to 8.
  std::vector<std::string> out;
  for (int a = 4 * card - 3; a <= 4 * card; ++a) {
    const std::string ax = std::to_string(a);
    // At constant speed the low speed serves as both maximum and drive speed, and the high speed
    // and acceleration go unused. In the profiled mode the maximum is the high speed and must come
    // before the profile.
    if (mode == 0) {
      out.push_back("set_maxspeed(" + ax + "," + Num(low) + ")");
      out.push_back("set_conspeed(" + ax + "," + Num(low) + ")");
    } else {
      out.push_back("set_maxspeed(" + ax + "," + Num(high) + ")");
      out.push_back("set_profile(" + ax + "," + Num(low) + "," + Num(high) + "," + Num(accel) + ")");
    }
  }
  return out;
}

// Takes the first list by value and appends to that copy. The recorded calls are compared in
// order, so the arguments must be given in the order of the calls.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PmoveView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application has to exist before any widget is made.
    kvttest::QtApp();
    kvtfake::Reset();
    theCardCount = 2;
    theTotalAxes = 8;
    theCurrentCard = 1;
  }
  void TearDown() override { view.reset(); }
  void MakeView(int card) {
    // The card is set before the view is built. A test may call this repeatedly: the new view is
    // constructed first, and the assignment then destroys the old one.
    theCurrentCard = card;
    view = std::make_unique<CPmoveView>(document);
    view->resize(700, 450);
    view->show();
    view->OnInitialUpdate();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(view->TimerActive(kPmoveTimer));
    EXPECT_EQ(view->Timer(kPmoveTimer)->interval(), 100);
    // The 100 ms timer would add its status reads to the recorded calls at random moments. With
    // this interval it stays active but a test fires it by hand through TickTimer.
    view->Timer(kPmoveTimer)->setInterval(kvttest::kNeverMs);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Drops the calls made while the view started, so a test sees only its own.
    kvtfake::ClearCalls();
  }
  QWidget* C(int id) const { return Ctl(view.get(), id); }
  void Tick(const std::vector<int>& axes) { kvttest::TickAxes(view.get(), axes); }
  // The cast is unchecked: the id must be that of a label.
  std::string Line(int id) const { return static_cast<QLabel*>(C(id))->text().toStdString(); }

  kvttest::CScriptedUi ui;
  // Declared before the view that is built on it. Members are destroyed in reverse order, and
  // TearDown drops the view earlier still, so the document outlives it.
  CParvix7Doc document;
  std::unique_ptr<CPmoveView> view;
};

TEST_F(PmoveView, StartsWithTheInitialFields) {
  MakeView(1);
  EXPECT_EQ(static_cast<QLineEdit*>(C(IDC_PM_INCREMENT))->text(), "100");
  EXPECT_EQ(static_cast<QLineEdit*>(C(IDC_PM_LOW_SPEED))->text(), "20");
  EXPECT_EQ(static_cast<QLineEdit*>(C(IDC_PM_HIGH_SPEED))->text(), "100");
  EXPECT_EQ(static_cast<QLineEdit*>(C(IDC_PM_ACCEL))->text(), "100");
  EXPECT_EQ(static_cast<QLineEdit*>(C(IDC_PM_CARD_COUNT))->text(), "2");
  for (int id : {IDC_PM_AXIS1, IDC_PM_AXIS2, IDC_PM_AXIS3, IDC_PM_AXIS4, IDC_PM_CONSTANT, IDC_PM_POSITIVE}) {
    EXPECT_TRUE(static_cast<QAbstractButton*>(C(id))->isChecked()) << id;
  }
  EXPECT_FALSE(static_cast<QAbstractButton*>(C(IDC_PM_PROFILED))->isChecked());
  EXPECT_FALSE(static_cast<QAbstractButton*>(C(IDC_PM_NEGATIVE))->isChecked());
  auto* cards = static_cast<QComboBox*>(C(IDC_PM_CARD_LIST));
  EXPECT_EQ(cards->count(), 2);
  view->OnInitialUpdate();  // Ctrl+N: refilled, never doubled
  EXPECT_EQ(cards->count(), 2);
  EXPECT_EQ(cards->currentIndex(), 0);
}

// Ticked axes count from 1 within the card, while the expected calls use numbers across all cards:
// card 2 with {2, 4} moves axes 4 + 2 = 6 and 4 + 4 = 8.
struct StartCase {
  int card;
  std::vector<int> ticked;  // of the card's 1..4
  int mode;                 // 0 常速运动, 1 快速运动
  int direction;            // 0 正向, 1 负向
  std::vector<std::string> move;
  std::vector<std::string> home;
};

TEST_F(PmoveView, StartAndHomeCallTheFunctionForTheTickedAxes) {
  const StartCase cases[] = {
      {1, {1, 2, 3, 4}, 0, 0, {"con_pmove4(1,100,2,100,3,100,4,100)"}, {"con_hmove4(1,1,2,1,3,1,4,1)"}},
      {2, {2, 4}, 0, 0, {"con_pmove2(6,100,8,100)"}, {"con_hmove2(6,1,8,1)"}},
      {1, {3}, 1, 1, {"fast_pmove(3,-100)"}, {"fast_hmove(3,-1)"}},
      {2, {1, 2, 3}, 1, 0, {"fast_pmove3(5,100,6,100,7,100)"}, {"fast_hmove3(5,1,6,1,7,1)"}},
      {1, {1, 2}, 0, 1, {"con_pmove2(1,-100,2,-100)"}, {"con_hmove2(1,-1,2,-1)"}},
      {2, {4}, 0, 1, {"con_pmove(8,-100)"}, {"con_hmove(8,-1)"}},
      {1, {1, 2, 4}, 0, 1, {"con_pmove3(1,-100,2,-100,4,-100)"}, {"con_hmove3(1,-1,2,-1,4,-1)"}},
      {2, {1, 2, 3, 4}, 1, 1, {"fast_pmove4(5,-100,6,-100,7,-100,8,-100)"}, {"fast_hmove4(5,-1,6,-1,7,-1,8,-1)"}},
      {1, {}, 0, 0, {}, {}},
      {2, {}, 1, 1, {}, {}},
  };
  // Set before the views are made; each Home click must then send this mode and leave it in the
  // view's homeMode.
  document.homeMode = 3;
  for (const StartCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "card " << c.card << ", " << c.ticked.size() << " axes, mode " << c.mode
                                    << ", direction " << c.direction);
    // A fresh view for each case brings back the initial fields, so no mode, direction or tick
    // carries over.
    MakeView(c.card);
    Tick(c.ticked);
    Click(C(c.mode == 0 ? IDC_PM_CONSTANT : IDC_PM_PROFILED));
    Click(C(c.direction == 0 ? IDC_PM_POSITIVE : IDC_PM_NEGATIVE));
    kvtfake::ClearCalls();
    Click(C(IDC_PM_START));
    // The speed set-up goes to all four axes whatever is ticked; only the move depends on the
    // ticks. For card 1 with axis 3 that is eight set-up calls and then fast_pmove(3,-100). With
    // nothing ticked the eight calls remain and no move follows.
    EXPECT_EQ(kvtfake::Calls(), Then(SpeedCalls(c.card, c.mode), c.move));
    kvtfake::ClearCalls();
    Click(C(IDC_PM_HOME));
    std::vector<std::string> modes;
    for (int a = 4 * c.card - 3; a <= 4 * c.card; ++a) modes.push_back("set_home_mode(" + std::to_string(a) + ",3)");
    // Home first sets the mode on all four axes, ticked or not, then the speeds, then starts the
    // move. The homing call takes only the sign of the direction, 1 or -1, never the increment.
    EXPECT_EQ(kvtfake::Calls(), Then(Then(modes, SpeedCalls(c.card, c.mode)), c.home));
    EXPECT_EQ(view->homeMode, 3);
    EXPECT_TRUE(ui.messages.empty());
  }
}

TEST_F(PmoveView, StopsAndZeroActOnTheFourAxesOfTheCard) {
  const struct {
    int button;
    const char* function;
  } buttons[] = {{IDC_PM_SUDDEN_STOP, "sudden_stop"}, {IDC_PM_DECEL_STOP, "decel_stop"}, {IDC_PM_ZERO, "reset_pos"}};
  for (int card : {1, 2}) {
    MakeView(card);
    for (const auto& b : buttons) {
      SCOPED_TRACE(testing::Message() << "card " << card << " " << b.function);
      kvtfake::ClearCalls();
      Click(C(b.button));
      std::vector<std::string> expected;
      // One call for each axis in rising order: Zero on card 2 gives reset_pos(5) to reset_pos(8).
      for (int a = 4 * card - 3; a <= 4 * card; ++a) expected.push_back(std::string(b.function) + "(" + std::to_string(a) + ")");
      EXPECT_EQ(kvtfake::Calls(), expected);
    }
  }
}

TEST_F(PmoveView, AFieldThatDoesNotReadGivesOneMessageAndTheCommandStillRuns) {
  MakeView(1);
  Retype(C(IDC_PM_INCREMENT), "250");
  Retype(C(IDC_PM_LOW_SPEED), "abc");
  // Typed after the field that fails, to show that the exchange stops there: this value must not
  // be taken.
  Retype(C(IDC_PM_HIGH_SPEED), "300");
  kvtfake::ClearCalls();
  Click(C(IDC_PM_START));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "请输入数字。");
  // The increment read before the failing field; the fields after it are the old ones.
  EXPECT_EQ(kvtfake::Calls(), Then(SpeedCalls(1, 0), {"con_pmove4(1,250,2,250,3,250,4,250)"}));
  EXPECT_EQ(view->fields.highSpeed, 100.0);
  // The failing field gets the focus back, ready to be corrected.
  EXPECT_TRUE(C(IDC_PM_LOW_SPEED)->hasFocus());
}

TEST_F(PmoveView, AnIncrementOutOfRangeIsStoredAndUsedAndNeverOverflows) {
  // The direction negates the increment, so a stored -5 moves by +5 in the negative direction. The
  // lowest int has no positive counterpart: its negation is held at 2147483647.
  const struct {
    const char* text;
    int direction;
    const char* move;
  } cases[] = {
      {"-5", 0, "con_pmove4(1,-5,2,-5,3,-5,4,-5)"},
      {"-5", 1, "con_pmove4(1,5,2,5,3,5,4,5)"},
      {"-2147483648", 1, "con_pmove4(1,2147483647,2,2147483647,3,2147483647,4,2147483647)"},
      {"-2147483648", 0, "con_pmove4(1,-2147483648,2,-2147483648,3,-2147483648,4,-2147483648)"},
      {"2147483647", 1, "con_pmove4(1,-2147483647,2,-2147483647,3,-2147483647,4,-2147483647)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " direction " << c.direction);
    MakeView(1);
    // The scripted dialogs belong to the fixture and outlive each view, so the messages of the
    // case before must go.
    ui.messages.clear();
    // The direction taken by a good exchange first: a failing one stops at the increment.
    Click(C(c.direction == 0 ? IDC_PM_POSITIVE : IDC_PM_NEGATIVE));
    // Entering and leaving the increment edit runs an exchange while every field is still valid,
    // which stores the direction just clicked.
    C(IDC_PM_INCREMENT)->setFocus(Qt::TabFocusReason);
    C(IDC_PM_LOW_SPEED)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(view->fields.direction, c.direction);
    Retype(C(IDC_PM_INCREMENT), c.text);
    kvtfake::ClearCalls();
    Click(C(IDC_PM_START));
    // Out of range: the message on leaving the edit for the button, and again from Start.
    const bool inRange = c.text[0] != '-';
    ASSERT_EQ(ui.messages.size(), inRange ? 0u : 2u);
    for (const auto& m : ui.messages) EXPECT_EQ(m.text, "请输入 0 到 2147483647 之间的整数。");
    // The messages do not hold the command back: the stored value is sent as typed.
    EXPECT_EQ(kvtfake::Calls(), Then(SpeedCalls(1, 0), {c.move}));
  }
}

TEST_F(PmoveView, LeavingTheIncrementEditUpdatesEveryField) {
  MakeView(1);
  Retype(C(IDC_PM_LOW_SPEED), "30");
  Retype(C(IDC_PM_HIGH_SPEED), "400");
  Retype(C(IDC_PM_ACCEL), "500");
  Tick({1, 3});
  Click(C(IDC_PM_PROFILED));
  Click(C(IDC_PM_NEGATIVE));
  Retype(C(IDC_PM_INCREMENT), "77");
  // Leaving the other edits and clicking the buttons took nothing; the exchange waits until the
  // focus leaves the increment edit.
  EXPECT_EQ(view->fields.increment, 100) << "nothing taken yet";
  C(IDC_PM_LOW_SPEED)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(view->fields.increment, 77);
  EXPECT_EQ(view->fields.lowSpeed, 30.0);
  EXPECT_EQ(view->fields.highSpeed, 400.0);
  EXPECT_EQ(view->fields.accel, 500.0);
  EXPECT_EQ(view->fields.speedMode, 1);
  EXPECT_EQ(view->fields.direction, 1);
  // The exchange reads the ticks too: {1, 3} gives 1, 0, 1, 0.
  const int ticked[] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view->fields.useAxis[i], ticked[i]) << "axis " << i + 1;
  // Taking the fields makes no card call; speeds are sent only with a command.
  EXPECT_TRUE(kvtfake::Calls().empty());
  EXPECT_TRUE(ui.messages.empty());
  // A field that does not read: one message, and no second one from the focus it moves.
  Retype(C(IDC_PM_ACCEL), "x");
  C(IDC_PM_INCREMENT)->setFocus(Qt::TabFocusReason);
  C(IDC_PM_HIGH_SPEED)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(PmoveView, TheStatusLinesReadTheAxesOfTheChosenCard) {
  MakeView(2);
  kvtfake::SetOut("get_abs_pos", 2, -50.25);
  kvtfake::SetResult("get_rate", 100);
  // The queued result is used up first, so axis 5 reads 20 and axes 6 to 8 fall back to the fixed
  // 100. That shows the speeds stand in axis order.
  kvtfake::QueueResults("get_rate", {20});
  // Too large for 32 bits, so a count squeezed through an int on its way to the label would show.
  kvtfake::SetOut("get_encoder", 2, 123456789012.0);
  // One tick reads position, rate and encoder of an axis before it goes on to the next, twelve
  // calls in all.
  ASSERT_TRUE(view->TickTimer(kPmoveTimer));
  std::vector<std::string> expected;
  for (int a = 5; a <= 8; ++a) {
    for (const char* f : {"get_abs_pos(%d,&)", "get_rate(%d)", "get_encoder(%d,&)"}) {
      expected.push_back(QString::asprintf(f, a).toStdString());
    }
  }
  EXPECT_EQ(kvtfake::Calls(), expected);
  // -50.25 lies exactly between two one-decimal values and comes out as -50.2.
  EXPECT_EQ(Line(IDC_PM_STATUS_POSITION), kvttest::StatusLine({"-50.2", "-50.2", "-50.2", "-50.2"}, 15));
  EXPECT_EQ(Line(IDC_PM_STATUS_SPEED), kvttest::StatusLine({"20.0", "100.0", "100.0", "100.0"}, 15));
  EXPECT_EQ(Line(IDC_PM_STATUS_ENCODER),
            kvttest::StatusLine({"123456789012", "123456789012", "123456789012", "123456789012"}, 16));
}

TEST_F(PmoveView, TheCardListChoosesTheCard) {
  MakeView(1);
  kvttest::Choose(static_cast<QComboBox*>(C(IDC_PM_CARD_LIST)), "2");
  // The choice goes into the global, and the same view must use it at once: Zero now acts on axes
  // 5 to 8 without a new view.
  EXPECT_EQ(theCurrentCard, 2);
  kvtfake::ClearCalls();
  Click(C(IDC_PM_ZERO));
  EXPECT_EQ(kvtfake::Calls(), (std::vector<std::string>{"reset_pos(5)", "reset_pos(6)", "reset_pos(7)", "reset_pos(8)"}));
}

}  // namespace
