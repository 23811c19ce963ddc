// The error record, the calling thread's error template, and the one call that raises an error.
#pragma once

#include <cstdint>
#include <initializer_list>

// Time, error code and four parameters; copied by value everywhere.
struct ErrorRecord {
  int32_t time = 0;
  int32_t code = 0;
  int32_t params[4] = {0, 0, 0, 0};
};
static_assert(sizeof(ErrorRecord) == 24);

// The calling thread's error template: parameters a raiser does not set keep what the
// template already holds on this thread.
ErrorRecord& ErrorTemplate();

// Sets the template's code and its first params.size() parameters (at most four), then records a
// copy under the command code with theErrorRecorder.
void RaiseError(uint32_t commandCode, int32_t code, std::initializer_list<int32_t> params = {});
