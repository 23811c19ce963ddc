// The tangential follower: buffering, corner handling, the emitters and the lift sequence.
#include "trajectory/tangent_follower.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "api/tangent_settings.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_request.h"
#include "card/saturating.h"
#include "kvt_codes.h"
#include "platform/message_box.h"
#include "trajectory/host_list_player.h"
#include "trajectory/tangent_follower_hooks.h"

namespace {

// Steps of one line or chord collect in a buffer until the announced count is reached. The release
// then compares the heading of their summed displacement with the last heading and picks the
// corner: a turn spread over the pieces, a turn in place, or a lift sequence timed in Step calls.
// It sends the first piece itself unless a lift or an alignment comes first, and Step sends the
// rest, at most one per call. SetLineCount has to come before the steps, and the next line must
// wait until the last is sent, since both fill the buffer from its start.
constexpr char kMessageCaption[] = "KVT6430";
constexpr char kCurveBufferFullText[] = "Curve Tangent Buffer is not enough";
constexpr char kLineBufferFullText[] = "Tangent Buffer is not enough";
constexpr char kLiftAngleText[] = "Tangent Lift Angle Error!";
// Added to a knife slot's speed so that a piece's turn always ends within the piece.
constexpr double kKnifeSpeedMargin = 1.0;
constexpr double kArcPieceProfile = 1.0;
constexpr int kMaxAxis = 16;

// Keeps an infinite or NaN quotient out of the buffered pieces and the blocks; a length divided by
// a tiny speed, for instance, can overflow to infinity.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

// A failed allocation leaves buffer_ null instead of throwing. Buffer then refuses each step, so
// Follow returns kBufferFull and no release gets to read buffer_[0].
CTangentFollower::CTangentFollower() : buffer_(new (std::nothrow) TangentSegment[kTangentBufferPieces]) {
  // Only the library's follower takes the seams; a test's own object stays apart.
  if (this == &theTangentFollower) PlugInTangentFollower();
}

CTangentFollower::~CTangentFollower() = default;

// --- Settings and queries ---------------------------------------------------------------------

void CTangentFollower::SetDefaults() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  axis_ = kDefaultAxis;
  direction_ = kDefaultDirection;
  pulsesPerDegree_ = kDefaultPulsesPerDegree;
  change_ = 0.0;
  spread_ = TurnSpread{};
  requested_ = applied_ = appliedCopy_ = 0;
  mode_ = 0;
  liftState_ = kLiftIdle;
  liftWait_ = delay_ = 0;
  trim_ = knifeTrim_ = 0.0;
}

// Drops the buffered line, any lift under way and the on flag, so following stays off until a flag
// is requested and applied again. Axis, scale, angles, last heading and both trims survive;
// because knifeTrim_ is kept, a trim already turned is not turned a second time.
void CTangentFollower::Reset() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  spread_ = TurnSpread{};
  mode_ = 0;
  lineCount_ = 0;
  restCount_ = 0;
  continuation_ = false;
  fullShown_ = false;
  curve_ = PathSums{};
  line_ = PathSums{};
  outputIndex_ = 0;
  liftState_ = kLiftIdle;
  liftWait_ = delay_ = 0;
  idleStamp_ = CardStateStamp{};
  liftOutputPending_ = 0;
  alignPending_ = 0;
  requested_ = applied_ = appliedCopy_ = 0;
}

int CTangentFollower::SetPulsesPerDegree(double ppd) {
  if (!std::isfinite(ppd) || !(ppd > 0.0)) return -1;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pulsesPerDegree_ = ppd;
  return 0;
}

int CTangentFollower::SetAxis(int axis, int direction) {
  if (axis < 1 || axis > kMaxAxis) return -1;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  axis_ = axis;
  // Any negative direction becomes -1 and anything else, 0 included, becomes 1, so the products in
  // SendThreeAxis and SendTurn change only the sign of a turn, not its size.
  direction_ = direction < 0 ? -1 : 1;
  return 0;
}

