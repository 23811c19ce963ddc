// The card controller: mode and state words, the interlock table, motion preconditions, queries.
#include "card/card_controller.h"

#include <cmath>
#include <new>

#include "api/command_node.h"
#include "api/command_scheduler.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/error_record.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

// Also applied to axis numbers, for the words that hold one bit per axis (startingAxes_,
// moveEncoderStartValid_).
constexpr uint32_t M(int bit) { return BitOf(bit); }

// One row of the interlock: the function's own mode bit (0: none), the bits that refuse a take,
// and the bits that refuse it only together with MODE_LIST.
struct InterlockRule {
  uint32_t code;
  // Set by a take and cleared by a release. A rule with 0 here only tests and leaves the mode word
  // as it is.
  uint32_t own;
  uint32_t conflicts;
  uint32_t conflictsInList;
  bool takesWithType2;    // type 2 takes like type 1
  bool testedEveryType;   // every type tests, none takes or releases
  bool releaseDoesNothing;
};

// Each code has one row, and CheckModeInterlock works from it alone. MOVE_CHECK_VELOCITY has no
// own bit, so passing it marks nothing; MODE_VELOCITY is set later by ReportMove. Conflicts are
// not mirrored automatically: a new pair that must exclude each other needs its bit in both rows.
constexpr InterlockRule kInterlock[] = {
    {ENABLE_PWM, M(MODE_PWM), M(MODE_GEAR) | M(MODE_HANDWHEEL) | M(MODE_ISR_FACTOR) | M(MODE_LIST), 0,
     false, false, false},
    {ENABLE_INPUT_MODE, M(MODE_INPUT), M(MODE_GEAR) | M(MODE_HANDWHEEL) | M(MODE_ISR_FACTOR) | M(MODE_LIST), 0,
     false, false, false},
    {MOVE_CHECK_HOMING, M(MODE_HOMING),
     M(MODE_INPUT) | M(MODE_GEAR) | M(MODE_HANDWHEEL) | M(MODE_LIST) | M(MODE_PWM), 0, false, false, false},
    {MOVE_CHECK_VELOCITY, 0, M(MODE_INPUT) | M(MODE_GEAR) | M(MODE_HANDWHEEL) | M(MODE_LIST) | M(MODE_PWM), 0,
     false, false, false},
    {CHANGE_POS, M(MODE_CHANGE_POS),
     M(MODE_HOMING) | M(MODE_GEAR) | M(MODE_HANDWHEEL) | M(MODE_ISR_FACTOR) | M(MODE_LIST) | M(MODE_VELOCITY), 0,
     false, false, false},
    {ENABLE_GEAR, M(MODE_GEAR),
     M(MODE_INPUT) | M(MODE_HANDWHEEL) | M(MODE_POSERR_LIMIT) | M(MODE_LOCK_ENC) | M(MODE_ISR_FACTOR) | M(MODE_LIST),
     0, false, false, false},
    {ENABLE_HANDWHEEL, M(MODE_HANDWHEEL),
     M(MODE_INPUT) | M(MODE_GEAR) | M(MODE_POSERR_LIMIT) | M(MODE_LOCK_ENC) | M(MODE_ISR_FACTOR) | M(MODE_LIST),
     0, false, false, false},
    {ENABLE_POSERR_LIMIT, M(MODE_POSERR_LIMIT), M(MODE_GEAR) | M(MODE_HANDWHEEL), 0, false, false, false},
    {ENABLE_LOCK_ENC, M(MODE_LOCK_ENC), M(MODE_GEAR) | M(MODE_HANDWHEEL), 0, true, false, false},
    {SET_ISR_FACTOR, M(MODE_ISR_FACTOR), M(MODE_INPUT) | M(MODE_CHANGE_POS) | M(MODE_GEAR) | M(MODE_HANDWHEEL), 0,
     false, false, false},
    {SET_TAN_FLAG, 0, M(MODE_GEAR) | M(MODE_HANDWHEEL), 0, false, false, true},
    {MOVE_CHECK_POINT, 0, M(MODE_GEAR) | M(MODE_HANDWHEEL) | M(MODE_PWM),
     M(MODE_INPUT) | M(MODE_CHANGE_POS) | M(MODE_ISR_FACTOR), false, true, false},
};

