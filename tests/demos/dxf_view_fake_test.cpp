// The DXF view and its mapper against the recording fake, with the real Sketra reading the
// drawings: the mapping, the moves a start sends, refused and failed loads, the drawing's pixels,
// the dot, and the state a view switch keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "draw_mapper.h"
#include "dxf_view.h"
#include "fake/fake_recorder.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "support/scripted_ui.h"
#include "support/view_in_frame.h"
#include "ui/gdi_canvas.h"

namespace {

using kvttest::Click;
using kvttest::CScriptedUi;
using kvttest::Ctl;
using Calls = std::vector<std::string>;

std::string Drawing(const char* name) { return std::string(SKETRA_DRAWINGS) + "/" + name; }

// A DXF file in the scratch folder holding the given ENTITIES pairs.
std::string WriteDxf(const std::string& name, const std::string& entities) {
  // Without KVT_TEST_SCRATCH the files go under the current directory, so the tests also run by
  // hand. Each file is overwritten on the next run.
  const char* scratch = std::getenv("KVT_TEST_SCRATCH");
  const std::filesystem::path dir = std::filesystem::path(scratch ? scratch : ".") / "dxf_view";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the view opens it.
  std::ofstream(path) << "0\nSECTION\n2\nENTITIES\n" << entities << "0\nENDSEC\n0\nEOF\n";
  return path;
}

// Coordinates are passed as text so that the file holds exactly the decimals a test names, which
// matters for values such as 0.005 that sit on a rounding edge. The flag under code 70 is 1 for a
// closed polyline, and the closing edge is not written as a vertex.
std::string LwPolyline(std::initializer_list<std::pair<const char*, const char*>> vertices, bool closed) {
  std::string s = std::string("0\nLWPOLYLINE\n70\n") + (closed ? "1" : "0") + "\n";
  for (const auto& [x, y] : vertices) s += std::string("10\n") + x + "\n20\n" + y + "\n";
  return s;
}

// The view in a main window, as the frame shows it, with a scripted desktop.
struct ViewRun {
  explicit ViewRun(CParvix7Doc& d) : doc(d) {
    kvttest::QtApp();
    // Drops calls, answers and hooks of an earlier test, since the fake's state is shared by the
    // whole process.
    kvtfake::Reset();
    // Cleared so that a later check of this global shows that it was set during this run.
    theDocument = nullptr;
    frame = std::make_unique<QMainWindow>();
    frame->resize(800, 600);
    view = new CDxfView(doc, frame.get());
    kvttest::ShowInFrame(*frame, view, kDxfTimer);
  }
  // Queues the path as the answer to the file dialog, then presses the button. The result is true
  // when no message box is on record, and messages pile up, so after a refusal a test has to clear
  // ui.messages before the next Open can return true.
  bool Open(const std::string& path) {
    ui.files.push_back(QString::fromStdString(path));
    Click(Ctl(view, IDC_DXF_OPEN));
    QApplication::processEvents();
    return ui.messages.empty();
  }
  void SetText(int id, const QString& text) { static_cast<QLineEdit*>(Ctl(view, id))->setText(text); }
  // The log is cleared just before the click, so the result holds what this one start sent and
  // nothing from opening a file or an earlier timer tick.
  Calls StartCalls() {
    kvtfake::ClearCalls();
    Click(Ctl(view, IDC_DXF_START));
    return kvtfake::Calls();
  }
  // Only the moves of a start.
  Calls Moves() {
    Calls out;
    for (const std::string& c : StartCalls()) {
      if (c.rfind("con_line2(", 0) == 0) out.push_back(c);
    }
    return out;
  }
  CParvix7Doc& doc;
  CScriptedUi ui;
  std::unique_ptr<QMainWindow> frame;
  CDxfView* view;
};

// Takes view coordinates as the mapper gives them. They are truncated first and then shifted by
// the frame's corner, because the canvas counts from its own top left: 257.616 with a frame left
// of 201 is canvas pixel 56. The mask drops the alpha byte.
QRgb Pixel(CDxfView* v, double px, double py) {
  const QRect f = v->frameRect;
  return v->Canvas()->Image().pixel(static_cast<int>(px) - f.left(), static_cast<int>(py) - f.top()) & 0xffffff;
}

// ---- mapper ----

struct MapCase {
  const char* name;
  double xMin, xMax, yMin, yMax;
  double scale;
  double x, y, pixelX, pixelY;  // a point and where it maps
};

// Frame 201,46 .. 639,371: 408 by 295 pixels inside the margins.
const MapCase kMapCases[] = {
    {"wide", 0, 100, 0, 10, 4.08, 100, 10, 624, 315.2},
    {"tall", 0, 10, 0, 100, 2.95, 10, 100, 245.5, 61},
    {"no width", 5, 5, 0, 10, 29.5, 5, 10, 216, 61},
    {"no height", 0, 10, 3, 3, 40.8, 10, 3, 624, 356},
    {"a point", 2, 2, -1, -1, 1.0, 3, 0, 217, 355},
    {"minimum at +15", 15, 115, 15, 115, 2.95, 15, 15, 216, 356},
    {"minimum at -15", -15, 85, -15, 85, 2.95, 85, 85, 511, 61},
    {"tie takes fy", 0, 408, 0, 295, 1.0, 408, 295, 624, 61},
};

TEST(DrawMapper, TableOfExtents) {
  for (const MapCase& c : kMapCases) {
    SCOPED_TRACE(c.name);
    CDrawMapper m;
    m.Reset();
    m.SetFrame(201, 46, 639, 371);
    m.SetExtents(c.xMin, c.xMax, c.yMin, c.yMax);
    double px = 0, py = 0, s = 0;
    // The minimum corner is checked for every case, since it has to land on the same pixel
    // whatever the scale or the sign of the extents.
    m.MapPoint(c.xMin, c.yMin, px, py, s);
    EXPECT_NEAR(s, c.scale, 1e-9);
    EXPECT_NEAR(px, 216, 1e-9) << "xMin lies 15 pixels right of the frame's left";
    EXPECT_NEAR(py, 356, 1e-9) << "yMin lies 15 pixels above the frame's bottom";
    m.MapPoint(c.x, c.y, px, py, s);
    EXPECT_NEAR(px, c.pixelX, 1e-9);
    EXPECT_NEAR(py, c.pixelY, 1e-9);
  }
}

TEST(DrawMapper, PixelsAreTruncatedAndSaturate) {
  kvttest::QtApp();
  ui::CGdiCanvas canvas;
  canvas.resize(438, 325);
  CDrawMapper m;
  m.Reset();
  // The point is the canvas's corner in view coordinates. It is subtracted from mapped pixels, so
  // y = 0 at pixel 356 becomes 310 on the canvas.
  m.SetDC(&canvas, QPoint(201, 46));
  m.SetFrame(201, 46, 639, 371);
  m.SetExtents(0, 100, 0, 10);  // scale 4.08
  // x = 10.2 maps to 257.616: pixel 257, that is 56 on the canvas.
  m.MoveTo(10.2f, 0.0f);
  EXPECT_FLOAT_EQ(m.lastPixelX, 257.616f);
  EXPECT_EQ(canvas.Position(), QPoint(56, 310));
  // Far outside: the pixels saturate instead of overflowing.
  m.MoveTo(3e38f, -3e38f);
  EXPECT_EQ(canvas.Position(), QPoint(kPixelLimit, kPixelLimit));
  m.LineTo(-3e38f, 3e38f, Qt::blue);
  EXPECT_EQ(canvas.Position(), QPoint(-kPixelLimit, -kPixelLimit));
  // Not a number has no place between the limits, so it needs its own result, 0, instead of an
  // undefined conversion to int.
  m.MoveTo(NAN, 0.0f);
  EXPECT_EQ(canvas.Position().x(), 0);
  EXPECT_EQ(SaturatingFloat(1e300), std::numeric_limits<float>::max());
  EXPECT_EQ(SaturatingFloat(-1e300), -std::numeric_limits<float>::max());
}

// ---- view ----

TEST(DxfView, TheFirstLineStartsWithAMoveToItsStart) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  // Moves are relative and in pulses. Each of the three lines gives a move to its start and one to
  // its end, hence six. The lines join up, so the moves to a start are all zero, and the last one
  // returns to where the first began. Speeds and accelerations are the document's defaults times
  // 100 pulses.
  EXPECT_EQ(run.StartCalls(), (Calls{"check_done(0)", "set_abs_pos(1,0)", "set_abs_pos(2,0)", "open_list()",
                                      "start_lookahead()", "c_set_max_accel(6000)",
                                      "c_set_vector_profile(1000,20000,20000)", "con_line2(1,0,2,0)",
                                      "con_line2(1,5000,2,0)", "con_line2(1,0,2,0)", "con_line2(1,0,2,2500)",
                                      "con_line2(1,0,2,0)", "con_line2(1,-5000,2,-2500)", "end_lookahead()",
                                      "close_list()"}));
  EXPECT_EQ(theDocument, &doc);
}

