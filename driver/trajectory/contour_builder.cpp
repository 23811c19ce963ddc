// Contour interpolation of lines and arcs into the segment ring, its pushes and the backlash.
#include "trajectory/contour_builder.h"

#include <cmath>
#include <cstdlib>

#include "card/saturating.h"
#include "trajectory/segment_ring.h"

// The one state shared by all functions here. The line and arc builders keep their place in it
// between calls, and PushSegment takes from it the axes and backlash for each step. constinit
// makes it ready before any dynamic initialiser runs.
constinit ContourState theContourState;

namespace {

constexpr double kArcPi = 3.14159265;
constexpr int32_t kSmallArcRadius = 5;  // pulses; up to it the chords are 2 degrees, else 1
constexpr double kFineChordDeg = 1.0;
constexpr double kCoarseChordDeg = 2.0;
// Step flags by line kind: the first step, then the others.
constexpr uint8_t kFirstStepFlags[3] = {0x11, 0x17, 0x06};
constexpr uint8_t kOtherStepFlags[3] = {0x01, 0x07, 0x06};

ContourState& State() { return theContourState; }

int KindIndex(int kind) { return kind == CONTOUR_FIRST_CHORD ? 1 : kind == CONTOUR_LATER_CHORD ? 2 : 0; }

int32_t Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Stores a step; the builders have checked for room.
void PushStep(int32_t code, int64_t dx, int64_t dy, uint8_t flags) {
  // The length goes in as 0 because PushSegment has it computed for step codes, after the backlash
  // has changed the distances.
  PushSegment(code, SaturateToInt32(dx), SaturateToInt32(dy), 0, 0, 0.0, flags);
}

void PushLineMarker(int32_t code, int32_t dx, int32_t dy) {
  PushSegment(code, dx, dy, 0, 0, 0.0, SEG_FLAG_RECORD);
}

void ResetLine() {
  ContourState& s = State();
  s.linePhase = 0;
  s.lineSteps = 0;
  s.incX = s.incY = 0.0;
  s.carryX = s.carryY = 0.0;
  s.totalX = s.totalY = 0;
  s.stepIndex = 0;
}

}  // namespace

// --- State ------------------------------------------------------------------------------------

void ContourInit() {
  ContourState& s = State();
  s.stepSize = ContourState::kStepSize;
  s.axes[0] = 1;
  s.axes[1] = 2;
  s.axes[2] = 3;
  for (int axis = 1; axis <= ContourState::kBacklashAxes; ++axis) {
    // A spread of -1 just switches the axis off; the second call then clears its values with the
    // compensation already disabled.
    SetAxisBacklash(axis, 0, -1, 0);
    SetAxisBacklash(axis, 0, 0, 0);
  }
  ContourResetState();
}

void ContourResetState() {
  ContourState& s = State();
  ResetLine();
  s.arcActive = false;
  s.chordIndex = 0;
  s.chordCount = 0;
  s.angle = 0.0;
  s.prevX = s.prevY = 0;
  s.startState = CONTOUR_IDLE;
  s.endPending = 0;
  s.pairFixed = false;
  // The full amount is due again at the next reversal. The last direction is kept, so a reversal
  // across the reset still counts as one.
  for (BacklashState& b : s.backlash) b.remaining.store(b.amount.load());
}

void SetContourAxes(const int axes[3]) {
  for (int i = 0; i < 3; ++i) State().axes[i] = axes[i];
}

void GetContourAxes(int axes[3]) {
  for (int i = 0; i < 3; ++i) axes[i] = State().axes[i];
}

// The first line after a section start fixes the axis pair, and later lines are measured against
// it. With (1, 2) fixed, a line on (2, 1) sets *swap, telling the caller that its coordinates are
// in the other order.
void ContourTakeLineAxes(int a, int b, bool* swap) {
  ContourState& s = State();
  *swap = false;
  if (!s.pairFixed) {
    const int axes[3] = {a, b, 0};
    SetContourAxes(axes);
    s.pairFixed = true;
    return;
  }
  *swap = a == s.axes[1] && b == s.axes[0] && a != b;
}

bool ContourSectionOpen() { return State().startState != CONTOUR_IDLE || !SegmentRingIsEmpty(); }

