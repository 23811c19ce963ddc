// Opens the card device, fills the maps the register wrappers address through, and resets the
// simulated cards' faults and logs around each test.
#include "register_test_fixture.h"

#include <vector>

#include "../api/recorded_errors.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "card_test_support.h"

namespace kvttest {

void MapCardsInDriverOrder(int cards) {
  static const bool opened = (OpenDevice(), true);
  (void)opened;
  std::vector<int> numbers;
  for (int card = 1; card <= cards; ++card) numbers.push_back(card);
  FillMaps(theCardSystem, numbers);
}

void SimulatedCards::SetUp() {
  MapCardsInDriverOrder(2);
  Sim().Protocol().Clear();
  Restart();
}

void SimulatedCards::TearDown() {
  Sim().ClearFaults();
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

void SimulatedCards::Restart() {
  Sim().ClearFaults();
  Errors().Clear();
  mark_ = Sim().trace().Mark();
}

}  // namespace kvttest
