// The motion interpreter: plays command-list records on the host in the default command mode.
//
// The command scheduler hands it one record per list step on the worker thread. It keeps its own
// copy of every motion setting a list can carry, carries out settings, dwells, position resets
// and outputs, and cuts point moves, lines and arcs into short time slices, each a CMotionBlock
// that the block expander turns into buffered engine commands packed into card 1's FIFO packets.
// Every planner sends at most one slice per call and answers 1 (busy), 0 (done) or -1 (given
// up, with ERR_PARAM recorded under the record's code).
//
// The four list controls (pause, resume, decelerated stop, abort) are set on the caller's
// thread. Pause and resume are list state: a pause holds the next motion record before its
// first slice wherever it is requested, and lasts until the resume, the list's end or stop, or
// the next open_list. Abort and decelerated stop belong to the record in hand.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/list_record.h"
#include "trajectory/motion_block.h"
#include "trajectory/planner_seams.h"
#include "trajectory/profile_math.h"

inline constexpr int PROFILE_TRAPEZOID = 0;
inline constexpr int PROFILE_S_CURVE = 1;
inline constexpr int PROFILE_CUSTOM_RAMP = 2;

class CMotionInterpreter {
 public:
  static constexpr int kAxes = 16;
  static constexpr int kSlots = CMotionBlock::kSlots;
  static constexpr int kRampPoints = 10;
  // SliceFactor's modes: the governing speed of the slice length.
  static constexpr int kSliceVectorCon = 1;
  static constexpr int kSliceVectorHigh = 2;
  static constexpr int kSliceAxisCon = 3;
  static constexpr int kSliceAxisHigh = 4;
  // Slots of a profiled line whose speed no whole pulse fixes.
  static constexpr double kNoPulseSliceSpeed = 500.0;
  // Fast-arc axis speeds below the first are sent as the second.
  static constexpr double kArcMinAxisSpeed = 0.2;
  static constexpr double kArcRaisedAxisSpeed = 5.0;

  // Every setting a list can carry, user units.
  struct Settings {
    int profileMode = PROFILE_TRAPEZOID;
    int32_t sCurveAxisMask = 0;
    double axisConSpeed[kAxes];
    double axisLowSpeed[kAxes];
    double axisHighSpeed[kAxes];
    double axisAccel[kAxes];
    double axisDecel[kAxes];
    double vectorConSpeed = 2000.0;
    double vectorLowSpeed = 2000.0;
    double vectorHighSpeed = 8000.0;
    double vectorAccel = 80000.0;
    double vectorDecel = 80000.0;
    double rampAccelRatio[kAxes][kRampPoints];
    double rampSpeedRatio[kAxes][kRampPoints];
    int rampPointCount = kRampPoints;
    double ellipseRatio = 1.0;
    double arcPrecision = 1.0;
  };

  CMotionInterpreter();
  virtual ~CMotionInterpreter();
  CMotionInterpreter(const CMotionInterpreter&) = delete;
  CMotionInterpreter& operator=(const CMotionInterpreter&) = delete;

  // The other planners' entries (before the worker starts).
  void SetSeams(const HostPlannerSeams& seams);
  const HostPlannerSeams& Seams() const { return seams_; }
  // Back to the load-time settings and an idle state.
  void SetDefaults();

  // --- The scheduler's calls (worker thread) -------------------------------------------------
  // Before the first Execute of every record: the planning state of the record before it goes.
  void ResetForCommand();
  // One list step of the record: 0 done, 1 busy (call again with the same record), -1 given up.
  int Execute(ListRecord* record);
  int GetLastResult() const { return lastResult_.load(std::memory_order_acquire); }

  // --- The list controls (any thread) --------------------------------------------------------
  void Pause();
  // Ends a pause in force (nothing otherwise); a profiled move carries it out once it holds.
  void Resume();
  void DecelStop();
  void Abort();
  // The list ended, was stopped or a new one was opened: no pause is left to hold a later list.
  void EndListPause();
  bool PauseInForce() const { return pause_.load(std::memory_order_acquire) != 0; }
  // An abort made since the record's reset and not yet carried out.
  bool AbortRequested() const { return abort_.load(std::memory_order_acquire) != 0; }
  // A resume made during a pause and not yet carried out by a planner.
  bool ResumeWaiting() const { return resume_.load(std::memory_order_acquire) != 0; }
  // A resume waiting for the planner: pause and resume cleared; true when there was one.
  bool TakeResume();

