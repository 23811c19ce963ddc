// Planted request failures and read scripts, consumed in the order they were planted.
#include "faults.h"

#include <algorithm>

namespace kvtsim {

// Holds planted failures and scripted register reads in two separate lists and matches requests
// against them. Both searches start at the oldest entry and stop at the first that fits. A match
// uses up one scripted value, or one of a failure's count.
bool ThreadMatches(ThreadFilter filter, ThreadTag thread) {
  switch (filter) {
    case ThreadFilter::Caller: return thread == ThreadTag::Caller;
    case ThreadFilter::Worker: return thread == ThreadTag::Worker;
    default: return true;
  }
}

namespace {

// A negative wanted value matches anything.
bool FieldMatches(int64_t wanted, uint32_t actual) { return wanted < 0 || static_cast<uint64_t>(wanted) == actual; }

}  // namespace

void FaultPlan::AddFailure(const RequestMatch& match, int count) {
  // Zero plants nothing; any negative count becomes -1, which is never used up.
  if (count == 0) return;
  failures_.push_back({match, count < 0 ? -1 : count});
}

void FaultPlan::AddScript(uint32_t device, uint32_t offset, const std::vector<int64_t>& values, ThreadFilter thread) {
  for (int64_t v : values) scripts_.push_back({device, offset, static_cast<uint32_t>(v), thread});
}

void FaultPlan::Clear() {
  failures_.clear();
  scripts_.clear();
}

size_t FaultPlan::PendingScriptedReads() const { return scripts_.size(); }

bool FaultPlan::TakeFailure(const DecodedRequest& request, ThreadTag thread) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    const RequestMatch& m = it->match;
    if (!FieldMatches(m.kind, request.kind) || !FieldMatches(m.device, request.device) ||
        !FieldMatches(m.offset, request.address) || !ThreadMatches(m.thread, thread))
      continue;
    // An endless failure skips the decrement. Erasing invalidates the iterator, so the loop must
    // end right here.
    if (it->remaining > 0 && --it->remaining == 0) failures_.erase(it);
    return true;
  }
  return false;
}

bool FaultPlan::TakeScriptedRead(uint32_t device, uint32_t offset, ThreadTag thread, uint32_t* value) {
  auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](const ScriptedValue& s) {
    return s.device == device && s.offset == offset && ThreadMatches(s.thread, thread);
  });
  if (it == scripts_.end()) return false;
  *value = it->value;
  // Scripted values 5 and 7 answer two reads in that order; a third finds nothing.
  scripts_.erase(it);
  return true;
}

}  // namespace kvtsim
