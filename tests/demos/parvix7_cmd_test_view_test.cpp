// The command-test view against the recording fake: each runnable row run with its defaults gives
// the call written from the table of rows, results and out-values land in their cells in their
// formats, the cells' readings, Run before any click, an emptied selection, the rows that never
// run, the Stop groups, Zero, the status lines, the card list, Enter, and a rebuilt table.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "cell_edit.h"
#include "cmd_test_view.h"
#include "fake/fake_recorder.h"
#include "param_list_ctrl.h"
#include "parvix7_globals.h"
#include "support/cmd_test_view_on_fake.h"
#include "support/scripted_ui.h"
#include "support/view_driving.h"

namespace {

using kvttest::Click;
using kvttest::ClickCell;
using kvttest::Ctl;
using kvttest::Settle;

// Pairs a row's 序号, which counts from 1, with the log entry expected from it. The table index is
// always number - 1.
struct RowCall {
  int number;
  const char* call;
};

// Written from the table of rows: the function with its default cells read by its parameter types
// (the fake logs doubles in their shortest form).
const RowCall kRowCalls[] = {
    {1, "auto_set()"},
    {2, "init_board()"},
    {3, "set_outmode(1,1,0)"},
    {4, "set_home_mode(1,0)"},
    {5, "set_dir(1,0)"},
    {6, "enable_sd(1,1)"},
    {7, "enable_el(1,1)"},
    {8, "enable_org(1,1)"},
    {9, "enable_alm(1,1)"},
    {10, "set_sd_logic(1,0)"},
    {11, "set_el_logic(1,0)"},
    {12, "set_org_logic(1,0)"},
    {13, "set_alm_logic(1,0)"},
    {14, "set_getpos_mode(1,0)"},
    {15, "set_encoder_mode(1,1,4,0)"},
    {16, "open_list()"},
    {17, "close_list()"},
    {18, "add_list()"},
    {19, "start_lookahead()"},
    {20, "end_lookahead()"},
    {21, "set_maxspeed(1,8191)"},
    {22, "set_conspeed(1,2000)"},
    {23, "set_profile(1,50,5000,50000)"},
    {24, "set_vector_conspeed(2000)"},
    {25, "set_vector_profile(50,5000,50000)"},
    {26, "c_set_vector_profile(50,5000,50000)"},
    {27, "c_set_max_accel(50000)"},
    {28, "c_set_multiple(0.5)"},
    {29, "c_set_curve_vertex(1)"},
    {30, "set_ellipse_ratio(0.5)"},
    {31, "set_s_curve(1,1)"},
    {32, "set_s_section(1,200,200)"},
    {33, "set_abs_pos(1,1000)"},
    {34, "reset_pos(1)"},
    {35, "set_steps_pr(1,10000)"},
    {36, "set_enc_thread(1,10000)"},
    {37, "con_pmove(1,10000)"},
    {38, "con_pmove2(1,10000,2,5000)"},
    {39, "con_pmove3(1,10000,2,5000,3,5000)"},
    {40, "con_pmove4(1,10000,2,5000,3,5000,4,5000)"},
    {41, "fast_pmove(1,10000)"},
    {42, "fast_pmove2(1,10000,2,5000)"},
    {43, "fast_pmove3(1,10000,2,5000,3,5000)"},
    {44, "fast_pmove4(1,10000,2,5000,3,5000,4,5000)"},
    {45, "con_vmove(1,1)"},
    {46, "con_vmove2(1,1,2,-1)"},
    {47, "con_vmove3(1,1,2,-1,3,1)"},
    {48, "con_vmove4(1,1,2,-1,3,1,4,-1)"},
    {49, "fast_vmove(1,1)"},
    {50, "fast_vmove2(1,1,2,-1)"},
    {51, "fast_vmove3(1,1,2,-1,3,1)"},
    {52, "fast_vmove4(1,1,2,-1,3,1,4,-1)"},
    {53, "con_hmove(1,1)"},
    {54, "con_hmove2(1,1,2,-1)"},
    {55, "con_hmove3(1,1,2,-1,3,1)"},
    {56, "con_hmove4(1,1,2,-1,3,1,4,-1)"},
    {57, "fast_hmove(1,1)"},
    {58, "fast_hmove2(1,1,2,-1)"},
    {59, "fast_hmove3(1,1,2,-1,3,1)"},
    {60, "fast_hmove4(1,1,2,-1,3,1,4,-1)"},
    {61, "con_line2(1,10000,2,5000)"},
    {62, "con_line3(1,10000,2,5000,3,20000)"},
    {63, "con_line4(1,10000,2,5000,3,20000,4,15000)"},
    {64, "fast_line2(1,10000,2,5000)"},
    {65, "fast_line3(1,10000,2,5000,3,20000)"},
    {66, "fast_line4(1,10000,2,5000,3,20000,4,15000)"},
    {67, "arc_center(1,2,10000,10000,180)"},
    {68, "fast_arc_center(1,2,10000,10000,180)"},
    {69, "arc_final(1,2,1,10000,0,5000)"},
    {70, "sudden_stop(1)"},
    {71, "sudden_stop2(1,2)"},
    {72, "sudden_stop3(1,2,3)"},
    {73, "sudden_stop4(1,2,3,4)"},
    {74, "sudden_stop_list()"},
    {75, "decel_stop(1)"},
    {76, "decel_stop2(1,2)"},
    {77, "decel_stop3(1,2,3)"},
    {78, "decel_stop4(1,2,3,4)"},
    {79, "decel_stop_list()"},
    {80, "move_pause(1)"},
    {81, "move_pause_list()"},
    {82, "move_resume(1)"},
    {83, "move_resume_list()"},
    {84, "delay_time(10)"},
    {85, "checkin_byte(1)"},
    {86, "checkin_bit(1,1)"},
    {87, "outport_bit(1,1,0)"},
    {88, "outport_byte(1,0)"},
    {89, "check_sfr(1)"},
    {90, "check_sfr_bit(1,1)"},
    {91, "Outport(888,16)"},
    {92, "Inport(888)"},
    {93, "set_backlash(1,20)"},
    {94, "start_backlash(1)"},
    {95, "end_backlash(1)"},
    {96, "set_watchdog_time(1,1000)"},
    {97, "reset_watchdog(1)"},
    {98, "start_watchdog(1)"},
    {99, "stop_watchdog(1)"},
    {100, "get_watchdog_status(1)"},
    {101, "enable_io_pos(1,1)"},
    {102, "set_poscmp_source(1,0)"},
    {103, "set_io_pos(1,1000,2000)"},
    {104, "enable_lock_enc(1,1)"},
    {105, "reset_locked_flag(1)"},
    {106, "get_locked_flag(1)"},
    {107, "get_locked_encoder(1,1,&)"},
    {108, "enable_gear(1,1,10,1)"},
    {109, "enable_handwheel(1,10,1)"},
    {110, "enable_softlimit(1,1)"},
    {111, "set_softlimit(1,0,1)"},
    {112, "set_softlimit_data(1,0,10000)"},
    {113, "check_softlimit(1)"},
    {114, "enable_poserr_limit(1,1)"},
    {115, "set_poserr_limit(1,1000,0)"},
    {116, "get_poserr_limit(1,&)"},
    {117, "enable_input_mode(1,1)"},
    {118, "set_im_deadband(1,10)"},
    {124, "change_speed(1,10000)"},
    {125, "set_tan_flag(1)"},
    {126, "set_tan_initpos(0,0)"},
    {127, "set_tan_tune(5)"},
    {128, "set_tan_map(10)"},
    {129, "set_tan_axis(3,1)"},
    {130, "set_tan_profile(10,5e+05,5e+05)"},
    {131, "set_tan_stopangle(45,90,0)"},
    {132, "set_tan_io(1,1,100)"},
    {133, "get_tan_lastpos(&)"},
    {134, "enable_pwm(1,1)"},
    {135, "set_pwm_freq(1,1000)"},
    {136, "set_pwm_ratio(1,0.5)"},
    {137, "get_max_axe()"},
    {138, "get_board_num()"},
    {139, "get_axe(1)"},
    {140, "check_IC(1)"},
    {141, "get_abs_pos(1,&)"},
    {142, "get_rel_pos(1,&)"},
    {143, "get_encoder(1,&)"},
    {144, "get_done_source(1,&)"},
    {145, "get_conspeed(1)"},
    {146, "get_vector_conspeed()"},
    {147, "get_profile(1,&,&,&)"},
    {148, "get_vector_profile(&,&,&)"},
    {149, "get_rate(1)"},
    {150, "get_cur_dir(1)"},
    {151, "check_status(1)"},
    {152, "check_done(1)"},
    {153, "check_limit(1)"},
    {154, "check_home(1)"},
    {155, "check_SD(1)"},
    {156, "check_alarm(1)"},
    {157, "check_delay_status()"},
    {158, "get_cmd_counter()"},
    {159, "reset_cmd_counter()"},
    {160, "set_cmd_counter(0)"},
    {161, "get_err(1,&)"},
    {162, "get_last_err()"},
    {163, "reset_err()"},
    {164, "get_lib_ver(&,&,&)"},
    {165, "get_sys_ver(&,&,&)"},
    {166, "get_card_ver(1,&,&,&,&)"},
};

// Drives the view through its real table and buttons. The helpers take the 序号 and 参数 numbers
// printed in the table and turn them into zero-based indexes, so the tests can be read against the
// table itself.
class CmdTestView : public kvttest::CCmdTestViewOnFake {
 protected:
  // Selects the row of the number as a click on its 序号 cell does.
  void Select(int number) { ClickCell(list, number - 1, 0); }
  // Goes through the button, so the view's own handler chooses the row, reads the cells and makes
  // the call.
  void Run() { Click(Ctl(view.get(), IDC_RUN)); }
  // Columns 0 and 1 hold the number and the function, so 参数k sits in column k + 1: Cell(37, 2)
  // reads row 36, column 3.
  QString Cell(int number, int param) const { return list->GetItemText(number - 1, param + 1); }
};

TEST_F(CmdTestView, TheTableHasTheRowsColumnsAndDefaults) {
  ASSERT_EQ(list->rowCount(), 166);
  ASSERT_EQ(list->columnCount(), 10);
  const char* titles[] = {"序号", "函数名", "参数1", "参数2", "参数3", "参数4", "参数5", "参数6", "参数7", "参数8"};
  const int widths[] = {40, 300, 60, 60, 60, 60, 60, 60, 60, 60};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(list->horizontalHeaderItem(c)->text(), QString::fromUtf8(titles[c]));
    EXPECT_EQ(list->columnWidth(c), widths[c]);
    // The first two columns are fixed text, so they have no character filter. The parameter
    // columns accept only what a decimal number needs, which leaves out letters such as x and e.
    EXPECT_EQ(list->ColumnReadOnly(c), c < 2);
    EXPECT_EQ(list->ColumnValidChars(c), c < 2 ? "" : "0123456789.-");
  }
  // The columns add up to 40 + 300 + 8 * 60 = 820, more than the table's width, so they do not all
  // fit at once.
  EXPECT_EQ(list->width(), 701);
  EXPECT_EQ(list->GetItemText(87, 0), "88");
  EXPECT_EQ(list->GetItemText(87, 1), "outport_byte(int cardno,int bytedata)");
  // A default may hold characters that the filter would not let a user type. This one is shown as
  // written but read as decimal, which stops at the x, so kRowCalls expects outport_byte(1,0).
  EXPECT_EQ(Cell(88, 2), "0xfffffe");
  // Row 40 fills all eight parameter cells and row 1 none, the two ends of how many defaults a row
  // can have.
  EXPECT_EQ(Cell(40, 8), "5000");
  EXPECT_EQ(Cell(1, 1), "");
  EXPECT_FALSE(Ctl(view.get(), IDC_CARD_LIST)->isVisible());
  EXPECT_EQ(static_cast<QLineEdit*>(Ctl(view.get(), IDC_CARD_COUNT))->text(), "1");
}

