// Board detection and start-up.
#include "api/startup.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "api/export_frame.h"
#include "api/interrupt_manager.h"
#include "api/monitor_thread.h"
#include "api/versions.h"
#include "card/card_register_set.h"
#include "card/card_system.h"
#include "card/config_file.h"
#include "card/device_layer.h"
#include "card/error_record.h"
#include "card/error_recorder.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

// The card-number switch: bits 26-28 of CARD_REG_SFR_INPUTS; the number is 8 minus the field.
constexpr uint32_t kSwitchFieldMask = 0x7;
constexpr int kSwitchBase = 8;

// Start values of the card registers.
constexpr int32_t kSignalConfigStart = static_cast<int32_t>(0xFFFFFFFFu);
constexpr int32_t kWatchdogTimeStart = 33300000;
constexpr int32_t kOutputsStart = static_cast<int32_t>(0xFFFFFFFFu);  // every output off
constexpr int kPwmPeriodStart = 33300;
constexpr int kPwmHighStart = 3300;
// The axis registers start-up clears (the latch and status registers are not written).
constexpr int kClearedAxisRegisters[] = {
    AXIS_REG_PULSES, AXIS_REG_START_SPEED, AXIS_REG_DRIVE_SPEED, AXIS_REG_ACCEL,     AXIS_REG_DECEL,
    AXIS_REG_6,      AXIS_REG_RANGE,       AXIS_REG_COMPARE1,    AXIS_REG_COMPARE2,  AXIS_REG_POSITION,
    AXIS_REG_SPEED,  AXIS_REG_12,          AXIS_REG_ENCODER,     AXIS_REG_DONE_SOURCE, AXIS_REG_POSERR_LIMIT};

// Written only by auto_set and init_board under theStartupLock; atomic so that StartupState can
// read it without waiting for a running start-up.
constinit std::atomic<uint8_t> theStartupState{STARTUP_NONE};
// What the first init_board that ran its start-up returned; every later call returns it.
constinit std::atomic<int> theInitBoardResult{kRefused};
// One start-up call at a time: a second caller waits and then sees the first one's outcome.
constinit std::mutex theStartupLock;
// The interrupt manager's hooks are the library's own; the planner parts add theirs.
constinit BoardServiceHooks theBoardHooks{.enableInterrupts = EnableInterruptsHook,
                                          .closeInterruptEvent = CloseInterruptEventHook};

int CardNumberOfDevice(int device) {
  int sfr = 0;  // a failed read counts as 0, which gives number 8
  DrvReadRegister(device, CARD_REG_SFR_INPUTS, &sfr);
  // Field 7 gives number 1 and field 5 gives number 3. The result lies in 1..8, so it can exceed
  // kMaxCards and the caller has to check it.
  return kSwitchBase - static_cast<int>((static_cast<uint32_t>(sfr) >> SFR_SWITCH_SHIFT) & kSwitchFieldMask);
}

// Needs the card entries filled and their numbers proven to run 1..cards, so DetectCards calls it
// after CheckCardNumbers.
void FillAxisMap(int cards) {
  for (int card = 1; card <= cards; ++card) {
    const int device = theCardSystem.CardEntry(card)->GetDeviceIndex();
    for (int channel = 1; channel <= kChannelsPerCard; ++channel) {
      // Logical axes follow the card numbers, physical axes the driver's device order. With four
      // channels per card, channel 3 of card 2 found as device 1 is logical axis 7 and physical
      // axis 3.
      const int logical = kChannelsPerCard * (card - 1) + channel;
      AxisMapEntry* entry = theCardSystem.AxisEntry(logical);
      entry->SetPhysicalAxis(static_cast<int8_t>(kChannelsPerCard * (device - 1) + channel));
      entry->SetLogicalAxis(static_cast<int8_t>(logical));
      entry->SetChannel(static_cast<int8_t>(channel));
      entry->SetDeviceIndex(static_cast<int8_t>(device));
      entry->SetCardNumber(static_cast<int8_t>(card));
    }
  }
}

// Detects again, checks versions, then sets registers and starts the services. A failed detection
// or version check returns before any start value is written. Passing false leaves the axis count
// that auto_set stored as it is.
int RunInitBoard() {
  int axes = 0;
  const int cards = DetectCards(INIT_BOARD, false, &axes);
  if (cards <= 0) return cards;
  if (const int32_t mismatch = FirstVersionMismatch(cards)) return Refuse(INIT_BOARD, mismatch);
  InitCardRegisters();
  StartBoardServices();
  return cards;
}

}  // namespace

