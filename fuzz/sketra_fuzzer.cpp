// libFuzzer target: the DXF reader on any text, loaded from memory, with the invariants a program
// relies on checked after every load.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sketra.h"
#include "sketra_internal.h"

namespace {

// Aborting makes libFuzzer report the input as a crash; a plain return would let the run go on.
void Fail(const char* what) {
  std::fprintf(stderr, "sketra invariant broken: %s\n", what);
  std::abort();
}

// Both bounds are inclusive with no tolerance, and NaN or infinity fails.
bool Inside(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SK_Init();
  const int result = SketraLoadFromMemory(reinterpret_cast<const char*>(data), size);
  const int count = SK_GetNodeLenth();
  // A successful load may still hold no nodes; only a failed one must.
  if (result != SK_OK && count != 0) Fail("a failed load kept nodes");
  const double x0 = SK_GetXMin(), x1 = SK_GetXMax(), y0 = SK_GetYMin(), y1 = SK_GetYMax();
  if (count == 0 && (x0 != 0.0 || x1 != 0.0 || y0 != 0.0 || y1 != 0.0)) Fail("extents without nodes");
  // Negated so that a NaN extent fails too; x0 > x1 would let it pass.
  if (!(x0 <= x1) || !(y0 <= y1)) Fail("extents out of order");
  // The cursor walk visits each node once and ends.
  int visited = 0;
  // The node is read before the first move, so the load must leave the cursor on the first node.
  // An empty drawing still gets one read, its result ignored.
  do {
    const DxfNode n = SK_GetCurNodeInfo();
    if (count == 0) break;
    ++visited;
    if (n.type == SK_NODE_LINE) {
      if (!Inside(n.x1, x0, x1) || !Inside(n.x2, x0, x1) || !Inside(n.y1, y0, y1) || !Inside(n.y2, y0, y1)) {
        Fail("a line end outside the extents");
      }
    } else if (n.type == SK_NODE_POLYLINE) {
      if (n.vertexCount < 1 || !n.xs || !n.ys) Fail("a polyline without vertices");
      for (int i = 0; i < n.vertexCount; ++i) {
        if (!Inside(n.xs[i], x0, x1) || !Inside(n.ys[i], y0, y1)) Fail("a vertex outside the extents");
      }
    } else {
      Fail("a node of another type");
    }
    // With a count of 3, a fourth visit fails here, so a looping cursor aborts instead of hanging.
    if (visited > count) Fail("the cursor walk does not end");
  } while (SK_NodeMoveNext() != -1);
  if (visited != count) Fail("the cursor walk missed nodes");
  return 0;
}