TEST_F(CmdTestView, EachRunnableRowCallsItsFunctionWithItsDefaults) {
  // 166 rows less 119 to 123, which take callbacks or arrays and never run. A new runnable row has
  // to be added to kRowCalls and to this count.
  ASSERT_EQ(std::size(kRowCalls), 161u);
  for (const RowCall& r : kRowCalls) {
    SCOPED_TRACE(testing::Message() << "序号 " << r.number);
    list->selectRow(r.number - 1);
    // Selecting the row in the table must have reached the view. Otherwise Run would repeat the
    // row before it, and the failure would look like a wrong call.
    ASSERT_EQ(view->selectedRow, r.number - 1);
    // Cleared after the selection and before Run, so that only calls made by Run are compared.
    kvtfake::ClearCalls();
    Run();
    EXPECT_EQ(kvtfake::Calls(), std::vector<std::string>{r.call});
  }
}

// Describes one read: what the fake hands back, through pointers or as the result, and the cell
// texts that must follow. A double carries every value, as it holds the integers used here
// exactly.
struct Shown {
  int number;
  const char* function;
  std::vector<std::pair<int, double>> outs;  // (parameter, value); empty: a result
  double result;
  // May also name cells that must stay as they were, such as 参数1 of row 146, which keeps its
  // default 1 while the result goes to 参数2.
  std::vector<std::pair<int, const char*>> cells;  // (参数k, text)
};

