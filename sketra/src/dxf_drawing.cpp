// Drawing state and cursor.
#include "dxf_drawing.h"

#include "dxf_loader.h"

namespace sketra {

// Load parses into a temporary loader and takes over its nodes, store and extents together;
// Current builds a record from the node at the cursor, which MoveNext advances.
void CDxfDrawing::Reset() {
  nodes_.clear();
  cursor_ = 0;
  xMin = xMax = yMin = yMax = 0.0;
}

int CDxfDrawing::Load(std::string_view text) {
  Reset();
  CDxfLoader loader;
  const int result = loader.Read(text);
  // Leaving before store_ is replaced keeps earlier vertex pointers valid, also for a drawing that
  // loads without nodes.
  if (result != SK_OK || loader.Nodes().empty()) return result;
  store_ = loader.TakeStore();
  nodes_ = loader.TakeNodes();
  xMin = loader.xMin;
  xMax = loader.xMax;
  yMin = loader.yMin;
  yMax = loader.yMax;
  return SK_OK;
}

DxfNode CDxfDrawing::Current() const {
  DxfNode node{};
  if (nodes_.empty()) return node;
  const NodeRecord& r = nodes_[cursor_];
  node.type = r.type;
  if (r.type == SK_NODE_LINE) {
    node.x1 = r.line.x1;
    node.x2 = r.line.x2;
    node.y1 = r.line.y1;
    node.y2 = r.line.y2;
    return node;
  }
  // The store no longer grows once loaded: its arrays stay where they are.
  node.vertexCount = r.polyline.vertexCount;
  node.closed = r.polyline.closed;
  node.xs = store_->xs.data() + r.polyline.first;
  node.ys = store_->ys.data() + r.polyline.first;
  return node;
}

int CDxfDrawing::MoveNext() {
  // Adding to the cursor keeps an empty drawing at -1, where size() - 1 would wrap.
  if (cursor_ + 1 >= nodes_.size()) return -1;
  ++cursor_;
  return 0;
}

}  // namespace sketra
