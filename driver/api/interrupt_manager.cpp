// The interrupt manager: enables, factors, routine, event decoding and clearing, and the wait
// with its dispatch.
#include "api/interrupt_manager.h"

#include "api/command_scheduler.h"
#include "api/feature_hub.h"
#include "api/monitor_thread.h"
#include "api/worker_steps.h"
#include "card/card_controller.h"
#include "card/card_pass_view.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "card/error_recorder.h"
#include "card/register_map.h"
#include "platform/event.h"

constinit CInterruptManager theInterruptManager;

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

int CardOfAxis(int axis) { return (axis - 1) / CInterruptManager::kChannels + 1; }
int ChannelOfAxis(int axis) { return (axis - 1) % CInterruptManager::kChannels + 1; }

// Where a channel's event byte lies in the status word: event bits 0..count-1 from status bits
// first.., event bit 7 from status bit bit7 (none: -1); event bit 6 is the shared bit 29.
struct ChannelEventField {
  int first;
  int count;
  int bit7;
};
constexpr ChannelEventField kEventFields[CInterruptManager::kChannels] = {
    {4, 6, 1}, {11, 6, 2}, {18, 5, -1}, {24, 5, -1}};
constexpr int kEventSharedBit = 6;
constexpr int kEventBit7 = 7;

// The status bits ClearEvents clears for a channel, each kept only when its value bit is 1: a
// run of status bits that take the value shifted left by shift (a bit below the shift takes a
// value bit that does not exist, so it is always cleared), plus single (status, value) pairs.
struct ClearRule {
  int status;
  int value;  // -1: no value bit, always cleared
};
struct ChannelClearRules {
  int shift;
  int runFirst;
  int runLast;
  ClearRule extra[2];
  int extraCount;
};
constexpr ChannelClearRules kClearRules[CInterruptManager::kChannels] = {
    {4, 3, 9, {{ISR_STATUS_SHARED_BIT, 7}, {5, 11}}, 2},
    {11, 10, 16, {{ISR_STATUS_SHARED_BIT, 7}, {6, 12}}, 2},
    {18, 17, 22, {{ISR_STATUS_SHARED_BIT, 7}, {0, 0}}, 1},
    {24, 24, 28, {{ISR_STATUS_SHARED_BIT, 7}, {20, -1}}, 2}};

bool ValueBit(int value, int bit) { return bit >= 0 && bit < 32 && (static_cast<uint32_t>(value) & Bit(bit)) != 0; }

int DefaultListStep() { return theCardSystem.Scheduler().ListStep(); }
int DefaultPeriodicUpdate() { return theCardSystem.Hub().PeriodicUpdate(); }
int DefaultRecorderTick() { return theErrorRecorder.Tick(); }

template <class Fn>
Fn Or(const std::atomic<Fn>& slot, Fn fallback) {
  Fn f = slot.load(std::memory_order_acquire);
  return f != nullptr ? f : fallback;
}

// The hub's single-register writes, which change only the mask's bits.
void WriteCardBits(int card, int offset, uint32_t bits, bool on) {
  theCardSystem.Hub().WriteCardRegister(card, offset, on ? static_cast<int32_t>(bits) : 0, bits);
}
void WriteAxisBits(int axis, int offset, uint32_t bits, uint32_t mask) {
  theCardSystem.Hub().WriteAxisRegister(axis, offset, static_cast<int32_t>(bits), mask);
}

// The hub's interrupt slot.
int ServiceSetRoutine(IsrRoutine routine) { return theInterruptManager.SetRoutine(routine); }
int ServiceSetFactor(int axis, int factor) { return theInterruptManager.SetFactor(axis, factor); }
int ServiceEnableCard(int card, int on) { return theInterruptManager.EnableCard(card, on); }

}  // namespace

// --- Bit layout ---------------------------------------------------------------------------------

int CInterruptManager::DecodeEvent(uint32_t status, int channel) {
  if (channel < 1 || channel > kChannels) return 0;
  const ChannelEventField& f = kEventFields[channel - 1];
  uint32_t event = (status >> f.first) & ((1u << f.count) - 1);
  if ((status & Bit(ISR_STATUS_SHARED_BIT)) != 0) event |= Bit(kEventSharedBit);
  if (f.bit7 >= 0 && (status & Bit(f.bit7)) != 0) event |= Bit(kEventBit7);
  return static_cast<int>(event);
}

