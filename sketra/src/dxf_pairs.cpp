// DXF pair splitting and number reading.
#include "dxf_pairs.h"

#include <algorithm>
#include <bit>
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

static_assert(std::endian::native == std::endian::little, "digit runs read bytes in text order");
constexpr uint64_t kBytes = 0x0101010101010101ull;  // a byte's value in every byte of a word
constexpr size_t kRun = 8;                          // digits a word holds
constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The run of digits at p, at most eight and none at or past end, and its value. Eight bytes from
// p are read; those past the run are not used.
inline size_t DigitRun(const char* p, const char* end, uint64_t& value) {
  uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  const uint64_t d = w - '0' * kBytes;
  // The high bit of each byte below '0' or above '9'. Digits neither borrow nor carry, so the
  // lowest such byte is the first that is not a digit (the bytes above it may be wrong).
  const uint64_t other = (d | (w + 0x46 * kBytes)) & (0x80 * kBytes);
  const size_t k = std::min(other ? static_cast<size_t>(std::countr_zero(other)) / 8 : kRun,
                            static_cast<size_t>(end - p));
  // The k digit values in the top bytes, zeros ahead of them; then pairs, fours and the eight
  // summed in place.
  uint64_t v = k ? d << (8 * (kRun - k)) : 0;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
  value = v;
  return k;
}

constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr long kMaxDigits = 15;  // below 2^53: exact as a double

// Plain decimals ("-12.500000") of at most 15 digits: the digits as a whole number, divided by a
// power of ten. Both are exact doubles, so the one division rounds correctly, as from_chars does.
bool ReadPlainDecimal(std::string_view s, double& out) {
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

// The same for the usual writer's numbers, up to 7 whole and 8 fraction digits, with eight bytes
// readable past the text: both parts a word at a time, side by side. False: not such a number.
inline bool ReadShortDecimal(std::string_view s, double& out) {
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p < end && *p == '-';
  p += negative;
  uint64_t whole = 0, part = 0;
  const size_t wholeDigits = DigitRun(p, end, whole);
  if (wholeDigits == kRun) return false;
  p += wholeDigits;
  size_t fraction = 0;
  if (p < end) {
    if (*p != '.') return false;
    ++p;
    fraction = DigitRun(p, end, part);
    p += fraction;
  }
  if (p != end || wholeDigits + fraction == 0) return false;
  const double v = static_cast<double>(whole * kScale[fraction] + part) / kPowers[fraction];
  out = negative ? -v : v;
  return true;
}

}  // namespace

bool ReadNumber(std::string_view s, size_t slack, double& out) {
  // Values from the pair reader come trimmed.
  if (!s.empty() && (IsBlank(s.front()) || IsBlank(s.back()))) {
    const std::string_view t = Trim(s);
    slack += static_cast<size_t>((s.data() + s.size()) - (t.data() + t.size()));
    s = t;
  }
  if (slack >= kRun && ReadShortDecimal(s, out)) return true;
  if (ReadPlainDecimal(s, out)) return true;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::optional<double> ReadDouble(std::string_view s) {
  double v = 0.0;
  if (!ReadNumber(s, 0, v)) return std::nullopt;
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
