// The interrupt manager: the event the kernel driver signals on every card interrupt, the card's
// interrupt enables and timer, the per-axis interrupt factors, the program's interrupt routine,
// and the worker thread's wait for the event with its dispatch.
//
// Every field is an atomic: the program's threads set them (through the feature hub) while the
// worker thread reads them on every pass. The object is constant-initialised and trivially
// destroyed, so the unload reaches it whatever the order of the library's other globals.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/feature_services.h"
#include "platform/handle_table.h"

// Card interrupt status word.
inline constexpr uint32_t ISR_STATUS_TIMER = 1u << 0;
inline constexpr int ISR_STATUS_SHARED_BIT = 29;  // an event of every channel

// CARD_REG_INT_CONFIG bits.
inline constexpr int INT_CONFIG_AXIS_EVENTS = 5;   // axis interrupts of the card
inline constexpr int INT_CONFIG_ENABLE_LOW = 6;    // set with bit 7 by Enable
inline constexpr int INT_CONFIG_ENABLE_HIGH = 7;
inline constexpr int INT_CONFIG_CHANNEL2_BIT7 = 11;  // factor bit 7 of channel 2
inline constexpr int INT_CONFIG_CHANNEL1_BIT7 = 12;  // factor bit 7 of channel 1
// CARD_REG_CONTROL bit: card interrupts on.
inline constexpr int CONTROL_INTERRUPTS = 10;
// AXIS_REG_MODE bit: the axis raises its selected event.
inline constexpr int AXIS_MODE_EVENT_ENABLE = 20;
// AXIS_REG_DONE_SOURCE bits 9-15: the event sources selected by factor bits 0-6.
inline constexpr int DONE_SOURCE_EVENT_SHIFT = 9;
inline constexpr uint32_t DONE_SOURCE_EVENT_MASK = 0x7Fu << DONE_SOURCE_EVENT_SHIFT;

// How the manager reaches the cards' interrupt status words: the device layer by default; tests
// put a scripted card in its place. Both answer 0, or -1 for a failed request.
struct InterruptStatusPort {
  int (*read)(int card, int* status) = nullptr;
  int (*write)(int card, int status) = nullptr;
};

// What the worker does on a timer interrupt, each plugged in by the part that owns it (a missing
// one does nothing). The defaults are the scheduler's list step, the hub's periodic pass and the
// recorder's tick; the lookahead planner and the tangential follower plug in their steps.
struct TimerTickSteps {
  int (*listStep)() = nullptr;
  int (*lookaheadStep)() = nullptr;  // non-zero: no more lookahead steps in this list pass
  void (*tangentStep)() = nullptr;
  int (*periodicUpdate)() = nullptr;
  int (*recorderTick)() = nullptr;
  int (*lookaheadIdle)() = nullptr;  // 1: lookaheadStep has nothing to do until a call changes that
  int (*tangentIdle)() = nullptr;  // 1: tangentStep has nothing to do until a list step changes that
};

class CInterruptManager {
 public:
  static constexpr int kAxes = 16;
  static constexpr int kCards = 4;
  static constexpr int kChannels = 4;
  // The wait for the event, and the list work of one timer interrupt.
  static constexpr uint32_t kWaitMs = 5;
  static constexpr int kListPassesPerTick = 30;
  static constexpr int kLookaheadStepsPerPass = 5;

  constexpr CInterruptManager() = default;
  CInterruptManager(const CInterruptManager&) = delete;
  CInterruptManager& operator=(const CInterruptManager&) = delete;

