// DXF view.
#include "dxf_view.h"

#include <algorithm>

#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include "KVT6430.h"
#include "card/saturating.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "ui/data_exchange.h"
#include "ui/gdi_canvas.h"
#include "ui/ui_services.h"

namespace {

// Loads a DXF drawing into a list of nodes, draws it on a canvas, and runs it as relative line
// moves of axes 1 and 2 while a dot follows their position. Opening a file fills the view and the
// document together; starting a run saves the settings to the document, fixes the start point and
// fills the motion list. The timer then turns axis positions into pixels using the origin and
// scale set at the start. The dot is drawn by inverting pixels, so dotShown_ and dotRect_ must
// match what is on the canvas.
constexpr int kStatic = -1;  // labels and group boxes, which nothing looks up
const QColor kDrawingBlue(0, 0, 255);
const QColor kDotRed(255, 0, 0);

// The dot's ellipse in client pixels: each corner truncated toward zero, the right and bottom
// edges outside it.
QRect DotRect(double x, double y) {
  const int l = SaturatingPixel(x - kDotRadius), t = SaturatingPixel(y - kDotRadius);
  const int r = SaturatingPixel(x + kDotRadius), b = SaturatingPixel(y + kDotRadius);
  // QRect built from two points includes both, so 1 is taken off to leave the right and bottom
  // edges out: l = 10 and r = 18 cover pixels 10 to 17.
  return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

// A polyline the view can draw and run: at least one vertex in arrays that exist.
bool HasVertices(const DxfNode& n) { return n.type == SK_NODE_POLYLINE && n.vertexCount > 0 && n.xs && n.ys; }

}  // namespace

CDxfView::CDxfView(CParvix7Doc& document, QWidget* parent) : ui::CFormView(IDD_DXF_VIEW, parent), doc_(document) {
  AddControl(kStatic, new QLabel(QStringLiteral("文件路径：")), 7, 9, 40, 8);
  pathEdit = new QLineEdit;
  pathEdit->setReadOnly(true);
  AddControl(IDC_DXF_PATH, pathEdit, 50, 7, 376, 12);

  AddControl(kStatic - 1, new QGroupBox(QStringLiteral("参数设置")), 7, 24, 124, 94);
  const struct {
    int id;
    const char* label;
    const char* unit;
  } params[] = {{IDC_DXF_LOW_SPEED, "低速度：", "mm/s"},
                {IDC_DXF_HIGH_SPEED, "高速度：", "mm/s"},
                {IDC_DXF_ACCEL, "加速度：", "mm/s2"},
                {IDC_DXF_CORNER_ACCEL, "拐弯最大加速度：", "mm/s2"},
                {IDC_DXF_PULSES, "脉冲当量：", "p/mm"}};
  // Each row is 16 units below the last, so the five fields start at 37, 53, 69, 85 and 101 and
  // end inside the group box, whose bottom is at 118.
  int y = 37;
  for (const auto& p : params) {
    AddControl(kStatic - 10 - p.id, new QLabel(QString::fromUtf8(p.label)), 12, y + 2, 66, 8);
    AddControl(p.id, new QLineEdit, 78, y, 26, 12);
    AddControl(kStatic - 20 - p.id, new QLabel(QString::fromUtf8(p.unit)), 105, y + 2, 26, 8);
    y += 16;
  }

  AddControl(kStatic - 2, new QGroupBox(QStringLiteral("运动方式选择")), 7, 122, 124, 40);
  auto* modes = new QButtonGroup(this);
  for (int id : {IDC_DXF_LOOKAHEAD, IDC_DXF_BATCH}) {
    auto* r = new QRadioButton(id == IDC_DXF_LOOKAHEAD ? QStringLiteral("轨迹前瞻运动") : QStringLiteral("批处理运动"));
    AddControl(id, r, 14, id == IDC_DXF_LOOKAHEAD ? 134 : 148, 100, 10);
    modes->addButton(r);
  }

  AddControl(kStatic - 3, new QGroupBox(QStringLiteral("状态显示")), 7, 166, 124, 44);
  for (int id : {IDC_DXF_X_POS, IDC_DXF_Y_POS}) {
    const int row = id == IDC_DXF_X_POS ? 178 : 193;
    AddControl(kStatic - 30 - id, new QLabel(id == IDC_DXF_X_POS ? QStringLiteral("X轴位置：") : QStringLiteral("Y轴位置：")),
               12, row + 2, 40, 8);
    auto* e = new QLineEdit;
    e->setReadOnly(true);
    AddControl(id, e, 55, row, 66, 12);
  }

  canvas_ = new ui::CGdiCanvas;
  // It paints all of itself: its updates, made while the view paints, do not repaint the view.
  canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
  AddControl(IDC_DXF_FRAME, canvas_, 134, 28, 292, 200);

  // One entry per button keeps id, caption and handler together; the loop below places them from
  // left to right in this order.
  const struct {
    int id;
    const char* text;
    void (CDxfView::*handler)();
  } buttons[] = {{IDC_DXF_OPEN, "文件打开", &CDxfView::OnFileOpen},
                 {IDC_DXF_START, "启动", &CDxfView::OnStart},
                 {IDC_DXF_PAUSE, "暂停", &CDxfView::OnPause},
                 {IDC_DXF_RESUME, "继续", &CDxfView::OnResume},
                 {IDC_DXF_STOP, "停止", &CDxfView::OnStop}};
  int x = 134;
  for (const auto& b : buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.text));
    AddControl(b.id, button, x, 234, 50, 14);
    connect(button, &QPushButton::clicked, this, b.handler);
    x += 60;
  }
}

