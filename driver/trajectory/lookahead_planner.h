// The lookahead speed planner: gives every step in the segment ring the speed the path can
// reach from its start or its last corner, lowered where it must slow down for the next corner,
// a curve-vertex marker or the section's end, and releases the records in order to the ring
// executors, each only when the card and the tangential follower can take it. Planning keeps a
// window of 700 records ahead of release until the section's end is planned.
//
// LookaheadStep runs on the worker thread under the contour lock for the whole call, packets
// included. The list stops and the speed multiple come from the calling threads: the stop word
// and the requested multiple are atomics; the reset takes the contour lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "card/lookahead_profile_default.h"

// Modes.
inline constexpr int LOOKAHEAD_MODE_COLLECTING = 0;
inline constexpr int LOOKAHEAD_MODE_END_SEEN = 1;
inline constexpr int LOOKAHEAD_MODE_DRAINING = 2;
// States of the output.
inline constexpr int32_t LOOKAHEAD_FOLLOW = 0;
inline constexpr int32_t LOOKAHEAD_DECEL_REQUEST = 0x10;
inline constexpr int32_t LOOKAHEAD_DECEL = 0x20;
inline constexpr int32_t LOOKAHEAD_STOPPED = 0x30;
inline constexpr int32_t LOOKAHEAD_PAUSE_REQUEST = 0x40;  // a list pause: ramp down, then hold
inline constexpr int32_t LOOKAHEAD_PAUSING = 0x50;
inline constexpr int32_t LOOKAHEAD_PAUSED = 0x60;
inline constexpr int32_t LOOKAHEAD_RESET = 0x100;
// Stop word.
inline constexpr int32_t LOOKAHEAD_STOP_REQUESTED = 0x200;
inline constexpr int32_t LOOKAHEAD_STOP_PENDING = 0x300;

struct LookaheadProfile {
  double low = 0.0;
  double high = 0.0;
  double accel = 0.0;
};

// Until the list sets one, the planner plans with the profile the card's packets carry: with 0
// every step went out at the card's slowest speed and no stop could end the list.
inline constexpr LookaheadProfile kLoadedLookaheadProfile{kDefaultLookaheadProfile[0], kDefaultLookaheadProfile[1],
                                                          kDefaultLookaheadProfile[2]};

struct LookaheadPlanner {
  static constexpr uint32_t kWindow = 700;
  static constexpr int kPlanningRounds = 2;
  static constexpr int kReleasesPerStep = 5;
  // A forward speed at most this is a new start.
  static constexpr double kStartSpeed = 1e-5;

  int mode = LOOKAHEAD_MODE_COLLECTING;
  LookaheadProfile base = kLoadedLookaheadProfile;
  LookaheadProfile vertex = kLoadedLookaheadProfile;
  double cornerAccel = 0.0;
  LookaheadProfile working;
  int workingFlag = 0;
  double currentMultiple = 1.0;
  std::atomic<double> requestedMultiple{1.0};
  uint32_t forwardIndex = 0;
  double forwardSpeed = 0.0;
  int32_t forwardFlag = 0;
  uint32_t backwardIndex = 0;
  double backwardSpeed = 0.0;
  int32_t backwardFlag = 0;
  int direction = 0;
  int32_t releaseVertex = 0;
  std::atomic<int32_t> state{LOOKAHEAD_FOLLOW};
  std::atomic<int32_t> stopWord{0};
  // LookaheadReset calls: a step in work releases nothing more once one has come. A reset that
  // found the lock held is left pending for the holder's next entry.
  std::atomic<uint32_t> resets{0};
  std::atomic<bool> resetPending{false};
  double outputSpeed = 0.0;
  // The planned length (ring units) of the steps between the read and the forward index.
  int64_t plannedAhead = 0;
  // A step has been released since the last reset or hold: a stop or pause has motion to ramp.
  bool moving = false;
  // The timer tick in which the output was last found blocked, and whether that holds.
  uint32_t blockedTick = 0;
  bool blocked = false;
};

extern LookaheadPlanner theLookaheadPlanner;

void LookaheadInit();
void LookaheadResetPasses();
int LookaheadReset();
// Under the contour lock, before anything else: a reset left pending is made now.
void LookaheadTakePendingReset();
int LookaheadRequestStop();
int LookaheadSetMultiple(double multiple);
int LookaheadSetMaxAccel(float accel);
int LookaheadSetVertexProfile(float low, float high, float accel);
int LookaheadSetBaseProfile(float low, float high, float accel);
void LookaheadGetVertexProfile(double* low, double* high, double* accel);
// One planner step: 1 when it neither planned nor released anything (idle or blocked), else 0.
int LookaheadStep();

// Inside the planner, for its tests.
void LookaheadSelectProfile(int32_t flag);
double LookaheadReachSpeed(double start, double accel, double distance);
double LookaheadCornerSpeed(int32_t dx1, int32_t dy1, int32_t dz1, int32_t dx2, int32_t dy2, int32_t dz2);
bool LookaheadCanEmit();
bool SegmentOutputReady();
double LookaheadOutputSpeed(double speed, int32_t length);
