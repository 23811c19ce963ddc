// The request trace (one record per driver request) and the protocol log of wire-rule departures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvtsim/export.h"

namespace kvtsim {

// Which thread made a request: the worker is any thread the library starts through the
// platform layer; every other thread is a caller.
enum class ThreadTag : uint8_t { Caller, Worker };

enum class RequestResult : uint8_t {
  Answered,
  Refused,    // the wire rules make the call fail (also logged)
  Injected,   // a failure planted by a test
  Unplugged,  // the device was removed
};

// Kind value of a record whose call failed before its kind could be read.
constexpr uint32_t kTransportFault = 0xFFFFFFFF;

struct KVTSIM_API TraceRecord {
  uint64_t seq = 0;
  uint64_t clock = 0;     // card clock when the request arrived
  uint32_t kind = 0;
  uint32_t device = 0;    // 0 for kinds without one
  uint32_t address = 0;   // register offset, port, list command or parameter index
  uint32_t value = 0;     // value sent (written value, mask, period, handle, packet header)
  uint32_t answer = 0;    // word +20 of the answer
  uint32_t packetHash = 0;  // kind 14: hash of the 42 packet words
  ThreadTag thread = ThreadTag::Caller;
  RequestResult result = RequestResult::Answered;
  bool scripted = false;  // a read answered from a read script

  bool IsWrite() const;            // the request changes driver or card state
  int Channel() const;             // 1..4 for an axis register of kinds 6 and 7, else 0
  const char* RegisterName() const;  // "" when the offset has no name
  std::string Text() const;        // one line, e.g. "#12 t=400 caller W dev1 +0x38 ch1 MODE 0x00079300"
};

// A selection of trace records, narrowed by chained filters.
class KVTSIM_API TraceList {
 public:
  TraceList() = default;
  explicit TraceList(std::vector<TraceRecord> records) : records_(std::move(records)) {}

  TraceList Kind(uint32_t kind) const;
  TraceList Device(uint32_t device) const;
  // Axis register by its offset in the channel window (below 512), or card register offset.
  TraceList Register(uint32_t offset) const;
  TraceList Channel(int channel) const;
  TraceList Thread(ThreadTag thread) const;
  TraceList WritesOnly() const;
  TraceList ReadsOnly() const;

  // Hash over the writes (kind, device, address, value, packet, answer): equal runs give equal digests.
  uint64_t Digest() const;
  std::string Text() const;  // one line per record
  std::vector<uint32_t> Values() const;   // the value field of each record
  std::vector<uint32_t> Answers() const;  // the answer field of each record

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const TraceRecord& operator[](size_t i) const { return records_[i]; }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }
  const std::vector<TraceRecord>& Records() const { return records_; }

 private:
  std::vector<TraceRecord> records_;
};

struct SimulatorCore;

// The trace of the simulator; bounded (the oldest records go first) with an overflow flag.
// Until a test calls Enable (or the configuration names a trace file) it keeps only the latest
// kIdleCapacity records, for diagnoses, so that a long-running program does not grow.
class KVTSIM_API Trace {
 public:
  static constexpr size_t kDefaultCapacity = 1000000;
  static constexpr size_t kIdleCapacity = 1024;

  // Keeps up to `records` records from now on; the records kept so far stay. Never shrinks.
  void Enable(size_t records = kDefaultCapacity);

  uint64_t Mark() const;                  // sequence number the next request will get
  TraceList Since(uint64_t mark) const;   // kept records with seq >= mark
  TraceList All() const;
  bool Overflowed() const;                // records were dropped since the last Clear
  size_t Capacity() const;
  void SetCapacity(size_t records);       // also clears
  void Clear();

 private:
  friend class Simulator;
  explicit Trace(SimulatorCore* core) : core_(core) {}
  SimulatorCore* core_;
};

struct ProtocolEntry {
  uint64_t seq = 0;
  uint64_t clock = 0;
  std::string text;
};

// Departures from the wire rules, one entry each; fixtures assert that it stays clean.
class KVTSIM_API ProtocolLog {
 public:
  static constexpr size_t kCapacity = 10000;

  bool Clean() const;
  std::string Report() const;  // one line per entry, "" when clean
  std::vector<ProtocolEntry> Entries() const;
  size_t Count() const;        // entries made since the last Clear, kept or not
  void Clear();

 private:
  friend class Simulator;
  explicit ProtocolLog(SimulatorCore* core) : core_(core) {}
  SimulatorCore* core_;
};

}  // namespace kvtsim
