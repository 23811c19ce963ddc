// The fake's log and programmed answers, shared by all generated functions under one lock.
#include "fake/fake_recorder.h"

#include <charconv>
#include <deque>
#include <map>
#include <mutex>

namespace kvtfake {

namespace {

// What one function answers. Queued results are used up first, then result is returned for every
// further call. Outputs are keyed by parameter number and held as double whatever their type, and
// are converted when delivered.
struct Programme {
  double result = 0.0;
  std::deque<double> queued;
  std::map<int, double> outs;
  std::function<void(const std::string&)> hook;
};

// The lock guards both the log and the programmes. The setters create a programme on first use, so
// a function without one simply answers 0.
struct FakeState {
  std::mutex lock;
  std::vector<std::string> calls;
  std::map<std::string, Programme> programmes;
};

FakeState& State() {
  static FakeState* state = new FakeState;  // outlives every caller, the library's unload too
  return *state;
}

// Gives the shortest text that reads back as the same number, independent of the locale: 20000
// stays, 300000 becomes 3e+05. The buffer is longer than any such text, so the error code needs no
// check.
std::string Shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Set only while a hook runs, and separate for each thread, so a hook finds the pointers of its
// own call even when other threads call the fake.
thread_local const CFakeCall* theHookedCall = nullptr;

}  // namespace

const void* HookPointer(int param) { return CFakeCall::PointerInHook(param); }

// Null outside a hook, for a parameter that is no pointer, and for one the caller passed as null.
const void* CFakeCall::PointerInHook(int param) {
  if (!theHookedCall) return nullptr;
  for (const Out& o : theHookedCall->outs_) {
    if (o.param == param) return o.p;
  }
  return nullptr;
}

void Reset() {
  std::lock_guard g(State().lock);
  State().calls.clear();
  State().programmes.clear();
}

std::vector<std::string> Calls() {
  std::lock_guard g(State().lock);
  return State().calls;
}

std::vector<std::string> CallsOf(const std::string& name) {
  std::lock_guard g(State().lock);
  std::vector<std::string> out;
  for (const std::string& c : State().calls) {
    // The bracket is part of the comparison, so a name does not match a longer one that begins
    // with it.
    if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
  }
  return out;
}

void ClearCalls() {
  std::lock_guard g(State().lock);
  State().calls.clear();
}

void SetResult(const std::string& name, double result) {
  std::lock_guard g(State().lock);
  State().programmes[name].result = result;
}

void QueueResults(const std::string& name, std::vector<double> results) {
  std::lock_guard g(State().lock);
  auto& q = State().programmes[name].queued;
  q.insert(q.end(), results.begin(), results.end());
}

void SetOut(const std::string& name, int param, double value) {
  std::lock_guard g(State().lock);
  State().programmes[name].outs[param] = value;
}

void SetHook(const std::string& name, std::function<void(const std::string&)> hook) {
  std::lock_guard g(State().lock);
  State().programmes[name].hook = std::move(hook);
}

void CFakeCall::AddArg(const std::string& text) {
  if (!args_.empty()) args_ += ',';
  args_ += text;
}

void CFakeCall::Value(int v) { AddArg(std::to_string(v)); }
void CFakeCall::Value(long v) { AddArg(std::to_string(v)); }
// Cast to int so that the log shows the number and not a character.
void CFakeCall::Value(unsigned char v) { AddArg(std::to_string(static_cast<int>(v))); }
void CFakeCall::Value(double v) { AddArg(Shortest(v)); }
void CFakeCall::Value(void (*fn)(void)) { AddArg(fn ? "&" : "0"); }

void CFakeCall::AddPointer(int param, void* p, Kind kind) {
  // Addresses differ from run to run, so only null or not null is logged, which keeps the lines
  // comparable.
  AddArg(p ? "&" : "0");
  if (p) outs_.push_back({param, p, kind});
}

double CFakeCall::FinishCall() {
  const std::string line = name_ + "(" + args_ + ")";
  std::function<void(const std::string&)> hook;
  {
    // The lock is released before the hook runs, because the hook calls setters that take the same
    // non-recursive lock. The hook is copied, so it may even replace itself.
    std::lock_guard g(State().lock);
    State().calls.push_back(line);
    const auto it = State().programmes.find(name_);
    if (it != State().programmes.end()) hook = it->second.hook;
  }
  // The hook may program the answer of this very call.
  if (hook) {
    theHookedCall = this;
    hook(line);
    theHookedCall = nullptr;
  }
  std::lock_guard g(State().lock);
  // Looked up again, since the hook may have added or removed the programme.
  const auto it = State().programmes.find(name_);
  if (it == State().programmes.end()) return 0.0;
  Programme& p = it->second;
  for (const Out& o : outs_) {
    const auto v = p.outs.find(o.param);
    // An output that was not programmed leaves the caller's variable as it was.
    if (v == p.outs.end()) continue;
    switch (o.kind) {
      case Kind::Int: *static_cast<int*>(o.p) = static_cast<int>(v->second); break;
      case Kind::Long: *static_cast<long*>(o.p) = static_cast<long>(v->second); break;
      case Kind::Double: *static_cast<double*>(o.p) = v->second; break;
    }
  }
  if (!p.queued.empty()) {
    const double r = p.queued.front();
    p.queued.pop_front();
    return r;
  }
  return p.result;
}

}  // namespace kvtfake
