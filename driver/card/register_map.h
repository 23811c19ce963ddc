// Byte offsets and bits of the card's 32-bit registers: four 128-byte axis windows, then the card block.
#pragma once

#include <cstdint>

// Axis channel k's register at offset r lies at (k - 1) x AXIS_WINDOW_BYTES + r on its card.
constexpr int AXIS_WINDOW_BYTES = 128;
constexpr int AXIS_CHANNELS_PER_CARD = 4;

// Axis registers: offsets inside the channel window (the shadow-set index is offset / 4).
constexpr int AXIS_REG_PULSES = 0;         // pulse count of the move to run
constexpr int AXIS_REG_START_SPEED = 4;    // start speed in speed steps
constexpr int AXIS_REG_DRIVE_SPEED = 8;    // drive speed in speed steps
constexpr int AXIS_REG_LATCH = 12;         // encoder value latched by the latch input
constexpr int AXIS_REG_ACCEL = 16;         // card clocks per speed step of acceleration
constexpr int AXIS_REG_DECEL = 20;         // card clocks per speed step of deceleration
constexpr int AXIS_REG_6 = 24;             // set to 0 for profiled moves; no other use
constexpr int AXIS_REG_RANGE = 28;         // speed range divisor: one step is 1007 / range pulses/s
constexpr int AXIS_REG_COMPARE1 = 32;      // first position of the position-compare output
constexpr int AXIS_REG_COMPARE2 = 36;      // second position of the position-compare output
constexpr int AXIS_REG_POSITION = 40;      // position counter in pulses
constexpr int AXIS_REG_SPEED = 44;         // current speed in speed steps (bits 0-12)
constexpr int AXIS_REG_12 = 48;            // never written by the library's engine
constexpr int AXIS_REG_ENCODER = 52;       // encoder counter
constexpr int AXIS_REG_MODE = 56;          // mode and command word
constexpr int AXIS_REG_STATUS = 60;        // status word
constexpr int AXIS_REG_DONE_SOURCE = 64;   // stop causes, event flags, interrupt factor enables
constexpr int AXIS_REG_POSERR_LIMIT = 68;  // position-error limit in encoder counts
constexpr int AXIS_REG_SOFTLIMIT_DATA = 72;   // first soft-limit position; the second is at +4
constexpr int AXIS_REG_SOFTLIMIT_DATA2 = 76;
constexpr int AXIS_REG_SOFTLIMIT_ENABLE = 80;
constexpr int AXIS_REG_FIFO_MODE = 108;    // mode word of the move the card runs from its FIFO

// Register index of an axis register (the shadow sets' numbering).
constexpr int AxisRegisterIndexOf(int offset) { return offset / 4; }

// AXIS_REG_MODE bits.
constexpr uint32_t AXIS_MODE_RUN = 1u << 0;
constexpr uint32_t AXIS_MODE_PAUSE_DECELERATES = 1u << 1;
constexpr uint32_t AXIS_MODE_DECEL_STOP = 1u << 3;
constexpr uint32_t AXIS_MODE_DIR_NEGATIVE = 1u << 6;
constexpr uint32_t AXIS_MODE_ENCODER_MULTIPLIER = 1u << 16;
constexpr uint32_t AXIS_MODE_ENCODER_FLAG = 1u << 17;
constexpr uint32_t AXIS_MODE_INT_FACTOR = 1u << 20;
constexpr uint32_t AXIS_MODE_POSERR_LIMIT = 1u << 21;
constexpr uint32_t AXIS_MODE_HOME_MODE_MASK = 3u << 22;
// The mode word after card initialisation (bits 8, 9, 12, 15, 16, 17, 18).
constexpr int32_t AXIS_MODE_INITIAL = 0x79300;

