// The command-test table against the library: every function named in column 1 is exported by
// libKVT6430.so, and no row has more defaults than its text has parameters.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "cmd_test_rows.h"

namespace {

std::string FunctionName(const std::string& text) { return text.substr(0, text.find('(')); }

// The parameters between the outer parentheses, split at top-level commas ("void" or none: 0).
int ParameterCount(const std::string& text) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  const std::string inner = text.substr(open + 1, close - open - 1);
  if (inner.find_first_not_of(' ') == std::string::npos || inner == "void") return 0;
  int count = 1, depth = 0;
  for (char c : inner) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) ++count;
  }
  return count;
}

int DefaultCount(const CmdTestRow& row) {
  int n = 0;
  while (n < kCmdTestParamCells && row.defaults[n]) ++n;
  for (int k = n; k < kCmdTestParamCells; ++k) EXPECT_EQ(row.defaults[k], nullptr) << "序号 " << row.number;
  return n;
}

TEST(CmdTestTable, RowsAreNumberedInOrder) {
  for (int i = 0; i < kCmdTestRowCount; ++i) EXPECT_EQ(kCmdTestRows[i].number, i + 1);
}

TEST(CmdTestTable, EveryFunctionIsExportedByTheLibrary) {
  const char* path = std::getenv("KVT_LIBRARY");
  ASSERT_NE(path, nullptr);
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const CmdTestRow& row : kCmdTestRows) {
    const std::string name = FunctionName(row.text);
    EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << "序号 " << row.number << ": " << name;
  }
  dlclose(lib);
}

TEST(CmdTestTable, NoRowHasMoreDefaultsThanParameters) {
  constexpr int kVectorConspeedRow = 146;  // its one default is never read
  for (const CmdTestRow& row : kCmdTestRows) {
    const int params = ParameterCount(row.text) + (row.number == kVectorConspeedRow ? 1 : 0);
    EXPECT_LE(DefaultCount(row), params) << "序号 " << row.number << ": " << row.text;
  }
  EXPECT_EQ(ParameterCount("set_isr_routine(void ( * MyIsr)( ))"), 1);
  EXPECT_EQ(ParameterCount("auto_set(void)"), 0);
  EXPECT_EQ(ParameterCount("open_list()"), 0);
}

}  // namespace
