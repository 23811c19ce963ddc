// Generated bitmaps: flat shapes, no antialiasing, so screenshots are the same everywhere.
#include "ui/generated_bitmaps.h"

#include <QPainter>

namespace ui {

namespace {

// Paints the programs' bitmaps on demand by id. GeneratedBitmap picks the painter: Lamp and
// OutputButton share Swatch at their own sizes, and the view-bar strip is joined from
// ViewBarButton's cells. An unknown id gives a null pixmap, which CBitmapButton::LoadBitmaps
// reports as false when it is the normal state's.
constexpr int kLampW = 27, kLampH = 23;
constexpr int kOutW = 35, kOutH = 32;
constexpr int kBarW = 57, kBarH = 29;

// A coloured shape on the button face: a round lamp or a square output button.
QPixmap Swatch(int w, int h, QColor colour, bool round) {
  QPixmap pm(w, h);
  pm.fill(QColor(192, 192, 192));
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.setBrush(colour);
  if (round) {
    // Both sides come from h, which keeps the lamp round. At h = 23 the side is 18, and the
    // outline adds a pixel, covering x 4..22 and y 2..20.
    p.drawEllipse(QRect(4, 2, h - 5, h - 5));
  } else {
    p.drawRect(QRect(5, 4, w - 11, h - 9));
  }
  return pm;
}

QPixmap Lamp(QColor colour) { return Swatch(kLampW, kLampH, colour, true); }
QPixmap OutputButton(QColor colour) { return Swatch(kOutW, kOutH, colour, false); }

QPixmap Icon() {
  QPixmap pm(32, 32);
  pm.fill(QColor(0, 0, 128));
  QPainter p(&pm);
  p.setPen(QPen(Qt::white, 3));
  p.drawLine(6, 26, 16, 6);
  p.drawLine(16, 6, 26, 26);
  return pm;
}

}  // namespace

QPixmap ViewBarButton(int index) {
  static const char* const kLabels[] = {"DXF", "PMOVE", "IO", "CMD"};
  QPixmap pm(kBarW, kBarH);
  pm.fill(QColor(192, 192, 192));
  // An index outside 0..3 gives a blank face instead of reading past kLabels.
  if (index < 0 || index > 3) return pm;
  QPainter p(&pm);
  p.setPen(Qt::black);
  // The outline reaches one pixel beyond the rectangle's size: 1 + 54 = 55 of columns 0..56,
  // leaving a one-pixel margin on each side.
  p.drawRect(QRect(1, 1, kBarW - 3, kBarH - 3));
  QFont f = p.font();
  f.setPixelSize(11);
  p.setFont(f);
  p.drawText(QRect(0, 0, kBarW, kBarH), Qt::AlignCenter, kLabels[index]);
  return pm;
}

QPixmap GeneratedBitmap(int id) {
  switch (id) {
    case IDR_MAINFRAME: return Icon();
    case IDR_VIEWBAR: {
      // A new pixmap's pixels are undefined, but the four cells, at x = 0, 57, 114 and 171, cover
      // all 228 columns.
      QPixmap strip(4 * kBarW, kBarH);
      QPainter p(&strip);
      for (int i = 0; i < 4; ++i) p.drawPixmap(i * kBarW, 0, ViewBarButton(i));
      return strip;
    }
    case IDB_LAMP_RED: return Lamp(Qt::red);
    case IDB_LAMP_BLUE: return Lamp(Qt::blue);
    case IDB_LAMP_GREEN: return Lamp(Qt::green);
    case IDB_OUT_RED: return OutputButton(Qt::red);
    case IDB_OUT_GREEN: return OutputButton(Qt::green);
    default: return QPixmap();
  }
}

}  // namespace ui
