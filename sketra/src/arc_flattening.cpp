// Arc flattening.
#include "arc_flattening.h"

#include <algorithm>
#include <cmath>

namespace sketra {

int ArcSegmentCount(double radius, double sweep) {
  const double turn = std::fabs(sweep);
  if (!(radius > 0.0) || !std::isfinite(radius) || !std::isfinite(turn) || turn == 0.0) return 1;
  // The largest step angle whose sagitta r(1 - cos(step/2)) stays within the limit.
  const double c = std::clamp(1.0 - kMaxSagitta / radius, -1.0, 1.0);
  const double step = 2.0 * std::acos(c);
  double n = step > 0.0 ? std::ceil(turn / step) : static_cast<double>(kMaxSegmentsPerArc);
  n = std::max(n, std::ceil(kMinSegmentsPerCircle * turn / (2.0 * kPi) - 1e-9));
  return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(kMaxSegmentsPerArc)));
}

void AppendArc(Point2 centre, double radius, double startAngle, double sweep, bool withEnd,
               std::vector<Point2>& out) {
  const int n = ArcSegmentCount(radius, sweep);
  out.reserve(out.size() + static_cast<size_t>(n) + 1);
  // The inner points by turning one step at a time: two products instead of two sines each.
  const double c = std::cos(sweep / n), s = std::sin(sweep / n);
  double dx = radius * std::cos(startAngle), dy = radius * std::sin(startAngle);
  for (int k = 0; k < n; ++k) {
    out.push_back({centre.x + dx, centre.y + dy});
    const double rx = dx * c - dy * s;
    dy = dx * s + dy * c;
    dx = rx;
  }
  if (withEnd) {
    const double a = startAngle + sweep;
    out.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
}

void AppendBulge(Point2 a, Point2 b, double bulge, std::vector<Point2>& out) {
  if (bulge == 0.0) return;  // most vertices: a straight edge
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double chord = std::hypot(dx, dy);
  if (!(chord > 0.0) || !std::isfinite(chord)) return;
  const double sweep = 4.0 * std::atan(bulge);
  const double radius = chord * (1.0 + bulge * bulge) / (4.0 * std::fabs(bulge));
  // The centre lies on the chord's left for a counter-clockwise arc, right for a clockwise one.
  const double along = (1.0 - bulge * bulge) / (4.0 * bulge);
  const Point2 centre{(a.x + b.x) / 2.0 - dy * along, (a.y + b.y) / 2.0 + dx * along};
  if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) return;
  const double start = std::atan2(a.y - centre.y, a.x - centre.x);
  const size_t first = out.size();
  AppendArc(centre, radius, start, sweep, false, out);
  // a itself is the caller's; the computed start point only stands in for it.
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(first));
  for (size_t i = first; i < out.size(); ++i) {
    if (!std::isfinite(out[i].x) || !std::isfinite(out[i].y)) {
      out.resize(first);
      return;
    }
  }
}

}  // namespace sketra
