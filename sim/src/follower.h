// Following on a channel: when the card's control bit and the channel's mode bits ask for it,
// the channel moves by the counts of its card's auxiliary encoder 1 (channel 1's encoder input)
// times numerator / denominator (card registers 540 and 544), the fraction carried, with no
// rate limit of its own.
#pragma once

#include <cstdint>

namespace kvtsim {

enum class FollowKind : uint8_t { None, Gear, Handwheel };

class Follower {
 public:
  static constexpr uint32_t kControlGear = 1u << 16;
  static constexpr uint32_t kControlHandwheel = 1u << 17;
  static constexpr uint32_t kModeHandwheel = 1u << 24;

  // Gear: channel 1 with control bit 16, mode bits 0 and 4 set, 3 and 24 clear. Handwheel: any
  // channel with control bit 17, mode bits 0, 4 and 24 set, 3 clear.
  static FollowKind Applies(int channel, uint32_t control, uint32_t mode);

  void Start() { carry_ = 0; }
  // The pulses (signed) that counts entering the auxiliary encoder give.
  int64_t Pulses(int64_t counts, uint32_t numerator, uint32_t denominator);

 private:
  int64_t carry_ = 0;  // in 1/denominator pulses
};

}  // namespace kvtsim
