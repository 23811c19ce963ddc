// Test stand-in for the error recorder: records RaiseError calls instead of filing them.
#include "raised_errors.h"

#include <mutex>

namespace {
std::mutex raisedLock;
}  // namespace

namespace kvttest {

std::vector<RaisedError>& RaisedErrors() {
  static std::vector<RaisedError> raised;
  return raised;
}

}  // namespace kvttest

ErrorRecord& ErrorTemplate() {
  thread_local ErrorRecord record;
  return record;
}

void RaiseError(uint32_t commandCode, int32_t code, std::initializer_list<int32_t> params) {
  ErrorRecord& t = ErrorTemplate();
  t.code = code;
  int i = 0;
  for (int32_t p : params) {
    if (i == 4) break;
    t.params[i++] = p;
  }
  std::lock_guard<std::mutex> lock(raisedLock);
  kvttest::RaisedErrors().push_back({commandCode, t});
}
