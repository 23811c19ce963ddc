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

}  // namespace

CDxfLoader::CDxfLoader() : store_(std::make_shared<VertexStore>()) {}

int CDxfLoader::Read(std::string_view text) {
  if (text.substr(0, kBinarySentinel.size()) == kBinarySentinel) return SK_ERR_BINARY;
  CDxfPairReader reader(text);
  reader_ = &reader;
  textSize_ = text.size();
  const int result = ReadSections(reader);
  reader_ = nullptr;
  // Storage grown ahead of a drawing that did not fill it is given back.
  if (nodes_.capacity() > 2 * nodes_.size()) nodes_.shrink_to_fit();
  if (store_->xs.capacity() > 2 * store_->xs.size()) {
    store_->xs.shrink_to_fit();
    store_->ys.shrink_to_fit();
  }
  return result;
}

int CDxfLoader::ReadSections(CDxfPairReader& reader) {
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
  entity_ = Entity{};  // pairs before the first entity belong to none
  for (;;) {
    const PairStatus s = NextPair(reader, p);
    if (s == PairStatus::BadCode) return SK_ERR_CODE;
    if (s == PairStatus::End) return SK_ERR_TRUNCATED;
    if (p.code != 0) {
      Take(p, reader);
      continue;
    }
    if (const int r = Finish(); r != SK_OK) return r;
    if (tooLarge_) return SK_ERR_TOO_LARGE;
    if (p.value == "ENDSEC") {
      // A POLYLINE left without SEQEND ends with the section, under the same limits.
      EndPolyline();
      return tooLarge_ ? SK_ERR_TOO_LARGE : SK_OK;
    }
    Begin(p.value);
  }
}

void CDxfLoader::Begin(std::string_view type) {
  entity_ = Entity{};
  Kind& kind = entity_.kind;
  if (type.empty()) {
    kind = Kind::Nothing;
  } else if (type == "VERTEX") {
    kind = inPolyline_ ? Kind::Vertex : Kind::Nothing;
  } else if (type == "LINE") {
    kind = Kind::Line;
  } else if (type == "LWPOLYLINE") {
    kind = Kind::LwPolyline;
    lwVertices_.clear();
  } else if (type == "ARC") {
    kind = Kind::Arc;
  } else if (type == "CIRCLE") {
    kind = Kind::Circle;
  } else if (type == "POLYLINE") {
    kind = Kind::Polyline;
  } else {
    kind = Kind::Other;  // SEQEND, INSERT, ELLIPSE, SPLINE, TEXT and the rest
  }
}

// One pair of the entity. Every number an entity of a kind the reader delivers may hold is
// checked, whether the entity is then delivered or not; other values are never read.
void CDxfLoader::Take(const DxfPair& p, const CDxfPairReader& reader) {
  Entity& e = entity_;
  if (e.kind == Kind::Nothing || e.kind == Kind::Other || e.badNumber) return;
  double v = 0.0;
  int flags = 0;
  if (IsDoubleCode(p.code)) {
    const std::optional<double> r = ReadDouble(p.value, reader.Slack(p.value));
    if (!r) {
      e.badNumber = true;
      return;
    }
    v = *r;
  } else if (IsIntCode(p.code)) {
    const std::optional<int> r = ReadInt(p.value);
    if (!r) {
      e.badNumber = true;
      return;
    }
    flags = *r;
  } else {
    return;
  }
  switch (p.code) {
    case 67: e.paperSpace = flags == 1; return;
    case 70: e.flags = flags; return;
    case 210: e.ex = v; return;
    case 220: e.ey = v; return;
    case 230: e.ez = v; return;
    default: break;
  }
  switch (e.kind) {
    case Kind::Line:
      if (p.code == 10) e.a.x = v;
      if (p.code == 20) e.a.y = v;
      if (p.code == 11) e.b.x = v;
      if (p.code == 21) e.b.y = v;
      return;
    case Kind::LwPolyline:
      if (p.code == 10) lwVertices_.push_back({{v, 0.0}, 0.0});
      if (lwVertices_.empty()) return;
      if (p.code == 20) lwVertices_.back().p.y = v;
      if (p.code == 42) lwVertices_.back().bulge = v;
      return;
    case Kind::Arc:
    case Kind::Circle:
      if (p.code == 10) e.a.x = v;
      if (p.code == 20) e.a.y = v;
      if (p.code == 40) e.radius = v;
      if (p.code == 50) e.start = v;
      if (p.code == 51) e.end = v;
      return;
    case Kind::Vertex:
      if (p.code == 10) e.vertex.p.x = v;
      if (p.code == 20) e.vertex.p.y = v;
      if (p.code == 42) e.vertex.bulge = v;
      return;
    default:
      return;
  }
}

// Delivers the entity read: SK_OK or SK_ERR_NUMBER.
int CDxfLoader::Finish() {
  const Entity& e = entity_;
  if (e.kind == Kind::Nothing) return SK_OK;
  if (e.kind == Kind::Vertex) {
    if (e.badNumber) return SK_ERR_NUMBER;
    if (polylineTaken_ && (e.flags & (kVertexFrame | kVertexPolyface)) == 0) vertices_.push_back(e.vertex);
    return SK_OK;
  }
  EndPolyline();
  if (e.badNumber) return SK_ERR_NUMBER;
  switch (e.kind) {
    case Kind::Line:
      // A line's points are world points whatever its extrusion (which only gives its thickness).
      if (!e.paperSpace) EmitLine(e.a, e.b);
      return SK_OK;
    case Kind::LwPolyline: {
      const int extrusion = Extrusion();
      if (e.paperSpace || extrusion < 0) return SK_OK;
      const bool closed = (e.flags & kPolylineClosed) != 0;
      FlattenVertices(lwVertices_, closed);
      EmitPolyline(closed, extrusion == 1);
      return SK_OK;
    }
    case Kind::Arc:
    case Kind::Circle:
      DeliverArc(e.kind == Kind::Circle);
      return SK_OK;
    case Kind::Polyline: {
      const int extrusion = Extrusion();
      inPolyline_ = true;
      polylineTaken_ = !e.paperSpace && extrusion >= 0 &&
                       (e.flags & (kPolyline3d | kPolylineMesh | kPolylinePolyface)) == 0;
      polylineClosed_ = (e.flags & kPolylineClosed) != 0;
      polylineMirrored_ = extrusion == 1;
      vertices_.clear();
      return SK_OK;
    }
    default:
      return SK_OK;
  }
}