struct PreambleCase {
  const char* low;
  const char* high;
  const char* accel;
  const char* corner;
  const char* pulses;
  bool batch;
  Calls preamble;  // between set_abs_pos and the first move
};

// Every value typed in is multiplied by the pulses per mm: 1.5 * 1000 = 1500 for the low speed, 40
// * 1000 = 40000 for the corner acceleration. Batch mode sends only the high speed, 12.5 * 8 =
// 100. The acceleration of 300000 is expected as 3e+05 because the fake logs the shortest text of
// a number, while 20000 is no longer than 2e+04 and stays as it is.
TEST(DxfView, ScaledPreambles) {
  const PreambleCase cases[] = {
      {"10", "200", "200", "60", "100", false,
       {"open_list()", "start_lookahead()", "c_set_max_accel(6000)", "c_set_vector_profile(1000,20000,20000)"}},
      {"1.5", "25", "300", "40", "1000", false,
       {"open_list()", "start_lookahead()", "c_set_max_accel(40000)", "c_set_vector_profile(1500,25000,3e+05)"}},
      {"10", "200", "200", "60", "100", true, {"open_list()", "set_vector_conspeed(20000)"}},
      {"10", "12.5", "200", "60", "8", true, {"open_list()", "set_vector_conspeed(100)"}},
  };
  for (const PreambleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pulses << " p/mm, high " << c.high << (c.batch ? " batch" : " lookahead"));
    CParvix7Doc doc;
    ViewRun run(doc);
    ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
    run.SetText(IDC_DXF_LOW_SPEED, c.low);
    run.SetText(IDC_DXF_HIGH_SPEED, c.high);
    run.SetText(IDC_DXF_ACCEL, c.accel);
    run.SetText(IDC_DXF_CORNER_ACCEL, c.corner);
    run.SetText(IDC_DXF_PULSES, c.pulses);
    Click(Ctl(run.view, c.batch ? IDC_DXF_BATCH : IDC_DXF_LOOKAHEAD));
    const Calls calls = run.StartCalls();
    // Guards the iterators below. The first three calls are check_done and the two set_abs_pos,
    // the same in both modes.
    ASSERT_GE(calls.size(), 3 + c.preamble.size());
    EXPECT_EQ(Calls(calls.begin() + 3, calls.begin() + 3 + static_cast<long>(c.preamble.size())), c.preamble);
    EXPECT_EQ(calls.back(), "close_list()");
    // Compares two truths: end_lookahead has to be there in lookahead mode and has to be missing
    // in batch mode.
    EXPECT_EQ(calls[calls.size() - 2] == "end_lookahead()", !c.batch);
  }
}

