// Command engine: the engine lock, shadow merges and direct writes, the FIFO packets and the banks.
#include "card/command_engine.h"

#include <bit>

#include "card/axis_units.h"
#include "card/card_controller.h"
#include "card/device_layer.h"
#include "card/error_record.h"
#include "card/lookahead_profile_default.h"
#include "card/register_map.h"
#include "card/saturating.h"
#include "kvt_codes.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kChannelMask = 0xF;
// The packet fields cut with this are 16 bits wide, and two of them share one word, so a value
// must be masked before it is shifted or joined.
constexpr uint32_t kLow16 = 0xFFFF;
constexpr uint32_t kLow8 = 0xFF;

// Output packet words: bit 24 of the output word tells which of the two tags comes first.
constexpr uint32_t kOutputSetBit = 1u << 24;
constexpr uint32_t kOutputTagClear = 0xC2000000u;  // clear the outputs whose bits are 0
constexpr uint32_t kOutputTagSet = 0xC3000000u;    // set the outputs whose bits are 1
// Drops bits 24, 25, 30 and 31 of the output word, the positions the tags occupy, so that caller
// bits cannot turn one tag into the other.
constexpr uint32_t kOutputKeepFirst = 0x3CFFFFFFu;
constexpr uint32_t kOutputKeepSecond = 0x3C000000u;
// Ones in all 24 low bits make a clear word that clears nothing, because it acts only on bits that
// are 0.
constexpr uint32_t kOutputAllLow = 0x00FFFFFFu;

// Defaults of the parameter banks (user units).
constexpr double kDefaultConSpeed = 2000.0;
constexpr double kDefaultStartSpeed = 2000.0;
constexpr double kDefaultHighSpeed = 8000.0;
constexpr double kDefaultMaxSpeed = 2000000.0;
constexpr double kDefaultAccel = 80000.0;
// Already in pulses, unlike the user-unit defaults above, so no axis unit is applied when it is
// stored.
constexpr int32_t kDefaultBacklashPulses = 20;
// Watchdog time of a card before any SET_WATCHDOG_TIME, in card clocks.
constexpr int32_t kDefaultWatchdogTime = 1000;

// Goes through unsigned, so a negative value keeps its low bit pattern: -1 gives 0xFFFF.
uint32_t Low16(int32_t v) { return static_cast<uint32_t>(v) & kLow16; }
// The index must lie in 0..31; a larger shift of a 32-bit value is undefined.
constexpr uint32_t Bit(int index) { return 1u << index; }

}  // namespace

// --- The engine lock ---------------------------------------------------------------------------

CCommandEngine::EngineEntry::EngineEntry(const CCommandEngine& engine, Packets packets)
    // The engine objects are never const themselves; const read-back entries lock them too.
    : engine_(const_cast<CCommandEngine&>(engine)) {
  const std::thread::id me = std::this_thread::get_id();
  // Only this thread can have stored its own id, so a relaxed load tells whether it holds the lock.
  if (engine_.owner_.load(std::memory_order_relaxed) == me) {
    // A nested entry takes neither mutex, since locking a std::mutex twice on one thread is
    // undefined. It leaves outermost_ unset, so its Finish only undoes this count.
    ++engine_.depth_;
    return;
  }
  outermost_ = true;
  // The send lock comes before the engine lock because FlushOutbox takes the engine lock while the
  // send lock is held; the opposite order could deadlock two threads. Holding it for the whole
  // entry also keeps one thread's packets from being overtaken by another's.
  if (packets == Packets::MaySend) sendLock_ = std::unique_lock<std::mutex>(engine_.sendMutex_);
  engineLock_ = std::unique_lock<std::mutex>(engine_.engineMutex_);
  engine_.owner_.store(me, std::memory_order_relaxed);
  engine_.depth_ = 1;
  // Finish compares the counter with this value to learn whether anything was queued during this
  // entry, nested entries included.
  queuedAtStart_ = engine_.packetsQueued_;
}

// Covers the paths that return without calling Finish, such as the getters. The result of a flush
// made here is lost, so a method that must report a send failure has to return through Finish
// itself.
CCommandEngine::EngineEntry::~EngineEntry() { Finish(0); }