const InterlockRule* FindRule(uint32_t code) {
  for (const InterlockRule& rule : kInterlock) {
    if (rule.code == code) return &rule;
  }
  return nullptr;
}

// MOVE_CHECK_POINT shows the two sets: MODE_INPUT alone lets the move pass, MODE_INPUT together
// with MODE_LIST refuses it, and MODE_GEAR refuses it with or without a list.
bool Conflicts(const InterlockRule& rule, uint32_t word) {
  if ((word & rule.conflicts) != 0) return true;
  return (word & M(MODE_LIST)) != 0 && (word & rule.conflictsInList) != 0;
}

// Replaces the bits of clear by those of set in one atomic step.
void UpdateBits(std::atomic<uint32_t>& word, uint32_t clear, uint32_t set) {
  // A failed exchange reloads w, so the new word is worked out again from the latest value and a
  // bit changed by another thread meanwhile is kept. The relaxed first load is only a starting
  // guess.
  uint32_t w = word.load(std::memory_order_relaxed);
  while (!word.compare_exchange_weak(w, (w & ~clear) | set, std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
}

}  // namespace

CCardController::~CCardController() = default;

// Until a query is set, ServiceActive answers false and no axis is held back by a service.
void CCardController::SetServiceQuery(int (*isAxisServiceActive)(int axis)) {
  isAxisServiceActive_.store(isAxisServiceActive, std::memory_order_release);
}

// --- State and flags ------------------------------------------------------------------------

int CCardController::SetReady(int v) {
  if (v != 0 && v != 1) return -1;
  ready_.store(static_cast<uint8_t>(v), std::memory_order_release);
  return 0;
}

int CCardController::IsReady() const { return ready_.load(std::memory_order_acquire); }

// Only 1 sets and only 0 clears; any other value of on, like an invalid bit, leaves the word
// unchanged.
void CCardController::ChangeBit(std::atomic<uint32_t>& word, int bit, int on) {
  if (!ValidBit(bit)) return;
  if (on == 1) {
    word.fetch_or(BitOf(bit), std::memory_order_acq_rel);
  } else if (on == 0) {
    word.fetch_and(~BitOf(bit), std::memory_order_acq_rel);
  }
}

void CCardController::SetStatusBit(int axis, int bit, int on) {
  if (ValidAxis(axis)) ChangeBit(statusWord_[axis], bit, on);
}

void CCardController::SetModeBit(int axis, int bit, int on) {
  if (ValidAxis(axis)) ChangeBit(modeWord_[axis], bit, on);
}

// Returns 1 only to the caller whose exchange removed the stop bits, so of two threads ending the
// same stop one gets 1 and the other 0. FinishAxisStop relies on this to do the clean-up after a
// stop once.
int CCardController::EndStopState(int axis) {
  if (!ValidAxis(axis)) return 0;
  constexpr uint32_t kStopBits = M(STATE_SUDDEN_STOP) | M(STATE_DECEL_STOP);
  constexpr uint32_t kEnded = kStopBits | M(STATE_PAUSED) | M(STATE_POINT_MOVE);
  std::atomic<uint32_t>& word = statusWord_[axis];
  uint32_t w = word.load(std::memory_order_acquire);
  // The stop bits are looked at again after every failed exchange. Once they are gone the loop
  // leaves the word alone, so the pause or point-move bit of a move started since then survives.
  while ((w & kStopBits) != 0) {
    if (word.compare_exchange_weak(w, w & ~kEnded, std::memory_order_acq_rel, std::memory_order_acquire)) return 1;
  }
  return 0;
}

void CCardController::SetListFlag(int card, int bit, int on) {
  if (ValidCard(card)) ChangeBit(listFlags_[card], bit, on);
}

void CCardController::SetListStopFlag(int card, int bit, int on) {
  if (ValidCard(card)) ChangeBit(listStopFlags_[card], bit, on);
}

namespace {

int CopyWord(const std::atomic<uint32_t>& word, int* out) {
  *out = static_cast<int>(word.load(std::memory_order_acquire));
  return 0;
}

}  // namespace

// On -1 *out is not written, so a caller that starts with 0 sees a word with no bits set.
int CCardController::GetModeWord(int axis, int* out) const {
  return ValidAxis(axis) && out != nullptr ? CopyWord(modeWord_[axis], out) : -1;
}

int CCardController::GetStatusWord(int axis, int* out) const {
  return ValidAxis(axis) && out != nullptr ? CopyWord(statusWord_[axis], out) : -1;
}

int CCardController::GetListFlags(int card, int* out) const {
  return ValidCard(card) && out != nullptr ? CopyWord(listFlags_[card], out) : -1;
}

int CCardController::GetListStopFlags(int card, int* out) const {
  return ValidCard(card) && out != nullptr ? CopyWord(listStopFlags_[card], out) : -1;
}

int CCardController::IsListAxis(int axis) const {
  if (!ValidAxis(axis)) return 0;
  return (modeWord_[axis].load(std::memory_order_acquire) & M(MODE_LIST)) != 0 ? 1 : 0;
}

// Clears the marks of a list run on card 1: the axes' bits first, then the open flag, then the
// card's run and stop flags.
void CCardController::ClearListRunMarks() {
  for (int axis = 1; axis <= kListAxes; ++axis) {
    // The list's pause ends with the list: no mark of it may hold the axis afterwards.
    if (IsListAxis(axis) == 1) SetStatusBit(axis, STATE_PAUSED, 0);
    // This comes after the pause test because IsListAxis reads the same MODE_LIST bit. Cleared
    // first, it would leave STATE_PAUSED standing and CheckMoveAllowed would go on refusing the
    // axis as busy.
    modeWord_[axis].fetch_and(~(M(MODE_HOMING) | M(MODE_LIST)), std::memory_order_acq_rel);
  }
  SetListOpen(0);
  listFlags_[1].fetch_and(~(M(LIST_FLAG_RUNNING) | M(LIST_FLAG_ISR_ENABLED)), std::memory_order_acq_rel);
  listStopFlags_[1].fetch_and(~(M(LIST_STOP_SUDDEN) | M(LIST_STOP_DECEL) | M(LIST_STOP_PAUSED)),
                              std::memory_order_acq_rel);
}

int CCardController::SetListOpen(int flag) {
  listOpen_.store(flag != 0 ? 1 : 0, std::memory_order_release);
  return 0;
}

int CCardController::IsListOpen() const { return listOpen_.load(std::memory_order_acquire); }

void CCardController::SetDelayTicks(int ticks) { delayTicks_.store(ticks, std::memory_order_release); }

int CCardController::GetDelayTicks() const { return delayTicks_.load(std::memory_order_acquire); }

// Takes one tick off and returns what is left: 3 gives 2, 1 gives 0, and 0 or a negative count
// gives 0 with nothing stored.
int CCardController::CountDownDelay() {
  int32_t t = delayTicks_.load(std::memory_order_acquire);
  // A failed exchange loads the current count into t, so a delay set by another thread meanwhile
  // is counted down from its new value rather than overwritten.
  while (t > 0 && !delayTicks_.compare_exchange_weak(t, t - 1, std::memory_order_acq_rel)) {
  }
  return t > 0 ? t - 1 : 0;
}

int CCardController::SetMoveDistance(int axis, int32_t pulses) {
  if (!ValidAxis(axis)) return -1;
  moveDistance_[axis].store(pulses, std::memory_order_release);
  return 0;
}

int CCardController::GetMoveDistance(int axis, int* out) const {
  if (!ValidAxis(axis) || out == nullptr) return -1;
  *out = moveDistance_[axis].load(std::memory_order_acquire);
  return 0;
}

// With valid false the count is still stored, but the pending mark is withdrawn, so a following
// TakeMoveEncoderStart answers false.
void CCardController::SetMoveEncoderStart(int axis, int32_t counts, bool valid) {
  if (!ValidAxis(axis)) return;
  moveEncoderStart_[axis].store(counts, std::memory_order_release);
  if (valid) {
    moveEncoderStartValid_.fetch_or(M(axis), std::memory_order_acq_rel);
  } else {
    moveEncoderStartValid_.fetch_and(~M(axis), std::memory_order_acq_rel);
  }
}

// Taking clears the axis's mark in the same step that reads it, so one recorded start is handed
// out once. *counts is written even when the answer is false and must then be ignored;
// MoveEncoderStartPending looks without taking.
bool CCardController::TakeMoveEncoderStart(int axis, int32_t* counts) {
  if (!ValidAxis(axis) || counts == nullptr) return false;
  *counts = moveEncoderStart_[axis].load(std::memory_order_acquire);
  return (moveEncoderStartValid_.fetch_and(~M(axis), std::memory_order_acq_rel) & M(axis)) != 0;
}

bool CCardController::MoveEncoderStartPending(int axis) const {
  return ValidAxis(axis) && (moveEncoderStartValid_.load(std::memory_order_acquire) & M(axis)) != 0;
}

int CCardController::SetSoftLimitState(int axis, int state) {
  if (!ValidAxis(axis)) return -1;
  const uint32_t both = M(STATE_SOFTLIMIT_POS) | M(STATE_SOFTLIMIT_NEG);
  // 1 sets the positive bit and -1 the negative one; any other state sets neither, which clears
  // the soft limit.
  const uint32_t set = state == 1 ? M(STATE_SOFTLIMIT_POS) : state == -1 ? M(STATE_SOFTLIMIT_NEG) : 0;
  // Both bits change in one exchange, so a reader never sees the old and the new direction set
  // together while the limit changes sides.
  UpdateBits(statusWord_[axis], both, set);
  return 0;
}

int CCardController::GetSoftLimitState(int axis) {
  if (!ValidAxis(axis)) return 0;
  const uint32_t w = statusWord_[axis].load(std::memory_order_acquire);
  const bool pos = (w & M(STATE_SOFTLIMIT_POS)) != 0;
  const bool neg = (w & M(STATE_SOFTLIMIT_NEG)) != 0;
  // The two bits can also be changed singly through SetStatusBit. Both set reads as 0, the same as
  // neither.
  const int state = pos == neg ? 0 : pos ? 1 : -1;
  softLimitState_[axis].store(state, std::memory_order_release);
  return state;
}

int CCardController::SetPosErrLimit(int axis, int32_t pulses) {
  if (!ValidAxis(axis)) return -1;
  posErrLimit_[axis].store(pulses, std::memory_order_release);
  return 0;
}

int CCardController::GetPosErrLimit(int axis) const {
  return ValidAxis(axis) ? posErrLimit_[axis].load(std::memory_order_acquire) : 0;
}

void CCardController::CountTimerTick() { timerCount_.fetch_add(1, std::memory_order_relaxed); }

int CCardController::GetTimerCount(int* out) const {
  if (out == nullptr) return -1;
  *out = static_cast<int>(timerCount_.load(std::memory_order_relaxed));
  return 0;
}

// The meaning of value depends on type: a signed distance in pulses for point and line moves, a
// direction for velocity and homing, where -1 is negative and anything else positive.
void CCardController::ReportMove(int axis, int type, int32_t value, int fast) {
  if (!ValidAxis(axis)) return;
  const uint32_t fastBit = fast != 0 ? M(STATE_FAST_MOVE) : 0;
  const uint32_t moveBits = M(STATE_POSITIVE) | M(STATE_FAST_MOVE);
  switch (type) {
    case REPORT_POINT:
    case REPORT_LINE: {
      // For a REPORT_POINT of -500 the distance becomes -500, STATE_POSITIVE is cleared and
      // STATE_POINT_MOVE set. A distance of 0 counts as positive.
      moveDistance_[axis].store(value, std::memory_order_release);
      const uint32_t positive = value >= 0 ? M(STATE_POSITIVE) : 0;
      const uint32_t point = type == REPORT_POINT ? M(STATE_POINT_MOVE) : 0;
      // STATE_POINT_MOVE is not among the cleared bits, so a line report leaves a point-move mark
      // as it finds it; CheckMotionEnd or EndStopState takes it away.
      UpdateBits(statusWord_[axis], moveBits, positive | fastBit | point);
      break;
    }
    case REPORT_VELOCITY:
    case REPORT_HOMING: {
      const uint32_t positive = value != -1 ? M(STATE_POSITIVE) : 0;
      UpdateBits(statusWord_[axis], moveBits, positive | fastBit);
      SetModeBit(axis, type == REPORT_VELOCITY ? MODE_VELOCITY : MODE_HOMING, 1);
      break;
    }
    default:
      break;
  }
}

// --- Preconditions and interlocks -----------------------------------------------------------

int CCardController::CheckModeInterlock(int axis, uint32_t code, int type) {
  const InterlockRule* rule = FindRule(code);
  if (rule == nullptr) return 0;
  if (!ValidAxis(axis)) return -1;
  std::atomic<uint32_t>& word = modeWord_[axis];
  // For ENABLE_PWM type 1 takes and any other type releases; ENABLE_LOCK_ENC takes with 1 and 2;
  // MOVE_CHECK_POINT tests whatever the type is.
  const bool take = rule->testedEveryType || type == 1 || (rule->takesWithType2 && type == 2);
  if (!take) {
    // A release is not tested for conflicts, so a function can be switched off whatever else is
    // on.
    if (!rule->releaseDoesNothing && rule->own != 0) word.fetch_and(~rule->own, std::memory_order_acq_rel);
    return 0;
  }
  // The test and the take are one step, so two callers never both take conflicting functions.
  uint32_t w = word.load(std::memory_order_acquire);
  for (;;) {
    if (Conflicts(*rule, w)) {
      RaiseError(code, ERR_MODE_CONFLICT);
      return -1;
    }
    // Nothing to write when the rule only tests or the bit is already held. The conflict test
    // comes first, so a repeated take is refused too if a conflicting bit has been set since.
    if (rule->own == 0 || (w & rule->own) == rule->own) return 0;
    // When the word has changed in between, the exchange fails, w holds the new word and the
    // conflicts are tested again on it.
    if (word.compare_exchange_weak(w, w | rule->own, std::memory_order_acq_rel, std::memory_order_acquire)) return 0;
  }
}

int CCardController::CheckIsrEnable(int card, uint32_t code, int on) {
  if (code != ENABLE_ISR) return 0;
  if (!ValidCard(card)) return -1;
  std::atomic<uint32_t>& flags = listFlags_[card];
  // Switching off needs no test and works while a list runs; only switching on is refused then.
  if (on != 1) {
    flags.fetch_and(~M(LIST_FLAG_ISR_ENABLED), std::memory_order_acq_rel);
    return 0;
  }
  uint32_t w = flags.load(std::memory_order_acquire);
  for (;;) {
    if ((w & M(LIST_FLAG_RUNNING)) != 0) {
      RaiseError(ENABLE_ISR, ERR_ISR_IN_LIST);
      return -1;
    }
    // The running test and the set are one step: a list that starts in between changes the word,
    // the exchange fails and the test is made again.
    if (flags.compare_exchange_weak(w, w | M(LIST_FLAG_ISR_ENABLED), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return 0;
    }
  }
}

// Returns 1 for allowed and 0 for refused, the reverse of CheckModeInterlock's 0 and -1. An
// invalid axis is refused without an error record.
int CCardController::CheckMoveAllowed(int axis, uint32_t code) const {
  if (!ValidAxis(axis)) return 0;
  // For a list axis only room in the list counts. Its motion, pause and services are not looked
  // at, so moves can be added while the axis is still running.
  if (IsListAxis(axis) == 1) {
    if (theCardSystem.Scheduler().ListCount() < kMaxListNodes) return 1;
    RaiseError(code, ERR_AXIS_BUSY);
    return 0;
  }
  // An axis whose status cannot be read counts as moving.
  if (IsAxisDone(axis) != 1) {
    RaiseError(code, ERR_AXIS_BUSY);
    return 0;
  }
  // A paused axis holds the rest of its move until move_resume or a stop: busy, and said so.
  if ((statusWord_[axis].load(std::memory_order_acquire) & M(STATE_PAUSED)) != 0) {
    RaiseError(code, ERR_AXIS_BUSY);
    return 0;
  }
  // An axis under an in-position check or a homing supervision takes no other move: a move
  // made during the check's settling would be "corrected" away.
  if (ServiceActive(axis)) {
    RaiseError(code, ERR_AXIS_BUSY);
    return 0;
  }
  return 1;
}

// Reserves the axis for one caller while it starts a move. A caller that got 1 must call
// ReleaseAxis, or every later claim on the axis is refused as busy; one that got 0 must not, since
// that would free the other caller's claim.
int CCardController::ClaimAxis(int axis, uint32_t code) {
  if (!ValidAxis(axis)) return 0;
  // fetch_or returns the word from before, so a clear bit there means this call set it and won the
  // axis.
  if ((startingAxes_.fetch_or(M(axis), std::memory_order_acq_rel) & M(axis)) == 0) return 1;
  RaiseError(code, ERR_AXIS_BUSY);
  return 0;
}

void CCardController::ReleaseAxis(int axis) {
  if (ValidAxis(axis)) startingAxes_.fetch_and(~M(axis), std::memory_order_acq_rel);
}

int CCardController::CheckDistanceLimit(int axis, double distance, uint32_t code) const {
  // The limit applies to distances in user units only. With units off, and for an axis that has no
  // units slot, every distance passes.
  if (units_.GetUnitFlag(axis) == 0) return 1;
  if (std::fabs(distance) <= kMaxUnitDistance) return 1;  // false for NaN as well
  RaiseError(code, ERR_PARAM);
  return 0;
}

// Here 0 means the axis has an encoder channel. An axis without a map entry is treated as channel
// 0 and refused like any channel other than 1 and 2.
int CCardController::CheckEncoderChannel(int axis, uint32_t code) const {
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  const int channel = entry != nullptr ? entry->GetChannel() : 0;
  if (channel == 1 || channel == 2) return 0;
  RaiseError(code, ERR_AXIS, {axis});
  return -1;
}

// A query that records no error, unlike CheckMoveAllowed. A list axis is never free, and an axis
// whose done state is not read as 1 counts as moving.
int CCardController::IsAxisFree(int axis) const {
  if (!ValidAxis(axis) || IsListAxis(axis) == 1) return 0;
  if (IsAxisDone(axis) != 1) return 0;
  return ServiceActive(axis) ? 0 : 1;
}

bool CCardController::ServiceActive(int axis) const {
  int (*serviceActive)(int) = isAxisServiceActive_.load(std::memory_order_acquire);
  return serviceActive != nullptr && serviceActive(axis) != 0;
}

// The controller's own marks and the scheduler's counts are asked first, so the FIFO and the axes
// are read only when none of them already shows a list at work.
int CCardController::IsListActive() const {
  if (IsListOpen() != 0) return 1;
  // A paused list holds its axes, which read done: it stays active until resumed or stopped.
  if ((listStopFlags_[1].load(std::memory_order_acquire) & M(LIST_STOP_PAUSED)) != 0) return 1;
  const CCommandScheduler& scheduler = theCardSystem.Scheduler();
  if (scheduler.ListCount() > 0 || scheduler.ItemInWork() != 0) return 1;
  // An empty FIFO does not settle it, as the last entry may still be moving its axes; the axis
  // check below decides then.
  switch (ReadFifoState()) {
    case FifoState::Busy:
      return 1;
    case FifoState::Unreadable:
      // No device, no card, unplugged: only a list that runs can still be busy there.
      if ((listFlags_[1].load(std::memory_order_acquire) & M(LIST_FLAG_RUNNING)) != 0) return 1;
      break;
    case FifoState::Empty:
      break;
  }
  return IsListAxisMoving();
}

int CCardController::IsListAxisMoving() const {
  for (int axis = 1; axis <= kListAxes; ++axis) {
    if (IsListAxis(axis) == 1 && IsAxisDone(axis) != 1) return 1;
  }
  return 0;
}

// The driver's buffer is asked first and the card's level only when that is empty, so Empty means
// both were read and both were empty.
CCardController::FifoState CCardController::ReadFifoState() const {
  const int driver = GetDriverFifoState();
  if (driver == -1) return FifoState::Unreadable;
  if (driver != kDriverFifoEmpty) return FifoState::Busy;
  int level = 0;
  if (GetFifoLevel(1, &level) != 0) return FifoState::Unreadable;
  return level != 0 ? FifoState::Busy : FifoState::Empty;
}

int CCardController::IsFifoBusy() const {
  // Unlike IsListActive, which consults the running flag, this answers 2 for an unreadable FIFO
  // just as for a busy one.
  constexpr int kBusy = 2;
  // A level that cannot be read is not taken for an empty FIFO.
  return ReadFifoState() == FifoState::Empty ? 0 : kBusy;
}

int CCardController::GetDriverFifoState() const { return CardGetFifoState(); }

// --- Query workers --------------------------------------------------------------------------

int CCardController::GetRate(int axis, double* out) const {
  if (!ValidAxis(axis) || out == nullptr) return -1;
  int speed = 0;
  int range = 0;
  // A speed that could not be read is not reported as standing still.
  if (ReadAxisRegister(axis, AXIS_REG_SPEED, &speed) != 0) return -1;
  if (ReadAxisRegister(axis, AXIS_REG_RANGE, &range) != 0) return -1;
  // The range is a divisor below, so a register reading 0 is replaced by 1.
  if (range == 0) range = 1;
  // The masked speed count is scaled by kSpeedStepClock / range. With a range equal to
  // kSpeedStepClock, a count of 500 gives 500 pulses, and an axis unit of 0.5 then makes it 250.
  const double pulses = static_cast<double>(static_cast<uint32_t>(speed) & kSpeedCountMask) *
                        (kSpeedStepClock / static_cast<double>(range));
  *out = units_.PulsesToUnitsExact(axis, pulses);
  return 0;
}

// A non-null out is always written, with 0 for an invalid axis or a failed read, so the return
// value is what tells a failure from a real position 0.
int CCardController::GetAbsPos(int axis, int* out) const {
  if (!ValidAxis(axis)) {
    if (out != nullptr) *out = 0;
    return -1;
  }
  if (out == nullptr) return -1;
  int position = 0;
  const int result = ReadAxisRegister(axis, AXIS_REG_POSITION, &position);  // 0 when it failed
  *out = position;
  return result;
}

int CCardController::GetRelPos(int axis, int* out) const {
  if (!ValidAxis(axis) || out == nullptr) return -1;
  int position = 0;
  if (ReadAxisRegister(axis, AXIS_REG_POSITION, &position) != 0) {
    *out = 0;
    // The 0 stored here is not a position: the origin itself also reads 0, and only the -1 tells
    // them apart.
    return -1;
  }
  *out = static_cast<int>(static_cast<int64_t>(position) - kOrigin);
  return 0;
}

// Runs one query command through the engine and copies its first n doubles to out. Axis 0 stands
// for a query without an axis, which gets no integer parameter. The pointers in out must not be
// null; the callers check them.
int CCardController::RunQuery(uint32_t code, int axis, double* const* out, int n) const {
  CCommandNode* node = new (std::nothrow) CCommandNode;
  if (node == nullptr) return -1;
  node->SetCode(code);
  if (axis != 0) {
    if (node->AllocInts(1) != 1) {
      delete node;
      return -1;
    }
    node->SetInt(axis, 1);
  }
  // The answers are read from the node as soon as Execute returns, and the node is deleted here,
  // so the node stays this method's property throughout.
  theCardSystem.Engine().Execute(node);
  // The node counts its values from 1 and out from 0, so out[0] receives double 1.
  for (int i = 0; i < n; ++i) *out[i] = node->GetDouble(i + 1);
  delete node;
  return 0;
}

double CCardController::GetConSpeed(int axis) const {
  if (!ValidAxis(axis)) return -1.0;
  double speed = 0.0;
  double* const out[] = {&speed};
  // A failure shows as -1.0 in place of the speed, as there is no separate result code.
  return RunQuery(GET_CONSPEED, axis, out, 1) == 0 ? speed : -1.0;
}

int CCardController::GetProfile(int axis, double* start, double* high, double* accel) const {
  if (!ValidAxis(axis)) return -1;
  if (start == nullptr || high == nullptr || accel == nullptr) return -1;
  // The order must match the node's doubles: 1 is the start value, 2 the high one, 3 the
  // acceleration.
  double* const out[] = {start, high, accel};
  return RunQuery(GET_PROFILE, axis, out, 3);
}

double CCardController::GetVectorConSpeed() const {
  double speed = 0.0;
  double* const out[] = {&speed};
  return RunQuery(GET_VECTOR_CONSPEED, 0, out, 1) == 0 ? speed : -1.0;
}

int CCardController::GetVectorProfile(double* start, double* high, double* accel) const {
  // Checked up front because RunQuery writes through each pointer without a test of its own.
  if (start == nullptr || high == nullptr || accel == nullptr) return -1;
  double* const out[] = {start, high, accel};
  return RunQuery(GET_VECTOR_PROFILE, 0, out, 3);
}
