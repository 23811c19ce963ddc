// Test stand-in for the error recorder: every RaiseError call is kept in a list.
#pragma once

#include <cstdint>
#include <vector>

#include "card/error_record.h"

namespace kvttest {

struct RaisedError {
  uint32_t command;
  ErrorRecord record;
};

std::vector<RaisedError>& RaisedErrors();

}  // namespace kvttest