// One list serves both directions: UpdateData(false) shows the fields in the controls and
// UpdateData(true) reads the controls back. The radio pair stores the position of the chosen
// button, so runMode 0 is look-ahead and 1 is batch, which OnStart relies on.
void CDxfView::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(IDC_DXF_LOW_SPEED, lowSpeed);
  dx.Text(IDC_DXF_HIGH_SPEED, highSpeed);
  dx.Text(IDC_DXF_ACCEL, accel);
  dx.Text(IDC_DXF_CORNER_ACCEL, cornerAccel);
  dx.Radio(IDC_DXF_LOOKAHEAD, IDC_DXF_BATCH, runMode);
  dx.Text(IDC_DXF_PULSES, pulsesPerMm);
}

void CDxfView::OnInitialUpdate() {
  UpdateData(false);
  document = &doc_;
  theDocument = document;
  LoadFromDocument();
  // Comes after the load because the scale is computed from the drawing's extents.
  PlaceMapper();
  pathEdit->setText(filePath);
  // The first exchange showed the values from before the load; this one puts the document's
  // settings into the controls.
  UpdateData(false);
  SetTimer(kDxfTimer, kDxfTimerMs);
  update();
}

void CDxfView::LoadFromDocument() {
  lowSpeed = doc_.lowSpeed;
  highSpeed = doc_.highSpeed;
  accel = doc_.accel;
  cornerAccel = doc_.cornerAccel;
  runMode = doc_.runMode;
  pulsesPerMm = doc_.pulsesPerMm;
  lastX = doc_.lastX;
  lastY = doc_.lastY;
  dotX = doc_.dotX;
  dotY = doc_.dotY;
  originX = doc_.originX;
  originY = doc_.originY;
  scale = doc_.scale;
  axisPos1 = doc_.axisPos1;
  axisPos2 = doc_.axisPos2;
  prevPos1 = doc_.prevPos1;
  prevPos2 = doc_.prevPos2;
  // The size is limited to INT32_MAX before the cast, so a huge list cannot turn into a negative
  // count.
  nodeCount = static_cast<int>(std::min<size_t>(doc_.nodes.size(), INT32_MAX));
  nodes.clear();
  // A document without nodes leaves the view's extents and path as they are.
  if (nodeCount > 0) {
    nodes = doc_.nodes;
    xMax = doc_.xMax;
    yMax = doc_.yMax;
    xMin = doc_.xMin;
    yMin = doc_.yMin;
    filePath = doc_.filePath;
  }
  // The dot of the last start stays where the read-out left it.
  dotShown_ = doc_.dotShown;
  // Computed exactly as DrawDot does it, so that a later DrawDot at the same position finds an
  // equal rectangle and removes the dot.
  dotRect_ = DotRect(dotX, dotY);
}

