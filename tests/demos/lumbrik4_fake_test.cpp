// Lumbrik4 against the recording fake: what Start sends in each example and mode, the example
// text, the outline's pixels and the trace's mapping of positions, negative ones included.
#include <gtest/gtest.h>

#include <cmath>

#include <QListWidget>

#include "lumbrik4_dlg.h"
#include "lumbrik4_examples.h"
#include "support/dialog_on_fake.h"
#include "ui/gdi_canvas.h"

namespace {

using namespace lumbrik4;
using kvttest::Calls;

// The moves are relative and add up to zero on both axes, so the pen ends where it began. The
// first two lead from (0,0) over (10000,0) to (1910,-5877).
const Calls kStarLines{"con_line2(1,10000,2,0)",    "con_line2(1,-8090,2,-5877)", "con_line2(1,3090,2,-9510)",
                       "con_line2(1,-8090,2,5877)", "con_line2(1,-8090,2,-5877)", "con_line2(1,3090,2,9510)",
                       "con_line2(1,-8090,2,5877)", "con_line2(1,10000,2,0)",     "con_line2(1,3090,2,9510)",
                       "con_line2(1,3090,2,-9510)"};
// An arc's centre is relative to its start, and a half turn ends at twice that offset. The first
// arc starts at (-40000,0), has its centre 20000 below and ends at (-40000,-40000). Lines and arcs
// together return to (0,0).
const Calls kFigureMoves{"con_line2(1,-40000,2,0)",       "arc_center(1,2,0,-20000,-180)", "con_line2(1,40000,2,0)",
                         "con_line2(1,0,2,-40000)",       "arc_center(1,2,20000,0,-180)",  "con_line2(1,0,2,40000)",
                         "con_line2(1,40000,2,0)",        "arc_center(1,2,0,20000,-180)",  "con_line2(1,-40000,2,0)",
                         "con_line2(1,0,2,40000)",        "arc_center(1,2,-20000,0,-180)", "con_line2(1,0,2,-40000)"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Press returns the library calls made by that one click, so each expectation below starts from an
// empty log.
class Lumbrik4Dialog : public kvttest::CDialogOnFake<CLumbrik4Dlg> {
 protected:
  // QImage::pixel carries alpha in its top byte; the mask leaves a plain colour to compare with.
  QRgb Pixel(QPoint p) const { return dlg->Canvas()->Image().pixel(p) & 0xffffff; }
};

TEST_F(Lumbrik4Dialog, StartSendsEachExampleInEachMode) {
  // The query must come first, since Start may touch nothing while a list plays. All four axes are
  // reset although the moves use only 1 and 2, and this happens before the list is opened.
  const Calls head{"check_done(0)", "reset_pos(1)", "reset_pos(2)", "reset_pos(3)", "reset_pos(4)", "open_list()"};
  const Calls speeds{"set_maxspeed(1,20000)", "set_maxspeed(2,20000)"};
  // Look-ahead sends these two in place of the set_vector_conspeed of batch mode, and they are the
  // same for both examples.
  const Calls contour{"c_set_max_accel(5000)", "c_set_vector_profile(1000,10000,1000)"};
  const struct {
    int exampleId, modeId;
    Calls calls;
  } rows[] = {
      {IDC_EXAMPLE1, IDC_BATCH, Join({head, speeds, {"set_vector_conspeed(2000)"}, kStarLines, {"close_list()"}})},
      {IDC_EXAMPLE2, IDC_BATCH, Join({head, speeds, {"set_vector_conspeed(20000)"}, kFigureMoves, {"close_list()"}})},
      {IDC_EXAMPLE1, IDC_LOOKAHEAD,
       Join({head, {"start_lookahead()"}, speeds, contour, kStarLines, {"end_lookahead()", "close_list()"}})},
      {IDC_EXAMPLE2, IDC_LOOKAHEAD,
       Join({head, {"start_lookahead()"}, speeds, contour, kFigureMoves, {"end_lookahead()", "close_list()"}})},
  };
  // The rows share one dialog. The fake answers 0 to check_done, so every Start finds the previous
  // list finished.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.exampleId << " " << row.modeId);
    Press(row.exampleId);
    Press(row.modeId);
    EXPECT_EQ(Press(IDC_START), row.calls);
    EXPECT_EQ(dlg->traceReset, 1);
    EXPECT_EQ(dlg->traceStart, 1);
  }
}

TEST_F(Lumbrik4Dialog, StartWhileAListPlaysSendsNothing) {
  // Any list still active makes check_done answer other than 0. Start then ends after the query:
  // no reset, no open_list, and the trace is not started.
  kvtfake::SetResult("check_done", 1);
  EXPECT_EQ(Press(IDC_START), Calls{"check_done(0)"});
  EXPECT_EQ(dlg->traceStart, 0);
}

TEST_F(Lumbrik4Dialog, ListButtons) {
  const struct {
    int id;
    const char* call;
  } rows[] = {{IDC_SUDDEN_STOP, "sudden_stop_list()"},
              {IDC_DECEL_STOP, "decel_stop_list()"},
              {IDC_PAUSE, "move_pause_list()"},
              {IDC_RESUME, "move_resume_list()"}};
  // Each button sends its one call without first asking whether a list is playing.
  for (const auto& row : rows) EXPECT_EQ(Press(row.id), Calls{row.call});
}

std::vector<std::string> ListText(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

TEST_F(Lumbrik4Dialog, ExampleTextForEachExampleAndModeRefilledOnEveryTick) {
  // The text shown is held to literals of its own, not built from kStarLines or kFigureMoves,
  // which describe the calls sent.
  const Calls star{"con_line2(1,10000,2,0);",    "con_line2(1,-8090,2,-5877);", "con_line2(1,3090,2,-9510);",
                   "con_line2(1,-8090,2,5877);", "con_line2(1,-8090,2,-5877);", "con_line2(1,3090,2,9510);",
                   "con_line2(1,-8090,2,5877);", "con_line2(1,10000,2,0);",     "con_line2(1,3090,2,9510);",
                   "con_line2(1,3090,2,-9510);"};
  const Calls figure{"con_line2(1,-40000,2,0);", "arc_center(1,2,0,-10000,180)", "con_line2(1,40000,2,0);",
                     "con_line2(1,0,2,-40000);", "arc_center(1,2,10000,0,180)",  "con_line2(1,0,2,40000);",
                     "con_line2(1,40000,2,0);",  "arc_center(1,2,0,10000,180)",  "con_line2(1,-40000,2,0);",
                     "con_line2(1,0,2,40000);",  "arc_center(1,2,-10000,0,180)", "con_line2(1,0,2,-40000);"};
  const Calls batchHead{"open_list();", "set_maxspeed(1,20000);", "set_maxspeed(2,20000);",
                        "set_vector_conspeed(20000);"};
  const Calls lookHead{"open_list();",           "start_lookahead();",     "set_maxspeed(1,20000);",
                       "set_maxspeed(2,20000);", "c_set_max_accel(5000);", "c_set_vector_profile(1000,10000,1000);"};
  const struct {
    int exampleId, modeId;
    Calls text;
  } rows[] = {
      {IDC_EXAMPLE1, IDC_BATCH, Join({batchHead, star, {"close_list();"}})},
      {IDC_EXAMPLE1, IDC_LOOKAHEAD, Join({lookHead, star, {"end_lookahead();", "close_list();"}})},
      {IDC_EXAMPLE2, IDC_BATCH, Join({batchHead, figure, {"close_list();"}})},
      {IDC_EXAMPLE2, IDC_LOOKAHEAD, Join({lookHead, figure, {"end_lookahead();", "close_list();"}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.exampleId << " " << row.modeId);
    Press(row.exampleId);
    Press(row.modeId);
    // The text is checked after a tick because the timer fills the list.
    ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
    EXPECT_EQ(ListText(dlg->ExampleList()), row.text);
    // Filling the list afresh drops the selection, so row 3 is chosen before the second tick to
    // prove that the list really was refilled and not left as it was.
    dlg->ExampleList()->setCurrentRow(3);
    ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
    EXPECT_EQ(ListText(dlg->ExampleList()), row.text);
    EXPECT_EQ(dlg->ExampleList()->currentRow(), -1) << "a selection does not last a tick";
  }
  // Showing the text is display only: across all rows no list was opened in the library.
  EXPECT_TRUE(kvtfake::CallsOf("open_list").empty());
}

TEST_F(Lumbrik4Dialog, OutlinePixels) {
  const QRgb red = 0xff0000;
  // Both examples' coordinate axes and the star's vertices.
  // A line's last pixel is left to the next one, so the axes end one short.
  for (QPoint p : {QPoint(28, 317), QPoint(239, 317), QPoint(30, 91), QPoint(30, 320), QPoint(159, 194),
                   QPoint(239, 194), QPoint(175, 241), QPoint(199, 317), QPoint(135, 270), QPoint(71, 317),
                   QPoint(95, 241), QPoint(31, 194), QPoint(111, 194), QPoint(135, 118)}) {
    std::string around;
    // Draws the 3 by 3 pixels around the point, row by row, for the failure message. The fifth
    // character is the point itself, so an outline that is off by one pixel can be told from one
    // that is missing.
    for (int dy = -1; dy <= 1; ++dy) for (int dx = -1; dx <= 1; ++dx) around += Pixel(p + QPoint(dx, dy)) == red ? 'R' : '.';
    EXPECT_EQ(Pixel(p), red) << p.x() << "," << p.y() << " " << around;
  }
  EXPECT_NE(Pixel({135, 220}), red) << "the star's middle";
  Press(IDC_EXAMPLE2);
  // Choosing an example redraws the outline at once, with no tick between, and must erase the
  // former one.
  EXPECT_NE(Pixel({239, 194}), red) << "the star is gone";
  // Each semicircle at 1, 30, 90 and 179 degrees: offsets truncated toward zero (the degree
  // constant is a little small, so 30 degrees gives 9 across and 90 degrees 19 each way).
  for (QPoint p : {QPoint(50, 217), QPoint(41, 219), QPoint(31, 236), QPoint(50, 256),       // left
                   QPoint(90, 297), QPoint(92, 306), QPoint(109, 316), QPoint(129, 297),     // bottom
                   QPoint(170, 257), QPoint(179, 255), QPoint(189, 238), QPoint(170, 218),   // right
                   QPoint(130, 177), QPoint(128, 168), QPoint(111, 158), QPoint(91, 177),    // top
                   QPoint(90, 217), QPoint(90, 257), QPoint(130, 257), QPoint(130, 217), QPoint(28, 317)}) {
    EXPECT_EQ(Pixel(p), red) << p.x() << "," << p.y();
  }
  // Only the contour is drawn; a filled figure would pass the checks above and fail here.
  EXPECT_NE(Pixel({110, 237}), red) << "the figure's middle";
}

TEST(Lumbrik4Mapping, PositionsToClientPointsTruncatedTowardZero) {
  // The star has 125 units to a pixel from (159,194), the figure 1000 from (90,217), and y grows
  // downwards. So -12345.6 gives -98.76, cut to -98, and x is 159 - 98 = 61, while -250 gives two
  // pixels down, 196. Rounding down instead would move -124 to 158.
  const struct {
    int example;
    double p1, p2;
    QPoint expected;
  } rows[] = {
      {kExampleStar, 0, 0, {159, 194}},
      {kExampleStar, 10000, 0, {239, 194}},
      {kExampleStar, -124, 124, {159, 194}},  // -0.992 and 0.992 pixels: 0 each way
      {kExampleStar, -125, -125, {158, 195}},
      {kExampleStar, -12345.6, -250, {61, 196}},
      {kExampleFigure, 0, 0, {90, 217}},
      {kExampleFigure, -40000, -20000, {50, 237}},
      {kExampleFigure, -999.9, 999.9, {90, 217}},
      {kExampleFigure, 40000, 40000, {130, 177}},
      {kExampleFigure, 1e300, -1e300, {90 + 100000, 217 + 100000}},  // far off, no overflow
      {kExampleStar, std::nan(""), 0, {159, 194}},
  };
  // Converting a NaN or a double beyond the range of int is undefined in C++, so the last rows
  // matter: offsets are held to 100000 pixels each way, and NaN counts as 0.
  for (const auto& row : rows) {
    EXPECT_EQ(MapPosition(row.example, row.p1, row.p2), row.expected)
        << "example " << row.example << " at " << row.p1 << "," << row.p2;
  }
}

TEST_F(Lumbrik4Dialog, TraceFollowsNegativePositions) {
  // One out-value serves every call of a function, so the hook sets it anew for each axis, told
  // apart by the log line. Parameter 2 is the position pointer; axes other than 1 and 2 read 0.
  kvtfake::SetHook("get_abs_pos", [](const std::string& call) {
    kvtfake::SetOut("get_abs_pos", 2, call == "get_abs_pos(1,&)" ? -12345.6 : call == "get_abs_pos(2,&)" ? -250.0 : 0.0);
  });
  ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
  EXPECT_EQ(dlg->traceLast, QPoint(61, 196));
  // The end point itself is (61,196), but a line leaves out its last pixel, so the one before it
  // is checked.
  EXPECT_EQ(Pixel({62, 196}), 0xffff00u) << "the yellow trace up to its end";
  EXPECT_EQ(Pixel({100, 195}), 0xffff00u) << "on the line from the origin";
  // A reset clears the trace at the end of its tick, and the next line starts where it ended.
  Press(IDC_EXAMPLE1);
  // This tick still reads the old position, so traceLast stays at (61,196) although the picture is
  // cleared.
  ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
  EXPECT_EQ(dlg->traceReset, 0);
  EXPECT_NE(Pixel({62, 196}), 0xffff00u);
  // Removing the hook leaves the out-value it programmed last. The return to the origin relies on
  // that being the 0.0 given to an axis other than 1 and 2.
  kvtfake::SetHook("get_abs_pos", nullptr);
  ASSERT_TRUE(dlg->TickTimer(kDemoTimer));
  EXPECT_EQ(dlg->traceLast, QPoint(159, 194));
  // The new line runs from (61,196) back to (159,194) and crosses this pixel. Had the reset also
  // moved the start to the origin, nothing would be drawn here.
  EXPECT_EQ(Pixel({100, 195}), 0xffff00u);
}

}  // namespace
