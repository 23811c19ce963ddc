// Test access to recorded errors through theErrorRecorder's ring and record file.
#include "recorded_errors.h"

#include "card/error_recorder.h"
#include "support/forked_test.h"

namespace kvttest {

RecordedErrors::RecordedErrors() : filePath_(MakeScratchDirectory() + "/" + kErrorRecordFileName) {
  theErrorRecorder.SetFilePath(filePath_);
  theErrorRecorder.SetBuffer(ring_, sizeof ring_ / sizeof ring_[0]);
  theErrorRecorder.SetOutputMode(ERRLOG_FILE);
  Clear();
}

RecordedErrors::~RecordedErrors() {
  theErrorRecorder.ReleaseBuffer();
  theErrorRecorder.SetOutputMode(ERRLOG_WINDOW);
  theErrorRecorder.SetFilePath("");
}

void RecordedErrors::Clear() {
  theErrorRecorder.Reset();
  WriteFile(filePath_, "");
}

int RecordedErrors::Count() const { return theErrorRecorder.StoredCount(); }

ErrorRecord RecordedErrors::Latest() const {
  ErrorRecord r;
  theErrorRecorder.GetLatestError(&r);
  return r;
}

std::string RecordedErrors::LatestCommand() const {
  // Each line: date  time, right-aligned command name, code, four parameters.
  const std::string text = ReadFile(filePath_);
  const size_t end = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  const std::string line = text.substr(end == std::string::npos ? 0 : end + 1);
  const size_t first = line.find(", ");
  if (first == std::string::npos) return "";
  const size_t second = line.find(", ", first + 2);
  std::string name = line.substr(first + 2, second - first - 2);
  name.erase(0, name.find_first_not_of(' '));
  return name;
}

RecordedErrors& Errors() {
  static RecordedErrors errors;
  return errors;
}

}  // namespace kvttest
