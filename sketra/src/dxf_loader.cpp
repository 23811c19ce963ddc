// DXF entities into nodes.
#include "dxf_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sketra {

namespace {

constexpr double kExtrusionTolerance = 1e-9;  // of a unit vector: off the Z axis
constexpr double kDegree = kPi / 180.0;       // radians
// POLYLINE flags: closed, 3-D polyline, 3-D mesh, polyface mesh.
constexpr int kPolylineClosed = 1, kPolyline3d = 8, kPolylineMesh = 16, kPolylinePolyface = 64;
// VERTEX flags: spline frame control point, polyface mesh vertex and face record.
constexpr int kVertexFrame = 16, kVertexPolyface = 64 | 128;

// The next pair that is not a comment.
PairStatus NextPair(CDxfPairReader& reader, DxfPair& pair) {
  PairStatus s;
  do {
    s = reader.Next(pair);
  } while (s == PairStatus::Pair && pair.code == 999);
  return s;
}

bool Is(const DxfPair& p, int code, std::string_view value) { return p.code == code && p.value == value; }

// The codes the reader takes a number from: X and Y of points, radius, bulge, angles, extrusion;
// space and flags. Other values (Z, widths, counts) are never read, so never checked.
bool IsDoubleCode(int code) {
  switch (code) {
    case 10: case 20: case 11: case 21: case 40: case 42: case 50: case 51: case 210: case 220: case 230:
      return true;
    default:
      return false;
  }
}

bool IsIntCode(int code) { return code == 67 || code == 70; }

// A number the entity's CheckNumbers has read.
double Number(const DxfPair& p) { return p.number; }
int Integer(const DxfPair& p) { return static_cast<int>(p.number); }

}  // namespace

CDxfLoader::CDxfLoader() : store_(std::make_shared<VertexStore>()) {}

int CDxfLoader::Read(std::string_view text) {
  if (text.substr(0, kBinarySentinel.size()) == kBinarySentinel) return SK_ERR_BINARY;
  CDxfPairReader reader(text);
  DxfPair p;
  PairStatus s = NextPair(reader, p);
  if (s == PairStatus::BadCode) return SK_ERR_CODE;
  if (s == PairStatus::End || !Is(p, 0, "SECTION")) return SK_ERR_NOT_DXF;
  for (;;) {
    // At 0/SECTION: its name, then its pairs up to 0/ENDSEC.
    s = NextPair(reader, p);
    if (s == PairStatus::BadCode) return SK_ERR_CODE;
    if (s == PairStatus::End) return SK_ERR_TRUNCATED;
    if (Is(p, 2, "ENTITIES")) {
      if (const int r = ReadEntities(reader); r != SK_OK) return r;
    } else if (!Is(p, 0, "ENDSEC")) {
      while ((s = NextPair(reader, p)) == PairStatus::Pair && !Is(p, 0, "ENDSEC")) {
      }
      if (s == PairStatus::BadCode) return SK_ERR_CODE;
      if (s == PairStatus::End) return SK_ERR_TRUNCATED;
    }
    // Between sections: the next section, or the end (0/EOF or none); stray pairs are passed over.
    while ((s = NextPair(reader, p)) == PairStatus::Pair && !Is(p, 0, "SECTION") && !Is(p, 0, "EOF")) {
    }
    if (s == PairStatus::BadCode) return SK_ERR_CODE;
    if (s == PairStatus::End || Is(p, 0, "EOF")) return SK_OK;
  }
}

int CDxfLoader::ReadEntities(CDxfPairReader& reader) {
  DxfPair p;
  type_ = {};
  pairs_.clear();
  for (;;) {
    const PairStatus s = NextPair(reader, p);
    if (s == PairStatus::BadCode) return SK_ERR_CODE;
    if (s == PairStatus::End) return SK_ERR_TRUNCATED;
    if (p.code != 0) {
      pairs_.push_back(p);
      continue;
    }
    if (const int r = Entity(); r != SK_OK) return r;
    if (tooLarge_) return SK_ERR_TOO_LARGE;
    if (p.value == "ENDSEC") {
      EndPolyline();
      return SK_OK;
    }
    type_ = p.value;
    pairs_.clear();
  }
}

