// Mirelcove against the recording fake: the user interrupt routine for each event, the buttons'
// calls, the timer-interrupt display and the explanation text.
#include <gtest/gtest.h>

#include <QLabel>

#include "axis_stop_isr.h"
#include "mirelcove_dlg.h"
#include "support/dialog_on_fake.h"

namespace {

using namespace mirelcove;
using kvttest::Calls;

// One outcome of the event query, with the complete call log it must leave, the query itself
// included.
struct RoutineCase {
  const char* name;
  bool written;  // get_isr_event writes the event
  int event;
  Calls calls;
};

TEST(MirelcoveRoutine, StartsAxisTwoOnlyWhenAxisOneStopped) {
  const Calls query{"get_isr_event(1,&)"};
  const Calls follow{"get_isr_event(1,&)", "set_maxspeed(2,10000)", "set_conspeed(2,10000)", "con_pmove(2,20000)"};
  const RoutineCase cases[] = {
      {"event 0", true, 0, query},
      {"event 1", true, 1, follow},
      {"event 2", true, 2, query},
      {"event 3", true, 3, query},
      {"query refused, nothing written", false, 0, query},
  };
  for (const RoutineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the preset event and the log of the previous case. Without it the last case would
    // still be handed event 3 and would not test an unwritten value.
    kvtfake::Reset();
    // The 2 is the position of the out-pointer in the call. When nothing is preset, the routine
    // sees its own starting value, which must therefore not be 1.
    if (c.written) kvtfake::SetOut("get_isr_event", 2, c.event);
    AxisStopIsr();
    // Comparing the whole log also checks order, with both speeds set before the move, and shows
    // that other events add no call.
    EXPECT_EQ(kvtfake::Calls(), c.calls);
  }
}

using MirelcoveDialog = kvttest::CDialogOnFake<CMirelcoveDlg>;

TEST_F(MirelcoveDialog, ButtonsSendTheirCalls) {
  const struct {
    int id;
    Calls calls;
  } rows[] = {
      {IDC_ENABLE_ISR, {"enable_isr(1,1)", "set_isr_factor(1,1)", "set_isr_routine(&)"}},
      {IDC_DISABLE_ISR, {"enable_isr(1,0)", "set_isr_factor(1,0)"}},
      {IDC_AXIS1_MOVE, {"set_maxspeed(1,10000)", "set_conspeed(1,10000)", "con_pmove(1,50000)"}},
      {IDC_STOP, {"sudden_stop(1)", "sudden_stop(2)"}},
      {IDC_RESET_POS, {"reset_pos(1)", "reset_pos(2)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    // The list must match exactly, so an extra, missing or reordered call fails the row.
    EXPECT_EQ(Press(row.id), row.calls);
  }
}

TEST_F(MirelcoveDialog, TimerCountShownInThousandsAndKeptWhenNothingIsWritten) {
  EXPECT_EQ(dlg->TimerCount(), 0);
  const struct {
    double count;
    const char* shown;
  } rows[] = {{0, "0"}, {999, "0"}, {1999, "1"}, {2000, "2"}, {2147483647, "2147483"}, {-1, "4294967"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    kvtfake::SetOut("check_timer_num", 1, row.count);
    ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
    EXPECT_EQ(dlg->ItemText(IDC_TIMER_COUNT), row.shown);
  }
  kvtfake::Reset();
  kvtfake::SetOut("check_timer_num", 1, 2500);
  dlg->TickTimer(kDemoTimer);
  kvtfake::Reset();  // from now on the count is not written
  ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
  // An unwritten read must leave the last good count, 2500, in place instead of replacing it with
  // 0, and the label goes on showing 2500 / 1000 = 2.
  EXPECT_EQ(dlg->TimerCount(), 2500);
  EXPECT_EQ(dlg->ItemText(IDC_TIMER_COUNT), "2");
}

TEST_F(MirelcoveDialog, ExplanationShowsItsLineBreaks) {
  EXPECT_EQ(dlg->explanation, QString::fromUtf8(kMirelcoveExplanation));
  EXPECT_TRUE(dlg->explanation.startsWith(QString::fromUtf8("该示例程序执行的功能为：\r\n\n 1.点击使能一轴中断功能后")));
  const QString shown = dlg->Control<QLabel>(IDC_EXPLANATION)->text();
  // The member keeps the carriage returns of the source text. Only the label's copy is stripped of
  // them, so each break shows once, by its line feed.
  EXPECT_FALSE(shown.contains('\r'));
  EXPECT_EQ(shown.count('\n'), 8);
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("\n\n 4.点击关闭一轴中断，取消此功能。")));
}

}  // namespace
