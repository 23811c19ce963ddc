// A drawing surface with the programs' drawing model: a pen position, lines and ellipses drawn
// without antialiasing into an image that keeps them until Invalidate().
#pragma once

#include <QBrush>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QVector>
#include <QWidget>

namespace ui {

// How an ellipse meets what is drawn: painted over, or every pixel it covers inverted (drawing
// the same inverting ellipse twice restores the pixels).
enum class RasterOp { Copy, Invert };

class CGdiCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit CGdiCanvas(QWidget* parent = nullptr);

  void SetPen(const QPen& pen) { pen_ = pen; }
  void MoveTo(int x, int y) { position_ = QPoint(x, y); }
  void LineTo(int x, int y);
  void Polyline(const QVector<QPoint>& points);
  void Ellipse(const QRect& rect, const QBrush& brush, RasterOp rop = RasterOp::Copy);
  // Clears the drawing to the background colour.
  void Invalidate();
  QPoint Position() const { return position_; }
  const QImage& Image() const { return image_; }
  QColor Background() const { return background_; }
  // The colour Invalidate() clears to from now on.
  void SetBackground(const QColor& colour) { background_ = colour; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitImage();
  // A one-pixel solid line as the programs' drawing model steps it: from the start pixel up to,
  // not including, the end pixel (a polyline's vertex is its next segment's first pixel).
  bool Thin() const { return pen_.style() == Qt::SolidLine && pen_.width() <= 1; }
  void ThinLine(QPoint from, QPoint to);
  QImage image_;
  QPen pen_{Qt::black};
  QPoint position_;
  QColor background_{Qt::white};
};

}  // namespace ui