// Takes no lock_, as nothing of this object changes. MaxSpeed reads the stored profile afresh on
// each call, while a buffered piece keeps the capacity worked out when it was stored.
int CTangentFollower::SetProfile(double start, double high, double accel) {
  theTangentSettings.SetProfile(TangentProfile{start, high, accel});
  return 0;
}

void CTangentFollower::SetContourAxesSource(ContourAxesFn source) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  contourAxes_ = source;
}

int CTangentFollower::IsEnabled() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return applied_;
}

int CTangentFollower::GetAxis() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return axis_;
}

int CTangentFollower::GetInitialPulses() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return initialPulses_;
}

double CTangentFollower::GetPulsesPerDegree() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return pulsesPerDegree_;
}

double CTangentFollower::GetLastHeading() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return lastHeading_;
}

CTangentFollower::Snapshot CTangentFollower::State() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Snapshot s;
  s.mode = mode_;
  s.liftState = liftState_;
  s.liftWait = liftWait_;
  s.delay = delay_;
  s.lineCount = lineCount_;
  s.buffered = std::max(line_.count, curve_.count);
  s.outputIndex = outputIndex_;
  s.change = change_;
  s.spread = spread_;
  s.alignPending = alignPending_;
  s.liftBit = liftBit_;
  s.liftDelay = liftDelay_;
  s.liftOutputPending = liftOutputPending_;
  return s;
}

double CTangentFollower::MaxSpeed() const { return theTangentSettings.Profile().high; }

// --- The executors' settings ------------------------------------------------------------------

void CTangentFollower::SetLineCount(int n) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  lineCount_ = n;
  // Every line or chord buffers from its own start.
  restCount_ = 0;
  continuation_ = false;
  fullShown_ = false;
  curve_ = PathSums{};
  line_ = PathSums{};
}

void CTangentFollower::RequestFlag(int flag) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  requested_ = flag;
}

// A request takes effect only when ApplyFlag copies it, so a new flag can wait until the caller
// chooses to switch. Until then Enabled still answers for the old one.
int CTangentFollower::IsFlagChangePending() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return requested_ != appliedCopy_ ? 1 : 0;
}

// The flag that takes effect is the one from RequestFlag; value only decides whether the next line
// starts by aligning the knife in place.
void CTangentFollower::ApplyFlag(int value) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  applied_ = requested_;
  appliedCopy_ = requested_;
  if (value == 1) alignPending_ = 1;
}

void CTangentFollower::SetInitialAngle(float angle, int mode) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Only mode 0 sets the heading from which the next corner is measured; other modes and a
  // non-finite angle leave it alone.
  if (mode == 0 && std::isfinite(angle)) lastHeading_ = angle;
}

void CTangentFollower::SetStopAngles(double stop, double lift, int flag) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  stopAngle_ = stop;
  liftAngle_ = lift;
  stopAngleFlag_ = flag;
}

void CTangentFollower::SetTune(double angle) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (std::isfinite(angle)) trim_ = angle;
}

// The new bit and time are only parked here. They take over in ApplyLiftOutput, which FinishPieces
// calls at the end of a line, so a lift in progress lowers the same bit it raised.
void CTangentFollower::SetLiftOutput(int /*card*/, int bit, int time) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pendingLiftBit_ = bit;
  pendingLiftTime_ = time;
  liftOutputPending_ = 1;
}

void CTangentFollower::ApplyLiftOutput() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  liftBit_ = pendingLiftBit_;
  // The time becomes a number of Step calls: 1500 ms × 30 gives 45000. A negative time counts as
  // 0, and a product too large for the integer saturates.
  liftDelay_ = SaturatingTruncate(static_cast<double>(std::max(pendingLiftTime_, 0)) * kStepsPerMs);
  liftOutputPending_ = 0;
}

