// The table of named command codes against the command-code layout, and the text of unnamed codes.
#include "card/command_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "kvt_codes.h"

namespace {

// Checks the table of named command codes from two sides: its entries for count, uniqueness and
// spelling, and the lookups for codes with and without an entry. CommandName gives text in both
// cases, while FindCommandName returns null for a code that has no name, which is how the two
// kinds are told apart.
TEST(CommandNames, TableHoldsTheNamedCodesOfEachGroup) {
  const auto table = NamedCommands();
  EXPECT_EQ(table.size(), 150u);
  std::map<uint32_t, int> perGroup;
  std::set<uint32_t> codes;
  std::set<std::string> names;
  for (const NamedCommand& c : table) {
    // A group that is missing from the expected map starts at 0 here and shows up as an extra key
    // in the final comparison.
    ++perGroup[CMD_GROUP(c.code)];
    EXPECT_TRUE(codes.insert(c.code).second) << "code given twice: " << c.name;
    EXPECT_TRUE(names.insert(c.name).second) << "name given twice: " << c.name;
    EXPECT_EQ(CommandName(c.code), c.name);
    for (const char* p = c.name; *p; ++p) {
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(*p)) || std::isdigit(static_cast<unsigned char>(*p)) ||
                  *p == '_')
          << c.name;
    }
  }
  const std::map<uint32_t, int> expected = {
      {CMD_GROUP_MOTION, 33}, {CMD_GROUP_SETTING, 48}, {CMD_GROUP_CONTROL, 12}, {CMD_GROUP_OUTPUT, 6},
      {CMD_GROUP_CONFIG, 27}, {CMD_GROUP_QUERY, 23},   {CMD_GROUP_STATUS, 1}};
  // The seven counts add up to the 150 entries required above (33+48+12+6+27+23+1), so a new name
  // changes both numbers.
  EXPECT_EQ(perGroup, expected);
}

TEST(CommandNames, OnlyTheWholeCodeDecides) {
  // Operation 0x60 of the setting group serves six names.
  const std::pair<uint32_t, const char*> cases[] = {
      {SET_CMD_MODE, "SET_CMD_MODE"}, {SET_TAN_INITPOS, "SET_TAN_INITPOS"}, {SET_DIR, "SET_DIR"},
      {SET_TAN_FLAG, "SET_TAN_FLAG"}, {SET_TAN_MAP, "SET_TAN_MAP"},         {SET_TAN_AXIS, "SET_TAN_AXIS"},
      {GET_ENCODER, "GET_ENCODER"},   {GET_DONE_SOURCE, "GET_DONE_SOURCE"}, {CON_PMOVE, "CON_PMOVE"},
      {AUTO_SET, "AUTO_SET"},         {FAST_ARC_CENTER, "FAST_ARC_CENTER"}, {CHECK_SD, "CHECK_SD"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(CommandName(code), name) << std::hex << code;
}

TEST(CommandNames, UnnamedCodesAreShownInHexadecimal) {
  const std::pair<uint32_t, const char*> cases[] = {
      {ERRKEY_DEVICE_REQUEST, "0x100270c"}, {ERRKEY_FIFO_PACKET, "0x100070b"}, {ERRKEY_NODE_PARAMS, "0x30b"},
      {SET_DRIVE_SPEED, "0x2013001"},       {CHANGE_ACCEL_CODE, "0x2011d01"},  {OUTPORT_CODE, "0x2000605"},
      {0, "0x0"},                           {0xFFFFFFFFu, "0xffffffff"},
  };
  for (const auto& [code, text] : cases) {
    // A constant such as SET_DRIVE_SPEED may exist in the code and still have no name in the
    // table.
    EXPECT_EQ(FindCommandName(code), nullptr) << text;
    EXPECT_EQ(CommandName(code), text);
  }
}

}  // namespace