int CDxfLoader::Extrusion() const {
  // Planar entities lie in their extrusion's plane: the world's (0,0,1), or (0,0,-1) seen from
  // above with X mirrored; any other plane does not project flat and is not delivered.
  const double ex = entity_.ex, ey = entity_.ey, ez = entity_.ez;
  const double n = std::sqrt(ex * ex + ey * ey + ez * ez);
  if (!(n > 0.0) || !std::isfinite(n) || std::fabs(ex / n) > kExtrusionTolerance ||
      std::fabs(ey / n) > kExtrusionTolerance) {
    return -1;
  }
  return ez > 0.0 ? 0 : 1;
}

void CDxfLoader::DeliverArc(bool circle) {
  const Entity& e = entity_;
  const int extrusion = Extrusion();
  if (e.paperSpace || extrusion < 0) return;
  if (!(e.radius > 0.0)) return;
  points_.clear();
  if (circle) {
    arcs_.Append(e.a, e.radius, 0.0, 2.0 * kPi, false, points_);
  } else {
    // Counter-clockwise from start to end; equal angles make a full turn.
    double sweep = std::fmod(e.end - e.start, 360.0);
    if (sweep <= 0.0) sweep += 360.0;
    arcs_.Append(e.a, e.radius, e.start * kDegree, sweep * kDegree, true, points_);
  }
  EmitPolyline(circle, extrusion == 1);
}

void CDxfLoader::EndPolyline() {
  if (!inPolyline_) return;
  inPolyline_ = false;
  if (!polylineTaken_) return;
  FlattenVertices(vertices_, polylineClosed_);
  EmitPolyline(polylineClosed_, polylineMirrored_);
}

void CDxfLoader::FlattenVertices(const std::vector<Vertex>& vertices, bool closed) {
  points_.clear();
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) {
    points_.push_back(vertices[i].p);
    if (i + 1 < n || closed) AppendBulge(vertices[i].p, vertices[(i + 1) % n].p, vertices[i].bulge, points_);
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
  Reserve(nodes_, nodes_.size() + 1);
  nodes_.push_back({a.x, b.x, a.y, b.y, 0, SK_NODE_LINE, 0, 0});
  Extend(a);
  Extend(b);
}

void CDxfLoader::EmitPolyline(bool closed, bool mirrored) {
  const size_t n = points_.size();
  if (n == 0 || n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
  std::vector<double>& xs = store_->xs;
  std::vector<double>& ys = store_->ys;
  const size_t first = xs.size();
  Reserve(xs, first + n);
  Reserve(ys, first + n);
  xs.resize(first + n);
  ys.resize(first + n);
  double* const px = xs.data() + first;
  double* const py = ys.data() + first;
  for (size_t i = 0; i < n; ++i) {
    const double x = mirrored ? -points_[i].x : points_[i].x, y = points_[i].y;
    if (!std::isfinite(x) || !std::isfinite(y)) {  // an arc too large for doubles
      xs.resize(first);
      ys.resize(first);
      return;
    }
    px[i] = x;
    py[i] = y;
  }
  if (nodes_.size() >= kMaxNodes || first + n > kMaxVertices) {
    xs.resize(first);
    ys.resize(first);
    tooLarge_ = true;
    return;
  }
  Reserve(nodes_, nodes_.size() + 1);
  nodes_.push_back({0.0, 0.0, 0.0, 0.0, first, SK_NODE_POLYLINE, static_cast<int32_t>(n), closed ? 1 : 0});
  if (!extended_) {
    xMin = xMax = px[0];
    yMin = yMax = py[0];
    extended_ = true;
  }
  double x0 = xMin, x1 = xMax, y0 = yMin, y1 = yMax;
  for (size_t i = 0; i < n; ++i) {
    x0 = std::min(x0, px[i]);
    x1 = std::max(x1, px[i]);
    y0 = std::min(y0, py[i]);
    y1 = std::max(y1, py[i]);
  }
  xMin = x0;
  xMax = x1;
  yMin = y0;
  yMax = y1;
}

template <typename T>
void CDxfLoader::Reserve(std::vector<T>& v, size_t needed) {
  if (needed <= v.capacity()) return;
  // Grown to what the whole text would need at the rate read so far, so that a drawing of one
  // kind of entity is stored without copies; never less than twice, nor more than 8 times.
  const size_t read = std::max<size_t>(reader_ ? reader_->Position() : 0, 1);
  const double projected = static_cast<double>(needed) * static_cast<double>(textSize_) / static_cast<double>(read);
  constexpr double kGrowth = 8.0;
  const double most = kGrowth * static_cast<double>(needed);
  v.reserve(std::max<size_t>(2 * v.capacity(), static_cast<size_t>(std::min(projected * 1.05 + 16.0, most))));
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
