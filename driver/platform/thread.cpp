// Threads with a run flag, started and joined through the clock in force.
#include "platform/thread.h"

#include "platform/clock.h"

namespace platform {

Thread::~Thread() {
  if (IsStarted() && !IsCurrentThread()) StopAndWait();
  if (thread_.joinable()) thread_.detach();  // only when destroyed on its own thread
}

bool Thread::Start(std::function<void(Thread&)> body) {
  // started_ is never cleared, so an object runs one body in its life; after a failed start it may
  // be tried again.
  if (IsStarted() || !body) return false;
  body_ = std::move(body);
  run_.store(true, std::memory_order_release);
  exited_.store(false, std::memory_order_release);
  Clock().ThreadCreating(*this);
  try {
    thread_ = std::thread([this] {
      // Stored before the body runs: StopAndWait called from inside the body needs it to see that
      // it must not wait for itself.
      id_.store(std::this_thread::get_id(), std::memory_order_release);
      Clock().ThreadStarted(*this);
      body_(*this);
      // Set before ThreadExiting, so a clock that reacts to that call already finds HasExited()
      // true.
      exited_.store(true, std::memory_order_release);
      Clock().ThreadExiting(*this);
    });
  } catch (...) {
    run_.store(false, std::memory_order_release);
    Clock().ThreadCreateFailed(*this);
    return false;
  }
  started_.store(true, std::memory_order_release);
  return true;
}

void Thread::StopAndWait() {
  RequestStop();
  if (!IsStarted() || IsCurrentThread()) return;
  if (thread_.joinable()) Clock().WaitThreadExit(*this);
}

bool Thread::IsCurrentThread() const { return id_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

void Thread::JoinNative() {
  if (thread_.joinable() && !IsCurrentThread()) thread_.join();
}

}  // namespace platform
