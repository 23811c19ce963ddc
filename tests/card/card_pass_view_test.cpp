// The worker pass's view of the driver's queue: inside a pass the FIFO state and the pending
// count are asked once, every request that may change the card (from any thread) makes the next
// question go to the driver again, reads do not, failed answers are never kept, and outside a
// pass every question is a request. Counted from the simulated driver's trace.
#include "card/card_pass_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "card/device_layer.h"
#include "card/device_request.h"
#include "card/error_recorder.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

constexpr uint32_t kFifoStateKind = REQ_GET_FIFO_STATE;
constexpr uint32_t kPendingKind = REQ_GET_PENDING;
constexpr int kScratchRegister = 0;  // channel 1's first register: no effect on the queue

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

void StartCard() {
  kvtsim::SimConfig config;
  config.cards = 1;
  ASSERT_TRUE(Sim().Configure(config));
  ASSERT_EQ(OpenDevice(), 0);
  ASSERT_EQ(SetupErrorRecord(), 0);
}

// Questions of the kind asked of the driver since the mark.
size_t Asked(uint64_t mark, uint32_t kind) { return Sim().trace().Since(mark).Kind(kind).size(); }

// Asks both questions n times, expecting the driver's own answers.
void AskBoth(int n) {
  const int state = DrvGetFifoState();
  const int pending = DrvGetPending();
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(CardGetFifoState(), state) << "question " << i;
    EXPECT_EQ(CardGetPending(), pending) << "question " << i;
  }
}

KVT_FORK_TEST(CardPassView, APassAsksEachQuestionOnceOutsideEveryQuestionIsARequest) {
  StartCard();
  uint64_t mark = Sim().trace().Mark();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CardGetFifoState(), kDriverFifoEmpty);
    EXPECT_EQ(CardGetPending(), 0);
  }
  EXPECT_EQ(Asked(mark, kFifoStateKind), 5u) << "no pass: every question";
  EXPECT_EQ(Asked(mark, kPendingKind), 5u);
  {
    const CCardPassView pass;
    mark = Sim().trace().Mark();
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(CardGetFifoState(), kDriverFifoEmpty);
      EXPECT_EQ(CardGetPending(), 0);
    }
    EXPECT_EQ(Asked(mark, kFifoStateKind), 1u) << "one pass: one question\n" << Sim().trace().Since(mark).Text();
    EXPECT_EQ(Asked(mark, kPendingKind), 1u);
  }
  // The next pass asks again: the card drains its queue by itself between passes.
  {
    const CCardPassView pass;
    mark = Sim().trace().Mark();
    AskBoth(3);
    EXPECT_EQ(Asked(mark, kFifoStateKind), 2u) << "the pass's own question beside the raw one";
    EXPECT_EQ(Asked(mark, kPendingKind), 2u);
  }
  mark = Sim().trace().Mark();
  CardGetFifoState();
  EXPECT_EQ(Asked(mark, kFifoStateKind), 1u) << "after the pass";
}