// Ends the entry once and passes the result through. Only the outermost entry unlocks and sends,
// and a failed send turns its result into -1; a nested entry's 0 therefore says nothing about
// whether its packet went out.
int CCommandEngine::EngineEntry::Finish(int result) {
  if (finished_) return result;
  finished_ = true;
  if (!outermost_) {
    --engine_.depth_;
    return result;
  }
  // Read while the engine lock is still held, because other threads change the counter as soon as
  // it is released.
  const bool queuedPackets = engine_.packetsQueued_ != queuedAtStart_;
  engine_.depth_ = 0;
  // The owner is cleared before the unlock. Cleared afterwards, it could wipe out the id the next
  // owner has just stored, and that thread's nested entry would then try to lock again.
  engine_.owner_.store(std::thread::id{}, std::memory_order_relaxed);
  // Released before sending: FlushOutbox locks this mutex for each packet, and other threads can
  // use the engine during a slow driver request.
  engineLock_.unlock();
  if (queuedPackets) {
    // An entry opened with Packets::None may still have queued something. Taking the send lock
    // only now, with the engine lock free, keeps the order send lock first, engine lock second.
    if (!sendLock_.owns_lock()) sendLock_ = std::unique_lock<std::mutex>(engine_.sendMutex_);
    if (engine_.FlushOutbox() != 0) result = -1;
  }
  if (sendLock_.owns_lock()) sendLock_.unlock();
  return result;
}

// Empties the outbox oldest first. The caller holds the send lock but not the engine lock. A
// failed packet does not end the loop; the remaining ones are still offered and the result becomes
// -1.
int CCommandEngine::FlushOutbox() {
  int result = 0;
  for (;;) {
    QueuedPacket next;
    {
      // Held only while one packet is copied out and its slot freed, so the request below runs
      // without the engine lock.
      std::lock_guard<std::mutex> lock(engineMutex_);
      if (outboxCount_ == 0) break;
      next = outbox_[outboxHead_];
      outboxHead_ = (outboxHead_ + 1) % kOutboxSlots;
      --outboxCount_;
    }
    if (SendPacketNow(next.card, next.packet, next.epoch) != 0) result = -1;
  }
  return result;
}

// Puts a packet at the tail of the ring; the caller must hold the engine lock. The packet normally
// leaves when the outermost entry finishes, so 0 means queued, not sent.
int CCommandEngine::QueuePacket(int card, const FifoPacket& packet) {
  ++packetsQueued_;
  // The epoch is taken at queueing time, so a stop that comes between here and the send makes
  // SendPacketNow drop the packet.
  const uint64_t epoch = sendEpoch_.load();
  if (outboxCount_ == kOutboxSlots) {
    // Never expected (an entry completes at most two packets): keep the order, send under the lock.
    int result = 0;
    // Drains the ring in place rather than through FlushOutbox, which would lock the engine mutex
    // this thread already holds. The new packet goes last, after all the older ones.
    for (; outboxCount_ > 0; --outboxCount_) {
      const QueuedPacket& queued = outbox_[outboxHead_];
      if (SendPacketNow(queued.card, queued.packet, queued.epoch) != 0) result = -1;
      outboxHead_ = (outboxHead_ + 1) % kOutboxSlots;
    }
    return SendPacketNow(card, packet, epoch) != 0 ? -1 : result;
  }
  // The tail lies outboxCount_ slots past the head, wrapping at the end: with head 3 and two
  // packets waiting, the new one takes slot 5 modulo kOutboxSlots.
  QueuedPacket& slot = outbox_[(outboxHead_ + outboxCount_) % kOutboxSlots];
  slot.card = card;
  slot.packet = packet;
  slot.epoch = epoch;
  ++outboxCount_;
  return 0;
}

// Offers one packet up to kFifoSendAttempts times. Answer 0 ends it with success, -1 ends it with
// an error, and any other answer leads to another attempt.
int CCommandEngine::SendPacketNow(int card, const FifoPacket& packet, uint64_t epoch) {
  for (int attempt = 0; attempt < kFifoSendAttempts; ++attempt) {
    // The first offer goes out at once, retries 1 to kFifoYieldRetries only yield, and later ones
    // sleep. With a limit of 3, attempts 1, 2 and 3 yield and attempt 4 is the first to sleep.
    if (attempt > kFifoYieldRetries) {
      platform::Sleep(kFifoRetrySleepMs);
    } else if (attempt > 0) {
      std::this_thread::yield();
    }
    // Counted under way before the epoch is looked at, so a stop either sees this request or
    // this request sees the stop (both sequentially consistent).
    sendsUnderWay_.fetch_add(1);
    if (sendEpoch_.load() != epoch) {
      sendsUnderWay_.fetch_sub(1);
      return -1;  // the stop ended it; not a failure of the driver
    }
    const int answer = CardSendFifoPacket(card, packet.words);
    // Counted down before any pause, so a thread waiting in AbandonPacketSends does not wait
    // through a retry's sleep.
    sendsUnderWay_.fetch_sub(1);
    if (answer == 0) return 0;
    // -1: the request itself failed (or the card is unknown); offering it again cannot help.
    if (answer == -1) break;
  }
  // Reached when the attempts run out or the request itself fails, but not after a stop, which
  // returns above without raising an error.
  RaiseError(ERRKEY_FIFO_PACKET, ERR_DEVICE);
  return -1;
}

