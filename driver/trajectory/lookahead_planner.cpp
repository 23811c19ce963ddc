// The lookahead speed planner: forward and backward passes over the segment ring, the release
// window and the output speed of every released step.
#include "trajectory/lookahead_planner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/device_request.h"
#include "trajectory/contour_builder.h"
#include "trajectory/contour_lock.h"
#include "trajectory/host_list_player.h"
#include "trajectory/lookahead_math.h"
#include "trajectory/segment_ring.h"
#include "trajectory/tangent_follower_port.h"

constinit LookaheadPlanner theLookaheadPlanner;

namespace {

constexpr int32_t kNoVertex = -1;
// How long a reset waits for the step in work before it leaves the reset to the worker.
constexpr auto kResetWait = std::chrono::milliseconds(20);

LookaheadPlanner& P() { return theLookaheadPlanner; }

int32_t State() { return P().state.load(std::memory_order_acquire); }
void SetState(int32_t s) { P().state.store(s, std::memory_order_release); }

bool Stopping(int32_t s) { return s == LOOKAHEAD_DECEL_REQUEST || s == LOOKAHEAD_DECEL || s == LOOKAHEAD_STOPPED; }
bool Pausing(int32_t s) { return s == LOOKAHEAD_PAUSE_REQUEST || s == LOOKAHEAD_PAUSING || s == LOOKAHEAD_PAUSED; }
// The output ramps down: release may go past the window, as far as the plan reaches.
bool RampingDown(int32_t s) {
  return s == LOOKAHEAD_DECEL_REQUEST || s == LOOKAHEAD_DECEL || s == LOOKAHEAD_PAUSE_REQUEST || s == LOOKAHEAD_PAUSING;
}

uint32_t Distance(uint32_t from, uint32_t to) {
  return to >= from ? to - from : SegmentRingCapacity() - from + to;
}

void LoadAt(uint32_t index, SegmentRecord* out) {
  SegmentRingSetCursor(index);
  SegmentRingLoadAtCursor(out);
}

void StoreSpeedAt(uint32_t index, SegmentRecord record, double speed) {
  record.speed = speed;
  SegmentRingSetCursor(index);
  SegmentRingStoreAtCursor(record);
}

uint32_t Before(uint32_t index) { return index == 0 ? SegmentRingCapacity() - 1 : index - 1; }

double Reach(double start, double distance) {
  return LookaheadReachSpeed(start, P().working.accel, distance);
}

double CornerBetween(const SegmentRecord& a, const SegmentRecord& b) {
  return LookaheadCornerSpeed(a.dx, a.dy, a.dz, b.dx, b.dy, b.dz);
}

// The list's pause as the interpreter holds it: in force, and a resume waiting for a planner.
bool PauseInForce() { return theMotionInterpreter.PauseInForce() && !theMotionInterpreter.ResumeWaiting(); }
bool ResumeWaiting() { return theMotionInterpreter.PauseInForce() && theMotionInterpreter.ResumeWaiting(); }

// The output found blocked in a timer tick stays blocked for the rest of it: the card takes a
// packet or two a tick, and asking the driver again in each of the tick's 150 calls would only
// cost requests.
uint32_t TimerTick() {
  int count = 0;
  theCardSystem.Controller().GetTimerCount(&count);
  return static_cast<uint32_t>(count);
}

bool BlockedThisTick() { return P().blocked && P().blockedTick == TimerTick(); }

bool DriverTakesPackets() { return CardGetFifoState() != kDriverFifoFull && CardGetPending() == 0; }

bool FollowerTakesRecords() { return !TangentOutputPending() && !(TangentFlagChangePending() && TangentBusy()); }

bool OutputHeld(int32_t s) { return s == LOOKAHEAD_STOPPED || s == LOOKAHEAD_RESET || s == LOOKAHEAD_PAUSED; }

// LookaheadCanEmit within one step: the driver is asked at the step's first release only (its
// queue takes more than a step's five packets beyond "full"), the state and the follower before
// every release.
bool CanEmitNow(bool* driverAsked) {
  bool ok = !OutputHeld(State());
  if (ok && !*driverAsked) {
    ok = DriverTakesPackets();
    *driverAsked = true;
  }
  if (ok && FollowerTakesRecords()) return true;
  P().blocked = true;
  P().blockedTick = TimerTick();
  return false;
}

// --- Passes -----------------------------------------------------------------------------------

void ForwardSeed() {
  LookaheadPlanner& p = P();
  if (std::fabs(p.forwardSpeed) <= LookaheadPlanner::kStartSpeed) {
    LookaheadSelectProfile(p.forwardFlag);
    p.forwardSpeed = p.backwardSpeed = p.working.low;
    return;
  }
  SegmentRingSetCursor(SegmentRingPrev(p.forwardIndex));
  SegmentRecord step;
  int32_t vertex = kNoVertex;
  const int found = SegmentRingScanBackward(&step, &vertex);
  if (vertex != kNoVertex) p.forwardFlag = vertex;
  if (found != 1) return;
  LookaheadSelectProfile(p.forwardFlag);
  p.forwardSpeed = Reach(step.speed, step.length);
}

// True when the pass took at least one record.
bool ForwardPass() {
  LookaheadPlanner& p = P();
  const uint32_t start = p.forwardIndex;
  LookaheadSelectProfile(p.forwardFlag);
  for (;;) {
    SegmentRingSetCursor(p.forwardIndex);
    SegmentRecord rec;
    const int found = SegmentRingScanForward(&rec);
    p.forwardIndex = SegmentRingGetCursor();
    if (found == 0) break;
    const uint32_t at = SegmentRingNeighbour(1);
    if (found == -1) {  // SEG_VERTEX
      p.currentMultiple = p.requestedMultiple.load();
      p.forwardFlag = rec.dx;
      p.direction = -1;
      p.backwardIndex = at;
      break;
    }
    if (rec.code == SEG_FIRST_STEP) {
      p.currentMultiple = p.requestedMultiple.load();
      StoreSpeedAt(at, rec, p.forwardSpeed);
      p.plannedAhead += rec.length;
      p.direction = -1;
      p.backwardFlag = p.forwardFlag;
      p.backwardIndex = at;
      break;
    }
    if (rec.code == SEG_END) {
      p.currentMultiple = p.requestedMultiple.load();
      p.direction = -1;
      p.backwardIndex = at;
      p.mode = LOOKAHEAD_MODE_END_SEEN;
      break;
    }
    StoreSpeedAt(at, rec, p.forwardSpeed);
    p.plannedAhead += rec.length;
    p.forwardSpeed = Reach(p.forwardSpeed, rec.length);
  }
  return p.forwardIndex != start;
}

// A backward walk past a vertex marker of value v goes on over records planned with profile
// 1 - v. (Turning the forward flag to 1 - v instead, whenever a walk ended at a marker at the read
// index, dropped the vertex profile, and with it the speed multiple, for the rest of a section
// that began with its marker.)
void PassMarker(int32_t vertex) {
  if (vertex != kNoVertex) P().backwardFlag = 1 - vertex;
}

void BackwardSeed(uint32_t index) {
  LookaheadPlanner& p = P();
  SegmentRecord rec;
  LoadAt(index, &rec);
  const bool atOldest = SegmentRingMoveCursor(-1) != 0;
  if (rec.code == SEG_VERTEX) p.backwardFlag = 1 - rec.dx;
  LookaheadSelectProfile(p.backwardFlag);
  if (rec.code == SEG_VERTEX || rec.code == SEG_END) {
    p.backwardSpeed = p.working.low;
    return;
  }
  if (rec.code != SEG_FIRST_STEP || atOldest) return;
  SegmentRecord previous;
  int32_t vertex = kNoVertex;
  const int found = SegmentRingScanBackward(&previous, &vertex);
  PassMarker(vertex);
  LookaheadSelectProfile(p.backwardFlag);
  if (found == 1) p.backwardSpeed = std::min(CornerBetween(rec, previous), rec.speed);
}

void BackwardPass(double v) {
  LookaheadPlanner& p = P();
  for (;;) {
    SegmentRingSetCursor(p.backwardIndex);
    SegmentRecord rec;
    int32_t vertex = kNoVertex;
    const int found = SegmentRingScanBackward(&rec, &vertex);
    PassMarker(vertex);
    LookaheadSelectProfile(p.backwardFlag);
    if (found == 1) p.backwardIndex = SegmentRingGetCursor();
    if (found == 0 || rec.speed <= v) {
      p.direction = 1;
      if (p.mode == LOOKAHEAD_MODE_END_SEEN) {
        p.mode = LOOKAHEAD_MODE_DRAINING;
        p.direction = 0;
      }
      return;
    }
    StoreSpeedAt(SegmentRingNext(p.backwardIndex), rec, v);
    v = Reach(v, rec.length);
  }
}

// --- Release ----------------------------------------------------------------------------------

void DispatchSegment(const SegmentRecord& rec, double speed) {
  int axes[3] = {};
  GetContourAxes(axes);
  const int32_t values[3] = {rec.dx, rec.dy, rec.dz};
  if (IsStepType(rec.code)) {
    double profile[3] = {};
    LookaheadGetVertexProfile(&profile[0], &profile[1], &profile[2]);
    theMotionInterpreter.RunRingLine(2, axes, values, speed, rec.flags, profile);
  } else {
    theMotionInterpreter.RunRingCommand(rec.code, values, speed, rec.flags);
  }
}

void Emit(const SegmentRecord& rec) {
  LookaheadPlanner& p = P();
  if (IsStepType(rec.code)) {
    p.plannedAhead = std::max<int64_t>(0, p.plannedAhead - rec.length);
    if (rec.code == SEG_END) return;
    DispatchSegment(rec, LookaheadOutputSpeed(rec.speed, rec.length));
    return;
  }
  if (rec.code == SEG_VERTEX) p.releaseVertex = rec.dx;
  DispatchSegment(rec, rec.speed);
}

// The stop word and the list's pause, before anything is planned or released.
void TakeControls() {
  LookaheadPlanner& p = P();
  int32_t requested = LOOKAHEAD_STOP_REQUESTED;
  if (p.stopWord.compare_exchange_strong(requested, LOOKAHEAD_STOP_PENDING)) {
    // Nothing released yet, or held by a pause: nothing to ramp down.
    if (!Stopping(State())) SetState(p.moving ? LOOKAHEAD_DECEL_REQUEST : LOOKAHEAD_STOPPED);
    return;
  }
  const int32_t s = State();
  if (Pausing(s)) {
    if (ResumeWaiting()) theMotionInterpreter.TakeResume();
    if (!theMotionInterpreter.PauseInForce()) SetState(LOOKAHEAD_FOLLOW);
  } else if (s == LOOKAHEAD_FOLLOW) {
    if (ResumeWaiting()) {
      theMotionInterpreter.TakeResume();  // paused and resumed between two steps
    } else if (PauseInForce()) {
      SetState(p.moving ? LOOKAHEAD_PAUSE_REQUEST : LOOKAHEAD_PAUSED);
    }
  }
}

}  // namespace

