// The DXF reader through its exported functions: the committed drawings, texts made here for
// the format's edges, the cursor, and arrays that outlive failed and empty loads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sketra.h"
#include "dxf_loader.h"
#include "sketra_internal.h"

namespace {

// Feeds DXF text to the loader, from files or from memory, and checks what the exported calls then
// report: result code, node count, node records and extents. These calls share one loaded drawing
// and one cursor, so the queries answer for the latest load, and both load helpers call SK_Init
// first. Most expectations sit in two tables, one of drawing files and one of short texts.
// Separate tests cover the cursor's moves, the life of the vertex arrays and the limit on
// vertices.
constexpr double kExact = 1e-12;         // drawing units: a value written by the DXF writer
constexpr double kExtreme = 1e-9;        // drawing units: an arc's extremes are vertices, computed

std::string Drawing(const char* name) { return std::string(SKETRA_DRAWINGS) + "/" + name; }

// Starts at the cursor's present node, so call it straight after a load; it leaves the cursor on
// the last node. The loop reads before it moves, hence the early return for a drawing with no
// nodes. The records are copied but their xs and ys still point at the library's arrays.
std::vector<DxfNode> AllNodes() {
  std::vector<DxfNode> out;
  if (SK_GetNodeLenth() <= 0) return out;
  do {
    out.push_back(SK_GetCurNodeInfo());
  } while (SK_NodeMoveNext() != -1);
  return out;
}

int Load(const std::string& path) {
  SK_Init();
  SK_SetOptimizeFg(0);
  return SK_LoadDXFFile(path.c_str());
}

// The length is passed along with the data, so a text may hold a NUL byte, as the "binary" case
// does.
int LoadText(const std::string& text) {
  SK_Init();
  return SketraLoadFromMemory(text.data(), text.size());
}

// Pairs as "code\nvalue\n" lines.
std::string Dxf(std::initializer_list<const char*> items) {
  // Nothing here pairs the items up: the caller must alternate code and value. An odd count is
  // allowed and leaves a code with no value, which one of the text cases relies on.
  std::string s;
  for (const char* i : items) s += std::string(i) + "\n";
  return s;
}

// For a line only type and the four coordinates are compared; vertices and closed are ignored.
struct Expected {
  int type;
  int vertices;  // polyline: -1 for any count (flattened arcs)
  int closed;
  double x1, y1, x2, y2;  // line ends, or the polyline's first and last vertex (NaN: not checked)
};

// A load that fails, or gives no nodes, is expected to report all four extents as 0, with
// tolerance 0 and so exactly.
struct DrawingCase {
  const char* file;
  int result;
  std::vector<Expected> nodes;
  double xMin, xMax, yMin, yMax;
  double extentTolerance;
};

// The arc in arc.dxf has centre (5,5) and radius 10 and runs from 30 to 120 degrees. Its ends are
// near (13.66, 10) and (0, 13.66), which give xMax, yMin and xMin, but it passes 90 degrees on the
// way, so yMax is 5 + 10 = 15 and belongs to neither end.
const double kCos30 = std::cos(30 * M_PI / 180), kSin30 = std::sin(30 * M_PI / 180);
const double kCos120 = std::cos(120 * M_PI / 180), kSin120 = std::sin(120 * M_PI / 180);

// Rows whose extents come from written coordinates use kExact; those whose extents lie on an arc
// use kExtreme. The circle shows where a full turn starts: its extents give centre (3,-2) and
// radius 4, and its first vertex (7,-2) is the point at 0 degrees.
const DrawingCase kDrawings[] = {
    {"lines.dxf", SK_OK,
     {{1, 0, 0, 10, 20, 60, 20}, {1, 0, 0, 60, 20, 60, 45}, {1, 0, 0, 60, 45, 10, 20}}, 10, 60, 20, 45, kExact},
    {"lines_crlf.dxf", SK_OK,
     {{1, 0, 0, 10, 20, 60, 20}, {1, 0, 0, 60, 20, 60, 45}, {1, 0, 0, 60, 45, 10, 20}}, 10, 60, 20, 45, kExact},
    {"lwpolyline_open.dxf", SK_OK, {{7, 4, 0, 0, 0, 0, 8}}, 0, 10, 0, 8, kExact},
      // The first bulge's half circle reaches x = 25; the closing one's last vertex is on its arc.
    {"lwpolyline_closed_bulge.dxf", SK_OK, {{7, -1, 1, 0, 0, NAN, NAN}}, 0, 25, 0, 10, kExtreme},
    // The bulge of (10,0) turns the edge north from it counter-clockwise: out east to x = 15.
    {"polyline_r12_bulge.dxf", SK_OK, {{7, -1, 0, 0, 0, 10, 10}}, 0, 15, 0, 10, kExtreme},
    {"arc.dxf", SK_OK, {{7, -1, 0, 5 + 10 * kCos30, 5 + 10 * kSin30, 5 + 10 * kCos120, 5 + 10 * kSin120}},
     5 + 10 * kCos120, 5 + 10 * kCos30, 10, 15, kExtreme},
    {"circle.dxf", SK_OK, {{7, -1, 1, 7, -2, NAN, NAN}}, -1, 7, -6, 2, kExtreme},
    // Extrusion (0,0,-1): the arc around (5,5) from 0 to 90 degrees seen with X mirrored.
    {"mirrored_arc.dxf", SK_OK, {{7, -1, 0, -15, 5, -5, 15}}, -15, -5, 5, 15, kExtreme},
    {"block_insert.dxf", SK_OK, {{1, 0, 0, 0, 0, 5, 0}}, 0, 5, 0, 0, kExact},
    {"paper_space.dxf", SK_OK, {{1, 0, 0, 1, 2, 3, 4}}, 1, 3, 2, 4, kExact},
    {"ellipse.dxf", SK_OK, {}, 0, 0, 0, 0, 0},
    {"empty.dxf", SK_ERR_NOT_DXF, {}, 0, 0, 0, 0, 0},
    {"garbage.dxf", SK_ERR_CODE, {}, 0, 0, 0, 0, 0},
    {"binary.dxf", SK_ERR_BINARY, {}, 0, 0, 0, 0, 0},
    {"truncated.dxf", SK_ERR_TRUNCATED, {}, 0, 0, 0, 0, 0},
    {"no_such_file.dxf", SK_ERR_FILE, {}, 0, 0, 0, 0, 0},
};

// The two node types fill different fields: a line has its ends in x1 to y2 and no arrays, a
// polyline has arrays and leaves the line ends at zero. Each branch checks its own fields and that
// the other type's are empty.
void CheckNode(const DxfNode& n, const Expected& e) {
  EXPECT_EQ(n.type, e.type);
  if (e.type == SK_NODE_LINE) {
    EXPECT_EQ(n.vertexCount, 0);
    EXPECT_EQ(n.xs, nullptr);
    EXPECT_NEAR(n.x1, e.x1, kExact);
    EXPECT_NEAR(n.y1, e.y1, kExact);
    EXPECT_NEAR(n.x2, e.x2, kExact);
    EXPECT_NEAR(n.y2, e.y2, kExact);
    return;
  }
  EXPECT_EQ(n.closed, e.closed);
  if (e.vertices >= 0) {
    EXPECT_EQ(n.vertexCount, e.vertices);
  }
  // These three must hold before the arrays are indexed below. A failed ASSERT leaves only this
  // helper, so the caller still goes on to its next check.
  ASSERT_GE(n.vertexCount, 1);
  ASSERT_NE(n.xs, nullptr);
  ASSERT_NE(n.ys, nullptr);
  EXPECT_NEAR(n.xs[0], e.x1, kExact);
  EXPECT_NEAR(n.ys[0], e.y1, kExact);
  if (!std::isnan(e.x2)) {
    EXPECT_NEAR(n.xs[n.vertexCount - 1], e.x2, kExact);
    EXPECT_NEAR(n.ys[n.vertexCount - 1], e.y2, kExact);
  }
  EXPECT_EQ(n.x1, 0.0);
  EXPECT_EQ(n.y2, 0.0);
}

// CheckNode looks at none of these fields, so a record filled in without being cleared first would
// show its leftover bytes only here.
void CheckUnreadBytesZero(const DxfNode& n) {
  EXPECT_EQ(n.reserved0, 0);
  EXPECT_EQ(n.reserved1[0], 0);
  EXPECT_EQ(n.reserved1[1], 0);
  for (unsigned char b : n.reserved2) EXPECT_EQ(b, 0);
}

TEST(SketraDrawings, EachDrawingGivesItsNodesAndExtents) {
  for (const DrawingCase& c : kDrawings) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Load(Drawing(c.file)), c.result);
    // The count is checked before the walk, so that a wrong count and a cursor that stops early or
    // late fail on different lines.
    ASSERT_EQ(SK_GetNodeLenth(), static_cast<int>(c.nodes.size()));
    const std::vector<DxfNode> nodes = AllNodes();
    ASSERT_EQ(nodes.size(), c.nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "node " << i);
      CheckNode(nodes[i], c.nodes[i]);
      CheckUnreadBytesZero(nodes[i]);
    }
    // The writer's $EXTMIN/$EXTMAX (+-1e20) are not the extents: the points are.
    EXPECT_NEAR(SK_GetXMin(), c.xMin, c.extentTolerance);
    EXPECT_NEAR(SK_GetXMax(), c.xMax, c.extentTolerance);
    EXPECT_NEAR(SK_GetYMin(), c.yMin, c.extentTolerance);
    EXPECT_NEAR(SK_GetYMax(), c.yMax, c.extentTolerance);
    // Every point lies inside the extents.
    for (const DxfNode& n : nodes) {
      // Lines have null arrays, so the type test in the loop condition keeps them from being
      // indexed.
      for (int i = 0; n.type == SK_NODE_POLYLINE && i < n.vertexCount; ++i) {
        // No tolerance here: the extents must be the least and greatest of these very doubles, so
        // even an extreme that is off by rounding has to be inside.
        EXPECT_TRUE(n.xs[i] >= SK_GetXMin() && n.xs[i] <= SK_GetXMax() && n.ys[i] >= SK_GetYMin() &&
                    n.ys[i] <= SK_GetYMax())
            << n.xs[i] << "," << n.ys[i];
      }
    }
  }
}