// AXIS_REG_STATUS bit numbers.
constexpr int AXIS_STATUS_DONE_BIT = 0;
constexpr int AXIS_STATUS_POSERR_BIT = 21;
constexpr int AXIS_STATUS_ALARM_BIT = 26;
constexpr int AXIS_STATUS_SLOWDOWN_BIT = 27;
constexpr int AXIS_STATUS_NEG_LIMIT_BIT = 28;
constexpr int AXIS_STATUS_POS_LIMIT_BIT = 29;
constexpr int AXIS_STATUS_HOME_BIT = 30;
constexpr int AXIS_STATUS_LATCHED_BIT = 31;

// AXIS_REG_MODE / AXIS_REG_FIFO_MODE bit number of the negative direction.
constexpr int AXIS_MODE_DIR_BIT = 6;

// Card registers (byte offsets on the card).
constexpr int CARD_REG_BASE = 512;
constexpr int CARD_REG_CONTROL = 512;        // FIFO run bits 0-1, watchdog 8-9, interrupt 10, gear 16, handwheel 17
constexpr int CARD_REG_INPUTS = 516;         // general inputs 1-16 in bits 0-15 (0 = active)
constexpr int CARD_REG_OUTPUTS = 520;        // general outputs 1-24 in bits 0-23
constexpr int CARD_REG_SFR_INPUTS = 524;     // dedicated inputs, general inputs 17-19, card switch
constexpr int CARD_REG_SIGNAL_CONFIG = 528;  // per-channel input logic and enables, alarm logic/enable
constexpr int CARD_REG_WATCHDOG_TIME = 532;  // watchdog time in card clocks
constexpr int CARD_REG_GEAR_NUMERATOR = 540;
constexpr int CARD_REG_GEAR_DENOMINATOR = 544;
constexpr int CARD_REG_CMD_COUNTER = 552;
constexpr int CARD_REG_PWM_PERIOD = 556;
constexpr int CARD_REG_PWM_HIGH = 560;
constexpr int CARD_REG_INT_CONFIG = 1008;
constexpr int CARD_REG_FIFO_STATUS = 1012;   // FIFO level 0-11, watchdog expired 22, axis bits 28-31
constexpr int CARD_REG_VERSION = 1020;       // type 24-31, major 16-23, minors 8-15 and 0-7

// Card register indexes of the card shadow set.
constexpr int CARD_INDEX_CONTROL = 0;
constexpr int CARD_INDEX_INPUTS = 1;
constexpr int CARD_INDEX_OUTPUTS = 2;
constexpr int CARD_INDEX_SFR_INPUTS = 3;
constexpr int CARD_INDEX_SIGNAL_CONFIG = 4;
constexpr int CARD_INDEX_WATCHDOG_TIME = 5;
constexpr int CARD_INDEX_GEAR_NUMERATOR = 7;
constexpr int CARD_INDEX_GEAR_DENOMINATOR = 8;
constexpr int CARD_INDEX_INT_CONFIG = 10;
constexpr int CARD_INDEX_FIFO_STATUS = 11;
constexpr int CARD_INDEX_VERSION = 13;

// CARD_REG_SFR_INPUTS layout.
constexpr uint32_t SFR_DEDICATED_LOW_MASK = 0x1FFFF;  // dedicated inputs 1-17 in bits 0-16
constexpr int SFR_GENERAL_HIGH_SHIFT = 17;            // general inputs 17-19 in bits 17-19
constexpr int SFR_DEDICATED_HIGH_SHIFT = 20;          // dedicated inputs 18-23 in bits 20-25
constexpr int SFR_SWITCH_SHIFT = 26;                  // card-number switch in bits 26-28
constexpr int SFR_HOME_BIT_OF_CHANNEL1 = 3;           // channel k's home input is bit 4(k-1)+3
constexpr int SIGNAL_CONFIG_HOME_LOGIC_OF_CHANNEL1 = 10;  // channel k's home logic is bit 6(k-1)+10

// CARD_REG_FIFO_STATUS and CARD_REG_CONTROL bits.
constexpr uint32_t FIFO_STATUS_LEVEL_MASK = 0xFFF;
constexpr int FIFO_STATUS_WATCHDOG_BIT = 22;
constexpr int CONTROL_WATCHDOG_BIT = 8;
