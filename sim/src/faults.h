// Faults a test plants: failing requests and scripted register reads.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "kvtsim/simulator.h"
#include "request_codec.h"

namespace kvtsim {

class FaultPlan {
 public:
  bool Empty() const { return failures_.empty() && scripts_.empty(); }

  void AddFailure(const RequestMatch& match, int count);
  void AddScript(uint32_t device, uint32_t offset, const std::vector<int64_t>& values, ThreadFilter thread);
  void Clear();
  size_t PendingScriptedReads() const;

  // True when a planted failure takes this request (and uses up one of its count).
  bool TakeFailure(const DecodedRequest& request, ThreadTag thread);
  // True with the scripted value when a script answers this register read.
  bool TakeScriptedRead(uint32_t device, uint32_t offset, ThreadTag thread, uint32_t* value);

 private:
  struct Failure {
    RequestMatch match;
    int remaining;  // -1: for ever
  };
  struct ScriptedValue {
    uint32_t device;
    uint32_t offset;
    uint32_t value;
    ThreadFilter thread;
  };
  std::vector<Failure> failures_;
  std::deque<ScriptedValue> scripts_;  // in the order they were planted
};

bool ThreadMatches(ThreadFilter filter, ThreadTag thread);

}  // namespace kvtsim
