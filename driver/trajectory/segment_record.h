// One record of the segment ring: an interpolation step of a contour, or a marker or setting that
// must take effect at its place on the path. A flat 40-byte record copied whole.
#pragma once

#include <cstdint>

// Step codes: SEG_STEP with the step kind in bits 14-15 (0 step, 1 first step, 2 end).
inline constexpr int32_t SEG_STEP = 0x0500010A;
inline constexpr int32_t SEG_FIRST_STEP = 0x0500410A;
inline constexpr int32_t SEG_END = 0x0500810A;
inline constexpr int32_t SEG_STEP_KIND_BITS = 0x0000C000;
// Markers and settings carried in path order.
inline constexpr int32_t SEG_VERTEX = 0x02003409;
inline constexpr int32_t SEG_LINE_COUNT = 0x02010601;
inline constexpr int32_t SEG_LINE_BEGIN = 0x02010401;
inline constexpr int32_t SEG_LINE_END = 0x02010501;
inline constexpr int32_t SEG_ZERO_LINE = 0x00002D01;

// Step flags as the ring executors and the tangential follower read them.
inline constexpr uint8_t SEG_FLAG_LINE = 0x01;       // the follower's line path buffers it
inline constexpr uint8_t SEG_FLAG_ARC_SEND = 0x02;   // goes to the follower's curve path
inline constexpr uint8_t SEG_FLAG_ARC = 0x04;        // the curve path buffers it
inline constexpr uint8_t SEG_FLAG_FIRST = 0x10;      // first step of a line or an arc's first chord
inline constexpr uint8_t SEG_FLAG_RECORD = 0x01;     // every record that is not a step

// The speed of the markers: no speed limit.
inline constexpr double kSegmentNoSpeedLimit = 1e20;

struct SegmentRecord {
  int32_t code = 0;
  int32_t dx = 0;      // step: pulses on the contour's x axis; other records: first value
  int32_t dy = 0;      // second value
  int32_t dz = 0;      // third value (0 for lines and arcs)
  int32_t length = 0;  // step: trunc(sqrt(dx² + dy² + dz²)); other records: fourth value
  uint8_t reserved1[4] = {};
  double speed = 0.0;  // step: planned speed (ring units per second); markers 1e20
  uint8_t flags = 0;
  uint8_t reserved2[7] = {};
};
static_assert(sizeof(SegmentRecord) == 40, "a segment record is 40 bytes");

// A step-type record: its code with the step kind cleared is SEG_STEP (SEG_END included).
inline bool IsStepType(int32_t code) { return (code & ~SEG_STEP_KIND_BITS) == SEG_STEP; }
