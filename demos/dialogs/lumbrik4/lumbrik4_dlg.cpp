// List and contour demonstration dialog.
#include "lumbrik4_dlg.h"

#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "KVT6430.h"
#include "about_dialog.h"
#include "lumbrik4_examples.h"
#include "ui/gdi_canvas.h"

using namespace lumbrik4;

// Plays one of two example paths through the card's command list and draws the axes' progress over
// the path's outline. The radio buttons only change the example and pathMode fields; OnStart reads
// them when it fills the list. The button handlers and the timer meet in two flags: traceReset
// asks the next tick to start the drawing afresh, and traceStart marks a new run. The timer
// belongs to CDemoDlg, which reads the positions before it calls OnProgramTimer here.
const DemoProgram kLumbrik4Program{"Lumbrik4", "Lumbrik4", 129, 200, IDC_POSITION_LINE, IDC_SPEED_LINE,
                                   kSpeedFormat, kLumbrik4About, 420, 250};

namespace {

constexpr double kAxisMaxSpeed = 20000.0;     // pulses per second
constexpr double kContourMaxAccel = 5000.0;   // pulses per second squared
constexpr double kContourLow = 1000.0, kContourHigh = 10000.0, kContourAccel = 1000.0;
constexpr int kListActive = 0;                // check_done(0): the list

}  // namespace

CLumbrik4Dlg::CLumbrik4Dlg(QWidget* parent) : CDemoDlg(kLumbrik4Program, parent) {
  // The window's own surface: client coordinates from (0, 0), under the controls.
  canvas_ = new ui::CGdiCanvas;
  canvas_->SetBackground(palette().window().color());
  AddControl(IDC_DRAWING, canvas_, 0, 0, 168, 212);
  canvas_->lower();

  auto radio = [this](int id, const char* text, int x, int y, QButtonGroup* group, auto handler) {
    auto* r = new QRadioButton(QString::fromUtf8(text));
    AddControl(id, r, x, y, 80, 12);
    group->addButton(r);
    // clicked is not emitted by setChecked, so preselecting a button runs no handler.
    connect(r, &QRadioButton::clicked, this, handler);
  };
  // Radio buttons of one parent exclude each other by default; the two groups let an example and a
  // mode be checked together.
  auto* examples = new QButtonGroup(this);
  radio(IDC_EXAMPLE1, "示例1", 175, 10, examples, [this] { OnExample(kExampleStar); });
  radio(IDC_EXAMPLE2, "示例2", 175, 24, examples, [this] { OnExample(kExampleFigure); });
  auto* modes = new QButtonGroup(this);
  radio(IDC_BATCH, "批处理方式", 175, 44, modes, [this] { OnPathMode(kPathBatch); });
  radio(IDC_LOOKAHEAD, "小线段轨迹运动", 175, 58, modes, [this] { OnPathMode(kPathLookahead); });

  auto button = [this](int id, const char* text, int x, int y, void (CLumbrik4Dlg::*handler)()) {
    AddCommandButton(id, text, x, y, 50, handler);
  };
  button(IDC_START, "启动", 175, 80, &CLumbrik4Dlg::OnStart);
  button(IDC_SUDDEN_STOP, "急停", 175, 100, &CLumbrik4Dlg::OnSuddenStop);
  button(IDC_DECEL_STOP, "缓停", 175, 120, &CLumbrik4Dlg::OnDecelStop);
  button(IDC_PAUSE, "暂停", 175, 140, &CLumbrik4Dlg::OnPause);
  button(IDC_RESUME, "恢复", 175, 160, &CLumbrik4Dlg::OnResume);

  exampleList_ = new QListWidget;
  AddControl(IDC_EXAMPLE_LIST, exampleList_, 262, 7, 150, 200);
  AddStatic(IDC_POSITION_LINE, 7, 218, 406);
  AddStatic(IDC_SPEED_LINE, 7, 232, 406);
}

