// Reads the ENTITIES section of an ASCII DXF text into nodes: lines, and polylines made from
// LWPOLYLINE, 2-D POLYLINE, ARC and CIRCLE with their arcs flattened. Model space only; blocks
// are not expanded; entities of other kinds are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "arc_flattening.h"
#include "arc_offsets.h"
#include "dxf_drawing.h"
#include "dxf_pairs.h"

namespace sketra {

// What one drawing may hold: a few bytes of text can make many nodes or vertices (an arc up to
// 4097), so the reader stops before memory runs out.
constexpr size_t kMaxNodes = size_t{1} << 22;
constexpr size_t kMaxVertices = size_t{1} << 24;

class CDxfLoader {
 public:
  CDxfLoader();
  // SK_OK or SK_ERR_*.
  int Read(std::string_view text);

  // The nodes in the file's order; a polyline's vertices are in the store.
  const std::vector<NodeRecord>& Nodes() const { return nodes_; }
  std::shared_ptr<VertexStore> TakeStore() { return std::move(store_); }
  std::vector<NodeRecord> TakeNodes() { return std::move(nodes_); }
  double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;

 private:
  struct Vertex {
    Point2 p;
    double bulge;
  };
  // What the reader makes of an entity, known from its type.
  enum class Kind { Nothing, Other, Line, LwPolyline, Arc, Circle, Polyline, Vertex };
  // What an entity's numbers fill, by group code (kFieldOfCode); the flags come last.
  enum Field : uint8_t {
    kNoField, kX, kY, kX2, kY2, kRadius, kBulge, kStart, kEnd, kExtrusionX, kExtrusionY, kExtrusionZ,
    kSpace, kFlags, kFieldCount
  };
  static const std::array<Field, 231> kFieldOfCode;
  // The entity being read, gathered pair by pair and delivered at its end.
  struct Entity {
    Kind kind = Kind::Nothing;
    bool readsNumbers = false;  // a kind the reader delivers, no bad number met yet
    bool badNumber = false;     // reported at the entity's end, as a bad code after it comes first
    bool paperSpace = false;    // 67
    int flags = 0;              // 70
    // 10/20 (line start, arc centre, vertex), 11/21 (line end), 40, 42, 50, 51, 210-230.
    double value[kFieldCount] = {};
  };
  static const Entity kFreshEntity;  // what Begin starts each entity from
  int ReadSections(CDxfPairReader& reader);
  int ReadEntities(CDxfPairReader& reader);
  void Begin(std::string_view type);
  // A pair of an entity that reads numbers.
  void Take(const DxfPair& p, const CDxfPairReader& reader);
  // The pair's value into out; false, and the entity refused, when it is not one.
  bool Number(const DxfPair& p, const CDxfPairReader& reader, double& out);
  bool Integer(const DxfPair& p, int& out);
  bool Refuse();
  int Finish();
  // 0 plain, 1 mirrored in X (0,0,-1), -1 another plane (skipped).
  int Extrusion() const;
  void DeliverArc(bool circle);
  void EndPolyline();
  void FlattenVertices(const std::vector<Vertex>& vertices, bool closed);
  void EmitLine(Point2 a, Point2 b);
  // The polyline of the n points at(0) .. at(n - 1), X mirrored when asked, into the store.
  template <typename PointAt>
  void EmitPolyline(size_t n, PointAt at, bool closed, bool mirrored);
  void EmitPoints(bool closed, bool mirrored);  // points_
  void Extend(Point2 p);
  // Room in v for needed elements.
  template <typename T>
  void Reserve(std::vector<T>& v, size_t needed) {
    if (needed > v.capacity()) Grow(v, needed);
  }
  template <typename T>
  void Grow(std::vector<T>& v, size_t needed);

  const CDxfPairReader* reader_ = nullptr;  // during Read
  size_t textSize_ = 0;
  std::vector<NodeRecord> nodes_;
  std::shared_ptr<VertexStore> store_;
  Entity entity_;
  std::vector<Vertex> lwVertices_;  // the LWPOLYLINE being read
  bool lwBulged_ = false;           // one of its bulges is not 0
  // A POLYLINE waiting for its VERTEX entities.
  bool inPolyline_ = false;
  bool polylineTaken_ = false;
  bool polylineClosed_ = false;
  bool polylineMirrored_ = false;
  std::vector<Vertex> vertices_;
  std::vector<Point2> points_;
  CArcOffsets arcs_;
  bool extended_ = false;  // the extents hold a point
  bool tooLarge_ = false;  // a node was refused for the limits
};

}  // namespace sketra
