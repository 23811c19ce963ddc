// Maps drawing coordinates into the DXF view's frame (15-pixel margin, one scale for both
// directions, y pointing up) and draws lines there.
#pragma once

#include <QColor>
#include <QPoint>

namespace ui {
class CGdiCanvas;
}

constexpr int kDrawMargin = 15;  // pixels between the frame and the drawing

// Pixels handed to the window system saturate here: far beyond any screen, and far enough from
// the int range that the window system's own arithmetic on them cannot overflow.
constexpr int kPixelLimit = 1 << 24;

// A double as float, saturating beyond the float range (NaN stays NaN).
float SaturatingFloat(double v);
// A pixel value truncated toward zero into +-kPixelLimit (NaN gives 0).
int SaturatingPixel(double v);

class CDrawMapper {
 public:
  void Reset();
  // The surface to draw into and where its top-left corner lies in the view's client area.
  void SetDC(ui::CGdiCanvas* dc, QPoint origin);
  void SetFrame(int left, int top, int right, int bottom);
  // The scale and offsets; an extent of 0 takes the other direction's factor, both 0 give 1.
  void SetExtents(double xMin, double xMax, double yMin, double yMax);
  void MoveTo(float x, float y);
  void LineTo(float x, float y, QColor colour);
  void MapPoint(double x, double y, double& pixelX, double& pixelY, double& scaleOut) const;

  ui::CGdiCanvas* dc = nullptr;
  QPoint dcOrigin;
  int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
  double scale = 1.0;
  double offsetX = 0.0, offsetY = 0.0;
  double innerLeft = kDrawMargin, innerBottom = -kDrawMargin;
  int shiftX = 0, shiftY = 0;
  float lastPixelX = 0.0f, lastPixelY = 0.0f;

 private:
  // A mapped point on the surface, each coordinate truncated toward zero (saturating).
  QPoint SurfacePoint(double pixelX, double pixelY) const;
};
