// Point-move view.
#include "pmove_view.h"

#include <climits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "axis_status_lines.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "ui/data_exchange.h"
#include "view_controls.h"

namespace {

// Builds the point-move form and turns its buttons into motion commands for the card in
// theCurrentCard. Start and home first copy the controls into fields through UpdateData, then set
// the speeds and move the ticked axes. The stops and zeroing skip that exchange and act on all
// four axes of the card. Choosing a card changes the program-wide number, which the next command
// and the next timer tick pick up; the timer refreshes the three status lines.
constexpr int kStatic = -1;  // ids of labels and group boxes, which nothing looks up
constexpr int kStartIncrement = 100;  // pulses
constexpr double kStartLowSpeed = 20.0, kStartHighSpeed = 100.0;  // pulses/s
constexpr double kStartAccel = 100.0;  // pulses/s²

QRadioButton* Radio(const char* text) {
  auto* r = new QRadioButton(QString::fromUtf8(text));
  r->setAutoExclusive(false);  // each pair is exclusive through its own group
  return r;
}

QLabel* Label(const char* text) { return new QLabel(QString::fromUtf8(text)); }

}  // namespace

CPmoveView::CPmoveView(CParvix7Doc& document, QWidget* parent)
    : ui::CFormView(IDD_PMOVE_VIEW, parent), document_(document) {
  // Counts down with each label or group box, so every one gets an id of its own.
  int label = kStatic;
  AddControl(label--, Label("当前有"), 20, 10, 26, 8);
  auto* count = new QLineEdit;
  count->setReadOnly(true);
  AddControl(IDC_PM_CARD_COUNT, count, 48, 8, 30, 12);
  AddControl(label--, Label("张卡"), 82, 10, 20, 8);
  AddControl(label--, Label("测试第几张卡："), 120, 10, 60, 8);
  cardList = new QComboBox;
  AddControl(IDC_PM_CARD_LIST, cardList, 182, 8, 40, 12);  // the closed list's height

  AddControl(label--, new QGroupBox(QStringLiteral("轴号选择")), 15, 28, 150, 56);
  AddControl(IDC_PM_AXIS1, new QCheckBox(QStringLiteral("测试卡1号轴")), 25, 42, 60, 10);
  AddControl(IDC_PM_AXIS2, new QCheckBox(QStringLiteral("测试卡2号轴")), 95, 42, 60, 10);
  AddControl(IDC_PM_AXIS3, new QCheckBox(QStringLiteral("测试卡3号轴")), 25, 62, 60, 10);
  AddControl(IDC_PM_AXIS4, new QCheckBox(QStringLiteral("测试卡4号轴")), 95, 62, 60, 10);

  AddControl(label--, new QGroupBox(QStringLiteral("速度参数设置")), 175, 28, 170, 70);
  const char* speedLabels[] = {"初速度：", "高速度：", "加速度："};
  const char* speedUnits[] = {"pulse/s", "pulse/s", "pulse/s2"};
  for (int i = 0; i < 3; ++i) {
    AddControl(label--, Label(speedLabels[i]), 185, 44 + 16 * i, 38, 8);
    // Relies on the low speed, high speed and acceleration ids being consecutive in that order,
    // matching the label arrays. The rows sit at y = 42, 58 and 74.
    AddControl(IDC_PM_LOW_SPEED + i, new QLineEdit, 225, 42 + 16 * i, 60, 12);
    AddControl(label--, Label(speedUnits[i]), 290, 44 + 16 * i, 40, 8);
  }

  AddControl(label--, new QGroupBox(QStringLiteral("运动模式选择")), 15, 90, 150, 30);
  AddControl(IDC_PM_CONSTANT, Radio("常速运动"), 25, 104, 55, 10);
  AddControl(IDC_PM_PROFILED, Radio("快速运动"), 95, 104, 55, 10);

  AddControl(label--, new QGroupBox(QStringLiteral("行程设置")), 175, 104, 170, 44);
  AddControl(IDC_PM_INCREMENT, new QLineEdit, 185, 116, 100, 12);
  AddControl(label--, Label("pulse"), 290, 118, 30, 8);
  AddControl(IDC_PM_POSITIVE, Radio("正向"), 185, 133, 40, 10);
  AddControl(IDC_PM_NEGATIVE, Radio("负向"), 235, 133, 40, 10);
  for (int first : {IDC_PM_CONSTANT, IDC_PM_POSITIVE}) {
    // Auto-exclusion is off for these buttons, so without a group both of a pair could be checked
    // at once. The second button's id must be the first's plus one.
    auto* group = new QButtonGroup(this);
    group->addButton(Control<QRadioButton>(first));
    group->addButton(Control<QRadioButton>(first + 1));
  }

  const struct {
    int id;
    const char* text;
  } buttons[] = {{IDC_PM_START, "启动"}, {IDC_PM_SUDDEN_STOP, "急停"}, {IDC_PM_DECEL_STOP, "缓停"},
                 {IDC_PM_ZERO, "清零"}, {IDC_PM_HOME, "回零"}};
  for (int i = 0; i < 5; ++i) {
    AddControl(buttons[i].id, new QPushButton(QString::fromUtf8(buttons[i].text)), 20 + 56 * i, 158, 45, 16);
  }
  const char* statusLabels[] = {"当前位置", "当前速度", "反馈位置"};
  for (int i = 0; i < 3; ++i) {
    AddControl(label--, Label(statusLabels[i]), 20, 190 + 16 * i, 36, 8);
    AddControl(IDC_PM_STATUS_POSITION + i, SunkenStatic(), 60, 188 + 16 * i, 330, 12);
  }

  connect(Control<QPushButton>(IDC_PM_START), &QPushButton::clicked, this, [this] { OnStart(); });
  connect(Control<QPushButton>(IDC_PM_SUDDEN_STOP), &QPushButton::clicked, this, [this] { OnSuddenStop(); });
  connect(Control<QPushButton>(IDC_PM_DECEL_STOP), &QPushButton::clicked, this, [this] { OnDecelStop(); });
  connect(Control<QPushButton>(IDC_PM_ZERO), &QPushButton::clicked, this, [this] { OnZero(); });
  connect(Control<QPushButton>(IDC_PM_HOME), &QPushButton::clicked, this, [this] { OnHome(); });
  // Qt emits activated only when the user picks an entry, so filling the list from code does not
  // change the current card.
  connect(cardList, &QComboBox::activated, this, [this] { OnCardSelChange(); });
  OnKillFocus(IDC_PM_INCREMENT, [this] { OnIncrementKillFocus(); });
}