// --- Interface --------------------------------------------------------------------------------

void LookaheadInit() {
  ContourGuard guard(ContourLock());
  LookaheadResetPasses();
  P().currentMultiple = 1.0;
  P().requestedMultiple.store(1.0);
  P().forwardFlag = 0;
  P().backwardFlag = 0;
}

void LookaheadResetPasses() {
  LookaheadPlanner& p = P();
  p.forwardIndex = p.backwardIndex = 0;
  p.direction = 0;
  p.forwardSpeed = 0.0;
  p.mode = LOOKAHEAD_MODE_COLLECTING;
  p.releaseVertex = 0;
  p.outputSpeed = 0.0;
  p.plannedAhead = 0;
  p.moving = false;
  p.blocked = false;
  SegmentRingClear();
  SetState(LOOKAHEAD_FOLLOW);
  p.stopWord.store(0);
}

namespace {

// The reset itself, under the contour lock.
void ResetNow() {
  P().resetPending.store(false);
  SetState(LOOKAHEAD_RESET);
  ContourResetState();
  LookaheadResetPasses();
  SegmentRingClear();
}

}  // namespace

int LookaheadReset() {
  P().resets.fetch_add(1);
  std::recursive_mutex& lock = ContourLock();
  // The step in work releases nothing more once it sees the reset, and a send it has under way
  // (perhaps a packet the driver keeps refusing) is abandoned, so it soon lets the lock go and
  // the reset comes before the stop clears the FIFO. Should it not (its retry sleeps on a clock
  // that stands still), the worker makes the reset on its next entry, before it releases again.
  const auto deadline = std::chrono::steady_clock::now() + kResetWait;
  while (!lock.try_lock()) {
    P().resetPending.store(true);
    theCardSystem.Engine().AbandonPacketSends();
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::yield();
  }
  ContourGuard guard(lock, std::adopt_lock);
  ResetNow();
  return 0;
}