bool CTangentFollower::Busy() const {
  // While steps are still being buffered, outputIndex_ and the mode bits are 0, so this is false.
  // After a release of 5 pieces outputIndex_ is 1 and it turns true. A lift leaves outputIndex_ at
  // 0, which is why the mode bits are tested too.
  return outputIndex_ != lineCount_ && (outputIndex_ != 0 || (mode_ & (kModeLine | kModeArc)) != 0);
}

int CTangentFollower::IsBusy() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return Busy() ? 1 : 0;
}

int CTangentFollower::IsIdle() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return !Busy() && liftState_ == kLiftIdle ? 1 : 0;
}

int CTangentFollower::HasOutputPending() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return Enabled() && Busy() ? 1 : 0;
}

// --- Buffering --------------------------------------------------------------------------------

bool CTangentFollower::Buffer(const TangentSegment& segment, PathSums& sums, bool keepProfile) {
  if (buffer_ == nullptr || sums.count >= kTangentBufferPieces) return false;
  TangentSegment& piece = buffer_[sums.count];
  piece = segment;
  const double length = std::hypot(static_cast<double>(segment.dx), static_cast<double>(segment.dy));
  piece.time = segment.speed > 0.0 ? Finite(length / segment.speed) : 0.0;
  piece.knifeSpeed = MaxSpeed();
  piece.capacity = Finite(piece.time * piece.knifeSpeed);
  if (!keepProfile) std::fill(std::begin(piece.profile), std::end(piece.profile), 0.0);
  sums.time += piece.time;
  sums.dx += segment.dx;
  sums.dy += segment.dy;
  ++sums.count;
  return true;
}

void CTangentFollower::BufferFull(PathSums& sums, const char* text) {
  // With 1200 steps announced and 1000 buffered, restCount_ becomes 200 and lineCount_ 1000. This
  // has to happen before the release, which compares lineCount_ with the pieces sent and may call
  // FinishPieces, where restCount_ is read.
  restCount_ = lineCount_ - sums.count;
  lineCount_ = sums.count;
  if (!fullShown_) ShowText(text);
  fullShown_ = true;
}

int CTangentFollower::FollowCurvePiece(const TangentSegment& segment) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return Follow(segment, true);
}

int CTangentFollower::FollowLine(const TangentSegment& segment) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return Follow(segment, false);
}

int CTangentFollower::Follow(const TangentSegment& segment, bool arc) {
  // Each call starts by clearing the send position and mode, so a step handed over while pieces
  // are still waiting would drop them. Callers can ask HasOutputPending first.
  outputIndex_ = 0;
  mode_ = 0;
  if (!Enabled()) return kFollowingOff;
  PathSums& sums = arc ? curve_ : line_;
  const char* text = arc ? kCurveBufferFullText : kLineBufferFullText;
  const auto release = [&] { arc ? ReleaseCurve(sums) : ReleaseLine(sums); };
  // A step without its path flag is not stored, but the count checks below still run. Lines keep
  // the profile of the step; arc pieces have theirs zeroed, since FillPath gives them a fixed one.
  if ((segment.flags & (arc ? kStepArcPath : kStepLinePath)) != 0 && !Buffer(segment, sums, !arc)) {
    ShowText(text);
    return kBufferFull;
  }
  // The test for a count above 0 keeps a release from reading buffer_[0] when nothing was stored,
  // for example with lineCount_ at 0.
  if (sums.count > 0 && sums.count >= lineCount_) {
    const bool full = sums.count >= kTangentBufferPieces;
    if (full && !fullShown_) ShowText(text);
    fullShown_ = fullShown_ || full;
    release();
    return full ? kBufferFull : kFollowed;
  }
  if (sums.count >= kTangentBufferPieces) {
    BufferFull(sums, text);
    release();
    return kBufferFull;
  }
  return kFollowed;
}

// --- Release: the corner and the first piece --------------------------------------------------