  // --- For the planners, the ring executors and the tangential follower ---------------------
  // 1 when the block was sent or needs no sending, 0 when an empty slice was dropped.
  int ExpandBlock(const CMotionBlock& block);
  int ExpandSegmentBlock(const CMotionBlock& block);
  void SetSegmentFirstSlice(int first) { firstSlice_ = first; }

  // --- Ring executors (worker thread, inside the lookahead planner's step) -------------------
  // One released step on the contour axes at its output speed: a buffered two-axis block, or
  // the tangential follower's when following is on. profile: the vertex profile. 0.
  int RunRingLine(int axisCount, const int axes[3], const int32_t values[3], double speed, uint8_t flags,
                  const double profile[3]);
  // Any other released record: the follower's settings and markers, the outputs in path order.
  // 0, or 1 when a tangent switch or lift output was left pending for a busy follower.
  int RunRingCommand(int32_t code, const int32_t values[3], double speed, uint8_t flags);
  // Nominal slice length in ms of the record by the governing speed of the mode.
  double SliceFactor(const ListRecord* record, int mode) const;
  // User units per pulse of the axis.
  static double PulseEquivalent(int axis);

  // --- Settings (ApplySetting; the exports validated the values) ----------------------------
  void SetConSpeed(int axis, double speed);
  void SetProfile(int axis, double low, double high, double accel);
  void SetVectorConSpeed(double speed);
  void SetVectorProfile(double low, double high, double accel);
  void SetSCurve(const ListRecord& record);
  // Copies the two tables of ramp points; keeps no pointer.
  void SetRamp(int axis, const double* accelRatios, const double* speedRatios);
  const Settings& GetSettings() const { return settings_; }

  // Distance the axis's profile needs to ramp up and down; the vector profile's (also setting
  // the path's acceleration distance); the custom ramp's (filling the ramp point distances).
  double RampDistance(int axis) const;
  double VectorRampDistance();
  double RampTableDistance(int axis);
  // The custom ramp's walk with the target speeds scaled to top: fills the ramp point distances,
  // the acceleration end and the deceleration start; returns the acceleration distance.
  double RampTableDistanceFor(int axis, double top);

  // Empty slices dropped and not yet made up for, per expander (for tests).
  int DroppedSlices() const { return drops_; }
  int DroppedSegmentSlices() const { return segmentDrops_; }

 private:
  struct FastArcState {
    int axis1 = 0, axis2 = 0;
    double unit1 = 1.0, unit2 = 1.0;
    double startX = 0.0, startY = 0.0;
    double theta = 0.0;   // total angle, radians (signed)
    double radius = 0.0;
    double step = 0.0;
    int64_t slices = 0;   // N
    int64_t rampSlices = 0;  // k
    double low = 0.0, high = 0.0, accel = 0.0;
    double speed = 0.0;       // current speed s
    double lastSpeed = 0.0;   // speed of the last slice
    int64_t done = 0;         // slices emitted
    double phi = 0.0;         // rotation reached
    int32_t prevX = 0, prevY = 0;
    double endX = 0.0, endY = 0.0;
    bool endComputed = false;
    double movedX = 0.0, movedY = 0.0;
  };

  int RunDirect(ListRecord* record);
  // A setting record (no lookahead mark) met inside a lookahead section.
  int RunSettingInSection(const ListRecord& record);
  int RunLookahead(ListRecord* record);
  int RunMotion(ListRecord* record);
  int ApplySetting(const ListRecord& record);
  int ResetPosition(int axis);
  int RunControl(const ListRecord& record);
  int RunOutput(const ListRecord& record);
  // Records ERR_PARAM under the record's code with its axes; -1.
  int GiveUp(const ListRecord& record) const;
  // The record's axis count (1..4) with every axis in 1..16, else 0.
  static int MoveAxisCount(const ListRecord& record);
  // The slice expansion both expanders share.
  int ExpandSlice(const CMotionBlock& block, bool segment);
  RampProfile AxisProfile(int axis) const;
  RampProfile VectorProfile() const;
  bool PauseOrStop() const;

