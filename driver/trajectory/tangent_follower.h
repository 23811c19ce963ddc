// The tangential (knife) axis follower: keeps the knife axis turned along the XY heading of a
// lookahead contour. The ring executors hand it every released step while following is on; it
// buffers the steps of one line or chord, works out the turn at its start and sends the steps
// as three-axis pieces that turn the knife while the path moves, turns in place at a sharper
// corner and lifts the knife with an output bit at the sharpest.
//
// Its state is behind one lock: the worker's Step and the executors' calls, the hub's settings
// and Reset from a caller's thread. Step holds it across its sends, so a Reset (a sudden list
// stop) never lets a piece out after it. Lock order: scheduler step lock, contour lock, this
// lock, engine lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "card/card_pass_view.h"
#include "trajectory/motion_block.h"
#include "trajectory/tangent_math.h"
#include "trajectory/tangent_segment.h"

class CTangentFollower {
 public:
  // Mode word.
  static constexpr uint32_t kModeLine = 0x1;            // line pieces to send
  static constexpr uint32_t kModeArc = 0x2;             // arc pieces to send
  static constexpr uint32_t kModeOverflow = 0x100;      // the turn did not fit into the pieces
  static constexpr uint32_t kModeZeroTurn = 0x10000;    // nothing to turn
  static constexpr uint32_t kModeStopped = 0x1000000;   // turned in place
  static constexpr uint32_t kModeLifted = 0x2000000;    // lifted or aligned
  // Step flags as the follower reads them.
  static constexpr uint8_t kStepLinePath = 0x01;
  static constexpr uint8_t kStepArc = 0x02;
  static constexpr uint8_t kStepArcPath = 0x04;
  static constexpr uint8_t kStepFirst = 0x10;
  // Lift states.
  static constexpr int kLiftIdle = 0;
  static constexpr int kLiftWait = 1;
  static constexpr int kLiftTurn = 2;
  static constexpr int kLiftLower = 3;
  static constexpr int kLiftDelay = 4;
  // Step runs 30 times per timer tick of about 1 ms: the lift time in ms × 30 is its count.
  static constexpr int kStepsPerMs = 30;
  static constexpr int kLiftCard = 1;
  // A lift turn of at most this many pulses is refused.
  static constexpr double kMinLiftTurnPulses = 2.0;
  // Defaults.
  static constexpr double kDefaultPulsesPerDegree = 30.0;
  static constexpr int kDefaultAxis = 3;
  static constexpr int kDefaultDirection = 1;
  static constexpr double kDefaultStopAngle = 45.0;
  static constexpr double kDefaultLiftAngle = 90.0;
  static constexpr int kDefaultLiftBit = 1;
  static constexpr int kDefaultLiftDelay = 45000;  // Step calls: 1500 ms
  // Blocks the follower builds: buffered lookahead items of tangent mode.
  static constexpr int32_t kListMarker = 7;
  // Results of the two follow calls.
  static constexpr int kFollowed = 0;
  static constexpr int kFollowingOff = -1;
  static constexpr int kBufferFull = -2;

  // The axes the contour moves on (x, y), read when a line or chord is released.
  using ContourAxesFn = void (*)(int* x, int* y);

  CTangentFollower();
  virtual ~CTangentFollower();
  CTangentFollower(const CTangentFollower&) = delete;
  CTangentFollower& operator=(const CTangentFollower&) = delete;

  // --- The ring executors (worker thread) ----------------------------------------------------
  int FollowCurvePiece(const TangentSegment& segment);
  int FollowLine(const TangentSegment& segment);
  void SetLineCount(int n);
  void RequestFlag(int flag);
  int IsFlagChangePending() const;
  void ApplyFlag(int value);
  void SetInitialAngle(float angle, int mode);
  void SetStopAngles(double stop, double lift, int flag);
  void SetTune(double angle);
  void SetLiftOutput(int card, int bit, int time);
  void ApplyLiftOutput();
  int IsBusy() const;
  int HasOutputPending() const;
  // The worker, once per list-feeding pass.
  void Step();
  // 1 while Step has nothing to do: no piece to send, no lift under way.
  int IsIdle() const;

