// The card controller: per-axis mode and state words, list flags, the command interlock, the
// motion preconditions of the move exports and the query workers.
//
// The calling threads and the worker thread share every word here without a lock, so each one is
// an atomic: bits change by atomic or/and, an interlock take tests its conflicts and sets its own
// bit in one compare-exchange, and the timer count is one atomic counter.
#pragma once

#include <atomic>
#include <cstdint>

#include "card/axis_units.h"
#include "card/register_access.h"

// Interlock codes naming a kind of motion (not command codes, not in the command-name table).
inline constexpr uint32_t MOVE_CHECK_POINT = 0x0F0F0000u;     // point, line and arc moves
inline constexpr uint32_t MOVE_CHECK_VELOCITY = 0x0F0F0100u;  // velocity moves
inline constexpr uint32_t MOVE_CHECK_HOMING = 0x0F0F0200u;    // homing moves

// Mode word bit numbers: which special function owns the axis.
inline constexpr int MODE_SOFTLIMIT = 0;
inline constexpr int MODE_INPUT = 1;  // in-position correction
inline constexpr int MODE_HOMING = 2;
inline constexpr int MODE_CHANGE_POS = 3;
inline constexpr int MODE_GEAR = 4;
inline constexpr int MODE_HANDWHEEL = 5;
inline constexpr int MODE_POSERR_LIMIT = 6;
inline constexpr int MODE_LOCK_ENC = 7;
inline constexpr int MODE_ISR_FACTOR = 8;
inline constexpr int MODE_LIST = 9;
inline constexpr int MODE_VELOCITY = 10;
inline constexpr int MODE_PWM = 11;

// State word bit numbers: the last issued move and stop.
inline constexpr int STATE_POINT_MOVE = 0;
inline constexpr int STATE_FAST_MOVE = 1;
inline constexpr int STATE_POSITIVE = 2;
inline constexpr int STATE_SUDDEN_STOP = 3;
inline constexpr int STATE_DECEL_STOP = 4;
inline constexpr int STATE_PAUSED = 5;
inline constexpr int STATE_SOFTLIMIT_POS = 6;
inline constexpr int STATE_SOFTLIMIT_NEG = 7;

// Per-card list flag bit numbers.
inline constexpr int LIST_FLAG_RUNNING = 0;
inline constexpr int LIST_FLAG_ISR_ENABLED = 1;
// Per-card list stop flag bit numbers (only card 1's are used).
inline constexpr int LIST_STOP_SUDDEN = 0;
inline constexpr int LIST_STOP_DECEL = 1;
inline constexpr int LIST_STOP_PAUSED = 2;

// Kinds of move ReportMove records.
inline constexpr int REPORT_POINT = 1;
inline constexpr int REPORT_VELOCITY = 2;
inline constexpr int REPORT_HOMING = 3;
inline constexpr int REPORT_LINE = 4;

// The one bit of a bit number 0..31.
constexpr uint32_t BitOf(int bit) { return 1u << bit; }

class CCardController : public CRegisterAccess {
 public:
  static constexpr int kAxes = 16;
  static constexpr int kCards = 4;
  // Every list player, stop and list end serves axes 1-4 of card 1.
  static constexpr int kListAxes = 4;
  // A list axis takes no further move once the command list holds this many nodes.
  static constexpr int kMaxListNodes = 1000000;
  // With units on, a move distance above this magnitude is refused.
  static constexpr double kMaxUnitDistance = 2000000.0;
  // Pulses per second of one speed step at a speed range of 1; the speed count's bits.
  static constexpr double kSpeedStepClock = 1007.0;
  static constexpr uint32_t kSpeedCountMask = 0x1FFF;

  CCardController() = default;
  ~CCardController() override;
  CCardController(const CCardController&) = delete;
  CCardController& operator=(const CCardController&) = delete;

  // The feature hub's answer whether a library-side service is busy with the axis. Set once at
  // load, before the worker thread starts; without it no service counts as active.
  void SetServiceQuery(int (*isAxisServiceActive)(int axis));

  CAxisUnits& Units() { return units_; }
  const CAxisUnits& Units() const { return units_; }