// True when records are stored but no end has been asked for and no line or arc is half built.
bool ContourSectionUnended() {
  const ContourState& s = State();
  return !SegmentRingIsEmpty() && s.endPending == 0 && s.linePhase == 0 && !s.arcActive;
}

void ContourEndFirstStepState() {
  if (State().startState == CONTOUR_FIRST_STEP_STORED) State().startState = CONTOUR_IDLE;
}

// Returns 1 and changes nothing while the section before still has records or its first-step
// state, so the caller has to try again. 0 means that the new section is open.
int ContourStartLookahead(int x, int y, int z) {
  ContourState& s = State();
  if (s.startState == CONTOUR_FIRST_STEP_STORED || !SegmentRingIsEmpty()) return 1;
  s.startState = CONTOUR_STARTED;
  const int axes[3] = {x, y, z};
  SetContourAxes(axes);
  s.pairFixed = false;
  return 0;
}

// Meant to be called until it returns 0. The first call with room stores SEG_END, later ones
// return 1 while the ring still holds records, and the call that finds it empty clears endPending.
int ContourEndLookahead() {
  ContourState& s = State();
  if (s.endPending == 0) {
    if (SegmentRingFull()) return 1;
    PushSegment(SEG_END, 0, 0, 0, 0, kSegmentNoSpeedLimit, SEG_FLAG_RECORD);
    s.endPending = 1;
    ContourEndFirstStepState();
    return 1;
  }
  if (!SegmentRingIsEmpty()) return 1;
  s.endPending = 0;
  return 0;
}

// --- Lines and arcs ---------------------------------------------------------------------------

int ContourLine2(int32_t dx, int32_t dy, int kind) {
  ContourState& s = State();
  // Arc chords that round to no movement end here without leaving markers in the ring.
  if (dx == 0 && dy == 0) return 0;
  if (SegmentRingFull()) return 1;
  const int k = KindIndex(kind);
  const double length = std::sqrt(static_cast<double>(static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy));
  // A line is stored as a count, a begin marker, its steps and an end marker. linePhase remembers
  // how far it got, so after a return of 1 the call must be repeated with the same arguments; 0
  // means the line is complete.
  switch (s.linePhase) {
    case 0: {
      // Rounds to the nearest number of steps, at least one. With a step size of 10, a length of
      // 26 gives 3 steps, and a length of 3 gives 0, raised to 1.
      const double n = std::trunc(length / s.stepSize + 0.5);
      s.lineSteps = n < 1.0 ? 1 : static_cast<int64_t>(n);
      s.incX = static_cast<double>(dx) / static_cast<double>(s.lineSteps);
      s.incY = static_cast<double>(dy) / static_cast<double>(s.lineSteps);
      PushLineMarker(SEG_LINE_COUNT, SaturateToInt32(s.lineSteps), 0);
      s.linePhase = 1;
      return 1;
    }
    case 1:
      PushLineMarker(SEG_LINE_BEGIN, dx, dy);
      s.linePhase = 2;
      return 1;
    case 2: {
      int32_t code = SEG_FIRST_STEP;
      if (s.startState == CONTOUR_STARTED) {
        code = SEG_STEP;  // the section's first step has no corner before it
        s.startState = CONTOUR_FIRST_STEP_STORED;
      }
      if (s.lineSteps == 1) {
        PushStep(code, dx, dy, kFirstStepFlags[k]);
        s.linePhase = 3;
        return 1;
      }
      const int32_t mx = RoundHalfAwayFromZero(s.incX);
      const int32_t my = RoundHalfAwayFromZero(s.incY);
      // The rounding error is carried into the next step. For dx = 10 in 3 steps, 3.33 is sent as
      // 3, then 3.67 as 4, and the last step takes the remaining 3.
      s.carryX = s.incX - mx;
      s.carryY = s.incY - my;
      PushStep(code, mx, my, kFirstStepFlags[k]);
      s.totalX = mx;
      s.totalY = my;
      s.stepIndex = 1;
      s.linePhase = 4;
      return 1;
    }
    case 3:
    case 5:
      PushLineMarker(SEG_LINE_END, dx, dy);
      s.linePhase = 0;
      return 0;
    case 4:
      while (s.stepIndex < s.lineSteps) {
        if (SegmentRingFull()) return 1;
        if (s.stepIndex == s.lineSteps - 1) {
          // Taken from the running total instead of the carry, so the steps add up to exactly dx
          // and dy.
          PushStep(SEG_STEP, dx - s.totalX, dy - s.totalY, kOtherStepFlags[k]);
          s.stepIndex = 0;
          s.carryX = s.carryY = 0.0;
          s.totalX = s.totalY = 0;
          s.linePhase = 5;
          return 1;
        }
        const double ax = s.incX + s.carryX;
        const double ay = s.incY + s.carryY;
        const int32_t mx = RoundHalfAwayFromZero(ax);
        const int32_t my = RoundHalfAwayFromZero(ay);
        s.carryX = ax - mx;
        s.carryY = ay - my;
        PushStep(SEG_STEP, mx, my, kOtherStepFlags[k]);
        s.totalX += mx;
        s.totalY += my;
        ++s.stepIndex;
      }
      s.linePhase = 5;
      return 1;
    default:
      ResetLine();
      return 0;
  }
}

