// The real-time runner: under the real clock, a thread that brings the cards up to each timer
// tick or move end as it comes, so that the registered event is signalled on time between the
// library's requests. It runs only while a signal can be delivered.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvtsim {

struct SimulatorCore;

class RealTimeRunner {
 public:
  // Longest real time between two catch-ups when nothing is due sooner: a move started by a
  // request ends within this of its clock even without a timer.
  static constexpr auto kIdleWake = std::chrono::milliseconds(2);
  // Shortest sleep, so that a timer period of a few clocks cannot take a whole core.
  static constexpr auto kMinSleep = std::chrono::microseconds(20);

  explicit RealTimeRunner(SimulatorCore& core) : core_(core) {}
  RealTimeRunner(const RealTimeRunner&) = delete;
  RealTimeRunner& operator=(const RealTimeRunner&) = delete;

  // Starts the thread, or stops and joins it, as the cards now ask. Never called with the
  // simulator's lock held (the thread takes it).
  void Update();
  // Stops and joins the thread (the simulator library's end).
  void Stop();
  bool Running() const { return running_.load(std::memory_order_acquire); }

 private:
  void StopLocked();
  void Loop();

  SimulatorCore& core_;
  std::mutex control_;  // one start or stop at a time
  std::thread thread_;
  std::mutex sleep_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by sleep_
  std::atomic<bool> running_{false};
};

RealTimeRunner& TheRealTimeRunner();

}  // namespace kvtsim
