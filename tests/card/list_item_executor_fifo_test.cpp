// List-item executor against a driver whose FIFO queue fills up and that refuses packets now
// and then. A test driver of our own stands in for the card (the simulated card always answers
// "empty"): it answers the queue state from a script, refuses a scripted number of packets and
// records every request. Every test runs in a forked child.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/command_scheduler.h"
#include "api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/command_names.h"
#include "card/device_layer.h"
#include "card/list_item_executor.h"
#include "card/list_record_support.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "platform/device_interface.h"
#include "support/forked_test.h"

namespace {

using kvttest::Record;
using kvttest::SubmitListable;
using Packet = std::array<uint32_t, kFifoPacketWords>;

// The test driver. Register reads answer 0, except axis status registers, which read "done".
class QueueDriver {
 public:
  // The next n queue-state requests answer "full"; the others "empty".
  void FullFor(int n) {
    std::lock_guard<std::mutex> lock(m_);
    fullAnswers_ = n;
  }
  // The next n packet requests are not taken (-1: none ever is).
  void RefusePackets(long n) {
    std::lock_guard<std::mutex> lock(m_);
    refusals_ = n;
  }
  std::vector<uint32_t> Kinds() const {
    std::lock_guard<std::mutex> lock(m_);
    return kinds_;
  }
  std::vector<Packet> Packets() const {
    std::lock_guard<std::mutex> lock(m_);
    return packets_;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(m_);
    kinds_.clear();
  }
  // Requests of the kind since the log was cleared.
  size_t Count(uint32_t kind) const {
    std::lock_guard<std::mutex> lock(m_);
    size_t n = 0;
    for (uint32_t k : kinds_) n += k == kind ? 1 : 0;
    return n;
  }

  void Answer(DeviceRequest& r) {
    std::lock_guard<std::mutex> lock(m_);
    kinds_.push_back(r.kind);
    switch (r.kind) {
      case REQ_GET_FIFO_STATE:
        r.Word(1) = fullAnswers_ > 0 ? kDriverFifoFull : kDriverFifoEmpty;
        if (fullAnswers_ > 0) --fullAnswers_;
        break;
      case REQ_SEND_FIFO_PACKET:
        if (refusals_ != 0) {
          if (refusals_ > 0) --refusals_;
          r.Word(1) = 1;  // not taken
          break;
        }
        packets_.emplace_back();
        std::memcpy(packets_.back().data(), r.packet, sizeof r.packet);
        r.Word(1) = 0;
        break;
      case REQ_READ_REGISTER: {
        const int offset = r.Word(2);
        const bool axisStatus = offset < CARD_REG_BASE && offset % AXIS_WINDOW_BYTES == AXIS_REG_STATUS;
        r.Word(1) = axisStatus ? 1 : 0;
        break;
      }
      default:
        r.Word(1) = 0;
        break;
    }
  }

 private:
  mutable std::mutex m_;
  int fullAnswers_ = 0;
  long refusals_ = 0;
  std::vector<uint32_t> kinds_;
  std::vector<Packet> packets_;
};

QueueDriver theDriver;

class QueueDevice : public platform::DeviceObject {
 public:
  bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen, uint32_t* returned) override {
    if (code != kCardIoControlCode || inLen != sizeof(DeviceRequest) || outLen != sizeof(DeviceRequest)) return false;
    DeviceRequest r;
    std::memcpy(&r, in, sizeof r);
    theDriver.Answer(r);
    std::memcpy(out, &r, sizeof r);
    *returned = sizeof r;
    return true;
  }
};

class QueueProvider : public platform::DeviceProvider {
 public:
  std::vector<std::string> Enumerate(const platform::Guid& c) override {
    if (!(c == kCardInterfaceClass)) return {};
    return {kPath};
  }
  std::unique_ptr<platform::DeviceObject> Open(const std::string& path) override {
    if (path != kPath) return nullptr;
    return std::make_unique<QueueDevice>();
  }

 private:
  static constexpr const char* kPath = "test:queue/0";
};

QueueProvider theProvider;

void StartCard() {
  platform::RegisterDeviceProvider(&theProvider);
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1});
  kvttest::Errors().Clear();
}


// While the driver's queue is full a record is offered again without anything of it sent; once
// there is room it is played in full, once.
KVT_FORK_TEST(ListItemExecutorFullQueue, EveryRecordWaitsForRoomAndThenPlaysOnce) {
  StartCard();
  const struct {
    const char* what;
    ListRecord record;
    size_t packets;  // packets taken when played
    size_t writes;   // register writes when played
    int dwell;
  } cases[] = {
      {"point move", Record(CON_PMOVE2, {1, 2}, {10, 20}), 1, 4, 0},  // the home inputs of channels 1, 2 off
      {"line", Record(FAST_LINE2, {3, 4}, {10, 20}), 1, 2, 0},
      {"output byte", Record(OUTPORT_BYTE, {1, 0x55}), 2, 0, 0},
      {"dwell", Record(DELAY_TIME, {40}), 0, 0, 40},
      {"position reset", Record(RESET_POS, {3}), 0, 3, 0},
      {"kept speed", Record(SET_CONSPEED, {1}, {900}), 0, 0, 0},
  };
  CListItemExecutor executor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    theCardSystem.Controller().SetDelayTicks(0);
    const size_t packetsBefore = theDriver.Packets().size();
    theDriver.FullFor(3);
    theDriver.ClearLog();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(executor.Execute(&c.record), PLAYER_BUSY);
      EXPECT_EQ(executor.GetLastResult(), PLAYER_BUSY);
    }
    EXPECT_EQ(theDriver.Kinds(), std::vector<uint32_t>(3, REQ_GET_FIFO_STATE)) << "nothing but the queue state asked";
    EXPECT_EQ(theCardSystem.Controller().GetDelayTicks(), 0);
    EXPECT_EQ(executor.Execute(&c.record), PLAYER_DONE);
    EXPECT_EQ(executor.GetLastResult(), PLAYER_DONE);
    EXPECT_EQ(theDriver.Packets().size() - packetsBefore, c.packets);
    EXPECT_EQ(theDriver.Count(REQ_WRITE_REGISTER), c.writes);
    EXPECT_EQ(theCardSystem.Controller().GetDelayTicks(), c.dwell);
  }
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