int CDxfLoader::Entity() {
  if (type_.empty()) return SK_OK;
  if (type_ == "VERTEX") return inPolyline_ ? ReadVertex() : SK_OK;
  EndPolyline();
  if (type_ == "LINE") return ReadLine();
  if (type_ == "LWPOLYLINE") return ReadLwPolyline();
  if (type_ == "ARC") return ReadArc(false);
  if (type_ == "CIRCLE") return ReadArc(true);
  if (type_ == "POLYLINE") return StartPolyline();
  return SK_OK;  // SEQEND, INSERT, ELLIPSE, SPLINE, TEXT and the rest
}

int CDxfLoader::CheckNumbers() {
  paperSpace_ = false;
  double ex = 0.0, ey = 0.0, ez = 1.0;
  // Each number read once: the entity's readers take it from here.
  for (DxfPair& p : pairs_) {
    if (IsDoubleCode(p.code)) {
      const std::optional<double> v = ReadDouble(p.value);
      if (!v) return SK_ERR_NUMBER;
      p.number = *v;
    } else if (IsIntCode(p.code)) {
      const std::optional<int> v = ReadInt(p.value);
      if (!v) return SK_ERR_NUMBER;
      p.number = *v;
    }
    if (p.code == 67) paperSpace_ = p.number == 1.0;
    if (p.code == 210) ex = p.number;
    if (p.code == 220) ey = p.number;
    if (p.code == 230) ez = p.number;
  }
  // Planar entities lie in their extrusion's plane: the world's (0,0,1), or (0,0,-1) seen from
  // above with X mirrored; any other plane does not project flat and is not delivered.
  const double n = std::sqrt(ex * ex + ey * ey + ez * ez);
  if (!(n > 0.0) || !std::isfinite(n) || std::fabs(ex / n) > kExtrusionTolerance ||
      std::fabs(ey / n) > kExtrusionTolerance) {
    extrusion_ = -1;
  } else {
    extrusion_ = ez > 0.0 ? 0 : 1;
  }
  return SK_OK;
}

int CDxfLoader::ReadLine() {
  if (const int r = CheckNumbers(); r != SK_OK) return r;
  if (paperSpace_) return SK_OK;
  // A line's points are world points whatever its extrusion (which only gives its thickness).
  Point2 a{0.0, 0.0}, b{0.0, 0.0};
  for (const DxfPair& p : pairs_) {
    if (p.code == 10) a.x = Number(p);
    if (p.code == 20) a.y = Number(p);
    if (p.code == 11) b.x = Number(p);
    if (p.code == 21) b.y = Number(p);
  }
  EmitLine(a, b);
  return SK_OK;
}

int CDxfLoader::ReadLwPolyline() {
  if (const int r = CheckNumbers(); r != SK_OK) return r;
  if (paperSpace_ || extrusion_ < 0) return SK_OK;
  vertices_.clear();
  bool closed = false;
  for (const DxfPair& p : pairs_) {
    if (p.code == 70) closed = (Integer(p) & kPolylineClosed) != 0;
    if (p.code == 10) vertices_.push_back({{Number(p), 0.0}, 0.0});
    if (vertices_.empty()) continue;
    if (p.code == 20) vertices_.back().p.y = Number(p);
    if (p.code == 42) vertices_.back().bulge = Number(p);
  }
  FlattenVertices(closed);
  EmitPolyline(closed);
  return SK_OK;
}

int CDxfLoader::ReadArc(bool circle) {
  if (const int r = CheckNumbers(); r != SK_OK) return r;
  if (paperSpace_ || extrusion_ < 0) return SK_OK;
  Point2 c{0.0, 0.0};
  double radius = 0.0, start = 0.0, end = 0.0;
  for (const DxfPair& p : pairs_) {
    if (p.code == 10) c.x = Number(p);
    if (p.code == 20) c.y = Number(p);
    if (p.code == 40) radius = Number(p);
    if (p.code == 50) start = Number(p);
    if (p.code == 51) end = Number(p);
  }
  if (!(radius > 0.0)) return SK_OK;
  points_.clear();
  if (circle) {
    AppendArc(c, radius, 0.0, 2.0 * kPi, false, points_);
  } else {
    // Counter-clockwise from start to end; equal angles make a full turn.
    double sweep = std::fmod(end - start, 360.0);
    if (sweep <= 0.0) sweep += 360.0;
    AppendArc(c, radius, start * kDegree, sweep * kDegree, true, points_);
  }
  EmitPolyline(circle);
  return SK_OK;
}

