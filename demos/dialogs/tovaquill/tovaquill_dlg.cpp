// Handwheel and gear demonstration dialog.
#include "tovaquill_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "KVT6430.h"
#include "about_dialog.h"
#include "ui/data_exchange.h"
#include "ui/number_reader.h"

using namespace tovaquill;
using ui::LenientDouble;
using ui::LenientInt;

// Puts three functions of the library behind one dialog: handwheel following, an electronic gear
// and a profiled move of a master axis. Each button handler calls UpdateData(true) first, so the
// members it converts match what the user sees. Switching the handwheel or the gear on and off is
// the same library call with a last argument of 1 or 0. A combo box's value needs both the
// exchanged index and the control's current text, which ComboValue reconciles.
const DemoProgram kTovaquillProgram{"Tovaquill", "Tova quill", 130, 50, IDC_POSITION_LINE, IDC_SPEED_LINE,
                                    kTovaquillSpeedFormat, kTovaquillAbout, 360, 224};

namespace {

// Both bounds are also written out in kRatioWarning, so a change here needs the same change in
// that text.
constexpr double kMinRatio = 0.001;
constexpr double kMaxRatio = 100.0;
// Indexed by the combo box's selection, so the order must match the items the constructor passes
// to AddCombo; the same holds for kMasterAxes.
constexpr int kMultipliers[] = {1, 10, 100};
constexpr int kMasterAxes[] = {2, 3, 4};
constexpr int kGearSlave = 1;
constexpr int kGearMaster = 1;  // auxiliary encoder 1

}  // namespace

// An editable combo box can keep its index while the user types something else, so the index
// counts only if the text still matches. With index 1 and "10" shown the result is values[1], 10;
// with "50" typed over it the texts differ and the result is 50. An index of -1 goes straight to
// the text.
int ComboValue(int index, const QString& itemText, const QString& shownText, const int* values, int count) {
  if (index >= 0 && index < count && itemText == shownText) return values[index];
  return LenientInt(shownText);
}

// The array reference accepts lists of exactly three items, the length of both value tables.
QComboBox* CTovaquillDlg::AddCombo(int id, const char* const (&items)[3], int x, int y) {
  auto* c = new QComboBox;
  c->setEditable(true);
  // Typed text must not become a new item, or the indexes would no longer match the value tables.
  c->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : items) c->addItem(QString::fromUtf8(item));
  c->setCurrentIndex(-1);  // no selection until the start-up succeeds
  AddControl(id, c, x, y, 40, 14);
  return c;
}

CTovaquillDlg::CTovaquillDlg(QWidget* parent) : CDemoDlg(kTovaquillProgram, parent) {
  auto label = [this](const char* text, int x, int y, int cx) { AddText(text, x, y, cx); };
  auto button = [this](int id, const char* text, int x, int y, int cx, void (CTovaquillDlg::*handler)()) {
    AddCommandButton(id, text, x, y, cx, handler);
  };
  auto edit = [this](int id, int x, int y, int cx) { AddControl(id, new QLineEdit, x, y, cx, 13); };

  label("   手轮模式下，输入接口为辅助编码器1，输出轴为任意轴。", 7, 6, 340);
  label("倍率", 12, 22, 22);
  AddCombo(IDC_MULTIPLIER, {"1", "10", "100"}, 36, 20);
  label("输出轴", 90, 22, 30);
  edit(IDC_OUTPUT_AXIS, 122, 20, 30);
  button(IDC_ENABLE_HANDWHEEL, "使能手轮", 200, 19, 60, &CTovaquillDlg::OnEnableHandwheel);
  button(IDC_DISABLE_HANDWHEEL, "禁止手轮", 270, 19, 60, &CTovaquillDlg::OnDisableHandwheel);

  label("   电子齿轮模式下，主动轴为辅助编码器1，从动轴为1轴。", 7, 46, 340);
  label("从动轴", 12, 62, 30);
  label("1", 44, 62, 20);
  label("传动比", 90, 62, 30);
  edit(IDC_GEAR_RATIO, 122, 60, 50);
  button(IDC_ENABLE_GEAR, "使能电子齿轮", 200, 59, 60, &CTovaquillDlg::OnEnableGear);
  button(IDC_DISABLE_GEAR, "禁止电子齿轮", 270, 59, 60, &CTovaquillDlg::OnDisableGear);

  label("主动轴运动", 7, 86, 60);
  label("轴号", 12, 102, 22);
  AddCombo(IDC_MASTER_AXIS, {"2", "3", "4"}, 36, 100);
  label("低速", 90, 102, 30);
  edit(IDC_LOW_SPEED, 122, 100, 50);
  label("高速", 190, 102, 30);
  edit(IDC_HIGH_SPEED, 222, 100, 50);
  label("加速度", 90, 120, 30);
  edit(IDC_ACCELERATION, 122, 118, 50);
  label("距离", 190, 120, 30);
  edit(IDC_DISTANCE, 222, 118, 50);
  button(IDC_MASTER_MOVE, "启动主动轴运动", 282, 99, 70, &CTovaquillDlg::OnMasterMove);

  button(IDC_SUDDEN_STOP, "急停", 122, 142, 50, &CTovaquillDlg::OnSuddenStop);
  button(IDC_DECEL_STOP, "缓停", 182, 142, 50, &CTovaquillDlg::OnDecelStop);
  button(IDC_RESET_POS, "清零", 242, 142, 50, &CTovaquillDlg::OnResetPos);

  AddStatic(IDC_POSITION_LINE, 7, 170, 346);
  AddStatic(IDC_SPEED_LINE, 7, 185, 346);
  AddStatic(IDC_ENCODER_LINE, 7, 200, 346);
}

