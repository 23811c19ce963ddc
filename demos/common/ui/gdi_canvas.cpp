// Drawing surface.
#include "ui/gdi_canvas.h"

#include <cstdlib>

#include <QPainter>

namespace ui {

// Draws at once into image_ and lets paintEvent copy that image to the window, so a drawing
// outlives repaints. The drawing calls first run FitImage, which drops the drawing if the widget's
// size has changed, and end with update() to schedule a paint. LineTo starts at position_ and
// moves it on; Polyline and Ellipse leave it alone.
CGdiCanvas::CGdiCanvas(QWidget* parent) : QWidget(parent) {
  image_ = QImage(1, 1, QImage::Format_RGB32);
  image_.fill(background_);
}

// An empty widget size keeps the old image, because a null image cannot be painted on.
void CGdiCanvas::FitImage() {
  // A new size starts a new drawing, as a repaint of the window would.
  if (image_.size() == size() || size().isEmpty()) return;
  image_ = QImage(size(), QImage::Format_RGB32);
  image_.fill(background_);
}

// Bresenham's line in integers, with dy held negative so one loop serves every direction. From
// (0,0) to (3,1), err starts at 3 - 1 = 2 and the pixels set are (0,0), (1,0) and (2,1).
void CGdiCanvas::ThinLine(QPoint from, QPoint to) {
  const QRgb colour = pen_.color().rgb();
  const int dx = std::abs(to.x() - from.x()), dy = -std::abs(to.y() - from.y());
  const int sx = from.x() < to.x() ? 1 : -1, sy = from.y() < to.y() ? 1 : -1;
  int err = dx + dy;
  for (QPoint p = from; p != to;) {
    // Points outside the image are skipped but still stepped through, so the visible part keeps
    // its exact pixels.
    if (image_.rect().contains(p)) image_.setPixel(p, colour);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      p.rx() += sx;
    }
    if (e2 <= dx) {
      err += dx;
      p.ry() += sy;
    }
  }
}

void CGdiCanvas::LineTo(int x, int y) {
  FitImage();
  if (Thin()) {
    ThinLine(position_, QPoint(x, y));
  } else {
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen_);
    p.drawLine(position_, QPoint(x, y));
  }
  position_ = QPoint(x, y);
  update();
}

void CGdiCanvas::Polyline(const QVector<QPoint>& points) {
  if (points.size() < 2) return;
  FitImage();
  if (Thin()) {
    for (qsizetype i = 1; i < points.size(); ++i) ThinLine(points[i - 1], points[i]);
  } else {
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen_);
    p.drawPolyline(points.data(), static_cast<int>(points.size()));
  }
  update();
}

void CGdiCanvas::Ellipse(const QRect& rect, const QBrush& brush, RasterOp rop) {
  FitImage();
  if (rop == RasterOp::Copy) {
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen_);
    p.setBrush(brush);
    p.drawEllipse(rect);
  } else {
    // The covered pixels as a mask, then each of them inverted once.
    QImage mask(image_.size(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    {
      QPainter p(&mask);
      p.setRenderHint(QPainter::Antialiasing, false);
      // The mask keeps the pen's width, so the outline counts as covered along with the fill.
      p.setPen(pen_.style() == Qt::NoPen ? QPen(Qt::NoPen) : QPen(Qt::white, pen_.width()));
      p.setBrush(brush.style() == Qt::NoBrush ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
      p.drawEllipse(rect);
    }
    for (int y = 0; y < image_.height(); ++y) {
      const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
      auto* d = reinterpret_cast<QRgb*>(image_.scanLine(y));
      for (int x = 0; x < image_.width(); ++x) {
        // Only the colour bits flip and alpha stays opaque: red 0xffff0000 becomes 0xff00ffff, and
        // a second pass brings it back.
        if (m[x] & 0xffffff) d[x] = 0xff000000u | (~d[x] & 0xffffffu);
      }
    }
  }
  update();
}

void CGdiCanvas::Invalidate() {
  FitImage();
  image_.fill(background_);
  update();
}

void CGdiCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void CGdiCanvas::resizeEvent(QResizeEvent*) { FitImage(); }

}  // namespace ui
