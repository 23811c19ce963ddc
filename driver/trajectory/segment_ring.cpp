// The segment ring and its cursor walk.
#include "trajectory/segment_ring.h"

#include "trajectory/contour_builder.h"

// Records enter one fixed circular array at the write index and leave at the read index, while the
// cursor walks between them and removes nothing. Occupancy comes from two running counts, not from
// comparing indices, and Recount republishes it whenever they change. A forward scan leaves the
// cursor just past the record it returned and a backward scan just before it; SegmentRingNeighbour
// depends on that to find the record again.
constinit SegmentRing theSegmentRing;

namespace {

SegmentRing& Ring() { return theSegmentRing; }

void Recount() {
  SegmentRing& r = Ring();
  r.stored = r.pushed - r.popped;
  // Pairs with the acquire load in LookaheadRingEmpty: a thread that sees the new count also sees
  // the record written before it.
  r.storedNow.store(r.stored, std::memory_order_release);
}

}  // namespace

void SegmentRingInit() { SegmentRingClear(); }

void SegmentRingClear() {
  SegmentRing& r = Ring();
  // Only indices and counts are reset; old records stay in the array and scanned keeps its total.
  r.writeIndex = r.readIndex = r.cursor = 0;
  r.pushed = r.popped = 0;
  Recount();
}

uint32_t SegmentRingFree() { return SegmentRing::kCapacity - Ring().stored; }

bool SegmentRingHasRoom() { return SegmentRingFree() >= SegmentRing::kPushRoom; }

bool SegmentRingFull() {
  if (SegmentRingFree() > 1) return false;
  ContourEndFirstStepState();
  return true;
}

bool SegmentRingIsEmpty() { return SegmentRingFree() == SegmentRing::kCapacity; }

bool LookaheadRingEmpty() { return Ring().storedNow.load(std::memory_order_acquire) == 0; }

int SegmentRingPush(const SegmentRecord& record) {
  SegmentRing& r = Ring();
  if (!SegmentRingHasRoom()) return -1;
  r.records[r.writeIndex] = record;
  r.writeIndex = SegmentRingNext(r.writeIndex);
  ++r.pushed;
  // Rebasing keeps the difference, so the stored count is unchanged: 0x80000000 pushed and
  // 0x7FFFFFF0 popped become 16 and 0.
  if (r.pushed > SegmentRing::kCountLimit) {
    r.pushed = r.pushed - r.popped;
    r.popped = 0;
  }
  Recount();
  return 0;
}

int SegmentRingPop(SegmentRecord* out) {
  SegmentRing& r = Ring();
  if (SegmentRingIsEmpty()) return 0;
  // A null out discards the oldest record.
  if (out != nullptr) *out = r.records[r.readIndex];
  r.readIndex = SegmentRingNext(r.readIndex);
  ++r.popped;
  Recount();
  return 1;
}

void SegmentRingSetCursor(uint32_t index) { Ring().cursor = index % SegmentRing::kCapacity; }
uint32_t SegmentRingGetCursor() { return Ring().cursor; }
void SegmentRingLoadAtCursor(SegmentRecord* out) {
  if (out != nullptr) *out = Ring().records[Ring().cursor];
}
void SegmentRingStoreAtCursor(const SegmentRecord& record) { Ring().records[Ring().cursor] = record; }
uint32_t SegmentRingWriteIndex() { return Ring().writeIndex; }
uint32_t SegmentRingReadIndex() { return Ring().readIndex; }
uint32_t SegmentRingCapacity() { return SegmentRing::kCapacity; }

uint32_t SegmentRingNext(uint32_t index) { return index + 1 >= SegmentRing::kCapacity ? 0 : index + 1; }

uint32_t SegmentRingPrev(uint32_t index) {
  if (index == Ring().readIndex) return index;
  return index == 0 ? SegmentRing::kCapacity - 1 : index - 1;
}

int SegmentRingMoveCursor(int how) {
  SegmentRing& r = Ring();
  switch (how) {
    case -2:
      r.cursor = r.readIndex;
      return 0;
    case -1:
      if (r.cursor == r.readIndex) return 1;
      r.cursor = SegmentRingPrev(r.cursor);
      return 0;
    case 1:
      // The cursor may rest on the write index, one past the newest record, but not go beyond it.
      if (r.cursor == r.writeIndex) return 1;
      r.cursor = SegmentRingNext(r.cursor);
      return 0;
    case 2:
      r.cursor = r.writeIndex;
      return 0;
    default:
      return 0;
  }
}

uint32_t SegmentRingNeighbour(int direction) {
  const uint32_t c = Ring().cursor;
  // The sign names the scan, so 1 looks back: a forward scan that returned index 1999 left the
  // cursor at 0. Unlike SegmentRingPrev, this wraps without stopping at the read index.
  if (direction == 1) return c == 0 ? SegmentRing::kCapacity - 1 : c - 1;
  if (direction == -1) return SegmentRingNext(c);
  return c;
}

int SegmentRingScanForward(SegmentRecord* out) {
  SegmentRing& r = Ring();
  while (r.cursor != r.writeIndex) {
    const SegmentRecord& rec = r.records[r.cursor];
    ++r.scanned;
    r.cursor = SegmentRingNext(r.cursor);
    // Records that are neither steps nor vertices are passed over.
    if (IsStepType(rec.code)) {
      if (out != nullptr) *out = rec;
      return 1;
    }
    if (rec.code == SEG_VERTEX) {
      if (out != nullptr) *out = rec;
      return -1;
    }
  }
  return 0;
}

int SegmentRingScanBackward(SegmentRecord* out, int32_t* vertex) {
  SegmentRing& r = Ring();
  if (r.cursor == r.readIndex) return 0;
  for (;;) {
    const SegmentRecord& rec = r.records[r.cursor];
    ++r.scanned;
    // Later hits overwrite earlier ones, so the value left belongs to the oldest vertex passed.
    if (rec.code == SEG_VERTEX && vertex != nullptr) *vertex = rec.dx;
    if (r.cursor == r.readIndex) return 0;  // read, never returned as a step
    const uint32_t at = r.cursor;
    r.cursor = SegmentRingPrev(r.cursor);
    if (IsStepType(rec.code)) {
      if (out != nullptr) *out = r.records[at];
      return 1;
    }
  }
}

void SegmentRingInjectCounts(uint32_t pushed, uint32_t popped) {
  Ring().pushed = pushed;
  Ring().popped = popped;
  Recount();
}