TEST(DxfView, EachMoveIsRoundedOnItsOwn) {
  CParvix7Doc doc;
  ViewRun run(doc);
  // +-0.005 units at 100 p/mm round away from zero; two moves of 0.004 give 0 each.
  ASSERT_TRUE(run.Open(WriteDxf("rounding.dxf",
                                LwPolyline({{"0", "0"}, {"0.005", "-0.005"}, {"0.009", "-0.005"}, {"0.013", "-0.005"}},
                                           false))));
  // The steps of 0.004 are 0.4 pulses each and round to 0 one by one, although both together, 0.8,
  // would round to 1.
  EXPECT_EQ(run.Moves(), (Calls{"con_line2(1,0,2,0)", "con_line2(1,1,2,-1)", "con_line2(1,0,2,0)",
                                "con_line2(1,0,2,0)"}));
}

TEST(DxfView, AClosedPolylineSendsOneMoveMore) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lwpolyline_open.dxf")));
  EXPECT_EQ(run.Moves(), (Calls{"con_line2(1,0,2,0)", "con_line2(1,1000,2,0)", "con_line2(1,0,2,500)",
                                "con_line2(1,-1000,2,300)"}));
  ASSERT_TRUE(run.Open(WriteDxf("square.dxf", LwPolyline({{"1", "1"}, {"2", "1"}, {"2", "2"}, {"1", "2"}}, true))));
  // Four vertices give five moves, the last one back from (1, 2) to (1, 1). The first move is zero
  // although the square starts at (1, 1), because the run counts from the drawing's first point.
  EXPECT_EQ(run.Moves(), (Calls{"con_line2(1,0,2,0)", "con_line2(1,100,2,0)", "con_line2(1,0,2,100)",
                                "con_line2(1,-100,2,0)", "con_line2(1,0,2,-100)"}));
}

