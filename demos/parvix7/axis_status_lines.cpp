// Status lines.
#include "axis_status_lines.h"

#include <cstdio>

#include "KVT6430.h"

// Takes a snapshot of four consecutive axes and turns it into three lines of text: positions,
// speeds and counts. AxisStatus carries the values between the two steps, so formatting makes no
// library call. A first axis of 5 reads axes 5 to 8, while the label in the lines stays 1~4.
AxisStatus ReadAxisStatus(int firstAxis) {
  AxisStatus s;
  for (int i = 0; i < 4; ++i) {
    const int a = firstAxis + i;
    get_abs_pos(a, &s.position[i]);
    s.speed[i] = get_rate(a);
    get_encoder(a, &s.count[i]);
  }
  return s;
}

namespace {

// C's formatting (Qt's own rounds halves differently).
QString FourFields(const char* format, double a, double b, double c, double d) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return QString::fromLatin1(buf);
}

QString FourFields(const char* format, long a, long b, long c, long d) {
  // Four 64-bit values of at most 20 characters fit with label and gaps; in the version for
  // doubles snprintf cuts an overlong line at the buffer's end.
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return QString::fromLatin1(buf);
}

}  // namespace

std::array<QString, 3> FormatAxisStatus(const AxisStatus& s, CountField countField) {
  const char* counts = countField == CountField::Width15 ? "Axes(1~4):  %15ld  %15ld  %15ld  %15ld"
                                                         : "Axes(1~4):  %16ld  %16ld  %16ld  %16ld";
  const char* reals = "Axes(1~4):  %15.1f  %15.1f  %15.1f  %15.1f";
  return {FourFields(reals, s.position[0], s.position[1], s.position[2], s.position[3]),
          FourFields(reals, s.speed[0], s.speed[1], s.speed[2], s.speed[3]),
          FourFields(counts, s.count[0], s.count[1], s.count[2], s.count[3])};
}
