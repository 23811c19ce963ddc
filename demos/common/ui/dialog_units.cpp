// Dialog-unit conversion.
#include "ui/dialog_units.h"

#include <cstdint>

namespace ui {

// Converts dialog units to whole pixels, multiplying in 64 bits so the product cannot overflow.
// Five units across are 30 / 4 = 7.5, computed as (30 + 2) / 4 = 8, and -5 gives -8.
int MulDivRound(int n, int numerator, int denominator) {
  const int64_t p = static_cast<int64_t>(n) * numerator;
  const int64_t half = denominator / 2;
  const int64_t q = p >= 0 ? (p + half) / denominator : -((-p + half) / denominator);
  return static_cast<int>(q);
}

int DluToPixelsX(int dluX) { return MulDivRound(dluX, kBaseUnitX, 4); }
int DluToPixelsY(int dluY) { return MulDivRound(dluY, kBaseUnitY, 8); }

QRect DluRect(int x, int y, int cx, int cy) {
  return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(cx), DluToPixelsY(cy));
}

}  // namespace ui
