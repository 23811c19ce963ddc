// A loaded drawing: its nodes in the file's order, the vertex storage they point into, the
// extents of the delivered points and the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sketra.h"

namespace sketra {

struct VertexStore {
  std::vector<double> xs, ys;
};

// A node as the reader keeps it, 40 bytes where a DxfNode takes 112: the record handed out is
// made from it. type tells which of the two is held.
struct NodeRecord {
  struct Line {
    double x1, x2, y1, y2;  // start and end
  };
  struct Polyline {
    uint64_t first;       // its vertices are store indices first .. first + vertexCount - 1
    int32_t vertexCount;  // at least 1
    int32_t closed;       // 1 when its last vertex connects back to the first
  };
  union {
    Line line;
    Polyline polyline;
  };
  int32_t type;  // SK_NODE_LINE or SK_NODE_POLYLINE

  static NodeRecord OfLine(double x1, double y1, double x2, double y2) {
    NodeRecord r;
    r.line = {x1, x2, y1, y2};
    r.type = SK_NODE_LINE;
    return r;
  }
  static NodeRecord OfPolyline(uint64_t first, int32_t vertexCount, bool closed) {
    NodeRecord r;
    r.polyline = {first, vertexCount, closed ? 1 : 0};
    r.type = SK_NODE_POLYLINE;
    return r;
  }
};
static_assert(sizeof(NodeRecord) == 40, "a node record stays small: large drawings hold millions");

class CDxfDrawing {
 public:
  // Forgets the nodes; the store of the last drawing with nodes is kept, as callers may still
  // hold its arrays.
  void Reset();
  // Reads the DXF text: SK_OK or SK_ERR_*. The nodes are kept only when it succeeds with nodes.
  int Load(std::string_view text);

  int NodeCount() const { return static_cast<int>(nodes_.size()); }
  DxfNode Current() const;
  int MoveNext();
  double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
  int optimize = 0;

 private:
  std::vector<NodeRecord> nodes_;
  std::shared_ptr<VertexStore> store_;  // the arrays the delivered nodes point into
  size_t cursor_ = 0;
};

}  // namespace sketra