TEST(SketraDrawings, TheSamplePlateIsARoundedOutlineAndAHole) {
  ASSERT_EQ(Load(std::string(SKETRA_SAMPLES) + "/plate.dxf"), SK_OK);
  const std::vector<DxfNode> nodes = AllNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].type, SK_NODE_POLYLINE);
  EXPECT_EQ(nodes[0].closed, 1);
  // Four straight edges joined by four corner arcs already have 8 end points, so more than 8 means
  // the corners were flattened into further points.
  EXPECT_GT(nodes[0].vertexCount, 8);
  EXPECT_EQ(nodes[0].xs[0], 10.0);
  EXPECT_EQ(nodes[0].ys[0], 0.0);
  EXPECT_EQ(nodes[1].type, SK_NODE_POLYLINE);
  EXPECT_EQ(nodes[1].closed, 1);
  EXPECT_NEAR(SK_GetXMin(), 0.0, kExtreme);
  EXPECT_NEAR(SK_GetXMax(), 120.0, kExtreme);
  EXPECT_NEAR(SK_GetYMin(), 0.0, kExtreme);
  EXPECT_NEAR(SK_GetYMax(), 80.0, kExtreme);
}

// Twice the signed area: positive for a counter-clockwise run of points.
double TurnOf(const DxfNode& n) {
  // Sums the cross product of each pair of neighbours; (1,0) then (0,1) adds 1*1 - 0*0 = 1, a left
  // turn about the origin. The edge from last to first is not added, so for an open run the sum is
  // twice the area swept as seen from the origin. Fewer than two vertices give 0.
  double a = 0.0;
  for (int i = 1; i < n.vertexCount; ++i) a += n.xs[i - 1] * n.ys[i] - n.xs[i] * n.ys[i - 1];
  return a;
}

