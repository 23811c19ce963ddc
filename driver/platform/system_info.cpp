// Language identifier, current directory and local time of the process.
#include "platform/system_info.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {

uint16_t GetSystemDefaultLangID() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty value counts as unset and the next name is tried. The first non-empty one decides
    // alone: LC_ALL=C with LANG=zh_CN.UTF-8 gives English.
    if (v && *v) return std::string_view(v).starts_with("zh_CN") ? kLangChineseSimplified : kLangEnglishUS;
  }
  return kLangEnglishUS;
}

std::string GetCurrentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) break;
    // Just a short buffer is retried. Doubling from 4096 ends at 2097152 bytes; a failure at that
    // size gives the empty string.
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  std::string dir(buf.data());
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

namespace {
std::mutex theTimeSourceMutex;
std::function<LocalTime()> theTimeSource;
}  // namespace

LocalTime GetLocalTime() {
  {
    std::lock_guard lock(theTimeSourceMutex);
    // The source runs with the mutex held, so it must not call GetLocalTime or SetLocalTimeSource
    // itself: the mutex is not recursive.
    if (theTimeSource) return theTimeSource();
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
  std::lock_guard lock(theTimeSourceMutex);
  theTimeSource = std::move(source);
}

}  // namespace platform
