// The library's exported functions over its one drawing.
#include <string>

#include "dxf_drawing.h"
#include "dxf_file.h"
#include "sketra_internal.h"

namespace {

// Every function below works on this one instance: a load fills it, and the count, extents and
// node walk read what the last load or reset left.
sketra::CDxfDrawing theDrawing;

}  // namespace

extern "C" {

int SK_Init(void) {
  theDrawing.Reset();
  return 0;
}

int SK_SetOptimizeFg(int flag) {
  theDrawing.optimize = flag;
  return 0;
}

int SketraLoadFromMemory(const char* data, size_t size) {
  // Null with size 0 passes as empty text; null with a size is refused before the drawing is
  // touched, so its contents stay.
  if (!data && size) return SK_ERR_FILE;
  try {
    return theDrawing.Load(std::string_view(data ? data : "", size));
  } catch (...) {  // out of memory: nothing crosses the C boundary
    theDrawing.Reset();
    return SK_ERR_FILE;
  }
}

int SK_LoadDXFFile(const char* path) {
  if (!path) {
    theDrawing.Reset();
    return SK_ERR_FILE;
  }
  // Growing text can throw too, ahead of the handler in SketraLoadFromMemory, so this function
  // needs its own.
  try {
    std::string text;
    if (!sketra::ReadWholeFile(path, text)) {
      theDrawing.Reset();
      return SK_ERR_FILE;
    }
    return SketraLoadFromMemory(text.data(), text.size());
  } catch (...) {
    theDrawing.Reset();
    return SK_ERR_FILE;
  }
}

int SK_GetNodeLenth(void) { return theDrawing.NodeCount(); }
double SK_GetXMax(void) { return theDrawing.xMax; }
double SK_GetYMax(void) { return theDrawing.yMax; }
double SK_GetXMin(void) { return theDrawing.xMin; }
double SK_GetYMin(void) { return theDrawing.yMin; }
DxfNode SK_GetCurNodeInfo(void) { return theDrawing.Current(); }
int SK_NodeMoveNext(void) { return theDrawing.MoveNext(); }

}  // extern "C"