TEST_F(CmdTestView, ResultsAndOutValuesGoToTheirCellsInTheirFormats) {
  // Too large for 32 bits but exact in a double. It shows that encoder, done-source and version
  // values stay 64-bit all the way to the cell.
  const double kTwoTo40 = 1099511627776.0;
  // Reals are shown with six decimals, so 0.0000004 becomes 0.000000 and 1000000.1234567 becomes
  // 1000000.123457. Status words are shown as unsigned hexadecimal, so -1 from check_sfr reads
  // 0xffffffff, while the -1 from get_cur_dir stays decimal.
  const Shown cases[] = {
      {1, "auto_set", {}, 8, {{1, "8"}}},
      {2, "init_board", {}, -1, {{1, "-1"}}},
      {85, "checkin_byte", {}, 0x7ffff, {{2, "0x7ffff"}}},
      {86, "checkin_bit", {}, 1, {{3, "1"}}},
      {89, "check_sfr", {}, -1, {{2, "0xffffffff"}}},
      {90, "check_sfr_bit", {}, 0, {{3, "0"}}},
      {92, "Inport", {}, 255, {{2, "255"}}},
      {100, "get_watchdog_status", {}, 1, {{2, "1"}}},
      {106, "get_locked_flag", {}, 1, {{2, "1"}}},
      {107, "get_locked_encoder", {{3, -5}}, 0, {{3, "-5"}}},
      {113, "check_softlimit", {}, 2, {{2, "2"}}},
      {116, "get_poserr_limit", {{2, 12.5}}, 0, {{2, "12.500000"}}},
      {133, "get_tan_lastpos", {{1, 45.25}}, 0, {{1, "45.250000"}}},
      {137, "get_max_axe", {}, 8, {{1, "8"}}},
      {138, "get_board_num", {}, 2, {{1, "2"}}},
      {139, "get_axe", {}, 4, {{2, "4"}}},
      {140, "check_IC", {}, 1, {{2, "1"}}},
      {141, "get_abs_pos", {{2, -1234.5}}, 0, {{2, "-1234.500000"}}},
      {142, "get_rel_pos", {{2, 0.0000004}}, 0, {{2, "0.000000"}}},
      {143, "get_encoder", {{2, kTwoTo40}}, 0, {{2, "1099511627776"}}},
      {144, "get_done_source", {{2, -kTwoTo40}}, 0, {{2, "-1099511627776"}}},
      {145, "get_conspeed", {}, 2000, {{2, "2000.000000"}}},
      {146, "get_vector_conspeed", {}, 1234.5678, {{2, "1234.567800"}, {1, "1"}}},
      {147, "get_profile", {{2, 1}, {3, 2.5}, {4, 3}}, 0, {{2, "1.000000"}, {3, "2.500000"}, {4, "3.000000"}}},
      {148, "get_vector_profile", {{1, 4}, {2, 5}, {3, 6}}, 0, {{1, "4.000000"}, {2, "5.000000"}, {3, "6.000000"}}},
      {149, "get_rate", {}, 1000000.1234567, {{2, "1000000.123457"}}},
      {150, "get_cur_dir", {}, -1, {{2, "-1"}}},
      {151, "check_status", {}, 0x2000022, {{2, "0x2000022"}}},
      {152, "check_done", {}, 1, {{2, "1"}}},
      {153, "check_limit", {}, 1, {{2, "1"}}},
      {154, "check_home", {}, 1, {{2, "1"}}},
      {155, "check_SD", {}, 1, {{2, "1"}}},
      {156, "check_alarm", {}, 1, {{2, "1"}}},
      {157, "check_delay_status", {}, 1, {{1, "1"}}},
      {158, "get_cmd_counter", {}, 77, {{1, "77"}}},
      {161, "get_err", {{2, 0x5000D05}}, 0, {{2, "0x5000d05"}}},
      {162, "get_last_err", {}, 0x2000022, {{1, "0x2000022"}}},
      {164, "get_lib_ver", {{1, 1}, {2, 0}, {3, 19}}, 0, {{1, "1"}, {2, "0"}, {3, "19"}}},
      {165, "get_sys_ver", {{1, kTwoTo40}, {2, -1}, {3, 4}}, 0, {{1, "1099511627776"}, {2, "-1"}, {3, "4"}}},
      {166, "get_card_ver", {{2, 0}, {3, 1}, {4, 0}, {5, 0}}, 0, {{2, "0"}, {3, "1"}, {4, "0"}, {5, "0"}}},
      // A result no row shows leaves the row as it was.
      {37, "con_pmove", {}, -1, {{1, "1"}, {2, "10000"}, {3, ""}}},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(testing::Message() << "序号 " << c.number << " " << c.function);
    // Removes the out-values, result and log of the previous case, so a value in a cell can only
    // come from this case's presets.
    kvtfake::Reset();
    for (const auto& [param, value] : c.outs) kvtfake::SetOut(c.function, param, value);
    kvtfake::SetResult(c.function, c.result);
    list->selectRow(c.number - 1);
    Run();
    // The name must match a function that really was called, and once only. With a misspelt name
    // the presets would go unused and the cell checks would mislead.
    ASSERT_EQ(kvtfake::CallsOf(c.function).size(), 1u);
    for (const auto& [param, text] : c.cells) EXPECT_EQ(Cell(c.number, param), QString::fromUtf8(text)) << "参数" << param;
  }
}

