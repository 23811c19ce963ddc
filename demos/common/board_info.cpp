// Card-information text from the library's version queries.
#include "board_info.h"

#include <cstdio>

#include "KVT6430.h"

namespace {

// Turns the two counts and the library, driver and card version queries into lines of text
// appended to one string. Each line passes through a 160-byte buffer: snprintf returns the length
// it needed, so a result of 200 appends the 159 bytes that fit, and a negative one appends
// nothing.
template <class... Args>
void AppendFormat(std::string& out, const char* format, Args... args) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// A failed query writes nothing, so every value starts at 0.
struct Version {
  long major = 0, minor1 = 0, minor2 = 0;
};

}  // namespace

std::string FormatBoardInfo(int cards, int axes) {
  std::string text;
  AppendFormat(text, "计算机内插有 %d 张板卡。共有 %d 根轴。\r\n", cards, axes);
  Version lib, sys;
  // A nonzero return resets the whole struct, so a failed query can't leave a partly filled
  // version in the text.
  if (get_lib_ver(&lib.major, &lib.minor1, &lib.minor2) != 0) lib = Version{};
  if (get_sys_ver(&sys.major, &sys.minor1, &sys.minor2) != 0) sys = Version{};
  AppendFormat(text, "函数库版本号    ：%ld.%ld.%ld\r\n", lib.major, lib.minor1, lib.minor2);
  AppendFormat(text, "驱动程序版本号  ：%ld.%ld.%ld\r\n", sys.major, sys.minor1, sys.minor2);
  for (int i = 1; i <= cards; ++i) {
    long type = 0;
    Version hw;
    if (get_card_ver(i, &type, &hw.major, &hw.minor1, &hw.minor2) != 0) {
      type = 0;
      hw = Version{};
    }
    AppendFormat(text, "%d号卡类型号     ：%ld\r\n", i, type);
    AppendFormat(text, "%d号卡硬件版本号 ：%ld.%ld.%ld\r\n", i, hw.major, hw.minor1, hw.minor2);
  }
  return text;
}
