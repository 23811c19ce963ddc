// Where the motion interpreter reaches the planners that other parts build: the S-curve
// generator's settings, the segment ring with its lookahead planner, and the tangential
// follower. Each is plugged in at load before the worker starts; an entry left empty means the
// part is not there: a lookahead section's records are consumed without motion, the ring reads
// empty and following is off.
#pragma once

#include "api/list_record.h"

struct HostPlannerSeams {
  // S-curve generator: the SET_S_CURVE and SET_S_SECTION settings.
  void (*sCurveEnableAxis)(int axis, int mode) = nullptr;
  void (*sCurveSetSections)(int axis, double first, double second) = nullptr;
  // Segment ring and lookahead: 1 while the ring holds segments; one list step of a lookahead
  // record (0 done, 1 busy, -1 failed), abort and decelerated stop already handled.
  int (*ringHoldsSegments)() = nullptr;
  // 1 from a section's start until its end has drained the ring.
  int (*contourSectionOpen)() = nullptr;
  // Ends a section whose end was emptied from the queue with the rest of its list.
  void (*endAbandonedSection)() = nullptr;
  int (*executeLookahead)(ListRecord* record) = nullptr;
  // Tangential follower: on or off, its axis, its initial-angle pulses.
  int (*tangentIsEnabled)() = nullptr;
  int (*tangentAxis)() = nullptr;
  int (*tangentInitialPulses)() = nullptr;
};
