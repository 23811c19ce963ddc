// Storage of the trace and the protocol log; guarded by the simulator's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kvtsim/trace.h"

namespace kvtsim {

// A ring of trace records in fixed chunks, allocated as the trace first grows into them, so
// that appending never copies and only now and then allocates.
class TraceBuffer {
 public:
  static constexpr size_t kChunkRecords = 8192;

  explicit TraceBuffer(size_t capacity = Trace::kIdleCapacity) { Reset(capacity); }

  // The record for the next sequence number (overwrites the oldest one when full).
  TraceRecord& Append(uint64_t seq);
  std::vector<TraceRecord> Since(uint64_t seq) const;
  bool Overflowed() const { return overflowed_; }
  size_t Capacity() const { return capacity_; }
  void Reset(size_t capacity);
  // A larger capacity, keeping the records and the overflow flag.
  void Grow(size_t capacity);
  void Clear() { Reset(capacity_); }

 private:
  TraceRecord& Slot(uint64_t index);
  const TraceRecord* Kept(uint64_t index) const;  // null where memory ran out

  size_t capacity_ = 0;
  size_t chunkRecords_ = 0;
  std::vector<std::unique_ptr<TraceRecord[]>> chunks_;
  uint64_t first_ = 0;  // index of the oldest record kept (counts appends since Reset)
  uint64_t count_ = 0;  // appends since Reset
  bool overflowed_ = false;
  TraceRecord scratch_;
};

class ProtocolRecorder {
 public:
  void Add(uint64_t seq, uint64_t clock, std::string text);
  bool Clean() const { return total_ == 0; }
  size_t Count() const { return total_; }
  const std::deque<ProtocolEntry>& Entries() const { return entries_; }
  void Clear() {
    entries_.clear();
    total_ = 0;
  }

 private:
  std::deque<ProtocolEntry> entries_;
  size_t total_ = 0;
};

// FNV-1a over 32-bit words.
class Fnv1a {
 public:
  static constexpr uint64_t kOffset = 0xCBF29CE484222325ull;
  static constexpr uint64_t kPrime = 0x100000001B3ull;
  void Add(uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (word >> (8 * i)) & 0xFF;
      hash_ *= kPrime;
    }
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = kOffset;
};

}  // namespace kvtsim
