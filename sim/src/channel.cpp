// One pulse channel: registers, the start rule, stops, counters, status and done source.
#include "channel.h"

namespace kvtsim {

namespace {

constexpr uint32_t kEncoderCountsX4 = 4;
constexpr uint32_t kStatusPosErr = 1u << 21;
constexpr uint32_t kFlagPosErr = 1u << 6;
constexpr int kCompareControlShift = 27;  // CARD_REG_CONTROL bit 27+c: channel c's compare output
constexpr uint32_t kPosErrLimitOffset = 68;
constexpr uint32_t kCompareLowOffset = 32;   // register 8
constexpr uint32_t kCompareHighOffset = 36;  // register 9

// Done-source flag of a stop's cause, besides flag 0.
uint32_t CauseFlag(StopCause cause) {
  switch (cause) {
    case StopCause::Alarm: return 1u << 1;
    case StopCause::LimitPlus: return 1u << 2;
    case StopCause::LimitMinus: return 1u << 3;
    case StopCause::Home: return 1u << 4;
    case StopCause::Index: return 1u << 5;
    case StopCause::PositionError: return 1u << 6;
    case StopCause::Watchdog: return 1u << 7;
    default: return 0;
  }
}

}  // namespace

RampRegisters SimChannel::Live() const { return {Reg(reg::kDriveSpeed), Reg(reg::kAccel), Reg(reg::kDecel)}; }

uint32_t SimChannel::Read(uint32_t windowOffset) const {
  switch (windowOffset) {
    case reg::kLatch:
      return latch_.Value();
    case reg::kPosition:
      return position_;
    case reg::kSpeed:
      return SpeedCount() & reg::kSpeedBits;
    case reg::kEncoder:
      return encoder_;
    case reg::kStatus:
      return (Moving() || Following() ? 0 : reg::kStatusDone) | (latch_.Latched() ? reg::kStatusLatched : 0) |
             (posErr_.Alarm() ? kStatusPosErr : 0);
    case reg::kDoneSource:
      return (Reg(windowOffset) & reg::kDoneSourceEnables) | doneFlags_;
    case reg::kFifoMode:
      return fifoMode_;
    default:
      return Reg(windowOffset);
  }
}

void SimChannel::Write(uint32_t windowOffset, uint32_t value, uint64_t now) {
  uint32_t& r = regs_[windowOffset / 4];
  switch (windowOffset) {
    case reg::kLatch:
    case reg::kSpeed:
    case reg::kFifoMode:
      return;  // the card drives these
    case reg::kPulses:
      r = value;
      newCount_ = true;  // never starts anything by itself: the next start edge takes it
      return;
    case reg::kDriveSpeed:
      r = value;
      if (Moving()) move_.DriveChanged(Live());
      return;
    case reg::kPosition:
      position_ = value;
      posErr_.Reset();
      return;
    case reg::kEncoder:
      encoder_ = value;
      posErr_.Reset();
      UpdateCompare(now);
      return;
    case reg::kMode: {
      const uint32_t before = r;
      r = value;
      ModeWritten(before, value, now);
      return;
    }
    case reg::kStatus:
      if (!(value & reg::kStatusLatched)) latch_.ResetFlag();
      return;
    case reg::kDoneSource:
      // Enables are taken as written. A 0 in bits 0-8 clears only a flag raised before the
      // latest start, so a cause the card set on a start survives the library's own clearing
      // write, however the writes of one call are ordered.
      r = value & reg::kDoneSourceEnables;
      doneFlags_ &= ~(~value & reg::kDoneSourceFlags & ~flagsSinceStart_);
      return;
    default:
      r = value;
      return;
  }
}

void SimChannel::ModeWritten(uint32_t before, uint32_t after, uint64_t now) {
  posErr_.ModeWritten(before, after);
  UpdateCompare(now);
  // Following takes precedence over the start rule; the write that ends it starts nothing.
  const bool wasFollowing = Following();
  if (UpdateFollowing(now) || wasFollowing) return;
  const bool runFell = (before & reg::kModeRun) && !(after & reg::kModeRun);
  const bool runRose = !(before & reg::kModeRun) && (after & reg::kModeRun);
  if (Moving() && fifoEntry_) {
    // Bit 3 set decelerates the entry to a stop, bits 0 and 3 clear stop it at once; either
    // holds the rest for a resume, which a rising bit 0 then gives (below, once it is held).
    if (after & reg::kModeDecelStop) {
      if (!move_.Stopping() && move_.BeginDecelStop(Live())) Stopped(now, decelCause_);
    } else if (!(after & reg::kModeRun)) {
      StopAtOnce(StopCause::RunCleared, now);
    }
    return;
  }
  if (Moving()) {
    if (runFell) {
      move_.Halt();
      Stopped(now, StopCause::RunCleared);
    } else if (!(before & reg::kModeDecelStop) && (after & reg::kModeDecelStop) && move_.BeginDecelStop(Live())) {
      Stopped(now, decelCause_);
    }
    return;
  }
  // The card never clears bit 0 itself, so only a write that clears it makes the next edge.
  if (runRose && !(after & reg::kModeDecelStop)) StartEdge(now);
}

void SimChannel::StartEdge(uint64_t now) {
  const uint32_t mode = Reg(reg::kMode);
  // Action 11 refuses every start while the error persists: the move stops at once.
  const bool refused = PosErrorCheck::ActionOf(mode) == PosErrAction::StopAndRefuse &&
                       posErr_.Exceeded(mode, Reg(kPosErrLimitOffset));
  if (newCount_) {
    fifoEntry_ = false;
    MoveSetup s;
    s.continuous = mode & reg::kModeContinuous;
    s.profiled = mode & reg::kModeProfiled;
    s.direction = (mode & reg::kModeNegative) ? -1 : 1;
    s.count = Reg(reg::kPulses);
    Begin(s, now, false);
  } else if (holding_) {
    MoveSetup s = move_.Setup();  // kind and direction of the held move, the rest as it stands now
    s.count = move_.Remaining();
    Begin(s, now, true);
  }
  if (refused) StopAtOnce(StopCause::PositionError, now);
  // Otherwise the edge starts nothing: a merged rewrite or the bit-0-clear write before a
  // direct mode write after a buffered move.
}

void SimChannel::Begin(MoveSetup setup, uint64_t now, bool resumed) {
  setup.startCount = Reg(reg::kStartSpeed);
  setup.range = Reg(reg::kRange);
  setup.multiple = fifoEntry_ ? fifoMultiple_ : kDirectMultiple;
  newCount_ = false;
  holding_ = false;
  ++starts_;
  decelCause_ = StopCause::Decelerated;
  doneFlags_ &= ~reg::kDoneSourceStopFlags;
  flagsSinceStart_ = 0;
  posErr_.SetAlarm(false);
  kind_ = setup.continuous ? MoveKind::Continuous : setup.profiled ? MoveKind::Profiled : MoveKind::Constant;
  resumed_ = resumed;
  startClock_ = now;
  startCount_ = setup.continuous ? 0 : setup.count;
  move_.Start(setup, now, Live());
  if (!move_.Active()) Stopped(now, StopCause::CountReached);  // a count of 0 ends at once
  UpdateCompare(now);
}

void SimChannel::StartFifoEntry(const FifoEntryStart& e, uint64_t now) {
  regs_[reg::kStartSpeed / 4] = e.startSpeed;
  regs_[reg::kDriveSpeed / 4] = e.driveSpeed;
  regs_[reg::kAccel / 4] = e.accel;
  regs_[reg::kDecel / 4] = e.decel;
  regs_[reg::kRange / 4] = e.range;
  fifoMode_ = e.word0;
  fifoEntry_ = true;
  fifoMultiple_ = e.multiple;
  // A channel that goes on with an entry on the clock it came to rest has not stopped: one
  // event per slice would flood the library's worker.
  raised_ &= ~reg::kDoneStopped;
  MoveSetup s;
  s.continuous = e.word0 & reg::kModeContinuous;
  s.profiled = e.word0 & reg::kModeProfiled;
  s.direction = (e.word0 & reg::kModeNegative) ? -1 : 1;
  s.count = e.pulses;
  Begin(s, now, false);
}

void SimChannel::SetFifoMultiple(uint32_t multiple) {
  fifoMultiple_ = multiple;
  if (FifoEntryMoving()) move_.SetMultiple(multiple);
}

void SimChannel::AbortFifoEntry(uint64_t now) {
  if (!FifoEntryActive()) return;
  StopAtOnce(StopCause::Aborted, now);
  holding_ = false;
}

void SimChannel::RaiseFlags(uint32_t flags) {
  flags &= reg::kDoneSourceFlags;
  doneFlags_ |= flags;
  flagsSinceStart_ |= flags;
  raised_ |= flags;
}

namespace {

bool HoldsRemainder(StopCause cause) { return cause == StopCause::RunCleared || cause == StopCause::Decelerated; }

}  // namespace

void SimChannel::Stopped(uint64_t clock, StopCause cause) {
  holding_ = HoldsRemainder(cause);
  const uint32_t flags = reg::kDoneStopped | CauseFlag(cause);
  RaiseFlags(flags);
  if (stops_.size() >= kStopHistory) stops_.pop_front();
  stops_.push_back({clock, cause, physical_, holding_ ? move_.Remaining() : 0, flags});
  UpdateCompare(clock);
}

void SimChannel::StopAtOnce(StopCause cause, uint64_t now) {
  if (!Moving()) return;
  move_.Halt();
  Stopped(now, cause);
}

void SimChannel::StopDecelerating(StopCause cause, uint64_t now) {
  if (!Moving() || move_.Stopping()) return;  // a decelerating stop under way keeps its cause
  decelCause_ = cause;
  if (move_.BeginDecelStop(Live())) Stopped(now, cause);
}

uint32_t SimChannel::EncoderCountsPerPulse() const {
  return (Reg(reg::kMode) & reg::kModeEncoderX4) ? kEncoderCountsX4 : 1;
}

void SimChannel::Count(int64_t signedPulses, uint64_t clock) {
  if (signedPulses == 0) return;
  const bool negative = signedPulses < 0;
  const uint64_t pulses = negative ? static_cast<uint64_t>(-signedPulses) : static_cast<uint64_t>(signedPulses);
  physical_ += signedPulses;
  pulses_.total += pulses;
  (negative ? pulses_.minus : pulses_.plus) += pulses;
  position_ += static_cast<uint32_t>(signedPulses);
  pendingPulses_ += signedPulses;
  posErr_.Pulses(signedPulses, EncoderCountsPerPulse());
  if (OwnEncoder()) EncoderCounted(encoderIn_.Feed(signedPulses, EncoderCountsPerPulse()), clock);
  CheckPositionError(clock);
}

void SimChannel::EncoderCounted(int64_t counts, uint64_t now) {
  encoder_ += static_cast<uint32_t>(counts);
  posErr_.Encoder(counts);
  UpdateCompare(now);
}

void SimChannel::FeedEncoder(int64_t pulses, uint64_t now) {
  EncoderCounted(encoderIn_.Feed(pulses, EncoderCountsPerPulse()), now);
  CheckPositionError(now);
}

void SimChannel::AddEncoderCounts(int64_t counts, uint64_t now) {
  encoderIn_.Add(counts);
  EncoderCounted(counts, now);
  CheckPositionError(now);
}

void SimChannel::CheckPositionError(uint64_t now) {
  const uint32_t mode = Reg(reg::kMode);
  if (posErr_.Alarm() || !posErr_.Exceeded(mode, Reg(kPosErrLimitOffset))) return;
  posErr_.SetAlarm(true);
  switch (PosErrorCheck::ActionOf(mode)) {
    case PosErrAction::StopAtOnce:
    case PosErrAction::StopAndRefuse:
      if (Moving()) StopAtOnce(StopCause::PositionError, now);
      else RaiseFlags(kFlagPosErr);
      break;
    case PosErrAction::Decelerate:
      if (Moving()) StopDecelerating(StopCause::PositionError, now);
      else RaiseFlags(kFlagPosErr);
      break;
    case PosErrAction::FlagOnly:
      RaiseFlags(kFlagPosErr);
      break;
  }
}

void SimChannel::ControlWritten(uint32_t control, uint64_t now) {
  cardControl_ = control;
  UpdateCompare(now);
  UpdateFollowing(now);
}

bool SimChannel::UpdateFollowing(uint64_t now) {
  const FollowKind kind = Follower::Applies(number_, cardControl_, Reg(reg::kMode));
  if (kind == following_) return Following();
  if (kind != FollowKind::None && !Following()) {
    // A move under way gives way to following; nothing of it is held.
    if (Moving()) move_.Halt();
    holding_ = false;
    newCount_ = false;
    follower_.Start();
    following_ = kind;
    return true;
  }
  following_ = kind;
  if (kind == FollowKind::None) Stopped(now, StopCause::FollowEnded);
  return Following();
}

void SimChannel::Follow(int64_t counts, uint32_t numerator, uint32_t denominator, bool blockedPlus, bool blockedMinus,
                        uint64_t now) {
  if (!Following() || counts == 0) return;
  const int64_t pulses = follower_.Pulses(counts, numerator, denominator);
  if ((pulses > 0 && blockedPlus) || (pulses < 0 && blockedMinus)) return;  // a limit blocks that way
  Count(pulses, now);
}

void SimChannel::SetLatchInput(bool active) { latch_.Input(active, Reg(reg::kMode), encoder_); }

CompareOutput::Inputs SimChannel::CompareInputs() const {
  const uint32_t mode = Reg(reg::kMode);
  CompareOutput::Inputs in;
  in.enabled = ((cardControl_ >> (kCompareControlShift + number_)) & 1u) && (mode & CompareOutput::kModeEnable);
  in.absolute = mode & CompareOutput::kModeAbsolute;
  in.low = Reg(kCompareLowOffset);
  in.high = Reg(kCompareHighOffset);
  in.moving = Moving() && kind_ != MoveKind::Continuous;
  in.remaining = Moving() ? move_.Remaining() : 0;
  in.encoder = static_cast<int32_t>(encoder_);
  return in;
}

uint64_t SimChannel::Run(uint64_t t, uint64_t pulseCap) {
  const Move::Progress p = move_.AdvanceTo(t, Live(), pulseCap);
  const int64_t signedPulses = static_cast<int64_t>(p.pulses);
  Count(move_.Setup().direction < 0 ? -signedPulses : signedPulses, move_.Time());
  if (p.end == MoveEnd::CountReached) Stopped(move_.Time(), StopCause::CountReached);
  if (p.end == MoveEnd::Stopped) Stopped(move_.Time(), decelCause_);
  return p.pulses;
}

uint64_t SimChannel::AdvanceTo(uint64_t t, uint64_t pulseCap) {
  uint64_t emitted = 0;
  while (Moving() && move_.Time() < t && emitted < pulseCap) {
    uint64_t left = pulseCap == kNoPulseCap ? kNoPulseCap : pulseCap - emitted;
    // The compare output changes on a pulse of its own: the run stops there.
    const uint64_t toCompare = CompareOutput::PulsesToChange(CompareInputs());
    if (toCompare < left) {
      emitted += Run(t, toCompare);
      UpdateCompare(move_.Time());
      continue;
    }
    if (!profileEvery_) return emitted + Run(t, left);
    if (profileNext_ <= move_.Time())
      profileNext_ = profileBase_ + ((move_.Time() - profileBase_) / profileEvery_ + 1) * profileEvery_;
    const uint64_t until = profileNext_ < t ? profileNext_ : t;
    emitted += Run(until, left);
    if (Moving() && move_.Time() == profileNext_) {
      samples_.push_back({profileNext_, move_.SpeedCount(), physical_});
      profileNext_ += profileEvery_;
      if (samples_.size() >= kProfileSamples) profileEvery_ = 0;
    }
  }
  return emitted;
}

uint64_t SimChannel::NextEnd(uint64_t limit, uint64_t pulseCap) const {
  if (!Moving()) return kNever;
  Move copy = move_;
  const Move::Progress p = copy.AdvanceTo(limit, Live(), pulseCap);
  return p.end == MoveEnd::None && p.pulses < pulseCap ? kNever : copy.Time();
}

void SimChannel::RecordProfile(uint64_t everyClocks, uint64_t now) {
  samples_.clear();
  profileEvery_ = everyClocks;
  profileBase_ = now;
  profileNext_ = now + everyClocks;
}

double SimChannel::SpeedPps() const {
  if (!Moving()) return 0;
  return CountToPps(move_.SpeedCount(), move_.Setup().range, move_.Setup().multiple);
}

Motion SimChannel::State() const {
  if (Following()) return Motion::Following;
  if (Moving()) return move_.Phase();
  return holding_ ? Motion::Holding : Motion::Idle;
}

MoveInfo SimChannel::CurrentMove() const {
  MoveInfo m;
  m.kind = kind_;
  if (kind_ == MoveKind::None) return m;
  const MoveSetup& s = move_.Setup();
  const RampRegisters live = Live();
  m.profiled = s.profiled;
  m.resumed = resumed_;
  m.fifoEntry = fifoEntry_;
  m.direction = s.direction;
  m.count = startCount_;
  m.remaining = (Moving() || holding_) ? move_.Remaining() : 0;
  m.range = s.range;
  m.startCount = s.startCount;
  m.driveCount = EffectiveCount(live.drive);
  m.accelCount = live.accel;
  m.decelCount = live.decel;
  m.startPps = CountToPps(s.startCount, s.range, s.multiple);
  m.drivePps = CountToPps(m.driveCount, s.range, s.multiple);
  m.accelPps2 = StepPeriodToPps2(live.accel, s.range, s.multiple);
  m.decelPps2 = StepPeriodToPps2(live.decel, s.range, s.multiple);
  m.startClock = startClock_;
  return m;
}

}  // namespace kvtsim
