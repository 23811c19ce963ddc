// Number readers on std::from_chars, so the locale never changes a reading.
#include "ui/number_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <QString>

namespace ui {

namespace {

// Turns edit-box text into numbers in two manners that share one set of helpers. The strict
// readers trim both ends, split off the sign and accept the text only if the parse used all of it.
// The lenient ones trim the left end alone and take the longest number found there, giving 0 when
// there is none. Both double readers go through ParseDouble, whose count of used characters tells
// a real 0 from no number at all.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// from_chars takes no '+' sign; a sign is split off here so "+5" and "-5" both read.
struct Signed {
  bool negative = false;
  std::string_view digits;
};

Signed SplitSign(std::string_view s) {
  Signed out{false, s};
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    out.negative = s.front() == '-';
    out.digits = s.substr(1);
  }
  return out;
}

bool StartsDecimal(std::string_view s) {
  return !s.empty() && ((s.front() >= '0' && s.front() <= '9') || s.front() == '.');
}

// Reads a decimal double (fixed or with exponent) from the front of s; consumed = chars used.
double ParseDouble(std::string_view s, size_t* consumed) {
  *consumed = 0;
  const Signed sg = SplitSign(s);
  // from_chars would accept inf, nan and a minus of its own, so the first character after the sign
  // must be a digit or a point; "-inf" and "+-5" stop here with nothing consumed.
  if (!StartsDecimal(sg.digits)) return 0.0;
  double v = 0.0;
  const auto r = std::from_chars(sg.digits.data(), sg.digits.data() + sg.digits.size(), v,
                                 std::chars_format::general);
  // A lone point passes the test above but has no digits, and ends here with consumed still 0.
  if (r.ec == std::errc::invalid_argument) return 0.0;
  *consumed = static_cast<size_t>(r.ptr - s.data());
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v untouched then: a negative exponent underflowed to 0, any other
    // overflowed and saturates at the largest finite value.
    const size_t e = sg.digits.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < sg.digits.size() && sg.digits[e + 1] == '-';
    v = underflow ? 0.0 : std::numeric_limits<double>::max();
  }
  return sg.negative ? -v : v;
}

}  // namespace

std::optional<int> ReadIntStrict(std::string_view text) {
  const std::string_view t = Trim(text);
  const Signed sg = SplitSign(t);
  if (sg.digits.empty() || sg.digits.front() < '0' || sg.digits.front() > '9') return std::nullopt;
  // The wider type holds the magnitude before the sign is put back: -2147483648 is first read as
  // 2147483648, which an int could not hold.
  long long v = 0;
  const auto r = std::from_chars(sg.digits.data(), sg.digits.data() + sg.digits.size(), v, 10);
  // Text such as "12a" stops before its end and is refused whole.
  if (r.ec != std::errc() || r.ptr != sg.digits.data() + sg.digits.size()) return std::nullopt;
  if (sg.negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<double> ReadDoubleStrict(std::string_view text) {
  const std::string_view t = Trim(text);
  size_t used = 0;
  const double v = ParseDouble(t, &used);
  if (used == 0 || used != t.size() || !std::isfinite(v)) return std::nullopt;
  if (std::fabs(v) == std::numeric_limits<double>::max()) return std::nullopt;  // overflowed
  return v;
}

int ReadIntLenient(std::string_view text) {
  const Signed sg = SplitSign(TrimLeft(text));
  size_t n = 0;
  while (n < sg.digits.size() && sg.digits[n] >= '0' && sg.digits[n] <= '9') ++n;
  if (n == 0) return 0;
  long long v = 0;
  const auto r = std::from_chars(sg.digits.data(), sg.digits.data() + n, v, 10);
  // The magnitude is capped before the sign is applied, so 3000000000 gives 2147483647 and
  // -3000000000 gives -2147483648.
  if (r.ec == std::errc::result_out_of_range || v > std::numeric_limits<int>::max()) {
    return sg.negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  }
  if (sg.negative) v = -v;
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

double ReadDoubleLenient(std::string_view text) {
  size_t used = 0;
  // The count is dropped here: "12.5mm" gives 12.5, and text without a number gives 0.
  return ParseDouble(TrimLeft(text), &used);
}

int LenientInt(const QString& text) { return ReadIntLenient(text.toStdString()); }

double LenientDouble(const QString& text) { return ReadDoubleLenient(text.toStdString()); }

}  // namespace ui
