// The last arc's flattening, kept: drawings repeat arcs of one shape (holes of one size, fillets
// of one radius at one angle) at other centres, and a repeat then costs no trigonometry.
#pragma once

#include <cstdint>
#include <vector>

#include "arc_flattening.h"

namespace sketra {

class CArcOffsets {
 public:
  // AppendArc's points, appended to out: the same values bit for bit, from the last shape's
  // offsets when radius, angles and withEnd are those of the last call.
  void Append(Point2 centre, double radius, double startAngle, double sweep, bool withEnd, std::vector<Point2>& out);

 private:
  bool known_ = false;
  uint64_t radius_ = 0, start_ = 0, sweep_ = 0;  // the shape's bits: -0.0 is not 0.0 here
  bool withEnd_ = false;
  std::vector<Point2> offsets_;
};

}  // namespace sketra
