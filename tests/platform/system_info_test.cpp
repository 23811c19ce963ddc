// Language identifier from the locale variables, and the message-box stand-in.
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/message_box.h"

namespace {

// A null pointer leaves the variable unset, while "" sets it to an empty value; the two are
// different cases.
struct LocaleCase {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  uint16_t expected;
};

void SetOrUnset(const char* name, const char* value) {
  if (value) setenv(name, value, 1); else unsetenv(name);
}

TEST(SystemInfo, LanguageFollowsTheFirstSetLocaleVariable) {
  // LC_ALL is looked at first, then LC_MESSAGES, then LANG, and empty values are passed over. In
  // the fourth row en_GB in LC_ALL beats zh_CN in LANG, giving 1033; zh_TW does not count as
  // zh_CN.
  const LocaleCase cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", 2052},
      {nullptr, nullptr, "en_US.UTF-8", 1033},
      {nullptr, nullptr, nullptr, 1033},
      {"en_GB.UTF-8", nullptr, "zh_CN.UTF-8", 1033},
      {nullptr, "zh_CN.GB2312", "en_US", 2052},
      {"", "", "zh_CN", 2052},
      {nullptr, nullptr, "zh_TW.UTF-8", 1033},
  };
  for (const auto& c : cases) {
    // The environment belongs to the whole process, so each row sets or clears all three variables
    // and inherits nothing from the row before.
    SetOrUnset("LC_ALL", c.lcAll);
    SetOrUnset("LC_MESSAGES", c.lcMessages);
    SetOrUnset("LANG", c.lang);
    EXPECT_EQ(platform::GetSystemDefaultLangID(), c.expected)
        << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)") << " LC_MESSAGES="
        << (c.lcMessages ? c.lcMessages : "(unset)") << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
}

TEST(SystemInfo, CurrentDirectoryHasNoTrailingSlash) {
  const std::string dir = platform::GetCurrentDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  // The root directory is the single character "/", which is rightly both first and last.
  if (dir.size() > 1) {
    EXPECT_NE(dir.back(), '/');
  }
}

TEST(SystemInfo, LocalTimeSourceCanBeFixed) {
  platform::SetLocalTimeSource([] { return platform::LocalTime{2026, 12, 19, 8, 5, 3}; });
  const auto t = platform::GetLocalTime();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.second, 3);
  // Null brings back the real clock; without this the fixed time would reach later tests in the
  // process.
  platform::SetLocalTimeSource(nullptr);
  EXPECT_GE(platform::GetLocalTime().year, 2024);
}

TEST(MessageBox, ShowsCaptionAndTextAndAnswersOk) {
  std::string caption, text;
  // MessageBox takes the text first, but the sink receives the caption first; the two different
  // strings would expose a swap.
  platform::SetMessageBoxSink([&](const std::string& c, const std::string& t) { caption = c; text = t; });
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::MessageBox("the text", "the caption"), platform::kIdOk);
  const std::string err = testing::internal::GetCapturedStderr();
  // The sink refers to local variables, so it must be removed before they go out of scope.
  platform::SetMessageBoxSink(nullptr);
  EXPECT_EQ(caption, "the caption");
  EXPECT_EQ(text, "the text");
  EXPECT_EQ(err, "the caption: the text\n");
}

}  // namespace