// Ends all sends queued under the old epoch and returns once no driver request is under way. It
// takes neither lock, so it works while another thread holds the send lock in a retry loop.
// Packets queued afterwards carry the new epoch and are sent normally.
void CCommandEngine::AbandonPacketSends() {
  sendEpoch_.fetch_add(1);
  // One driver request at most, never a retry's pause.
  while (sendsUnderWay_.load() != 0) std::this_thread::yield();
}

// --- Construction --------------------------------------------------------------------------------

CCommandEngine::CCommandEngine(CCardController& controller)
    : CCommandEngine(controller.Units(), &controller) {}

// Builds an engine without a controller; SetStopState then does nothing.
CCommandEngine::CCommandEngine(const CAxisUnits& units) : CCommandEngine(units, nullptr) {}

CCommandEngine::CCommandEngine(const CAxisUnits& units, CCardController* controller)
    : units_(units), controller_(controller) {
  // The shadow starts with the same mode value as writtenMode_ below, so the first mode write does
  // not carry run bits the card does not have.
  for (CAxisRegisterSet& set : axisSets_) set.value[kModeIndex] = AXIS_MODE_INITIAL;
  // Card initialisation leaves every mode register at its initial value, the run bit clear.
  for (int32_t& mode : writtenMode_) mode = AXIS_MODE_INITIAL;
  for (int32_t& time : watchdogTime_) time = kDefaultWatchdogTime;
  for (int a = 0; a < kAxes; ++a) {
    for (int bank = 0; bank < kBanks; ++bank) {
      conSpeed_[a][bank] = kDefaultConSpeed;
      startSpeed_[a][bank] = kDefaultStartSpeed;
      highSpeed_[a][bank] = kDefaultHighSpeed;
      maxSpeed_[a][bank] = kDefaultMaxSpeed;
      accel_[a][bank] = decel_[a][bank] = kDefaultAccel;
    }
    backlashPulses_[a] = kDefaultBacklashPulses;
    curDir_[a] = prevDir_[a] = 1;
    elEnabled_[a] = orgEnabled_[a] = 1;
  }
  for (int bank = 0; bank < kBanks; ++bank) {
    vectorConSpeed_[bank] = kDefaultConSpeed;
    vectorStart_[bank] = kDefaultStartSpeed;
    vectorHigh_[bank] = kDefaultHighSpeed;
    vectorAccel_[bank] = kDefaultAccel;
  }
  // Both lookahead profiles start out equal, so the lookahead mark makes no difference to a packet
  // until one of them is set.
  for (int i = 0; i < 3; ++i) lookaheadProfileA_[i] = lookaheadProfileB_[i] = kDefaultLookaheadProfile[i];
}

CCommandEngine::~CCommandEngine() = default;

double CCommandEngine::UnitOf(int axis) const { return units_.GetUnit(axis); }

// --- Shadows and direct writes -------------------------------------------------------------------

void CCommandEngine::ClearAxisDirty(int axis) {
  if (ValidAxis(axis)) axisSets_[axis - 1].dirty = 0;
}

// Selects the dirty set to clear: 1 the one WriteCardRegistersNow sends, 0 the one
// WriteCardRegistersAlt sends. Any other value, or an unknown card, changes nothing.
void CCommandEngine::ClearCardDirty(int card, int which) {
  if (!ValidCard(card)) return;
  if (which == 1) cardSets_[card - 1].dirty = 0;
  if (which == 0) cardSets_[card - 1].dirtyAlt = 0;
}

// Routes one axis command: buffered 0 writes the registers at once, anything else adds the set to
// the packet being built. The caller must hold the engine lock, as neither path takes it.
int CCommandEngine::Commit(int axis, const CAxisRegisterSet& set, int buffered, uint32_t commandCode) {
  if (buffered == 0) return WriteAxisRegistersNow(axis, set);
  // The card starts a packet entry itself: a run edge left pending for the direct register
  // would turn the axis's next direct mode write (a decelerating stop) into a sudden stop.
  if (ValidAxis(axis)) axisSets_[axis - 1].resumeEdge = 0;
  return AppendToPacket(axis, set, commandCode);
}

