// Mirelcove's main dialog: the user interrupt routine started by axis 1's stop, and the count of
// timer interrupts the library served.
#pragma once

#include <QString>

#include "demo_dlg.h"

// The template's control ids.
namespace mirelcove {
constexpr int IDC_ENABLE_ISR = 1000;
constexpr int IDC_DISABLE_ISR = 1001;
constexpr int IDC_EXPLANATION = 1002;
constexpr int IDC_AXIS1_MOVE = 1003;
constexpr int IDC_STOP = 1004;
constexpr int IDC_SPEED_LINE = 1005;
constexpr int IDC_POSITION_LINE = 1006;
constexpr int IDC_RESET_POS = 1007;
constexpr int IDC_TIMER_COUNT = 1008;
}  // namespace mirelcove

extern const DemoProgram kMirelcoveProgram;
extern const char kMirelcoveExplanation[];

class CMirelcoveDlg : public CDemoDlg {
  Q_OBJECT
 public:
  explicit CMirelcoveDlg(QWidget* parent = nullptr);
  QString explanation;  // exchanged with static 1002

  void OnEnableIsr();
  void OnDisableIsr();
  void OnAxis1Move();
  void OnStop();
  void OnResetPos();
  int TimerCount() const { return timerCount_; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;
  void InitValues() override;
  void OnProgramTimer() override;

 private:
  int timerCount_ = 0;  // the last count check_timer_num wrote (it may write nothing)
};
