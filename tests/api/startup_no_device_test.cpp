// Start-up without a card device: the library loads, every request fails with error 5.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "kvt_codes.h"
#include "support/forked_test.h"

namespace {

KVT_FORK_TEST(StartupWithoutDevice, AutoSetAndInitBoardFail) {
  EXPECT_EQ(auto_set(), -1);
  EXPECT_EQ(kvttest::RecordedCodes(), (std::vector<uint32_t>{ERR_NO_DEVICE, ERR_DEVICE}));
  EXPECT_EQ(kvttest::ReadErrorFile().back().command, "AUTO_SET");
  EXPECT_EQ(auto_set(), 0);
  EXPECT_EQ(init_board(), -1);
  EXPECT_EQ(init_board(), -1);
  EXPECT_EQ(get_max_axe(), 0);
  EXPECT_EQ(get_board_num(), 0);
  // With no axis, a function with the entry check fails first on the ready flag.
  EXPECT_EQ(sudden_stop(1), -1);
  EXPECT_EQ(kvttest::RecordedCodes().back(), uint32_t{ERR_NOT_READY});
}

}  // namespace
