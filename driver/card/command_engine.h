// The command engine: turns command nodes into card register values. It holds the register
// shadows of every axis and card with their direct writes and merges, the card FIFO packets of
// buffered moves, the speed and profile banks, and carries out the motion commands (point,
// velocity and homing moves of one to four axes, card-side lines of two to four axes), the
// settings, stops, outputs, signal configuration and queries, and the card FIFO run bits.
//
// The run bit (AXIS_REG_MODE bit 0) rises on the card only when a write is meant to start or
// resume motion: a buffered move's pending edge is dropped when its packet entry is made, and a
// setting that rewrites the mode register sends the run and decelerate bits as last written to
// the card, so it neither starts nor stops the axis.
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
#include <initializer_list>
#include <mutex>
#include <thread>

#include "card/axis_register_set.h"
#include "card/card_register_set.h"
#include "card/fifo_packet.h"
#include "card/register_map.h"

class CAxisUnits;
class CCardController;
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

  // The engine converts with the controller's axis units and reports every move it issues to
  // the controller; the controller must outlive the engine.
  explicit CCommandEngine(CCardController& controller);
  // An engine of the shadow and packet services alone: its moves are reported to nobody.
  explicit CCommandEngine(const CAxisUnits& units);
  virtual ~CCommandEngine();
  CCommandEngine(const CCommandEngine&) = delete;
  CCommandEngine& operator=(const CCommandEngine&) = delete;

  // --- Execution, stops and card FIFO run bits (scheduler, card controller, services) -------
  // Carries the node out at once on the calling thread; the node stays the caller's. Dispatch on
  // the command group (bits 0-7 of the code): motion 0 when the code is a move it carries out,
  // -1 for any other motion code, a null node or a node it refuses (an axis outside 1..16, given
  // twice, or outside card 1 on the buffered path: ERR_AXIS / ERR_AXIS_TWICE under the code,
  // nothing written); settings 1, stops 1, outputs 0, configuration 0, queries 0; any other
  // group returns the group number and does nothing. A buffered node (NODE_BUFFERED) uses the
  // buffered bank and appends its axes to card 1's FIFO packet; a direct one writes at once.
  // A move, stop, pause or resume of which the driver failed a register write gives -1 (the
  // failure is recorded by the device layer).
  int Execute(CCommandNode* node);
  // Stops of one axis 1..16, written at once, and the card controller's stop state. A sudden
  // stop clears the run bit; a decelerating stop sets the decelerate bit; a pause decelerates a
  // fast_ move and stops any other at once; a resume raises the run bit again (written with it
  // clear, then set). 0; -1 for a bad axis (nothing written).
  int SuddenStopAxis(int axis);
  int DecelStopAxis(int axis);
  int PauseAxis(int axis);
  int ResumeAxis(int axis);
  // CARD_REG_CONTROL list (FIFO) run bits of card 1..4, written at once: enable sets bits 0
  // and 1, disable clears both, hold clears bit 1, release sets it again (through the card
  // set's second dirty mask). 0; -1 for a bad card.
  int EnableCardFifo(int card);
  int DisableCardFifo(int card);
  int HoldCardFifo(int card);
  int ReleaseCardFifo(int card);
  // The lookahead and tangent marks of the FIFO packets back to 0 (at the end of every list).
  int ClearLookaheadFlags();
  // An emergency stop of the list: every packet queued before it is dropped instead of sent, and
  // a packet the driver is refusing is offered no more, so the stop never waits for a retry and
  // no packet of the stopped list reaches the driver after it. Takes no lock; returns once no
  // send request of an older packet is still under way.
  void AbandonPacketSends();

  // The contour builder's backlash setting (axis, amount in pulses, spread in pulses, enable),
  // which SET_BACKLASH and END_BACKLASH pass on for contour runs. Set once at load, before
  // any node is executed; without it contour runs get no backlash from the engine. It is called
  // with the engine lock held, so it must not wait for another thread that uses the engine.
  using ContourBacklashSetter = int (*)(int axis, int amount, int spread, int enable);
  void SetContourBacklashSetter(ContourBacklashSetter setter);

  // --- Merge-and-write services (feature hub, axis units, board start-up, PWM) --------------
  // Merges the set into the engine's shadow of the axis 1..16 (card 1..4), then writes a copy
  // of that shadow's dirty registers at once. A mode-register merge whose mask leaves the run
  // and decelerate bits (0 and 3) out sends them as last written to the card, so that it
  // neither starts nor stops the axis. 0; -1 for a bad axis or card (nothing done).
  int WriteAxisSet(int axis, const CAxisRegisterSet& set);
  int WriteCardSet(int card, const CCardRegisterSet& set);
  // WriteAxisSet of one register 0..17: the bits of mask (all when 0) of value into the shadow.
  // The axis units' register writer. -1 for a bad axis or register.
  int WriteMaskedAxisRegister(int axis, int regIndex, int32_t value, uint32_t mask);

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

  // --- Parameter banks (bank 0 direct, 1 buffered; speeds in user units) -------------------
  // Setters: 0; -1 for a bad axis or bank (nothing stored). Getters of a double: 0.0 for a bad
  // axis or bank; getters through pointers: -1 (nothing written) for those or a null pointer.
  int SetConSpeed(int axis, double speed, int bank);
  double GetConSpeed(int axis, int bank) const;
  int SetMaxSpeed(int axis, double speed, int bank);
  double GetMaxSpeed(int axis, int bank) const;
  // The deceleration is set equal to the acceleration.
  int SetProfile(int axis, double start, double high, double accel, int bank);
  int GetProfile(int axis, double* start, double* high, double* accel, int bank) const;
  int SetVectorConSpeed(double speed, int bank);
  double GetVectorConSpeed(int bank) const;
  int SetVectorProfile(double start, double high, double accel, int bank);
  int GetVectorProfile(double* start, double* high, double* accel, int bank) const;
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
  // Last watchdog time of card 1..4 in card clocks (1000 until SET_WATCHDOG_TIME); 0 bad card.
  int32_t GetWatchdogTime(int card) const;
  // The output-logic flag SET_OUTMODE carried for the axis (no register holds it); 0 bad axis.
  int GetOutputLogic(int axis) const;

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

  // Shadow-set indexes of the axis registers the engine fills.
  static constexpr int kPulsesIndex = AxisRegisterIndexOf(AXIS_REG_PULSES);
  static constexpr int kStartSpeedIndex = AxisRegisterIndexOf(AXIS_REG_START_SPEED);
  static constexpr int kDriveSpeedIndex = AxisRegisterIndexOf(AXIS_REG_DRIVE_SPEED);
  static constexpr int kAccelIndex = AxisRegisterIndexOf(AXIS_REG_ACCEL);
  static constexpr int kDecelIndex = AxisRegisterIndexOf(AXIS_REG_DECEL);
  static constexpr int kReg6Index = AxisRegisterIndexOf(AXIS_REG_6);
  static constexpr int kRangeIndex = AxisRegisterIndexOf(AXIS_REG_RANGE);
  static constexpr int kCompare1Index = AxisRegisterIndexOf(AXIS_REG_COMPARE1);
  static constexpr int kCompare2Index = AxisRegisterIndexOf(AXIS_REG_COMPARE2);
  static constexpr int kPositionIndex = AxisRegisterIndexOf(AXIS_REG_POSITION);
  static constexpr int kEncoderIndex = AxisRegisterIndexOf(AXIS_REG_ENCODER);
  static constexpr int kModeIndex = AxisRegisterIndexOf(AXIS_REG_MODE);
  static constexpr int kStatusIndex = AxisRegisterIndexOf(AXIS_REG_STATUS);
  static constexpr int kDoneSourceIndex = AxisRegisterIndexOf(AXIS_REG_DONE_SOURCE);
  // The mode bits that start and stop motion on the card.
  static constexpr uint32_t kRunControlBits = AXIS_MODE_RUN | AXIS_MODE_DECEL_STOP;
  static uint32_t ModeOf(const CAxisRegisterSet& set) { return static_cast<uint32_t>(set.value[kModeIndex]); }
  // CARD_REG_SIGNAL_CONFIG: channel c's bits lie kSignalBitsPerChannel x (c - 1) above channel 1's.
  static constexpr int kSignalBitsPerChannel = 6;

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
  // A register write the driver failed: counted, so that the entry (and the state it would
  // report) knows. Its error is recorded by the device layer.
  void CountFailure(int writeResult) {
    if (writeResult != 0) ++writeFailures_;
  }
  uint64_t WriteFailures() const { return writeFailures_; }
  int WriteDirtyCardRegisters(int card, const CCardRegisterSet& set, uint32_t dirty);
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

  // --- Dispatch by group (engine_motion.cpp, engine_settings.cpp, engine_stops.cpp,
  // engine_outputs.cpp, engine_config.cpp) --------------------------------------------------
  // A code a handler does not list does nothing; so does a bad axis or card number.
  int ExecuteMotion(const CCommandNode& node);
  int ExecuteSetting(const CCommandNode& node);  // 1
  int ExecuteStop(const CCommandNode& node);     // 1
  int ExecuteOutput(const CCommandNode& node);   // 0
  int ExecuteConfig(const CCommandNode& node);   // 0
  int ExecuteQuery(CCommandNode& node);          // 0; the answer in the node's doubles

  // The axes of a move node: point and line moves carry axis i in int i and its distance in
  // double i; velocity and homing moves carry axis i in int 2i-1 and its direction in int 2i.
  struct MoveAxes {
    int count = 0;
    int axis[4] = {};
    double distance[4] = {};
    int dir[4] = {};
  };
  // Reads the axes of a move node (count = the code's axis count); refuses, with the error
  // recorded under the node's code, an axis outside 1..16, an axis given twice, an axis count
  // outside minCount..4 and, when the move goes to the FIFO, an axis outside card 1.
  bool ReadMoveAxes(const CCommandNode& node, bool pairs, int minCount, bool toFifo, MoveAxes* out) const;

  // Motion handlers (fast: the profiled forms); 0 carried out, -1 refused or when a buffered
  // commit failed.
  int PointMove(const CCommandNode& node, bool fast);
  // type REPORT_VELOCITY or REPORT_HOMING.
  int ContinuousMove(const CCommandNode& node, int type, bool fast);
  int ConLineMove(const CCommandNode& node);
  int FastLineMove(const CCommandNode& node);
  // First step of a card-side line: its axes (-1 refused), the pulses of every axis and, unless
  // they are all 0 (then nothing is touched: 0), each axis's mode word and pulse count and the
  // sum of the squared distances (1).
  int PrepareLine(const CCommandNode& node, bool fast, MoveAxes* axes, int32_t* pulses, double* sumOfSquares);
  // The bank's constant speed (fast 0) or profile (fast 1) of the axis into its registers, the
  // range from the bank's maximum speed; the deceleration register follows the acceleration.
  void SetMoveSpeedRegisters(int axis, bool fast, int bank);

  // --- Conversion and preparation services (shadow values; the signal bits go out at once) --
  // AXIS_REG_RANGE for the speed in pulses/s, and the axis's speed step with it.
  void SetSpeedRange(int axis, double pulsesPerSecond);
  // AXIS_REG_START_SPEED (dirty) and AXIS_REG_DRIVE_SPEED (not dirty) for a constant speed in
  // user units; the range from that speed or from the bank's maximum speed.
  void SetConSpeedRegisters(int axis, bool rangeFromSpeed, double speed, int bank);
  // The start-speed count of the speed (user units) in the range set last; DRIVE_SPEED too.
  void SetConSpeedCount(int axis, double speed);
  // Start, drive, acceleration and deceleration counts of a profile in user units; the range
  // from the high speed or from the bank's maximum speed.
  void SetProfileRegisters(int axis, bool rangeFromHigh, double start, double high, double accel, double decel,
                           int bank);
  // Mode word of a point or line move and the home input disabled; returns the pulses to run
  // (magnitude, backlash added when the direction turns and the node is no lookahead node).
  // A distance of 0 keeps the direction and the backlash state as they are.
  int32_t PrepareMoveMode(int axis, int32_t pulses, bool fast, bool lookahead);
  // Mode word of a velocity (REPORT_VELOCITY) or homing (REPORT_HOMING) move and its inputs.
  void PrepareContinuousMode(int axis, int type, int dir, bool fast);
  // The last issued direction and the compare positions of the move just prepared.
  void FinishSetup(int axis);
  // AXIS_REG_COMPARE1/2 of the position-compare output from the shadow's pulse count.
  void LoadCompareRegisters(int axis);
  // Run bit clear then set on the next mode write, stop causes of AXIS_REG_DONE_SOURCE cleared.
  void StartAxis(int axis);
  // Drive speed of the running move (pulses/s, clamped to the bank's start and maximum speed).
  void ChangeSpeed(int axis, double pulsesPerSecond, int bank);
  // Acceleration and deceleration of the running move (pulses/s squared, at least 0.02).
  void ChangeAccel(int axis, double pulsesPerSecond2);

  // --- Register writes of the settings, stops and signal configuration --------------------
  // How a write of the mode register may act on the card's run and decelerate bits.
  enum class ModeWrite {
    Start,    // the shadow's bits, with the run bit written clear first so that it rises
    Stop,     // the shadow's bits as they stand, written once
    Setting,  // the bits as last written to the card: the axis neither starts nor stops
  };
  // The shadow's mode register alone (dirty mask bit 14), written at once.
  void WriteModeRegister(int axis, ModeWrite how);
  // The mode value with its run and decelerate bits replaced by those last written to the card.
  int32_t WithWrittenRunBits(int axis, int32_t mode) const;
  // The given axis registers of the shadow (dirty mask reset to them), written at once.
  void WriteAxisRegisters(int axis, std::initializer_list<int> indexes);
  // One card register of the shadow set to value (dirty mask reset to it), written at once.
  void WriteCardRegister(int card, int index, int32_t value);
  // The bits of mask in one card register of the shadow set (on) or cleared, written at once.
  void WriteCardBits(int card, int index, uint32_t mask, bool on);
  // Stop state bit of the card controller (nothing without a controller).
  void SetStopState(int axis, int bit, int on);
  // What the card controller records of an issued move (nothing without a controller).
  void ReportMove(int axis, int type, int32_t value, int fast);
  // Home input enable (remember 1 also stores it), limit enable (always stored), and the
  // channel-select bit of channels 1 and 2: one CARD_REG_SIGNAL_CONFIG write each.
  void SetOrgEnable(int axis, int on, int remember);
  // The card number and channel of an axis from the axis map; false before the map is filled.
  static bool CardAndChannel(int axis, int* card, int* channel);
  // One bit of the card's CARD_REG_SIGNAL_CONFIG shadow (on non-zero sets it), written at once.
  void WriteSignalConfigBit(int card, int bit, int on);
  void SetElEnable(int axis, int on);
  void SetChannelSelectBit(int axis, int on);

  // The two write passes of a direct move: first every prepared register except the mode
  // register; then the mode register (run bit clear, then set), preceded, unless modeOnly, by
  // the prepared registers again. The stop causes are cleared in the first pass only, before
  // the run bit rises, so that a cause the card sets at once is kept.
  void CommitFirstPass(int axis);
  void CommitSecondPass(int axis, bool modeOnly);
  // The encoder counter of an axis in MODE_INPUT, read for the in-position check just before
  // its point move starts and kept with the move.
  void RecordEncoderStart(int axis);
  // Appends every axis's shadow to card 1's packet, in the node's order; the axes' pending run
  // edges are dropped, since the card starts the entries itself.
  int CommitBuffered(const MoveAxes& axes, uint32_t code);
  // Signed pulses of the move prepared in the shadow: the count, negative with mode bit 6.
  int32_t SignedPulses(int axis) const;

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

  // Parameter banks, user units ([axis - 1][bank]).
  double conSpeed_[kAxes][kBanks];
  double startSpeed_[kAxes][kBanks];
  double highSpeed_[kAxes][kBanks];
  double maxSpeed_[kAxes][kBanks];
  double accel_[kAxes][kBanks];
  double decel_[kAxes][kBanks];
  double vectorConSpeed_[kBanks];
  double vectorStart_[kBanks];
  double vectorHigh_[kBanks];
  double vectorAccel_[kBanks];
  double lookaheadProfileA_[3];
  double lookaheadProfileB_[3];

  // Per-axis motion state ([axis - 1]).
  double speedStep_[kAxes] = {};       // pulses/s of one speed count since the last range conversion
  uint8_t backlashState_[kAxes] = {};  // kBacklashOff, kBacklashStarted, kBacklashArmed
  int32_t backlashPulses_[kAxes];
  int8_t curDir_[kAxes];               // direction of the move being prepared, +1 or -1
  int8_t prevDir_[kAxes];              // direction of the axis's last issued move
  bool keepDirection_[kAxes] = {};     // the move being prepared has no pulses: prevDir stays
  uint8_t elEnabled_[kAxes];
  uint8_t orgEnabled_[kAxes];
  // Position-compare output: source (0 relative to the move, 1 absolute), close + 1 and open.
  int32_t compareSource_[kAxes] = {};
  int64_t compareHigh_[kAxes] = {};  // wide: close + 1 of the largest close position
  int32_t compareLow_[kAxes] = {};
  int32_t outputLogic_[kAxes] = {};    // SET_OUTMODE's logic flag, carried only
  int32_t writtenMode_[kAxes];         // AXIS_REG_MODE as last written to the card
  int32_t watchdogTime_[kCards];       // card clocks, per card

  static constexpr uint8_t kBacklashOff = 0;
  static constexpr uint8_t kBacklashArmed = 1;
  static constexpr uint8_t kBacklashStarted = 2;

 private:
  CCommandEngine(const CAxisUnits& units, CCardController* controller);

  struct QueuedPacket {
    int card = 0;
    FifoPacket packet;
    uint64_t epoch = 0;  // sendEpoch_ when it was queued
  };
  // Offers one packet to the driver (no engine lock needed) while no stop has come since epoch;
  // -1 when it was not taken or the stop abandoned it.
  int SendPacketNow(int card, const FifoPacket& packet, uint64_t epoch);
  // Sends every queued packet in order; called with the send lock and without the engine lock.
  int FlushOutbox();

  const CAxisUnits& units_;
  CCardController* const controller_;  // null for an engine of the shadow services alone
  std::atomic<ContourBacklashSetter> contourBacklash_{nullptr};
  mutable std::mutex engineMutex_;
  mutable std::mutex sendMutex_;
  mutable std::atomic<std::thread::id> owner_{};
  mutable int depth_ = 0;  // nesting of the owner's entries
  QueuedPacket outbox_[kOutboxSlots];
  int outboxHead_ = 0;
  int outboxCount_ = 0;
  uint64_t packetsQueued_ = 0;  // every packet ever queued: tells an entry whether it queued one
  uint64_t writeFailures_ = 0;  // register writes the driver failed, under the engine lock
  // AbandonPacketSends calls; the send requests made for a packet of an older epoch under way.
  std::atomic<uint64_t> sendEpoch_{0};
  std::atomic<int> sendsUnderWay_{0};
};