TEST_F(CmdTestView, ARefusedReadShowsTheCellsOwnReading) {
  // Nothing written through the pointer: the slot keeps the reading of its cell.
  list->SetItemText(142, 3, "-77");  // 序号 143 参数2
  // The text goes in before the row is selected, so the selection already finds -77. After the
  // unwritten read the same number is put back in the cell.
  list->selectRow(142);
  Run();
  EXPECT_EQ(Cell(143, 2), "-77");
  // An empty cell reads as 0, and the position is written back as a real, so the cell goes from
  // empty to 0.000000 even though the library returned nothing.
  list->SetItemText(140, 3, "");
  list->selectRow(140);
  Run();
  EXPECT_EQ(Cell(141, 2), "0.000000");
}

// One cell text with both of its readings. Each cell is read as an integer and as a real, and the
// call then uses whichever its parameter needs.
struct Reading {
  const char* text;
  int integer;
  double real;
};

TEST_F(CmdTestView, CellsReadDecimalOnlyAndIntegersSaturate) {
  // Reading stops at the first character that does not fit: "1e3" is 1 as an integer but 1000 as a
  // real, and "12.5.3" is 12 and 12.5. Values out of range are clamped, so "99999999999" gives
  // INT_MAX and "1e400" gives DBL_MAX. Words such as inf and nan give 0.
  const Reading cases[] = {
      {"", 0, 0.0},          {"0.5", 0, 0.5},       {"0xfffffe", 0, 0.0},         {"  -12abc", -12, -12.0},
      {"+7", 7, 7.0},        {".5", 0, 0.5},        {"-", 0, 0.0},                {"1e3", 1, 1000.0},
      {"inf", 0, 0.0},       {"nan", 0, 0.0},       {"99999999999", INT_MAX, 99999999999.0},
      {"-99999999999", INT_MIN, -99999999999.0},    {"1e400", 1, DBL_MAX},        {"12.5.3", 12, 12.5},
  };
  for (const Reading& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
    // Row 40 is used because it has eight parameters, so one text checks every slot.
    for (int k = 1; k <= 8; ++k) list->SetItemText(39, k + 1, QString::fromUtf8(c.text));
    // The texts must be in place before this click, because args is examined without a Run. The
    // row is already selected from the second case on, so clicking it again has to read the cells
    // afresh.
    Select(40);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(view->args.intArgs[k], c.integer) << "参数" << k + 1;
      EXPECT_EQ(view->args.doubleArgs[k], c.real) << "参数" << k + 1;
    }
    // The slot after the eight cells has no cell behind it and must stay 0.
    EXPECT_EQ(view->args.intArgs[8], 0);
    EXPECT_EQ(view->functionText, "con_pmove4(int ch1,double step1,int ch2,double step2,int ch3,double step3,int ch4,double step4)");
  }
  // Outport's byte is the low byte of the integer reading.
  list->SetItemText(90, 3, "1000");
  list->selectRow(90);
  Run();
  // 1000 is 3 * 256 + 232, so 232 is what remains in the byte.
  EXPECT_EQ(kvtfake::CallsOf("Outport"), std::vector<std::string>{"Outport(888,232)"});
  // set_backlash drops a typed fraction.
  list->SetItemText(92, 3, "2.75");
  list->selectRow(92);
  Run();
  EXPECT_EQ(kvtfake::CallsOf("set_backlash"), std::vector<std::string>{"set_backlash(1,2)"});
  // Column 4 is 参数3, whose default is 0. The 2 has to arrive unchanged as the last argument.
  list->SetItemText(114, 4, "2");
  list->selectRow(114);
  Run();
  EXPECT_EQ(kvtfake::CallsOf("set_poserr_limit"), std::vector<std::string>{"set_poserr_limit(1,1000,2)"});
}

