// The error window where none is possible: a program without Qt Widgets. The recorder then
// rewrites the file after each error, as in the file mode, and says so once on stderr.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "card/error_recorder.h"
#include "card/error_window.h"
#include "kvt_codes.h"
#include "support/forked_test.h"

namespace {

ErrorRecord Rec(int32_t code, int32_t p1) {
  ErrorRecord r{};
  r.code = code;
  r.params[0] = p1;
  return r;
}

KVT_FORK_TEST(ErrorWindowFallback, WithoutQtEveryErrorRewritesTheFile) {
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  testing::internal::CaptureStderr();
  recorder.SetOutputMode(ERRLOG_WINDOW);
  recorder.SetOutputMode(ERRLOG_WINDOW);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recorder.HasErrorWindow());
  EXPECT_EQ(recorder.OutputMode(), ERRLOG_WINDOW);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("no Qt Widgets"), std::string::npos) << said;
  recorder.Record(CON_PMOVE, Rec(0x2000001, 1));
  recorder.Record(CON_PMOVE, Rec(0x2000002, 2));
  const std::string file = kvttest::ReadFile(kErrorRecordFileName);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << file;
  EXPECT_NE(file.find("CON_PMOVE"), std::string::npos) << file;
  recorder.Close();
  recorder.Close();
  delete[] recorder.ReleaseBuffer();
}

TEST(ErrorWindowFallback, TheComponentIsLookedForBesideTheLibrarysCode) {
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  // Here the library's objects are linked into the test program itself.
  EXPECT_EQ(CErrorWindow::ComponentPath(), dir + "/libkvterrwin.so");
}

}  // namespace