uint8_t StartupState() { return theStartupState.load(std::memory_order_acquire); }

// Replaces the whole set, including the two interrupt hooks installed by default. An owner adding
// one hook has to start from a copy of BoardHooks() or the others are lost.
void SetBoardServiceHooks(const BoardServiceHooks& hooks) { theBoardHooks = hooks; }

const BoardServiceHooks& BoardHooks() { return theBoardHooks; }

// Works on a sorted copy, since the device order of the cards is arbitrary. Numbers 3, 1, 2 pass;
// 2, 3 fail at the start; a duplicate such as 1, 2, 2 is reported as a gap, because 2 is not 2 +
// 1.
int32_t CheckCardNumbers(const int* numbers, int n) {
  if (n == 1) return numbers[0] == 1 ? 0 : ERR_CARD_NUMBER_NOT_ONE;
  if (n < 1 || n > kMaxCards) return ERR_CARD_NUMBERS_START;  // detection never gives such a count
  int sorted[kMaxCards] = {};
  std::copy(numbers, numbers + n, sorted);
  std::sort(sorted, sorted + n);
  if (sorted[0] != 1) return ERR_CARD_NUMBERS_START;
  for (int i = 1; i < n; ++i) {
    if (sorted[i] != sorted[i - 1] + 1) return ERR_CARD_NUMBERS_GAP;
  }
  return 0;
}

// Fills the card map device by device and the axis map only once every card has passed. A refusal
// on the way leaves *totalAxes at 0, but the card count and the entries written so far stay.
int DetectCards(uint32_t code, bool storeAxisCount, int* totalAxes) {
  *totalAxes = 0;
  // Only the low byte counts, read as signed: 0xFF becomes -1.
  const auto n = static_cast<int8_t>(DrvGetCardCount() & 0xFF);
  if (n == 0) {
    RaiseError(code, ERR_NO_CARD);
    return 0;
  }
  // -1 is the driver's failure (or a failed request); any other negative byte is no better.
  if (n < 0) return Refuse(code, ERR_DEVICE);
  if (n > kMaxCards) return Refuse(code, ERR_TOO_MANY_CARDS);
  // Set before the loop because the card entries refuse a number above this count.
  theCardSystem.SetCardCount(n);
  int numbers[kMaxCards] = {};
  int total = 0;
  for (int device = 1; device <= n; ++device) {
    const int number = CardNumberOfDevice(device);
    // Checked before the number selects a card map entry, as the switch can give up to 8.
    if (number > kMaxCards) return Refuse(code, ERR_CARD_NUMBER_HIGH);
    numbers[device - 1] = number;
    CardMapEntry* card = theCardSystem.CardEntry(number);
    card->SetCardNumber(static_cast<int8_t>(number));  // refused when above n
    card->SetDeviceIndex(static_cast<int8_t>(device));
    const int channels = TestCardChannels(device);
    if (channels == 0) return Refuse(code, ERR_CARD_NO_CHANNEL);
    if (channels != kChannelsPerCard) return Refuse(code, ERR_CARD_CHANNELS);
    card->SetAxisCount(static_cast<int8_t>(channels));
    total += channels;
  }
  // Catches what the loop lets through, such as a number above n: two cards numbered 1 and 3 end
  // here as a gap.
  if (const int32_t numbering = CheckCardNumbers(numbers, n)) return Refuse(AUTO_SET, numbering);
  if (storeAxisCount) theCardSystem.SetAxisCount(static_cast<int8_t>(total));
  FillAxisMap(n);
  *totalAxes = total;
  return n;
}

void InitCardRegisters() {
  CCommandEngine& engine = theCardSystem.Engine();
  const int cards = DetectCardCount();
  for (int card = 1; card <= cards; ++card) {
    CCardRegisterSet start;
    start.Set(CARD_INDEX_CONTROL, 0);
    start.Set(CARD_INDEX_SIGNAL_CONFIG, kSignalConfigStart);
    start.Set(CARD_INDEX_WATCHDOG_TIME, kWatchdogTimeStart);
    start.Set(CARD_INDEX_INT_CONFIG, 0);
    engine.WriteCardSet(card, start);
    // The outputs have a set of their own so that lastOutStatus 1 can leave them out of the start
    // values.
    if (theSystemSettings.lastOutStatus != 1) {
      CCardRegisterSet outputs;
      outputs.Set(CARD_INDEX_OUTPUTS, kOutputsStart);
      engine.WriteCardSet(card, outputs);
    }
    CardWriteRegister(card, CARD_REG_PWM_PERIOD, kPwmPeriodStart);
    CardWriteRegister(card, CARD_REG_PWM_HIGH, kPwmHighStart);
  }
  const int axes = DetectTotalAxisCount();  // runs every card's channel self-test once more
  for (int axis = 1; axis <= axes; ++axis) {
    // The library's position table restarts at 0 together with the position and encoder registers
    // cleared below.
    theCardSystem.PositionTable().SetPosition(axis, 0.0, 1.0);
    CAxisRegisterSet start;
    for (const int offset : kClearedAxisRegisters) start.Set(AxisRegisterIndexOf(offset), 0);
    // The mode register is not in the cleared list; it gets its own start value, and the whole set
    // then goes out in one call.
    start.Set(AxisRegisterIndexOf(AXIS_REG_MODE), AXIS_MODE_INITIAL);
    engine.WriteAxisSet(axis, start);
  }
}

