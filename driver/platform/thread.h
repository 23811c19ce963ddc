// Threads with a run flag; the owner waits until the thread has left its loop and never kills it.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/platform_api.h"

namespace platform {

class PLATFORM_API Thread {
 public:
  Thread() = default;
  ~Thread();  // waits for the thread if it is still running
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Sets the run flag and starts the body; false if already started or the start failed.
  bool Start(std::function<void(Thread&)> body);
  // The body polls this and leaves its loop when it turns false.
  bool ShouldRun() const { return run_.load(std::memory_order_acquire); }
  void RequestStop() { run_.store(false, std::memory_order_release); }
  // Clears the run flag and waits (through the clock) until the body has returned.
  // On the thread itself it only clears the flag.
  void StopAndWait();

  bool IsStarted() const { return started_.load(std::memory_order_acquire); }
  bool HasExited() const { return exited_.load(std::memory_order_acquire); }
  bool IsCurrentThread() const;

  // For clock providers: join the native thread once HasExited() is true.
  void JoinNative();

 private:
  std::atomic<bool> run_{false};
  std::atomic<bool> exited_{false};
  std::atomic<bool> started_{false};
  std::atomic<std::thread::id> id_{};
  std::thread thread_;
  std::function<void(Thread&)> body_;
};

}  // namespace platform