// Called from OnStart, so edited settings reach the document when a run begins. Nodes, extents and
// path are not copied here, because OnFileOpen writes them to the document itself.
void CDxfView::SaveToDocument() {
  doc_.lowSpeed = lowSpeed;
  doc_.highSpeed = highSpeed;
  doc_.accel = accel;
  doc_.cornerAccel = cornerAccel;
  doc_.pulsesPerMm = pulsesPerMm;
  doc_.runMode = runMode;
  doc_.lastX = lastX;
  doc_.lastY = lastY;
  doc_.dotX = dotX;
  doc_.dotY = dotY;
  doc_.originX = originX;
  doc_.originY = originY;
  doc_.scale = scale;
  doc_.nodeCount = nodeCount;
  doc_.axisPos1 = axisPos1;
  doc_.axisPos2 = axisPos2;
  doc_.prevPos1 = prevPos1;
  doc_.prevPos2 = prevPos2;
}

void CDxfView::PlaceMapper() {
  frameRect = canvas_->geometry();
  mapper.Reset();
  mapper.SetDC(canvas_, frameRect.topLeft());
  // Left plus width is used because QRect::right() is one pixel less than that. The frame is in
  // the view's coordinates; the origin given to SetDC turns mapped points into canvas ones.
  mapper.SetFrame(frameRect.left(), frameRect.top(), frameRect.left() + frameRect.width(),
                  frameRect.top() + frameRect.height());
  mapper.SetExtents(xMin, xMax, yMin, yMax);
}

void CDxfView::OnFileOpen() {
  const QString path =
      ui::UiServices().GetOpenFileName(this, QStringLiteral("DXF files(*.DXF)|*.DXF|All Files(*.*)|*.*||"));
  // Cancelling the dialog changes nothing.
  if (path.isEmpty()) return;
  // The extension as typed: "part.DXF" is refused too.
  if (QFileInfo(path).suffix() != QStringLiteral("dxf")) {
    ui::UiServices().MessageBox(this, QString::fromUtf8(kMsgNotDxf), QStringLiteral("Error"), ui::MB_OK);
    return;
  }
  pathEdit->setText(path);
  SK_Init();
  SK_SetOptimizeFg(0);
  // Reads the typed settings into the fields before the load.
  UpdateData(true);
  if (SK_LoadDXFFile(path.toUtf8().constData()) != 0) {
    ui::UiServices().MessageBox(this, QString::fromUtf8(kMsgLoadFailed), QString(), ui::MB_OK);
    return;
  }
  filePath = path;
  doc_.filePath = path;
  // A drawing with no node leaves the last one in place, as a failed load does.
  const int count = SK_GetNodeLenth();
  if (count <= 0) return;
  nodeCount = count;
  xMax = doc_.xMax = SK_GetXMax();
  yMax = doc_.yMax = SK_GetYMax();
  xMin = doc_.xMin = SK_GetXMin();
  yMin = doc_.yMin = SK_GetYMin();
  // Needs the new extents set just above, and has to be done before the next paint draws the new
  // nodes.
  PlaceMapper();
  nodes.clear();
  doc_.nodes.clear();
  // The body runs before the first step because the count checked above shows that there is a
  // current node. Both lists receive the same nodes in the same order.
  do {
    currentNode = SK_GetCurNodeInfo();
    nodes.push_back(currentNode);
    doc_.nodes.push_back(currentNode);
  } while (SK_NodeMoveNext() != -1);
  update();
}

void CDxfView::paintEvent(QPaintEvent* event) {
  OnDraw();
  ui::CFormView::paintEvent(event);
}

