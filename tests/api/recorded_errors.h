// Test access to the errors the library records: theErrorRecorder gets a ring and a record file
// in a scratch directory, read back by the code, parameters and command name of the newest one.
#pragma once

#include <string>

#include "card/error_record.h"

namespace kvttest {

class RecordedErrors {
 public:
  RecordedErrors();
  ~RecordedErrors();
  RecordedErrors(const RecordedErrors&) = delete;
  RecordedErrors& operator=(const RecordedErrors&) = delete;

  // Forgets everything recorded so far.
  void Clear();
  // Records stored since the last Clear (a run of one error code counts once).
  int Count() const;
  ErrorRecord Latest() const;
  // Name of the command the newest error was filed under, as the record file shows it.
  std::string LatestCommand() const;

 private:
  std::string filePath_;
  ErrorRecord ring_[8];
};

// The one instance of a test binary, set up on first use.
RecordedErrors& Errors();

}  // namespace kvttest