TEST(DxfView, OtherExtensionsAreRefused) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  const QString path = run.view->pathEdit->text();
  // Kept as the program has it: the extension check is case-sensitive.
  for (const char* name : {"part.DXF", "part.txt", "part"}) {
    SCOPED_TRACE(name);
    run.ui.messages.clear();
    // The file is written with valid contents each time, so only its name can be the reason for
    // the refusal.
    EXPECT_FALSE(run.Open(WriteDxf(name, "")));
    ASSERT_EQ(run.ui.messages.size(), 1u);
    EXPECT_EQ(run.ui.messages[0].text, QString::fromUtf8("非DXF文件! 请重新选择文件!"));
    EXPECT_EQ(run.ui.messages[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(run.view->pathEdit->text(), path);
    EXPECT_EQ(run.view->nodeCount, 3);
  }
  // Cancelled: nothing at all.
  run.ui.messages.clear();
  // No path is queued for this click, which stands for a cancelled dialog.
  Click(Ctl(run.view, IDC_DXF_OPEN));
  EXPECT_TRUE(run.ui.messages.empty());
  EXPECT_EQ(run.view->pathEdit->text(), path);
}

TEST(DxfView, BluePixelsAtTheMappedPoints) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  // Draws at once instead of waiting for a paint event, so that the mapper and the canvas both
  // belong to the drawing just loaded.
  run.view->OnDraw();
  const QRgb blue = 0x0000ff;
  for (const DxfNode& n : run.view->nodes) {
    double px, py, s;
    run.view->mapper.MapPoint(n.x1, n.y1, px, py, s);
    EXPECT_EQ(Pixel(run.view, px, py), blue) << n.x1 << "," << n.y1;
    run.view->mapper.MapPoint(n.x2, n.y2, px, py, s);
    EXPECT_EQ(Pixel(run.view, px, py), blue) << n.x2 << "," << n.y2;
    // Only horizontal and vertical lines are checked in the middle. On a slanted line the pixel
    // chosen there can be a neighbour of the truncated point.
    if (n.x1 != n.x2 && n.y1 != n.y2) continue;
    run.view->mapper.MapPoint((n.x1 + n.x2) / 2, (n.y1 + n.y2) / 2, px, py, s);
    EXPECT_EQ(Pixel(run.view, px, py), blue) << "middle of " << n.x1 << "," << n.y1;
  }
  // The frame is black, the rest white.
  EXPECT_EQ(run.view->Canvas()->Image().pixel(0, 0) & 0xffffff, 0u);
  // Pixel (5, 5) lies inside the margin of 15, where no line of the drawing can reach.
  EXPECT_EQ(run.view->Canvas()->Image().pixel(5, 5) & 0xffffff, 0xffffffu);
}

