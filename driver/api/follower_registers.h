// What the gear and handwheel followers share: the card's following ratio, the drive speed they
// give an axis, the axis's card and channel, and the stale stop marks a switch-on clears.
#pragma once

#include <cstdint>

namespace follow {

// The card follows at numerator / kDenominator; its ratio register holds 17 bits.
inline constexpr int kDenominator = 1000;
inline constexpr int kMaxNumerator = 0x1FFFF;
// Card clocks per speed step while following, for acceleration and deceleration.
inline constexpr int32_t kFollowAccel = 3300;
// The speed the drive-speed register's range is built for (pulses per second): range 4.
inline constexpr double kRangeSpeed = 2000000.0;

// CARD_REG_CONTROL bits that switch a card's following on.
inline constexpr uint32_t kControlGear = 1u << 16;
inline constexpr uint32_t kControlHandwheel = 1u << 17;

// The card number and channel of an axis; 0 when the axis is not mapped.
int CardOf(int axis);
int ChannelOf(int axis);

// Card registers 540 and 544 of the card: numerator and kDenominator.
void WriteRatio(int card, int numerator);
// The axis's drive speed, written at once with the range of kRangeSpeed; the user's maximum
// speed (and so the range of later moves) stays. The engine's result.
int SendSpeed(int axis, double speed);
// ACCEL and DECEL of the axis := kFollowAccel.
void WriteFollowAccel(int axis);
// Stop marks of an earlier stop, which the worker's next pass would otherwise take for a stop
// of the following.
void ClearStopMarks(int axis);
// The masked bits of a card or axis register, written at once through the hub.
void WriteCardBits(int card, int offset, uint32_t value, uint32_t mask);
void WriteAxisBits(int axis, int offset, uint32_t value, uint32_t mask);

}  // namespace follow
