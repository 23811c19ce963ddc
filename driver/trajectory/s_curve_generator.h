// The S-curve generator: jerk-limited point moves planned per axis in seven phases and stepped
// one period at a time into card 1's FIFO packets, with the decelerate-and-stop of a pause or a
// decelerating list stop.
//
// Worker thread only, except SetStop, SetActive and IsActive, which the list controls call on
// the caller's thread (atomics). Speeds, accelerations and distances inside are pulses.
#pragma once

#include <atomic>
#include <cstdint>

#include "trajectory/motion_block.h"
#include "trajectory/s_curve_kinematics.h"
#include "trajectory/s_curve_math.h"

inline constexpr int SCURVE_STOP_NONE = 0;
inline constexpr int SCURVE_STOP_REQUESTED = 1;
inline constexpr int SCURVE_STOP_DONE = 2;

class CSCurveGenerator {
 public:
  static constexpr int kAxes = 16;
  static constexpr int kPacketSlots = CMotionBlock::kSlots;

  CSCurveGenerator();
  virtual ~CSCurveGenerator();
  CSCurveGenerator(const CSCurveGenerator&) = delete;
  CSCurveGenerator& operator=(const CSCurveGenerator&) = delete;

  void SetDefaults();

  // --- Settings and queries (axis 1..16) ------------------------------------------------------
  // V0, Vm, A in user units; records ERR_PARAM under SET_S_SECTION for a top speed below twice a
  // section. 0.
  int SetProfile(int axis, double startSpeed, double topSpeed, double accel);
  int EnableAxis(int axis, int value);
  // Sections in user units, divided by the unit of the last move loaded for the axis. -1 for a bad axis.
  int SetSections(int axis, double accelSection, double decelSection);
  int SetDistance(int axis, int32_t pulses);
  int SetUnit(int axis, double unit);
  // 0 or 1 (any thread); -1 for another flag.
  int SetStop(int axis, int flag);
  int GetStop(int axis) const;
  // Signed distance in user units the axis's move had left when its stop ended; 0 otherwise.
  double GetRemaining(int axis) const;
  int SetActive(int flag);
  int IsActive() const;
  void ResetAxis(int axis);
  // The axis's run state and its stop's leftovers all gone (a new move is loaded).
  void ClearAxis(int axis);
  // 0; -1 when the axis's profile is invalid (the axis does not start).
  int Plan(int axis);
  // One period: 0, or -1 when nothing was made (not generating, the driver's FIFO full or a
  // request pending).
  int Step();

  // --- For the point-move planner and tests ---------------------------------------------------
  int IsStarted(int axis) const;
  int IsFinished(int axis) const;
  int IsEnabled(int axis) const;
  int Phase(int axis) const;
  double CurrentSpeed(int axis) const;
  double PeakSpeed(int axis) const;
  int MovedPulses(int axis) const;
  int RemainingAtStop(int axis) const;
  double Period() const { return period_; }
  // 1 when the latest Step's packet reached the block expander.
  int PacketPosted() const { return posted_; }
  const SCurvePlan& AxisPlan(int axis) const;
  // Chooses the period length from the axes 1..axisCount (sets Period()).
  void ChooseTimeStep(int axisCount);

 private:
  struct Axis {
    double startSpeed = 0.0, topSpeed = 1000.0, accelLimit = 1000.0;
    int enabled = 0;
    int started = 0;
    double accelSection = 100.0, decelSection = 100.0;
    int32_t distance = 0;
    int direction = 1;
    SCurvePlan plan;
    int32_t pulsesLeft = 0, movedPulses = 0, periodPulses = 0;
    double curSpeed = 0.0, accelNow = 0.0;
    double residual = 0.0;
    double periodDistance = 0.0;
    double periodSeconds = 0.0;  // time the axis moved in the period (the move may end within it)
    int finished = 0;
    int phase = SCURVE_JERK_ACCEL;
    double stopStartSpeed = 0.0, stopPeakSpeed = 0.0;
    SCurveStopPlan stop;
    int32_t remainingAtStop = 0;
    int stopStep = 0;
    double stopBoundary = 0.0;
    int stopPlanned = 0;
    int moveEnded = 0;
    double axisUnit = 1.0;
    int errorFlag = 0;
    double movedDistance = 0.0;
  };

  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  Axis& At(int axis) { return axes_[axis - 1]; }
  const Axis& At(int axis) const { return axes_[axis - 1]; }
  SCurveLimits Limits(const Axis& x) const;
  SCurveMotion Motion(const Axis& x) const;

  // Every started axis's period and its packet slot; true while an axis runs or holds.
  bool MakePeriod(int n, bool listStop);
  // How long the card plays the packet: its slowest entry's pulses at its speed (ms).
  double PacketMs() const;
  void ClearPacket();
  void AddToPacket(int axis, int slot);
  void PostPacket();
  // Steppers: one period of one axis through its sequence of phases.
  void StepWithCruise(int axis);
  void StepShortSaBelowSd(int axis);
  void StepShortSaAboveSd(int axis);
  void StepShortByLength(int axis, const int* middle);
  void StepShortSaEqualSd(int axis);
  void StepPhases(int axis, const int* sequence, int count);
  // The phase kernels: the motion of the phase from the axis's state (a constant phase takes its
  // acceleration at once); the phase field is kept unless a stop is requested.
  SCurveKinematics RunPhase1(int axis);
  SCurveKinematics RunPhase2(int axis);
  SCurveKinematics RunPhase3(int axis);
  SCurveKinematics RunPhase4(int axis);
  SCurveKinematics RunPhase5(int axis);
  SCurveKinematics RunPhase6(int axis);
  SCurveKinematics RunPhase7(int axis);
  SCurveKinematics RunPhase(int axis, int phase);
  // Moves the axis along the motion for up to `seconds`, ending where it has covered toBoundary
  // (reached set): the time taken, added with the distance to the period's.
  double Advance(Axis& x, const SCurveKinematics& k, double seconds, double toBoundary, bool& reached);
  // The period's pulses from its distance and the carried fraction.
  void TakePulses(Axis& x);
  // The stop deceleration.
  void StopFromPhase1(int axis);
  void StopFromPhase2(int axis);
  void StopFromCruise(int axis);
  void PlanStop(int axis);
  void StepStop(int axis);
  void FinishStop(int axis);
  // The axis reached its distance in this period: every pulse not yet sent goes with it.
  void EndMove(Axis& x);
  bool DecelListStop() const;

  Axis axes_[kAxes];
  std::atomic<int> stopFlag_[kAxes];
  std::atomic<int> active_{0};
  double period_ = 1.0;
  double nominalPeriod_ = 1.0;
  CMotionBlock packet_;
  int packetCount_ = 0;
  int posted_ = 0;
  int busySkips_ = 0;  // calls left before a busy driver is asked again
  bool stopEnded_ = false;  // a stop ended in the period being made
  bool capPulses_ = false;  // the period is made again: no pulse may hold its packet
  Axis periodStart_[kAxes];           // the axes before the period, to make it again
  int32_t previousPulses_[kAxes] = {};  // each axis's pulses the last time the period was made
};

extern CSCurveGenerator theSCurveGenerator;