// A packet the driver does not take at once is offered again: it arrives once, whole.
KVT_FORK_TEST(ListItemExecutorFullQueue, RefusedPacketsAreOfferedAgainAndNoneIsLost) {
  StartCard();
  CListItemExecutor executor;
  theDriver.RefusePackets(5);
  const ListRecord move = Record(CON_PMOVE2, {2, 1}, {-30, 40});
  EXPECT_EQ(executor.Execute(&move), PLAYER_DONE);
  EXPECT_EQ(theDriver.Count(REQ_SEND_FIFO_PACKET), 6u);
  theDriver.RefusePackets(3);
  const ListRecord outputs = Record(OUTPORT_BYTE, {1, 0x81});
  EXPECT_EQ(executor.Execute(&outputs), PLAYER_DONE);
  const std::vector<Packet> packets = theDriver.Packets();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0][1], 0x40000003u);
  EXPECT_EQ(packets[0][3], 30u);
  EXPECT_EQ(packets[0][8], 40u);
  EXPECT_EQ(packets[1][1], 0xC3000081u);
  EXPECT_EQ(packets[2][1], 0xC2000081u);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

// A packet the driver never takes is dropped by the engine with its error; the record fails and
// the list goes on with the next one.
KVT_FORK_TEST(ListItemExecutorFullQueue, APacketNeverTakenFailsTheRecordAndTheListGoesOn) {
  StartCard();
  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  ASSERT_EQ(scheduler.SetExecMode(CMD_MODE_CARD), 0);
  ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  ASSERT_EQ(SubmitListable(FAST_PMOVE, {1}, {5}), 0);
  ASSERT_EQ(SubmitListable(FAST_PMOVE, {1}, {6}), 0);
  theDriver.RefusePackets(-1);
  EXPECT_EQ(scheduler.ListStep(), 0);
  EXPECT_EQ(scheduler.ItemExecutor().GetLastResult(), PLAYER_FAILED);
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_DEVICE);
  EXPECT_EQ(scheduler.ItemInWork(), 0) << "a failed record is not played again";
  theDriver.RefusePackets(0);
  EXPECT_EQ(scheduler.ListStep(), 0);
  EXPECT_EQ(scheduler.ItemExecutor().GetLastResult(), PLAYER_DONE);
  EXPECT_EQ(scheduler.ListStep(), 1);
  ASSERT_EQ(theDriver.Packets().size(), 1u);
  EXPECT_EQ(theDriver.Packets()[0][3], 6u);
}

// Through the list step: records held back by a full queue stay the current record, and every
// record of the list reaches the card once, in order.
KVT_FORK_TEST(ListItemExecutorFullQueue, TheListStepReplaysAHeldRecordWithoutLosingOne) {
  StartCard();
  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  ASSERT_EQ(scheduler.SetExecMode(CMD_MODE_CARD), 0);
  ASSERT_EQ(SubmitListable(OPEN_LIST), 0);
  constexpr int kMoves = 4;
  for (int m = 1; m <= kMoves; ++m) ASSERT_EQ(SubmitListable(CON_PMOVE, {1}, {static_cast<double>(m)}), 0);
  int steps = 0;
  for (int m = 1; m <= kMoves; ++m) {
    // Full for m answers: the record popped waits m steps, then plays.
    theDriver.FullFor(m);
    for (int i = 0; i < m; ++i) {
      EXPECT_EQ(scheduler.ListStep(), 0);
      EXPECT_EQ(scheduler.ItemInWork(), 1) << "move " << m << " held";
      EXPECT_EQ(scheduler.ListCount(), kMoves - m);
      ++steps;
    }
    EXPECT_EQ(scheduler.ListStep(), 0);
    ++steps;
    EXPECT_EQ(theDriver.Packets().size(), static_cast<size_t>(m));
  }
  EXPECT_EQ(scheduler.ListStep(), 1);
  EXPECT_EQ(scheduler.ItemInWork(), 0);
  const std::vector<Packet> packets = theDriver.Packets();
  ASSERT_EQ(packets.size(), static_cast<size_t>(kMoves));
  for (int m = 1; m <= kMoves; ++m) EXPECT_EQ(packets[m - 1][3], static_cast<uint32_t>(m)) << "packet " << m;
  EXPECT_EQ(steps, kMoves + kMoves * (kMoves + 1) / 2);
}

}  // namespace
