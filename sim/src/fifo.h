// The FIFO path of one device: the driver's queue of packets, the card FIFO they move into, and
// the player that starts the oldest packet on the card's channels when the previous one has
// finished.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "kvtsim/fifo.h"
#include "kvtsim/packet.h"

namespace kvtsim {

class SimCard;

// The driver's limits for a queue, from its FIFO length parameter.
struct QueueLimits {
  // The margin lets a caller that found the queue not full send the two packets of an output
  // byte (or a record's few packets) without a refusal while card time stands still.
  static constexpr uint64_t kAcceptMargin = 16;
  static constexpr uint32_t kDefaultLength = 50;
  static constexpr uint64_t kMaxPackets = 65536;  // whatever length the library asks for

  uint64_t full = kDefaultLength;                      // "full" from this many packets on
  uint64_t capacity = kDefaultLength + kAcceptMargin;  // refused from this many on

  static QueueLimits ForLength(uint32_t length);
};

// What a channel is given to play one entry of a motion packet.
struct FifoEntryStart {
  uint32_t word0 = 0;  // the entry's mode word with its tag, as AXIS_REG_FIFO_MODE shows it
  uint32_t pulses = 0;
  uint32_t startSpeed = 0;
  uint32_t driveSpeed = 0;
  uint32_t accel = 0;
  uint32_t decel = 0;
  uint32_t range = 0;
  uint32_t multiple = 1000;  // the driver's speed multiple, thousandths
};

class CardFifo {
 public:
  static constexpr size_t kPacketHistory = 65536;  // packets kept for inspection
  static constexpr uint32_t kLargestPacket = 21;   // a four-axis motion packet, in words

  explicit CardFifo(uint32_t capacityWords);

  // Driver side. False (not taken) when the queue is at its capacity.
  bool Offer(const PacketRecord& packet, const QueueLimits& limits);
  size_t Queued() const { return queue_.size(); }
  // Empties the queue and the card FIFO and forgets the packet in progress; channels still
  // moving finish under their own mode registers.
  void Clear();

  // Card side: finishes and starts packets at card clock now, as far as they go at that clock.
  void Play(SimCard& card, uint64_t now);
  bool Idle() const { return !playing_ && fifo_.empty() && queue_.empty(); }
  // The driver's speed multiple (thousandths) for the entries it starts from now on and for
  // those that run.
  void SetMultiple(SimCard& card, uint32_t multiple);
  // Clear, and the channels that play FIFO entries stop at once, dropping what remains.
  void Abort(SimCard& card, uint64_t now);
  uint32_t Level() const { return level_; }
  bool Playing() const { return playing_; }
  uint64_t PlayedCount() const { return played_; }
  uint64_t DroppedCount() const { return dropped_; }
  uint32_t Capacity() const { return capacity_; }
  size_t InFifo() const { return fifo_.size(); }

  std::vector<PacketRecord> Packets() const { return {history_.begin(), history_.end()}; }

 private:
  struct Item {
    uint64_t serial = 0;  // number of the packet's record in the history (which may drop it)
    uint32_t size = 0;    // words it fills in the card FIFO
    PacketWords words{};
  };

  void Transfer();  // from the queue into the card FIFO while the level is below the full mark
  PacketRecord* RecordOf(uint64_t serial);
  void Drop(const Item& item);
  // Starts the item at the head of the card FIFO; false when it must wait.
  bool StartHead(SimCard& card, uint64_t now);
  void Finish(SimCard& card, uint64_t now);

  uint32_t capacity_;
  uint32_t fullMark_;  // the driver fills the card FIFO while its level is below this
  std::deque<Item> queue_;
  std::deque<Item> fifo_;
  uint32_t level_ = 0;
  bool playing_ = false;
  uint64_t playingSerial_ = 0;
  uint32_t playingChannels_ = 0;  // bit c-1: channel c plays an entry of the packet in progress
  uint32_t multiple_ = 1000;
  uint64_t played_ = 0;
  uint64_t dropped_ = 0;
  std::deque<PacketRecord> history_;
  uint64_t firstSerial_ = 0;  // serial of history_.front()
  uint64_t nextSerial_ = 0;
};

}  // namespace kvtsim