  // Point and line planners.
  int PlanConPoint(ListRecord* record);
  int PlanConLine(ListRecord* record);
  int PlanFastPoint(ListRecord* record);
  int PlanFastLine(ListRecord* record);
  // Length, longest distance and its unit of a line into the path state, the pulses of every
  // slot into remainingPulses_ (signed or magnitudes), carries cleared; true when any slot has pulses.
  bool MeasureLine(const ListRecord* record, int n, bool signedPulses);
  // The one zero-distance slice of a line without pulses; 0.
  int SendZeroLine(const ListRecord* record, int n, int kind);
  // One slice of a constant-speed move, every slot at its speed with the carry rule.
  int ConSlice(const ListRecord* record, int n, const double* speeds, uint32_t code, int kind);
  // The output blocks both expanders send; false for another code.
  static bool ExpandOutput(const CMotionBlock& block, uint32_t bitFlags);
  // Fills currentBlock_ with a two-axis arc slice.
  void SetArcBlock(int axis1, int axis2, double dx, double dy, double speed1, double speed2, uint32_t code, int kind);
  // The constant-speed planners' control frame: -1 go on, else the result.
  int ConControlFrame();
  // The tangential axis keeps its place in a constant-speed move.
  void ApplyTangentAxis(ListRecord* record, int count) const;
  // The S-curve point planner: loads the record's axes into the generator, then one period per call.
  int PlanSCurvePoint(ListRecord* record);
  // The S-curve move of the record is over: its axes' leftovers cleared, the mode-0 axes disabled.
  void FinishSCurveMove(const ListRecord* record, int n);
  // The custom-ramp point planner.
  int PlanRampPoint(ListRecord* record);
  // Arc planners.
  int PlanConArc(ListRecord* record);
  int PlanFastArc(ListRecord* record);
  int ConvertArcFinal(ListRecord* record);
  int PlanFastArcStart(ListRecord* record);
  int FastArcCorrection(const ListRecord& record);
  // The end of an arc: a closed-list arc (whose axes are no list axes) stays in work until the
  // card has played it, so check_done(0) reads busy until then; 0 done, 1 busy.
  int FinishArc(const ListRecord& record);
  // An arc queued with the list closed switches card 1's list run bits on for itself.
  static void EnableClosedListFifo(const ListRecord& record);
  // Sends currentBlock_ for a profiled slice: vector speed and profile into the buffered bank.
  void SendProfiledSlice(double vectorSpeed, const RampProfile& profile);

  Settings settings_;
  HostPlannerSeams seams_;
  CMotionBlock currentBlock_;
  int planningStarted_ = 0;
  int firstSlice_ = 0;
  std::atomic<int> abort_{0};
  std::atomic<int> decelStop_{0};
  std::atomic<int> pause_{0};
  std::atomic<int> resume_{0};
  std::atomic<int> lastResult_{0};
  double sliceFactor_ = 1.0;
  int drops_ = 0;
  int segmentDrops_ = 0;

  // Point and line planning state.
  int64_t remainingPulses_[kSlots] = {};
  double pulseCarry_[kSlots] = {};
  double sliceTime_ = 0.0;
  double lineAxisSpeed_[kSlots] = {};
  double axisPeakSpeed_[kAxes] = {};
  double axisAccelDistance_[kAxes] = {};
  double axisDecelStart_[kAxes] = {};
  double axisCurrentSpeed_[kAxes] = {};
  double rampPointDistance_[kAxes][kRampPoints] = {};
  double pathLength_ = 0.0;
  double pathMaxAxisDistance_ = 0.0;
  double pathUnit_ = 1.0;
  double pathRemaining_ = 0.0;
  double pathSpeed_ = 0.0;
  double pathAccelDistance_ = 0.0;
  double pathDecelStart_ = 0.0;

  // Constant-speed arc state.
  int arcStarted_ = 0;
  double arcStep_ = 0.0;  // signed radians
  int64_t arcSteps_ = 0;  // N
  int64_t arcSliceCount_ = 0;
  double arcAngle_ = 0.0;
  double arcStartX_ = 0.0, arcStartY_ = 0.0;
  int32_t arcPrevPulsesX_ = 0, arcPrevPulsesY_ = 0;
  int arcFinalPending_ = 0;
  double arcFinalEndX_ = 0.0, arcFinalEndY_ = 0.0;
  double arcMovedX_ = 0.0, arcMovedY_ = 0.0;
  FastArcState fastArc_;

  // S-curve point planner: the record's axes are in the generator; a pause reached it.
  int sCurveLoaded_ = 0;
  int sCurvePaused_ = 0;

  // Custom-ramp point planner.
  double rampDecelPoint_[kAxes][kRampPoints] = {};
  double rampTopSpeed_[kAxes] = {};
  double rampSlotSpeed_[kSlots] = {};
  double rampSlotUnit_[kSlots] = {};
  int rampHeldSlots_ = 0;
  bool arcDraining_ = false;  // a closed-list arc has sent its last slice and waits for the card
  bool fastArcContinues_ = false;  // a resumed fast arc keeps its end point and moved sums
};
