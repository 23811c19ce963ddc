// The worker pass's shared view of the driver's queue: its FIFO state and pending count asked once
// and shared by every list step of the pass, until a request that may change the card.
//
// The card only ever drains its queue by itself; only a request (a packet, a clear, a register
// write that starts a channel, ...) fills it or moves it otherwise. So an answer kept while no
// such request was made is never emptier than the card is: a step that waits on it waits at
// most until the next pass, and one that goes ahead on it would have gone ahead on a fresh one.
#pragma once

#include <cstdint>

// Opens a pass on this thread for its lifetime (the worker's list passes of one timer tick);
// an inner one inside an open pass adds nothing. Outside a pass every question goes to the driver.
class CCardPassView {
 public:
  CCardPassView();
  ~CCardPassView();
  CCardPassView(const CCardPassView&) = delete;
  CCardPassView& operator=(const CCardPassView&) = delete;

 private:
  bool opened_ = false;
};

// The card's state as this thread's pass sees it: two equal stamps of one pass, no request that
// may change the card was made in between (by any thread). Outside a pass the stamp is invalid.
struct CardStateStamp {
  uint64_t pass = 0;     // 0: no pass open
  uint64_t changes = 0;  // requests that may change the card, counted from load

  bool Valid() const { return pass != 0; }
  bool operator==(const CardStateStamp&) const = default;
};

CardStateStamp CurrentCardStamp();

// Counts a request sent (the device layer, for every request): all but the reads may change
// what the card holds.
void NoteCardRequest(uint32_t kind);

// The pass's shared answer of REQ_GET_FIFO_STATE or REQ_GET_PENDING, asking `ask` (the driver)
// when the pass has none still valid. A failed answer (negative) is never kept.
int SharedFifoState(int (*ask)());
int SharedPending(int (*ask)());
