// Interrupt demonstration dialog.
#include "mirelcove_dlg.h"

#include <cstdint>

#include <QLabel>
#include <QPushButton>

#include "KVT6430.h"
#include "about_dialog.h"
#include "axis_stop_isr.h"
#include "ui/data_exchange.h"

using namespace mirelcove;

// Arms an interrupt on axis 1, starts a fixed move there and leaves the follow-up on axis 2 to
// AxisStopIsr, which the library calls when the first move has stopped. The button handlers read
// no control and pass constants straight to the library. The interrupt has to be enabled before
// axis 1 stops for the second move to follow. The timer handler separately shows the library's
// interrupt count.
const DemoProgram kMirelcoveProgram{"Mirelcove", "Mirelcove", 129, 50, IDC_POSITION_LINE, IDC_SPEED_LINE,
                                    kSpeedFormat, kMirelcoveAbout, 330, 190};

const char kMirelcoveExplanation[] =
    "该示例程序执行的功能为：\r\n\n 1.点击使能一轴中断功能后，启动一轴正常停止中断功能. \r\n\n "
    "2.点击一轴常速运动按钮，启动一轴常速运动。\r\n\n "
    "3.1轴运动结束后，产生运动停止中断，则将调用中断处理函数，该示例程序的处理函数为2轴常速运动20000个脉冲。\r\n\n "
    "4.点击关闭一轴中断，取消此功能。";

namespace {
constexpr double kAxis1Speed = 10000.0;  // pulses per second
constexpr double kAxis1Distance = 50000.0;  // pulses
constexpr int kFactorAxisStopped = 1;   // factor bit 0
constexpr uint32_t kTicksPerShown = 1000;
}  // namespace

CMirelcoveDlg::CMirelcoveDlg(QWidget* parent) : CDemoDlg(kMirelcoveProgram, parent) {
  QLabel* text = AddStatic(IDC_EXPLANATION, 7, 7, 316, 96);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  AddCommandButton(IDC_ENABLE_ISR, "使能一轴中断功能", 7, 110, 78, &CMirelcoveDlg::OnEnableIsr);
  AddCommandButton(IDC_DISABLE_ISR, "关闭一轴中断", 90, 110, 66, &CMirelcoveDlg::OnDisableIsr);
  AddCommandButton(IDC_AXIS1_MOVE, "一轴常速运动", 161, 110, 66, &CMirelcoveDlg::OnAxis1Move);
  AddCommandButton(IDC_STOP, "停止", 232, 110, 42, &CMirelcoveDlg::OnStop);
  AddCommandButton(IDC_RESET_POS, "清零", 279, 110, 44, &CMirelcoveDlg::OnResetPos);
  AddText("定时中断：", 7, 137, 42);
  AddStatic(IDC_TIMER_COUNT, 50, 137, 80);
  AddStatic(IDC_POSITION_LINE, 7, 155, 316);
  AddStatic(IDC_SPEED_LINE, 7, 170, 316);
}

void CMirelcoveDlg::DoDataExchange(ui::CDataExchange& dx) { dx.Text(IDC_EXPLANATION, explanation); }

void CMirelcoveDlg::InitValues() {
  explanation = QString::fromUtf8(kMirelcoveExplanation);
  // This has to come before the label is set by hand below, which replaces the exchanged text with
  // a copy that has no '\r'. The member itself keeps its '\r', so a later UpdateData(false) would
  // show them again.
  UpdateData(false);
  // A static control breaks lines at "\r\n" and at "\n".
  if (auto* text = Control<QLabel>(IDC_EXPLANATION)) text->setText(QString(explanation).remove('\r'));
}

void CMirelcoveDlg::OnEnableIsr() {
  enable_isr(1, 1);
  // The routine acts on event 1 alone, so this factor and the test in AxisStopIsr have to change
  // together.
  set_isr_factor(1, kFactorAxisStopped);
  set_isr_routine(AxisStopIsr);
}

void CMirelcoveDlg::OnDisableIsr() {
  enable_isr(1, 0);
  // Clears the factor as well as the enable; the routine stays registered, and OnEnableIsr sets
  // all three again.
  set_isr_factor(1, 0);
}

void CMirelcoveDlg::OnAxis1Move() {
  set_maxspeed(1, kAxis1Speed);
  set_conspeed(1, kAxis1Speed);
  // 50000 pulses at 10000 per second take about 5 seconds.
  con_pmove(1, kAxis1Distance);
}

void CMirelcoveDlg::OnStop() {
  sudden_stop(1);
  // Axis 2 is stopped too, because the interrupt routine may have set it moving.
  sudden_stop(2);
}

void CMirelcoveDlg::OnResetPos() {
  reset_pos(1);
  reset_pos(2);
}

void CMirelcoveDlg::OnProgramTimer() {
  // The count is divided before it is shown: 12345 gives 12. A stored -1 is taken as 4294967295
  // and gives 4294967.
  check_timer_num(&timerCount_);
  // The count is unsigned; its quotient printed as a long, the type "%ld" reads.
  const long shown = static_cast<long>(static_cast<uint32_t>(timerCount_) / kTicksPerShown);
  SetItemText(IDC_TIMER_COUNT, QString::asprintf("%ld", shown));
}
