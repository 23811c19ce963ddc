// Contour interpolation: lines and arcs of a lookahead section cut into steps of about 50 ring
// units and stored in the segment ring with their markers; the settings that travel with them;
// and the contour backlash added to the steps as they are stored. Worker thread, under the
// contour lock, except the backlash setting (the command engine's thread, atomics only).
#pragma once

#include <atomic>
#include <cstdint>

// Line kinds of ContourLine2.
inline constexpr int CONTOUR_PLAIN_LINE = 0;
inline constexpr int CONTOUR_FIRST_CHORD = 1;
inline constexpr int CONTOUR_LATER_CHORD = 2;

// Lookahead-start states.
inline constexpr int CONTOUR_IDLE = 0;
inline constexpr int CONTOUR_STARTED = 1;
inline constexpr int CONTOUR_FIRST_STEP_STORED = 2;

struct BacklashState {
  std::atomic<int32_t> amount{0};
  std::atomic<int32_t> spread{0};
  std::atomic<int32_t> enable{0};
  std::atomic<int32_t> remaining{0};
  std::atomic<int32_t> portion{0};
  std::atomic<int32_t> lastDirection{0};
};

struct ContourState {
  static constexpr int kBacklashAxes = 4;
  static constexpr int32_t kStepSize = 50;

  int32_t stepSize = kStepSize;
  int32_t axes[3] = {1, 2, 3};
  bool pairFixed = false;  // the section's axis pair is taken from its first line or arc
  int startState = CONTOUR_IDLE;
  int endPending = 0;
  // The line under construction.
  int linePhase = 0;
  int64_t lineSteps = 0;  // n
  double incX = 0.0, incY = 0.0;
  double carryX = 0.0, carryY = 0.0;
  int64_t totalX = 0, totalY = 0;
  int64_t stepIndex = 0;
  // The arc under construction.
  bool arcActive = false;
  int64_t chordIndex = 0;
  int64_t chordCount = 0;  // N
  double stepAngle = 0.0;  // radians
  double sx = 0.0, sy = 0.0;
  double angle = 0.0;
  int32_t prevX = 0, prevY = 0;
  BacklashState backlash[kBacklashAxes];
};

extern ContourState theContourState;

void ContourInit();
void ContourResetState();
void SetContourAxes(const int axes[3]);
void GetContourAxes(int axes[3]);
// A section's first line or arc fixes its axis pair; a later one naming the pair the other way
// round gets *swap true (its x and y values belong to the fixed pair's y and x).
void ContourTakeLineAxes(int a, int b, bool* swap);
// True from ContourStartLookahead until the ring has drained after the section's end.
bool ContourSectionOpen();
// Records in the ring, no line or arc half built, and no end stored yet.
bool ContourSectionUnended();
// A first-step state of 2 back to 0 (the ring reported full, or the end was stored).
void ContourEndFirstStepState();

int ContourStartLookahead(int x, int y, int z);
int ContourEndLookahead();
// One line of dx, dy ring units; 0 done, 1 busy (call again with the same arguments).
int ContourLine2(int32_t dx, int32_t dy, int kind);
// An arc about the centre (cx, cy) from the current position through angle degrees (positive
// turns from the x axis toward the y axis); 0 done, 1 busy.
int ContourArc(int32_t cx, int32_t cy, double angle);

int PushSegment(int32_t code, int32_t dx, int32_t dy, int32_t dz, int32_t length, double speed, uint8_t flags);
int PushCommandSegment(const int32_t values[5]);
int PushTangentSetting(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, float value);
int PushVertexMarker(int32_t value);

void SetAxisBacklash(int axis, int32_t amount, int32_t spread, int32_t enable);
int ApplyBacklash(int axis, int32_t delta, int32_t* adjusted);
// Backlash on the step's components with the contour axes, its length recomputed.
struct SegmentRecord;
void ApplySegmentBacklash(SegmentRecord* record);
// A step's length: trunc(sqrt(dx² + dy² + dz²)) with 64-bit squares.
int32_t StepLength(int32_t dx, int32_t dy, int32_t dz);
