// Process facts the library asks of the system: language, current directory, local time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform_api.h"

namespace platform {

constexpr uint16_t kLangChineseSimplified = 2052;
constexpr uint16_t kLangEnglishUS = 1033;

// 2052 when the locale (LC_ALL, LC_MESSAGES, LANG, first set wins) is zh_CN, else 1033.
PLATFORM_API uint16_t GetSystemDefaultLangID();

// The current directory with no trailing slash; empty when it cannot be read.
PLATFORM_API std::string GetCurrentDirectory();

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// Wall-clock local time; a test may install a fixed source (nullptr: back to the real one).
PLATFORM_API LocalTime GetLocalTime();
PLATFORM_API void SetLocalTimeSource(std::function<LocalTime()> source);

}  // namespace platform
