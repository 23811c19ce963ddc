// One-shape memo of arc flattening.
#include "arc_offsets.h"

#include <bit>

namespace sketra {

// Flattens an arc only when its shape differs from the previous call's; a miss refills the one
// buffer, so a reference returned earlier then shows the new shape.
const std::vector<Point2>& CArcOffsets::Of(double radius, double startAngle, double sweep, bool withEnd) {
  const uint64_t r = std::bit_cast<uint64_t>(radius), a = std::bit_cast<uint64_t>(startAngle),
                 s = std::bit_cast<uint64_t>(sweep);
  // Equal bits guarantee identical offsets, and a NaN matches itself.
  if (!known_ || r != radius_ || a != start_ || s != sweep_ || withEnd != withEnd_) {
    offsets_.clear();
    AppendArcOffsets(radius, startAngle, sweep, withEnd, offsets_);
    known_ = true;
    radius_ = r;
    start_ = a;
    sweep_ = s;
    withEnd_ = withEnd;
  }
  return offsets_;
}

}  // namespace sketra
