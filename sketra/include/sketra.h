/* Sketra: reads the lines, polylines, arcs and circles of a two-dimensional ASCII DXF drawing and
 * hands them over as DxfNode records through a cursor. Not thread-safe: one caller at a time. */
#ifndef SKETRA_H
#define SKETRA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SKETRA_BUILDING)
#define SKETRA_API __attribute__((visibility("default")))
#else
#define SKETRA_API
#endif

/* Node types; every other value is reserved. */
#define SK_NODE_LINE 1
#define SK_NODE_POLYLINE 7

/* Results of SK_LoadDXFFile: 0 loaded, anything else a failure. */
#define SK_OK 0
#define SK_ERR_FILE 1        /* the file cannot be read */
#define SK_ERR_BINARY 2      /* a binary DXF */
#define SK_ERR_NOT_DXF 3     /* the first pair is not 0/SECTION */
#define SK_ERR_CODE 4        /* a group code that is not a whole number, or a code without value */
#define SK_ERR_NUMBER 5      /* a value that is not a finite number where one is required */
#define SK_ERR_TRUNCATED 6   /* a section without its ENDSEC */
#define SK_ERR_TOO_LARGE 7   /* more nodes or vertices than the library holds */

/* One drawing element, handed over by value. The vertex arrays belong to the library: they stay
 * valid until a later load delivers nodes. Bytes not named are zero. */
typedef struct DxfNode {
  int32_t type;        /* SK_NODE_LINE or SK_NODE_POLYLINE */
  int32_t reserved0;
  int32_t vertexCount; /* polyline: vertices in xs and ys (at least 1) */
  int32_t closed;      /* polyline: 1 when the last vertex connects back to the first */
  int32_t reserved1[2];
  const double* xs;    /* polyline: vertexCount X values */
  const double* ys;    /* polyline: vertexCount Y values */
  double x1, x2, y1, y2; /* line: start and end */
  unsigned char reserved2[40];
} DxfNode;

/* Forgets the loaded drawing (the vertex arrays of the last drawing with nodes stay valid). */
SKETRA_API int SK_Init(void);
/* Stored; the nodes always come in the file's order. */
SKETRA_API int SK_SetOptimizeFg(int flag);
/* Loads the drawing at path (UTF-8): SK_OK or one of SK_ERR_*. */
SKETRA_API int SK_LoadDXFFile(const char* path);
/* Nodes of the loaded drawing. */
SKETRA_API int SK_GetNodeLenth(void);
/* Extents of the delivered points; 0.0 when there is no node. */
SKETRA_API double SK_GetXMax(void);
SKETRA_API double SK_GetYMax(void);
SKETRA_API double SK_GetXMin(void);
SKETRA_API double SK_GetYMin(void);
/* The node at the cursor (node 0 after a load); a zeroed record when there is no node. */
SKETRA_API DxfNode SK_GetCurNodeInfo(void);
/* Moves the cursor on: 0 when it moved, -1 at the last node (the cursor stays). */
SKETRA_API int SK_NodeMoveNext(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(DxfNode) == 112, "DxfNode is 112 bytes");
static_assert(offsetof(DxfNode, vertexCount) == 8 && offsetof(DxfNode, closed) == 12, "DxfNode layout");
static_assert(offsetof(DxfNode, xs) == 24 && offsetof(DxfNode, ys) == 32, "DxfNode layout");
static_assert(offsetof(DxfNode, x1) == 40 && offsetof(DxfNode, x2) == 48, "DxfNode layout");
static_assert(offsetof(DxfNode, y1) == 56 && offsetof(DxfNode, y2) == 64, "DxfNode layout");
static_assert(offsetof(DxfNode, reserved2) == 72, "DxfNode layout");
#endif

#endif
