// System-parameter dialog.
#include "sys_param_dlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "ui/ui_services.h"

namespace {

// Builds the dialog's controls in code, loads them from the document when the dialog opens and, on
// OK, copies the choices into the public fields that Params() bundles. Nothing is written back to
// the document here; that is left to whoever reads the fields. The two radio pairs have
// consecutive ids, which the loops that group, check and read them rely on.
constexpr int kStatic = -1;  // ids of labels and group boxes, which nothing looks up

QRadioButton* Radio(const char* text) {
  auto* r = new QRadioButton(QString::fromUtf8(text));
  // Each pair is exclusive through its own group; nothing is checked until the dialog sets it.
  r->setAutoExclusive(false);
  return r;
}

}  // namespace

CSysParamDlg::CSysParamDlg(QWidget* parent)
    : ui::CDialog(IDD_SYS_PARAM, QStringLiteral("系统参数设置"), 251, 162, parent) {
  AddControl(kStatic, new QGroupBox(QStringLiteral("脉冲输出方式")), 7, 7, 237, 30);
  AddControl(IDC_PULSE_DIR, Radio("脉冲/方向模式"), 20, 19, 90, 10);
  AddControl(IDC_DOUBLE_PULSE, Radio("双脉冲模式"), 130, 19, 90, 10);
  // Unlooked-up controls count down from kStatic, so each of these ids stays distinct and below
  // zero.
  AddControl(kStatic - 1, new QGroupBox(QStringLiteral("反馈设置")), 7, 42, 237, 50);
  AddControl(IDC_ENC_AB, Radio("A/B/Z相90度相位差"), 20, 54, 100, 10);
  AddControl(IDC_ENC_UPDOWN, Radio("增减脉冲方式"), 130, 54, 90, 10);
  AddControl(kStatic - 2, new QLabel(QStringLiteral("倍频：")), 20, 73, 30, 8);
  multiplierList = new QComboBox;
  multiplierList->addItems({QStringLiteral("1"), QStringLiteral("4")});
  // Qt selects the first item added to an empty combo box; this clears that selection until
  // OnInitDialog sets one.
  multiplierList->setCurrentIndex(-1);
  AddControl(IDC_MULTIPLIER, multiplierList, 55, 71, 50, 12);
  AddControl(kStatic - 3, new QGroupBox(QStringLiteral("回零方式")), 7, 97, 237, 34);
  AddControl(kStatic - 4, new QLabel(QStringLiteral("方式选择：")), 20, 112, 45, 8);
  homeModeList = new QComboBox;
  // The item index is the homing mode itself, 0 to 5, so loading and OK need no conversion.
  for (int i = 0; i <= 5; ++i) homeModeList->addItem(QStringLiteral("方式%1").arg(i));
  homeModeList->setCurrentIndex(-1);
  AddControl(IDC_HOME_MODE, homeModeList, 70, 110, 70, 12);
  AddButton(ui::IDOK, QStringLiteral("确定"), 70, 140, 50, 14, true);
  AddButton(ui::IDCANCEL, QStringLiteral("取消"), 131, 140, 50, 14);
  // Pairs 1122 with 1123 and 1124 with 1125.
  for (int first : {IDC_PULSE_DIR, IDC_ENC_AB}) {
    auto* group = new QButtonGroup(this);
    group->addButton(Control<QRadioButton>(first));
    group->addButton(Control<QRadioButton>(first + 1));
  }
}

int CSysParamDlg::CheckedRadio(int first, int last) const {
  for (int id = first; id <= last; ++id) {
    if (Control<QRadioButton>(id)->isChecked()) return id;
  }
  return 0;
}

void CSysParamDlg::CheckRadio(int first, int last, int id) {
  // An exclusive group ignores unchecking its checked button; checking the chosen one is what
  // clears its partner.
  for (int i = first; i <= last; ++i) Control<QRadioButton>(i)->setChecked(i == id);
}

bool CSysParamDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  // Without a document the controls stay blank, and OK then gives homing mode -1 and multiplier 4.
  if (!theDocument) return true;
  multiplierList->setCurrentIndex(theDocument->encoderMultiplier == 4 ? 1 : 0);
  homeModeList->setCurrentIndex(theDocument->homeMode);
  CheckRadio(IDC_PULSE_DIR, IDC_DOUBLE_PULSE, theDocument->pulseMode == 1 ? IDC_PULSE_DIR : IDC_DOUBLE_PULSE);
  CheckRadio(IDC_ENC_AB, IDC_ENC_UPDOWN, theDocument->encoderMode == 1 ? IDC_ENC_AB : IDC_ENC_UPDOWN);
  return true;
}

void CSysParamDlg::OnOK() {
  homeMode = homeModeList->currentIndex();
  encoderMultiplier = multiplierList->currentIndex() == 0 ? 1 : 4;
  // An id of 0 means neither radio is checked, and the field keeps its earlier value.
  if (const int id = CheckedRadio(IDC_PULSE_DIR, IDC_DOUBLE_PULSE)) pulseMode = id == IDC_PULSE_DIR ? 1 : 0;
  if (const int id = CheckedRadio(IDC_ENC_AB, IDC_ENC_UPDOWN)) encoderMode = id == IDC_ENC_AB ? 1 : 0;
  ui::CDialog::OnOK();
}
