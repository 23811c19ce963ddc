// A pass-through clock that marks the threads the platform layer starts.
#include "thread_tag.h"

#include "platform/clock.h"

namespace kvtsim {

namespace {

// Marks threads started through the platform layer by sitting in front of the real clock. The
// clock forwards each call unchanged, and its thread-start hook also sets a per-thread tag, which
// CurrentThreadTag reads back. A thread that never passes through that hook keeps the Caller
// default.
thread_local ThreadTag theThreadTag = ThreadTag::Caller;

class TaggingClock final : public platform::ClockProvider {
 public:
  platform::WaitResult WaitEvent(platform::AutoResetEvent& event, uint32_t timeoutMs) override {
    return platform::RealClock().WaitEvent(event, timeoutMs);
  }
  void EventSet(platform::AutoResetEvent& event) override { platform::RealClock().EventSet(event); }
  void Sleep(uint32_t ms) override { platform::RealClock().Sleep(ms); }
  void ThreadStarted(platform::Thread& thread) override {
    // The tag is thread_local, so this marks just the thread making the call; no lock is needed.
    theThreadTag = ThreadTag::Worker;
    platform::RealClock().ThreadStarted(thread);
  }
  void ThreadExiting(platform::Thread& thread) override { platform::RealClock().ThreadExiting(thread); }
  void WaitThreadExit(platform::Thread& thread) override { platform::RealClock().WaitThreadExit(thread); }
};

}  // namespace

ThreadTag CurrentThreadTag() { return theThreadTag; }

void InstallThreadTagging() {
  static TaggingClock* clock = new TaggingClock;  // never destroyed: threads may wait at exit
  // After a successful install the clock in force is no longer the real one, so a repeated call
  // changes nothing.
  if (&platform::Clock() == &platform::RealClock()) platform::InstallClock(clock);
}

}  // namespace kvtsim