void CTangentFollower::ReleaseCurve(PathSums& sums) {
  if (contourAxes_ != nullptr) contourAxes_(&pathX_, &pathY_);
  double h = 0.0;
  // The rest of an overlong chord goes on without a corner: its change stays 0 and lastHeading_
  // keeps the heading of the first part.
  if (!continuation_) {
    const double heading = ArcHeading(static_cast<double>(sums.dx), static_cast<double>(sums.dy));
    h = HeadingChange(heading, lastHeading_);
    lastHeading_ = heading;
  }
  change_ = h;
  const TangentSegment& first = buffer_[0];
  const int32_t turn = StartTurn(spread_, h * pulsesPerDegree_, sums.time, MaxSpeed(), first.capacity);
  if (spread_.overflow) mode_ |= kModeOverflow;
  if (spread_.zeroTurn) mode_ |= kModeZeroTurn;
  SendThreeAxis(first, turn, false, (first.flags & kStepFirst) != 0 ? 1 : 0);
  outputIndex_ = 1;
  mode_ |= kModeArc;
  // Emptying the sums makes the next chord store from index 0 again. The time sum had to be read
  // by StartTurn before this.
  sums = PathSums{};
  // A one-piece chord is done at once: nothing of it is left to send.
  if (outputIndex_ >= lineCount_) FinishPieces(false);
}

void CTangentFollower::ReleaseLine(PathSums& sums) {
  if (contourAxes_ != nullptr) contourAxes_(&pathX_, &pathY_);
  double h = 0.0;
  if (!continuation_) {
    const double heading = LineHeading(static_cast<double>(sums.dx), static_cast<double>(sums.dy));
    h = HeadingChange(heading, lastHeading_);
    lastHeading_ = heading;
    // The trim is an offset of the knife: a change of it is turned once.
    h += trim_ - knifeTrim_;
    knifeTrim_ = trim_;
  }
  change_ = h;
  const double timeSum = sums.time;
  sums = PathSums{};
  const double absH = std::fabs(h);
  const double pulses = h * pulsesPerDegree_;
  const TangentSegment& first = buffer_[0];
  const int firstSlice = (first.flags & kStepFirst) != 0 ? 1 : 0;
  // An alignment belongs to the start of a line, so a continuation cancels it. With stopAngleFlag_
  // at 1 a change below the stop angle cancels it too, and the turn is spread over the pieces
  // instead.
  if (continuation_) alignPending_ = 0;
  if (alignPending_ != 0 && absH < stopAngle_ && stopAngleFlag_ == 1) alignPending_ = 0;
  if (alignPending_ != 0) {
    if (absH >= liftAngle_) SendLift(1);
    const int32_t turn = WholeTurn(spread_, pulses);
    // The two sends add up to the whole turn whatever its sign: 900 goes out as 899 and 1, 0 as -1
    // and 1. A turn of 1 sends only the second, as SendTurn skips 0.
    SendTurn(turn - 1);
    SendTurn(1);
    SendLift(0);
    liftState_ = kLiftDelay;
    delay_ = liftDelay_;
    mode_ |= kModeLine | kModeLifted;
    alignPending_ = 0;
    return;
  }
  // With the default angles of 45 and 90, a change of 30 degrees is spread over the pieces, 60 is
  // turned in place before the first piece, and 90 or more lifts the knife. At 30 pulses per
  // degree the first is 900 pulses.
  if (absH < stopAngle_) {
    const int32_t turn = StartTurn(spread_, pulses, timeSum, MaxSpeed(), first.capacity);
    if (spread_.overflow) mode_ |= kModeOverflow;
    if (spread_.zeroTurn) mode_ |= kModeZeroTurn;
    SendThreeAxis(first, turn, true, firstSlice);
  } else if (absH < liftAngle_) {
    SendTurn(WholeTurn(spread_, pulses));
    mode_ |= kModeStopped;
    SendTwoAxis(first, firstSlice);
  } else {
    SendLift(1);
    liftState_ = kLiftWait;
    liftWait_ = liftDelay_;
    mode_ |= kModeLine | kModeLifted;
    // Returning with outputIndex_ at 0 leaves the first piece to EmitLinePiece, once Step has
    // finished the lift.
    return;
  }
  outputIndex_ = 1;
  mode_ |= kModeLine;
  if (outputIndex_ >= lineCount_) FinishPieces(true);
}

