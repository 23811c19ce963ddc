// A push button drawn entirely by one of its bitmaps: normal, pressed, focused, disabled.
#pragma once

#include <QPixmap>
#include <QPushButton>

namespace ui {

class CBitmapButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CBitmapButton(QWidget* parent = nullptr);
  // Generated bitmap ids (0: none for that state); false when the normal one does not exist.
  bool LoadBitmaps(int normal, int pressed = 0, int focused = 0, int disabled = 0);
  void SizeToContent();
  QPixmap Bitmap(int state) const { return state >= 0 && state < 4 ? bitmaps_[state] : QPixmap(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap bitmaps_[4];
};

}  // namespace ui