TEST(DxfView, AFailedOrEmptyLoadKeepsTheDrawing) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lwpolyline_closed_bulge.dxf")));
  run.view->OnDraw();
  // A copy that later drawing leaves alone: QImage shares its data only until one side is changed.
  const QImage before = run.view->Canvas()->Image();
  EXPECT_FALSE(run.Open(Drawing("garbage.dxf")));
  ASSERT_EQ(run.ui.messages.size(), 1u);
  EXPECT_EQ(run.ui.messages[0].text, QString::fromUtf8("加载文件错误!"));
  // Kept as the program has it: the path edit already shows the refused file.
  EXPECT_EQ(run.view->pathEdit->text(), QString::fromStdString(Drawing("garbage.dxf")));
  run.ui.messages.clear();
  EXPECT_TRUE(run.Open(Drawing("ellipse.dxf")));  // loads, with nothing to deliver
  EXPECT_EQ(run.view->nodeCount, 1);
  EXPECT_EQ(doc.nodes.size(), 1u);
  // The old arrays are still there to draw and run (ASan would see a freed one).
  run.view->OnDraw();
  EXPECT_EQ(run.view->Canvas()->Image(), before);
  // The closed polyline sends one move for each vertex and one to close it, so this shows that the
  // vertices of the first file are still readable.
  EXPECT_EQ(run.Moves().size(), static_cast<size_t>(run.view->nodes[0].vertexCount) + 1);
}

// Counts the paint events a widget receives.
class CPaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    // Returning false passes the event on, so the view still paints while it is being counted.
    return false;
  }
};

TEST(DxfView, DrawingDoesNotRepaintTheViewAgain) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  CPaintCounter counter;
  run.view->installEventFilter(&counter);
  run.view->update();
  // Gives the event loop at least 100 ms in small steps. A drawing that asked for a new paint of
  // the view would raise the count in turn after turn.
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QTest::qWait(5);
  }
  // One paint for the update; the drawing's own updates of the canvas repaint only the canvas.
  EXPECT_LE(counter.paints, 2);
  run.view->removeEventFilter(&counter);
}

TEST(DxfView, EmptyPolylinesAreSkipped) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  DxfNode empty{};
  empty.type = SK_NODE_POLYLINE;
  // The node list and nodeCount are separate, so the test has to raise the count by hand whenever
  // it inserts a node. The zeroed node has no vertices and must add no move to the six of the
  // three lines.
  run.view->nodes.insert(run.view->nodes.begin() + 1, empty);
  run.view->nodeCount = 4;
  run.view->OnDraw();
  EXPECT_EQ(run.Moves().size(), 6u);
  // First in the drawing, it gives no start point: the last run's values stay.
  run.view->nodes.insert(run.view->nodes.begin(), empty);
  run.view->nodeCount = 5;
  // Set by hand to make the kept values visible. The first line starts at (10, 20), so the first
  // move is (10 - 60) * 100 = -5000 in x and nothing in y.
  run.view->lastX = 60;
  run.view->lastY = 20;
  EXPECT_EQ(run.Moves().front(), "con_line2(1,-5000,2,0)");
}

// Positions the fake reports for axes 1 and 2.
void FakePositions(double p1, double p2) {
  kvtfake::SetHook("get_abs_pos", [p1, p2](const std::string& call) {
    kvtfake::SetOut("get_abs_pos", 2, call.rfind("get_abs_pos(1,", 0) == 0 ? p1 : p2);
  });
}

// Pixels that differ between two images, and whether each is the other inverted.
int InvertedPixels(const QImage& a, const QImage& b, QRect* where) {
  int n = 0;
  QRect r;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y) & 0xffffff, pb = b.pixel(x, y) & 0xffffff;
      if (pa == pb) continue;
      EXPECT_EQ(pa, ~pb & 0xffffff) << x << "," << y;
      r |= QRect(x, y, 1, 1);
      ++n;
    }
  }
  if (where) *where = r;
  return n;
}

