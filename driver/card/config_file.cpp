// Reading and creating the configuration file.
#include "card/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "platform/message_box.h"
#include "platform/system_info.h"

namespace {

constexpr char kMessageCaption[] = "KVT6430";

// atoi's reading (blanks, sign, leading digits), saturating instead of overflowing.
int32_t ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // At most one sign is taken, so "-12" gives -12, while "+-5" stops at the second sign and gives
  // 0, as does text without leading digits.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The limit is 2147483648, one above the largest int32_t, so that the most negative value can
  // still be formed. Clamping after each digit keeps the 64-bit product from overflowing:
  // "99999999999" stays at 2147483648 and returns 2147483647, or -2147483648 with a minus sign.
  constexpr int64_t kMagnitudeLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kMagnitudeLimit) magnitude = kMagnitudeLimit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return magnitude > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(magnitude);
}

// Reads one line as a text-mode stream gives it: up to the line feed, without it, and without a
// carriage return right before it. False at the end of the file.
bool ReadTextLine(FILE* in, std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
  // A last line without a line feed still counts as a line; a carriage return at its end is kept,
  // since only one before a line feed is removed.
  return !line->empty();
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

CConfigFile::~CConfigFile() { Close(); }

int CConfigFile::OpenRead(const std::string& path) {
  Close();
  // Non-blocking open and a regular-file check, so a pipe or device of that name cannot hang the load.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st;
  // The order matters: fdopen runs only for a regular file, and on failure the descriptor is still
  // ours to close. Once it succeeds, the stream owns the descriptor and fclose in Close releases
  // it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(reader_ = fdopen(fd, "rb"))) {
    close(fd);
    return 1;
  }
  path_ = path;
  isOpen_ = true;
  return 0;
}

int CConfigFile::Create(const std::string& path) {
  Close();
  // Stored before the open because the failure message shows the path.
  path_ = path;
  if (!writer_.Open(path)) {
    ShowCreateFailure();
    return 1;
  }
  isOpen_ = true;
  return 0;
}

// Ends either mode: a set reader_ means reading, otherwise the written text is committed here, so
// a write error may surface only now, as 1 with a message. A second call does nothing and returns
// 0.
int CConfigFile::Close() {
  if (!isOpen_) return 0;
  isOpen_ = false;
  if (reader_) {
    std::fclose(reader_);
    reader_ = nullptr;
    return 0;
  }
  if (writer_.Commit()) return 0;
  ShowCreateFailure();
  return 1;
}

// Searches from the start on each call, so keys may be read in any order and the first match wins.
// The part before the first '=' must equal the bracketed key exactly: "[SetFifoLen]=8" yields "8",
// but a blank before the '=' prevents the match. Section lines have no '=' and are passed over, so
// sections do not limit the search.
int CConfigFile::FindKey(const std::string& key, std::string* value) {
  if (!isOpen_ || !reader_) return 1;
  std::rewind(reader_);
  const std::string wanted = "[" + key + "]";
  std::string line;
  while (ReadTextLine(reader_, &line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (std::string_view(line).substr(0, eq) == wanted) {
      *value = line.substr(eq + 1);
      return 0;
    }
  }
  return 1;
}

int CConfigFile::ReadInt(const std::string& key, int32_t* out) {
  std::string value;
  if (FindKey(key, &value) != 0) return 1;
  // An empty value leaves *out as it was, yet still counts as found.
  if (!value.empty()) *out = ParseLeadingInt(value);
  return 0;
}

int CConfigFile::WriteSection(const std::string& name) {
  if (!isOpen_ || !writer_.IsOpen()) return 1;
  writer_.WriteText("\n[" + name + "]\n\n");
  return 0;
}

int CConfigFile::WriteInt(const std::string& key, int32_t value) {
  if (!isOpen_ || !writer_.IsOpen()) return 1;
  writer_.WriteText("[" + key + "]=" + std::to_string(value) + "\n");
  return 0;
}

void CConfigFile::ShowCreateFailure() const {
  const std::string text = platform::GetSystemDefaultLangID() == platform::kLangChineseSimplified
                               ? "创建配置文件" + path_ + "失败！"
                               : "Create config file " + path_ + " Failed!";
  platform::MessageBox(text, kMessageCaption);
}

std::string ConfigFilePath(const std::string& directory) {
  if (directory.empty()) return kConfigFileName;
  return directory + "/" + kConfigFileName;
}

void LoadSystemSettings(CConfigFile& file, const std::string& directory, SystemSettings* settings) {
  *settings = SystemSettings{};
  const std::string path = ConfigFilePath(directory);
  if (file.OpenRead(path) != 0) {
    // Something there that cannot be read is somebody's file: keep it, run on the defaults.
    if (PathExists(path)) return;
    // Create has already shown the failure, and the settings hold their defaults by now.
    if (file.Create(path) != 0) return;
    file.WriteSection(kConfigSection);
    file.WriteInt("ErrSaveToFile", settings->errSaveToFile);
    file.WriteInt("RecordZeroDis", settings->recordZeroDis);
    file.WriteInt("LastOutStatus", settings->lastOutStatus);
    file.WriteInt("SetFifoLen", settings->setFifoLen);
    file.WriteInt("BacklashStep", settings->backlashStep);
    file.WriteInt("HomeAndElFlag", settings->homeAndElFlag);
    file.Close();
    return;
  }
  // The results can be ignored: a missing key leaves the default set at the top. The names must
  // match those written above.
  file.ReadInt("ErrSaveToFile", &settings->errSaveToFile);
  file.ReadInt("RecordZeroDis", &settings->recordZeroDis);
  file.ReadInt("LastOutStatus", &settings->lastOutStatus);
  file.ReadInt("SetFifoLen", &settings->setFifoLen);
  file.ReadInt("BacklashStep", &settings->backlashStep);
  file.ReadInt("HomeAndElFlag", &settings->homeAndElFlag);
  file.Close();
}
