// The recording fake: every function of the header, its log lines and programmed answers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "KVT6430.h"
#include "fake/fake_recorder.h"

namespace {

// Reads the header named by the environment variable KVT_HEADER. A file that cannot be opened
// leaves the text empty and the count 0, so the comparison with 189 fails.
int DeclarationsInHeader() {
  const char* path = std::getenv("KVT_HEADER");
  std::ifstream in(path ? path : "");
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  // "KVT_API <type> KVT_CALL <name>(" with no ';' or '#' between the two marks.
  int count = 0;
  // Stepping on by one character, not past the second mark, means a rejected mark cannot hide the
  // declaration after it.
  for (size_t at = text.find("KVT_API "); at != std::string::npos; at = text.find("KVT_API ", at + 1)) {
    const size_t call = text.find(" KVT_CALL ", at);
    // Without this test a first mark in a macro line would pair with the next declaration's second
    // mark and count it twice. When no ';' or '#' follows, find_first_of gives npos, the largest
    // value, and the mark is kept.
    if (call == std::string::npos || text.find_first_of(";#", at) < call) continue;
    // The second mark is 10 characters long with its two spaces, so end starts on the name.
    size_t end = call + 10;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    if (end > call + 10 && end < text.size() && text[end] == '(') ++count;
  }
  return count;
}

TEST(Fake, HasEveryFunctionOfTheHeader) {
  EXPECT_EQ(DeclarationsInHeader(), 189);
  EXPECT_EQ(kFakeFunctionCount, 189);
}

TEST(Fake, LogsCallsWithTheirArguments) {
  kvtfake::Reset();
  EXPECT_EQ(con_pmove2(6, 100, 8, 100), 0);
  EXPECT_EQ(fast_pmove(1, -2.5), 0);
  EXPECT_EQ(Outport(3, 200), 0);
  EXPECT_EQ(get_conspeed(2), 0.0);
  EXPECT_EQ(change_accel(4, 1e6), 0);
  EXPECT_EQ(set_isr_routine(nullptr), 0);
  // A pointer is logged as & when set and as 0 when null, never as an address, so the lines are
  // the same in every run.
  long v = 0;
  EXPECT_EQ(get_encoder(1, &v), 0);
  EXPECT_EQ(get_lib_ver(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kvtfake::Calls(), (std::vector<std::string>{"con_pmove2(6,100,8,100)", "fast_pmove(1,-2.5)", "Outport(3,200)",
                                                         "get_conspeed(2)", "change_accel(4,1e+06)", "set_isr_routine(0)",
                                                         "get_encoder(1,&)", "get_lib_ver(0,0,0)"}));
  EXPECT_EQ(kvtfake::CallsOf("get_encoder"), (std::vector<std::string>{"get_encoder(1,&)"}));
}

TEST(Fake, AnswersWhatIsProgrammed) {
  kvtfake::Reset();
  kvtfake::SetResult("auto_set", 8);
  // Queued results outlive a later SetResult: two calls answer 1, the third 0.
  kvtfake::QueueResults("check_done", {1, 1});
  kvtfake::SetResult("check_done", 0);
  kvtfake::SetResult("get_rate", 12.5);
  EXPECT_EQ(auto_set(), 8);
  EXPECT_EQ(check_done(1), 1);
  EXPECT_EQ(check_done(1), 1);
  EXPECT_EQ(check_done(1), 0);
  EXPECT_EQ(get_rate(1), 12.5);

  // Out-values only where programmed: the others keep what the caller had.
  long major = -5, minor1 = -5, minor2 = -5;
  kvtfake::SetOut("get_lib_ver", 1, 1);
  kvtfake::SetOut("get_lib_ver", 3, 19);
  get_lib_ver(&major, &minor1, &minor2);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor1, -5);
  EXPECT_EQ(minor2, 19);
  double ls = 7, hs = 7, acc = 7;
  kvtfake::SetOut("get_profile", 3, 300.5);
  get_profile(1, &ls, &hs, &acc);
  EXPECT_EQ(ls, 7);
  EXPECT_EQ(hs, 300.5);

  // A hook sees the call and may program its answer.
  std::vector<std::string> seen;
  // The hook runs before the answer is taken, so the result it programs already serves the call
  // that triggered it.
  kvtfake::SetHook("get_last_err", [&](const std::string& line) {
    seen.push_back(line);
    kvtfake::SetResult("get_last_err", 0x2000022);
  });
  EXPECT_EQ(get_last_err(), 0x2000022);
  EXPECT_EQ(seen, (std::vector<std::string>{"get_last_err()"}));
  kvtfake::Reset();
  EXPECT_EQ(auto_set(), 0);
  EXPECT_EQ(kvtfake::Calls().size(), 1u);
}

}  // namespace
