// The DXF view (form 133, the view shown at start): loads a drawing through Sketra, draws it in
// frame 1080 and runs it on axes 1 (X) and 2 (Y) as a lookahead contour or a batch list, with a
// dot following the axes.
#pragma once

#include <vector>

#include <QRect>
#include <QString>

#include "draw_mapper.h"
#include "sketra.h"
#include "ui/form_view.h"

class CParvix7Doc;
class QLineEdit;
class QPaintEvent;
namespace ui {
class CGdiCanvas;
}

constexpr int IDC_DXF_PATH = 1020;
constexpr int IDC_DXF_LOW_SPEED = 1022;
constexpr int IDC_DXF_HIGH_SPEED = 1023;
constexpr int IDC_DXF_ACCEL = 1024;
constexpr int IDC_DXF_CORNER_ACCEL = 1025;
constexpr int IDC_DXF_LOOKAHEAD = 1026;
constexpr int IDC_DXF_BATCH = 1027;
constexpr int IDC_DXF_X_POS = 1028;
constexpr int IDC_DXF_Y_POS = 1029;
constexpr int IDC_DXF_PULSES = 1030;
constexpr int IDC_DXF_FRAME = 1080;
constexpr int IDC_DXF_OPEN = 1002;
constexpr int IDC_DXF_START = 1003;
constexpr int IDC_DXF_PAUSE = 1004;
constexpr int IDC_DXF_RESUME = 1005;
constexpr int IDC_DXF_STOP = 1006;
constexpr int kDxfTimer = 2;
constexpr int kDxfTimerMs = 20;
constexpr int kDotRadius = 3;  // pixels

constexpr char kMsgNotDxf[] = "非DXF文件! 请重新选择文件!";
constexpr char kMsgLoadFailed[] = "加载文件错误!";
constexpr char kMsgListRunning[] = "轨迹正在运行，请先停止!";

class CDxfView : public ui::CFormView {
  Q_OBJECT
 public:
  CDxfView(CParvix7Doc& document, QWidget* parent);

  void OnInitialUpdate() override;
  void OnFileOpen();
  void OnStart();
  void OnPause();
  void OnResume();
  void OnStop();
  void OnDraw();

  QLineEdit* pathEdit = nullptr;
  double lowSpeed = 0.0, highSpeed = 0.0, accel = 0.0, cornerAccel = 0.0;
  int runMode = 0;
  int pulsesPerMm = 0;
  CDrawMapper mapper;
  DxfNode currentNode{};
  double xMax = 0.0, yMax = 0.0, xMin = 0.0, yMin = 0.0;
  std::vector<DxfNode> nodes;
  int nodeCount = 0;
  QRect frameRect;
  double lastX = 0.0, lastY = 0.0;
  double dotX = 0.0, dotY = 0.0;
  double originX = 0.0, originY = 0.0;
  double scale = 0.0;
  double axisPos1 = 0.0, axisPos2 = 0.0, prevPos1 = 0.0, prevPos2 = 0.0;
  QString filePath;
  CParvix7Doc* document = nullptr;

  ui::CGdiCanvas* Canvas() const { return canvas_; }
  // The dot's rectangle in client pixels; false when no dot is shown.
  bool DotShown(QRect* rect = nullptr) const;

 protected:
  void OnTimer(int id) override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void LoadFromDocument();
  void SaveToDocument();
  void PlaceMapper();
  // The inverting dot at a client pixel; drawn twice at one place it is gone again.
  void DrawDot(double x, double y);
  void PaintDot();
  void MoveTo(double x, double y);
  void RunNode(const DxfNode& node);

  CParvix7Doc& doc_;
  ui::CGdiCanvas* canvas_ = nullptr;
  // The dot lives beside the drawing, so that a repaint shows it again instead of losing it.
  bool dotShown_ = false;
  QRect dotRect_;
};
