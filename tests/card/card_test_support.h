// Test helpers of the card layer: maps filled the way start-up fills them, start-up's signal
// configuration, failing reads.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "card/card_register_set.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/register_map.h"

namespace kvttest {

// switchNumbers[d-1] is the card number found at device index d; every card has four axes:
// card c's channel j is logical axis 4(c-1)+j and, at device d, physical axis 4(d-1)+j.
inline void FillMaps(CCardSystem& system, const std::vector<int>& switchNumbers) {
  const auto cards = static_cast<int8_t>(switchNumbers.size());
  ASSERT_EQ(system.SetCardCount(cards), 0);
  for (int d = 1; d <= cards; ++d) {
    const int c = switchNumbers[d - 1];
    CardMapEntry* card = system.CardEntry(c);
    ASSERT_NE(card, nullptr) << "card number " << c;
    ASSERT_EQ(card->SetCardNumber(static_cast<int8_t>(c)), 0);
    ASSERT_EQ(card->SetDeviceIndex(static_cast<int8_t>(d)), 0);
    ASSERT_EQ(card->SetAxisCount(4), 0);
  }
  ASSERT_EQ(system.SetAxisCount(static_cast<int8_t>(4 * cards)), 0);
  for (int d = 1; d <= cards; ++d) {
    const int c = switchNumbers[d - 1];
    for (int j = 1; j <= 4; ++j) {
      AxisMapEntry* axis = system.AxisEntry(4 * (c - 1) + j);
      ASSERT_NE(axis, nullptr);
      ASSERT_EQ(axis->SetPhysicalAxis(static_cast<int8_t>(4 * (d - 1) + j)), 0);
      ASSERT_EQ(axis->SetLogicalAxis(static_cast<int8_t>(4 * (c - 1) + j)), 0);
      ASSERT_EQ(axis->SetChannel(static_cast<int8_t>(j)), 0);
      ASSERT_EQ(axis->SetDeviceIndex(static_cast<int8_t>(d)), 0);
      ASSERT_EQ(axis->SetCardNumber(static_cast<int8_t>(c)), 0);
    }
  }
}

// Start-up's signal configuration (every input active high and enabled) written to cards
// 1..cards through the engine, so that the inputs at rest read inactive and the engine's later
// signal writes keep them so. For tests that map the cards without running a start-up.
inline void WriteStartSignalConfig(CCommandEngine& engine, int cards) {
  CCardRegisterSet start;
  start.Set(CARD_INDEX_SIGNAL_CONFIG, static_cast<int32_t>(0xFFFFFFFFu));
  for (int card = 1; card <= cards; ++card) ASSERT_EQ(engine.WriteCardSet(card, start), 0) << "card " << card;
}

struct ReadCall {
  const char* name;
  std::function<int(int*)> read;
};

// Each read fails with -1 and stores 0 over what the out-parameter held.
inline void ExpectReadsFailStoringZero(const std::vector<ReadCall>& reads) {
  for (const ReadCall& r : reads) {
    int value = 0x5A5A5A5A;
    EXPECT_EQ(r.read(&value), -1) << r.name;
    EXPECT_EQ(value, 0) << r.name;
  }
}

}  // namespace kvttest