void LookaheadTakePendingReset() {
  if (P().resetPending.load()) ResetNow();
}

int LookaheadRequestStop() {
  P().stopWord.store(LOOKAHEAD_STOP_REQUESTED);
  return 0;
}

int LookaheadSetMultiple(double multiple) {
  P().requestedMultiple.store(multiple);
  return 0;
}

int LookaheadSetMaxAccel(float accel) {
  P().cornerAccel = accel;
  return 0;
}

int LookaheadSetVertexProfile(float low, float high, float accel) {
  P().vertex = LookaheadProfile{low, high, accel};
  return 0;
}

int LookaheadSetBaseProfile(float low, float high, float accel) {
  P().base = LookaheadProfile{low, high, accel};
  return 0;
}

void LookaheadGetVertexProfile(double* low, double* high, double* accel) {
  if (low != nullptr) *low = P().vertex.low;
  if (high != nullptr) *high = P().vertex.high;
  if (accel != nullptr) *accel = P().vertex.accel;
}

void LookaheadSelectProfile(int32_t flag) {
  LookaheadPlanner& p = P();
  p.workingFlag = flag;
  if (flag == 0) {
    p.working = p.base;
    return;
  }
  p.working.low = p.vertex.low * p.currentMultiple;
  p.working.high = p.vertex.high * p.currentMultiple;
  p.working.accel = p.vertex.accel;
}

