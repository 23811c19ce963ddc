// Command nodes as the exports and the list build them, for the engine tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "api/command_node.h"

namespace kvttest {

// A node with the code, the int and double parameters in order, and the route flags
// (NODE_BUFFERED, NODE_LOOKAHEAD, NODE_TANGENT).
inline std::unique_ptr<CCommandNode> Node(uint32_t code, std::vector<int32_t> ints, std::vector<double> doubles = {},
                                          uint32_t routeFlags = 0, int32_t sliceKind = SLICE_DIRECT) {
  auto node = std::make_unique<CCommandNode>();
  node->SetCode(code);
  if (!ints.empty()) node->AllocInts(static_cast<int>(ints.size()));
  for (size_t i = 0; i < ints.size(); ++i) node->SetInt(ints[i], static_cast<int>(i + 1));
  if (!doubles.empty()) node->AllocDoubles(static_cast<int>(doubles.size()));
  for (size_t i = 0; i < doubles.size(); ++i) node->SetDouble(doubles[i], static_cast<int>(i + 1));
  node->SetRouteFlags(static_cast<uint8_t>(routeFlags >> 8));
  node->SetSliceKind(sliceKind);
  return node;
}

// Point and line moves: axis i in int i, its distance in double i.
inline std::unique_ptr<CCommandNode> MoveNode(uint32_t code, std::vector<int32_t> axes, std::vector<double> distances,
                                              uint32_t routeFlags = 0, int32_t sliceKind = SLICE_DIRECT) {
  return Node(code, std::move(axes), std::move(distances), routeFlags, sliceKind);
}

// Velocity and homing moves: (axis, direction) pairs in the ints.
inline std::unique_ptr<CCommandNode> PairNode(uint32_t code, std::initializer_list<std::pair<int32_t, int32_t>> pairs,
                                              uint32_t routeFlags = 0) {
  std::vector<int32_t> ints;
  for (const auto& [axis, dir] : pairs) {
    ints.push_back(axis);
    ints.push_back(dir);
  }
  return Node(code, std::move(ints), {}, routeFlags);
}

}  // namespace kvttest
