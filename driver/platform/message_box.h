// Message-box stand-in: one line "caption: text" on standard error, answered as if OK were pressed.
#pragma once

#include <functional>
#include <string>

#include "platform/platform_api.h"

namespace platform {

constexpr int kIdOk = 1;

// Returns kIdOk at once.
PLATFORM_API int MessageBox(const std::string& text, const std::string& caption);

// Tests capture what was shown (nullptr: back to standard error only).
using MessageBoxSink = std::function<void(const std::string& caption, const std::string& text)>;
PLATFORM_API void SetMessageBoxSink(MessageBoxSink sink);

}  // namespace platform
