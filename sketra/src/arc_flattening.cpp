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

namespace {

// Offsets from the centre of one piece's points, its start exact and its end left out.
void AppendPiece(double radius, double from, double sweep, int n, std::vector<Point2>& out) {
  // The inner points by turning one step at a time: two products instead of two sines each.
  const double c = std::cos(sweep / n), s = std::sin(sweep / n);
  double dx = radius * std::cos(from), dy = radius * std::sin(from);
  for (int k = 0; k < n; ++k) {
    out.push_back({dx, dy});
    const double rx = dx * c - dy * s;
    dy = dx * s + dy * c;
    dx = rx;
  }
}

}  // namespace

void AppendArcOffsets(double radius, double startAngle, double sweep, bool withEnd, std::vector<Point2>& out) {
  // The arc's extreme points (its angles at multiples of 90 degrees) are vertices too, so the
  // extents of the points are the arc's own.
  constexpr double kQuarter = kPi / 2.0;
  constexpr int kMaxPieces = 5;
  int total = std::min(ArcSegmentCount(radius, sweep), kMaxSegmentsPerArc - kMaxPieces);
  double breaks[kMaxPieces + 1];
  int pieces = 0;
  breaks[0] = startAngle;
  const double end = startAngle + sweep;
  if (std::isfinite(startAngle) && std::isfinite(sweep) && std::fabs(sweep) <= 2.0 * kPi + 1e-12) {
    const double dir = sweep < 0.0 ? -1.0 : 1.0;
    double q = dir > 0.0 ? std::floor(startAngle / kQuarter) + 1.0 : std::ceil(startAngle / kQuarter) - 1.0;
    for (; pieces + 1 < kMaxPieces; q += dir) {
      const double a = q * kQuarter;
      if ((a - end) * dir >= 0.0) break;
      breaks[++pieces] = a;
    }
  }
  breaks[++pieces] = end;
  out.reserve(out.size() + static_cast<size_t>(total + pieces) + 1);
  for (int i = 0; i < pieces; ++i) {
    const double piece = breaks[i + 1] - breaks[i];
    const double share = sweep != 0.0 ? std::ceil(total * piece / sweep - 1e-9) : 1.0;
    const int n = static_cast<int>(std::clamp(share, 1.0, static_cast<double>(kMaxSegmentsPerArc)));
    AppendPiece(radius, breaks[i], piece, n, out);
  }
  if (withEnd) out.push_back({radius * std::cos(end), radius * std::sin(end)});
}

void AppendArc(Point2 centre, double radius, double startAngle, double sweep, bool withEnd,
               std::vector<Point2>& out) {
  const size_t first = out.size();
  AppendArcOffsets(radius, startAngle, sweep, withEnd, out);
  for (size_t i = first; i < out.size(); ++i) out[i] = {centre.x + out[i].x, centre.y + out[i].y};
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
