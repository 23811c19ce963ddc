// Profile-move demonstration dialog.
#include "ravelstone_dlg.h"

#include <algorithm>
#include <iterator>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "KVT6430.h"
#include "about_dialog.h"
#include "ui/data_exchange.h"
#include "ui/number_reader.h"

using namespace ravelstone;
// The C library's readings: text that is no number gives 0.
using ui::LenientDouble;
using ui::LenientInt;

// Runs one point move from any of three groups of edit boxes, which differ in how the speed ramps:
// trapezoid, S-curve or a fixed table. A start handler copies the boxes into the members with
// UpdateData(true), converts the texts and records the settings, then the move, between open_list
// and close_list. Each path that opens a list also closes it, including the refused S-curve. The
// stop buttons act on the list as a whole, the reset on axes 1 to 4.
const DemoProgram kRavelstoneProgram{"Ravelstone", "Ravelstone", 129, 50, IDC_POSITION_LINE, IDC_SPEED_LINE,
                                     kSpeedFormat, kRavelstoneAbout, 470, 212};

// Read in pairs with kRampSpeedRatios, so both tables need the same order and length: the fifth
// pair joins acceleration 1.0 to speed 0.5, the last one 0.1 to full speed.
const double kRampAccelRatios[kRampPoints] = {0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0.1};
// i x 0.1 for i = 1..10, as computed (3 x 0.1 is not the double nearest 0.3).
const double kRampSpeedRatios[kRampPoints] = {1 * 0.1, 2 * 0.1, 3 * 0.1, 4 * 0.1, 5 * 0.1,
                                              6 * 0.1, 7 * 0.1, 8 * 0.1, 9 * 0.1, 10 * 0.1};

namespace {

constexpr int kSCurveOff = 0, kSCurveOn = 1, kCustomRamp = 2;  // set_s_curve modes
constexpr int kGroupTop = 20;   // dialog units
constexpr int kRowStep = 16;    // dialog units
constexpr int kButtonRow = 134; // dialog units

// The order of the ids is the order of the rows and also the index DoDataExchange uses: axis, low,
// high, acceleration, then distance.
const int kTrapezoidIds[] = {1003, 1004, 1005, 1006, 1007};
// The two S-sections sit between acceleration and distance, so the distance is entry 6 here and
// entry 4 in the other groups.
const int kSCurveIds[] = {1013, 1014, 1015, 1016, 1017, 1018, 1019};
const int kCustomIds[] = {1020, 1021, 1022, 1023, 1024};
const char* const kFiveRows[] = {"轴号", "低速", "高速", "加速度", "距离"};
const char* const kSevenRows[] = {"轴号", "低速", "高速", "加速度", "加速S段", "减速S段", "距离"};

}  // namespace

// Lays out one column of labelled edit boxes; ids and labels must each hold at least as many
// entries as rows. Row 3, for example, has its box at y = 20 + 3 * 16 = 68 and its label 2 units
// lower, level with the text in the box.
void CRavelstoneDlg::AddGroup(const char* title, int x, const int* ids, const char* const* labels, int rows) {
  AddText(title, x, 6, 120);
  for (int r = 0; r < rows; ++r) {
    const int y = kGroupTop + r * kRowStep;
    AddText(labels[r], x, y + 2, 40);
    AddControl(ids[r], new QLineEdit, x + 42, y, 70, 13);
  }
}

CRavelstoneDlg::CRavelstoneDlg(QWidget* parent) : CDemoDlg(kRavelstoneProgram, parent) {
  AddGroup("梯形加减速", 7, kTrapezoidIds, kFiveRows, 5);
  AddGroup("S曲线加减速", 135, kSCurveIds, kSevenRows, 7);
  AddGroup("定制加减速", 263, kCustomIds, kFiveRows, 5);
  auto button = [this](int id, const char* text, int x, int y, int cx, void (CRavelstoneDlg::*handler)()) {
    AddCommandButton(id, text, x, y, cx, handler);
  };
  button(IDC_TRAPEZOID_START, "启动梯形加减速", 7, kButtonRow, 112, &CRavelstoneDlg::OnTrapezoidStart);
  button(IDC_S_CURVE_START, "启动S曲线运动", 135, kButtonRow, 112, &CRavelstoneDlg::OnSCurveStart);
  button(IDC_CUSTOM_START, "启动定制加减速运动", 263, kButtonRow, 112, &CRavelstoneDlg::OnCustomStart);
  // The custom group's fixed tables.
  AddText("加速度比例", 385, 6, 42);
  AddText("速度比例", 430, 6, 36);
  // Ten rows at a step of 11 put the last one at y = 20 + 9 * 11 = 119, above the button row at
  // 134. One decimal hides the rounding of the computed ratios.
  for (int i = 0; i < kRampPoints; ++i) {
    const int y = kGroupTop + i * 11;
    AddText(QString::number(kRampAccelRatios[i], 'f', 1), 392, y, 30);
    AddText(QString::number(kRampSpeedRatios[i], 'f', 1), 436, y, 30);
  }
  button(IDC_RESET_POS, "清零", 135, 156, 50, &CRavelstoneDlg::OnResetPos);
  button(IDC_SUDDEN_STOP, "急停", 195, 156, 50, &CRavelstoneDlg::OnSuddenStop);
  button(IDC_DECEL_STOP, "缓停", 255, 156, 50, &CRavelstoneDlg::OnDecelStop);
  AddStatic(IDC_POSITION_LINE, 7, 180, 456);
  AddStatic(IDC_SPEED_LINE, 7, 195, 456);
}