  // --- State and flags (axis 1..16, card 1..4; any other number changes nothing) ------------
  // v 0 or 1 stored: 0; other values -1.
  int SetReady(int v);
  int IsReady() const;
  // on 1 sets the bit (0..31), on 0 clears it, any other value changes nothing.
  void SetStatusBit(int axis, int bit, int on);
  void SetModeBit(int axis, int bit, int on);
  void SetListFlag(int card, int bit, int on);
  void SetListStopFlag(int card, int bit, int on);
  // A stop's end: while STATE_SUDDEN_STOP or STATE_DECEL_STOP is set, clears both with
  // STATE_PAUSED and STATE_POINT_MOVE in one step: 1; 0 when no stop bit was set.
  int EndStopState(int axis);
  // Copy of the word: 0; -1 for a bad number or a null out (nothing written).
  int GetModeWord(int axis, int* out) const;
  int GetStatusWord(int axis, int* out) const;
  int GetListFlags(int card, int* out) const;
  int GetListStopFlags(int card, int* out) const;
  // 1 when the axis has MODE_LIST, else 0.
  int IsListAxis(int axis) const;
  // The marks of card 1's list run, gone at its end: on axes 1-4 MODE_LIST with a pause mark
  // of a list axis, and MODE_HOMING; the open flag; card 1's list flags and list stop flags.
  void ClearListRunMarks();
  int SetListOpen(int flag);
  int IsListOpen() const;
  // The dwell counter of the worker thread, in timer ticks.
  void SetDelayTicks(int ticks);
  int GetDelayTicks() const;
  // One tick off a running dwell (never below 0); the ticks left.
  int CountDownDelay();
  int SetMoveDistance(int axis, int32_t pulses);
  int GetMoveDistance(int axis, int* out) const;
  // The encoder counter read just before the axis's latest point move started, kept with its
  // distance for the in-position check (the engine reads it only for an axis in MODE_INPUT);
  // valid false when it was not read. Take: true with the count when one is waiting for its
  // check, which takes it (a second take gives false); Pending: one is waiting.
  void SetMoveEncoderStart(int axis, int32_t counts, bool valid);
  bool TakeMoveEncoderStart(int axis, int32_t* counts);
  bool MoveEncoderStartPending(int axis) const;
  // 1: beyond the positive soft limit, -1: beyond the negative one, other values: neither.
  int SetSoftLimitState(int axis, int state);
  // From the two soft-limit bits: neither or both 0, positive only 1, negative only -1; also
  // kept as the axis's last soft-limit state. 0 for a bad axis.
  int GetSoftLimitState(int axis);
  int SetPosErrLimit(int axis, int32_t pulses);
  int GetPosErrLimit(int axis) const;
  // One timer interrupt counted (worker thread). GetTimerCount always delivers the count: 0;
  // -1 for a null out.
  void CountTimerTick();
  int GetTimerCount(int* out) const;

  // What the command engine records of a move it issued: type REPORT_POINT or REPORT_LINE with
  // the signed pulses, REPORT_VELOCITY or REPORT_HOMING with the direction; fast 1 for fast_.
  void ReportMove(int axis, int type, int32_t value, int fast);

  // --- Preconditions and interlocks --------------------------------------------------------
  // The exported functions' entry check (card_controller_entry.cpp): ready flag, the count axes
  // (each in 1..total axes, none twice), library, driver and card 1 versions. 0 passed; -1 a
  // state or axis error, -2 a version error, its code recorded under code (parameters untouched).
  int CheckEntry(const int* axes, int count, uint32_t code) const;
  // type 1 takes the function for the axis (ENABLE_LOCK_ENC also with type 2), any other type
  // releases it. A refused take records ERR_MODE_CONFLICT under code and leaves the word as it
  // was: -1. Codes outside the interlock give 0 and change nothing; -1 for a bad axis.
  int CheckModeInterlock(int axis, uint32_t code, int type);
  // ENABLE_ISR only (other codes 0): on 1 refused with ERR_ISR_IN_LIST while the card's list
  // runs (-1), else the card's interrupt-enabled flag is set; other values clear it.
  int CheckIsrEnable(int card, uint32_t code, int on);
  // 1 allowed, 0 refused: a list axis while the command list holds kMaxListNodes nodes, any
  // other axis that is moving (or whose status cannot be read), paused, or that a library-side
  // service is busy with (an in-position check, a supervised homing), with ERR_AXIS_BUSY under
  // code. 0 for a bad axis.
  int CheckMoveAllowed(int axis, uint32_t code) const;
  // The take of an idle axis by a move being started: 1 taken; 0, with ERR_AXIS_BUSY under
  // code, while another caller is starting a move on it (or for a bad axis). The check that the
  // axis is idle and the start on the card then happen while no other caller can start one.
  int ClaimAxis(int axis, uint32_t code);
  void ReleaseAxis(int axis);
  // 1 allowed, 0 refused with ERR_PARAM under code: with the axis's units on, a distance whose
  // magnitude is above kMaxUnitDistance, or that is not a number.
  int CheckDistanceLimit(int axis, double distance, uint32_t code) const;
  // 0 for channel 1 or 2 of its card; else ERR_AXIS (axis) under code and -1.
  int CheckEncoderChannel(int axis, uint32_t code) const;
  // 1 when the axis is not in list mode, reads done and no library-side service is busy with it.
  int IsAxisFree(int axis) const;
  // 1 while a list is open, paused, queued, in work, in the card FIFO or driver queue, or moving. A FIFO
  // that cannot be read counts as busy only while card 1's list runs.
  int IsListActive() const;
  // 1 when one of axes 1-4 is in list mode and does not read done.
  int IsListAxisMoving() const;
  // 0 when the driver's queue reads empty and card 1's FIFO level reads 0; else 2.
  int IsFifoBusy() const;
  // The driver's answer: 1 full, 2 empty, other values partly filled (-1 request failed).
  int GetDriverFifoState() const;

