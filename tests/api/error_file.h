// Black-box access to the errors the library recorded: the error-record file it rewrites after
// every error once auto_set (or init_board) has set the recorder up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvttest {

struct FileErrorLine {
  std::string command;  // the command whose error caused the save (the same on every line)
  uint32_t code = 0;
  int32_t params[4] = {0, 0, 0, 0};
};

// The lines of KVT6430ErrRecord.txt in the directory ("" = the current one), oldest first;
// empty when there is no file.
std::vector<FileErrorLine> ReadErrorFile(const std::string& directory = "");
// The codes of those lines, oldest first.
std::vector<uint32_t> RecordedCodes(const std::string& directory = "");

}  // namespace kvttest
