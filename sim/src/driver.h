// The simulated kernel driver: answers each request kind and holds the driver-side state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "card.h"
#include "kvtsim/config.h"
#include "kvtsim/simulator.h"
#include "request_codec.h"
#include "trace_buffer.h"
#include "wire_format.h"

namespace kvtsim {

class SimDriver {
 public:
  static constexpr uint8_t kPortPowerOn = 0xFF;

  SimDriver() { ports_.fill(kPortPowerOn); }

  // Builds the card set of a configuration; everything else returns to its load state.
  void Build(const SimConfig& config);

  int CardCount() const { return static_cast<int>(cards_.size()); }
  SimCard* CardAt(int device);  // null outside 1..CardCount()
  const SimCard* CardAt(int device) const;
  int DeviceOfNumber(int cardNumber) const;  // 0 when no card has that number

  // The encoder wiring and following, after motion up to now: pulses reach the encoder inputs
  // wired to their axis, and the counts entering each card's auxiliary encoder 1 move its
  // followers, until nothing more moves.
  void Propagate(uint64_t now);
  bool PropagationDue() const;
  // Motion on every card: up to t; or up to limit but no further than the first clock at
  // which a move ends or a timer ticks, which it returns.
  void AdvanceTo(uint64_t t);
  uint64_t AdvanceToFirstEnd(uint64_t limit);
  // The clock AdvanceToFirstEnd(limit) would reach; pureTick: a timer tick ends the step there
  // and no move end, input edge or watchdog expiry falls on it.
  uint64_t NextStop(uint64_t limit, bool* pureTick) const;

  // Signals the registered event once if any card raised its line since the last call; each
  // such card counts the signal as sent, or as lost when no live event is registered.
  void DeliverSignals();
  // Only every nth timer tick raises a card's line (1: every tick).
  void SetTimerDelivery(uint32_t everyNth);
  // A signal can be delivered: an event is registered and a card's line is enabled.
  bool Signalling() const;
  // The first clock at which a card whose line is enabled ticks, or ends a move (looked for
  // up to limit) with its axis events on; kNever when none does.
  uint64_t NextInterruptClock(uint64_t limit) const;

  // Writes the answer of a decoded, accepted request into words.
  void Serve(const DecodedRequest& request, wire::Words& words, const RequestContext& context,
             ProtocolRecorder& log);

  uint8_t Port(uint32_t port) const { return ports_[port & wire::kMaxPort]; }
  void SetPort(uint32_t port, uint8_t value) { ports_[port & wire::kMaxPort] = value; }
  const DriverState& State() const { return state_; }
  void CountRequest() { ++state_.requests; }
  // The next n packets are not taken, whatever room the queues have.
  void RefuseFifoPackets(uint64_t n) { state_.refusalsPlanted = n; }
  // The answer to a list-control command from now on; a negative answer restores the default.
  void SetListControlAnswer(uint32_t command, int64_t answer);

 private:
  void SetEvent(uint32_t handle, const RequestContext& context, ProtocolRecorder& log);
  // The kind-14 answer: taken, or not taken (refusal planted, or the queue at its capacity).
  uint32_t TakePacket(uint32_t device, const wire::Words& words, const RequestContext& context, ProtocolRecorder& log);
  uint32_t FifoState() const;      // the kind-15 answer over every queue
  uint32_t QueuedPackets() const;  // packets in the queues, not yet in a card FIFO
  uint32_t ListControl(uint32_t command, const RequestContext& context, ProtocolRecorder& log);
  uint32_t SetParameter(uint32_t index, uint32_t value, const RequestContext& context, ProtocolRecorder& log);

  SimConfig config_;
  std::vector<SimCard> cards_;
  std::array<uint8_t, wire::kMaxPort + 1> ports_{};
  DriverState state_;
  std::map<uint32_t, uint32_t> listAnswers_;  // list-control answers a test set
  uint32_t timerDelivery_ = 1;
  bool wiredInputs_ = false;  // some encoder input counts another axis's pulses
};

}  // namespace kvtsim