  // --- Others ------------------------------------------------------------------------------
  void SetDefaults();
  void Reset();
  void Shutdown() {}
  int SetPulsesPerDegree(double ppd);
  int SetAxis(int axis, int direction);
  // The knife's profile; it lives in the card system's tangent settings (one copy).
  int SetProfile(double start, double high, double accel);
  void SetContourAxesSource(ContourAxesFn source);
  int IsEnabled() const;
  int GetAxis() const;
  int GetInitialPulses() const;
  double GetPulsesPerDegree() const;
  double GetLastHeading() const;

  // What the tests look at.
  struct Snapshot {
    uint32_t mode = 0;
    int liftState = 0;
    int liftWait = 0;
    int delay = 0;
    int lineCount = 0;
    int buffered = 0;
    int outputIndex = 0;
    double change = 0.0;
    TurnSpread spread;
    int alignPending = 0;
    int liftBit = 0;
    int liftDelay = 0;
    int liftOutputPending = 0;
  };
  Snapshot State() const;

 private:
  struct PathSums {
    int64_t dx = 0;
    int64_t dy = 0;
    double time = 0.0;
    int count = 0;
  };

  double MaxSpeed() const;
  bool Enabled() const { return applied_ != 0; }
  bool Busy() const;
  // Either path: buffers the step, releases the line or chord once its count is reached.
  int Follow(const TangentSegment& segment, bool arc);
  // Stores the step in the buffer; false when the buffer is full.
  bool Buffer(const TangentSegment& segment, PathSums& sums, bool keepProfile);
  // The buffer is full before the line or chord ends: its pieces so far go as one, the rest as
  // further pieces with no turn. Shows the text once per line or chord.
  void BufferFull(PathSums& sums, const char* text);
  void ReleaseCurve(PathSums& sums);
  void ReleaseLine(PathSums& sums);
  // The pieces of this line or chord are all sent: back to idle, a waiting lift output applied,
  // the rest of an overlong line announced.
  void FinishPieces(bool applyLiftOutput);
  int EmitLinePiece();
  int EmitCurvePiece();
  // The card has played every piece; asked once a pass while nothing that may change it is sent.
  bool CardIdle();
  bool FifoFull() const;
  // The path slots of a piece (two-axis block) into the scratch block.
  void FillPath(const TangentSegment& piece, bool line);
  void SendThreeAxis(const TangentSegment& piece, int32_t turn, bool line, int first);
  void SendTwoAxis(const TangentSegment& piece, int first);
  void SendTurn(int32_t pulses);
  void SendLift(int status);
  void ShowText(const char* text) const;

  mutable std::recursive_mutex lock_;
  std::unique_ptr<TangentSegment[]> buffer_;
  CMotionBlock block_;

  // Settings.
  double pulsesPerDegree_ = kDefaultPulsesPerDegree;
  int axis_ = kDefaultAxis;
  int direction_ = kDefaultDirection;
  double stopAngle_ = kDefaultStopAngle;
  double liftAngle_ = kDefaultLiftAngle;
  int stopAngleFlag_ = 0;
  int liftBit_ = kDefaultLiftBit;
  int liftDelay_ = kDefaultLiftDelay;
  int pendingLiftBit_ = 0;
  int pendingLiftTime_ = 0;
  int liftOutputPending_ = 0;
  double trim_ = 0.0;
  ContourAxesFn contourAxes_ = nullptr;

  // Run state.
  int requested_ = 0;
  int applied_ = 0;
  int appliedCopy_ = 0;
  int alignPending_ = 0;
  double lastHeading_ = 0.0;
  double change_ = 0.0;
  double knifeTrim_ = 0.0;  // the trim the knife already stands at
  int initialPulses_ = 0;
  int lineCount_ = 0;       // pieces of the line or chord in hand
  int restCount_ = 0;       // pieces of an overlong line still to come after the buffer's
  bool continuation_ = false;
  bool fullShown_ = false;
  int outputIndex_ = 0;
  uint32_t mode_ = 0;
  TurnSpread spread_;
  PathSums curve_;
  PathSums line_;
  int pathX_ = 1;
  int pathY_ = 2;
  int liftState_ = kLiftIdle;
  int liftWait_ = 0;
  int delay_ = 0;
  CardStateStamp idleStamp_;  // when CardIdle last asked the card, and its answer
  bool idleKept_ = false;
};

extern CTangentFollower theTangentFollower;