uint32_t CInterruptManager::ClearedStatus(uint32_t status, int channel, int value) {
  if (channel < 1 || channel > kChannels) return status;
  const ChannelClearRules& r = kClearRules[channel - 1];
  uint32_t cleared = 0;
  for (int bit = r.runFirst; bit <= r.runLast; ++bit) {
    if (!ValueBit(value, bit - r.shift)) cleared |= Bit(bit);
  }
  for (int i = 0; i < r.extraCount; ++i) {
    if (!ValueBit(value, r.extra[i].value)) cleared |= Bit(r.extra[i].status);
  }
  return status & ~cleared;
}

// --- Settings -----------------------------------------------------------------------------------

int CInterruptManager::Enable(int card, int on) {
  if (!ValidCard(card)) return -1;
  if (on == 1) {
    platform::Handle event = event_.load(std::memory_order_acquire);
    if (event == platform::kInvalidHandle) {
      event = platform::CreateAutoResetEvent();
      platform::Handle none = platform::kInvalidHandle;
      // Two enables at once keep the first event.
      if (event != platform::kInvalidHandle && !event_.compare_exchange_strong(none, event)) {
        platform::CloseHandle(event);
        event = none;
      }
    }
    if (event != platform::kInvalidHandle) CardSetInterruptEvent(event);
  }
  const bool enable = on == 1;
  const uint32_t bits = enable ? Bit(INT_CONFIG_ENABLE_LOW) | Bit(INT_CONFIG_ENABLE_HIGH) : Bit(INT_CONFIG_ENABLE_LOW);
  for (int pass = 0; pass < 2; ++pass) WriteCardBits(card, CARD_REG_INT_CONFIG, bits, enable);
  WriteCardBits(card, CARD_REG_CONTROL, Bit(CONTROL_INTERRUPTS), enable);
  return 0;
}

void CInterruptManager::CloseEvent() {
  const platform::Handle event = event_.exchange(platform::kInvalidHandle, std::memory_order_acq_rel);
  if (event != platform::kInvalidHandle) platform::CloseHandle(event);
}

int CInterruptManager::SetTimerPeriod(int card, int period) { return CardSetTimerPeriod(card, period); }

int CInterruptManager::EnableCard(int card, int on) {
  if (!ValidCard(card)) return -1;
  isrEnable_[card].store(on, std::memory_order_release);
  WriteCardBits(card, CARD_REG_INT_CONFIG, Bit(INT_CONFIG_AXIS_EVENTS), on == 1);
  return 0;
}

int CInterruptManager::GetCardEnable(int card) const {
  return ValidCard(card) ? isrEnable_[card].load(std::memory_order_acquire) : 0;
}

int CInterruptManager::SetFactor(int axis, int factor) {
  if (!ValidAxis(axis)) return -1;
  isrFactor_[axis].store(factor, std::memory_order_release);
  const int card = CardOfAxis(axis);
  const int channel = ChannelOfAxis(axis);
  const bool any = factor != 0;
  if (any) {
    WriteCardBits(card, CARD_REG_INT_CONFIG, Bit(INT_CONFIG_AXIS_EVENTS) | Bit(INT_CONFIG_ENABLE_HIGH), true);
  } else {
    WriteCardBits(card, CARD_REG_INT_CONFIG, Bit(INT_CONFIG_AXIS_EVENTS), false);
  }
  WriteAxisBits(axis, AXIS_REG_MODE, any ? Bit(AXIS_MODE_EVENT_ENABLE) : 0, Bit(AXIS_MODE_EVENT_ENABLE));
  const bool bit7 = ValueBit(factor, kEventBit7);
  if (channel == 1) WriteCardBits(card, CARD_REG_INT_CONFIG, Bit(INT_CONFIG_CHANNEL1_BIT7), bit7);
  if (channel == 2) WriteCardBits(card, CARD_REG_INT_CONFIG, Bit(INT_CONFIG_CHANNEL2_BIT7), bit7);
  // One axis at a time selects events: every other selection goes, and with it that axis's
  // factor and its hold on the functions the factor excludes.
  const int total = theCardSystem.GetAxisCount();
  for (int a = 1; a <= total; ++a) {
    WriteAxisBits(a, AXIS_REG_DONE_SOURCE, 0, DONE_SOURCE_EVENT_MASK);
    if (a == axis) continue;
    isrFactor_[a].store(0, std::memory_order_release);
    theCardSystem.Controller().SetModeBit(a, MODE_ISR_FACTOR, 0);
  }
  const uint32_t sources = (static_cast<uint32_t>(factor) << DONE_SOURCE_EVENT_SHIFT) & DONE_SOURCE_EVENT_MASK;
  if (sources != 0) WriteAxisBits(axis, AXIS_REG_DONE_SOURCE, sources, sources);
  return 0;
}