  // --- Query workers (calling thread) ------------------------------------------------------
  // Current speed in user units per second: 0; -1 for a bad axis, a null out or a failed read
  // (nothing written).
  int GetRate(int axis, double* out) const;
  // The position register: 0; a bad axis or a failed read stores 0 (when out is given) and
  // gives -1.
  int GetAbsPos(int axis, int* out) const;
  // The position relative to the axis's origin (always 0): 0; -1 for a bad axis or null out
  // (nothing written), or a failed read (0 stored).
  int GetRelPos(int axis, int* out) const;
  // Answered by the command engine through a query node; -1.0 / -1 for a bad axis, a null out
  // or when no node could be built, with nothing written.
  double GetConSpeed(int axis) const;
  int GetProfile(int axis, double* start, double* high, double* accel) const;
  double GetVectorConSpeed() const;
  int GetVectorProfile(double* start, double* high, double* accel) const;

 private:
  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  static bool ValidCard(int card) { return card >= 1 && card <= kCards; }
  static bool ValidBit(int bit) { return bit >= 0 && bit <= 31; }
  static void ChangeBit(std::atomic<uint32_t>& word, int bit, int on);
  // The feature hub answers that a library-side service is busy with the axis.
  bool ServiceActive(int axis) const;
  // The driver's queue and card 1's FIFO level together; a failed request reads Unreadable.
  enum class FifoState { Empty, Busy, Unreadable };
  FifoState ReadFifoState() const;
  // Runs a query node (axis 0: none) on the engine and copies its doubles 1..n to out; -1 when
  // no node could be built.
  int RunQuery(uint32_t code, int axis, double* const* out, int n) const;

  std::atomic<uint8_t> ready_{0};
  // Origin of GetRelPos: nothing sets it, so it stays 0.
  static constexpr int32_t kOrigin = 0;
  std::atomic<uint32_t> modeWord_[kAxes + 1] = {};
  std::atomic<uint32_t> statusWord_[kAxes + 1] = {};
  std::atomic<uint32_t> listFlags_[kCards + 1] = {};
  std::atomic<uint32_t> listStopFlags_[kCards + 1] = {};
  std::atomic<int32_t> moveDistance_[kAxes + 1] = {};
  std::atomic<int32_t> softLimitState_[kAxes + 1] = {};
  std::atomic<int32_t> moveEncoderStart_[kAxes + 1] = {};
  std::atomic<uint32_t> moveEncoderStartValid_{0};  // bit a: axis a's start count was read
  std::atomic<int32_t> posErrLimit_[kAxes + 1] = {};
  std::atomic<int32_t> delayTicks_{0};
  std::atomic<int32_t> listOpen_{0};
  std::atomic<uint32_t> timerCount_{0};
  std::atomic<int (*)(int)> isAxisServiceActive_{nullptr};
  std::atomic<uint32_t> startingAxes_{0};  // bit a: a caller is starting a move on axis a
  CAxisUnits units_;
};
