// The command engine: register shadows of every axis and card, their direct writes and merges,
// and the card FIFO packets of buffered moves.
//
// One engine lock serialises every entry point: the calling threads and the worker thread both
// run the engine. Entry points are re-entrant on the thread that holds the lock, so an entry
// point may call another. A FIFO packet completed under the lock is queued and handed to the
// driver only after the outermost entry has released the lock, so a driver slow to take a
// packet never holds up another thread's stop; packets leave in the order they were completed
// (a second lock serialises the sending).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "card/axis_register_set.h"
#include "card/card_register_set.h"
#include "card/fifo_packet.h"

class CAxisUnits;
class CCommandNode;

class CCommandEngine {
 public:
  static constexpr int kAxes = 16;
  static constexpr int kCards = 4;
  static constexpr int kBanks = 2;  // 0 direct, 1 buffered
  // A packet the driver does not take is offered again: first after a yield, then after a
  // sleep of kFifoRetrySleepMs, at most kFifoSendAttempts requests in all.
  static constexpr int kFifoYieldRetries = 50;
  static constexpr int kFifoSleepRetries = 1000;
  static constexpr uint32_t kFifoRetrySleepMs = 1;
  static constexpr int kFifoSendAttempts = 1 + kFifoYieldRetries + kFifoSleepRetries;
  // Packets one outermost entry may queue before they go out (more are sent under the lock).
  static constexpr int kOutboxSlots = 8;

  // The units divide the speeds written into FIFO packets; they must outlive the engine.
  explicit CCommandEngine(const CAxisUnits& units);
  virtual ~CCommandEngine();
  CCommandEngine(const CCommandEngine&) = delete;
  CCommandEngine& operator=(const CCommandEngine&) = delete;

  // --- Execution, stops and card FIFO run bits (scheduler, card controller, services) -------
  // Carries the node out at once; the node stays the caller's.
  int Execute(CCommandNode* node);
  int SuddenStopAxis(int axis);
  int DecelStopAxis(int axis);
  int PauseAxis(int axis);
  int ResumeAxis(int axis);
  // CARD_REG_CONTROL list (FIFO) run bits of a card.
  int EnableCardFifo(int card);
  int DisableCardFifo(int card);
  int HoldCardFifo(int card);
  int ReleaseCardFifo(int card);

  // --- Merge-and-write services (feature hub, axis units, board start-up, PWM) --------------
  // Merges the set into the engine's shadow of the axis 1..16 (card 1..4), then writes a copy
  // of that shadow's dirty registers at once. 0; -1 for a bad axis or card (nothing done).
  int WriteAxisSet(int axis, const CAxisRegisterSet& set);
  int WriteCardSet(int card, const CCardRegisterSet& set);

  // --- FIFO packets -----------------------------------------------------------------------
  // Starts card 1's packet for the channels of axisMask & 0xF (zeroed, fill count 1, header,
  // expected length 1 + 5 x channels); flags bit 0 is the first-slice mark. A mask of 0 does
  // nothing. 0.
  int BeginFifoPacket(uint32_t axisMask, int flags);
  // Appends the axis's five-word entry (mode word with its channel tag, pulses, speeds,
  // accelerations, range) and its channel's speed word; the entry that completes the packet
  // adds the marks and lookahead words and sends it. Refused with ERR_PARAM under commandCode
  // (-1, nothing changed) when no packet is begun for the axis's card, the entry would pass the
  // packet's end, or its channel is outside the packet's mask or already in it. -1 also when the
  // completed packet was not sent; else 0.
  int AppendFifoPacket(int axis, const CAxisRegisterSet& set, uint32_t commandCode);
  // Offers the packet to the driver until taken, with a short pause between attempts; a failed
  // request ends the attempts at once. Not taken: ERR_DEVICE recorded under ERRKEY_FIFO_PACKET,
  // -1. Taken: 0.
  int SendFifoPacket(int card, const FifoPacket& packet);
  // Sends CARD_REG_OUTPUTS of the set (index 2) as an output packet built in its own buffer.
  // The FIFO path serves card 1 only: another card is refused with ERR_PARAM under commandCode.
  // 0 sent; -1 refused or not sent.
  int SendOutputPacket(int card, const CCardRegisterSet& set, uint32_t commandCode);

  // --- Banks the packets read (bank 0 direct, 1 buffered; speeds in user units) -------------
  int SetConSpeed(int axis, double speed, int bank);
  double GetConSpeed(int axis, int bank) const;  // 0.0 for a bad axis or bank
  int SetVectorConSpeed(double speed, int bank);
  double GetVectorConSpeed(int bank) const;
  int SetLookaheadProfileA(double start, double high, double accel);
  int SetLookaheadProfileB(double start, double high, double accel);
  int GetLookaheadProfileA(double* start, double* high, double* accel) const;
  int GetLookaheadProfileB(double* start, double* high, double* accel) const;
  int SetLookaheadMark(uint8_t mark);  // stored as 0/1
  uint8_t GetLookaheadMark() const;
  int SetTangentMark(uint8_t mark);  // stored as 0/1
  uint8_t GetTangentMark() const;
  int SetLastSliceKind(int kind);
  int GetLastSliceKind() const;

