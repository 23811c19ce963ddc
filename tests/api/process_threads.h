// Test helper: the threads of this process, to see that the library leaves none behind.
#pragma once

#include <filesystem>
#include <thread>

namespace kvttest {

inline int ThreadsOfProcess() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The count before the library starts a thread; a first thread started and joined lets a
// runtime start its own helper threads (a sanitizer does so on the first thread) beforehand.
inline int ThreadsBeforeStart() {
  std::thread([] {}).join();
  return ThreadsOfProcess();
}

}  // namespace kvttest
