// The card FIFO and the driver queue in front of it, as tests see them (CardView::Fifo).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvtsim {

struct FifoState {
  uint32_t level = 0;       // words in the card FIFO not yet started (CARD_REG_FIFO_STATUS bits 0-11)
  uint32_t capacity = 0;    // card FIFO size in words
  size_t queued = 0;        // packets in the driver's queue for this card, not yet in its FIFO
  size_t inFifo = 0;        // packets in the card FIFO, not yet started
  bool playing = false;     // a packet is in progress (started, not all of its entries finished)
  bool gateOpen = false;    // CARD_REG_CONTROL bits 0 and 1 are both set: the card plays
  uint64_t played = 0;      // packets finished
  uint64_t dropped = 0;     // packets emptied by a clear or an abort, or not playable
  uint32_t channelsBusy = 0;  // bit c-1: channel c moves in a FIFO entry (CARD_REG_FIFO_STATUS bits 28-31)
};

}  // namespace kvtsim
