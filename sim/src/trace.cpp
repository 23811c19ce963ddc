// Trace records as text, trace selections, and the trace and protocol-log facades.
#include "kvtsim/trace.h"

#include <cstdarg>
#include <cstdio>

#include "register_map.h"
#include "request_codec.h"
#include "simulator_core.h"
#include "wire_format.h"

namespace kvtsim {

namespace {

// Turns trace records into text, filters lists of them, and gives locked access to the simulator's
// trace and protocol log. Selections work on copied records, so they take no lock and can be
// chained. The Trace and ProtocolLog methods each hold the core's mutex while they touch shared
// state and hand results back by value. Register names and channels are worked out from a record's
// kind and address when asked for, and the text lines are built on them.
void Appendf(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& s, const char* format, ...) {
  char buf[160];
  va_list args;
  va_start(args, format);
  // vsnprintf stops at the buffer size, so one call adds at most 159 characters and cuts the rest.
  // Text of unbounded length has to be appended with += instead.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  s += buf;
}

const char* ThreadName(ThreadTag t) { return t == ThreadTag::Worker ? "worker" : "caller"; }

const char* ResultSuffix(RequestResult r) {
  switch (r) {
    case RequestResult::Refused: return " FAILED (refused)";
    case RequestResult::Injected: return " FAILED (injected)";
    case RequestResult::Unplugged: return " FAILED (unplugged)";
    default: return "";
  }
}

// The register part of a read or write line: "dev1 +0x38 ch1 MODE" or "dev1 +0x20C SFR_INPUTS".
std::string RegisterText(const TraceRecord& r) {
  std::string s;
  if (r.address < reg::kCardRegistersStart)
    Appendf(s, "dev%u +0x%X ch%d %s", r.device, r.address % reg::kChannelWindow, r.Channel(), r.RegisterName());
  else
    Appendf(s, "dev%u +0x%X %s", r.device, r.address, r.RegisterName());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // An empty register name leaves the format's separating space at the end; the loop above strips
  // it so that the value or answer follows after a single space.
  return s;
}

}  // namespace

// Kinds not listed count as reads, transport faults included. A new kind that changes the device
// must be added here, or WritesOnly and Digest will pass over it.
bool TraceRecord::IsWrite() const {
  switch (kind) {
    case wire::kWritePort:
    case wire::kWriteRegister:
    case wire::kSetInterruptEvent:
    case wire::kWriteInterruptStatus:
    case wire::kSetTimerPeriod:
    case wire::kSendFifoPacket:
    case wire::kClearFifo:
    case wire::kListControl:
    case wire::kSetParameter:
      return true;
    default:
      return false;
  }
}

// Channels count from 1: an address one whole window plus 0x38 gives 1 + 1 = 2. Zero means no
// channel, for requests that aren't register accesses and for card-wide registers.
int TraceRecord::Channel() const {
  if ((kind != wire::kReadRegister && kind != wire::kWriteRegister) || address >= reg::kCardRegistersStart) return 0;
  return static_cast<int>(address / reg::kChannelWindow) + 1;
}

const char* TraceRecord::RegisterName() const {
  if (kind != wire::kReadRegister && kind != wire::kWriteRegister) return "";
  return reg::RegisterNameAt(address);
}

std::string TraceRecord::Text() const {
  std::string s;
  Appendf(s, "#%llu t=%llu %s ", static_cast<unsigned long long>(seq), static_cast<unsigned long long>(clock),
          ThreadName(thread));
  // Stays null for kinds whose line shows no answer. Each format set below must take exactly one
  // unsigned argument, because the shared Appendf call after the switch passes just the answer
  // word.
  const char* answerFormat = nullptr;  // how the answer word is shown, for kinds that answer one
  switch (kind) {
    case wire::kReadRegister:
      s += "R " + RegisterText(*this);
      answerFormat = " -> 0x%08X";
      break;
    case wire::kWriteRegister:
      s += "W " + RegisterText(*this);
      Appendf(s, " 0x%08X", value);
      break;
    case wire::kReadPort:
      Appendf(s, "READ_PORT 0x%X", address);
      answerFormat = " -> 0x%02X";
      break;
    case wire::kWritePort:
      Appendf(s, "WRITE_PORT 0x%X 0x%02X", address, value);
      break;
    case wire::kSetInterruptEvent:
      Appendf(s, "SET_INTERRUPT_EVENT %u", value);
      break;
    case wire::kReadInterruptStatus:
      Appendf(s, "READ_INTERRUPT_STATUS dev%u", device);
      answerFormat = " -> 0x%08X";
      break;
    case wire::kWriteInterruptStatus:
      Appendf(s, "WRITE_INTERRUPT_STATUS dev%u 0x%08X", device, value);
      break;
    case wire::kSetTimerPeriod:
      Appendf(s, "SET_TIMER_PERIOD dev%u %u", device, value);
      break;
    case wire::kSendFifoPacket:
      Appendf(s, "SEND_FIFO_PACKET dev%u 0x%08X hash 0x%08X", device, value, packetHash);
      answerFormat = " -> %u";
      break;
    case wire::kListControl:
      Appendf(s, "LIST_CONTROL %u", address);
      answerFormat = " -> %u";
      break;
    case wire::kSetParameter:
      Appendf(s, "SET_PARAMETER %u %u", address, value);
      answerFormat = " -> %u";
      break;
    case wire::kGetCardCount:
    case wire::kGetFifoState:
    case wire::kGetPending:
      s += KindName(kind);
      answerFormat = " -> %u";
      break;
    case kTransportFault:
      s += "transport";
      break;
    default:
      // KindName is tested for an empty string; a kind without a name is printed by its number, so
      // the line still identifies it.
      if (*KindName(kind))
        s += KindName(kind);
      else
        Appendf(s, "kind %u", kind);
      break;
  }
  // The answer is shown only for an answered request. A refused register read therefore ends in "
  // FAILED (refused)" with no "->" part.
  if (answerFormat && result == RequestResult::Answered) Appendf(s, answerFormat, answer);
  if (scripted) s += " (scripted)";
  return s + ResultSuffix(result);
}

// ---- TraceList ------------------------------------------------------------------------------

namespace {

// Copies the matching records in their original order into a new list. The source stays as it was,
// so several selections can start from one list.
template <class Pred>
TraceList Select(const std::vector<TraceRecord>& in, Pred pred) {
  std::vector<TraceRecord> out;
  for (const TraceRecord& r : in)
    if (pred(r)) out.push_back(r);
  return TraceList(std::move(out));
}

bool IsRegisterKind(uint32_t kind) { return kind == wire::kReadRegister || kind == wire::kWriteRegister; }

}  // namespace

TraceList TraceList::Kind(uint32_t kind) const {
  return Select(records_, [&](const TraceRecord& r) { return r.kind == kind; });
}

TraceList TraceList::Device(uint32_t device) const {
  return Select(records_, [&](const TraceRecord& r) { return r.device == device; });
}

// A channel register matches by its place within the window, so the offset taken from one channel
// selects that register on every channel; narrow the result with Channel. Card-wide registers
// match on the exact address. Neither case looks at the device.
TraceList TraceList::Register(uint32_t offset) const {
  return Select(records_, [&](const TraceRecord& r) {
    if (!IsRegisterKind(r.kind)) return false;
    if (offset < reg::kCardRegistersStart)
      return r.address < reg::kCardRegistersStart && r.address % reg::kChannelWindow == offset % reg::kChannelWindow;
    return r.address == offset;
  });
}

// Passing 0 selects the records without a channel: card-wide registers and all requests that
// aren't register accesses.
TraceList TraceList::Channel(int channel) const {
  return Select(records_, [&](const TraceRecord& r) { return r.Channel() == channel; });
}

TraceList TraceList::Thread(ThreadTag thread) const {
  return Select(records_, [&](const TraceRecord& r) { return r.thread == thread; });
}

TraceList TraceList::WritesOnly() const {
  return Select(records_, [](const TraceRecord& r) { return r.IsWrite(); });
}

// The exact complement of WritesOnly: each record falls into one of the two lists.
TraceList TraceList::ReadsOnly() const {
  return Select(records_, [](const TraceRecord& r) { return !r.IsWrite(); });
}

// Hashes the writes in order, so swapping two different writes normally changes the digest.
// Sequence number, clock and thread are left out, which lets two runs that differ only in timing
// or in the issuing thread compare equal. Reads are skipped, so extra polling has no effect
// either.
uint64_t TraceList::Digest() const {
  Fnv1a h;
  for (const TraceRecord& r : records_) {
    if (!r.IsWrite()) continue;
    h.Add(r.kind);
    h.Add(r.device);
    h.Add(r.address);
    h.Add(r.value);
    h.Add(r.packetHash);
    h.Add(r.answer);
    h.Add(static_cast<uint64_t>(r.result));
  }
  return h.Value();
}

std::string TraceList::Text() const {
  std::string s;
  for (const TraceRecord& r : records_) s += r.Text() + "\n";
  return s;
}

// Gives one entry per record, reads included, so positions line up with Answers from the same
// list. Select first to get just the writes.
std::vector<uint32_t> TraceList::Values() const {
  std::vector<uint32_t> v;
  for (const TraceRecord& r : records_) v.push_back(r.value);
  return v;
}

std::vector<uint32_t> TraceList::Answers() const {
  std::vector<uint32_t> v;
  for (const TraceRecord& r : records_) v.push_back(r.answer);
  return v;
}

// ---- Trace ----------------------------------------------------------------------------------

uint64_t Trace::Mark() const {
  std::lock_guard lock(core_->mutex);
  // This is the number the next request will get, and Since includes its mark, so a mark taken
  // before an action selects that action's records and none from earlier.
  return core_->nextSeq;
}

TraceList Trace::Since(uint64_t mark) const {
  std::lock_guard lock(core_->mutex);
  return TraceList(core_->trace.Since(mark));
}

// Takes no lock here: Since locks the mutex, which isn't recursive, and locking it twice on one
// thread would be undefined behaviour.
TraceList Trace::All() const { return Since(0); }

bool Trace::Overflowed() const {
  std::lock_guard lock(core_->mutex);
  return core_->trace.Overflowed();
}

size_t Trace::Capacity() const {
  std::lock_guard lock(core_->mutex);
  return core_->trace.Capacity();
}

// Only ever enlarges the ring and keeps what it holds; a size at or below the current capacity
// does nothing.
void Trace::Enable(size_t records) {
  std::lock_guard lock(core_->mutex);
  core_->trace.Grow(records);
}

// Unlike Enable, this can also shrink the ring, and it always drops the records and the overflow
// flag. A size of 0 becomes 1.
void Trace::SetCapacity(size_t records) {
  std::lock_guard lock(core_->mutex);
  core_->trace.Reset(records);
}

// Empties the ring and resets the overflow flag but not the sequence numbers, so marks taken
// earlier still work.
void Trace::Clear() {
  std::lock_guard lock(core_->mutex);
  core_->trace.Clear();
}

// ---- ProtocolLog ----------------------------------------------------------------------------

bool ProtocolLog::Clean() const {
  std::lock_guard lock(core_->mutex);
  return core_->protocol.Clean();
}

std::string ProtocolLog::Report() const {
  std::lock_guard lock(core_->mutex);
  std::string s;
  for (const ProtocolEntry& e : core_->protocol.Entries()) {
    Appendf(s, "#%llu t=%llu ", static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.clock));
    // Added directly rather than through Appendf, whose buffer would cut a long entry.
    s += e.text;
    s += '\n';
  }
  // Count includes entries that arrived after the store was full, so the difference is the number
  // not kept.
  const size_t dropped = core_->protocol.Count() - core_->protocol.Entries().size();
  if (dropped) Appendf(s, "(%zu more entries not kept)\n", dropped);
  return s;
}

std::vector<ProtocolEntry> ProtocolLog::Entries() const {
  std::lock_guard lock(core_->mutex);
  // Copies the entries while the lock is held, so the caller's vector is unaffected by later
  // requests.
  return {core_->protocol.Entries().begin(), core_->protocol.Entries().end()};
}

size_t ProtocolLog::Count() const {
  std::lock_guard lock(core_->mutex);
  return core_->protocol.Count();
}

void ProtocolLog::Clear() {
  std::lock_guard lock(core_->mutex);
  core_->protocol.Clear();
}

}  // namespace kvtsim
