// The worker pass's shared view of the driver's queue.
#include "card/card_pass_view.h"

#include <atomic>

#include "card/device_request.h"

namespace {

// Requests that may change the card, from every thread; the passes opened so far.
std::atomic<uint64_t> theCardChanges{0};
std::atomic<uint64_t> thePasses{0};

// One answer kept for this thread's pass, with the stamp it was asked at.
struct KeptAnswer {
  CardStateStamp stamp;
  int value = 0;
};

// Trivially destructible: nothing is registered at a thread's first use.
constinit thread_local uint64_t theOpenPass = 0;
constinit thread_local KeptAnswer theFifoState{};
constinit thread_local KeptAnswer thePending{};

bool MayChangeCard(uint32_t kind) {
  switch (kind) {
    case REQ_GET_DRIVER_VERSION:
    case REQ_GET_CARD_COUNT:
    case REQ_GET_BUFFER_STATUS:
    case REQ_READ_PORT:
    case REQ_READ_REGISTER:
    case REQ_READ_INTERRUPT_STATUS:
    case REQ_GET_FIFO_STATE:
    case REQ_GET_PENDING:
      return false;
    default:
      return true;
  }
}

int Shared(KeptAnswer& kept, int (*ask)()) {
  // The stamp is taken before the question: a change made while it is answered makes it stale.
  const CardStateStamp now = CurrentCardStamp();
  if (now.Valid() && kept.stamp == now) return kept.value;
  const int answer = ask();
  if (now.Valid() && answer >= 0) kept = KeptAnswer{now, answer};
  return answer;
}

}  // namespace

CCardPassView::CCardPassView() {
  if (theOpenPass != 0) return;
  theOpenPass = thePasses.fetch_add(1, std::memory_order_relaxed) + 1;
  opened_ = true;
}

CCardPassView::~CCardPassView() {
  if (opened_) theOpenPass = 0;
}

CardStateStamp CurrentCardStamp() {
  if (theOpenPass == 0) return CardStateStamp{};
  return CardStateStamp{theOpenPass, theCardChanges.load()};
}

void NoteCardRequest(uint32_t kind) {
  if (MayChangeCard(kind)) theCardChanges.fetch_add(1);
}

int SharedFifoState(int (*ask)()) { return Shared(theFifoState, ask); }
int SharedPending(int (*ask)()) { return Shared(thePending, ask); }