void CTangentFollower::FinishPieces(bool applyLiftOutput) {
  mode_ = 0;
  outputIndex_ = 0;
  // ApplyLiftOutput takes lock_ again while the caller holds it, which works because the mutex is
  // recursive.
  if (applyLiftOutput && liftOutputPending_ != 0) ApplyLiftOutput();
  // The rest of a line longer than the buffer comes as further pieces of the same line.
  continuation_ = restCount_ > 0;
  if (continuation_) lineCount_ = restCount_;
  restCount_ = 0;
}

// --- The worker's step and the emitters -------------------------------------------------------

bool CTangentFollower::CardIdle() {
  // The lift states ask on every Step, 30 a tick: within a pass the answer holds until a request
  // may have changed the card. The stamp is taken before the reads, so one made meanwhile counts.
  const CardStateStamp now = CurrentCardStamp();
  // A stamp that is not valid never matches, so the card is then asked on each call.
  if (now.Valid() && now == idleStamp_) return idleKept_;
  const CCardController& controller = theCardSystem.Controller();
  idleKept_ = controller.IsFifoBusy() == 0 && controller.IsListAxisMoving() != 1;
  idleStamp_ = now;
  return idleKept_;
}

bool CTangentFollower::FifoFull() const {
  return theCardSystem.Controller().GetDriverFifoState() == kDriverFifoFull;
}

// Runs the lift states first and returns while a wait is counting, so no piece goes out before the
// knife is down and its delay is over. States with nothing to wait for fall through within one
// call.
void CTangentFollower::Step() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  switch (liftState_) {
    case kLiftWait:
      if (liftWait_ > 0) {
        // The wait counts only calls that find the card idle, so it starts once the blocks sent
        // earlier have been played, not when they were sent.
        if (CardIdle()) --liftWait_;
        return;
      }
      liftState_ = kLiftTurn;
      [[fallthrough]];
    case kLiftTurn: {
      const int32_t turn = WholeTurn(spread_, change_ * pulsesPerDegree_);
      if (std::abs(static_cast<double>(turn)) > kMinLiftTurnPulses) {
        SendTurn(turn - 1);
      } else {
        ShowText(kLiftAngleText);
        // The turn not sent is made up by the next one.
        spread_.pulseCarry += turn - 1;
      }
      liftState_ = kLiftLower;
      [[fallthrough]];
    }
    case kLiftLower:
      SendTurn(1);
      SendLift(0);
      liftState_ = kLiftDelay;
      delay_ = liftDelay_;
      [[fallthrough]];
    case kLiftDelay:
      if (delay_ > 0) {
        if (CardIdle()) --delay_;
        return;
      }
      liftState_ = kLiftIdle;
      [[fallthrough]];
    default:
      break;
  }
  if (!Busy()) return;
  if ((mode_ & kModeLine) != 0) {
    EmitLinePiece();
  } else if ((mode_ & kModeArc) != 0) {
    EmitCurvePiece();
  }
}

int CTangentFollower::EmitLinePiece() {
  if (outputIndex_ >= lineCount_) {
    FinishPieces(true);
    return 2;
  }
  if (FifoFull()) return 1;
  const TangentSegment& piece = buffer_[outputIndex_];
  // The whole turn was already made in place, so these pieces move the path axes only. Index 0 is
  // reached here just after a lift or an alignment, the cases where the release did not send the
  // first piece.
  if ((mode_ & (kModeStopped | kModeLifted)) != 0) {
    SendTwoAxis(piece, outputIndex_ == 0 && (piece.flags & kStepFirst) != 0 ? 1 : 0);
  } else {
    SendThreeAxis(piece, NextTurn(spread_, piece.capacity), true, 0);
  }
  if (++outputIndex_ >= lineCount_) {
    FinishPieces(true);
    return 2;
  }
  return 0;
}

