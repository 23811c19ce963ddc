// Reading a request buffer: its fields per kind, and the wire rules it must keep.
#pragma once

#include <cstdint>

#include "kvtsim/trace.h"
#include "trace_buffer.h"
#include "wire_format.h"

namespace kvtsim {

struct RequestContext {
  uint64_t seq = 0;
  uint64_t clock = 0;
  ThreadTag thread = ThreadTag::Caller;
};

struct DecodedRequest {
  uint32_t kind = 0;
  uint32_t device = 0;   // kinds that address a card
  uint32_t address = 0;  // register offset, port, list command or parameter index
  uint32_t value = 0;    // written value, mask, period, event handle or packet header
  bool refused = false;  // the call fails
};

// Short name of a request kind ("" for one the library never sends).
const char* KindName(uint32_t kind);

class RequestCodec {
 public:
  // Every departure from the wire rules is logged; those that make the call fail also set
  // refused (unknown kind, device outside 1..cardCount, bad register offset, bad port).
  static DecodedRequest Decode(const wire::Words& words, int cardCount, const RequestContext& context,
                               ProtocolRecorder& log);
};

}  // namespace kvtsim
