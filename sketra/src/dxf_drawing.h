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

// A node as the reader keeps it, a third of a DxfNode's size: the record handed out is made
// from it. A polyline's vertices are store indices first .. first + vertexCount - 1.
struct NodeRecord {
  double x1, x2, y1, y2;  // line: start and end
  uint64_t first;         // polyline: its first vertex in the store
  int32_t type;
  int32_t vertexCount;    // polyline: at least 1
  int32_t closed;         // polyline: 1 when its last vertex connects back to the first
};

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
