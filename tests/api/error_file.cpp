// Parses the error-record file: "date  time, command, 0x code, p1, p2, p3, p4" per line.
#include "error_file.h"

#include <cstdlib>
#include <sstream>

#include "support/forked_test.h"

namespace kvttest {

namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \r\n");
  // A field of nothing but blanks ends here, since substr would throw on npos.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \r\n") - first + 1);
}

}  // namespace

std::vector<FileErrorLine> ReadErrorFile(const std::string& directory) {
  const std::string path = (directory.empty() ? std::string(".") : directory) + "/KVT6430ErrRecord.txt";
  std::istringstream text(ReadFile(path));
  std::vector<FileErrorLine> lines;
  std::string line;
  while (std::getline(text, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ',')) fields.push_back(Trimmed(field));
    // Date and time share the first field, so a full record splits into seven: that one, the
    // command, the code and four parameters. Blank or partial lines are skipped, which keeps the
    // indexes below in range.
    if (fields.size() != 7) continue;
    FileErrorLine entry;
    entry.command = fields[1];
    // The two characters of the 0x prefix are cut before the hex parse: "0x 1F" leaves "1F", which
    // gives 31.
    entry.code = static_cast<uint32_t>(std::strtoul(Trimmed(fields[2].substr(2)).c_str(), nullptr, 16));
    for (int i = 0; i < 4; ++i) entry.params[i] = static_cast<int32_t>(std::strtol(fields[3 + i].c_str(), nullptr, 10));
    lines.push_back(entry);
  }
  return lines;
}

// Codes keep the file's order and repeats, so a caller can compare whole sequences.
std::vector<uint32_t> RecordedCodes(const std::string& directory) {
  std::vector<uint32_t> codes;
  for (const FileErrorLine& line : ReadErrorFile(directory)) codes.push_back(line.code);
  return codes;
}

}  // namespace kvttest
