// Ravelstone against the recording fake: the three starts' lists, the S-section check, the
// distance read as a whole number and the ramp tables handed to the library.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "ravelstone_dlg.h"
#include "support/dialog_on_fake.h"

namespace {

using namespace ravelstone;
using kvttest::Calls;
using RavelstoneDialog = kvttest::CDialogOnFake<CRavelstoneDlg>;

// Compares each button press with the exact library calls it causes, in order. A test types into
// edit fields by control number, then Press gives back the calls of that one press as text, while
// ui holds the messages the dialog showed. Typed text stays in its field for the rest of the test,
// so later presses there still see it.
TEST_F(RavelstoneDialog, InitialTexts) {
  const std::pair<int, const char*> texts[] = {
      {1003, "1"}, {1004, "100"}, {1005, "10000"}, {1006, "1000"}, {1007, "100000"}, {1013, "1"},
      {1014, "100"}, {1015, "5000"}, {1016, "1000"}, {1017, "800"}, {1018, "800"}, {1019, "5000"},
      {1020, "1"}, {1021, "100"}, {1022, "5000"}, {1023, "1000"}, {1024, "5000"}};
  for (const auto& [id, text] : texts) EXPECT_EQ(dlg->Control<QLineEdit>(id)->text(), text) << id;
}

TEST_F(RavelstoneDialog, TheThreeStartsWithTheInitialValues) {
  const struct {
    int id;
    // Compared character by character: the fake writes the distance 100000 as 1e+05, and & stands
    // for a pointer, so the contents of the ramp tables are not checked here.
    Calls calls;
  } rows[] = {
      {IDC_TRAPEZOID_START,
       {"open_list()", "set_maxspeed(1,10000)", "set_profile(1,100,10000,1000)", "set_s_curve(1,0)",
        "fast_pmove(1,1e+05)", "close_list()"}},
      {IDC_S_CURVE_START,
       {"open_list()", "set_s_curve(1,1)", "set_profile(1,100,5000,1000)", "set_s_section(1,800,800)",
        "fast_pmove(1,5000)", "close_list()"}},
      {IDC_CUSTOM_START,
       {"open_list()", "set_maxspeed(1,5000)", "set_profile(1,100,5000,1000)", "set_s_curve(1,2)",
        "set_ramp(1,&,&,10)", "fast_pmove(1,5000)", "close_list()"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(Press(row.id), row.calls);
    EXPECT_TRUE(ui.messages.empty());
  }
}

TEST_F(RavelstoneDialog, SSectionsUpToHalfTheHighSpeed) {
  // The limit is half of 5000, the high speed in field 1015, and 2500 itself passes. 2500.5 must
  // warn, which it would not if the field were cut to a whole number first.
  const struct {
    const char *s1, *s2;
    bool warned;
  } rows[] = {{"2500", "2500", false}, {"2501", "800", true}, {"800", "2501", true}, {"2500.5", "0", true},
              {"0", "0", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.s1) + " " + row.s2);
    // Without this the last row, which expects no message, would still find the warning from
    // 2500.5.
    ui.messages.clear();
    Type(1017, row.s1);
    Type(1018, row.s2);
    const Calls calls = Press(IDC_S_CURVE_START);
    const std::string section = "set_s_section(1," + std::string(row.s1) + "," + row.s2 + ")";
    Calls expected{"open_list()", "set_s_curve(1,1)", "set_profile(1,100,5000,1000)", section};
    // A warning drops only the move: the settings are already queued and the list is still closed.
    if (!row.warned) expected.push_back("fast_pmove(1,5000)");
    expected.push_back("close_list()");
    EXPECT_EQ(calls, expected);
    if (row.warned) {
      ASSERT_TRUE(WarnedOnce(kSSectionWarning, "Ravelstone"));
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
  }
}

TEST_F(RavelstoneDialog, TextsReadAsTheCLibraryReadsThem) {
  Type(1007, "1000.7");
  Type(1006, "2.5e3");
  // A leading number is read and the rest ignored, so this is axis 2; text without a number, as in
  // the second press, gives 0.
  Type(1003, "2abc");
  EXPECT_EQ(Press(IDC_TRAPEZOID_START),
            (Calls{"open_list()", "set_maxspeed(2,10000)", "set_profile(2,100,10000,2500)", "set_s_curve(2,0)",
                   "fast_pmove(2,1000)", "close_list()"}));
  Type(1020, "");
  // Cut towards zero, so the distance is 0 and not -1.
  Type(1024, "-0.9");
  Type(1022, "x");
  EXPECT_EQ(Press(IDC_CUSTOM_START),
            (Calls{"open_list()", "set_maxspeed(0,0)", "set_profile(0,100,0,1000)", "set_s_curve(0,2)",
                   "set_ramp(0,&,&,10)", "fast_pmove(0,0)", "close_list()"}));
}

TEST_F(RavelstoneDialog, RampTablesAsTheLibraryCopiesThem) {
  std::vector<double> accel, speed;
  // The tables are arguments 2 and 3, counted from 1. The hook copies them out during the call
  // because the log shows only & for them.
  kvtfake::SetHook("set_ramp", [&](const std::string&) {
    const auto* a = static_cast<const double*>(kvtfake::HookPointer(2));
    const auto* v = static_cast<const double*>(kvtfake::HookPointer(3));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(v, nullptr);
    accel.assign(a, a + 10);
    speed.assign(v, v + 10);
  });
  Press(IDC_CUSTOM_START);
  EXPECT_EQ(accel, (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0.1}));
  std::vector<double> tenths;
  // Built by multiplication because the vectors compare doubles exactly: 3 * 0.1 is not the same
  // double as 0.3.
  for (int i = 1; i <= 10; ++i) tenths.push_back(i * 0.1);
  EXPECT_EQ(speed, tenths);
}

TEST_F(RavelstoneDialog, ResetAndListStops) {
  EXPECT_EQ(Press(IDC_RESET_POS), (Calls{"reset_pos(1)", "reset_pos(2)", "reset_pos(3)", "reset_pos(4)"}));
  EXPECT_EQ(Press(IDC_SUDDEN_STOP), Calls{"sudden_stop_list()"});
  EXPECT_EQ(Press(IDC_DECEL_STOP), Calls{"decel_stop_list()"});
}

}  // namespace