// Sends the dirty registers in rising index order, whatever order they were set in. A failed write
// goes to CountFailure and the loop carries on, so -1 means only an invalid axis.
int CCommandEngine::WriteAxisRegistersNow(int axis, const CAxisRegisterSet& set) {
  if (!ValidAxis(axis)) return -1;
  for (int index = 0; index < CAxisRegisterSet::kRegisterCount; ++index) {
    if (!set.IsDirty(index)) continue;
    const int offset = CAxisRegisterSet::AxisRegisterOffset(index);
    // A pending run edge sends the mode twice, first with the run bit cleared and then as given,
    // so the card sees the bit rise even if it was already set.
    if (index == kModeIndex && set.resumeEdge == 1) {
      CountFailure(CardWriteAxisRegister(axis, offset,
                                         static_cast<int>(static_cast<uint32_t>(set.value[index]) & ~AXIS_MODE_RUN)));
      // Cleared in the shadow, since the set passed in is const and usually a copy; otherwise the
      // next mode write would restart the axis.
      axisSets_[axis - 1].resumeEdge = 0;
    }
    CountFailure(CardWriteAxisRegister(axis, offset, set.value[index]));
    // Remembers the mode as last sent, which can differ from the shadow; WithWrittenRunBits takes
    // its run bits from here.
    if (index == kModeIndex) writtenMode_[axis - 1] = set.value[index];
  }
  return 0;
}

// Combines two modes: the run-control bits come from the last mode sent, all other bits from the
// argument. The axis must be valid, as it is used as an index unchecked.
int32_t CCommandEngine::WithWrittenRunBits(int axis, int32_t mode) const {
  const uint32_t written = static_cast<uint32_t>(writtenMode_[axis - 1]) & kRunControlBits;
  return static_cast<int32_t>((static_cast<uint32_t>(mode) & ~kRunControlBits) | written);
}

// Sends only the mode register from the shadow. The caller holds the engine lock and passes a
// valid axis.
void CCommandEngine::WriteModeRegister(int axis, ModeWrite how) {
  CAxisRegisterSet& shadow = axisSets_[axis - 1];
  shadow.dirty = Bit(kModeIndex);
  // Only a start carries the run edge; any other write of the mode register supersedes one.
  shadow.resumeEdge = how == ModeWrite::Start ? 1 : 0;
  // The substitution below is made in a copy, so the shadow keeps its own run bits for a later
  // start.
  CAxisRegisterSet copy = shadow;
  if (how == ModeWrite::Setting) copy.value[kModeIndex] = WithWrittenRunBits(axis, copy.value[kModeIndex]);
  WriteAxisRegistersNow(axis, copy);
}

// Sends exactly the listed registers with their shadow values. Resetting the dirty bits first
// keeps registers left over from an earlier command out of this write. The axis must be valid and
// each index in range.
void CCommandEngine::WriteAxisRegisters(int axis, std::initializer_list<int> indexes) {
  CAxisRegisterSet& shadow = axisSets_[axis - 1];
  shadow.dirty = 0;
  for (int index : indexes) shadow.dirty |= Bit(index);
  const CAxisRegisterSet copy = shadow;
  WriteAxisRegistersNow(axis, copy);
}

// Stores one value in the shadow and writes it. Earlier dirty bits are dropped first so that only
// this register goes out. The card must be valid: ClearCardDirty ignores a bad number, but the
// indexing after it does not.
void CCommandEngine::WriteCardRegister(int card, int index, int32_t value) {
  ClearCardDirty(card, 1);
  CCardRegisterSet& shadow = cardSets_[card - 1];
  shadow.Set(index, value);
  const CCardRegisterSet copy = shadow;
  WriteCardRegistersNow(card, copy);
}

// Changes the masked bits starting from the shadow, not from a value read off the card. With
// 0b0101 stored and mask 0b0011, on gives 0b0111 and off gives 0b0100; bits outside the mask go
// out unchanged.
void CCommandEngine::WriteCardBits(int card, int index, uint32_t mask, bool on) {
  const uint32_t value = static_cast<uint32_t>(cardSets_[card - 1].value[index]);
  WriteCardRegister(card, index, static_cast<int32_t>(on ? value | mask : value & ~mask));
}

void CCommandEngine::SetStopState(int axis, int bit, int on) {
  if (controller_ != nullptr) controller_->SetStatusBit(axis, bit, on);
}

// The dirty bits are a parameter so that the normal and the alternate set can share this loop. As
// with axis registers, a failed write is counted and the remaining registers are still written.
int CCommandEngine::WriteDirtyCardRegisters(int card, const CCardRegisterSet& set, uint32_t dirty) {
  for (int index = 0; index <= CCardRegisterSet::kLastWritableIndex; ++index) {
    if ((dirty & (1u << index)) == 0) continue;
    CountFailure(CardWriteRegister(card, CCardRegisterSet::CardRegisterOffset(index), set.value[index]));
  }
  return 0;
}

int CCommandEngine::WriteCardRegistersNow(int card, const CCardRegisterSet& set) {
  if (!ValidCard(card)) return -1;
  return WriteDirtyCardRegisters(card, set, set.dirty);
}

