// DXF entities into nodes.
#include "dxf_loader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sketra {

constexpr CDxfLoader::Entity CDxfLoader::kFreshEntity = [] {
  Entity e;
  e.value[kExtrusionZ] = 1.0;  // the world's plane unless given
  return e;
}();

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

}  // namespace

// The field each group code the reader takes a number from fills: X and Y of points, radius,
// bulge, angles, extrusion; space and flags. Other values (Z, widths, counts) are never read,
// so never checked.
constexpr std::array<CDxfLoader::Field, 231> CDxfLoader::kFieldOfCode = [] {
  std::array<Field, 231> t{};
  t[10] = kX;
  t[20] = kY;
  t[11] = kX2;
  t[21] = kY2;
  t[40] = kRadius;
  t[42] = kBulge;
  t[50] = kStart;
  t[51] = kEnd;
  t[210] = kExtrusionX;
  t[220] = kExtrusionY;
  t[230] = kExtrusionZ;
  t[67] = kSpace;
  t[70] = kFlags;
  return t;
}();

namespace {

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
      if (entity_.readsNumbers) Take(p, reader);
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
  entity_ = kFreshEntity;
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
    lwBulged_ = false;
  } else if (type == "ARC") {
    kind = Kind::Arc;
  } else if (type == "CIRCLE") {
    kind = Kind::Circle;
  } else if (type == "POLYLINE") {
    kind = Kind::Polyline;
  } else {
    kind = Kind::Other;  // SEQEND, INSERT, ELLIPSE, SPLINE, TEXT and the rest
  }
  entity_.readsNumbers = kind != Kind::Nothing && kind != Kind::Other;
}

// One pair of the entity. Every number an entity of a kind the reader delivers may hold is
// checked, whether the entity is then delivered or not; other values are never read. Each kind
// then uses only its own fields; an LWPOLYLINE's points go to its vertex list. A table, not a
// switch: a jump per pair through a switch is mispredicted often enough to show.
void CDxfLoader::Take(const DxfPair& p, const CDxfPairReader& reader) {
  Entity& e = entity_;
  if (static_cast<unsigned>(p.code) >= kFieldOfCode.size()) return;
  const Field f = kFieldOfCode[static_cast<unsigned>(p.code)];
  if (f == kNoField) return;
  if (f >= kSpace) {
    int v = 0;
    if (!Integer(p, v)) return;
    if (f == kSpace) {
      e.paperSpace = v == 1;
    } else {
      e.flags = v;
    }
    return;
  }
  double v = 0.0;
  if (!Number(p, reader, v)) return;
  if (e.kind != Kind::LwPolyline || (f != kX && f != kY && f != kBulge)) {
    e.value[f] = v;
  } else if (f == kX) {
    lwVertices_.push_back({{v, 0.0}, 0.0});
  } else if (!lwVertices_.empty()) {
    (f == kY ? lwVertices_.back().p.y : lwVertices_.back().bulge) = v;
    lwBulged_ = lwBulged_ || (f == kBulge && v != 0.0);
  }
}

bool CDxfLoader::Number(const DxfPair& p, const CDxfPairReader& reader, double& out) {
  return ReadNumber(p.value, reader.Slack(p.value), out) || Refuse();
}

bool CDxfLoader::Integer(const DxfPair& p, int& out) {
  const std::optional<int> v = ReadInt(p.value);
  if (!v) return Refuse();
  out = *v;
  return true;
}

bool CDxfLoader::Refuse() {
  entity_.badNumber = true;
  entity_.readsNumbers = false;
  return false;
}

// Delivers the entity read: SK_OK or SK_ERR_NUMBER.
int CDxfLoader::Finish() {
  const Entity& e = entity_;
  if (e.kind == Kind::Nothing) return SK_OK;
  if (e.kind == Kind::Vertex) {
    if (e.badNumber) return SK_ERR_NUMBER;
    if (polylineTaken_ && (e.flags & (kVertexFrame | kVertexPolyface)) == 0) {
      vertices_.push_back({{e.value[kX], e.value[kY]}, e.value[kBulge]});
    }
    return SK_OK;
  }
  EndPolyline();
  if (e.badNumber) return SK_ERR_NUMBER;
  switch (e.kind) {
    case Kind::Line:
      // A line's points are world points whatever its extrusion (which only gives its thickness).
      if (!e.paperSpace) EmitLine({e.value[kX], e.value[kY]}, {e.value[kX2], e.value[kY2]});
      return SK_OK;
    case Kind::LwPolyline: {
      const int extrusion = Extrusion();
      if (e.paperSpace || extrusion < 0) return SK_OK;
      const bool closed = (e.flags & kPolylineClosed) != 0;
      if (!lwBulged_) {
        // Straight edges only: the vertices are the points.
        EmitPolyline(lwVertices_.size(), [this](size_t i) { return lwVertices_[i].p; }, closed, extrusion == 1);
        return SK_OK;
      }
      FlattenVertices(lwVertices_, closed);
      EmitPoints(closed, extrusion == 1);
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
  const double ex = entity_.value[kExtrusionX], ey = entity_.value[kExtrusionY], ez = entity_.value[kExtrusionZ];
  if (ex == 0.0 && ey == 0.0 && (ez == 1.0 || ez == -1.0)) return ez > 0.0 ? 0 : 1;  // the usual: no root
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
  const Point2 centre{e.value[kX], e.value[kY]};
  const double radius = e.value[kRadius], start = e.value[kStart], end = e.value[kEnd];
  if (!(radius > 0.0)) return;
  const std::vector<Point2>* offsets = nullptr;
  if (circle) {
    offsets = &arcs_.Of(radius, 0.0, 2.0 * kPi, false);
  } else {
    // Counter-clockwise from start to end; equal angles make a full turn.
    // fmod of a difference already within a turn is the difference itself: no call then.
    const double turn = end - start;
    double sweep = turn > -360.0 && turn < 360.0 ? turn : std::fmod(turn, 360.0);
    if (sweep <= 0.0) sweep += 360.0;
    offsets = &arcs_.Of(radius, start * kDegree, sweep * kDegree, true);
  }
  const Point2* const o = offsets->data();
  EmitPolyline(offsets->size(), [o, centre](size_t i) { return Point2{centre.x + o[i].x, centre.y + o[i].y}; },
               circle, extrusion == 1);
}

void CDxfLoader::EndPolyline() {
  if (!inPolyline_) return;
  inPolyline_ = false;
  if (!polylineTaken_) return;
  FlattenVertices(vertices_, polylineClosed_);
  EmitPoints(polylineClosed_, polylineMirrored_);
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
  nodes_.push_back(NodeRecord::OfLine(a.x, a.y, b.x, b.y));
  Extend(a);
  Extend(b);
}

void CDxfLoader::EmitPoints(bool closed, bool mirrored) {
  EmitPolyline(points_.size(), [this](size_t i) { return points_[i]; }, closed, mirrored);
}

template <typename PointAt>
void CDxfLoader::EmitPolyline(size_t n, PointAt at, bool closed, bool mirrored) {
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
    const Point2 p = at(i);
    const double x = mirrored ? -p.x : p.x, y = p.y;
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
  nodes_.push_back(NodeRecord::OfPolyline(first, static_cast<int32_t>(n), closed));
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
void CDxfLoader::Grow(std::vector<T>& v, size_t needed) {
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
