// Tovaquill's main dialog: handwheel following, the electronic gear on axis 1, and a profiled
// move of a master axis, with the two encoder counts.
#pragma once

#include <QString>

#include "demo_dlg.h"

class QComboBox;

// The template's control ids.
namespace tovaquill {
constexpr int IDC_MULTIPLIER = 1000;
constexpr int IDC_OUTPUT_AXIS = 1002;
constexpr int IDC_GEAR_RATIO = 1003;
constexpr int IDC_MASTER_AXIS = 1004;
constexpr int IDC_ENABLE_HANDWHEEL = 1005;
constexpr int IDC_ENABLE_GEAR = 1006;
constexpr int IDC_POSITION_LINE = 1008;
constexpr int IDC_SPEED_LINE = 1009;
constexpr int IDC_ENCODER_LINE = 1010;
constexpr int IDC_LOW_SPEED = 1011;
constexpr int IDC_HIGH_SPEED = 1012;
constexpr int IDC_ACCELERATION = 1013;
constexpr int IDC_DISTANCE = 1016;
constexpr int IDC_MASTER_MOVE = 1018;
constexpr int IDC_SUDDEN_STOP = 1019;
constexpr int IDC_DECEL_STOP = 1021;
constexpr int IDC_RESET_POS = 1022;
constexpr int IDC_DISABLE_HANDWHEEL = 1024;
constexpr int IDC_DISABLE_GEAR = 1025;
}  // namespace tovaquill

extern const DemoProgram kTovaquillProgram;
constexpr char kTovaquillSpeedFormat[] = "Speed(1~4):  %15.2lf %15.2lf %15.2lf %15.2lf";
constexpr char kEncoderFormat[] = "Encode(1~4): %15ld %15ld %15ld %15ld";
constexpr char kRatioWarning[] = "传动比必须大于等于0.001，小于等于100!";

// A combo box's value: the item's for a selected item shown as it stands, else the lenient
// reading of the text shown (the items' texts are their values).
int ComboValue(int index, const QString& itemText, const QString& shownText, const int* values, int count);

class CTovaquillDlg : public CDemoDlg {
  Q_OBJECT
 public:
  explicit CTovaquillDlg(QWidget* parent = nullptr);
  QString ratio, outputAxis, lowSpeed, highSpeed, acceleration, distance;
  int multiplierIndex = -1;
  int masterIndex = -1;

  void OnEnableHandwheel();
  void OnDisableHandwheel();
  void OnEnableGear();
  void OnDisableGear();
  void OnMasterMove();
  void OnSuddenStop();
  void OnDecelStop();
  void OnResetPos();
  int Multiplier() const;  // 1, 10 or 100 from combo 1000
  int MasterAxis() const;  // 2, 3 or 4 from combo 1004

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;
  void InitValues() override;
  void OnProgramTimer() override;

 private:
  QComboBox* AddCombo(int id, const char* const (&items)[3], int x, int y);
};