double LookaheadReachSpeed(double start, double accel, double distance) {
  return ReachSpeed(start, accel, distance, P().working.high);
}

double LookaheadCornerSpeed(int32_t dx1, int32_t dy1, int32_t dz1, int32_t dx2, int32_t dy2, int32_t dz2) {
  const int32_t d1[3] = {dx1, dy1, dz1};
  const int32_t d2[3] = {dx2, dy2, dz2};
  return CornerSpeed(d1, d2, P().working.high, P().cornerAccel, P().working.low);
}

bool SegmentOutputReady() { return DriverTakesPackets() && FollowerTakesRecords(); }

bool LookaheadCanEmit() { return !OutputHeld(State()) && SegmentOutputReady(); }

double LookaheadOutputSpeed(double v, int32_t length) {
  LookaheadPlanner& p = P();
  const LookaheadProfile& ramp = p.releaseVertex != 0 ? p.vertex : p.base;
  double out = p.outputSpeed;
  int32_t s = State();
  if (s == LOOKAHEAD_DECEL_REQUEST || s == LOOKAHEAD_PAUSE_REQUEST) {
    // The ramp starts from the speed the path has.
    if (!p.moving) out = v;
    s = s == LOOKAHEAD_DECEL_REQUEST ? LOOKAHEAD_DECEL : LOOKAHEAD_PAUSING;
    SetState(s);
  }
  switch (s) {
    case LOOKAHEAD_FOLLOW:
      out = FollowSpeed(v, ReleaseLimits{p.outputSpeed, ramp.accel, ramp.low, static_cast<double>(length),
                                         static_cast<double>(p.plannedAhead)});
      break;
    case LOOKAHEAD_DECEL:
    case LOOKAHEAD_PAUSING: {
      const double r = RampDownSpeed(out, ramp.accel, length, p.working.high, ramp.low);
      if (r >= 0.0) {
        out = std::min(r, v);
        break;
      }
      // The low speed, never above the plan; then the stop ends or the pause holds.
      out = std::min(ramp.low, v);
      SetState(s == LOOKAHEAD_DECEL ? LOOKAHEAD_STOPPED : LOOKAHEAD_PAUSED);
      p.outputSpeed = out;
      p.moving = false;
      return out;
    }
    default:
      break;
  }
  p.outputSpeed = out;
  p.moving = true;
  return out;
}