// Each request of the table between two questions of one pass: the ones that may change the
// card make the second question a request, the reads do not.
KVT_FORK_TEST(CardPassView, EveryRequestThatMayChangeTheCardMakesTheAnswerStale) {
  StartCard();
  const uint32_t packet[kFifoPacketWords] = {};
  int value = 0;
  struct Between {
    std::string name;
    std::function<void()> request;
    bool changes;
  };
  const std::vector<Between> table = {
      {"register write", [] { DrvWriteRegister(1, kScratchRegister, 0); }, true},
      {"FIFO packet", [&] { DrvSendFifoPacket(1, packet); }, true},
      {"FIFO clear", [] { DrvClearFifo(); }, true},
      {"list control", [] { DrvListControl(LIST_CTRL_RESET); }, true},
      {"parameter", [] { DrvSetParameter(DRV_PARAM_FIFO_LENGTH, 50); }, true},
      {"interrupt status write", [] { DrvWriteInterruptStatus(1, -1); }, true},
      {"port write", [] { DrvWritePort(0, 0); }, true},
      {"timer period", [] { DrvSetTimerPeriod(1, 33000); }, true},
      {"register read", [&] { DrvReadRegister(1, kScratchRegister, &value); }, false},
      {"interrupt status read", [&] { DrvReadInterruptStatus(1, &value); }, false},
      {"buffer status", [] { DrvGetBufferStatus(); }, false},
      {"port read", [] { DrvReadPort(0); }, false},
      {"card count", [] { DrvGetCardCount(); }, false},
  };
  for (const Between& b : table) {
    const CCardPassView pass;
    CardGetFifoState();
    CardGetPending();
    b.request();
    const uint64_t mark = Sim().trace().Mark();
    const CardStateStamp before = CurrentCardStamp();
    CardGetFifoState();
    CardGetPending();
    CardGetFifoState();
    const size_t expected = b.changes ? 1u : 0u;
    EXPECT_EQ(Asked(mark, kFifoStateKind), expected) << "after a " << b.name;
    EXPECT_EQ(Asked(mark, kPendingKind), expected) << "after a " << b.name;
    EXPECT_EQ(CurrentCardStamp(), before) << "the questions change nothing: after a " << b.name;
  }
}

KVT_FORK_TEST(CardPassView, ARequestFromAnotherThreadMakesThePassAskAgain) {
  StartCard();
  const CCardPassView pass;
  CardGetFifoState();
  const CardStateStamp before = CurrentCardStamp();
  std::thread other([] {
    // Outside any pass of its own: its questions are requests, its write counts for every pass.
    const uint64_t mark = Sim().trace().Mark();
    CardGetFifoState();
    EXPECT_EQ(Asked(mark, kFifoStateKind), 1u) << "the other thread has no pass";
    EXPECT_FALSE(CurrentCardStamp().Valid());
    DrvClearFifo();
  });
  other.join();
  EXPECT_NE(CurrentCardStamp(), before);
  const uint64_t mark = Sim().trace().Mark();
  CardGetFifoState();
  CardGetFifoState();
  EXPECT_EQ(Asked(mark, kFifoStateKind), 1u) << "asked again once after the other thread's clear";
}

KVT_FORK_TEST(CardPassView, AFailedAnswerIsNeverKept) {
  StartCard();
  const CCardPassView pass;
  kvtsim::RequestMatch match;
  match.kind = kFifoStateKind;
  Sim().FailRequests(match, 1);
  EXPECT_EQ(CardGetFifoState(), -1) << "the failure answered";
  uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(CardGetFifoState(), kDriverFifoEmpty) << "asked again after the failure";
  EXPECT_EQ(Asked(mark, kFifoStateKind), 1u);
  mark = Sim().trace().Mark();
  EXPECT_EQ(CardGetFifoState(), kDriverFifoEmpty);
  EXPECT_EQ(Asked(mark, kFifoStateKind), 0u) << "the good answer is kept";
}

KVT_FORK_TEST(CardPassView, AnInnerPassAddsNothingAndStampsDifferBetweenPasses) {
  StartCard();
  EXPECT_FALSE(CurrentCardStamp().Valid()) << "no pass open";
  CardStateStamp first;
  {
    const CCardPassView outer;
    first = CurrentCardStamp();
    ASSERT_TRUE(first.Valid());
    CardGetPending();
    {
      const CCardPassView inner;
      EXPECT_EQ(CurrentCardStamp(), first) << "the inner pass is the outer one";
    }
    const uint64_t mark = Sim().trace().Mark();
    CardGetPending();
    EXPECT_EQ(Asked(mark, kPendingKind), 0u) << "still the outer pass after the inner one closed";
  }
  EXPECT_FALSE(CurrentCardStamp().Valid());
  const CCardPassView next;
  EXPECT_TRUE(CurrentCardStamp().Valid());
  EXPECT_NE(CurrentCardStamp(), first) << "a new pass, nothing sent in between";
}

}  // namespace
