// The status lines of the command-test and point-move views: position, speed and encoder count
// of four axes, read from the library and formatted.
#pragma once

#include <array>

#include <QString>

struct AxisStatus {
  // Start at 0: a refused read writes nothing.
  double position[4] = {};
  double speed[4] = {};
  long count[4] = {};
};

// get_abs_pos, get_rate and get_encoder of each axis firstAxis .. firstAxis + 3 in turn.
AxisStatus ReadAxisStatus(int firstAxis);

enum class CountField { Width15, Width16 };
// "Axes(1~4):  ..." lines of the positions, speeds and counts (the count field's width varies).
std::array<QString, 3> FormatAxisStatus(const AxisStatus& s, CountField countField);
