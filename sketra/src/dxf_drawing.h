// A loaded drawing: its nodes in the file's order, the vertex storage they point into, the
// extents of the delivered points and the cursor.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "sketra.h"

namespace sketra {

struct VertexStore {
  std::vector<double> xs, ys;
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
  std::vector<DxfNode> nodes_;
  std::shared_ptr<VertexStore> store_;  // the arrays the delivered nodes point into
  size_t cursor_ = 0;
};

}  // namespace sketra