// Mirroring X reverses the turn, which the end points alone would not prove. The plain arc is
// measured first to show that the sign is positive without the mirror. For the mirrored one even
// the chord from (-15,5) to (-5,15) gives -15*15 - (-5)*5 = -200.
TEST(SketraDrawings, TheMirroredArcTurnsClockwise) {
  ASSERT_EQ(Load(Drawing("arc.dxf")), SK_OK);
  EXPECT_GT(TurnOf(SK_GetCurNodeInfo()), 0.0);
  ASSERT_EQ(Load(Drawing("mirrored_arc.dxf")), SK_OK);
  const DxfNode n = SK_GetCurNodeInfo();
  EXPECT_LT(TurnOf(n), 0.0);
  // Every vertex on the mirrored circle around (-5, 5).
  for (int i = 0; i < n.vertexCount; ++i) EXPECT_NEAR(std::hypot(n.xs[i] + 5, n.ys[i] - 5), 10.0, kExact);
}

TEST(SketraCursor, WalksEveryNodeOnceAndStaysOnTheLast) {
  ASSERT_EQ(Load(Drawing("lines.dxf")), SK_OK);
  EXPECT_EQ(SK_GetCurNodeInfo().x2, 60.0);  // node 0
  // With three nodes there are two moves that succeed; the third finds no next node and returns
  // -1, as does any repeat of it.
  EXPECT_EQ(SK_NodeMoveNext(), 0);
  EXPECT_EQ(SK_NodeMoveNext(), 0);
  EXPECT_EQ(SK_NodeMoveNext(), -1);
  EXPECT_EQ(SK_NodeMoveNext(), -1);
  // Nodes 0 and 1 both end at x = 60 and only the last at x = 10, so this value proves the failed
  // moves did not shift the cursor.
  EXPECT_EQ(SK_GetCurNodeInfo().x2, 10.0);  // still the last
  // A new load starts on node 0 again.
  ASSERT_EQ(Load(Drawing("lines.dxf")), SK_OK);
  EXPECT_EQ(SK_GetCurNodeInfo().x2, 60.0);
}