TEST(DxfView, TheDotInvertsAndFollowsThePositions) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  run.view->OnDraw();
  // Taken before the start, so it holds the drawing without a dot, and every later difference from
  // it is the dot.
  const QImage plain = run.view->Canvas()->Image();
  run.StartCalls();
  const QPoint origin = run.view->frameRect.topLeft();
  // The ellipse from (x - 3, y - 3) to (x + 3, y + 3), its outline one pixel wide.
  auto dotArea = [&](double x, double y) {
    return QRect(QPoint(static_cast<int>(x - 3), static_cast<int>(y - 3)), QSize(7, 7)).translated(-origin);
  };
  QRect dot, atStart;
  ASSERT_TRUE(run.view->DotShown(&dot));
  EXPECT_EQ(dot.topLeft(), QPoint(static_cast<int>(run.view->originX - 3), static_cast<int>(run.view->originY - 3)));
  EXPECT_GT(InvertedPixels(plain, run.view->Canvas()->Image(), &atStart), 20);
  EXPECT_TRUE(dotArea(run.view->originX, run.view->originY).contains(atStart)) << "outside the dot";
  // A repaint shows the dot again, with no ghost.
  run.view->OnDraw();
  QRect changed;
  InvertedPixels(plain, run.view->Canvas()->Image(), &changed);
  EXPECT_EQ(changed, atStart);
  // The axes at 2500, 1000 pulses (25, 10 units): the dot moves by the drawing's scale.
  FakePositions(2500, 1000);
  ASSERT_TRUE(run.view->TickTimer(kDxfTimer));
  EXPECT_EQ(static_cast<QLineEdit*>(Ctl(run.view, IDC_DXF_X_POS))->text(), QStringLiteral("2500"));
  EXPECT_EQ(static_cast<QLineEdit*>(Ctl(run.view, IDC_DXF_Y_POS))->text(), QStringLiteral("1000"));
  const double s = run.view->scale;
  EXPECT_DOUBLE_EQ(run.view->dotX, run.view->originX + 25 * s);
  // Subtracted, because the drawing's y grows upwards and the pixels' y downwards.
  EXPECT_DOUBLE_EQ(run.view->dotY, run.view->originY - 10 * s);
  EXPECT_GT(InvertedPixels(plain, run.view->Canvas()->Image(), &changed), 20);
  EXPECT_TRUE(dotArea(run.view->dotX, run.view->dotY).contains(changed)) << "the old dot left pixels behind";
  // The same positions again change nothing; back at 0, 0 the dot is back at the start.
  const QImage moved = run.view->Canvas()->Image();
  // A tick with unchanged positions must not invert the dot a second time, which would erase it.
  run.view->TickTimer(kDxfTimer);
  EXPECT_EQ(run.view->Canvas()->Image(), moved);
  FakePositions(0, 0);
  run.view->TickTimer(kDxfTimer);
  InvertedPixels(plain, run.view->Canvas()->Image(), &changed);
  EXPECT_EQ(changed, atStart);
  // A second start shows one dot, at the start point.
  FakePositions(2500, 1000);
  run.view->TickTimer(kDxfTimer);
  // The dot stands away from the start here, so the start has to remove it there before showing
  // the new one.
  run.StartCalls();
  InvertedPixels(plain, run.view->Canvas()->Image(), &changed);
  EXPECT_EQ(changed, atStart);
}

TEST(DxfView, AFarAwayDotAndDrawingStayWithinPixels) {
  CParvix7Doc doc;
  ViewRun run(doc);
  // Extents of 1e-300 give a scale of about 3e302: positions of 1e300 pulses put the dot at
  // infinite pixels, which saturate.
  ASSERT_TRUE(run.Open(WriteDxf("tiny.dxf", "0\nLINE\n10\n0\n20\n0\n11\n1e-300\n21\n1e-300\n")));
  run.view->OnDraw();
  run.StartCalls();
  FakePositions(-1e300, 1e300);
  run.view->TickTimer(kDxfTimer);
  QRect dot;
  ASSERT_TRUE(run.view->DotShown(&dot));
  // x goes to minus infinity directly. y does so because the positive position is subtracted from
  // the origin, so both edges end at the negative limit.
  EXPECT_EQ(dot.left(), -kPixelLimit);
  EXPECT_EQ(dot.top(), -kPixelLimit);
  run.view->OnDraw();
}

