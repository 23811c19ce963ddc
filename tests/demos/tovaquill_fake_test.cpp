// Tovaquill against the recording fake: the gear ratio's range check, the switch-off, the combo
// boxes' multiplier and axis (by item or by typed text), the master move and the encoder line.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "support/dialog_on_fake.h"
#include "tovaquill_dlg.h"

namespace {

using namespace tovaquill;
using kvttest::Calls;

// Checks which library calls the Tovaquill dialog sends for given control contents. A test sets
// boxes by typing or choosing, presses a button and compares the calls from that press, in order
// and with their arguments, with the expected text. Messages are gathered separately by the
// scripted desktop. Box contents persist between presses within a test, so later expectations
// build on earlier input.
class TovaquillDialog : public kvttest::CDialogOnFake<CTovaquillDlg> {
 protected:
  QComboBox* Combo(int id) { return dlg->Control<QComboBox>(id); }
};

TEST_F(TovaquillDialog, GearRatioRange) {
  // Both limits are inclusive: 0.001 and 100 send a call, while 0.0009 and 100.5 bring the warning
  // and send none.
  const struct {
    const char* ratio;
    bool warned;
    Calls calls;
  } rows[] = {
      {"0.0009", true, {}},
      {"0.001", false, {"enable_gear(1,1,0.001,1)"}},  // passes here; the library refuses it
      {"0.1", false, {"enable_gear(1,1,0.1,1)"}},
      {"100", false, {"enable_gear(1,1,100,1)"}},
      {"100.5", true, {}},
      {"abc", true, {}},  // reads as 0
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ratio);
    // WarnedOnce counts all messages gathered so far, so the previous row's warning must go first.
    ui.messages.clear();
    Type(IDC_GEAR_RATIO, row.ratio);
    EXPECT_EQ(Press(IDC_ENABLE_GEAR), row.calls);
    if (row.warned) {
      ASSERT_TRUE(WarnedOnce(kRatioWarning, "Tovaquill"));
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
  }
}

TEST_F(TovaquillDialog, DisableSendsTheRatioAsItStands) {
  Type(IDC_GEAR_RATIO, "500");
  // The enable button would refuse 500 as above 100; switching off skips that check, and the last
  // argument becomes 0.
  EXPECT_EQ(Press(IDC_DISABLE_GEAR), Calls{"enable_gear(1,1,500,0)"});
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(TovaquillDialog, HandwheelMultiplierByItemOrTypedText) {
  // The combo boxes start on axis 2 and multiplier 1.
  EXPECT_EQ(Press(IDC_ENABLE_HANDWHEEL), Calls{"enable_handwheel(2,1,1)"});
  kvttest::Choose(Combo(IDC_MULTIPLIER), "10");
  EXPECT_EQ(Press(IDC_ENABLE_HANDWHEEL), Calls{"enable_handwheel(2,10,1)"});
  kvttest::Choose(Combo(IDC_MULTIPLIER), "100");
  Type(IDC_OUTPUT_AXIS, "3");
  EXPECT_EQ(Press(IDC_ENABLE_HANDWHEEL), Calls{"enable_handwheel(3,100,1)"});
  EXPECT_EQ(Press(IDC_DISABLE_HANDWHEEL), Calls{"enable_handwheel(3,100,0)"});
  // Typed text is sent as it reads, whatever item was selected before.
  Type(IDC_MULTIPLIER, "10");
  EXPECT_EQ(Press(IDC_ENABLE_HANDWHEEL), Calls{"enable_handwheel(3,10,1)"});
  // Reading stops at the x and gives 7, which is sent although no list item has that value.
  Type(IDC_MULTIPLIER, "7x");
  EXPECT_EQ(Press(IDC_ENABLE_HANDWHEEL), Calls{"enable_handwheel(3,7,1)"});
}

TEST_F(TovaquillDialog, MasterMoveOnTheChosenAxis) {
  // The expected order matters: maximum speed, then profile, then the move that uses them.
  EXPECT_EQ(Press(IDC_MASTER_MOVE),
            (Calls{"set_maxspeed(2,1e+05)", "set_profile(2,1000,1e+05,10000)", "fast_pmove(2,1e+06)"}));
  kvttest::Choose(Combo(IDC_MASTER_AXIS), "4");
  // The fraction is cut off towards zero, giving -2500 where rounding would give -2501.
  Type(IDC_DISTANCE, "-2500.9");
  EXPECT_EQ(Press(IDC_MASTER_MOVE),
            (Calls{"set_maxspeed(4,1e+05)", "set_profile(4,1000,1e+05,10000)", "fast_pmove(4,-2500)"}));
  Type(IDC_MASTER_AXIS, "3");
  // Speeds keep their fraction, unlike the distance, which is still -2500 from the step before.
  Type(IDC_LOW_SPEED, "50.5");
  EXPECT_EQ(Press(IDC_MASTER_MOVE),
            (Calls{"set_maxspeed(3,1e+05)", "set_profile(3,50.5,1e+05,10000)", "fast_pmove(3,-2500)"}));
}

TEST_F(TovaquillDialog, StopAndResetButtons) {
  EXPECT_EQ(Press(IDC_SUDDEN_STOP), Calls{"sudden_stop4(1,2,3,4)"});
  EXPECT_EQ(Press(IDC_DECEL_STOP), Calls{"decel_stop4(1,2,3,4)"});
  // Resetting takes one call per axis, whereas each stop names all four axes in one call.
  EXPECT_EQ(Press(IDC_RESET_POS), (Calls{"reset_pos(1)", "reset_pos(2)", "reset_pos(3)", "reset_pos(4)"}));
}

TEST_F(TovaquillDialog, EncoderLineWithLongCountsAndZeroesForThreeAndFour) {
  // The hook picks the output value from the call's text, so the two axes answer differently.
  // 123456789012 does not fit in 32 bits, so a narrowed count would show as another number.
  kvtfake::SetHook("get_encoder", [](const std::string& call) {
    kvtfake::SetOut("get_encoder", 2, call == "get_encoder(1,&)" ? 123456789012.0 : -5.0);
  });
  ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
  EXPECT_EQ(kvtfake::CallsOf("get_encoder"), (Calls{"get_encoder(1,&)", "get_encoder(2,&)"}));
  EXPECT_EQ(dlg->ItemText(IDC_ENCODER_LINE),
            "Encode(1~4):    123456789012              -5               0               0");
  kvtfake::Reset();  // refused: nothing written, 0 shown
  ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
  EXPECT_EQ(dlg->ItemText(IDC_ENCODER_LINE),
            "Encode(1~4):               0               0               0               0");
}

// Starts on failing answers instead of the good ones, so the dialog is shown just once, without a
// card.
class TovaquillFailedStartUp : public kvttest::CDialogOnFake<CTovaquillDlg> {
 protected:
  void SetUp() override { Start(0, 0); }  // no card
};

TEST_F(TovaquillFailedStartUp, CombosWithoutSelectionSendWhatTheyShow) {
  // This message comes from the start-up itself: Start clears the call log but not the messages.
  ASSERT_EQ(ui.messages.size(), 1u);
  // Boxes with no selection and no text read as 0, and the calls go out with those zeros.
  EXPECT_EQ(Press(IDC_ENABLE_HANDWHEEL), Calls{"enable_handwheel(0,0,1)"});
  EXPECT_EQ(Press(IDC_MASTER_MOVE), (Calls{"set_maxspeed(0,0)", "set_profile(0,0,0,0)", "fast_pmove(0,0)"}));
}

TEST(TovaquillComboValue, ItemOrLenientText) {
  const int values[] = {1, 10, 100};
  EXPECT_EQ(ComboValue(0, "1", "1", values, 3), 1);
  EXPECT_EQ(ComboValue(2, "100", "100", values, 3), 100);
  // The current text differs from the selected item's text, so the typed 10 wins over the item's
  // value 1.
  EXPECT_EQ(ComboValue(0, "1", "10", values, 3), 10);
  EXPECT_EQ(ComboValue(-1, "", "", values, 3), 0);
  EXPECT_EQ(ComboValue(-1, "", " 25abc", values, 3), 25);
  // Index 3 lies past the three values, so the text is read instead of the array.
  EXPECT_EQ(ComboValue(3, "", "4", values, 3), 4);
}

}  // namespace