// Covers two ways to have no nodes: a drawing that loads well but holds nothing the reader turns
// into a node, and a load that fails.
TEST(SketraCursor, NoNodeGivesAZeroedRecord) {
  for (const char* file : {"ellipse.dxf", "garbage.dxf"}) {
    SCOPED_TRACE(file);
    Load(Drawing(file));
    EXPECT_EQ(SK_GetNodeLenth(), 0);
    EXPECT_EQ(SK_NodeMoveNext(), -1);
    const DxfNode n = SK_GetCurNodeInfo();
    const DxfNode zero{};
    // Compares the record byte by byte, so the pointers and reserved fields must be zero too, not
    // just the type.
    EXPECT_EQ(std::memcmp(&n, &zero, sizeof n), 0);
    EXPECT_EQ(SK_GetXMax(), 0.0);
    EXPECT_EQ(SK_GetYMin(), 0.0);
  }
  ASSERT_EQ(Load(Drawing("lines.dxf")), SK_OK);
  // SK_Init alone must drop the loaded drawing, without another load to replace it.
  SK_Init();
  EXPECT_EQ(SK_GetNodeLenth(), 0);
  EXPECT_EQ(SK_GetCurNodeInfo().type, 0);
  EXPECT_EQ(SK_SetOptimizeFg(1), 0);
  EXPECT_EQ(SK_LoadDXFFile(nullptr), SK_ERR_FILE);
}

TEST(SketraCursor, ArraysOutliveFailedAndEmptyLoads) {
  ASSERT_EQ(Load(std::string(SKETRA_SAMPLES) + "/plate.dxf"), SK_OK);
  const DxfNode kept = SK_GetCurNodeInfo();
  // The record holds only pointers, so the values are copied out here to compare with what those
  // pointers show after later loads.
  const std::vector<double> xs(kept.xs, kept.xs + kept.vertexCount);
  // Under ASan a freed array would be reported here.
  for (const char* file : {"garbage.dxf", "ellipse.dxf", "truncated.dxf", "empty.dxf"}) {
    // Load calls SK_Init before it reads the file, so the arrays have to survive that call as well
    // as the load with no nodes.
    Load(Drawing(file));
    for (int i = 0; i < kept.vertexCount; ++i) ASSERT_EQ(kept.xs[i], xs[static_cast<size_t>(i)]) << file;
  }
  // The next drawing with nodes takes over.
  ASSERT_EQ(Load(Drawing("circle.dxf")), SK_OK);
  // From this load on the kept pointers may no longer be read, so the test looks at the new node
  // only.
  EXPECT_NE(SK_GetCurNodeInfo().xs, nullptr);
}

struct TextCase {
  const char* name;
  std::string text;
  int result;
  int nodes;
};

// The body goes right after the section's name, so it must begin with a code line and hold whole
// pairs unless the case is about a broken one.
std::string Entities(const std::string& body) {
  return Dxf({"0", "SECTION", "2", "ENTITIES"}) + body + Dxf({"0", "ENDSEC", "0", "EOF"});
}

const std::string kLine = Dxf({"0", "LINE", "8", "0", "10", "1", "20", "2", "11", "3", "21", "4"});

