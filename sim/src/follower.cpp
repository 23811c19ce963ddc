// Following on a channel.
#include "follower.h"

namespace kvtsim {

namespace {

constexpr uint32_t kModeRun = 1u << 0;
constexpr uint32_t kModeDecelStop = 1u << 3;
constexpr uint32_t kModeContinuous = 1u << 4;
constexpr int kGearChannel = 1;

}  // namespace

FollowKind Follower::Applies(int channel, uint32_t control, uint32_t mode) {
  const bool running = (mode & kModeRun) && (mode & kModeContinuous) && !(mode & kModeDecelStop);
  if (!running) return FollowKind::None;
  // The handwheel mode bit rules gear out, even on channel 1 with its control bit set.
  if (mode & kModeHandwheel) return (control & kControlHandwheel) ? FollowKind::Handwheel : FollowKind::None;
  return channel == kGearChannel && (control & kControlGear) ? FollowKind::Gear : FollowKind::None;
}

int64_t Follower::Pulses(int64_t counts, uint32_t numerator, uint32_t denominator) {
  // A zero denominator leaves the carry as it was.
  if (denominator == 0) return 0;
  const int64_t total = counts * static_cast<int64_t>(numerator) + carry_;
  const int64_t pulses = total / static_cast<int64_t>(denominator);
  // The remainder takes the sign of total, so fractions survive in both directions: at 1/3, counts
  // of 2 and 2 give 0 pulses (carry 2), then 1 (carry 1).
  carry_ = total - pulses * static_cast<int64_t>(denominator);
  return pulses;
}

}  // namespace kvtsim