  // --- Read-back of the shadows and packets (copies taken under the lock) ------------------
  CAxisRegisterSet GetAxisSet(int axis) const;  // an empty set for a bad axis
  CCardRegisterSet GetCardSet(int card) const;
  FifoPacket GetFifoPacket(int card) const;  // the packet under construction
  int GetExpectedLength(int card) const;
  int GetFirstSliceMark() const;

 protected:
  // Holds the engine lock for one entry point. The outermost entry of a thread takes the lock;
  // nested ones only count. When the outermost entry ends, packets queued meanwhile are sent
  // after the engine lock is released. An entry that may complete packets passes
  // Packets::MaySend, so that it takes the send lock before the engine lock and is the only
  // thread queueing packets until they are out.
  class EngineEntry {
   public:
    enum class Packets { None, MaySend };
    EngineEntry(const CCommandEngine& engine, Packets packets);
    ~EngineEntry();
    EngineEntry(const EngineEntry&) = delete;
    EngineEntry& operator=(const EngineEntry&) = delete;
    // Ends the entry: for the outermost one, -1 when a queued packet was not sent, else result.
    int Finish(int result);

   private:
    CCommandEngine& engine_;
    bool outermost_ = false;
    bool finished_ = false;
    uint64_t queuedAtStart_ = 0;  // engine's packet count when the outermost entry began
    std::unique_lock<std::mutex> sendLock_;
    std::unique_lock<std::mutex> engineLock_;
  };

  // The services below run with the engine lock held (inside an EngineEntry).
  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  static bool ValidCard(int card) { return card >= 1 && card <= kCards; }
  static bool ValidBank(int bank) { return bank == 0 || bank == 1; }

  // dirty := 0 of the axis's shadow; which 1: the card set's dirty, 0: its dirtyAlt.
  void ClearAxisDirty(int axis);
  void ClearCardDirty(int card, int which);
  // buffered 0: WriteAxisRegistersNow; otherwise the axis's entry of card 1's packet.
  int Commit(int axis, const CAxisRegisterSet& set, int buffered, uint32_t commandCode);
  // Writes the set's dirty registers in register order, one request each; a dirty mode register
  // with resumeEdge 1 is first written with bit 0 clear (and the shadow's resumeEdge cleared).
  // The dirty mask is not cleared. 0; -1 for a bad axis.
  int WriteAxisRegistersNow(int axis, const CAxisRegisterSet& set);
  // Writes the dirty (dirtyAlt) registers of indexes 0..12 in ascending order. 0; -1 bad card.
  int WriteCardRegistersNow(int card, const CCardRegisterSet& set);
  int WriteCardRegistersAlt(int card, const CCardRegisterSet& set);
  // buffered 0: WriteCardRegistersNow; otherwise an output packet.
  int CommitCardSet(int card, const CCardRegisterSet& set, int buffered, uint32_t commandCode);

  // AppendFifoPacket and SendOutputPacket inside an entry: a completed packet is queued.
  int AppendToPacket(int axis, const CAxisRegisterSet& set, uint32_t commandCode);
  int QueueOutputPacket(int card, const CCardRegisterSet& set, uint32_t commandCode);
  // Queues a copy for sending when the outermost entry ends (sent at once when the outbox is full).
  int QueuePacket(int card, const FifoPacket& packet);
  // The speed word of a packet: speed / unit rounded (truncation of x + 0.5), at least 1.
  static uint32_t PacketSpeedWord(double speed, double unit);
  double UnitOf(int axis) const;

  // Shadows and packet state (entry a-1 for axis a, c-1 for card c).
  CAxisRegisterSet axisSets_[kAxes];
  CCardRegisterSet cardSets_[kCards];
  FifoPacket fifoPackets_[kCards];
  int32_t expectedLength_[kCards] = {};
  uint32_t packetChannels_[kCards] = {};  // channels appended to the packet under construction
  int32_t firstSliceMark_ = 0;
  uint8_t lookaheadMark_ = 0;
  uint8_t tangentMark_ = 0;
  int32_t lastSliceKind_ = 0;

  // Banks the packets read.
  double conSpeed_[kAxes][kBanks];
  double vectorConSpeed_[kBanks];
  double lookaheadProfileA_[3];
  double lookaheadProfileB_[3];

 private:
  struct QueuedPacket {
    int card = 0;
    FifoPacket packet;
  };
  // Offers one packet to the driver (no engine lock needed).
  static int SendPacketNow(int card, const FifoPacket& packet);
  // Sends every queued packet in order; called with the send lock and without the engine lock.
  int FlushOutbox();

  const CAxisUnits& units_;
  mutable std::mutex engineMutex_;
  mutable std::mutex sendMutex_;
  mutable std::atomic<std::thread::id> owner_{};
  mutable int depth_ = 0;  // nesting of the owner's entries
  QueuedPacket outbox_[kOutboxSlots];
  int outboxHead_ = 0;
  int outboxCount_ = 0;
  uint64_t packetsQueued_ = 0;  // every packet ever queued: tells an entry whether it queued one
};