bool CLumbrik4Dlg::OnInitDialog() {
  // The fields are set by hand to match the buttons checked below, and before the base class call,
  // which may start the timer.
  example = pathMode = traceReset = traceStart = 0;
  Control<QRadioButton>(IDC_EXAMPLE1)->setChecked(true);
  Control<QRadioButton>(IDC_BATCH)->setChecked(true);
  const bool result = CDemoDlg::OnInitDialog();
  // Draws the outline even when the cards failed to start and no tick will come.
  Repaint();
  return result;
}

// Clearing removes the yellow trace along with the old outline. The pen is left red, so the timer
// sets its own before it draws.
void CLumbrik4Dlg::Repaint() {
  canvas_->Invalidate();
  canvas_->SetPen(QPen(Qt::red, 1, Qt::SolidLine));
  for (const QVector<QPoint>& line : ExampleOutline(example)) canvas_->Polyline(line);
}

// Changes the drawing and the shown text at once or on the next tick; moves already in the list
// stay as they are.
void CLumbrik4Dlg::OnExample(int which) {
  example = which;
  traceReset = 1;
  Repaint();
}

void CLumbrik4Dlg::OnPathMode(int mode) { pathMode = mode; }

void CLumbrik4Dlg::OnStart() {
  // A start while the list is still active is ignored, which keeps a second path from being added
  // to it.
  if (check_done(kListActive) != 0) return;
  traceReset = 1;
  // MapPosition draws position 0 at the example's origin, so the positions are reset before the
  // path begins.
  for (int axis = 1; axis <= 4; ++axis) reset_pos(axis);
  Repaint();
  traceStart = 1;
  open_list();
  // The lookahead calls must enclose the moves, and both lie between open_list and close_list.
  if (pathMode == kPathLookahead) start_lookahead();
  set_maxspeed(1, kAxisMaxSpeed);
  set_maxspeed(2, kAxisMaxSpeed);
  if (pathMode == kPathLookahead) {
    c_set_max_accel(kContourMaxAccel);
    // A contour follows a speed profile with an acceleration limit, whereas a batch runs at one
    // constant vector speed, 2000 for the star and 20000 for the figure.
    c_set_vector_profile(kContourLow, kContourHigh, kContourAccel);
  } else {
    set_vector_conspeed(BatchVectorSpeed(example));
  }
  for (const ExampleMove& m : ExampleMoves(example)) {
    if (m.arc) {
      // For an arc, x and y are the centre and not the end point.
      arc_center(1, 2, m.x, m.y, m.angle);
    } else {
      con_line2(1, m.x, 2, m.y);
    }
  }
  if (pathMode == kPathLookahead) end_lookahead();
  close_list();
}

// The four list commands are sent whatever the list is doing, and leave the trace flags alone, so
// the trace goes on following the axes.
void CLumbrik4Dlg::OnSuddenStop() { sudden_stop_list(); }
void CLumbrik4Dlg::OnDecelStop() { decel_stop_list(); }
void CLumbrik4Dlg::OnPause() { move_pause_list(); }
void CLumbrik4Dlg::OnResume() { move_resume_list(); }

void CLumbrik4Dlg::OnProgramTimer() {
  // The text is rebuilt on every tick, so it follows both radio groups within 200 ms without the
  // handlers touching it.
  exampleList_->clear();
  for (const std::string& line : ExampleText(example, pathMode)) exampleList_->addItem(QString::fromStdString(line));

  canvas_->SetPen(QPen(Qt::yellow, 1, Qt::SolidLine));
  if (traceReset == 1) traceOrigin = traceLast = QPoint(159, 194);
  traceOrigin = ExampleOrigin(example);
  if (traceStart == 1) {
    canvas_->MoveTo(traceOrigin.x(), traceOrigin.y());
    traceStart = 0;
  }
  // With the star, axis 1 at 10000 and axis 2 at 0 give the point (239, 194).
  const QPoint p = MapPosition(example, StatusPosition(1), StatusPosition(2));
  canvas_->MoveTo(traceLast.x(), traceLast.y());
  canvas_->LineTo(p.x(), p.y());
  traceLast = p;
  // The line just drawn may join two unrelated places. Repaint wipes it, while traceLast already
  // holds the present point, so the next tick continues from there.
  if (traceReset == 1) {
    traceReset = 0;
    Repaint();
  }
}