void CRavelstoneDlg::DoDataExchange(ui::CDataExchange& dx) {
  // Covers the four fields whose index is the same in all groups; the distance is exchanged
  // outside because its index differs.
  const auto group = [&dx](const int* ids, MoveGroup& g) {
    dx.Text(ids[0], g.axis);
    dx.Text(ids[1], g.low);
    dx.Text(ids[2], g.high);
    dx.Text(ids[3], g.accel);
  };
  group(kTrapezoidIds, trapezoid);
  dx.Text(kTrapezoidIds[4], trapezoid.distance);
  group(kSCurveIds, sCurve);
  dx.Text(kSCurveIds[4], accelSection);
  dx.Text(kSCurveIds[5], decelSection);
  dx.Text(kSCurveIds[6], sCurve.distance);
  group(kCustomIds, custom);
  dx.Text(kCustomIds[4], custom.distance);
}

// The starting values pass the S-curve check: both sections are 800, and half of the high speed
// 5000 is 2500.
void CRavelstoneDlg::InitValues() {
  trapezoid = {"1", "100", "10000", "1000", "100000"};
  sCurve = {"1", "100", "5000", "1000", "5000"};
  accelSection = QStringLiteral("800");
  decelSection = QStringLiteral("800");
  custom = {"1", "100", "5000", "1000", "5000"};
  UpdateData(false);
}

void CRavelstoneDlg::OnTrapezoidStart() {
  UpdateData(true);
  // Nothing is range-checked here: a box without a number gives 0, and that goes to the library as
  // the axis, speed or distance.
  const int a = LenientInt(trapezoid.axis);
  const double hi = LenientDouble(trapezoid.high);
  open_list();
  set_maxspeed(a, hi);
  set_profile(a, LenientDouble(trapezoid.low), hi, LenientDouble(trapezoid.accel));
  // Sets the mode explicitly, since the other two starts may have left the same axis in S-curve or
  // custom mode.
  set_s_curve(a, kSCurveOff);
  fast_pmove(a, LenientInt(trapezoid.distance));
  close_list();
}

void CRavelstoneDlg::OnSCurveStart() {
  UpdateData(true);
  const int a = LenientInt(sCurve.axis);
  const double hi = LenientDouble(sCurve.high);
  const double s1 = LenientDouble(accelSection), s2 = LenientDouble(decelSection);
  open_list();
  set_s_curve(a, kSCurveOn);
  set_profile(a, LenientDouble(sCurve.low), hi, LenientDouble(sCurve.accel));
  set_s_section(a, s1, s2);
  // Checked after the settings are recorded: the list then plays them without a move.
  if (s1 > hi / 2 || s2 > hi / 2) {
    // The limit itself is allowed: with a high speed of 5000 a section of 2500 passes and 2501 is
    // refused. One section over the limit is enough.
    Warn(kSSectionWarning);
    // Without this close the early return would leave the list open when the next start calls
    // open_list.
    close_list();
    return;
  }
  fast_pmove(a, LenientInt(sCurve.distance));
  close_list();
}

void CRavelstoneDlg::OnCustomStart() {
  UpdateData(true);
  const int a = LenientInt(custom.axis);
  const double hi = LenientDouble(custom.high);
  // The library copies the tables during the call; it gets writable copies all the same.
  double accel[kRampPoints], speed[kRampPoints];
  std::copy(std::begin(kRampAccelRatios), std::end(kRampAccelRatios), accel);
  std::copy(std::begin(kRampSpeedRatios), std::end(kRampSpeedRatios), speed);
  open_list();
  set_maxspeed(a, hi);
  set_profile(a, LenientDouble(custom.low), hi, LenientDouble(custom.accel));
  set_s_curve(a, kCustomRamp);
  // kRampPoints is the length of both arrays, so the count passed here always matches the tables.
  set_ramp(a, accel, speed, kRampPoints);
  fast_pmove(a, LenientInt(custom.distance));
  close_list();
}

void CRavelstoneDlg::OnResetPos() {
  UpdateData(true);
  // Resets all four axes, whichever axis numbers the groups show.
  for (int axis = 1; axis <= 4; ++axis) reset_pos(axis);
}

void CRavelstoneDlg::OnSuddenStop() {
  UpdateData(true);
  sudden_stop_list();
}

void CRavelstoneDlg::OnDecelStop() {
  UpdateData(true);
  decel_stop_list();
}