int ContourArc(int32_t cx, int32_t cy, double angle) {
  ContourState& s = State();
  if (!s.arcActive) {
    // An angle that is not finite is dropped as if the arc were done, with nothing stored.
    if (!std::isfinite(angle)) return 0;
    const double r = std::trunc(std::sqrt(static_cast<double>(static_cast<int64_t>(cx) * cx + static_cast<int64_t>(cy) * cy)));
    // The radius was truncated, so 5.9 still counts as 5 and gets the coarse chords.
    const double chordDeg = r > kSmallArcRadius ? kFineChordDeg : kCoarseChordDeg;
    s.sx = -static_cast<double>(cx);
    s.sy = -static_cast<double>(cy);
    s.prevX = SaturatingTruncate(s.sx);
    s.prevY = SaturatingTruncate(s.sy);
    const double n = std::fabs(std::trunc(angle / chordDeg));
    // Capped one below the maximum so that chordCount + 1 in the loop cannot overflow.
    s.chordCount = n >= 9.0e18 ? INT64_MAX - 1 : static_cast<int64_t>(n);
    // The extra chord makes equal steps cover the whole angle: 90 degrees at 1 degree become 91
    // chords of about 0.989.
    s.stepAngle = angle / 180.0 * kArcPi / (static_cast<double>(s.chordCount) + 1.0);
    s.angle = s.stepAngle;
    s.chordIndex = 0;
    s.arcActive = true;
  }
  while (s.chordIndex < s.chordCount + 1) {
    const double c = std::cos(s.angle);
    const double sn = std::sin(s.angle);
    const int32_t x = RoundHalfAwayFromZero(s.sx * c - s.sy * sn);
    const int32_t y = RoundHalfAwayFromZero(s.sx * sn + s.sy * c);
    const int r = ContourLine2(SaturateToInt32(int64_t{x} - s.prevX), SaturateToInt32(int64_t{y} - s.prevY),
                               s.chordIndex == 0 ? CONTOUR_FIRST_CHORD : CONTOUR_LATER_CHORD);
    // Returns before the chord is advanced. The next call works out the same dx and dy again,
    // which ContourLine2 needs to go on with a half-stored chord.
    if (r != 0) return r;
    s.angle += s.stepAngle;
    s.prevX = x;
    s.prevY = y;
    ++s.chordIndex;
  }
  s.arcActive = false;
  return 0;
}

// --- Pushes -----------------------------------------------------------------------------------

int32_t StepLength(int32_t dx, int32_t dy, int32_t dz) {
  const int64_t sq = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy + static_cast<int64_t>(dz) * dz;
  // Truncated to whole pulses: (3, 4, 0) gives 5 and (1, 1, 0) gives 1.
  return SaturatingTruncate(std::sqrt(static_cast<double>(sq)));
}

