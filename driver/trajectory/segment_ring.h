// The segment ring: the contour's steps, markers and settings in path order, stored by the
// contour builders, walked by the lookahead planner's cursor and popped in order for the ring
// executors. Every operation but the emptiness query is made under the contour lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "trajectory/segment_record.h"

struct SegmentRing {
  static constexpr uint32_t kCapacity = 2000;
  // A record is stored only while this many places are free, so at most 1999 are held.
  static constexpr uint32_t kPushRoom = 2;
  // The pushed count is rebased to the stored count once it passes this.
  static constexpr uint32_t kCountLimit = 0x7FFFFFFFu;

  SegmentRecord records[kCapacity];
  uint32_t writeIndex = 0;
  uint32_t readIndex = 0;
  uint32_t cursor = 0;
  uint32_t pushed = 0;
  uint32_t popped = 0;
  uint32_t stored = 0;
  // The stored count for threads that ask without the lock (the worker's idle question).
  std::atomic<uint32_t> storedNow{0};
  // Records the scans have read since load (for the planner's benchmark).
  uint64_t scanned = 0;
};

extern SegmentRing theSegmentRing;

void SegmentRingInit();
void SegmentRingClear();
uint32_t SegmentRingFree();
// At least kPushRoom places free.
bool SegmentRingHasRoom();
// At most one place free; also ends a section's first-step state (Part of the contour state).
bool SegmentRingFull();
bool SegmentRingIsEmpty();
// The same, without the contour lock (an atomic read).
bool LookaheadRingEmpty();
// -1 when fewer than kPushRoom places are free (nothing stored), else 0.
int SegmentRingPush(const SegmentRecord& record);
// 0 when empty, else 1 with the oldest record.
int SegmentRingPop(SegmentRecord* out);

// The planner's cursor.
void SegmentRingSetCursor(uint32_t index);
uint32_t SegmentRingGetCursor();
void SegmentRingLoadAtCursor(SegmentRecord* out);
void SegmentRingStoreAtCursor(const SegmentRecord& record);
uint32_t SegmentRingWriteIndex();
uint32_t SegmentRingReadIndex();
uint32_t SegmentRingCapacity();
uint32_t SegmentRingNext(uint32_t index);
// One place back, but never below the read index.
uint32_t SegmentRingPrev(uint32_t index);
// -2 to the read index, -1 back, +1 forward, +2 to the write index; 1 when a move is refused.
int SegmentRingMoveCursor(int how);
// The index the last scan in that direction returned, the cursor unmoved.
uint32_t SegmentRingNeighbour(int direction);
// 1 a step-type record, -1 a SEG_VERTEX, 0 the write index reached; the cursor one past it.
int SegmentRingScanForward(SegmentRecord* out);
// 1 the first step-type record back (cursor one place before it), 0 the read index reached;
// every SEG_VERTEX passed writes its value to *vertex.
int SegmentRingScanBackward(SegmentRecord* out, int32_t* vertex);

// Test seam: puts the pushed and popped counts where a long run would have them.
void SegmentRingInjectCounts(uint32_t pushed, uint32_t popped);
