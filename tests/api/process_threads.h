// Test helper: the threads of this process, to see that the library leaves none behind.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kvttest {

inline int ThreadsOfProcess() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The count once it is down to `expected`, or after a bound that only keeps a broken build from
// hanging: a joined thread stays listed until the kernel has released it, a moment after the
// join returned (longer on a busy machine).
inline int ThreadsOnceEnded(int expected) {
  for (int i = 0; i < 10000 && ThreadsOfProcess() > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ThreadsOfProcess();
}

// The count before the library starts a thread; a first thread started and joined lets a
// runtime start its own helper threads (a sanitizer does so on the first thread) beforehand.
// That thread is waited for until the kernel has let it go, or it would count as one of ours.
inline int ThreadsBeforeStart() {
  pid_t tid = 0;
  std::thread([&tid] { tid = gettid(); }).join();
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(tid);
  for (int i = 0; i < 10000 && std::filesystem::exists(task); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ThreadsOfProcess();
}

}  // namespace kvttest