int CDxfLoader::StartPolyline() {
  if (const int r = CheckNumbers(); r != SK_OK) return r;
  int flags = 0;
  for (const DxfPair& p : pairs_) {
    if (p.code == 70) flags = Integer(p);
  }
  inPolyline_ = true;
  polylineTaken_ = !paperSpace_ && extrusion_ >= 0 &&
                   (flags & (kPolyline3d | kPolylineMesh | kPolylinePolyface)) == 0;
  polylineClosed_ = (flags & kPolylineClosed) != 0;
  polylineExtrusion_ = extrusion_;
  vertices_.clear();
  return SK_OK;
}

int CDxfLoader::ReadVertex() {
  const int saved = extrusion_;
  if (const int r = CheckNumbers(); r != SK_OK) return r;
  extrusion_ = saved;
  Vertex v{{0.0, 0.0}, 0.0};
  int flags = 0;
  for (const DxfPair& p : pairs_) {
    if (p.code == 10) v.p.x = Number(p);
    if (p.code == 20) v.p.y = Number(p);
    if (p.code == 42) v.bulge = Number(p);
    if (p.code == 70) flags = Integer(p);
  }
  if (polylineTaken_ && (flags & (kVertexFrame | kVertexPolyface)) == 0) vertices_.push_back(v);
  return SK_OK;
}

void CDxfLoader::EndPolyline() {
  if (!inPolyline_) return;
  inPolyline_ = false;
  if (!polylineTaken_) return;
  extrusion_ = polylineExtrusion_;
  FlattenVertices(polylineClosed_);
  EmitPolyline(polylineClosed_);
}

void CDxfLoader::FlattenVertices(bool closed) {
  points_.clear();
  const size_t n = vertices_.size();
  for (size_t i = 0; i < n; ++i) {
    points_.push_back(vertices_[i].p);
    if (i + 1 < n || closed) AppendBulge(vertices_[i].p, vertices_[(i + 1) % n].p, vertices_[i].bulge, points_);
    if (points_.size() > kMaxVertices) {
      tooLarge_ = true;  // EmitPolyline refuses it
      return;
    }
  }
}

void CDxfLoader::EmitLine(Point2 a, Point2 b) {
  if (nodes_.size() >= kMaxNodes) {
    tooLarge_ = true;
    return;
  }
  DxfNode node{};
  node.type = SK_NODE_LINE;
  node.x1 = a.x;
  node.y1 = a.y;
  node.x2 = b.x;
  node.y2 = b.y;
  nodes_.push_back(node);
  first_.push_back(0);
  Extend(a);
  Extend(b);
}

void CDxfLoader::EmitPolyline(bool closed) {
  if (points_.empty() || points_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
  for (Point2& p : points_) {
    if (extrusion_ == 1) p.x = -p.x;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // an arc too large for doubles
  }
  if (nodes_.size() >= kMaxNodes || store_->xs.size() + points_.size() > kMaxVertices) {
    tooLarge_ = true;
    return;
  }
  DxfNode node{};
  node.type = SK_NODE_POLYLINE;
  node.vertexCount = static_cast<int32_t>(points_.size());
  node.closed = closed ? 1 : 0;
  nodes_.push_back(node);
  first_.push_back(store_->xs.size());
  for (const Point2& p : points_) {
    store_->xs.push_back(p.x);
    store_->ys.push_back(p.y);
    Extend(p);
  }
}

void CDxfLoader::Extend(Point2 p) {
  if (!extended_) {
    xMin = xMax = p.x;
    yMin = yMax = p.y;
    extended_ = true;
    return;
  }
  xMin = std::min(xMin, p.x);
  xMax = std::max(xMax, p.x);
  yMin = std::min(yMin, p.y);
  yMax = std::max(yMax, p.y);
}

}  // namespace sketra