  // on 1: creates the event (once; later calls keep it) and registers it with the driver; then
  // CARD_REG_INT_CONFIG bits 6-7 (on: both set; else bit 6 cleared) written twice and
  // CARD_REG_CONTROL bit 10 set or cleared. 0; -1 for a card outside 1..4.
  int Enable(int card, int on);
  // Unregisters nothing (the driver is closed next): forgets the event and closes its handle.
  void CloseEvent();
  // The card's timer interrupt every period card clocks: the driver's answer (0, -1).
  int SetTimerPeriod(int card, int period);
  // Stored; CARD_REG_INT_CONFIG bit 5 set (on 1) or cleared. 0; -1 for a card outside 1..4.
  int EnableCard(int card, int on);
  int GetCardEnable(int card) const;
  // Stored, and the card's event selection programmed for the axis. 0; -1 for a bad axis.
  int SetFactor(int axis, int factor);
  // The factor last set; 0 for a bad axis.
  int GetFactor(int axis) const;
  // Stored without a check; null stops the calls. 0.
  int SetRoutine(IsrRoutine routine);
  IsrRoutine Routine() const { return routine_.load(std::memory_order_acquire); }
  // The axis's event byte from its card's status (0 when the read fails). 0; -1 (nothing
  // written) for a bad axis or a null out.
  int GetEvent(int axis, int* out) const;
  // The axis's event bits cleared where value has 0, written back. 0; -1 for a bad axis.
  int ClearEvents(int axis, int value) const;

  // One wait of up to kWaitMs for the event and its dispatch (worker thread): 0; -1 when there
  // is no event to wait for or the wait failed at once.
  int WaitAndDispatch();
  platform::Handle Event() const { return event_.load(std::memory_order_acquire); }
  // Ticks taken together with another by the waits since the last call (each is a pass the
  // worker did not need to make).
  uint32_t TakeFoldedTicks() { return foldedTicks_.exchange(0, std::memory_order_acq_rel); }

  // The event byte of a channel (1..4) in a status word, and the status with a channel's event
  // bits cleared where value has 0 (the card's bit layout, no card access).
  static int DecodeEvent(uint32_t status, int channel);
  static uint32_t ClearedStatus(uint32_t status, int channel, int value);
  // 1 when a status word holds an axis event: any bit but the timer's.
  static bool HasAxisEvent(uint32_t status) { return (status & ~ISR_STATUS_TIMER) != 0; }

  // The seams above; a missing entry falls back to the default.
  void SetStatusPort(const InterruptStatusPort& port);
  void SetTimerTickSteps(const TimerTickSteps& steps);
  TimerTickSteps TimerSteps() const;

 private:
  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  static bool ValidCard(int card) { return card >= 1 && card <= kCards; }
  int ReadStatus(int card, int* status) const;
  int WriteStatus(int card, int status) const;
  void RunTimerTick(int dwellTicks);
  // Nothing but counting would happen on the next ticks (see WaitAndDispatch).
  bool TicksFoldable(int dwellTicks) const;
  void CallRoutine() const;
  // The status words a pass has read, by card; a card not read yet is read when it is cleared.
  struct SeenStatus {
    uint32_t status[kCards + 1] = {};
    bool read[kCards + 1] = {};
  };
  // Clears, on the card, the axis's event bits that were set in seen (where value has 0).
  void ClearSeenEvents(int axis, int value, uint32_t seen) const;
  void ClearAllEvents(SeenStatus& seen) const;

  std::atomic<int32_t> isrFactor_[kAxes + 1] = {};
  std::atomic<int32_t> isrEnable_[kCards + 1] = {};
  std::atomic<IsrRoutine> routine_{nullptr};
  std::atomic<platform::Handle> event_{platform::kInvalidHandle};
  std::atomic<int (*)(int, int*)> readStatus_{nullptr};
  std::atomic<int (*)(int, int)> writeStatus_{nullptr};
  std::atomic<int (*)()> listStep_{nullptr};
  std::atomic<int (*)()> lookaheadStep_{nullptr};
  std::atomic<int (*)()> lookaheadIdle_{nullptr};
  std::atomic<void (*)()> tangentStep_{nullptr};
  std::atomic<int (*)()> tangentIdle_{nullptr};
  std::atomic<int (*)()> periodicUpdate_{nullptr};
  std::atomic<int (*)()> recorderTick_{nullptr};
  std::atomic<uint32_t> foldedTicks_{0};
};

// The library's one interrupt manager.
extern CInterruptManager theInterruptManager;

// The manager's entries of the feature hub's interrupt slot, and the start-up and unload hooks.
InterruptService InterruptManagerService();
void EnableInterruptsHook(int card, int on);
void CloseInterruptEventHook();
