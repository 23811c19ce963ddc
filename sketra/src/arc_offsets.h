// The last arc's flattening, kept: drawings repeat arcs of one shape (holes of one size, fillets
// of one radius at one angle) at other centres, and a repeat then costs no trigonometry.
#pragma once

#include <cstdint>
#include <vector>

#include "arc_flattening.h"

namespace sketra {

class CArcOffsets {
 public:
  // AppendArcOffsets's offsets (AppendArc's points are centre + offset, bit for bit), kept
  // from the last call when radius, angles and withEnd are the same. Valid until the next call.
  const std::vector<Point2>& Of(double radius, double startAngle, double sweep, bool withEnd);

 private:
  bool known_ = false;
  uint64_t radius_ = 0, start_ = 0, sweep_ = 0;  // the shape's bits: -0.0 is not 0.0 here
  bool withEnd_ = false;
  std::vector<Point2> offsets_;
};

}  // namespace sketra