int CCommandEngine::WriteCardRegistersAlt(int card, const CCardRegisterSet& set) {
  if (!ValidCard(card)) return -1;
  return WriteDirtyCardRegisters(card, set, set.dirtyAlt);
}

// The card counterpart of Commit; the buffered path accepts card 1 only, while the direct path
// takes any valid card.
int CCommandEngine::CommitCardSet(int card, const CCardRegisterSet& set, int buffered, uint32_t commandCode) {
  return buffered == 0 ? WriteCardRegistersNow(card, set) : QueueOutputPacket(card, set, commandCode);
}

// Merges the caller's set into the shadow, then writes from the merged copy rather than from the
// set itself, so masked bits are combined with what the shadow already held.
int CCommandEngine::WriteAxisSet(int axis, const CAxisRegisterSet& set) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis)) return entry.Finish(-1);
  CAxisRegisterSet& shadow = axisSets_[axis - 1];
  shadow.Merge(set);
  CAxisRegisterSet copy = shadow;
  // A masked mode write that leaves the run and decelerate bits alone (an encoder mode, an
  // interrupt factor) must not start or stop the axis: those bits go out as the card has them.
  const uint32_t modeMask = set.writeMask[kModeIndex];
  // A zero mask, or one that touches a run-control bit, skips this and sends the mode as merged.
  if (set.IsDirty(kModeIndex) && modeMask != 0 && (modeMask & kRunControlBits) == 0) {
    copy.value[kModeIndex] = WithWrittenRunBits(axis, copy.value[kModeIndex]);
  }
  return entry.Finish(WriteAxisRegistersNow(axis, copy));
}

// Builds a set with a single dirty register for WriteAxisSet, which checks the axis and takes the
// lock. The index is checked here because it is used as a shift count and an array index.
int CCommandEngine::WriteMaskedAxisRegister(int axis, int regIndex, int32_t value, uint32_t mask) {
  if (regIndex < 0 || regIndex >= CAxisRegisterSet::kRegisterCount) return -1;
  CAxisRegisterSet set;
  set.dirty = 1u << regIndex;
  set.value[regIndex] = value;
  set.writeMask[regIndex] = mask;
  return WriteAxisSet(axis, set);
}

int CCommandEngine::WriteCardSet(int card, const CCardRegisterSet& set) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidCard(card)) return entry.Finish(-1);
  CCardRegisterSet& shadow = cardSets_[card - 1];
  shadow.Merge(set);
  const CCardRegisterSet copy = shadow;
  return entry.Finish(WriteCardRegistersNow(card, copy));
}

// --- FIFO packets --------------------------------------------------------------------------------

uint32_t CCommandEngine::PacketSpeedWord(double speed, double unit) {
  // Converts user units to pulses; adding 0.5 before truncating rounds a positive speed to the
  // nearest pulse. Speed 2000 with unit 0.5 gives 4000.5, hence 4000.
  const int32_t word = SaturatingTruncate(speed / unit + 0.5);
  // The lowest speed word is 1, so zero, negative and very small speeds become 1 rather than 0.
  return word < 1 ? 1u : static_cast<uint32_t>(word);
}

// Starts a packet for the axes in the mask and discards any unfinished one. It must come before
// the AppendToPacket calls, which are refused until a length is set here.
int CCommandEngine::BeginFifoPacket(uint32_t axisMask, int flags) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  const uint32_t mask = axisMask & kChannelMask;
  // An empty mask is accepted but starts nothing; a packet already under construction stays as it
  // was.
  if (mask == 0) return entry.Finish(0);
  // The card-FIFO path serves the four axes of card 1.
  FifoPacket& packet = fifoPackets_[0];
  packet = FifoPacket{};
  // The fill count is also the index of the last word filled, so the header counts as 1 and the
  // first entry follows it.
  packet.words[FIFO_WORD_FILL_COUNT] = 1;
  packet.words[FIFO_WORD_HEADER] = FIFO_MOTION_HEADER | mask;
  // The length at which the packet is complete: the header plus one entry per mask bit. Mask
  // 0b0101 has two bits, so it expects 1 + 2 * FIFO_ENTRY_WORDS. That constant must match the
  // number of words AppendToPacket puts per axis.
  expectedLength_[0] = 1 + FIFO_ENTRY_WORDS * std::popcount(mask);
  packetChannels_[0] = 0;
  firstSliceMark_ = flags & 1;
  return entry.Finish(0);
}