void CTovaquillDlg::DoDataExchange(ui::CDataExchange& dx) {
  // Only the index of a combo box reaches a member; text typed into it stays in the control, where
  // Multiplier and MasterAxis read it.
  dx.ComboIndex(IDC_MULTIPLIER, multiplierIndex);
  dx.ComboIndex(IDC_MASTER_AXIS, masterIndex);
  dx.Text(IDC_GEAR_RATIO, ratio);
  dx.Text(IDC_OUTPUT_AXIS, outputAxis);
  dx.Text(IDC_LOW_SPEED, lowSpeed);
  dx.Text(IDC_HIGH_SPEED, highSpeed);
  dx.Text(IDC_ACCELERATION, acceleration);
  dx.Text(IDC_DISTANCE, distance);
}

void CTovaquillDlg::InitValues() {
  // Index 0 selects multiplier 1, and for the master combo box axis 2.
  multiplierIndex = 0;
  masterIndex = 0;
  ratio = QStringLiteral("0.1");
  outputAxis = QStringLiteral("2");
  lowSpeed = QStringLiteral("1000");
  highSpeed = QStringLiteral("100000");
  acceleration = QStringLiteral("10000");
  distance = QStringLiteral("1000000");
  UpdateData(false);
}

// Call after UpdateData(true), because the index comes from the member while the text comes from
// the live control. With no selection itemText(-1) is empty, and ComboValue rejects the index
// before comparing.
int CTovaquillDlg::Multiplier() const {
  const auto* c = Control<QComboBox>(IDC_MULTIPLIER);
  return ComboValue(multiplierIndex, c->itemText(multiplierIndex), c->currentText(), kMultipliers, 3);
}

int CTovaquillDlg::MasterAxis() const {
  const auto* c = Control<QComboBox>(IDC_MASTER_AXIS);
  return ComboValue(masterIndex, c->itemText(masterIndex), c->currentText(), kMasterAxes, 3);
}

void CTovaquillDlg::OnEnableHandwheel() {
  UpdateData(true);
  enable_handwheel(LenientInt(outputAxis), Multiplier(), 1);
}

void CTovaquillDlg::OnDisableHandwheel() {
  UpdateData(true);
  // Axis and multiplier are read from the dialog again, not remembered from the enable, so an edit
  // in between changes what is sent.
  enable_handwheel(LenientInt(outputAxis), Multiplier(), 0);
}

void CTovaquillDlg::OnEnableGear() {
  UpdateData(true);
  const double r = LenientDouble(ratio);
  // Both ends are allowed: 0.001 and 100 pass. Text that is no number reads as 0 and gets the
  // warning, so the gear is not enabled.
  if (r < kMinRatio || r > kMaxRatio) return Warn(kRatioWarning);
  enable_gear(kGearSlave, kGearMaster, r, 1);
}

void CTovaquillDlg::OnDisableGear() {
  // The ratio goes as it stands: the switch-off does not look at it.
  UpdateData(true);
  enable_gear(kGearSlave, kGearMaster, LenientDouble(ratio), 0);
}

void CTovaquillDlg::OnMasterMove() {
  UpdateData(true);
  const int axis = MasterAxis();
  const double high = LenientDouble(highSpeed);
  // The maximum and the profile's high speed come from the same box, so the profile never asks for
  // more than the maximum just set.
  set_maxspeed(axis, high);
  set_profile(axis, LenientDouble(lowSpeed), high, LenientDouble(acceleration));
  fast_pmove(axis, LenientInt(distance));
}

void CTovaquillDlg::OnSuddenStop() {
  UpdateData(true);
  // All four axes are stopped, since the slave or the handwheel's output axis may be moving along
  // with the master.
  sudden_stop4(1, 2, 3, 4);
}

void CTovaquillDlg::OnDecelStop() {
  UpdateData(true);
  decel_stop4(1, 2, 3, 4);
}

void CTovaquillDlg::OnResetPos() {
  UpdateData(true);
  for (int axis = 1; axis <= 4; ++axis) reset_pos(axis);
}

void CTovaquillDlg::OnProgramTimer() {
  long e1 = 0, e2 = 0;  // a refused query writes nothing
  get_encoder(1, &e1);
  get_encoder(2, &e2);
  // Only two encoders are queried; the last two fields are constant zeros, written as long because
  // the format reads "%ld".
  SetItemText(IDC_ENCODER_LINE, QString::asprintf(kEncoderFormat, e1, e2, 0L, 0L));
}
