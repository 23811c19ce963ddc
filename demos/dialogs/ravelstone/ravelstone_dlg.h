// Ravelstone's main dialog: fast point moves with a trapezoid, an S-curve or a custom ramp,
// each recorded with its settings in a command list.
#pragma once

#include <QString>

#include "demo_dlg.h"

// The template's control ids.
namespace ravelstone {
constexpr int IDC_TRAPEZOID_START = 1000;
constexpr int IDC_CUSTOM_START = 1001;
constexpr int IDC_S_CURVE_START = 1002;
constexpr int IDC_SUDDEN_STOP = 1009;
constexpr int IDC_RESET_POS = 1010;
constexpr int IDC_POSITION_LINE = 1011;
constexpr int IDC_SPEED_LINE = 1012;
constexpr int IDC_DECEL_STOP = 1025;
}  // namespace ravelstone

extern const DemoProgram kRavelstoneProgram;
constexpr int kRampPoints = 10;
extern const double kRampAccelRatios[kRampPoints];
extern const double kRampSpeedRatios[kRampPoints];
constexpr char kSSectionWarning[] = "S段升降速变化量不能大于设定高速的1/2";

// One group's texts, with the ids of their edit boxes.
struct MoveGroup {
  QString axis, low, high, accel, distance;
};

class CRavelstoneDlg : public CDemoDlg {
  Q_OBJECT
 public:
  explicit CRavelstoneDlg(QWidget* parent = nullptr);
  MoveGroup trapezoid, sCurve, custom;
  QString accelSection, decelSection;  // the S-curve's S-sections

  void OnTrapezoidStart();
  void OnSCurveStart();
  void OnCustomStart();
  void OnResetPos();
  void OnSuddenStop();
  void OnDecelStop();

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;
  void InitValues() override;

 private:
  void AddGroup(const char* title, int x, const int* ids, const char* const* labels, int rows);
};