// Adds one axis entry to its card's packet and queues the packet once every axis in the mask has
// been added. Axes may come in any order, but each only once. The caller must hold the engine
// lock.
int CCommandEngine::AppendToPacket(int axis, const CAxisRegisterSet& set, uint32_t commandCode) {
  if (!ValidAxis(axis)) {
    RaiseError(commandCode, ERR_PARAM, {axis});
    return -1;
  }
  // Axes count from 1 across the cards: with four channels per card, axis 6 gives card 2, channel
  // 2.
  const int card = (axis - 1) / AXIS_CHANNELS_PER_CARD + 1;
  const int channel = (axis - 1) % AXIS_CHANNELS_PER_CARD + 1;
  const uint32_t channelBit = 1u << (channel - 1);
  FifoPacket& packet = fifoPackets_[card - 1];
  uint32_t* words = packet.words;
  const int32_t expected = expectedLength_[card - 1];
  const int64_t fill = words[FIFO_WORD_FILL_COUNT];
  // BeginFifoPacket sets a length for card 1 only, so an axis of another card fails here unless
  // its length has been set.
  const bool begun = expected > 0;
  const bool fits = fill + FIFO_ENTRY_WORDS <= expected;
  const bool inMask = (words[FIFO_WORD_HEADER] & channelBit) != 0;
  // A repeated axis would fill the room meant for another one and complete the packet without it.
  const bool fresh = (packetChannels_[card - 1] & channelBit) == 0;
  // All checks come before the first word is written, so a refused axis leaves the packet as it
  // was and the others can still be added.
  if (!begun || !fits || !inMask || !fresh) {
    RaiseError(commandCode, ERR_PARAM, {axis});
    return -1;
  }

  auto put = [words](uint32_t word) {
    ++words[FIFO_WORD_FILL_COUNT];
    words[words[FIFO_WORD_FILL_COUNT]] = word;
  };
  // The tag bits of the mode word are replaced by the channel tag, so whatever the mode register
  // holds in them does not reach the packet.
  put((static_cast<uint32_t>(set.value[kModeIndex]) & ~FIFO_TAG_MASK) | FifoChannelTag(channel));
  put(static_cast<uint32_t>(set.value[kPulsesIndex]));
  // Start speed in the low half, drive speed in the high half: 0x0010 and 0x0200 give 0x02000010.
  // Only the low 16 bits of each survive.
  put(Low16(set.value[kStartSpeedIndex]) | (Low16(set.value[kDriveSpeedIndex]) << 16));
  put(Low16(set.value[kAccelIndex]) | (Low16(set.value[kDecelIndex]) << 16));
  put(static_cast<uint32_t>(set.value[kRangeIndex]));
  packetChannels_[card - 1] |= channelBit;

  const double unit = UnitOf(axis);
  constexpr int kBuffered = 1;
  // The channel's speed comes from the buffered bank as it stands now, not from the register set,
  // so SetConSpeed must be called for bank 1 before the axis is appended.
  words[FIFO_WORD_CHANNEL_SPEED_BASE + channel] = PacketSpeedWord(conSpeed_[axis - 1][kBuffered], unit);
  // Until the last axis arrives, 0 means only that the entry was stored.
  if (static_cast<int32_t>(words[FIFO_WORD_FILL_COUNT]) != expected) return 0;

  // Complete: marks, lookahead profile and vector speed, then out it goes.
  if (firstSliceMark_ == 1) words[FIFO_WORD_FIRST_ENTRY] |= FIFO_FIRST_SLICE_BIT;
  // One byte per mark: lookahead lowest, then tangent, then the low byte of the slice kind.
  // Lookahead 1, tangent 1 and kind 2 give 0x00020101.
  words[FIFO_WORD_MARKS] = lookaheadMark_ | (static_cast<uint32_t>(tangentMark_) << 8) |
                           ((static_cast<uint32_t>(lastSliceKind_) & kLow8) << 16);
  const double* profile = lookaheadMark_ == 1 ? lookaheadProfileA_ : lookaheadProfileB_;
  // The profile and the vector speed are converted with the unit of the axis that completed the
  // packet, so the order of appending matters when units differ.
  for (int i = 0; i < 3; ++i) words[FIFO_WORD_PROFILE_START + i] = PacketSpeedWord(profile[i], unit);
  words[FIFO_WORD_VECTOR_SPEED] = PacketSpeedWord(vectorConSpeed_[kBuffered], unit);
  // Copied before the reset, so the queued packet keeps its fill count while the buffer refuses
  // further axes until the next BeginFifoPacket.
  const FifoPacket copy = packet;
  words[FIFO_WORD_FILL_COUNT] = 0;
  expectedLength_[card - 1] = 0;
  packetChannels_[card - 1] = 0;
  return QueuePacket(card, copy);
}

int CCommandEngine::AppendFifoPacket(int axis, const CAxisRegisterSet& set, uint32_t commandCode) {
  EngineEntry entry(*this, EngineEntry::Packets::MaySend);
  return entry.Finish(AppendToPacket(axis, set, commandCode));
}