void CDxfView::OnDraw() {
  // The frame itself, then the drawing, then the dot over it.
  canvas_->Invalidate();
  // The last pixel of a canvas 292 wide is 291; a line at the full width would fall outside it.
  const int w = canvas_->width() - 1, h = canvas_->height() - 1;
  canvas_->SetPen(QPen(Qt::black));
  canvas_->MoveTo(0, 0);
  canvas_->LineTo(w, 0);
  canvas_->LineTo(w, h);
  canvas_->LineTo(0, h);
  canvas_->LineTo(0, 0);
  // Bounded by both the counter and the list, so a mismatch between them cannot index past the
  // end.
  const size_t count = nodeCount > 0 ? std::min(nodes.size(), static_cast<size_t>(nodeCount)) : 0;
  for (size_t i = 0; i < count; ++i) {
    const DxfNode& n = nodes[i];
    if (n.type == SK_NODE_LINE) {
      mapper.MoveTo(SaturatingFloat(n.x1), SaturatingFloat(n.y1));
      mapper.LineTo(SaturatingFloat(n.x2), SaturatingFloat(n.y2), kDrawingBlue);
    } else if (HasVertices(n)) {
      mapper.MoveTo(SaturatingFloat(n.xs[0]), SaturatingFloat(n.ys[0]));
      // Begins at the second vertex, since MoveTo has already taken the first; a polyline of one
      // vertex draws no open segment.
      for (int v = 1; v < n.vertexCount; ++v) mapper.LineTo(SaturatingFloat(n.xs[v]), SaturatingFloat(n.ys[v]), kDrawingBlue);
      if (n.closed) mapper.LineTo(SaturatingFloat(n.xs[0]), SaturatingFloat(n.ys[0]), kDrawingBlue);
    }
  }
  // Has to come last: the dot inverts what lies below it, and lines drawn afterwards would spoil
  // the pixels that the next inversion restores.
  if (dotShown_) PaintDot();
}

// The rectangle is filled in even when the dot is hidden, and then holds its last place. A null
// pointer asks for the state alone.
bool CDxfView::DotShown(QRect* rect) const {
  if (rect) *rect = dotRect_;
  return dotShown_;
}

// Each call flips the dot's pixels, so calling it again with the same rectangle removes the dot.
// Callers must keep dotShown_ in step. The rectangle is held in view coordinates and is shifted to
// the canvas's corner here.
void CDxfView::PaintDot() {
  canvas_->SetPen(QPen(Qt::black));
  // Inverting: the red brush does not show, as with the screen-inverting raster operation.
  canvas_->Ellipse(dotRect_.translated(-frameRect.topLeft()), QBrush(kDotRed), ui::RasterOp::Invert);
}

// Works as a toggle: called for the place where the dot already is, it removes the dot; called for
// another place, it removes the old one and draws the new. Places are compared as whole-pixel
// rectangles, so positions that truncate to the same pixels count as the same.
void CDxfView::DrawDot(double x, double y) {
  const QRect rect = DotRect(x, y);
  if (dotShown_ && rect == dotRect_) {
    PaintDot();  // inverted twice: the pixels as they were
    dotShown_ = false;
    return;
  }
  if (dotShown_) PaintDot();
  dotRect_ = rect;
  dotShown_ = true;
  PaintDot();
}

void CDxfView::OnStart() {
  UpdateData(true);
  if (nodes.empty()) return;
  // A second start would drop the playing list and run the drawing offset from the dot.
  if (check_done(0) == 1) {
    if (auto* frame = qobject_cast<QMainWindow*>(window())) frame->statusBar()->showMessage(QString::fromUtf8(kMsgListRunning));
    return;
  }
  const DxfNode& first = nodes[0];
  bool hasStart = true;
  double sx = 0.0, sy = 0.0;
  if (first.type == SK_NODE_LINE) {
    sx = first.x1;
    sy = first.y1;
  } else if (HasVertices(first)) {
    sx = first.xs[0];
    sy = first.ys[0];
  } else {
    hasStart = false;
  }
  if (hasStart) {
    // Fixes the pixel position of the start point and the scale for this run. OnTimer measures the
    // dot's way from these values.
    mapper.MapPoint(sx, sy, originX, originY, scale);
    dotX = originX;
    dotY = originY;
    // Moves are relative to lastX and lastY. Starting them at the first point makes the run's
    // first move zero long, so the drawing starts wherever the axes stand.
    lastX = sx;
    lastY = sy;
  }
  SaveToDocument();
  doc_.dotShown = true;
  // One dot, at the start point: the last run's dot goes.
  if (dotShown_) {
    // Without this, a dot already at the start point would be removed by the DrawDot below instead
    // of drawn.
    PaintDot();
    dotShown_ = false;
  }
  DrawDot(originX, originY);
  // Zeroing both axes makes later positions count from the start point, which is what OnTimer's
  // conversion assumes. The previous positions are zeroed with them, so the dot waits for real
  // movement.
  set_abs_pos(1, 0.0);
  set_abs_pos(2, 0.0);
  axisPos1 = axisPos2 = prevPos1 = prevPos2 = 0.0;
  if (runMode == 0) {
    open_list();
    start_lookahead();
    // Settings are in millimetres and the library calls get pulses, hence the factor: 20 mm/s at
    // 100 pulses per mm becomes 2000 pulses per second.
    c_set_max_accel(pulsesPerMm * cornerAccel);
    c_set_vector_profile(pulsesPerMm * lowSpeed, pulsesPerMm * highSpeed, pulsesPerMm * accel);
  } else {
    open_list();
    // Batch mode uses the high speed alone; low speed and both accelerations play no part in it.
    set_vector_conspeed(pulsesPerMm * highSpeed);
  }
  const size_t count = nodeCount > 0 ? std::min(nodes.size(), static_cast<size_t>(nodeCount)) : 0;
  for (size_t i = 0; i < count; ++i) RunNode(nodes[i]);
  // Look-ahead is ended before its list is closed, the reverse of the order in which they were
  // opened.
  if (runMode == 0) end_lookahead();
  close_list();
}

