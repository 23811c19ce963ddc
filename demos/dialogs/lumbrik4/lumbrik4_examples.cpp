// Example paths, text and outline.
#include "lumbrik4_examples.h"

#include <algorithm>
#include <cmath>

#include "card/saturating.h"

namespace {

// Holds the data of the two example paths and turns it into card moves, list text and pixels.
// Moves and text are separate tables: OnStart sends the moves, the text is only shown, and a
// change in one does not reach the other. The outline is given directly in pixels, while measured
// positions go through MapPosition, so origin, scale and outline of an example have to agree for
// the trace to lie on the drawing. The selectors take any value but kExampleFigure as the star.
const std::vector<ExampleMove> kStarMoves = {
    {false, 10000, 0, 0},   {false, -8090, -5877, 0}, {false, 3090, -9510, 0}, {false, -8090, 5877, 0},
    {false, -8090, -5877, 0}, {false, 3090, 9510, 0},  {false, -8090, 5877, 0}, {false, 10000, 0, 0},
    {false, 3090, 9510, 0},  {false, 3090, -9510, 0},
};

// Each entry is an offset from the point reached before it, an arc's being its centre. The first
// line ends at (-40000, 0); the arc's centre is then (-40000, -20000), and half a turn ends at
// (-40000, -40000). The twelve moves return to the start.
const std::vector<ExampleMove> kFigureMoves = {
    {false, -40000, 0, 0}, {true, 0, -20000, -180}, {false, 40000, 0, 0},  {false, 0, -40000, 0},
    {true, 20000, 0, -180}, {false, 0, 40000, 0},   {false, 40000, 0, 0},  {true, 0, 20000, -180},
    {false, -40000, 0, 0}, {false, 0, 40000, 0},    {true, -20000, 0, -180}, {false, 0, -40000, 0},
};

const std::vector<std::string> kStarLines = {
    "con_line2(1,10000,2,0);",    "con_line2(1,-8090,2,-5877);", "con_line2(1,3090,2,-9510);",
    "con_line2(1,-8090,2,5877);", "con_line2(1,-8090,2,-5877);", "con_line2(1,3090,2,9510);",
    "con_line2(1,-8090,2,5877);", "con_line2(1,10000,2,0);",     "con_line2(1,3090,2,9510);",
    "con_line2(1,3090,2,-9510);",
};

const std::vector<std::string> kFigureLines = {
    "con_line2(1,-40000,2,0);", "arc_center(1,2,0,-10000,180)", "con_line2(1,40000,2,0);",
    "con_line2(1,0,2,-40000);", "arc_center(1,2,10000,0,180)",  "con_line2(1,0,2,40000);",
    "con_line2(1,40000,2,0);",  "arc_center(1,2,0,10000,180)",  "con_line2(1,-40000,2,0);",
    "con_line2(1,0,2,40000);",  "arc_center(1,2,-10000,0,180)", "con_line2(1,0,2,-40000);",
};

constexpr double kStarVectorSpeed = 2000.0;     // pulses per second
constexpr double kFigureVectorSpeed = 20000.0;  // pulses per second
constexpr double kStarScale = 0.008;            // pixels per position unit
constexpr double kFigureScale = 0.001;          // pixels per position unit
constexpr int kRadius = 20;                     // pixels, the figure's semicircles
constexpr double kRadiansPerDegree = 0.017453292222222222;
// Pixels: a point further off than this is drawn there (the window shows none of it).
constexpr int kFarPixels = 100000;

int ToPixels(double position, double scale) {
  // The limit keeps the later addition of the origin far inside the range of int, however large
  // the position is.
  return std::clamp(SaturatingTruncate(position * scale), -kFarPixels, kFarPixels);
}

// A semicircle's 179 points for 1..179 degrees from its start: along the diameter (dx, dy) and
// across it toward the bulge (bx, by), each offset truncated toward zero.
void AppendSemicircle(QVector<QPoint>& out, QPoint start, int dx, int dy, int bx, int by) {
  for (int deg = 1; deg <= 179; ++deg) {
    // At 45 degrees across is 14 and along is 5, so the arc that starts at (50, 217) and bulges
    // left passes through (36, 222).
    const double a = deg * kRadiansPerDegree;
    const int across = static_cast<int>(kRadius * std::sin(a));
    const int along = static_cast<int>(kRadius - kRadius * std::cos(a));
    out.append(start + QPoint(dx * along + bx * across, dy * along + by * across));
  }
}

}  // namespace