// Turns an output word into a clear and a set instruction, in the order bit 24 chooses. The caller
// must hold the engine lock.
int CCommandEngine::QueueOutputPacket(int card, const CCardRegisterSet& set, uint32_t commandCode) {
  // Only card 1's FIFO is ever run: an output packet for another card would never play.
  if (card != 1) {
    RaiseError(commandCode, ERR_PARAM, {card});
    return -1;
  }
  const uint32_t v = static_cast<uint32_t>(set.value[CARD_INDEX_OUTPUTS]);
  FifoPacket packet;
  packet.words[FIFO_WORD_FILL_COUNT] = FIFO_OUTPUT_FILL_COUNT;
  // With word 0x00000005 the first instruction is 0xC2000005, which clears every output except
  // bits 0 and 2, and the second is 0xC3000000, which sets none.
  if ((v & kOutputSetBit) == 0) {
    packet.words[FIFO_WORD_OUTPUT_FIRST] = kOutputTagClear | (v & kOutputKeepFirst);
    packet.words[FIFO_WORD_OUTPUT_SECOND] = kOutputTagSet | (v & kOutputKeepSecond);
  } else {
    // With word 0x01000005 the first instruction is 0xC3000005, which sets bits 0 and 2, and the
    // second is 0xC2FFFFFF, which clears none.
    packet.words[FIFO_WORD_OUTPUT_FIRST] = kOutputTagSet | (v & kOutputKeepFirst);
    packet.words[FIFO_WORD_OUTPUT_SECOND] = kOutputTagClear | kOutputAllLow | (v & kOutputKeepSecond);
  }
  for (int w = FIFO_WORD_OUTPUT_ONES_FIRST; w < FifoPacket::kWords; ++w) packet.words[w] = 1;
  return QueuePacket(card, packet);
}

int CCommandEngine::SendOutputPacket(int card, const CCardRegisterSet& set, uint32_t commandCode) {
  EngineEntry entry(*this, EngineEntry::Packets::MaySend);
  return entry.Finish(QueueOutputPacket(card, set, commandCode));
}

// Sends a packet the caller has already built, without touching the one under construction or
// checking its contents.
int CCommandEngine::SendFifoPacket(int card, const FifoPacket& packet) {
  EngineEntry entry(*this, EngineEntry::Packets::MaySend);
  return entry.Finish(QueuePacket(card, packet));
}

// --- Banks ---------------------------------------------------------------------------------------

int CCommandEngine::SetConSpeed(int axis, double speed, int bank) {
  // The setters in this section only store values; no register is written. A packet picks up bank
  // 1 when it is built, so a change does not affect packets already queued.
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis) || !ValidBank(bank)) return entry.Finish(-1);
  conSpeed_[axis - 1][bank] = speed;
  return entry.Finish(0);
}

double CCommandEngine::GetConSpeed(int axis, int bank) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return ValidAxis(axis) && ValidBank(bank) ? conSpeed_[axis - 1][bank] : 0.0;
}

int CCommandEngine::SetMaxSpeed(int axis, double speed, int bank) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis) || !ValidBank(bank)) return entry.Finish(-1);
  maxSpeed_[axis - 1][bank] = speed;
  return entry.Finish(0);
}

double CCommandEngine::GetMaxSpeed(int axis, int bank) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return ValidAxis(axis) && ValidBank(bank) ? maxSpeed_[axis - 1][bank] : 0.0;
}

int CCommandEngine::SetProfile(int axis, double start, double high, double accel, int bank) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidAxis(axis) || !ValidBank(bank)) return entry.Finish(-1);
  startSpeed_[axis - 1][bank] = start;
  highSpeed_[axis - 1][bank] = high;
  // One value serves both ramps, and GetProfile reads back only the acceleration.
  accel_[axis - 1][bank] = decel_[axis - 1][bank] = accel;
  return entry.Finish(0);
}

int CCommandEngine::SetVectorConSpeed(double speed, int bank) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidBank(bank)) return entry.Finish(-1);
  vectorConSpeed_[bank] = speed;
  return entry.Finish(0);
}

double CCommandEngine::GetVectorConSpeed(int bank) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return ValidBank(bank) ? vectorConSpeed_[bank] : 0.0;
}

namespace {
void StoreProfile(double (&profile)[3], double start, double high, double accel) {
  profile[0] = start;
  profile[1] = high;
  profile[2] = accel;
}
int LoadProfile(double startValue, double highValue, double accelValue, double* start, double* high,
                double* accel) {
  // All three pointers are checked before the first store, so a null one leaves the others'
  // targets untouched.
  if (start == nullptr || high == nullptr || accel == nullptr) return -1;
  *start = startValue;
  *high = highValue;
  *accel = accelValue;
  return 0;
}
int LoadProfile(const double (&profile)[3], double* start, double* high, double* accel) {
  return LoadProfile(profile[0], profile[1], profile[2], start, high, accel);
}
}  // namespace