TEST(DxfView, NoPulseEquivalentLeavesTheDotStill) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  run.SetText(IDC_DXF_PULSES, "0");
  const Calls moves = run.Moves();
  // With 0 pulses every distance is multiplied to nothing, yet the moves are still sent.
  for (const std::string& m : moves) EXPECT_EQ(m, "con_line2(1,0,2,0)");
  const double x = run.view->dotX;
  const QImage before = run.view->Canvas()->Image();
  // Turning pulses back into units would divide 100 by 0 here, so the tick has to leave the dot
  // where the start put it.
  FakePositions(100, 100);
  run.view->TickTimer(kDxfTimer);
  EXPECT_EQ(run.view->dotX, x);
  EXPECT_EQ(run.view->Canvas()->Image(), before);
}

TEST(DxfView, StartDuringARunDoesNothing) {
  CParvix7Doc doc;
  ViewRun run(doc);
  ASSERT_TRUE(run.Open(Drawing("lines.dxf")));
  kvtfake::SetResult("check_done", 1);
  // A nonzero answer ends the start after the query: the positions are not zeroed and no list is
  // opened, since that would disturb the one still running.
  EXPECT_EQ(run.StartCalls(), (Calls{"check_done(0)"}));
  EXPECT_EQ(run.frame->statusBar()->currentMessage(), QString::fromUtf8(kMsgListRunning));
  kvtfake::SetResult("check_done", 0);
  EXPECT_EQ(run.Moves().size(), 6u);
}

TEST(DxfView, PauseResumeAndStop) {
  CParvix7Doc doc;
  ViewRun run(doc);
  kvtfake::ClearCalls();
  Click(Ctl(run.view, IDC_DXF_PAUSE));
  Click(Ctl(run.view, IDC_DXF_RESUME));
  Click(Ctl(run.view, IDC_DXF_STOP));
  EXPECT_EQ(kvtfake::Calls(), (Calls{"move_pause_list()", "move_resume_list()", "sudden_stop_list()"}));
  // No drawing: a start sends nothing.
  EXPECT_TRUE(run.StartCalls().empty());
}

TEST(DxfView, TheStateSurvivesAViewSwitch) {
  CParvix7Doc doc;
  QImage drawn;
  QString path;
  {
    ViewRun run(doc);
    // The document's defaults.
    EXPECT_EQ(static_cast<QLineEdit*>(Ctl(run.view, IDC_DXF_HIGH_SPEED))->text(), QStringLiteral("200"));
    EXPECT_TRUE(static_cast<QRadioButton*>(Ctl(run.view, IDC_DXF_LOOKAHEAD))->isChecked());
    ASSERT_TRUE(run.Open(Drawing("lwpolyline_closed_bulge.dxf")));
    run.SetText(IDC_DXF_HIGH_SPEED, "150");
    Click(Ctl(run.view, IDC_DXF_BATCH));
    run.StartCalls();
    run.view->OnDraw();
    // Taken after a start, so the image includes the dot, and the comparison below covers its
    // position too.
    drawn = run.view->Canvas()->Image();
    path = run.view->pathEdit->text();
  }
  ViewRun again(doc);
  EXPECT_EQ(again.view->pathEdit->text(), path);
  EXPECT_EQ(static_cast<QLineEdit*>(Ctl(again.view, IDC_DXF_HIGH_SPEED))->text(), QStringLiteral("150"));
  EXPECT_TRUE(static_cast<QRadioButton*>(Ctl(again.view, IDC_DXF_BATCH))->isChecked());
  EXPECT_EQ(again.view->nodeCount, 1);
  again.view->OnDraw();
  EXPECT_EQ(again.view->Canvas()->Image(), drawn) << "drawing or dot differ";
  EXPECT_TRUE(again.view->TimerActive(kDxfTimer));
}

}  // namespace