int PushSegment(int32_t code, int32_t dx, int32_t dy, int32_t dz, int32_t length, double speed, uint8_t flags) {
  SegmentRecord record;
  record.code = code;
  record.dx = dx;
  record.dy = dy;
  record.dz = dz;
  record.length = length;
  record.speed = speed;
  record.flags = flags;
  // Compensating a step uses up backlash even if the push below then fails, so callers check for
  // room first. Codes without all the SEG_STEP bits keep their values and length as given.
  if ((code & SEG_STEP) == SEG_STEP) ApplySegmentBacklash(&record);
  return SegmentRingPush(record);
}

int PushCommandSegment(const int32_t values[5]) {
  if (SegmentRingFull()) return 1;
  PushSegment(values[0], values[1], values[2], values[3], values[4], 0.0, SEG_FLAG_RECORD);
  return 0;
}

int PushTangentSetting(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, float value) {
  if (SegmentRingFull()) return 1;
  PushSegment(code, a, b, c, d, static_cast<double>(value), SEG_FLAG_RECORD);
  return 0;
}

int PushVertexMarker(int32_t value) {
  if (SegmentRingFull()) return 1;
  PushSegment(SEG_VERTEX, value, 0, 0, 0, kSegmentNoSpeedLimit, SEG_FLAG_RECORD);
  return 0;
}

// --- Backlash ---------------------------------------------------------------------------------

void SetAxisBacklash(int axis, int32_t amount, int32_t spread, int32_t enable) {
  if (axis < 1 || axis > ContourState::kBacklashAxes) return;
  BacklashState& b = State().backlash[axis - 1];
  // A negative spread switches the compensation off and leaves the other values as they were.
  if (spread < 0) {
    b.enable.store(0);
    return;
  }
  b.amount.store(amount);
  b.remaining.store(amount);
  b.spread.store(spread);
  b.lastDirection.store(0);
  const int32_t count = spread / ContourState::kStepSize;
  // With a step size of 10, an amount of 12 spread over 50 is split across 5 steps, 2 units each.
  // A spread shorter than one step adds the whole amount at once.
  int32_t portion = count == 0 ? amount : amount / count;
  // A compensation smaller than its steps still adds a unit a step, rather than nothing.
  if (amount > 0 && portion < 1) portion = 1;
  b.portion.store(portion);
  // Stored last, so when an axis goes from off to on, a thread that sees it enabled also sees its
  // new values.
  b.enable.store(enable);
}

int ApplyBacklash(int axis, int32_t delta, int32_t* adjusted) {
  int32_t out = delta;
  if (axis < 1 || axis > ContourState::kBacklashAxes) {
    if (adjusted != nullptr) *adjusted = out;
    return -1;
  }
  BacklashState& b = State().backlash[axis - 1];
  if (b.enable.load() == 0) {
    if (adjusted != nullptr) *adjusted = out;
    return 0;
  }
  const int32_t last = b.lastDirection.load();
  const int32_t sign = Sign(delta);
  // A move against the last direction gets a portion added on each step. With amount 12, portion 5
  // and last direction +1, steps of -10 become -15, -15 and -12; the third restores the amount and
  // turns the direction, so the next one stays -10.
  if (static_cast<int64_t>(last) * delta < 0) {
    const int32_t remaining = b.remaining.load();
    const int32_t portion = b.portion.load();
    if (remaining >= portion) {
      b.remaining.store(remaining - portion);
      out = SaturateToInt32(int64_t{delta} + int64_t{sign} * portion);
    } else {
      out = SaturateToInt32(int64_t{delta} + int64_t{sign} * remaining);
      b.remaining.store(b.amount.load());
      b.lastDirection.store(sign);
    }
  }
  // The first movement after a new setting just records its direction and is not compensated; a
  // zero delta leaves it open.
  if (b.lastDirection.load() == 0) b.lastDirection.store(sign);
  if (adjusted != nullptr) *adjusted = out;
  return 0;
}

void ApplySegmentBacklash(SegmentRecord* record) {
  const ContourState& s = State();
  int32_t* parts[3] = {&record->dx, &record->dy, &record->dz};
  // An axis number outside the table, such as the 0 set for a line pair, leaves its part
  // unchanged. The length is measured afterwards so that it includes the compensation.
  for (int i = 0; i < 3; ++i) ApplyBacklash(s.axes[i], *parts[i], parts[i]);
  record->length = StepLength(record->dx, record->dy, record->dz);
}