int CCommandEngine::GetProfile(int axis, double* start, double* high, double* accel, int bank) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  // Returns without Finish; the entry's destructor releases the lock.
  if (!ValidAxis(axis) || !ValidBank(bank)) return -1;
  const int a = axis - 1;
  return LoadProfile(startSpeed_[a][bank], highSpeed_[a][bank], accel_[a][bank], start, high, accel);
}

int CCommandEngine::SetVectorProfile(double start, double high, double accel, int bank) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidBank(bank)) return entry.Finish(-1);
  vectorStart_[bank] = start;
  vectorHigh_[bank] = high;
  vectorAccel_[bank] = accel;
  return entry.Finish(0);
}

int CCommandEngine::GetVectorProfile(double* start, double* high, double* accel, int bank) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  if (!ValidBank(bank)) return -1;
  return LoadProfile(vectorStart_[bank], vectorHigh_[bank], vectorAccel_[bank], start, high, accel);
}

int CCommandEngine::SetLookaheadProfileA(double start, double high, double accel) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  StoreProfile(lookaheadProfileA_, start, high, accel);
  return entry.Finish(0);
}

int CCommandEngine::SetLookaheadProfileB(double start, double high, double accel) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  StoreProfile(lookaheadProfileB_, start, high, accel);
  return entry.Finish(0);
}

int CCommandEngine::GetLookaheadProfileA(double* start, double* high, double* accel) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return LoadProfile(lookaheadProfileA_, start, high, accel);
}

int CCommandEngine::GetLookaheadProfileB(double* start, double* high, double* accel) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return LoadProfile(lookaheadProfileB_, start, high, accel);
}

int CCommandEngine::SetLookaheadMark(uint8_t mark) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  // Reduced to 0 or 1 because AppendToPacket compares it with 1 to choose profile A and places it
  // unmasked in the lowest byte of the marks word.
  lookaheadMark_ = mark != 0 ? 1 : 0;
  return entry.Finish(0);
}

uint8_t CCommandEngine::GetLookaheadMark() const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return lookaheadMark_;
}

int CCommandEngine::SetTangentMark(uint8_t mark) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  // Reduced to 0 or 1 so that, shifted by 8, it stays within its own byte of the marks word.
  tangentMark_ = mark != 0 ? 1 : 0;
  return entry.Finish(0);
}

uint8_t CCommandEngine::GetTangentMark() const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return tangentMark_;
}

int CCommandEngine::SetLastSliceKind(int kind) {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  // Kept in full for GetLastSliceKind, although a packet carries only the low 8 bits: 0x102 goes
  // out as 0x02.
  lastSliceKind_ = kind;
  return entry.Finish(0);
}

int CCommandEngine::GetLastSliceKind() const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return lastSliceKind_;
}

// --- Read-back -----------------------------------------------------------------------------------

CAxisRegisterSet CCommandEngine::GetAxisSet(int axis) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  // The copy is made before the entry is destroyed, so the caller gets a consistent snapshot that
  // later writes do not change. An invalid axis gives a default set, which looks no different from
  // a real one.
  return ValidAxis(axis) ? axisSets_[axis - 1] : CAxisRegisterSet{};
}

CCardRegisterSet CCommandEngine::GetCardSet(int card) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return ValidCard(card) ? cardSets_[card - 1] : CCardRegisterSet{};
}

FifoPacket CCommandEngine::GetFifoPacket(int card) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  // Shows the packet under construction. After completion its fill count is 0, but the other words
  // remain until the next BeginFifoPacket.
  return ValidCard(card) ? fifoPackets_[card - 1] : FifoPacket{};
}

int CCommandEngine::GetExpectedLength(int card) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  // 0 means an invalid card or no packet begun, which includes the time after a packet has been
  // completed.
  return ValidCard(card) ? expectedLength_[card - 1] : 0;
}

int CCommandEngine::GetFirstSliceMark() const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return firstSliceMark_;
}

int32_t CCommandEngine::GetWatchdogTime(int card) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return ValidCard(card) ? watchdogTime_[card - 1] : 0;
}

int CCommandEngine::GetOutputLogic(int axis) const {
  EngineEntry entry(*this, EngineEntry::Packets::None);
  return ValidAxis(axis) ? outputLogic_[axis - 1] : 0;
}

void CCommandEngine::SetContourBacklashSetter(ContourBacklashSetter setter) {
  // Stored without the engine lock. Release order makes everything the caller wrote beforehand
  // visible to a thread that loads the setter with acquire order.
  contourBacklash_.store(setter, std::memory_order_release);
}