int CInterruptManager::GetFactor(int axis) const {
  return ValidAxis(axis) ? isrFactor_[axis].load(std::memory_order_acquire) : 0;
}

int CInterruptManager::SetRoutine(IsrRoutine routine) {
  routine_.store(routine, std::memory_order_release);
  return 0;
}

// --- Events -------------------------------------------------------------------------------------

int CInterruptManager::ReadStatus(int card, int* status) const {
  return Or(readStatus_, &CardReadInterruptStatus)(card, status);
}

int CInterruptManager::WriteStatus(int card, int status) const {
  return Or(writeStatus_, &CardWriteInterruptStatus)(card, status);
}

int CInterruptManager::GetEvent(int axis, int* out) const {
  if (!ValidAxis(axis) || out == nullptr) return -1;
  int status = 0;
  if (ReadStatus(CardOfAxis(axis), &status) != 0) status = 0;
  *out = DecodeEvent(static_cast<uint32_t>(status), ChannelOfAxis(axis));
  return 0;
}

int CInterruptManager::ClearEvents(int axis, int value) const {
  if (!ValidAxis(axis)) return -1;
  int status = 0;
  if (ReadStatus(CardOfAxis(axis), &status) != 0) status = 0;
  ClearSeenEvents(axis, value, static_cast<uint32_t>(status));
  return 0;
}

void CInterruptManager::ClearSeenEvents(int axis, int value, uint32_t seen) const {
  // The card keeps only the bits written as 1: ones everywhere but the seen bits to clear leave
  // an event raised after the read for the next pass instead of losing it.
  const uint32_t clear = seen & ~ClearedStatus(seen, ChannelOfAxis(axis), value);
  WriteStatus(CardOfAxis(axis), static_cast<int>(~clear));
}

void CInterruptManager::ClearAllEvents(SeenStatus& seen) const {
  const int total = theCardSystem.GetAxisCount();
  for (int axis = 1; axis <= total; ++axis) {
    const int card = CardOfAxis(axis);
    if (!ValidCard(card)) continue;
    if (!seen.read[card]) {
      int status = 0;
      if (ReadStatus(card, &status) != 0) status = 0;
      seen.status[card] = static_cast<uint32_t>(status);
      seen.read[card] = true;
    }
    ClearSeenEvents(axis, 0, seen.status[card]);
  }
}

void CInterruptManager::CallRoutine() const {
  // Loaded once per call: a routine replaced meanwhile takes effect at the next event.
  if (IsrRoutine routine = Routine()) routine();
}

// --- Wait and dispatch --------------------------------------------------------------------------

bool CInterruptManager::TicksFoldable(int dwellTicks) const {
  // A plugged-in step may want every tick; the defaults say when theirs would do nothing.
  if (dwellTicks != 0 || !MonitorMayFoldTicks()) return false;
  int (*lookaheadIdle)() = lookaheadIdle_.load(std::memory_order_acquire);
  const bool lookaheadBusy = lookaheadStep_.load(std::memory_order_acquire) != nullptr &&
                             (lookaheadIdle == nullptr || lookaheadIdle() != 1);
  int (*tangentIdle)() = tangentIdle_.load(std::memory_order_acquire);
  const bool tangentBusy = tangentStep_.load(std::memory_order_acquire) != nullptr &&
                           (tangentIdle == nullptr || tangentIdle() != 1);
  if (listStep_.load(std::memory_order_acquire) != nullptr || lookaheadBusy || tangentBusy ||
      periodicUpdate_.load(std::memory_order_acquire) != nullptr ||
      recorderTick_.load(std::memory_order_acquire) != nullptr)
    return false;
  return theCardSystem.Scheduler().ListIdle() && !theCardSystem.Hub().HasPeriodicWork() && WorkerStepsIdle();
}

void CInterruptManager::RunTimerTick(int dwellTicks) {
  CCardController& controller = theCardSystem.Controller();
  // A dwell holds back only the list and its planners; the services and the recorder's tick
  // keep their pace.
  if (dwellTicks > 0) {
    controller.CountDownDelay();
  } else {
    int (*listStep)() = Or(listStep_, &DefaultListStep);
    int (*lookahead)() = lookaheadStep_.load(std::memory_order_acquire);
    void (*tangent)() = tangentStep_.load(std::memory_order_acquire);
    // The tick's passes share what they ask of the driver's queue (each question a request).
    const CCardPassView view;
    for (int pass = 0; pass < kListPassesPerTick; ++pass) {
      listStep();
      if (lookahead != nullptr) {
        for (int step = 0; step < kLookaheadStepsPerPass && lookahead() == 0; ++step) {
        }
      }
      if (tangent != nullptr) tangent();
    }
  }
  Or(periodicUpdate_, &DefaultPeriodicUpdate)();
  Or(recorderTick_, &DefaultRecorderTick)();
}