const std::vector<ExampleMove>& ExampleMoves(int example) {
  // The tables live as long as the program, so the reference stays valid.
  return example == kExampleFigure ? kFigureMoves : kStarMoves;
}

double BatchVectorSpeed(int example) { return example == kExampleFigure ? kFigureVectorSpeed : kStarVectorSpeed; }

// Builds the lines in the order in which OnStart makes its calls. Lookahead adds its opening and
// closing lines and shows two contour settings in place of the constant vector speed.
std::vector<std::string> ExampleText(int example, int pathMode) {
  std::vector<std::string> text{"open_list();"};
  if (pathMode == kPathLookahead) text.push_back("start_lookahead();");
  text.push_back("set_maxspeed(1,20000);");
  text.push_back("set_maxspeed(2,20000);");
  if (pathMode == kPathLookahead) {
    text.push_back("c_set_max_accel(5000);");
    text.push_back("c_set_vector_profile(1000,10000,1000);");
  } else {
    text.push_back("set_vector_conspeed(20000);");
  }
  const std::vector<std::string>& moves = example == kExampleFigure ? kFigureLines : kStarLines;
  text.insert(text.end(), moves.begin(), moves.end());
  if (pathMode == kPathLookahead) text.push_back("end_lookahead();");
  text.push_back("close_list();");
  return text;
}

QPoint ExampleOrigin(int example) { return example == kExampleFigure ? QPoint(90, 217) : QPoint(159, 194); }

double ExampleScale(int example) { return example == kExampleFigure ? kFigureScale : kStarScale; }

QPoint MapPosition(int example, double p1, double p2) {
  const QPoint o = ExampleOrigin(example);
  const double s = ExampleScale(example);
  // Pixel y grows downward, so axis 2 is subtracted. In the figure, positions -40000 and -40000
  // become -40 pixels each, which gives (50, 257) from the origin (90, 217).
  return {o.x() + ToPixels(p1, s), o.y() - ToPixels(p2, s)};
}

QVector<QVector<QPoint>> ExampleOutline(int example) {
  // The first two lines form the axes' cross at the lower left, and both examples have them.
  QVector<QVector<QPoint>> out{{QPoint(28, 317), QPoint(240, 317)}, {QPoint(30, 320), QPoint(30, 90)}};
  if (example != kExampleFigure) {
    // Eleven points for the star's ten moves, starting and ending at its origin. The first move of
    // 10000 is 80 pixels at a scale of 0.008, from x = 159 to 239.
    out.append({{159, 194}, {239, 194}, {175, 241}, {199, 317}, {135, 270}, {71, 317},
                {95, 241},  {31, 194},  {111, 194}, {135, 118}, {159, 194}});
    return out;
  }
  // Starts at the figure's origin and follows the moves in order: 40000 units are 40 pixels, and
  // an arc's radius of 20000 is the 20 pixels of kRadius.
  QVector<QPoint> f{{90, 217}, {50, 217}};
  AppendSemicircle(f, {50, 217}, 0, 1, -1, 0);  // down to (50, 257), bulging to x = 30
  f << QPoint(90, 257) << QPoint(90, 297);
  AppendSemicircle(f, {90, 297}, 1, 0, 0, 1);  // right to (130, 297), bulging to y = 317
  f << QPoint(130, 257) << QPoint(170, 257);
  AppendSemicircle(f, {170, 257}, 0, -1, 1, 0);  // up to (170, 217), bulging to x = 190
  f << QPoint(130, 217) << QPoint(130, 177);
  AppendSemicircle(f, {130, 177}, -1, 0, 0, -1);  // left to (90, 177), bulging to y = 157
  // Closes the figure at its origin.
  f << QPoint(90, 217);
  out.append(f);
  return out;
}
