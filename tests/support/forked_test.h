// Runs a test body in a forked child with its own scratch working directory.
//
// The library starts up once per load, so every start-up scenario needs a fresh process; the
// library also writes its configuration and error-record files into the current directory.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace kvttest {

struct ForkOptions {
  // Real seconds the child may take before it is killed and the test fails: only a guard
  // against a hang, so far above what the longest body takes under a sanitizer on a busy
  // machine, and below ctest's own limit for the whole binary.
  int timeoutSeconds = 480;
  // Text written to KVT6430CFG.txt in the scratch directory before the body runs ("" = none).
  std::string configFile;
};

// Runs body in a child process whose current directory is a fresh scratch directory; gtest
// failures inside the child fail the calling test. Returns the child's scratch directory.
std::string RunForked(const std::function<void()>& body, const ForkOptions& options = {});

// A fresh directory under KVT_TEST_SCRATCH (or the system temporary directory).
std::string MakeScratchDirectory();

// The whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace kvttest

// A test whose body runs in a forked child: KVT_FORK_TEST(Suite, Name) { ... }
#define KVT_FORK_TEST(suite, name)                                   \
  static void suite##_##name##_ForkedBody();                         \
  TEST(suite, name) { ::kvttest::RunForked(&suite##_##name##_ForkedBody); } \
  static void suite##_##name##_ForkedBody()
