// Reads the ENTITIES section of an ASCII DXF text into nodes: lines, and polylines made from
// LWPOLYLINE, 2-D POLYLINE, ARC and CIRCLE with their arcs flattened. Model space only; blocks
// are not expanded; entities of other kinds are skipped.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "arc_flattening.h"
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

  // The nodes with null arrays; FirstVertices()[i] is polyline i's first index in the store.
  const std::vector<DxfNode>& Nodes() const { return nodes_; }
  const std::vector<size_t>& FirstVertices() const { return first_; }
  std::shared_ptr<VertexStore> TakeStore() { return std::move(store_); }
  std::vector<DxfNode> TakeNodes() { return std::move(nodes_); }
  double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;

 private:
  struct Vertex {
    Point2 p;
    double bulge;
  };
  int ReadEntities(CDxfPairReader& reader);
  int Entity();
  int ReadLine();
  int ReadLwPolyline();
  int ReadArc(bool circle);
  int StartPolyline();
  int ReadVertex();
  void EndPolyline();
  // Checks the entity's numbers and reads the common codes (67 space, 210-230 extrusion).
  int CheckNumbers();
  void FlattenVertices(bool closed);
  void EmitLine(Point2 a, Point2 b);
  void EmitPolyline(bool closed);
  void Extend(Point2 p);

  std::vector<DxfNode> nodes_;
  std::vector<size_t> first_;
  std::shared_ptr<VertexStore> store_;
  // The entity being read: its type and pairs.
  std::string_view type_;
  std::vector<DxfPair> pairs_;
  bool paperSpace_ = false;
  int extrusion_ = 0;  // 0 plain, 1 mirrored in X (0,0,-1), -1 another plane (skipped)
  // A POLYLINE waiting for its VERTEX entities.
  bool inPolyline_ = false;
  bool polylineTaken_ = false;
  bool polylineClosed_ = false;
  int polylineExtrusion_ = 0;
  std::vector<Vertex> vertices_;
  std::vector<Point2> points_;
  bool extended_ = false;  // the extents hold a point
  bool tooLarge_ = false;  // a node was refused for the limits
};

}  // namespace sketra