TEST_F(CmdTestView, RunBeforeAnyClickRunsAutoSetAndFillsTheFirstCell) {
  kvtfake::SetResult("auto_set", 4);
  // The view starts on row index 0 before anything is clicked, so Run has a valid row from the
  // beginning.
  EXPECT_EQ(view->selectedRow, 0);
  Run();
  EXPECT_EQ(kvtfake::Calls(), std::vector<std::string>{"auto_set()"});
  EXPECT_EQ(Cell(1, 1), "4");
}

TEST_F(CmdTestView, AnEmptiedSelectionRunsAndStopsNothing) {
  Select(37);
  ASSERT_EQ(view->selectedRow, 36);
  // A Ctrl click on the selected row takes the selection away, which leaves the table with no row
  // at all.
  ClickCell(list, 36, 0, Qt::ControlModifier);
  ASSERT_TRUE(list->selectedRanges().isEmpty());
  // -1 stands for no row. Run and Stop both have to test for it before they use it as an index.
  EXPECT_EQ(view->selectedRow, -1);
  kvtfake::ClearCalls();
  Run();
  Click(Ctl(view.get(), IDC_STOP));
  EXPECT_TRUE(kvtfake::Calls().empty());
}

// These are the five numbers left out of kRowCalls. The log is not cleared inside the loop, so a
// call made by any of them, on selection or on Run, would remain and fail the test.
TEST_F(CmdTestView, RowsOfCallbacksAndArraysNeverRun) {
  for (int number = 119; number <= 123; ++number) {
    SCOPED_TRACE(number);
    list->selectRow(number - 1);
    Run();
    EXPECT_TRUE(kvtfake::Calls().empty());
  }
}

