// Drawing state and cursor.
#include "dxf_drawing.h"

#include "dxf_loader.h"

namespace sketra {

void CDxfDrawing::Reset() {
  nodes_.clear();
  cursor_ = 0;
  xMin = xMax = yMin = yMax = 0.0;
}

int CDxfDrawing::Load(std::string_view text) {
  Reset();
  CDxfLoader loader;
  const int result = loader.Read(text);
  if (result != SK_OK || loader.Nodes().empty()) return result;
  store_ = loader.TakeStore();
  nodes_ = loader.TakeNodes();
  // The store no longer grows: the polylines' arrays can point into it now.
  const std::vector<size_t>& first = loader.FirstVertices();  // aligned with the nodes taken
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].type != SK_NODE_POLYLINE) continue;
    nodes_[i].xs = store_->xs.data() + first[i];
    nodes_[i].ys = store_->ys.data() + first[i];
  }
  xMin = loader.xMin;
  xMax = loader.xMax;
  yMin = loader.yMin;
  yMax = loader.yMax;
  return SK_OK;
}

DxfNode CDxfDrawing::Current() const {
  if (nodes_.empty()) return DxfNode{};
  return nodes_[cursor_];
}

int CDxfDrawing::MoveNext() {
  if (cursor_ + 1 >= nodes_.size()) return -1;
  ++cursor_;
  return 0;
}

}  // namespace sketra
