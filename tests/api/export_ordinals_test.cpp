// The ordinal table follows its rule: ten fixed ordinals, the rest from 1001 in byte order of the names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "api/export_ordinals.h"

namespace {

struct FixedOrdinal {
  const char* name;
  int ordinal;
};
constexpr FixedOrdinal kFixed[] = {
    {"auto_set", 1000},        {"con_pmove", 1100},    {"sudden_stop", 1200},
    {"set_abs_pos", 1300},     {"get_abs_pos", 1400},  {"checkin_byte", 1500},
    {"set_backlash", 1600},    {"write_reg", 1700},    {"set_getpos_mode", 1800},
    {"get_err", 1900},
};

bool IsFixed(std::string_view name) {
  for (const FixedOrdinal& f : kFixed) {
    if (name == f.name) return true;
  }
  return false;
}

// Byte order: each character compared as an unsigned byte.
bool BytesBefore(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<unsigned char>(*a);
    const auto y = static_cast<unsigned char>(*b);
    if (x != y) return x < y;
    if (x == 0) return false;
  }
}

TEST(ExportOrdinals, TenFixedOrdinals) {
  for (const FixedOrdinal& f : kFixed) {
    EXPECT_EQ(ExportOrdinalOf(f.name), f.ordinal) << f.name;
  }
}

TEST(ExportOrdinals, EveryNameAndOrdinalOnce) {
  ASSERT_EQ(ExportOrdinals().size(), static_cast<size_t>(kExportCount));
  std::set<std::string> names;
  std::set<int> ordinals;
  for (const ExportOrdinal& e : ExportOrdinals()) {
    EXPECT_TRUE(names.insert(e.name).second) << "twice: " << e.name;
    EXPECT_TRUE(ordinals.insert(e.ordinal).second) << "twice: " << e.ordinal;
    EXPECT_EQ(ExportOrdinalOf(e.name), e.ordinal) << e.name;
  }
}

TEST(ExportOrdinals, TableInOrdinalOrder) {
  int previous = 0;
  for (const ExportOrdinal& e : ExportOrdinals()) {
    EXPECT_LT(previous, e.ordinal) << e.name;
    previous = e.ordinal;
  }
}

// The free ordinals count up from 1001 without a gap except the fixed 1100, in ascending byte
// order of the names, and stay within 1001..1181.
TEST(ExportOrdinals, FreeOrdinalsFollowByteOrder) {
  int expected = kFirstFreeOrdinal;
  const char* previous = nullptr;
  int free = 0;
  for (const ExportOrdinal& e : ExportOrdinals()) {
    if (IsFixed(e.name)) continue;
    ++free;
    if (expected == 1100) ++expected;
    EXPECT_EQ(e.ordinal, expected) << e.name;
    EXPECT_NE(e.ordinal, 1100) << e.name;
    EXPECT_GE(e.ordinal, kFirstFreeOrdinal) << e.name;
    EXPECT_LE(e.ordinal, kLastFreeOrdinal) << e.name;
    if (previous != nullptr) {
      EXPECT_TRUE(BytesBefore(previous, e.name)) << previous << " before " << e.name;
    }
    previous = e.name;
    expected = e.ordinal + 1;
  }
  EXPECT_EQ(free, kExportCount - static_cast<int>(std::size(kFixed)));
}

// The decorated change_accel name sorts before upper-case letters, which sort before lower case.
TEST(ExportOrdinals, DecoratedChangeAccelFirstThenUpperCase) {
  const auto table = ExportOrdinals();
  ASSERT_GE(table.size(), 4u);
  EXPECT_EQ(table[1].ordinal, 1001);
  EXPECT_EQ(std::strncmp(table[1].name, "?change_accel@@", 15), 0) << table[1].name;
  EXPECT_STREQ(table[2].name, "Inport");
  EXPECT_STREQ(table[3].name, "Outport");
  EXPECT_EQ(ExportOrdinalOf("change_accel"), 0) << "exported only under its decorated name";
}

TEST(ExportOrdinals, UnknownNameHasNoOrdinal) {
  for (const char* name : {"", "auto", "auto_set ", "AUTO_SET", "con_pmove5"}) {
    EXPECT_EQ(ExportOrdinalOf(name), 0) << '"' << name << '"';
  }
}

}  // namespace
