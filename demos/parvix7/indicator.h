// A lamp: an owner-drawn bitmap button with one bitmap per state: 0 red, 1 green, 2 blue with
// the button disabled.
#pragma once

#include <QPixmap>

#include "ui/bitmap_button.h"

constexpr int kLampRed = 0, kLampGreen = 1, kLampBlue = 2;

class Indicator : public ui::CBitmapButton {
  Q_OBJECT
 public:
  explicit Indicator(QWidget* parent = nullptr) : ui::CBitmapButton(parent) {}
  // Stores the state; 0 and 1 enable the button (1 with its pushed look), 2 disables it.
  // Returns the button's check state.
  int SetState(int state);
  int State() const { return state_; }
  // Frees the three bitmaps and loads the given ones; 0 when one cannot be loaded, else 1.
  int LoadBitmaps(int red, int green, int blue);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int state_ = kLampRed;
  QPixmap lamps_[3];
};
