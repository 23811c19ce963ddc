// The simulated kernel driver: one answer per request kind.
#include "driver.h"

#include <algorithm>
#include <string>

#include "platform/event.h"
#include "platform/handle_table.h"

namespace kvtsim {

namespace {

constexpr int kEncoderChannels = 2;  // channels 1 and 2 count their own pulses unless configured

}  // namespace

void SimDriver::Build(const SimConfig& config) {
  config_ = config;
  cards_.clear();
  cards_.reserve(static_cast<size_t>(config.cards));
  for (int d = 1; d <= config.cards; ++d) {
    SimCard& card = cards_.emplace_back(config.SwitchNumberOf(d), config.CardVersionOf(d));
    for (int ch = 1; ch <= kChannelsPerCard; ++ch) {
      EncoderSourceKind source = ch <= kEncoderChannels ? EncoderSourceKind::Own : EncoderSourceKind::None;
      for (const EncoderSource& e : config.encoderSources)
        if (e.card == card.SwitchNumber() && e.channel == ch) source = e.kind;
      card.Channel(ch).SetOwnEncoder(source == EncoderSourceKind::Own);
      if (config.sensors == SensorPreset::Demo) card.SetSensors(ch, DemoSensors(ch), 0);
    }
  }
  ports_.fill(kPortPowerOn);
  state_ = DriverState{};
}

void SimDriver::AdvanceTo(uint64_t t) {
  for (SimCard& c : cards_) c.AdvanceTo(t);
}

uint64_t SimDriver::AdvanceToFirstEnd(uint64_t limit) {
  uint64_t t = limit;
  for (const SimCard& c : cards_) t = std::min(t, c.NextEnd(limit));
  AdvanceTo(t);
  return t;
}

SimCard* SimDriver::CardAt(int device) {
  if (device < 1 || device > CardCount()) return nullptr;
  return &cards_[static_cast<size_t>(device - 1)];
}

const SimCard* SimDriver::CardAt(int device) const {
  if (device < 1 || device > CardCount()) return nullptr;
  return &cards_[static_cast<size_t>(device - 1)];
}

int SimDriver::DeviceOfNumber(int cardNumber) const {
  for (int d = 1; d <= CardCount(); ++d)
    if (cards_[static_cast<size_t>(d - 1)].SwitchNumber() == cardNumber) return d;
  return 0;
}

void SimDriver::SetEvent(uint32_t handle, const RequestContext& context, ProtocolRecorder& log) {
  if (handle != 0 && !platform::ResolveHandleAs<platform::AutoResetEvent>(handle))
    log.Add(context.seq, context.clock,
            "kind 10 (SET_INTERRUPT_EVENT): handle " + std::to_string(handle) + " is not a live event");
  state_.eventHandle = handle;  // a later registration replaces it; 0 unregisters
}

void SimDriver::TakePacket(uint32_t device, const wire::Words& words, const RequestContext& context,
                           ProtocolRecorder& log) {
  PacketRecord packet;
  packet.seq = context.seq;
  packet.clock = context.clock;
  packet.device = static_cast<int>(device);
  for (int i = 0; i < kPacketWords; ++i) packet.words[static_cast<size_t>(i)] = words[wire::kWordPacket + i];
  for (const std::string& fault : DecodePacket(packet.words).faults)
    log.Add(context.seq, context.clock, "kind 14 (SEND_FIFO_PACKET): " + fault);
  CardAt(static_cast<int>(device))->TakePacket(packet);
  ++state_.packetsAccepted;
}

uint32_t SimDriver::ListControl(uint32_t command, const RequestContext& context, ProtocolRecorder& log) {
  state_.lastListCommand = command;
  switch (command) {
    case wire::kListReset:
      ++state_.listResets;
      return wire::kListCarriedOut;
    case wire::kListPause:
    case wire::kListResume:
    case wire::kListDecelStop:
      return wire::kListNotCarriedOut;  // the library's own host-side handling runs
    default:
      log.Add(context.seq, context.clock, "kind 18 (LIST_CONTROL): unknown command " + std::to_string(command));
      return wire::kListNotCarriedOut;
  }
}

uint32_t SimDriver::SetParameter(uint32_t index, uint32_t value, const RequestContext& context,
                                 ProtocolRecorder& log) {
  switch (index) {
    case wire::kParamSpeedMultiple:
      if (value < wire::kMinSpeedMultiple || value > wire::kMaxSpeedMultiple)
        log.Add(context.seq, context.clock,
                "kind 19 (SET_PARAMETER): speed multiple " + std::to_string(value) + " outside 1..1000");
      state_.speedMultiple = value;
      return wire::kParamApplied;
    case wire::kParamAbort:
      ++state_.aborts;
      return wire::kParamApplied;
    case wire::kParamFifoLength:
      state_.fifoLength = value;
      return wire::kParamApplied;
    default:
      log.Add(context.seq, context.clock, "kind 19 (SET_PARAMETER): unknown parameter " + std::to_string(index));
      return wire::kParamUnknown;
  }
}

void SimDriver::Serve(const DecodedRequest& r, wire::Words& w, const RequestContext& context, ProtocolRecorder& log) {
  uint32_t& answer = w[wire::kWordParam1];
  switch (r.kind) {
    case wire::kGetDriverVersion:
      w[wire::kWordParam1] = config_.driver.major;
      w[wire::kWordParam2] = config_.driver.minor;
      w[wire::kWordParam3] = config_.driver.build;
      break;
    case wire::kGetCardCount:
      answer = config_.countWord ? *config_.countWord : static_cast<uint32_t>(CardCount());
      break;
    case wire::kGetBufferStatus:
      w[wire::kWordBufferStatus] = 0;  // no packet waits in the driver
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
    case wire::kWriteRegister:
      CardAt(static_cast<int>(r.device))->Write(r.address, r.value, context.clock);
      break;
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
      TakePacket(r.device, w, context, log);
      answer = wire::kPacketTaken;
      break;
    case wire::kGetFifoState:
      answer = wire::kFifoStateEmpty;
      break;
    case wire::kGetPending:
      answer = 0;
      break;
    case wire::kClearFifo:
      ++state_.fifoClears;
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
