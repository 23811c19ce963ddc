// The simulated card's test and demonstration interface: configuration, card views, faults, trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "kvtsim/card_io.h"
#include "kvtsim/config.h"
#include "kvtsim/encoder.h"
#include "kvtsim/export.h"
#include "kvtsim/fifo.h"
#include "kvtsim/motion.h"
#include "kvtsim/packet.h"
#include "kvtsim/trace.h"

namespace kvtsim {

// Which threads a fault or a read script applies to.
enum class ThreadFilter : uint8_t { Any, Caller, Worker };

// Which requests an injected failure hits; -1 matches anything.
struct RequestMatch {
  int64_t kind = -1;
  int64_t device = -1;
  int64_t offset = -1;  // register offset; port (kinds 4, 5); list command (18); parameter index (19)
  ThreadFilter thread = ThreadFilter::Any;
};

// What the driver holds besides its cards.
struct DriverState {
  uint32_t eventHandle = 0;     // registered by kind 10; 0 = none
  uint32_t speedMultiple = 1000;  // thousandths
  uint32_t fifoLength = 50;
  uint32_t fifoClears = 0;      // kind 17 requests
  uint32_t aborts = 0;          // abort parameter requests
  uint32_t listResets = 0;      // list-control resets
  int64_t lastListCommand = -1;  // -1 = none yet
  uint64_t packetsAccepted = 0;
  uint64_t packetsRefused = 0;  // kind 14 answered "not taken"
  uint64_t refusalsPlanted = 0; // of RefuseFifoPackets, still to come
  uint64_t requests = 0;        // requests received, answered or not
};

class Simulator;

// One channel of one card (the registers of its 128-byte window).
class KVTSIM_API AxisView {
 public:
  bool Exists() const;
  int DeviceIndex() const { return device_; }
  int ChannelNumber() const { return channel_; }
  // The register as a read request would see it now (read scripts aside); 0 when absent.
  uint32_t Register(uint32_t windowOffset) const;

  // What the channel did and does; zeros when absent.
  PulseCount PulsesEmitted() const;
  int64_t PhysicalPosition() const;  // signed sum of the pulses emitted; no register changes it
  int32_t PositionCounter() const;   // AXIS_REG_POSITION
  int32_t EncoderCounter() const;    // AXIS_REG_ENCODER
  double SpeedPps() const;           // pulses per second now; 0 at rest
  uint32_t SpeedCount() const;       // the speed count now (AXIS_REG_SPEED); 0 at rest
  Motion State() const;
  MoveInfo CurrentMove() const;      // the move it runs, holds or last ran
  std::vector<StopRecord> Stops() const;  // every end of motion, oldest first (the last 4096)
  // Samples the speed count every so many card clocks while the channel moves, from now on;
  // clears earlier samples. 0 stops recording.
  void RecordProfile(uint64_t everyClocks) const;
  std::vector<ProfileSample> Profile() const;
  // Raises done-source flags (bits 0-8) as a card-side stop cause would, moving nothing: a
  // flag whose event is selected enters the card's interrupt status as an axis event.
  void RaiseDoneFlags(uint32_t flags) const;

  // Inputs of the channel. "Active" sets the level that is active under the logic set now (the
  // level stays when the logic changes later); a level of true is high. An input set here no
  // longer follows a position-driven sensor. Each acts on the motion at once. False when the
  // channel is absent or the argument names nothing.
  bool SetInput(AxisInput input, bool active) const;
  bool SetInputLevel(AxisInput input, bool high) const;
  bool SetLimit(int direction, bool active) const;  // +1 the positive, -1 the negative limit
  bool SetLimitLevel(int direction, bool high) const;
  bool SetHome(bool active) const;
  bool SetSlowDown(bool active) const;
  // The index pulse of channels 1 and 2: one now, or one each time the encoder counter crosses
  // phase + k x counts while it counts the channel's own pulses (default 40,000 counts, phase 0;
  // 0 counts: none). A sensor index period takes its place.
  bool PulseIndex() const;
  bool SetIndexPeriod(uint32_t counts, uint32_t phase = 0) const;
  // Position-driven sensors, replacing earlier ones; the inputs they name follow them again.
  bool SetSensors(const Sensors& sensors) const;
  Sensors GetSensors() const;

  // The channel's encoder input: counts added without pulses (slip, a stall), counts per pulse
  // besides mode bit 16's x4 (1.0: exact), and its source (own pulses, none, hooks only, or the
  // pulses of logical axis `axis`). Counts entering channel 1's input are the card's auxiliary
  // encoder 1, which gear and handwheel followers follow. False when absent or out of range.
  bool AddEncoderCounts(int64_t counts) const;
  bool SetEncoderRatio(double ratio) const;
  bool SetEncoderSource(EncoderSourceKind kind, int axis = 0) const;
  // The latch input (true: active); an active edge latches the encoder counter when armed.
  bool SetLatchInput(bool active) const;
  // The compare output with its transitions.
  CompareOutputState CompareOutput() const;

