// The system-parameter dialog: pulse output, encoder input and multiplier, homing mode.
#pragma once

#include "system_params.h"
#include "ui/dialog.h"

class QButtonGroup;
class QComboBox;

constexpr int IDD_SYS_PARAM = 147;
constexpr int IDC_PULSE_DIR = 1122;
constexpr int IDC_DOUBLE_PULSE = 1123;
constexpr int IDC_ENC_AB = 1124;
constexpr int IDC_ENC_UPDOWN = 1125;
constexpr int IDC_MULTIPLIER = 1126;
constexpr int IDC_HOME_MODE = 1127;

class CSysParamDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CSysParamDlg(QWidget* parent = nullptr);

  QComboBox* homeModeList;
  QComboBox* multiplierList;
  // The choice after OK; the construction values after Cancel.
  int homeMode = 0;
  int encoderMultiplier = 4;
  int pulseMode = 1;
  int encoderMode = 1;
  SystemParams Params() const { return {homeMode, encoderMultiplier, pulseMode, encoderMode}; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  // The id of the checked radio of a pair, 0 when neither is.
  int CheckedRadio(int first, int last) const;
  void CheckRadio(int first, int last, int id);
};
