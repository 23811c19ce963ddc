// Parvix7's one document: never stored, it keeps what the views share between switches.
#pragma once

#include <vector>

#include <QString>

#include "sketra.h"

class CParvix7Doc {
 public:
  // DXF view (the drawing's extents are set when a drawing is loaded).
  double xMax = 0.0, yMax = 0.0, xMin = 0.0, yMin = 0.0;
  QString filePath;
  double lowSpeed = 10.0;
  double highSpeed = 200.0;
  double accel = 200.0;
  double cornerAccel = 60.0;
  int runMode = 0;  // 0 lookahead
  int pulsesPerMm = 100;
  double lastX = 0.0, lastY = 0.0, dotX = 0.0, dotY = 0.0, originX = 0.0, originY = 0.0;
  double scale = 1.0;
  double axisPos1 = 0.0, axisPos2 = 0.0, prevPos1 = 0.0, prevPos2 = 0.0;
  int nodeCount = 0;
  std::vector<DxfNode> nodes;  // the drawing, in Sketra's order
  bool dotShown = false;       // a start has drawn the dot
  // System parameters.
  int encoderMultiplier = 4;
  int homeMode = 0;
  int pulseMode = 1;
  int encoderMode = 1;
  // I/O test view: the last state set for output 1..24 of card 1..4.
  int outputStates[4][24] = {};
};