int CTangentFollower::EmitCurvePiece() {
  if (outputIndex_ >= lineCount_) return 2;
  if (FifoFull()) return 1;
  const TangentSegment& piece = buffer_[outputIndex_];
  SendThreeAxis(piece, NextTurn(spread_, piece.capacity), false, 0);
  if (++outputIndex_ >= lineCount_) {
    FinishPieces(false);
    return 2;
  }
  return 0;
}

// --- Blocks -----------------------------------------------------------------------------------

void CTangentFollower::FillPath(const TangentSegment& piece, bool line) {
  const double length = std::hypot(static_cast<double>(piece.dx), static_cast<double>(piece.dy));
  block_.ClearSlots();
  block_.code = CON_PMOVE2;
  block_.axis[0] = pathX_;
  block_.axis[1] = pathY_;
  block_.value[0] = piece.dx;
  block_.value[1] = piece.dy;
  // Splits the path speed by direction: 300, -400 at speed 1000 gives 600 and 800. Speeds stay
  // positive, the sign being in the value; a piece without length gets 0.
  block_.speed[0] = length > 0.0 ? Finite(std::fabs(piece.dx) * piece.speed / length) : 0.0;
  block_.speed[1] = length > 0.0 ? Finite(std::fabs(piece.dy) * piece.speed / length) : 0.0;
  for (int i = 0; i < 3; ++i) block_.profile[i] = line ? piece.profile[i] : kArcPieceProfile;
  block_.listMarker = kListMarker;
}

void CTangentFollower::SendThreeAxis(const TangentSegment& piece, int32_t turn, bool line, int first) {
  // FillPath clears the block and sets the two-axis code, so it has to run before the third slot
  // and the three-axis code are written.
  FillPath(piece, line);
  block_.code = CON_PMOVE3;
  block_.axis[2] = axis_;
  block_.value[2] = static_cast<double>(turn) * direction_;
  // A turn of 50 pulses in a time of 0.5 gives 100, plus the margin 101. A piece without time
  // cannot be divided by and takes the top speed.
  block_.speed[2] = piece.time > 0.0 ? Finite(std::fabs(static_cast<double>(turn)) / piece.time + kKnifeSpeedMargin)
                                     : MaxSpeed();
  theMotionInterpreter.SetSegmentFirstSlice(first);
  theMotionInterpreter.ExpandSegmentBlock(block_);
}

void CTangentFollower::SendTwoAxis(const TangentSegment& piece, int first) {
  FillPath(piece, true);
  theMotionInterpreter.SetSegmentFirstSlice(first);
  theMotionInterpreter.ExpandSegmentBlock(block_);
}

void CTangentFollower::SendTurn(int32_t pulses) {
  if (pulses == 0) return;
  block_.ClearSlots();
  block_.code = CON_PMOVE;
  block_.axis[0] = axis_;
  block_.value[0] = static_cast<double>(pulses) * direction_;
  block_.speed[0] = MaxSpeed();
  block_.listMarker = kListMarker;
  theMotionInterpreter.SetSegmentFirstSlice(0);
  theMotionInterpreter.ExpandSegmentBlock(block_);
}

void CTangentFollower::SendLift(int status) {
  block_.ClearSlots();
  block_.code = OUTPORT_BIT;
  block_.axis[0] = kLiftCard;
  block_.value[0] = liftBit_;
  block_.value[1] = status;
  block_.listMarker = kListMarker;
  theMotionInterpreter.ExpandSegmentBlock(block_);
}

void CTangentFollower::ShowText(const char* text) const { platform::MessageBox(text, kMessageCaption); }