void StartBoardServices() {
  CCardController& controller = theCardSystem.Controller();
  CardClearFifo();
  DrvSetParameter(DRV_PARAM_SPEED_MULTIPLE, kDriverSpeedMultipleOne);
  DrvSetParameter(DRV_PARAM_FIFO_LENGTH, theSystemSettings.setFifoLen);
  // Interrupt status is cleared on every card before card 1's timer is set and its interrupts are
  // enabled.
  for (int card = 1; card <= theCardSystem.GetCardCount(); ++card) CardWriteInterruptStatus(card, 0);
  controller.WriteCardRegister(1, CARD_REG_CMD_COUNTER, 0);
  theCardSystem.Engine().EnableCardFifo(1);
  controller.SetReady(1);
  CardSetTimerPeriod(1, kTimerPeriodClocks);
  // Hooks are optional, so each is tested first. This one creates the event the worker thread
  // needs, so it must run before StartMonitorThread.
  if (theBoardHooks.enableInterrupts) theBoardHooks.enableInterrupts(1, 1);
  if (theBoardHooks.plannerDefaults) theBoardHooks.plannerDefaults();
  CardListControl(LIST_CTRL_RESET);
  // Last, so that the thread finds its event and the planner state in place from its first pass.
  StartMonitorThread();
}

// --- Exports --------------------------------------------------------------------------------

extern "C" {

int auto_set(void) {
  return Guarded(kRefused, [] {
    std::lock_guard lock(theStartupLock);
    // A repeated call detects nothing and answers with the stored axis count.
    if (theStartupState.load(std::memory_order_acquire) != STARTUP_NONE) return int{theCardSystem.GetAxisCount()};
    // Advanced before detection, so a failed attempt also counts as begun: auto_set will not
    // detect again, while init_board may still run and detect for itself.
    theStartupState.store(STARTUP_AUTO_SET, std::memory_order_release);
    SetupErrorRecord();
    int axes = 0;
    const int cards = DetectCards(AUTO_SET, true, &axes);
    // Success returns the number of axes, not of cards; 0 or a negative result is passed on.
    return cards > 0 ? axes : cards;
  });
}

int init_board(void) {
  return Guarded(kRefused, [] {
    std::lock_guard lock(theStartupLock);
    switch (theStartupState.load(std::memory_order_acquire)) {
      // The state stays at STARTUP_NONE, so the caller can still run auto_set and then init_board.
      case STARTUP_NONE:
        SetupErrorRecord();
        return Refuse(INIT_BOARD, ERR_NO_AUTO_SET);
      case STARTUP_AUTO_SET:
        break;
      default:
        // A start-up that failed is never reported as success later.
        return theInitBoardResult.load(std::memory_order_acquire);
    }
    // Start-up runs once. Should RunInitBoard leave by an exception, the stored result is still
    // kRefused, and later calls return that.
    theStartupState.store(STARTUP_INIT_BOARD, std::memory_order_release);
    const int result = RunInitBoard();
    theInitBoardResult.store(result, std::memory_order_release);
    return result;
  });
}

int get_max_axe(void) { return theCardSystem.GetAxisCount(); }

int get_board_num(void) { return theCardSystem.GetCardCount(); }

int get_axe(int board) {
  return Guarded(kRefused, [board] {
    // int{...} gives both returns the same type, which the lambda's deduced return type requires.
    if (board >= 1 && board <= theCardSystem.GetCardCount()) return int{theCardSystem.CardEntry(board)->GetAxisCount()};
    return Refuse(GET_AXE, ERR_CARD, {board});
  });
}

}  // extern "C"