// One routine serves both directions: UpdateData(true) brings the controls into fields and
// UpdateData(false) shows fields in the controls.
void CPmoveView::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(IDC_PM_INCREMENT, fields.increment);
  // Stands right after the increment's own exchange, so the range applies to the value just read.
  // The sign comes from the direction buttons, which is why negative entries are refused.
  dx.MinMaxInt(IDC_PM_INCREMENT, fields.increment, 0, INT_MAX);
  dx.Text(IDC_PM_LOW_SPEED, fields.lowSpeed);
  dx.Text(IDC_PM_HIGH_SPEED, fields.highSpeed);
  dx.Text(IDC_PM_ACCEL, fields.accel);
  dx.Radio(IDC_PM_CONSTANT, IDC_PM_PROFILED, fields.speedMode);
  dx.Check(IDC_PM_AXIS1, fields.useAxis[0]);
  dx.Check(IDC_PM_AXIS2, fields.useAxis[1]);
  dx.Check(IDC_PM_AXIS3, fields.useAxis[2]);
  dx.Check(IDC_PM_AXIS4, fields.useAxis[3]);
  dx.Radio(IDC_PM_POSITIVE, IDC_PM_NEGATIVE, fields.direction);
}

void CPmoveView::OnInitialUpdate() {
  Control<QLineEdit>(IDC_PM_CARD_COUNT)->setText(QString::asprintf("%d", theCardCount));
  // Filled afresh, so a second initial update doubles nothing.
  FillCardList(cardList, theCardCount, theCurrentCard);
  // Only the increment and speeds return to their start values on a repeated initial update; axis
  // ticks, speed mode and direction keep what fields holds.
  fields.increment = kStartIncrement;
  fields.lowSpeed = kStartLowSpeed;
  fields.highSpeed = kStartHighSpeed;
  fields.accel = kStartAccel;
  SetTimer(kPmoveTimer, kPmoveTimerMs);
  // Comes after the assignments, since it is what puts the start values into the controls.
  UpdateData(false);
}

void CPmoveView::OnStart() {
  // A failed exchange has shown its message; the command runs with the fields as they are.
  UpdateData(true);
  // Any mode other than the two radio choices ends the command before a library call, as
  // SetUpSpeeds would otherwise treat it as profiled.
  if (fields.speedMode != 0 && fields.speedMode != 1) return;
  // The speeds must be in place before the move that runs with them.
  SetUpSpeeds(theCurrentCard, fields);
  MoveTickedAxes(theCurrentCard, fields);
}

void CPmoveView::OnHome() {
  // Read from the document at each press, so a changed system parameter counts from the next
  // homing. The mode goes to all four axes before the form is read, and so is set even when the
  // speed mode check below returns.
  homeMode = document_.homeMode;
  SetCardHomeMode(theCurrentCard, homeMode);
  UpdateData(true);
  if (fields.speedMode != 0 && fields.speedMode != 1) return;
  SetUpSpeeds(theCurrentCard, fields);
  HomeTickedAxes(theCurrentCard, fields);
}

// Leaves the form unread, so an invalid entry cannot hold up a stop with a message.
void CPmoveView::OnSuddenStop() { SuddenStopCard(theCurrentCard); }
void CPmoveView::OnDecelStop() { DecelStopCard(theCurrentCard); }
void CPmoveView::OnZero() { ZeroCard(theCurrentCard); }

// The exchange's own guard keeps a focus change during its message from starting another.
void CPmoveView::OnIncrementKillFocus() { UpdateData(true); }

// The number is shared with the program's other views, so the choice outlives this form and is
// passed to FillCardList when the view is next created.
void CPmoveView::OnCardSelChange() { theCurrentCard = ChosenCard(cardList); }

void CPmoveView::OnTimer(int) {
  const std::array<QString, 3> lines =
      FormatAxisStatus(ReadAxisStatus(FirstAxisOfCard(theCurrentCard)), CountField::Width16);
  // The three status ids must be consecutive, in the order FormatAxisStatus returns its lines.
  for (int i = 0; i < 3; ++i) Control<QLabel>(IDC_PM_STATUS_POSITION + i)->setText(lines[i]);
}
