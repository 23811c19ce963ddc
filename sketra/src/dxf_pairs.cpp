// DXF pair splitting and number reading.
#include "dxf_pairs.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sketra {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

namespace {

// Plain decimals ("-12.500000") of at most 15 digits: the digits as a whole number, divided by a
// power of ten. Both are exact doubles, so the one division rounds correctly, as from_chars does.
bool ReadPlainDecimal(std::string_view s, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr long kMaxDigits = 15;
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  // Unsigned: a run too long to hold wraps harmlessly and is refused by its length below.
  uint64_t digits = 0;
  const char* const whole = p;
  while (p < end && static_cast<unsigned>(*p - '0') < 10u) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
  const long wholeDigits = p - whole;
  long fraction = 0;
  if (p < end && *p == '.') {
    const char* const first = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10u) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
    fraction = p - first;
  }
  if (p != end || wholeDigits + fraction == 0 || wholeDigits + fraction > kMaxDigits) return false;
  const double v = static_cast<double>(digits) / kPowers[fraction];
  out = negative ? -v : v;
  return true;
}

}  // namespace

std::optional<double> ReadDouble(std::string_view s) {
  s = Trim(s);
  if (double v = 0.0; ReadPlainDecimal(s, v)) return v;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> ReadInt(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view CDxfPairReader::Line() {
  const char* base = text_.data() + pos_;
  const size_t rest = text_.size() - pos_;
  const void* nl = rest ? std::memchr(base, '\n', rest) : nullptr;
  const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : rest;
  pos_ += nl ? len + 1 : len;
  return std::string_view(base, len);
}

PairStatus CDxfPairReader::Next(DxfPair& pair) {
  if (pos_ >= text_.size()) return PairStatus::End;
  const std::string_view code = Trim(Line());
  if (code.empty()) {
    // Only blank lines may follow the last pair.
    for (; pos_ < text_.size(); ++pos_) {
      if (!IsBlank(text_[pos_]) && text_[pos_] != '\n') return PairStatus::BadCode;
    }
    return PairStatus::End;
  }
  const std::optional<int> c = ReadInt(code);
  if (!c) return PairStatus::BadCode;
  if (pos_ >= text_.size()) return PairStatus::BadCode;  // a code without its value line
  pair.code = *c;
  pair.value = Trim(Line());
  return PairStatus::Pair;
}

}  // namespace sketra
