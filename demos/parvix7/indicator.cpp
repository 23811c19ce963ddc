// Lamp.
#include "indicator.h"

#include <QPainter>
#include <QPalette>

#include "ui/generated_bitmaps.h"

// Shows a lamp as one of three bitmaps chosen by state_, which also picks the enabled and pushed
// look. LoadBitmaps has to fill the pictures before paintEvent has one to draw.
int Indicator::SetState(int state) {
  state_ = state;
  if (state == kLampRed || state == kLampGreen) {
    setEnabled(true);
    setDown(state == kLampGreen);
  } else if (state == kLampBlue) {
    setEnabled(false);
  }
  return isChecked() ? 1 : 0;
}

int Indicator::LoadBitmaps(int red, int green, int blue) {
  const int ids[3] = {red, green, blue};
  int loaded = 1;
  for (int i = 0; i < 3; ++i) {
    lamps_[i] = ui::GeneratedBitmap(ids[i]);
    if (lamps_[i].isNull()) loaded = 0;
  }
  update();
  return loaded;
}

void Indicator::paintEvent(QPaintEvent*) {
  // state_ indexes lamps_, so a number outside 0..2 or an unloaded bitmap draws nothing.
  if (state_ < 0 || state_ > 2 || lamps_[state_].isNull()) return;
  QPainter p(this);
  p.save();
  p.drawPixmap(0, 0, width(), height(), lamps_[state_]);
  const QString caption = text();
  if (!caption.isEmpty()) {
    if (state_ == kLampBlue) {
      p.setPen(palette().color(QPalette::Light));
      // The light copy one pixel down and right, under the dark text, makes the caption look
      // engraved.
      p.drawText(rect().translated(1, 1), Qt::AlignCenter, caption);
      p.setPen(palette().color(QPalette::Dark));
    } else {
      p.setPen(palette().color(QPalette::WindowText));
    }
    p.drawText(rect(), Qt::AlignCenter, caption);
  }
  p.restore();
}
