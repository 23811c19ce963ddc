// Lumbrik4's two example paths: the moves Start sends, the example text, the outline drawn in
// the window and the mapping of axis positions to it. Pure functions, no library calls.
#pragma once

#include <string>
#include <vector>

#include <QPoint>
#include <QVector>

constexpr int kExampleStar = 0;    // example 1: a five-pointed star of ten lines
constexpr int kExampleFigure = 1;  // example 2: eight lines and four semicircles
constexpr int kPathBatch = 0;      // a plain list of moves
constexpr int kPathLookahead = 1;  // a short-segment contour in a lookahead section

// One move of an example, relative: a line (dx, dy) or an arc about the centre (cx, cy).
struct ExampleMove {
  bool arc;
  double x, y;
  double angle;  // degrees, arcs only
};

const std::vector<ExampleMove>& ExampleMoves(int example);
// The vector speed of a batch list, pulses per second.
double BatchVectorSpeed(int example);
// The fixed text of the list box (it is not what Start sends).
std::vector<std::string> ExampleText(int example, int pathMode);

// Where the example is drawn (client pixels) and how many pixels a position unit is.
QPoint ExampleOrigin(int example);
double ExampleScale(int example);
// Positions of axes 1 and 2 as a client point, y downward, truncated toward zero.
QPoint MapPosition(int example, double p1, double p2);

// The outline's polylines: the two coordinate axes, then the example's figure.
QVector<QVector<QPoint>> ExampleOutline(int example);
