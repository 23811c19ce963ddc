// The simulated kernel driver: one answer per request kind.
#include "driver.h"

#include <algorithm>
#include <string>

#include "platform/event.h"
#include "platform/handle_table.h"

namespace kvtsim {

namespace {

// Answers decoded requests in Serve, one case per kind, over a set of cards that Build creates
// anew. AdvanceTo steps each card to a clock and then calls Propagate, so that pulses made on one
// card reach the encoder inputs wired to them on another. Packet queues belong to the cards, while
// the FIFO length, event handle and counters in state_ are shared by all of them. A line raised by
// a card becomes an event signal only when DeliverSignals runs.
constexpr int kEncoderChannels = 2;  // channels 1 and 2 count their own pulses unless configured

}  // namespace

void SimDriver::Build(const SimConfig& config) {
  config_ = config;
  cards_.clear();
  cards_.reserve(static_cast<size_t>(config.cards));
  for (int d = 1; d <= config.cards; ++d) {
    SimCard& card = cards_.emplace_back(config.SwitchNumberOf(d), config.CardVersionOf(d), config.fifoWords);
    // The delivery setting is not reset by a build: one made earlier through SetTimerDelivery
    // carries over to the new cards.
    card.Interrupts().SetDelivery(timerDelivery_);
    for (int ch = 1; ch <= kChannelsPerCard; ++ch) {
      EncoderSourceKind source = ch <= kEncoderChannels ? EncoderSourceKind::Own : EncoderSourceKind::None;
      int sourceAxis = 0;
      // Wiring names a card by its switch number, not by its device number d. The loop does not
      // stop at a match, so the last entry for a channel wins.
      for (const EncoderSource& e : config.encoderSources)
        if (e.card == card.SwitchNumber() && e.channel == ch) {
          source = e.kind;
          sourceAxis = e.axis;
        }
      card.Channel(ch).SetEncoderSource(source, sourceAxis);
      if (config.sensors == SensorPreset::Demo) card.SetSensors(ch, DemoSensors(ch), 0);
    }
    if (config.sensors == SensorPreset::Demo) card.WireRestInactive(0);
  }
  ports_.fill(kPortPowerOn);
  state_ = DriverState{};
  listAnswers_.clear();
}

void SimDriver::AdvanceTo(uint64_t t) {
  for (SimCard& c : cards_) {
    c.TurnHandwheelTo(t);
    c.AdvanceTo(t);
  }
  // Runs once all cards have reached t, so that pulses are never handed to a card still at an
  // earlier clock.
  Propagate(t);
}

// Reads wiredInputs_ as the last Propagate left it. Pending pulses count as due only while some
// input is wired; entered counts are looked for on channel 1 alone, the encoder that followers
// read.
bool SimDriver::PropagationDue() const {
  for (const SimCard& c : cards_) {
    // Counts in an auxiliary encoder, or pulses that feed a wired input, are to be passed on.
    if (c.Channel(1).HasEnteredCounts()) return true;
    for (int ch = 1; ch <= kChannelsPerCard; ++ch)
      if (c.Channel(ch).HasPendingPulses() && wiredInputs_) return true;
  }
  return false;
}

void SimDriver::Propagate(uint64_t now) {
  // Called on every request: most find nothing to pass on.
  wiredInputs_ = false;
  // Worked out afresh on each call, so that a source changed since the last one is noticed.
  for (const SimCard& c : cards_)
    for (int ch = 1; ch <= kChannelsPerCard; ++ch)
      wiredInputs_ = wiredInputs_ || c.Channel(ch).Encoder().Kind() == EncoderSourceKind::Axis;
  if (!PropagationDue()) {
    // With no wired input the pulses are thrown away. Left pending, they would reach an input
    // wired later as one burst of old motion.
    if (!wiredInputs_)
      for (SimCard& c : cards_)
        for (int ch = 1; ch <= kChannelsPerCard; ++ch) c.Channel(ch).TakePendingPulses();
    return;
  }
  // A chain of followers settles in a few rounds; a ring of them stops after the last round.
  constexpr int kMaxRounds = 8;
  for (int round = 0; round < kMaxRounds; ++round) {
    bool fed = false;
    for (SimCard& source : cards_) {
      for (int ch = 1; ch <= kChannelsPerCard; ++ch) {
        const int64_t pulses = source.Channel(ch).TakePendingPulses();
        if (pulses == 0) continue;
        // Set for any pulses taken, even when no input counts them, so a chain may need one more
        // round to end.
        fed = true;
        const int axis = source.Channel(ch).LogicalAxis();
        // Axes are matched by logical number across all cards, so one axis can feed several
        // inputs, on its own card or on others.
        for (SimCard& c : cards_)
          for (int k = 1; k <= kChannelsPerCard; ++k) {
            SimChannel& input = c.Channel(k);
            if (input.Encoder().Kind() == EncoderSourceKind::Axis && input.Encoder().SourceAxis() == axis)
              input.FeedEncoder(pulses, now);
          }
      }
    }
    // The first round also takes the counts hooks put into the auxiliary encoders.
    if (round > 0 && !fed) return;
    // Followers that move here make the pulses of the next round. With one card feeding encoder 1
    // of a second, round 0 moves the second's followers, round 1 takes their pulses, and round 2
    // finds none and returns.
    for (SimCard& c : cards_) {
      c.FollowAuxiliaryEncoder(now);
      c.CollectAxisEvents();
    }
  }
}

uint64_t SimDriver::AdvanceToFirstEnd(uint64_t limit) {
  uint64_t t = limit;
  // The minimum is settled before any card moves, so all stop at the same clock. With limit 1000,
  // a move end at 700 and a tick at 400, this returns 400; the move end needs another call.
  for (const SimCard& c : cards_) t = std::min({t, c.NextEnd(limit), c.Interrupts().NextTick()});
  AdvanceTo(t);
  return t;
}

uint64_t SimDriver::NextStop(uint64_t limit, bool* pureTick) const {
  uint64_t ends = kNever, ticks = kNever;
  for (const SimCard& c : cards_) {
    ends = std::min(ends, c.NextEnd(limit));
    ticks = std::min(ticks, c.Interrupts().NextTick());
  }
  // For pureTick the tick must come strictly before every end: a tick at 400 with an end at 700 is
  // pure, while a tick and an end both at 400 are not.
  const uint64_t t = std::min({limit, ends, ticks});
  *pureTick = ticks == t && ends > t;
  return t;
}

void SimDriver::DeliverSignals() {
  std::array<SimCard*, kMaxCards> raised{};
  size_t n = 0;
  // The raised mark is taken from every card before the event is looked up, so a signal without a
  // live event is used up, not kept for later.
  for (SimCard& c : cards_)
    if (c.Interrupts().TakeLineRaised()) raised[n++] = &c;
  if (n == 0) return;
  // Resolved at each signal: a closed event resolves to nothing, and the signal is lost
  // rather than given to whatever else holds a handle.
  const auto event = platform::ResolveHandleAs<platform::AutoResetEvent>(state_.eventHandle);
  if (event) event->Set();
  // Two raised cards give a single Set but one count each, both sent or both lost.
  for (size_t i = 0; i < n; ++i) raised[i]->Interrupts().CountSignal(event != nullptr);
}

void SimDriver::SetTimerDelivery(uint32_t everyNth) {
  // Zero is taken as 1, every tick. The value is kept so that Build can hand it to new cards.
  timerDelivery_ = everyNth ? everyNth : 1;
  for (SimCard& c : cards_) c.Interrupts().SetDelivery(timerDelivery_);
}

bool SimDriver::Signalling() const {
  // Only a zero handle is ruled out here; whether the event still lives is settled in
  // DeliverSignals.
  if (state_.eventHandle == 0) return false;
  return std::any_of(cards_.begin(), cards_.end(), [](const SimCard& c) { return c.LineEnabled(); });
}

// Only ends are searched for within the limit; a returned tick may lie beyond it. Cards with a
// disabled line are skipped, so the result can be later than what NextStop gives.
uint64_t SimDriver::NextInterruptClock(uint64_t limit) const {
  uint64_t t = kNever;
  for (const SimCard& c : cards_)
    if (c.LineEnabled()) t = std::min(t, c.Interrupts().NextTick());
  // Move ends matter only where axis events are on, and only before the next tick (whose
  // catch-up would find them anyway): a ramp is looked through one step at a time.
  limit = std::min(limit, t);
  for (const SimCard& c : cards_)
    if (c.LineEnabled() && (c.Read(reg::kIntConfig) & irq::kConfigAxisEvents)) t = std::min(t, c.NextEnd(limit));
  return t;
}

SimCard* SimDriver::CardAt(int device) {
  if (device < 1 || device > CardCount()) return nullptr;
  // The pointer refers into cards_ and is good only until the next Build.
  return &cards_[static_cast<size_t>(device - 1)];
}

const SimCard* SimDriver::CardAt(int device) const {
  if (device < 1 || device > CardCount()) return nullptr;
  return &cards_[static_cast<size_t>(device - 1)];
}

int SimDriver::DeviceOfNumber(int cardNumber) const {
  // If two cards share a switch number, the lower device number is returned.
  for (int d = 1; d <= CardCount(); ++d)
    if (cards_[static_cast<size_t>(d - 1)].SwitchNumber() == cardNumber) return d;
  return 0;
}

void SimDriver::SetEvent(uint32_t handle, const RequestContext& context, ProtocolRecorder& log) {
  // A dead handle is logged but still registered, and signals count as lost while it resolves to
  // nothing.
  if (handle != 0 && !platform::ResolveHandleAs<platform::AutoResetEvent>(handle))
    log.Add(context.seq, context.clock,
            "kind 10 (SET_INTERRUPT_EVENT): handle " + std::to_string(handle) + " is not a live event");
  state_.eventHandle = handle;  // a later registration replaces it; 0 unregisters
}

uint32_t SimDriver::TakePacket(uint32_t device, const wire::Words& words, const RequestContext& context,
                               ProtocolRecorder& log) {
  SimCard* card = CardAt(static_cast<int>(device));
  // A planted refusal comes before decoding and queueing: it applies even to an empty queue, and
  // the packet leaves no record and no logged faults.
  if (state_.refusalsPlanted > 0) {
    --state_.refusalsPlanted;
    ++state_.packetsRefused;
    return wire::kPacketNotTaken;
  }
  PacketRecord packet;
  packet.seq = context.seq;
  packet.clock = context.clock;
  packet.device = static_cast<int>(device);
  for (int i = 0; i < kPacketWords; ++i) packet.words[static_cast<size_t>(i)] = words[wire::kWordPacket + i];
  // Faults are only logged; the malformed packet is still offered to the queue.
  for (const std::string& fault : DecodePacket(packet.words).faults)
    log.Add(context.seq, context.clock, "kind 14 (SEND_FIFO_PACKET): " + fault);
  // Limits are derived anew for each packet, so a changed length holds from the next one. Length
  // 50 reports full at 50 queued packets but refuses only from 66.
  if (!card->Fifo().Offer(packet, QueueLimits::ForLength(state_.fifoLength))) {
    ++state_.packetsRefused;
    return wire::kPacketNotTaken;  // at the queue's capacity
  }
  ++state_.packetsAccepted;
  // Played at once, so that a packet sent to an idle card starts at this request's clock.
  card->PlayFifo(context.clock);
  return wire::kPacketTaken;
}

uint32_t SimDriver::FifoState() const {
  const QueueLimits limits = QueueLimits::ForLength(state_.fifoLength);
  bool empty = true;
  for (const SimCard& c : cards_) {
    // One full queue decides the answer, however empty the others are. Packets already in a card
    // FIFO or playing are not counted, so the state can be empty while axes still move.
    if (c.Fifo().Queued() >= limits.full) return wire::kFifoStateFull;
    empty = empty && c.Fifo().Queued() == 0;
  }
  return empty ? wire::kFifoStateEmpty : wire::kFifoStatePartly;
}

uint32_t SimDriver::QueuedPackets() const {
  size_t n = 0;
  for (const SimCard& c : cards_) n += c.Fifo().Queued();
  return static_cast<uint32_t>(n);
}

// An answer set by a test replaces the default for any command, even an unknown one, which is
// still logged. A reset answered as not carried out is therefore not counted.
uint32_t SimDriver::ListControl(uint32_t command, const RequestContext& context, ProtocolRecorder& log) {
  state_.lastListCommand = command;
  uint32_t answer = wire::kListNotCarriedOut;  // the library's own host-side handling runs
  switch (command) {
    case wire::kListReset:
      answer = wire::kListCarriedOut;
      break;
    case wire::kListPause:
    case wire::kListResume:
    case wire::kListDecelStop:
      break;
    default:
      log.Add(context.seq, context.clock, "kind 18 (LIST_CONTROL): unknown command " + std::to_string(command));
      break;
  }
  if (const auto it = listAnswers_.find(command); it != listAnswers_.end()) answer = it->second;
  // Only a reset that is carried out resets anything; the other commands are answered only.
  if (command == wire::kListReset && answer == wire::kListCarriedOut) ++state_.listResets;
  return answer;
}

void SimDriver::SetListControlAnswer(uint32_t command, int64_t answer) {
  // The signed 64-bit type leaves room for every 32-bit answer besides the negative values that
  // mean removal.
  if (answer < 0) listAnswers_.erase(command);
  else listAnswers_[command] = static_cast<uint32_t>(answer);
}

uint32_t SimDriver::SetParameter(uint32_t index, uint32_t value, const RequestContext& context,
                                 ProtocolRecorder& log) {
  switch (index) {
    case wire::kParamSpeedMultiple: {
      if (value < wire::kMinSpeedMultiple || value > wire::kMaxSpeedMultiple)
        log.Add(context.seq, context.clock,
                "kind 19 (SET_PARAMETER): speed multiple " + std::to_string(value) + " outside 1..1000");
      // The state keeps the value as sent, while the cards get the clamped one: 5000 is stored as
      // 5000 but applied as the maximum.
      state_.speedMultiple = value;
      // Out of range it is taken at the nearest end: 0 would stop the card's clock for ever.
      const uint32_t applied = std::clamp(value, wire::kMinSpeedMultiple, wire::kMaxSpeedMultiple);
      for (SimCard& c : cards_) c.Fifo().SetMultiple(c, applied);
      return wire::kParamApplied;
    }
    case wire::kParamAbort:
      ++state_.aborts;
      for (SimCard& c : cards_) c.Fifo().Abort(c, context.clock);
      return wire::kParamApplied;
    case wire::kParamFifoLength:
      // Stored as sent and clamped where it is used. Packets already queued stay, even if the new
      // length is shorter.
      state_.fifoLength = value;
      return wire::kParamApplied;
    default:
      log.Add(context.seq, context.clock, "kind 19 (SET_PARAMETER): unknown parameter " + std::to_string(index));
      return wire::kParamUnknown;
  }
}

void SimDriver::Serve(const DecodedRequest& r, wire::Words& w, const RequestContext& context, ProtocolRecorder& log) {
  // Aliases the first parameter word; kinds that assign nothing leave the words as they came.
  // Device numbers and port addresses must have been checked before this call.
  uint32_t& answer = w[wire::kWordParam1];
  switch (r.kind) {
    case wire::kGetDriverVersion:
      w[wire::kWordParam1] = config_.driver.major;
      w[wire::kWordParam2] = config_.driver.minor;
      w[wire::kWordParam3] = config_.driver.build;
      break;
    case wire::kGetCardCount:
      // A configured count word changes only what is reported, not which devices exist.
      answer = config_.countWord ? *config_.countWord : static_cast<uint32_t>(CardCount());
      break;
    case wire::kGetBufferStatus:
      w[wire::kWordBufferStatus] = QueuedPackets();
      w[wire::kWordDebug] = static_cast<uint32_t>(state_.packetsAccepted);
      break;
    case wire::kReadPort:
      answer = ports_[r.address];
      break;
    case wire::kWritePort:
      ports_[r.address] = static_cast<uint8_t>(r.value & wire::kPortValueMask);
      break;
    case wire::kReadRegister:
      answer = CardAt(static_cast<int>(r.device))->Read(r.address);
      break;
    case wire::kWriteRegister: {
      SimCard* card = CardAt(static_cast<int>(r.device));
      card->Write(r.address, r.value, context.clock);
      card->PlayFifo(context.clock);  // a write may open the gate or free a channel
      break;
    }
    case wire::kSetInterruptEvent:
      SetEvent(r.value, context, log);
      break;
    case wire::kReadInterruptStatus:
      answer = CardAt(static_cast<int>(r.device))->ReadInterruptStatus();
      break;
    case wire::kWriteInterruptStatus:
      CardAt(static_cast<int>(r.device))->AndInterruptStatus(r.value);
      break;
    case wire::kSetTimerPeriod:
      CardAt(static_cast<int>(r.device))->SetTimerPeriod(r.value, context.clock);
      break;
    case wire::kSendFifoPacket:
      // The packet is read from the same words the answer goes into; the answer is stored only
      // after TakePacket has returned.
      answer = TakePacket(r.device, w, context, log);
      break;
    case wire::kGetFifoState:
      answer = FifoState();
      break;
    case wire::kGetPending:
      answer = QueuedPackets();
      break;
    case wire::kClearFifo:
      ++state_.fifoClears;
      // Unlike the abort parameter, this does not stop channels that are already moving.
      for (SimCard& c : cards_) c.Fifo().Clear();
      break;
    case wire::kListControl:
      answer = ListControl(r.address, context, log);
      break;
    case wire::kSetParameter:
      answer = SetParameter(r.address, r.value, context, log);
      break;
    default:
      break;
  }
}

}  // namespace kvtsim
