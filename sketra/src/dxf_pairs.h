// Splits ASCII DXF text into group-code/value pairs: LF or CRLF line ends, blanks around codes
// and values trimmed, numbers read without the locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sketra {

struct DxfPair {
  int code = 0;
  std::string_view value;  // trimmed of blanks and the line end
  double number = 0.0;     // the value read as a number, where the reader needs one
};

enum class PairStatus { Pair, End, BadCode };

class CDxfPairReader {
 public:
  explicit CDxfPairReader(std::string_view text) : text_(text) {}
  // The next pair; End at the end of the text, BadCode for a code that is not a whole number or
  // a code line without its value line.
  PairStatus Next(DxfPair& pair);

 private:
  std::string_view Line();
  std::string_view text_;
  size_t pos_ = 0;
};

// Blanks (spaces, tabs) and a line end off both sides.
std::string_view Trim(std::string_view s);
// A whole finite number (a leading '+' allowed), or nothing.
std::optional<double> ReadDouble(std::string_view s);
// A whole integer in the int range, or nothing.
std::optional<int> ReadInt(std::string_view s);

// Text that starts a binary DXF.
constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";

}  // namespace sketra
