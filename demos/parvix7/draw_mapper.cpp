// Drawing mapper.
#include "draw_mapper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPen>

#include "card/saturating.h"
#include "ui/gdi_canvas.h"

// Places a drawing in a pixel frame and draws its lines on a canvas. SetFrame has to run before
// SetExtents, which derives scale and offsets from the frame; MoveTo and LineTo then map each
// point through MapPoint and shift it to the canvas's own corner.
void CDrawMapper::Reset() { shiftX = shiftY = 0; }

void CDrawMapper::SetDC(ui::CGdiCanvas* canvas, QPoint origin) {
  dc = canvas;
  dcOrigin = origin;
}

void CDrawMapper::SetFrame(int left, int top, int right, int bottom) {
  frameLeft = left;
  frameTop = top;
  frameRight = right;
  frameBottom = bottom;
  innerLeft = left + kDrawMargin;
  innerBottom = bottom - kDrawMargin;
}

void CDrawMapper::SetExtents(double xMin, double xMax, double yMin, double yMax) {
  const double width = xMax - xMin, height = yMax - yMin;
  const double fx = (frameRight - frameLeft - 2 * kDrawMargin) / width;
  const double fy = (frameBottom - frameTop - 2 * kDrawMargin) / height;
  const bool hasX = width != 0.0 && std::isfinite(fx), hasY = height != 0.0 && std::isfinite(fy);
  if (hasX && hasY) {
    // The smaller factor lets both directions fit. A 292 by 200 frame leaves 262 by 170 inside the
    // margins; a 100 by 50 drawing gives factors 2.62 and 3.4, so 2.62 is used.
    scale = fx < fy ? fx : fy;
  } else if (hasX || hasY) {
    scale = hasX ? fx : fy;
  } else {
    scale = 1.0;
  }
  offsetX = innerLeft - xMin * scale;
  offsetY = innerBottom - yMin * scale;
}

void CDrawMapper::MapPoint(double x, double y, double& pixelX, double& pixelY, double& scaleOut) const {
  pixelX = (shiftX + x) * scale + offsetX;
  // With no shift this equals innerBottom - (y - yMin) * scale: yMin lies on the bottom margin and
  // larger y moves up.
  pixelY = 2 * innerBottom - (shiftY + y) * scale - offsetY;
  scaleOut = scale;
}

int SaturatingPixel(double v) { return std::clamp(SaturatingTruncate(v), -kPixelLimit, kPixelLimit); }

QPoint CDrawMapper::SurfacePoint(double pixelX, double pixelY) const {
  return QPoint(SaturatingPixel(pixelX - dcOrigin.x()), SaturatingPixel(pixelY - dcOrigin.y()));
}

float SaturatingFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

void CDrawMapper::MoveTo(float x, float y) {
  double px = 0.0, py = 0.0, s = 0.0;
  MapPoint(x, y, px, py, s);
  // Kept in view coordinates, and even when no canvas is set.
  lastPixelX = SaturatingFloat(px);
  lastPixelY = SaturatingFloat(py);
  if (dc) {
    const QPoint p = SurfacePoint(px, py);
    dc->MoveTo(p.x(), p.y());
  }
}

void CDrawMapper::LineTo(float x, float y, QColor colour) {
  if (!dc) return;
  double px = 0.0, py = 0.0, s = 0.0;
  MapPoint(x, y, px, py, s);
  const QPoint p = SurfacePoint(px, py);
  dc->SetPen(QPen(colour, 1, Qt::SolidLine));
  dc->LineTo(p.x(), p.y());
}
