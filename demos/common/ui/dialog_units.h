// Dialog units to pixels with fixed base units, so every layout has the same pixels everywhere.
#pragma once

#include <QRect>

namespace ui {

// One dialog unit is a quarter of the base width and an eighth of the base height.
constexpr int kBaseUnitX = 6;   // pixels
constexpr int kBaseUnitY = 13;  // pixels

// n * numerator / denominator rounded half away from zero.
int MulDivRound(int n, int numerator, int denominator);
int DluToPixelsX(int dluX);
int DluToPixelsY(int dluY);
// A control's rectangle: the origin and the size converted each on its own.
QRect DluRect(int x, int y, int cx, int cy);

}  // namespace ui
