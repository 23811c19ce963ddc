// Opens the card device and fills the maps the register wrappers address through.
#include "card_maps_fixture.h"

#include <vector>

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

}  // namespace kvttest
