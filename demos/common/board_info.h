// The card-information text of every program's about box.
#pragma once

#include <string>

// Counts, library and kernel-driver versions, then type and hardware version of cards 1..cards,
// each line ending in "\r\n". A version query that fails shows 0.0.0.
std::string FormatBoardInfo(int cards, int axes);