TEST_F(CmdTestView, StopStopsEveryAxisInTheWayOfTheSelectedRow) {
  // Stop and Zero loop up to this global, so it is raised to 8 to show that they go beyond the
  // four axes used by default here.
  theTotalAxes = 8;
  std::vector<std::string> sudden, decel, zero;
  for (int a = 1; a <= 8; ++a) {
    sudden.push_back("sudden_stop(" + std::to_string(a) + ")");
    decel.push_back("decel_stop(" + std::to_string(a) + ")");
    zero.push_back("reset_pos(" + std::to_string(a) + ")");
  }
  // The list stop comes after the stops of the single axes. Zero has no such final call, so its
  // list ends with axis 8.
  sudden.push_back("sudden_stop_list()");
  decel.push_back("decel_stop_list()");
  // The con_ moves and both plain arcs are stopped suddenly, the fast_ ones with deceleration. A
  // null pointer marks rows that start no motion, such as delay_time, sudden_stop and auto_set,
  // for which Stop must send nothing.
  const struct {
    int number;
    const std::vector<std::string>* calls;
  } cases[] = {{37, &sudden}, {41, &decel}, {45, &sudden}, {52, &decel}, {56, &sudden}, {57, &decel},
               {63, &sudden}, {64, &decel}, {67, &sudden}, {68, &decel}, {69, &sudden}, {84, nullptr},
               {70, nullptr}, {1, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "序号 " << c.number);
    Select(c.number);
    kvtfake::ClearCalls();
    Click(Ctl(view.get(), IDC_STOP));
    EXPECT_EQ(kvtfake::Calls(), c.calls ? *c.calls : std::vector<std::string>{});
  }
  // Row 1 is still selected from the last case. Stop sends nothing for it, yet Zero must reset all
  // eight axes, so Zero does not depend on the selected row.
  kvtfake::ClearCalls();
  Click(Ctl(view.get(), IDC_ZERO));
  EXPECT_EQ(kvtfake::Calls(), zero);
}

