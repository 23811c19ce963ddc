// The point-move view (form 134): jogs the four axes of the chosen card by an increment, homes,
// stops and zeroes them, and shows their positions, speeds and encoder counts.
#pragma once

#include "pmove_commands.h"
#include "ui/form_view.h"

class CParvix7Doc;
class QComboBox;

constexpr int IDC_PM_CARD_COUNT = 1000;
constexpr int IDC_PM_CARD_LIST = 1001;
constexpr int IDC_PM_START = 1003;
constexpr int IDC_PM_SUDDEN_STOP = 1004;
constexpr int IDC_PM_DECEL_STOP = 1005;
constexpr int IDC_PM_ZERO = 1006;
constexpr int IDC_PM_LOW_SPEED = 1022;
constexpr int IDC_PM_HIGH_SPEED = 1023;
constexpr int IDC_PM_ACCEL = 1024;
constexpr int IDC_PM_AXIS1 = 1083;
constexpr int IDC_PM_AXIS2 = 1084;
constexpr int IDC_PM_AXIS3 = 1085;
constexpr int IDC_PM_INCREMENT = 1086;
constexpr int IDC_PM_AXIS4 = 1087;
constexpr int IDC_PM_CONSTANT = 1089;
constexpr int IDC_PM_PROFILED = 1090;
constexpr int IDC_PM_POSITIVE = 1095;
constexpr int IDC_PM_NEGATIVE = 1096;
constexpr int IDC_PM_STATUS_POSITION = 1100;
constexpr int IDC_PM_STATUS_SPEED = 1101;
constexpr int IDC_PM_STATUS_ENCODER = 1102;
constexpr int IDC_PM_HOME = 1127;
constexpr int kPmoveTimer = 3;
constexpr int kPmoveTimerMs = 100;

class CPmoveView : public ui::CFormView {
  Q_OBJECT
 public:
  CPmoveView(CParvix7Doc& document, QWidget* parent = nullptr);

  void OnInitialUpdate() override;
  void OnStart();
  void OnSuddenStop();
  void OnDecelStop();
  void OnZero();
  void OnHome();
  void OnIncrementKillFocus();
  void OnCardSelChange();

  QComboBox* cardList;
  PmoveFields fields;  // increment, speeds, speed mode, ticked axes, direction
  int homeMode = 0;    // the document's, copied at each homing command

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;
  void OnTimer(int id) override;

 private:
  CParvix7Doc& document_;
};
