// Test set-up shared by the register tests: the card device opened and the axis and card maps
// filled as start-up fills them for cards numbered in driver order.
#pragma once

namespace kvttest {

// Opens the device once per process and maps `cards` cards of four axes each (card c at
// device index c, logical axis = physical axis).
void MapCardsInDriverOrder(int cards);

}  // namespace kvttest