int CInterruptManager::WaitAndDispatch() {
  CCardController& controller = theCardSystem.Controller();
  const int cards = theCardSystem.GetCardCount();
  const int dwellTicks = controller.GetDelayTicks();
  const platform::Handle event = Event();
  if (event == platform::kInvalidHandle) return -1;
  // While a tick would only be counted (and the recorder's tick taken), a clock may hand several
  // ticks in one return; the ones before the last then cost no pass each.
  uint32_t signals = 1;
  const platform::WaitResult waited = TicksFoldable(dwellTicks) ? platform::WaitForEventFolding(event, kWaitMs, &signals)
                                                                : platform::WaitForEvent(event, kWaitMs);
  switch (waited) {
    case platform::WaitResult::Signalled:
      break;
    case platform::WaitResult::TimedOut:
      return 0;
    default:
      return -1;
  }
  int status = 0;
  if (ReadStatus(1, &status) != 0) status = 0;
  const auto s = static_cast<uint32_t>(status);
  if ((s & ISR_STATUS_TIMER) != 0) RunTimerTick(dwellTicks);
  for (uint32_t folded = 1; folded < signals; ++folded) {
    Or(periodicUpdate_, &DefaultPeriodicUpdate)();
    Or(recorderTick_, &DefaultRecorderTick)();
    controller.CountTimerTick();
  }
  foldedTicks_.fetch_add(signals - 1, std::memory_order_acq_rel);
  // Only the events read here are cleared: the tick's work takes time, and an axis that stops
  // meanwhile keeps its event for the next pass's routine call.
  SeenStatus seen;
  seen.status[1] = s;
  seen.read[1] = true;
  if (HasAxisEvent(s)) {
    CallRoutine();
    ClearAllEvents(seen);
  } else if (cards > 1) {
    for (int card = 2; card <= cards && card <= kCards; ++card) {
      int other = 0;
      if (ReadStatus(card, &other) != 0) other = 0;
      seen.status[card] = static_cast<uint32_t>(other);
      seen.read[card] = true;
      if (HasAxisEvent(static_cast<uint32_t>(other))) CallRoutine();
    }
    ClearAllEvents(seen);
  }
  // Every signalled wait counts, whatever caused it; collapsed interrupts count once.
  controller.CountTimerTick();
  return 0;
}

// --- Seams --------------------------------------------------------------------------------------

void CInterruptManager::SetStatusPort(const InterruptStatusPort& port) {
  readStatus_.store(port.read, std::memory_order_release);
  writeStatus_.store(port.write, std::memory_order_release);
}

void CInterruptManager::SetTimerTickSteps(const TimerTickSteps& steps) {
  listStep_.store(steps.listStep, std::memory_order_release);
  lookaheadStep_.store(steps.lookaheadStep, std::memory_order_release);
  lookaheadIdle_.store(steps.lookaheadIdle, std::memory_order_release);
  tangentStep_.store(steps.tangentStep, std::memory_order_release);
  tangentIdle_.store(steps.tangentIdle, std::memory_order_release);
  periodicUpdate_.store(steps.periodicUpdate, std::memory_order_release);
  recorderTick_.store(steps.recorderTick, std::memory_order_release);
}

TimerTickSteps CInterruptManager::TimerSteps() const {
  TimerTickSteps steps;
  steps.listStep = listStep_.load(std::memory_order_acquire);
  steps.lookaheadStep = lookaheadStep_.load(std::memory_order_acquire);
  steps.lookaheadIdle = lookaheadIdle_.load(std::memory_order_acquire);
  steps.tangentStep = tangentStep_.load(std::memory_order_acquire);
  steps.tangentIdle = tangentIdle_.load(std::memory_order_acquire);
  steps.periodicUpdate = periodicUpdate_.load(std::memory_order_acquire);
  steps.recorderTick = recorderTick_.load(std::memory_order_acquire);
  return steps;
}

// --- Hub and start-up -----------------------------------------------------------------------------

InterruptService InterruptManagerService() {
  InterruptService service;
  service.setRoutine = ServiceSetRoutine;
  service.setFactor = ServiceSetFactor;
  service.enableCard = ServiceEnableCard;
  return service;
}

void EnableInterruptsHook(int card, int on) { theInterruptManager.Enable(card, on); }

void CloseInterruptEventHook() { theInterruptManager.CloseEvent(); }
