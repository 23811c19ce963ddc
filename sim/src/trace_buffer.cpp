// The trace ring and the protocol log store.
#include "trace_buffer.h"

#include <algorithm>
#include <new>

namespace kvtsim {

// Keeps trace records in a ring of lazily allocated chunks, and protocol entries in a bounded
// list. Append indexes only ever grow; the ring position is the index modulo the capacity, and the
// records from first_ up to count_ are the ones kept. Neither class locks, so callers must hold
// the simulator's lock.
void TraceBuffer::Reset(size_t capacity) {
  capacity_ = std::max<size_t>(capacity, 1);
  chunkRecords_ = std::min(capacity_, kChunkRecords);
  chunks_.clear();
  // Rounds up: a capacity of 10000 gives (10000 + 8191) / 8192 = 2 empty chunk pointers.
  chunks_.resize((capacity_ + chunkRecords_ - 1) / chunkRecords_);
  first_ = 0;
  count_ = 0;
  overflowed_ = false;
}

void TraceBuffer::Grow(size_t capacity) {
  if (capacity <= capacity_) return;
  // Copied out first, because Reset frees the chunks.
  const std::vector<TraceRecord> kept = Since(0);
  const bool overflowed = overflowed_;
  Reset(capacity);
  for (const TraceRecord& r : kept) Append(r.seq) = r;
  overflowed_ = overflowed;
}

TraceRecord& TraceBuffer::Slot(uint64_t index) {
  const size_t slot = static_cast<size_t>(index % capacity_);
  auto& chunk = chunks_[slot / chunkRecords_];
  if (!chunk) chunk.reset(new (std::nothrow) TraceRecord[chunkRecords_]);
  if (!chunk) {
    overflowed_ = true;  // no memory: the record is lost, the request is still served
    return scratch_;
  }
  // With capacity 10000, slot 9000 is record 808 of chunk 1.
  return chunk[slot % chunkRecords_];
}

const TraceRecord* TraceBuffer::Kept(uint64_t index) const {
  const size_t slot = static_cast<size_t>(index % capacity_);
  const auto& chunk = chunks_[slot / chunkRecords_];
  return chunk ? &chunk[slot % chunkRecords_] : nullptr;
}

TraceRecord& TraceBuffer::Append(uint64_t seq) {
  if (count_ - first_ == capacity_) {
    ++first_;
    overflowed_ = true;
  }
  TraceRecord& r = Slot(count_++);
  // The slot may still hold an overwritten record, so its old fields are wiped before the caller
  // fills it.
  r = TraceRecord{};
  r.seq = seq;
  return r;
}

std::vector<TraceRecord> TraceBuffer::Since(uint64_t seq) const {
  // Sequence numbers grow along the ring: find the first kept record at or after seq.
  uint64_t lo = first_, hi = count_;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const TraceRecord* r = Kept(mid);
    if (!r || r->seq < seq)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::vector<TraceRecord> out;
  out.reserve(static_cast<size_t>(count_ - lo));
  for (uint64_t i = lo; i < count_; ++i)
    if (const TraceRecord* r = Kept(i)) out.push_back(*r);
  return out;
}

void ProtocolRecorder::Add(uint64_t seq, uint64_t clock, std::string text) {
  // Counted before the capacity check, so Clean and Count stay right once entries are dropped.
  ++total_;
  if (entries_.size() >= ProtocolLog::kCapacity) return;  // the count still tells
  entries_.push_back({seq, clock, std::move(text)});
}

}  // namespace kvtsim
