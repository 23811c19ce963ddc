// Bitmap button.
#include "ui/bitmap_button.h"

#include <QPainter>

#include "ui/generated_bitmaps.h"

namespace ui {

CBitmapButton::CBitmapButton(QWidget* parent) : QPushButton(parent) { setAutoDefault(false); }

bool CBitmapButton::LoadBitmaps(int normal, int pressed, int focused, int disabled) {
  const int ids[4] = {normal, pressed, focused, disabled};
  for (int i = 0; i < 4; ++i) bitmaps_[i] = ids[i] ? GeneratedBitmap(ids[i]) : QPixmap();
  update();
  return !bitmaps_[0].isNull();
}

void CBitmapButton::SizeToContent() {
  if (!bitmaps_[0].isNull()) resize(bitmaps_[0].size());
}

void CBitmapButton::paintEvent(QPaintEvent*) {
  // The state's own bitmap when it has one, else the normal one; nothing without bitmaps.
  int state = 0;
  if (!isEnabled()) {
    state = 3;
  } else if (isDown()) {
    state = 1;
  } else if (hasFocus()) {
    state = 2;
  }
  const QPixmap& pm = bitmaps_[state].isNull() ? bitmaps_[0] : bitmaps_[state];
  if (pm.isNull()) return;
  QPainter p(this);
  p.drawPixmap(0, 0, width(), height(), pm);
}

}  // namespace ui