const std::vector<TextCase>& TextCases() {
  // Some results are easy to misread. A missing EOF is accepted but a missing ENDSEC is
  // SK_ERR_TRUNCATED. "count before data" announces 2000000000 vertices and holds one, so the
  // count must not decide how many are made. "radius too large" reaches 1e308 + 1e308, beyond a
  // double, and is left out without failing the load. "polyline without SEQEND" gives 2 nodes: the
  // LINE ends the polyline and is still read itself. A circle in another plane is dropped while a
  // line is kept.
  static const std::vector<TextCase> cases = {
      {"plain line", Entities(kLine), SK_OK, 1},
      {"CRLF and blanks", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n  1.5 \r\n  0\r\nENDSEC\r\n", SK_OK, 1},
      {"comments first", Dxf({"999", "made by hand", "999", "again"}) + Entities(kLine), SK_OK, 1},
      {"comment inside", Entities(Dxf({"0", "LINE", "999", "x", "10", "1"})), SK_OK, 1},
      {"no EOF", Dxf({"0", "SECTION", "2", "ENTITIES"}) + kLine + Dxf({"0", "ENDSEC"}), SK_OK, 1},
      {"header only", Dxf({"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "1e20", "0", "ENDSEC", "0", "EOF"}),
       SK_OK, 0},
      {"first pair not SECTION", Dxf({"0", "LINE"}) + Entities(kLine), SK_ERR_NOT_DXF, 0},
      {"code not a number", Entities(Dxf({"0", "LINE", "1x", "2"})), SK_ERR_CODE, 0},
      {"blank line inside", Entities(Dxf({"0", "LINE", "", "10", "1"})), SK_ERR_CODE, 0},
      {"code without value", Dxf({"0", "SECTION", "2", "ENTITIES", "0"}), SK_ERR_CODE, 0},
      {"nan", Entities(Dxf({"0", "LINE", "10", "nan"})), SK_ERR_NUMBER, 0},
      {"inf", Entities(Dxf({"0", "LINE", "20", "inf"})), SK_ERR_NUMBER, 0},
      {"out of range", Entities(Dxf({"0", "LINE", "11", "1e999"})), SK_ERR_NUMBER, 0},
      {"comma decimal", Entities(Dxf({"0", "LINE", "11", "1,5"})), SK_ERR_NUMBER, 0},
      {"bad flags", Entities(Dxf({"0", "LWPOLYLINE", "70", "one", "10", "1", "20", "1"})), SK_ERR_NUMBER, 0},
      {"no ENDSEC", Dxf({"0", "SECTION", "2", "ENTITIES"}) + kLine, SK_ERR_TRUNCATED, 0},
      {"header without ENDSEC", Dxf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER"}), SK_ERR_TRUNCATED, 0},
      {"paper space", Entities(Dxf({"0", "LINE", "67", "1", "10", "1"}) + kLine), SK_OK, 1},
      {"other plane", Entities(Dxf({"0", "CIRCLE", "40", "1", "210", "0", "220", "1", "230", "0"})), SK_OK, 0},
      {"line in another plane", Entities(Dxf({"0", "LINE", "210", "1", "220", "0", "230", "0"})), SK_OK, 1},
      {"empty LWPOLYLINE", Entities(Dxf({"0", "LWPOLYLINE", "90", "0", "70", "1"})), SK_OK, 0},
      {"count before data", Entities(Dxf({"0", "LWPOLYLINE", "90", "2000000000", "10", "1", "20", "2"})), SK_OK, 1},
      {"zero radius", Entities(Dxf({"0", "CIRCLE", "40", "0"})), SK_OK, 0},
      {"radius too large", Entities(Dxf({"0", "CIRCLE", "10", "1e308", "40", "1e308"})), SK_OK, 0},
      {"polyface", Entities(Dxf({"0", "POLYLINE", "70", "64", "0", "VERTEX", "10", "1", "0", "SEQEND"})), SK_OK, 0},
      {"3-D polyline", Entities(Dxf({"0", "POLYLINE", "70", "8", "0", "VERTEX", "10", "1", "0", "SEQEND"})), SK_OK, 0},
      {"polyline without SEQEND",
       Entities(Dxf({"0", "POLYLINE", "70", "1", "0", "VERTEX", "10", "1", "0", "VERTEX", "10", "2"}) + kLine), SK_OK,
       2},
      {"stray VERTEX", Entities(Dxf({"0", "VERTEX", "10", "1"})), SK_OK, 0},
      {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22), SK_ERR_BINARY, 0},
      {"nothing", "", SK_ERR_NOT_DXF, 0},
      {"blank lines after the end", Entities(kLine) + "\n\n  \n", SK_OK, 1},
  };
  return cases;
}

TEST(SketraTexts, TableOfFormatEdges) {
  for (const TextCase& c : TextCases()) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; each load starts
    // afresh, so one row's outcome does not carry into the next.
    EXPECT_EQ(LoadText(c.text), c.result) << c.name << ":\n" << c.text;
    EXPECT_EQ(SK_GetNodeLenth(), c.nodes) << c.name << ":\n" << c.text;
  }
}

TEST(SketraTexts, ADrawingTooLargeToHoldIsRefused) {
  // A few bytes make an arc of thousands of vertices: a drawing of many stops at the limit.
  const std::string arc = Dxf({"0", "CIRCLE", "40", "1e6"});
  ASSERT_EQ(LoadText(Entities(arc)), SK_OK);
  // The number of vertices in one circle is measured, not assumed, so the sizes below follow any
  // change in the flattening.
  const size_t perCircle = static_cast<size_t>(SK_GetCurNodeInfo().vertexCount);
  ASSERT_GT(perCircle, 4000u);
  std::string body;
  // The <= adds one circle more than fit whole. If a circle had 5000 vertices and the limit were
  // 12000, the quotient would be 2 and the loop would add 3 circles, 15000 vertices; taking one
  // away leaves 10000, which fits.
  for (size_t i = 0; i <= sketra::kMaxVertices / perCircle; ++i) body += arc;
  EXPECT_EQ(LoadText(Entities(body)), SK_ERR_TOO_LARGE);
  EXPECT_EQ(SK_GetNodeLenth(), 0);
  // One fewer loads.
  body.resize(body.size() - arc.size());
  EXPECT_EQ(LoadText(Entities(body)), SK_OK);
  // A POLYLINE the section's end closes (no SEQEND) is held to the same limit: its two
  // half circles do not fit in what is left, so the load fails rather than drop it silently.
  const std::string polyline = Dxf({"0", "POLYLINE", "70", "1", "0", "VERTEX", "10", "0", "20", "0", "42", "1",
                                    "0", "VERTEX", "10", "2e6", "20", "0", "42", "1"});
  EXPECT_EQ(LoadText(Entities(body + polyline)), SK_ERR_TOO_LARGE);
  EXPECT_EQ(SK_GetNodeLenth(), 0);
  // Loaded alone the same polyline is accepted, which shows that the refusal above came from the
  // total and not from the entity. A bulge of 1 over a chord of 2e6 is a half circle of radius
  // 1e6, so the two together match one of the circles in size.
  EXPECT_EQ(LoadText(Entities(polyline)), SK_OK);
  EXPECT_GT(SK_GetCurNodeInfo().vertexCount, 4000);
}

TEST(SketraTexts, ThePolylineFlagsAndVerticesAreRead) {
  ASSERT_EQ(LoadText(Entities(Dxf({"0", "POLYLINE", "70", "1", "0", "VERTEX", "10", "1", "20", "1", "0", "VERTEX",
                                   "10", "9", "20", "9", "70", "16", "0", "VERTEX", "10", "4", "20", "0", "0",
                                   "SEQEND"}))),
            SK_OK);
  const DxfNode n = SK_GetCurNodeInfo();
  EXPECT_EQ(n.closed, 1);
  ASSERT_EQ(n.vertexCount, 2);  // the spline frame point is left out
  EXPECT_EQ(n.xs[1], 4.0);
  // Flag value 128 does not contain bit 1, so the polyline must stay open: closed depends on that
  // bit and not on the flags being nonzero. The "+3" checks that a leading plus sign is accepted
  // in a coordinate.
  ASSERT_EQ(LoadText(Entities(Dxf({"0", "LWPOLYLINE", "70", "128", "10", "1", "20", "-2", "10", "+3", "20", "4"}))),
            SK_OK);
  EXPECT_EQ(SK_GetCurNodeInfo().closed, 0);
  EXPECT_EQ(SK_GetCurNodeInfo().xs[1], 3.0);
  EXPECT_EQ(SK_GetYMin(), -2.0);
}

}  // namespace
