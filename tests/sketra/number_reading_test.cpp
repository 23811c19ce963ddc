// The reader's numbers inside a text: bit for bit what from_chars reads, whatever follows them
// in the text, on the word-at-a-time path and the others.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dxf_pairs.h"

namespace {

// What the reader must give: from_chars on the whole text less the blanks around it, a leading
// '+' allowed, finite.
std::optional<double> Expected(std::string_view s) {
  s = sketra::Trim(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The text as the pair reader hands it over: followed, within the same buffer, by other bytes.
void CheckInText(const std::string& text, const std::string& after) {
  const std::string buffer = text + after;
  const std::string_view value(buffer.data(), text.size());
  const std::optional<double> want = Expected(value);
  double got = 12345.0;
  const bool read = sketra::ReadNumber(value, after.size(), got);
  ASSERT_EQ(read, want.has_value()) << "'" << text << "' then '" << after << "'";
  if (read) {
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(*want)) << "'" << text << "' then '" << after << "'";
  } else {
    ASSERT_EQ(got, 12345.0) << "'" << text << "': out is left alone on a refusal";
  }
}

// Bytes a value may be followed by: its line end, the next code, digits and points that must
// not be read as part of it, bytes with the high bit set; none (the text's end) and fewer than a
// word.
const std::vector<std::string> kAfter = {"",         "\n",          "\r\n 10\n", "0123456789", "5.5.5.5.5",
                                         "\xff\xfe\x80", "-", "        ", "99999999999999999999"};

TEST(DxfNumbersInText, EdgesReadAsFromChars) {
  const std::vector<std::string> texts = {
      "0", "-0", "-0.0", "0.", ".0", "1.", ".5", "-.25", "-", ".", "-.", "", "+", "+1", "++1", "+-1", "-+1", "--1",
      "1..2", "1.2.", "1-", "1e3", "1E-3", "0x10", "1,5", "nan", "inf", "1e400", "12 3",
      "1234567", "12345678", "123456789", "-1234567.12345678", "1234567.12345678", "1234567.123456789",
      "12345678.1234567", "123456789012345", "1234567890123456", "0.000000000000001", "0.0000000000000001",
      "99999999999999.9", "9999999.99999999", "00000000000000000001", "-00000000.00000000",
      "0.1", "0.3", "-2.675", "10.000000", "25.000000", "-12.500000", "123.750000"};
  for (const std::string& t : texts) {
    for (const std::string& after : kAfter) CheckInText(t, after);
  }
}

TEST(DxfNumbersInText, ARandomTableReadsAsFromChars) {
  std::mt19937_64 rng(29);
  std::uniform_int_distribution<int> digitCount(0, 18), pick(0, 99);
  const char kMixed[] = "0123456789.-+eE x\t";
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    if (i % 4 == 0) {
      // Any short mix of number characters: most are no numbers at all.
      const int n = digitCount(rng);
      for (int k = 0; k < n; ++k) t += kMixed[pick(rng) % (sizeof kMixed - 1)];
    } else {
      // A writer's decimal: sign, whole digits, a point and fraction digits, of every length.
      if (pick(rng) < 40) t += '-';
      const int whole = digitCount(rng) % 10, fraction = digitCount(rng) % 11;
      for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + pick(rng) % 10);
      if (fraction > 0 || pick(rng) < 10) t += '.';
      for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + pick(rng) % 10);
    }
    CheckInText(t, kAfter[static_cast<size_t>(i) % kAfter.size()]);
  }
  // And what printf makes of random doubles.
  std::uniform_real_distribution<double> value(-1e7, 1e7);
  for (int i = 0; i < 100000; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, i % 3 == 0 ? "%.6f" : i % 3 == 1 ? "%.3f" : "%.10g", value(rng) / (1 + i % 977));
    CheckInText(buf, kAfter[static_cast<size_t>(i) % kAfter.size()]);
  }
}

}  // namespace
