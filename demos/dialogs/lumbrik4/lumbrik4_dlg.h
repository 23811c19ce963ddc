// Lumbrik4's main dialog: two example paths played from a command list, as a batch or as a
// lookahead contour, with their outline and the axes' trace drawn over it.
#pragma once

#include <QPoint>

#include "demo_dlg.h"

class QListWidget;
namespace ui {
class CGdiCanvas;
}

// The template's control ids.
namespace lumbrik4 {
constexpr int IDC_EXAMPLE1 = 1001;
constexpr int IDC_EXAMPLE2 = 1002;
constexpr int IDC_BATCH = 1003;
constexpr int IDC_LOOKAHEAD = 1004;
constexpr int IDC_SUDDEN_STOP = 1005;
constexpr int IDC_DECEL_STOP = 1006;
constexpr int IDC_PAUSE = 1007;
constexpr int IDC_RESUME = 1008;
constexpr int IDC_START = 1009;
constexpr int IDC_EXAMPLE_LIST = 1010;
constexpr int IDC_POSITION_LINE = 1011;
constexpr int IDC_SPEED_LINE = 1012;
constexpr int IDC_DRAWING = 1099;  // the window's drawing surface, below every control
}  // namespace lumbrik4

extern const DemoProgram kLumbrik4Program;

class CLumbrik4Dlg : public CDemoDlg {
  Q_OBJECT
 public:
  explicit CLumbrik4Dlg(QWidget* parent = nullptr);
  int example = 0;
  int pathMode = 0;
  int traceReset = 0;
  int traceStart = 0;
  QPoint traceOrigin{159, 194};
  QPoint traceLast{159, 194};

  void OnExample(int which);
  void OnPathMode(int mode);
  void OnStart();
  void OnSuddenStop();
  void OnDecelStop();
  void OnPause();
  void OnResume();
  ui::CGdiCanvas* Canvas() const { return canvas_; }
  QListWidget* ExampleList() const { return exampleList_; }
  // Clears the drawing and draws the outline (the window's painting).
  void Repaint();

 protected:
  bool OnInitDialog() override;
  void OnProgramTimer() override;

 private:
  ui::CGdiCanvas* canvas_;
  QListWidget* exampleList_;
};