// Goes to the node's first point before tracing it, so a gap between two nodes is crossed by a
// straight move at the same settings. Where nodes join, that move has zero length. Nodes of other
// types add no move.
void CDxfView::RunNode(const DxfNode& n) {
  if (n.type == SK_NODE_LINE) {
    MoveTo(n.x1, n.y1);
    MoveTo(n.x2, n.y2);
  } else if (HasVertices(n)) {
    MoveTo(n.xs[0], n.ys[0]);
    for (int v = 1; v < n.vertexCount; ++v) MoveTo(n.xs[v], n.ys[v]);
    if (n.closed) MoveTo(n.xs[0], n.ys[0]);
  }
}

void CDxfView::MoveTo(double x, double y) {
  // Each move rounded on its own: the remainders are not carried.
  const int dx = RoundHalfAwayFromZero(pulsesPerMm * (x - lastX));
  const int dy = RoundHalfAwayFromZero(pulsesPerMm * (y - lastY));
  // The distances are relative pulses for axes 1 and 2: from x = 1.0 to 2.5 at 100 pulses per mm
  // gives 150.
  con_line2(1, dx, 2, dy);
  lastX = x;
  lastY = y;
}

void CDxfView::OnPause() { move_pause_list(); }
void CDxfView::OnResume() { move_resume_list(); }
// Acts on the list only; the dot and the timer carry on and show where the axes come to rest.
void CDxfView::OnStop() { sudden_stop_list(); }

void CDxfView::OnTimer(int id) {
  get_abs_pos(1, &axisPos1);
  get_abs_pos(2, &axisPos2);
  // The position is shown in pulses, cut to a whole number, not in millimetres.
  Control<QLineEdit>(IDC_DXF_X_POS)->setText(QString::asprintf("%d", SaturatingTruncate(axisPos1)));
  Control<QLineEdit>(IDC_DXF_Y_POS)->setText(QString::asprintf("%d", SaturatingTruncate(axisPos2)));
  // Skipping unchanged positions avoids needless inverting of the dot.
  if (axisPos1 == prevPos1 && axisPos2 == prevPos2) return;
  // With no pulse equivalent the position has no place on the drawing: the dot stays.
  if (pulsesPerMm != 0) {
    // Removes the dot from its old place, so dotX and dotY must still hold the old values here.
    DrawDot(dotX, dotY);
    // At 100 pulses per mm and a scale of 2, position 1000 is 10 mm, or 20 pixels right of the
    // start. The y line subtracts, because pixel rows grow downward.
    dotX = axisPos1 / pulsesPerMm * scale + originX;
    dotY = originY - axisPos2 / pulsesPerMm * scale;
    DrawDot(dotX, dotY);
  }
  // Updated even when the dot was not moved, so the same position is not handled again on the next
  // tick.
  prevPos1 = axisPos1;
  prevPos2 = axisPos2;
}
