// The I/O test view against the recording fake: readings on the lamps, output toggles, the card
// switch, the logic radios, the enables and a program with no card.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include "fake/fake_recorder.h"
#include "io_test_view.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "support/scripted_ui.h"
#include "support/view_in_frame.h"
#include "ui/generated_bitmaps.h"

namespace {

using kvttest::Choose;
using kvttest::Click;
using kvttest::Ctl;
using Calls = std::vector<std::string>;

// Sets the program's globals to a known state, then opens the view in a frame. Each test declares
// its document first, so the document outlives the view that refers to it.
struct IoRun {
  IoRun(CParvix7Doc& doc, int cards, int current = 1) {
    // Qt needs its application object before the first widget is built.
    kvttest::QtApp();
    // Calls made while the view opens stay in the log, so tests that compare the whole log clear
    // it again first.
    kvtfake::Reset();
    theCardCount = cards;
    theCurrentCard = current;
    theInputLevel = 0;
    theAlarmEnable = 1;
    for (int k = 0; k < 4; ++k) theHomeEnable[k] = theLimitEnable[k] = theSlowDownEnable[k] = 1;
    frame = std::make_unique<QMainWindow>();
    // IoRun does not delete the view itself; the view is given the frame as its parent.
    view = new CIOTestView(doc, frame.get());
    kvttest::ShowInFrame(*frame, view, kIoTimer);
  }
  // Only the card count and the current card are put back. The input level and the enable flags
  // keep what the test left, and the next IoRun sets them again.
  ~IoRun() {
    theCardCount = 1;
    theCurrentCard = 1;
  }
  // The order is a contract with EachBitReachesItsLamp, which uses one index for lamp and read: 19
  // inputs at 0 to 18, the alarm at 19, then four lamps each for homes, positive limits, negative
  // limits and slow-downs, 36 in all.
  std::vector<Indicator*> Lamps() const {
    std::vector<Indicator*> out;
    for (int id : kGeneralInputLampIds) out.push_back(view->Lamp(id));
    out.push_back(view->Lamp(IDC_IO_ALARM_LAMP));
    for (const int* ids : {kHomeLampIds, kPosLimitLampIds, kNegLimitLampIds, kSlowDownLampIds}) {
      for (int k = 0; k < 4; ++k) out.push_back(view->Lamp(ids[k]));
    }
    return out;
  }
  kvttest::CScriptedUi ui;
  std::unique_ptr<QMainWindow> frame;
  CIOTestView* view;
};

// Compares as QImage because QPixmap offers no comparison of contents.
bool Shows(ui::CBitmapButton* b, int bitmap) {
  return b->Bitmap(0).toImage() == ui::GeneratedBitmap(bitmap).toImage();
}

TEST(IoTestView, ReadingsGiveLampStates) {
  CParvix7Doc doc;
  IoRun run(doc, 1);
  ASSERT_EQ(run.Lamps().size(), 36u);
  // The reading 7 comes once after blue and once after red, so a view that gave unknown readings
  // one fixed colour would fail in one of the two places.
  const struct {
    int r;
    int state;  // -1: unchanged
  } cases[] = {{1, kLampRed}, {0, kLampGreen}, {-1, kLampBlue}, {7, -1}, {1, kLampRed}, {7, -1}};
  int last = kLampRed;
  for (const auto& c : cases) {
    // Both read functions get the same answer, so one tick must bring all 36 lamps to the same
    // state.
    kvtfake::SetResult("checkin_bit", c.r);
    kvtfake::SetResult("check_sfr_bit", c.r);
    ASSERT_TRUE(run.view->TickTimer(kIoTimer));
    const int expected = c.state < 0 ? last : c.state;
    for (Indicator* lamp : run.Lamps()) {
      EXPECT_EQ(lamp->State(), expected) << "r " << c.r << " lamp " << lamp->objectName().toStdString();
      // Blue is the only state that disables a lamp, and a reading that changes nothing must leave
      // the enabling alone too.
      EXPECT_EQ(lamp->isEnabled(), expected != kLampBlue) << lamp->objectName().toStdString();
    }
    last = expected;
  }
  // Lamp 1084 (input 19) is hidden but polled.
  EXPECT_FALSE(run.view->Lamp(1084)->isVisible());
  EXPECT_EQ(kvtfake::CallsOf("checkin_bit").back(), "checkin_bit(1,19)");
}

TEST(IoTestView, EachBitReachesItsLamp) {
  CParvix7Doc doc;
  // With card 2 current, a view that always read card 1 would show up in the log.
  IoRun run(doc, 2, 2);
  // The order of the reads: inputs 1..19, then alarm, homes, positive and negative limits, slow-downs.
  const int sfrBits[] = {17, 4, 8, 12, 16, 3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13};
  const std::vector<Indicator*> lamps = run.Lamps();
  for (size_t active = 0; active < lamps.size(); ++active) {
    // One reading is active in each pass. With active 20 the 1 lands in sfr[1], the read of bit 4,
    // which is the first axis's home. The sizes 19 and 17 match the reads of one tick, so no
    // queued result is left over for the next pass.
    std::vector<double> general(19, 0.0), sfr(17, 0.0);
    (active < 19 ? general[active] : sfr[active - 19]) = 1.0;
    kvtfake::QueueResults("checkin_bit", general);
    kvtfake::QueueResults("check_sfr_bit", sfr);
    // This drops the log only; the results just queued stay.
    kvtfake::ClearCalls();
    run.view->TickTimer(kIoTimer);
    for (size_t i = 0; i < lamps.size(); ++i) {
      EXPECT_EQ(lamps[i]->State(), i == active ? kLampRed : kLampGreen) << "active " << active << " lamp " << i;
    }
    const Calls calls = kvtfake::Calls();
    // The queues answer by order of call, whatever the arguments, so the lamps alone do not prove
    // which bit was read; the log does. The count also shows that a tick makes no other library
    // call.
    ASSERT_EQ(calls.size(), 36u);
    EXPECT_EQ(calls[active], active < 19 ? "checkin_bit(2," + std::to_string(active + 1) + ")"
                                          : "check_sfr_bit(2," + std::to_string(sfrBits[active - 19]) + ")");
  }
}

// The value sent is the inverse of the state stored: switching on stores 1 and sends 0, switching
// off stores 0 and sends 1. States are indexed from 0, so output 5 of card 1 is
// outputStates[0][4].
TEST(IoTestView, AnOutputToggledTwice) {
  CParvix7Doc doc;
  IoRun run(doc, 1);
  ui::CBitmapButton* out5 = run.view->OutputButton(5);
  EXPECT_TRUE(Shows(out5, ui::IDB_OUT_RED));
  Click(out5);
  EXPECT_TRUE(Shows(out5, ui::IDB_OUT_GREEN));
  EXPECT_EQ(doc.outputStates[0][4], 1);
  Click(out5);
  EXPECT_EQ(kvtfake::CallsOf("outport_bit"), (Calls{"outport_bit(1,5,0)", "outport_bit(1,5,1)"}));
  EXPECT_TRUE(Shows(out5, ui::IDB_OUT_RED));
  EXPECT_EQ(doc.outputStates[0][4], 0);
  // Stored even when the library refuses; a state other than 0 or 1 writes nothing.
  kvtfake::SetResult("outport_bit", -1);
  Click(run.view->OutputButton(1));
  EXPECT_EQ(doc.outputStates[0][0], 1);
  doc.outputStates[0][23] = 5;
  kvtfake::ClearCalls();
  Click(run.view->OutputButton(24));
  EXPECT_TRUE(kvtfake::Calls().empty());
  EXPECT_EQ(doc.outputStates[0][23], 5);
}

TEST(IoTestView, ACardSwitchRewritesItsOutputs) {
  CParvix7Doc doc;
  // Set before the view opens, as a state kept from earlier. The switch must send it to the card
  // as 0 and the 23 outputs that are off as 1.
  doc.outputStates[1][2] = 1;  // output 3 of card 2 on
  IoRun run(doc, 2);
  auto* list = static_cast<QComboBox*>(Ctl(run.view, IDC_IO_CARD_LIST));
  ASSERT_EQ(list->count(), 2);
  kvtfake::ClearCalls();
  Choose(list, QStringLiteral("2"));
  Calls expected;
  for (int n = 1; n <= 24; ++n) expected.push_back("outport_bit(2," + std::to_string(n) + (n == 3 ? ",0)" : ",1)"));
  // Comparing the whole log also shows that the switch sends no logic or enable calls.
  EXPECT_EQ(kvtfake::Calls(), expected);
  EXPECT_EQ(theCurrentCard, 2);
  EXPECT_TRUE(Shows(run.view->OutputButton(3), ui::IDB_OUT_GREEN));
  EXPECT_TRUE(Shows(run.view->OutputButton(4), ui::IDB_OUT_RED));
}

// Axes are numbered through all cards: card 2 has (2 - 1) * 4 + 1 = 5 up to 8. Three settings for
// four axes and one alarm setting, sent through the card's first axis, make 13 calls; card 1 gets
// none.
TEST(IoTestView, TheRadiosSendThirteenLogicCalls) {
  CParvix7Doc doc;
  IoRun run(doc, 2, 2);
  kvtfake::ClearCalls();
  Click(Ctl(run.view, IDC_IO_HIGH_ACTIVE));
  EXPECT_EQ(kvtfake::Calls(),
            (Calls{"set_org_logic(5,1)", "set_org_logic(6,1)", "set_org_logic(7,1)", "set_org_logic(8,1)",
                   "set_el_logic(5,1)", "set_el_logic(6,1)", "set_el_logic(7,1)", "set_el_logic(8,1)",
                   "set_sd_logic(5,1)", "set_sd_logic(6,1)", "set_sd_logic(7,1)", "set_sd_logic(8,1)",
                   "set_alm_logic(5,1)"}));
  EXPECT_EQ(theInputLevel, 1);
  kvtfake::ClearCalls();
  Click(Ctl(run.view, IDC_IO_LOW_ACTIVE));
  EXPECT_EQ(kvtfake::Calls().size(), 13u);
  EXPECT_EQ(kvtfake::Calls().back(), "set_alm_logic(5,0)");
  EXPECT_EQ(theInputLevel, 0);
}

TEST(IoTestView, EnablesAreOneSetForAllCards) {
  CParvix7Doc doc;
  {
    IoRun run(doc, 2, 2);
    kvtfake::ClearCalls();
    Click(Ctl(run.view, 1026));
    // The boxes start checked, so the first click switches off and sends 0.
    EXPECT_EQ(kvtfake::Calls(), (Calls{"enable_el(5,0)"}));
    EXPECT_EQ(theLimitEnable[0], 0);
    Click(Ctl(run.view, 1033));
    Click(Ctl(run.view, 1023));
    Click(Ctl(run.view, IDC_IO_ALARM_ENABLE));
    EXPECT_EQ(kvtfake::Calls(), (Calls{"enable_el(5,0)", "enable_sd(8,0)", "enable_org(6,0)", "enable_alm(5,0)"}));
    Choose(static_cast<QComboBox*>(Ctl(run.view, IDC_IO_CARD_LIST)), QStringLiteral("1"));
    // The flag cleared while card 2 was current shows on card 1 as well. The next click therefore
    // switches it on, and sends it to axis 1 instead of 5.
    EXPECT_FALSE(static_cast<QCheckBox*>(Ctl(run.view, 1026))->isChecked());
    kvtfake::ClearCalls();
    Click(Ctl(run.view, 1026));
    EXPECT_EQ(kvtfake::Calls(), (Calls{"enable_el(1,1)"}));
    Click(Ctl(run.view, 1026));
  }
  // A new view shows the flags as they were left.
  theLimitEnable[0] = 0;
  theSlowDownEnable[3] = 0;
  // IoRun would set all the flags back to 1, so this view is built directly, and OnInitialUpdate
  // is called by hand to load its controls.
  CIOTestView view(doc, nullptr);
  view.OnInitialUpdate();
  EXPECT_FALSE(static_cast<QCheckBox*>(Ctl(&view, 1026))->isChecked());
  EXPECT_FALSE(static_cast<QCheckBox*>(Ctl(&view, 1033))->isChecked());
  EXPECT_TRUE(static_cast<QCheckBox*>(Ctl(&view, 1027))->isChecked());
}

TEST(IoTestView, NoCardLightsBlueAndTouchesNoOutputState) {
  CParvix7Doc doc;
  // IoRun sets the current card to 1 here; the 0 expected below is the view's own doing.
  IoRun run(doc, 0);
  EXPECT_EQ(static_cast<QLineEdit*>(Ctl(run.view, IDC_IO_CARD_COUNT))->text(), QStringLiteral("0"));
  EXPECT_EQ(static_cast<QComboBox*>(Ctl(run.view, IDC_IO_CARD_LIST))->count(), 0);
  // The library refuses card 0.
  kvtfake::SetResult("checkin_bit", -1);
  kvtfake::SetResult("check_sfr_bit", -1);
  run.view->TickTimer(kIoTimer);
  for (Indicator* lamp : run.Lamps()) EXPECT_EQ(lamp->State(), kLampBlue) << lamp->objectName().toStdString();
  EXPECT_EQ(kvtfake::CallsOf("checkin_bit").front(), "checkin_bit(0,1)");
  EXPECT_EQ(theCurrentCard, 0);
  // No card has stored output states to index: a toggle does nothing.
  kvtfake::ClearCalls();
  Click(run.view->OutputButton(1));
  EXPECT_TRUE(kvtfake::Calls().empty());
  for (const auto& card : doc.outputStates) {
    for (int s : card) EXPECT_EQ(s, 0);
  }
  // Enables still go to the library (which refuses axis -3) and change the flag.
  Click(Ctl(run.view, 1018));
  // The axis number still follows the card formula: (0 - 1) * 4 + 1 = -3.
  EXPECT_EQ(kvtfake::Calls(), (Calls{"enable_org(-3,0)"}));
  EXPECT_EQ(theHomeEnable[0], 0);
}

}  // namespace