int LookaheadStep() {
  ContourGuard guard(ContourLock());
  LookaheadTakePendingReset();
  LookaheadPlanner& p = P();
  const uint32_t resets = p.resets.load();
  if (SegmentRingIsEmpty()) {
    // A stop or pause whose contour has ended leaves nothing for the next one.
    if (p.stopWord.load() != 0 || State() != LOOKAHEAD_FOLLOW) LookaheadReset();
    return 1;
  }
  if (BlockedThisTick()) return 1;
  TakeControls();
  if (p.stopWord.load() == LOOKAHEAD_STOP_PENDING && State() == LOOKAHEAD_STOPPED) {
    LookaheadReset();
    return 1;
  }
  bool driverAsked = false;
  if (!CanEmitNow(&driverAsked)) return 1;
  bool worked = false;
  if (p.direction == 0) {
    SegmentRecord newest;
    LoadAt(Before(SegmentRingWriteIndex()), &newest);
    // A stop builds no more: what the ring holds is all there is to plan.
    if (newest.code == SEG_END || !SegmentRingHasRoom() || Stopping(State())) p.direction = 1;
  }
  for (int round = 0; round < LookaheadPlanner::kPlanningRounds; ++round) {
    if (p.direction == 1) {
      ForwardSeed();
      worked = ForwardPass() || worked;
    } else if (p.direction == -1) {
      BackwardSeed(p.backwardIndex);
      BackwardPass(p.backwardSpeed);
      worked = true;
    }
  }
  int released = 0;
  if (p.mode == LOOKAHEAD_MODE_DRAINING) {
    for (; released < LookaheadPlanner::kReleasesPerStep; ++released) {
      if (p.resets.load() != resets || !CanEmitNow(&driverAsked)) return 1;
      SegmentRecord rec;
      if (SegmentRingPop(&rec) == 0) return 1;
      if (SegmentRingIsEmpty()) LookaheadResetPasses();
      Emit(rec);
    }
    return 0;
  }
  const uint32_t r = SegmentRingReadIndex();
  for (; released < LookaheadPlanner::kReleasesPerStep; ++released) {
    const bool open = RampingDown(State()) ? Distance(SegmentRingReadIndex(), p.forwardIndex) > 0
                                           : Distance(r, p.forwardIndex) > LookaheadPlanner::kWindow;
    if (!open) break;
    if (p.resets.load() != resets || !CanEmitNow(&driverAsked)) return 1;
    SegmentRecord rec;
    if (SegmentRingPop(&rec) == 0) return 1;
    Emit(rec);
  }
  return worked || released > 0 ? 0 : 1;
}