TEST_F(CmdTestView, TheStatusLinesShowAxesOneToFour) {
  theCurrentCard = 2;  // the lines show axes 1 to 4 whatever the card
  kvtfake::SetOut("get_abs_pos", 2, 1234.56);
  // The speed is a return value, so one result is queued for each axis in turn. The values test
  // rounding to one decimal: 0.04 shows as 0.0 and 99999.96 as 100000.0.
  kvtfake::QueueResults("get_rate", {100.0, -2.5, 0.04, 99999.96});
  kvtfake::SetOut("get_encoder", 2, -1099511627776.0);
  ASSERT_TRUE(view->TickTimer(kCmdTestTimer));
  std::vector<std::string> expected;
  // One tick reads position, speed and encoder of an axis before going on to the next, twelve
  // calls in all. The comparison below fixes this order.
  for (int a = 1; a <= 4; ++a) {
    for (const char* f : {"get_abs_pos(%d,&)", "get_rate(%d)", "get_encoder(%d,&)"}) {
      expected.push_back(QString::asprintf(f, a).toStdString());
    }
  }
  EXPECT_EQ(kvtfake::Calls(), expected);
  const auto line = [this](int id) { return static_cast<QLabel*>(Ctl(view.get(), id))->text().toStdString(); };
  // All four axes receive the same preset position, 1234.56, which rounds to 1234.6.
  EXPECT_EQ(line(IDC_STATUS_POSITION), kvttest::StatusLine({"1234.6", "1234.6", "1234.6", "1234.6"}, 15));
  EXPECT_EQ(line(IDC_STATUS_SPEED), kvttest::StatusLine({"100.0", "-2.5", "0.0", "100000.0"}, 15));
  // Encoder counts are whole numbers and appear without decimals. This one needs more than 32
  // bits.
  EXPECT_EQ(line(IDC_STATUS_ENCODER), kvttest::StatusLine({"-1099511627776", "-1099511627776", "-1099511627776", "-1099511627776"}, 15));
  // A refused read writes nothing: the lines show 0, never what the stack held.
  kvtfake::Reset();
  ASSERT_TRUE(view->TickTimer(kCmdTestTimer));
  EXPECT_EQ(line(IDC_STATUS_POSITION), kvttest::StatusLine({"0.0", "0.0", "0.0", "0.0"}, 15));
  EXPECT_EQ(line(IDC_STATUS_ENCODER), kvttest::StatusLine({"0", "0", "0", "0"}, 15));
}

