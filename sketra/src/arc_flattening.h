// Arcs, circles and polyline bulges as runs of straight segments: pure functions.
#pragma once

#include <vector>

namespace sketra {

constexpr double kMaxSagitta = 0.01;       // drawing units: furthest a segment may lie from its arc
constexpr int kMinSegmentsPerCircle = 4;   // a full turn never has fewer segments
constexpr int kMaxSegmentsPerArc = 4096;   // nor any arc more (large radii then exceed the sagitta)
constexpr double kPi = 3.14159265358979323846;

struct Point2 {
  double x, y;
};

// Segments for an arc of the radius over |sweep| radians.
int ArcSegmentCount(double radius, double sweep);

// Appends the arc's points around the centre from startAngle over sweep radians (positive turns
// counter-clockwise), the start point included, the end point left to the caller when withEnd is
// false; both ends are the exact angle's points, and so are the points at multiples of 90
// degrees that the arc passes (its extremes). At most kMaxSegmentsPerArc segments.
void AppendArc(Point2 centre, double radius, double startAngle, double sweep, bool withEnd,
               std::vector<Point2>& out);
// The same points' offsets from the centre: AppendArc's points are centre + offset.
void AppendArcOffsets(double radius, double startAngle, double sweep, bool withEnd, std::vector<Point2>& out);

// Appends the points strictly between a and b of the bulge's arc (bulge = tan(included angle/4),
// positive counter-clockwise); nothing for a bulge of 0, a zero chord, or an arc that does not
// compute in finite numbers (the segment stays straight).
void AppendBulge(Point2 a, Point2 b, double bulge, std::vector<Point2>& out);

}  // namespace sketra
