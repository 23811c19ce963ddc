// One-shape memo of arc flattening.
#include "arc_offsets.h"

#include <bit>

namespace sketra {

void CArcOffsets::Append(Point2 centre, double radius, double startAngle, double sweep, bool withEnd,
                         std::vector<Point2>& out) {
  const uint64_t r = std::bit_cast<uint64_t>(radius), a = std::bit_cast<uint64_t>(startAngle),
                 s = std::bit_cast<uint64_t>(sweep);
  if (!known_ || r != radius_ || a != start_ || s != sweep_ || withEnd != withEnd_) {
    offsets_.clear();
    AppendArcOffsets(radius, startAngle, sweep, withEnd, offsets_);
    known_ = true;
    radius_ = r;
    start_ = a;
    sweep_ = s;
    withEnd_ = withEnd;
  }
  out.reserve(out.size() + offsets_.size());
  for (const Point2& o : offsets_) out.push_back({centre.x + o.x, centre.y + o.y});
}

}  // namespace sketra
