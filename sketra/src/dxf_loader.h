// Reads the ENTITIES section of an ASCII DXF text into nodes: lines, and polylines made from
// LWPOLYLINE, 2-D POLYLINE, ARC and CIRCLE with their arcs flattened. Model space only; blocks
// are not expanded; entities of other kinds are skipped.
#pragma once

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
  // The entity being read, gathered pair by pair and delivered at its end.
  struct Entity {
    Kind kind = Kind::Nothing;
    bool badNumber = false;  // reported at the entity's end, as a bad code after it comes first
    bool paperSpace = false;
    double ex = 0.0, ey = 0.0, ez = 1.0;  // extrusion
    Point2 a{0.0, 0.0}, b{0.0, 0.0};      // line ends; a is an arc's centre
    double radius = 0.0, start = 0.0, end = 0.0;
    int flags = 0;  // 70
    Vertex vertex{{0.0, 0.0}, 0.0};
  };
  int ReadSections(CDxfPairReader& reader);
  int ReadEntities(CDxfPairReader& reader);
  void Begin(std::string_view type);
  void Take(const DxfPair& p, const CDxfPairReader& reader);
  int Finish();
  // 0 plain, 1 mirrored in X (0,0,-1), -1 another plane (skipped).
  int Extrusion() const;
  void DeliverArc(bool circle);
  void EndPolyline();
  void FlattenVertices(const std::vector<Vertex>& vertices, bool closed);
  void EmitLine(Point2 a, Point2 b);
  void EmitPolyline(bool closed, bool mirrored);
  void Extend(Point2 p);
  template <typename T>
  void Reserve(std::vector<T>& v, size_t needed);

  const CDxfPairReader* reader_ = nullptr;  // during Read
  size_t textSize_ = 0;
  std::vector<NodeRecord> nodes_;
  std::shared_ptr<VertexStore> store_;
  Entity entity_;
  std::vector<Vertex> lwVertices_;  // the LWPOLYLINE being read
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