TEST_F(CmdTestView, TheCardListAndTheTableAreRebuiltNeverDoubled) {
  struct Case {
    // The first pair is written to the globals, the second is what the card list must then show.
    // The selected index is the current card less one, or -1 when the list is empty.
    int cards, current;
    int entries, selected;
  };
  // One, two and four cards give as many entries, while 0 and 5 leave the list empty. The cases
  // run on the same view in turn, so the list has to shrink as well as grow.
  const Case cases[] = {{1, 1, 1, 0}, {2, 2, 2, 1}, {4, 1, 4, 0}, {5, 1, 0, -1}, {0, 1, 0, -1}};
  auto* cards = static_cast<QComboBox*>(Ctl(view.get(), IDC_CARD_LIST));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cards << " cards");
    theCardCount = c.cards;
    theCurrentCard = c.current;
    // Overwrites the default step 10000, so that finding 10000 again proves the cells were
    // refilled and not merely left alone.
    list->SetItemText(36, 3, "5");
    // Called again on a view that is already filled. If it did not clear the table first, the
    // count would grow to 332 rows.
    view->OnInitialUpdate();  // as the frame's Ctrl+N runs it
    EXPECT_EQ(list->rowCount(), 166);
    EXPECT_EQ(list->columnCount(), 10);
    EXPECT_EQ(Cell(37, 2), "10000") << "defaults again";
    EXPECT_EQ(cards->count(), c.entries);
    EXPECT_EQ(cards->currentIndex(), c.selected);
    // A QComboBox selects its first entry by itself when it is filled. With two cards and card 2
    // current, taking that for a user's choice would switch the program to card 1.
    EXPECT_EQ(theCurrentCard, c.current) << "filling the list chose no card";
    // The count field shows the number as it is, even for 0 and 5 cards, where the list has no
    // entries.
    EXPECT_EQ(static_cast<QLineEdit*>(Ctl(view.get(), IDC_CARD_COUNT))->text(), QString::number(c.cards));
  }
}

TEST_F(CmdTestView, EnterOnTheTableRunsTheRowAndEnterInTheEditorOnlyEndsTheEdit) {
  ClickCell(list, 36, 3);  // 序号 37 参数2
  ASSERT_NE(kvttest::EditorWindow(), nullptr);
  // One Backspace is enough to empty the cell because the editor opens with its text selected.
  // Otherwise the typed 250 would be added to what is left of 10000.
  QTest::keyClick(kvttest::EditorWindow(), Qt::Key_Backspace);
  QTest::keyClicks(kvttest::EditorWindow(), "250");
  kvtfake::ClearCalls();
  // The first Return belongs to the editor: it stores the text and must not also reach the table,
  // or the move would run while the user was still entering values.
  QTest::keyClick(kvttest::EditorWindow(), Qt::Key_Return);
  EXPECT_TRUE(kvtfake::Calls().empty());
  EXPECT_EQ(Cell(37, 2), "250");
  // Focus has to come back to the table when the editor closes, since only there does the next
  // Return run the row.
  ASSERT_TRUE(list->hasFocus());
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(kvtfake::Calls(), std::vector<std::string>{"con_pmove(1,250)"});
  // Enter on a focused button presses that button.
  kvtfake::ClearCalls();
  Ctl(view.get(), IDC_ZERO)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(Ctl(view.get(), IDC_ZERO), Qt::Key_Return);
  // Four resets, as this test leaves the axis total alone. No con_pmove appears, although row 37
  // is still selected, so Return went to the button and not to Run.
  EXPECT_EQ(kvtfake::Calls(), (std::vector<std::string>{"reset_pos(1)", "reset_pos(2)", "reset_pos(3)", "reset_pos(4)"}));
}

TEST_F(CmdTestView, RunStoresAnOpenEditFirst) {
  ClickCell(list, 36, 3);
  ASSERT_NE(kvttest::EditorWindow(), nullptr);
  // No Return follows, so the edit is still open when Run is clicked. The 3 replaces the selected
  // 10000, and Run must store it before reading the cells, or the call would go out with the old
  // step.
  QTest::keyClicks(kvttest::EditorWindow(), "3");
  Run();
  EXPECT_EQ(kvtfake::Calls(), std::vector<std::string>{"con_pmove(1,3)"});
}

}  // namespace