 private:
  friend class CardView;
  friend class Simulator;
  AxisView(SimulatorCore* core, int device, int channel)
      : core_(core), device_(device), channel_(channel) {}
  template <class T, class Fn>
  T WithChannel(T fallback, Fn fn) const;
  SimulatorCore* core_;
  int device_;
  int channel_;
};

// One card, by its device index (its place in the driver's order).
class KVTSIM_API CardView {
 public:
  bool Exists() const;
  int DeviceIndex() const { return device_; }
  int Number() const;  // the card number its switch gives; 0 when absent
  uint32_t Register(uint32_t offset) const;  // as a read request would see it; 0 when absent
  uint32_t InterruptStatus() const;
  uint32_t TimerPeriod() const;  // card clocks; 0 = timer off
  uint64_t TimerTicks() const;   // ticks of its timer since load
  // Times the card raised its interrupt line and the driver signalled the registered event,
  // or found no live event to signal (none registered, or its handle closed).
  uint64_t SignalsSent() const;
  uint64_t SignalsLost() const;
  // Sets status bits as if the card had raised them; the line rises when it is enabled.
  void InjectInterruptBits(uint32_t mask) const;
  // Packets taken for this card, oldest first (the last 65,536), with what became of them.
  std::vector<PacketRecord> Packets() const;
  FifoState Fifo() const;
  AxisView Channel(int channel) const;

  // Inputs of the card, as AxisView's: the alarm (one per card), general inputs 1..19 (active
  // = high level), dedicated inputs 1..23 numbered as check_sfr_bit numbers them.
  bool SetAlarm(bool active) const;
  bool SetAlarmLevel(bool high) const;
  bool SetInput(int input, bool active) const;
  bool SetDedicated(int input, bool active) const;
  // Outputs and card services.
  uint32_t Outputs() const;         // the 24 output bits: 1 off, 0 on; output n is bit n-1
  bool OutputOn(int output) const;  // 1..24
  std::vector<OutputRecord> OutputHistory() const;  // every change, oldest first (the last 65,536)
  WatchdogState Watchdog() const;
  void SetWatchdogClearsOutputs(bool on) const;  // an expiry also switches every output off
  PwmState Pwm() const;
  uint32_t CommandCounter() const;
  // The handwheel: counts into auxiliary encoder 1 (channel 1's encoder input) at once, or at a
  // steady rate over virtual time from now. Only while that input's source is ext (false else).
  bool TurnHandwheel(int64_t counts) const;
  bool TurnHandwheelAt(double countsPerSecond, std::chrono::nanoseconds duration) const;

 private:
  friend class Simulator;
  CardView(SimulatorCore* core, int device) : core_(core), device_(device) {}
  SimulatorCore* core_;
  int device_;
};

class KVTSIM_API Simulator {
 public:
  static Simulator& Instance();

  // Replaces the card set. Refused (false, with a line on standard error) once the driver has
  // received a request, for a configuration that CheckConfig rejects, and for a change of
  // presence after the device was first looked for.
  bool Configure(const SimConfig& config);
  SimConfig Config() const;
  bool Present() const;
  int CardCount() const;

  CardView Card(int deviceIndex);
  CardView CardByNumber(int cardNumber);
  AxisView Axis(int logicalAxis);  // card by number (a-1)/4+1, channel (a-1) mod 4 + 1

  // The next count matching requests fail (-1: all of them from now on).
  void FailRequests(const RequestMatch& match, int count = -1);
  // The next register reads of the offset on the device answer these values in turn.
  void ScriptReads(int device, uint32_t offset, std::vector<int64_t> values,
                   ThreadFilter thread = ThreadFilter::Any);
  size_t PendingScriptedReads() const;
  void ClearFaults();  // drops planted failures and unread scripts
  // The next n FIFO packets are answered "not taken" (0 takes the plan back).
  void RefuseFifoPackets(uint64_t n);
  // The driver answers the list-control command so from now on (1: it carried the command
  // out); a negative answer restores its own.
  void SetListControlAnswer(uint32_t command, int64_t answer);
  void Unplug();       // the device is gone: every later request fails

  uint8_t Port(uint32_t port) const;
  void SetPort(uint32_t port, uint8_t value);
  DriverState Driver() const;

  // Card time, in card clocks since load (33,300,000 a second). Under the virtual clock it moves
  // only in the calls below, made on the test's own thread (a thread the library runs is
  // refused): each one waits until every thread the platform layer started is blocked in a
  // timed wait, a sleep or a join, delivers event signals set meanwhile, and steps time to the
  // next waiter's deadline or move end. Under the real clock they wait in real time.
  uint64_t NowClocks() const;
  void Advance(std::chrono::nanoseconds span);
  void AdvanceClocks(uint64_t clocks);
  // True as soon as pred holds at one of those steps; false when max has passed without.
  bool RunUntil(const std::function<bool()>& pred, std::chrono::nanoseconds max);
  // Delivers pending signals and waits until the threads are blocked, without moving time.
  void Settle();
  // Real time that waiting for the threads may take before the simulator aborts the process
  // with their last known state (default 10 s).
  void SetQuiescenceLimit(std::chrono::milliseconds limit);
  // Only every nth timer tick raises a card's line (default 1: every tick), as when the
  // worker is too slow for some: the others still set status bit 0.
  void SetTimerDelivery(uint32_t everyNthTick);
  // Under the real clock: the runner thread that signals interrupts on time is running. It
  // runs while an event is registered and a card's line is enabled, and is joined when that
  // ends or the simulator library is unloaded.
  bool RunnerRunning() const;

  Trace& trace() { return trace_; }
  ProtocolLog& Protocol() { return protocol_; }

 private:
  Simulator();
  SimulatorCore* core_;
  Trace trace_;
  ProtocolLog protocol_;
};

}  // namespace kvtsim
