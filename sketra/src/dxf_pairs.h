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
};

enum class PairStatus { Pair, End, BadCode };

class CDxfPairReader {
 public:
  explicit CDxfPairReader(std::string_view text) : text_(text) {}
  // The next pair; End at the end of the text, BadCode for a code that is not a whole number or
  // a code line without its value line.
  PairStatus Next(DxfPair& pair);
  // Bytes of the text read so far.
  size_t Position() const { return pos_; }
  // Bytes of the text after a value it gave.
  size_t Slack(std::string_view value) const {
    return static_cast<size_t>(text_.data() + text_.size() - (value.data() + value.size()));
  }

 private:
  std::string_view Line();
  std::string_view text_;
  size_t pos_ = 0;
};

// Blanks (spaces, tabs) and a line end off both sides.
std::string_view Trim(std::string_view s);
// A whole finite number (a leading '+' allowed), or nothing.
std::optional<double> ReadDouble(std::string_view s);
// The same into out, or false (out untouched). slack: bytes after s that may be read (and are
// not used): with eight, the usual numbers are read a word at a time. A plain result, not an
// optional: the reader's inner loop calls it for every coordinate.
bool ReadNumber(std::string_view s, size_t slack, double& out);
// A whole integer in the int range, or nothing.
std::optional<int> ReadInt(std::string_view s);

// Text that starts a binary DXF.
constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";

}  // namespace sketra
