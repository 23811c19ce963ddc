// The per-thread error template and the raising of an error.
#include "card/error_record.h"

#include "card/error_recorder.h"

ErrorRecord& ErrorTemplate() {
  // Per thread, so raisers on the calling threads and the worker thread never mix parameters.
  thread_local ErrorRecord theTemplate;
  return theTemplate;
}

void RaiseError(uint32_t commandCode, int32_t code, std::initializer_list<int32_t> params) {
  ErrorRecord& rec = ErrorTemplate();
  rec.code = code;
  int i = 0;
  for (const int32_t p : params) {
    if (i == 4) break;
    rec.params[i++] = p;
  }
  theErrorRecorder.Record(commandCode, rec, 0);
}
