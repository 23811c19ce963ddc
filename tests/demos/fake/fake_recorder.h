// The recording fake of the driver library: every exported function logs its call, e.g.
// "con_pmove2(6,100,8,100)", and answers what the test programmed (0 by default). Out-values
// are written only when programmed. Generated definitions call CFakeCall; tests use kvtfake::.
#pragma once

#include <functional>
#include <string>
#include <vector>

extern const int kFakeFunctionCount;  // exported functions the fake defines

namespace kvtfake {

// Forgets the log and everything programmed.
void Reset();
std::vector<std::string> Calls();
// The log lines of one function.
std::vector<std::string> CallsOf(const std::string& name);
void ClearCalls();

// The result of every call of the function from now on.
void SetResult(const std::string& name, double result);
// Results of the next calls, in turn; after them the SetResult value again.
void QueueResults(const std::string& name, std::vector<double> results);
// The value written through pointer parameter param (1-based) on every call.
void SetOut(const std::string& name, int param, double value);
// Runs after each call of the function is logged, before it answers; gets the log line.
void SetHook(const std::string& name, std::function<void(const std::string& call)> hook);
// Inside a hook: the pointer the call got as parameter param (1-based); null elsewhere.
const void* HookPointer(int param);

class CFakeCall {
 public:
  explicit CFakeCall(const char* name) : name_(name) {}
  void Value(int v);
  void Value(long v);
  void Value(unsigned char v);
  void Value(double v);
  void Value(void (*fn)(void));
  void Pointer(int param, int* p) { AddPointer(param, p, Kind::Int); }
  void Pointer(int param, long* p) { AddPointer(param, p, Kind::Long); }
  void Pointer(int param, double* p) { AddPointer(param, p, Kind::Double); }
  template <class R>
  R Finish() {
    return static_cast<R>(FinishCall());
  }
  // The pointer parameter of the call whose hook runs on this thread.
  static const void* PointerInHook(int param);

 private:
  enum class Kind { Int, Long, Double };
  struct Out {
    int param;
    void* p;
    Kind kind;
  };
  void AddPointer(int param, void* p, Kind kind);
  void AddArg(const std::string& text);
  double FinishCall();
  std::string name_;
  std::string args_;
  std::vector<Out> outs_;
};

}  // namespace kvtfake
