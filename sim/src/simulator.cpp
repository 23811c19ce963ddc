// The simulator facade: configuration, views, faults, and the request entry point.
#include "kvtsim/simulator.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <type_traits>

#include "runner.h"
#include "simulator_core.h"

namespace kvtsim {

namespace {

void Complain(const std::string& line) { std::fprintf(stderr, "kvtsim: %s\n", line.c_str()); }

// Hashes the words from kWordPacket to the end of the request, taking the low byte of each word
// first. The bytes come from shifts rather than from memory, so the result does not depend on the
// host's byte order. Words before kWordPacket are left out: two requests that differ only there
// hash alike.
uint32_t PacketHash(const wire::Words& w) {
  uint32_t h = 0x811C9DC5u;  // FNV-1a, 32 bits
  for (int i = wire::kWordPacket; i < wire::kRequestWords; ++i)
    for (int b = 0; b < 4; ++b) {
      h ^= (w[static_cast<size_t>(i)] >> (8 * b)) & 0xFF;
      h *= 0x01000193u;
    }
  return h;
}

// The largest offset itself is accepted; an offset between two registers is not.
bool ValidRegisterOffset(uint32_t offset) {
  return offset % wire::kRegisterAlign == 0 && offset <= wire::kMaxRegisterOffset;
}

// Writes the trace file a configuration asked for when the process ends.
struct TraceFileWriter {
  // Runs when the process's static objects are destroyed, which the core outlives. The text is
  // built under the lock and written after its release, so a slow disk holds up no request. The
  // environment is not consulted here: if nothing settled a configuration before, config is still
  // as it was constructed.
  ~TraceFileWriter() {
    SimulatorCore& core = TheSimulatorCore();
    std::string path, text;
    {
      std::lock_guard lock(core.mutex);
      path = core.config.tracePath;
      if (path.empty()) return;
      text = TraceList(core.trace.Since(0)).Text();
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) Complain("cannot write the trace file " + path);
  }
} theTraceFileWriter;

}  // namespace

SimulatorCore& TheSimulatorCore() {
  // Built at the first call, so a static object of another source file may use it whatever the
  // order of initialization.
  static SimulatorCore* theSimulatorCore = new SimulatorCore;  // never destroyed: used at exit
  return *theSimulatorCore;
}

SimClock& TheSimClock() {
  static SimClock* theSimClock = new SimClock(TheSimulatorCore());  // never destroyed: threads wait at exit
  return *theSimClock;
}

// Call with the lock held. The resolved flag is stored last, with release order: it pairs with the
// acquire load in EnsureResolved, which reads it without the lock, so a thread that sees true also
// sees the finished driver and clock mode. Fault scripts are not touched, so those set before
// Configure stay in force.
void SimulatorCore::ApplyLocked(const SimConfig& c) {
  config = c;
  if (!c.tracePath.empty()) trace.Grow(Trace::kDefaultCapacity);  // the file gets the whole run
  driver.Build(c);
  time.SetVirtual(c.clock == ClockMode::Virtual);
  time.Real().SetTimescale(c.timescale);
  resolved.store(true, std::memory_order_release);
}

// The first test spares the lock once the configuration is settled. Two threads may both get past
// it, and ResolveLocked then tests again under the lock so that only one applies a configuration.
// A caller that already holds the lock must use ResolveLocked instead.
void SimulatorCore::EnsureResolved() {
  if (resolved.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex);
  ResolveLocked();
}

// Reads the clock once and returns that reading, so that a caller stamps its work with the very
// clock the cards were brought to. Under the real clock a second reading could already be later.
uint64_t SimulatorCore::CatchUpLocked() {
  const uint64_t now = time.Now();
  driver.AdvanceTo(now);
  driver.DeliverSignals();
  return now;
}

// The advance loop calls this without holding its own lock. Taking the larger of limit and now
// keeps card time from running backwards: with now at 800 a limit of 500 gives 800. The driver may
// stop short of the limit at the end of a move, and virtual time is set to the clock reached, not
// to the one asked for.
uint64_t SimulatorCore::StepTo(uint64_t limit) {
  std::lock_guard lock(mutex);
  const uint64_t reached = driver.AdvanceToFirstEnd(std::max(limit, time.Now()));
  time.SetVirtualNow(reached);
  driver.DeliverSignals();  // set now; the advance loop wakes the waiters once they can run
  return reached;
}

// SimClock::Abort calls this with the clock's lock held, possibly because a thread is stuck inside
// a request. Waiting for the lock here could turn the diagnosis into a hang, so it is only tried,
// and a fixed text stands in when it is taken.
std::string SimulatorCore::DescribeRequest(uint64_t seq) {
  char text[96];
  std::unique_lock lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    std::snprintf(text, sizeof text, "#%llu (the simulator's lock is held: a request may be under way)",
                  static_cast<unsigned long long>(seq));
    return text;
  }
  const std::vector<TraceRecord> kept = trace.Since(seq);
  // If the trace has already dropped this request, the first record kept is a later one, so its
  // number must be compared before its text is used.
  if (!kept.empty() && kept.front().seq == seq) return kept.front().Text();
  std::snprintf(text, sizeof text, "#%llu (no longer in the trace)", static_cast<unsigned long long>(seq));
  return text;
}

// The first use without a prior Configure settles the configuration from the environment. Warnings
// are printed but do not stop it. The flag changes only under the lock, which the caller holds, so
// a relaxed load is enough.
void SimulatorCore::ResolveLocked() {
  if (resolved.load(std::memory_order_relaxed)) return;
  std::vector<std::string> warnings;
  SimConfig c = ConfigFromEnvironment(&warnings);
  for (const std::string& w : warnings) Complain(w);
  ApplyLocked(c);
}

namespace {

// Requests after which the runner may have work to start or none left.
bool ChangesSignalling(const DecodedRequest& r) {
  switch (r.kind) {
    case wire::kSetInterruptEvent:
    case wire::kSetTimerPeriod:
      return true;
    case wire::kWriteRegister:
      return r.address == reg::kControl || r.address == reg::kIntConfig;
    default:
      return false;
  }
}

}  // namespace

// The need for a runner check is carried out of the locked block, because Update may join the
// runner's thread, which takes this same lock: calling it inside would deadlock.
bool SimulatorCore::Request(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                            uint32_t* returned) {
  bool runnerCheck = false;
  bool answered;
  {
    std::lock_guard lock(mutex);
    answered = RequestLocked(code, in, inLen, out, outLen, returned, &runnerCheck);
  }
  if (runnerCheck) TheRealTimeRunner().Update();
  return answered;
}

// Each call takes a sequence number and leaves one trace record, whether it succeeds or not. On
// every false return the out buffer is untouched and the returned length is 0. The order of the
// checks decides what is recorded: unplugged, transport, decoding, injected failure, then the
// card.
bool SimulatorCore::RequestLocked(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                                  uint32_t* returned, bool* runnerCheck) {
  if (returned) *returned = 0;
  const ThreadTag thread = SimClock::CurrentTag();
  ResolveLocked();
  // The initializers run from left to right: the number is taken first, then the cards are brought
  // up to now. This happens before any check, so even a request that fails moves the cards on and
  // delivers what has come due.
  const RequestContext context{nextSeq++, CatchUpLocked(), thread};
  SimClock::NoteRequest(context.seq);
  driver.CountRequest();
  TraceRecord& rec = trace.Append(context.seq);
  rec.clock = context.clock;
  rec.thread = thread;
  // Stands until the request is decoded, so it is the kind that remains for an unplugged device or
  // a malformed transfer.
  rec.kind = kTransportFault;

  // Tested before the transport, so a malformed request to a removed device counts as unplugged
  // and adds no protocol entry.
  if (unplugged) {
    rec.result = RequestResult::Unplugged;
    return false;
  }
  // Both lengths must match exactly, and both pointers must be set, because the copies below move
  // kRequestBytes without further checks.
  if (code != wire::kControlCode || inLen != wire::kRequestBytes || outLen != wire::kRequestBytes || !in || !out) {
    char text[128];
    std::snprintf(text, sizeof text, "transport: control code 0x%X, %u bytes in, %u bytes out%s", code, inLen,
                  outLen, (!in || !out) ? ", no buffer" : "");
    protocol.Add(context.seq, context.clock, text);
    rec.result = RequestResult::Refused;
    return false;
  }

  wire::Words words;
  // Work goes on in a copy, so the caller's buffer needs no alignment, and in and out may be the
  // same buffer.
  std::memcpy(words.data(), in, wire::kRequestBytes);
  const DecodedRequest r = RequestCodec::Decode(words, driver.CardCount(), context, protocol);
  rec.kind = r.kind;
  rec.device = r.device;
  rec.address = r.address;
  rec.value = r.value;
  // Hashed before Serve, which may change the words.
  if (r.kind == wire::kSendFifoPacket) rec.packetHash = PacketHash(words);
  if (r.refused) {
    rec.result = RequestResult::Refused;
    return false;
  }
  // A request the decoder refused has already returned, so it uses up no injected failure. An
  // injected one returns before Serve, so the card never sees it.
  if (!faults.Empty() && faults.TakeFailure(r, thread)) {
    rec.result = RequestResult::Injected;
    return false;
  }

  // The input comes back as sent, except the words the kind answers.
  uint32_t scripted = 0;
  // A scripted value takes the place of the card's answer. Serve is skipped altogether, so the
  // card does not see the read, and the trace marks the record as scripted.
  if (r.kind == wire::kReadRegister && !faults.Empty() &&
      faults.TakeScriptedRead(r.device, r.address, thread, &scripted)) {
    words[wire::kWordParam1] = scripted;
    rec.scripted = true;
  } else {
    driver.Serve(r, words, context, protocol);
    driver.DeliverSignals();  // a stop or an event the request itself raised
    *runnerCheck = ChangesSignalling(r) && !time.Virtual();
  }
  // Recorded for every kind that gets here; where the kind answers nothing in this word, it is the
  // value that was sent.
  rec.answer = words[wire::kWordParam1];
  std::memcpy(out, words.data(), wire::kRequestBytes);
  if (returned) *returned = wire::kRequestBytes;
  return true;
}

// ---- Simulator ------------------------------------------------------------------------------

Simulator::Simulator() : core_(&TheSimulatorCore()), trace_(core_), protocol_(core_) {}

Simulator& Simulator::Instance() {
  static Simulator* theSimulator = new Simulator;  // never destroyed, like its core
  return *theSimulator;
}

// A refusal leaves everything as it was. An accepted configuration replaces even one already taken
// from the environment, as long as no request has been answered. LiveThreads takes the clock's
// lock while the simulator's is held, so code in the clock must never wait for the simulator's
// lock while holding its own.
bool Simulator::Configure(const SimConfig& config) {
  const std::vector<std::string> problems = CheckConfig(config);
  std::lock_guard lock(core_->mutex);
  if (!problems.empty()) {
    for (const std::string& p : problems) Complain("Configure refused: " + p);
    return false;
  }
  if (core_->ServedLocked()) {
    Complain("Configure refused: the driver has already answered requests");
    return false;
  }
  if (core_->presenceFixed && config.present != core_->config.present) {
    Complain("Configure refused: whether the device is present was fixed when it was first looked for");
    return false;
  }
  // Threads exist only once the configuration is settled (their start settles it).
  if (core_->resolved && config.clock != core_->config.clock && TheSimClock().LiveThreads() > 0) {
    Complain("Configure refused: the clock cannot change while threads of the platform layer run");
    return false;
  }
  core_->ApplyLocked(config);
  return true;
}

// Asking is enough to settle the configuration from the environment; Configure can still replace
// it afterwards under its own conditions.
SimConfig Simulator::Config() const {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  return core_->config;
}

bool Simulator::Present() const {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  return core_->PresentLocked();
}

int Simulator::CardCount() const {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  return core_->driver.CardCount();
}

CardView Simulator::Card(int deviceIndex) { return CardView(core_, deviceIndex); }

// The number is turned into a device index here, once; the view keeps the index.
CardView Simulator::CardByNumber(int cardNumber) {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  return CardView(core_, core_->driver.DeviceOfNumber(cardNumber));
}

// Axes are numbered from 1 across the cards in order of card number. With n channels per card,
// axis n is channel n of card 1, and axis n + 1 gives n / n + 1 = 2 and n % n + 1 = 1, so channel
// 1 of card 2. An axis out of range gives a view with channel 0, which the view's methods reject.
AxisView Simulator::Axis(int logicalAxis) {
  if (logicalAxis < 1 || logicalAxis > kMaxCards * kChannelsPerCard) return AxisView(core_, 0, 0);
  const int number = (logicalAxis - 1) / kChannelsPerCard + 1;
  const int channel = (logicalAxis - 1) % kChannelsPerCard + 1;
  return CardByNumber(number).Channel(channel);
}

void Simulator::FailRequests(const RequestMatch& match, int count) {
  std::lock_guard lock(core_->mutex);
  core_->faults.AddFailure(match, count);
}

// Only register reads made as requests use these values up; the Register methods of the views read
// the card directly and leave the script alone.
void Simulator::ScriptReads(int device, uint32_t offset, std::vector<int64_t> values, ThreadFilter thread) {
  std::lock_guard lock(core_->mutex);
  core_->faults.AddScript(static_cast<uint32_t>(device), offset, values, thread);
}

size_t Simulator::PendingScriptedReads() const {
  std::lock_guard lock(core_->mutex);
  return core_->faults.PendingScriptedReads();
}

void Simulator::ClearFaults() {
  std::lock_guard lock(core_->mutex);
  core_->faults.Clear();
}

void Simulator::RefuseFifoPackets(uint64_t n) {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  core_->driver.RefuseFifoPackets(n);
}

void Simulator::SetListControlAnswer(uint32_t command, int64_t answer) {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  core_->driver.SetListControlAnswer(command, answer);
}

// From here on every request fails as unplugged, while the views still reach the cards. The inner
// block releases the lock before Update, which must not be called with it held.
void Simulator::Unplug() {
  {
    std::lock_guard lock(core_->mutex);
    core_->unplugged = true;
  }
  TheRealTimeRunner().Update();  // a removed card signals nothing
}

uint8_t Simulator::Port(uint32_t port) const {
  std::lock_guard lock(core_->mutex);
  return core_->driver.Port(port);
}

void Simulator::SetPort(uint32_t port, uint8_t value) {
  std::lock_guard lock(core_->mutex);
  core_->driver.SetPort(port, value);
}

DriverState Simulator::Driver() const {
  std::lock_guard lock(core_->mutex);
  return core_->driver.State();
}

// The clock mode decides which clock is read, so the configuration is settled first. The cards are
// not brought up to the time returned.
uint64_t Simulator::NowClocks() const {
  core_->EnsureResolved();
  return core_->time.Now();
}

// A negative span counts as zero; converted to unsigned it would become an enormous one.
void Simulator::Advance(std::chrono::nanoseconds d) {
  AdvanceClocks(d.count() > 0 ? NsToClocks(static_cast<uint64_t>(d.count())) : 0);
}

namespace {

// Limits the steps under the virtual clock only; under the real clock DriveReal polls at its own
// interval.
constexpr uint64_t kRunUntilStep = kClocksPerMs;  // pred is evaluated at least every millisecond

// Adds without wrapping. With now at kNever - 10, adding 10 gives kNever exactly, and adding 25 is
// cut to kNever.
uint64_t Later(uint64_t now, uint64_t clocks) { return now > kNever - clocks ? kNever : now + clocks; }

}  // namespace

// Without a condition Drive has nothing to report but false, so its result is dropped; a refused
// call shows only as a line on standard error. Under the virtual clock zero clocks still let the
// threads run until they block.
void Simulator::AdvanceClocks(uint64_t clocks) {
  TheSimClock().Drive(Later(NowClocks(), clocks), nullptr, "Advance");
}

// The condition is tried before time moves, so one that already holds costs no card time, and one
// with a zero or negative max is still tried. It runs with neither the simulator's nor the clock's
// record lock held, so it may use the views, but an Advance from inside it is refused. An empty
// condition never holds and simply runs the whole span.
bool Simulator::RunUntil(const std::function<bool()>& pred, std::chrono::nanoseconds max) {
  const uint64_t span = max.count() > 0 ? NsToClocks(static_cast<uint64_t>(max.count())) : 0;
  return TheSimClock().Drive(Later(NowClocks(), span), pred ? pred : [] { return false; }, "RunUntil",
                             kRunUntilStep);
}

// The target is the present clock, so under the virtual clock pending signals are delivered and
// the threads run until they block, with no card time passing. Under the real clock it returns at
// once.
void Simulator::Settle() { TheSimClock().Drive(NowClocks(), nullptr, "Settle"); }

void Simulator::SetQuiescenceLimit(std::chrono::milliseconds limit) { TheSimClock().SetQuiescenceLimit(limit); }

void Simulator::SetTimerDelivery(uint32_t everyNthTick) {
  std::lock_guard lock(core_->mutex);
  core_->driver.SetTimerDelivery(everyNthTick);
}

bool Simulator::RunnerRunning() const { return TheRealTimeRunner().Running(); }

// ---- Views ----------------------------------------------------------------------------------

namespace {

// Runs fn on the card under the lock, the card brought up to now (which fn may take as its
// second argument), or gives the fallback when the device has no card.
template <class T, class Fn>
T WithCard(SimulatorCore* core, int device, T fallback, Fn fn) {
  // Held until fn and the settling after it are done. fn must therefore not call a view or any
  // simulator method that takes this lock.
  std::lock_guard lock(core->mutex);
  core->ResolveLocked();
  // Done before fn, so that a getter sees the state of this moment and a hook's change falls on a
  // card that has finished everything due earlier.
  const uint64_t now = core->CatchUpLocked();
  SimCard* card = core->driver.CardAt(device);
  if (!card) return fallback;
  // What a hook changed raises its axis events and signals at once, as a request would.
  struct Settle {
    SimulatorCore* core;
    SimCard* card;
    // Runs after the return value has been made and before the lock is released, because settle is
    // declared after lock. A getter thus reports the state from before this collection.
    ~Settle() {
      card->CollectAxisEvents();
      core->driver.DeliverSignals();
    }
  } settle{core, card};
  // Chosen at compile time by whether fn accepts the clock. The type of the fallback fixes the
  // return type, which is why callers write 0u or uint64_t{0} and hooks with nothing to report
  // return a dummy 0.
  if constexpr (std::is_invocable_v<Fn, SimCard&, uint64_t>) return fn(*card, now);
  else return fn(*card);
}

}  // namespace

bool CardView::Exists() const {
  return WithCard(core_, device_, false, [](const SimCard&) { return true; });
}

int CardView::Number() const {
  return WithCard(core_, device_, 0, [](const SimCard& c) { return c.SwitchNumber(); });
}

// Reads the card past the request path: no trace record, no scripted value. A bad offset or a
// missing card gives 0, which a real register may hold too.
uint32_t CardView::Register(uint32_t offset) const {
  if (!ValidRegisterOffset(offset)) return 0;
  return WithCard(core_, device_, 0u, [&](const SimCard& c) { return c.Read(offset); });
}

uint32_t CardView::InterruptStatus() const {
  return WithCard(core_, device_, 0u, [](const SimCard& c) { return c.InterruptStatus(); });
}

uint32_t CardView::TimerPeriod() const {
  return WithCard(core_, device_, 0u, [](const SimCard& c) { return c.TimerPeriod(); });
}

uint64_t CardView::TimerTicks() const {
  return WithCard(core_, device_, uint64_t{0}, [](const SimCard& c) { return c.Interrupts().Ticks(); });
}

uint64_t CardView::SignalsSent() const {
  return WithCard(core_, device_, uint64_t{0}, [](const SimCard& c) { return c.Interrupts().SignalsSent(); });
}

uint64_t CardView::SignalsLost() const {
  return WithCard(core_, device_, uint64_t{0}, [](const SimCard& c) { return c.Interrupts().SignalsLost(); });
}

// If the injected bits call for a signal, WithCard delivers it before this returns.
void CardView::InjectInterruptBits(uint32_t mask) const {
  WithCard(core_, device_, 0, [&](SimCard& c) {
    c.InjectInterruptBits(mask);
    return 0;
  });
}

std::vector<PacketRecord> CardView::Packets() const {
  return WithCard(core_, device_, std::vector<PacketRecord>{}, [](const SimCard& c) { return c.Packets(); });
}

FifoState CardView::Fifo() const {
  return WithCard(core_, device_, FifoState{}, [](const SimCard& c) { return c.FifoView(); });
}

// A channel out of range becomes 0, so the view's methods answer with their fallbacks instead of
// reaching another channel.
AxisView CardView::Channel(int channel) const {
  if (channel < 1 || channel > kChannelsPerCard) return AxisView(core_, device_, 0);
  return AxisView(core_, device_, channel);
}

bool AxisView::Exists() const {
  if (channel_ < 1 || channel_ > kChannelsPerCard) return false;
  return WithCard(core_, device_, false, [](const SimCard&) { return true; });
}

// The offset is relative to the channel's own window: channel 1 starts at 0, channel 2 at
// kChannelWindow. The upper bound keeps a large offset from running into the next channel's
// registers.
uint32_t AxisView::Register(uint32_t windowOffset) const {
  if (channel_ < 1 || channel_ > kChannelsPerCard || windowOffset >= reg::kChannelWindow ||
      windowOffset % wire::kRegisterAlign != 0)
    return 0;
  const uint32_t offset = static_cast<uint32_t>(channel_ - 1) * reg::kChannelWindow + windowOffset;
  return WithCard(core_, device_, 0u, [&](const SimCard& c) { return c.Read(offset); });
}

// The channel is checked before the lock is taken, so a view of no channel gets the fallback
// without bringing the cards up to now.
template <class T, class Fn>
T AxisView::WithChannel(T fallback, Fn fn) const {
  if (channel_ < 1 || channel_ > kChannelsPerCard) return fallback;
  return WithCard(core_, device_, fallback, [&](SimCard& c) { return fn(c.Channel(channel_)); });
}

PulseCount AxisView::PulsesEmitted() const {
  return WithChannel(PulseCount{}, [](const SimChannel& c) { return c.Pulses(); });
}

int64_t AxisView::PhysicalPosition() const {
  return WithChannel(int64_t{0}, [](const SimChannel& c) { return c.PhysicalPosition(); });
}

// The register's 32 bits are taken as a signed count: 0xFFFFFFFF reads as -1.
int32_t AxisView::PositionCounter() const {
  return static_cast<int32_t>(WithChannel(0u, [](const SimChannel& c) { return c.Read(reg::kPosition); }));
}

int32_t AxisView::EncoderCounter() const {
  return static_cast<int32_t>(WithChannel(0u, [](const SimChannel& c) { return c.Read(reg::kEncoder); }));
}

double AxisView::SpeedPps() const {
  return WithChannel(0.0, [](const SimChannel& c) { return c.SpeedPps(); });
}

uint32_t AxisView::SpeedCount() const {
  return WithChannel(0u, [](const SimChannel& c) { return c.SpeedCount(); });
}

Motion AxisView::State() const {
  return WithChannel(Motion::Idle, [](const SimChannel& c) { return c.State(); });
}

MoveInfo AxisView::CurrentMove() const {
  return WithChannel(MoveInfo{}, [](const SimChannel& c) { return c.CurrentMove(); });
}

std::vector<StopRecord> AxisView::Stops() const {
  return WithChannel(std::vector<StopRecord>{}, [](const SimChannel& c) { return c.Stops(); });
}

void AxisView::RecordProfile(uint64_t everyClocks) const {
  WithChannel(0, [&](SimChannel& c) {
    c.RecordProfile(everyClocks, core_->time.Now());
    return 0;
  });
}

std::vector<ProfileSample> AxisView::Profile() const {
  return WithChannel(std::vector<ProfileSample>{}, [](const SimChannel& c) { return c.Profile(); });
}

void AxisView::RaiseDoneFlags(uint32_t flags) const {
  if (channel_ < 1 || channel_ > kChannelsPerCard) return;
  WithCard(core_, device_, 0, [&](SimCard& c) {
    c.RaiseDoneFlags(channel_, flags);
    return 0;
  });
}

// ---- Inputs, outputs and card services ------------------------------------------------------

namespace {

constexpr int kOutputCount = 24;

bool ValidChannel(int channel) { return channel >= 1 && channel <= kChannelsPerCard; }

}  // namespace

// Home is the highest input accepted. The false passed to the card says that the value means
// active or inactive; SetInputLevel passes true there to give the line's level instead.
bool AxisView::SetInput(AxisInput input, bool active) const {
  if (!ValidChannel(channel_) || static_cast<int>(input) > static_cast<int>(AxisInput::Home)) return false;
  return WithCard(core_, device_, false, [&](SimCard& c, uint64_t now) {
    c.SetAxisInput(channel_, input, active, false, now);
    return true;
  });
}

bool AxisView::SetInputLevel(AxisInput input, bool high) const {
  if (!ValidChannel(channel_) || static_cast<int>(input) > static_cast<int>(AxisInput::Home)) return false;
  return WithCard(core_, device_, false, [&](SimCard& c, uint64_t now) {
    c.SetAxisInput(channel_, input, high, true, now);
    return true;
  });
}

// Only the sign of direction counts, so 5 and 1 both mean the plus limit. Zero names neither and
// is refused.
bool AxisView::SetLimit(int direction, bool active) const {
  if (direction == 0) return false;
  return SetInput(direction > 0 ? AxisInput::LimitPlus : AxisInput::LimitMinus, active);
}

bool AxisView::SetLimitLevel(int direction, bool high) const {
  if (direction == 0) return false;
  return SetInputLevel(direction > 0 ? AxisInput::LimitPlus : AxisInput::LimitMinus, high);
}

bool AxisView::SetHome(bool active) const { return SetInput(AxisInput::Home, active); }

bool AxisView::SetSlowDown(bool active) const { return SetInput(AxisInput::SlowDown, active); }

bool AxisView::PulseIndex() const {
  if (!ValidChannel(channel_)) return false;
  return WithCard(core_, device_, false, [&](SimCard& c, uint64_t now) { return c.PulseIndex(channel_, now); });
}

bool AxisView::SetIndexPeriod(uint32_t counts, uint32_t phase) const {
  if (!ValidChannel(channel_)) return false;
  return WithCard(core_, device_, false, [&](SimCard& c) { return c.SetIndexPeriod(channel_, counts, phase); });
}

// The clock passed on is the one the cards were just brought to, so the change takes effect
// exactly where they stand.
bool AxisView::SetSensors(const Sensors& sensors) const {
  if (!ValidChannel(channel_)) return false;
  return WithCard(core_, device_, false, [&](SimCard& c, uint64_t now) {
    c.SetSensors(channel_, sensors, now);
    return true;
  });
}

Sensors AxisView::GetSensors() const {
  if (!ValidChannel(channel_)) return {};
  return WithCard(core_, device_, Sensors{}, [&](const SimCard& c) { return c.SensorsOf(channel_); });
}

bool CardView::SetAlarm(bool active) const {
  return WithCard(core_, device_, false, [&](SimCard& c, uint64_t now) {
    c.SetAlarm(active, false, now);
    return true;
  });
}

bool CardView::SetAlarmLevel(bool high) const {
  return WithCard(core_, device_, false, [&](SimCard& c, uint64_t now) {
    c.SetAlarm(high, true, now);
    return true;
  });
}

// The result is the card's own answer, so false may mean that the card refused the input or that
// there is no card.
bool CardView::SetInput(int input, bool active) const {
  return WithCard(core_, device_, false, [&](SimCard& c) { return c.SetGeneralInput(input, active); });
}

bool CardView::SetDedicated(int input, bool active) const {
  return WithCard(core_, device_, false,
                  [&](SimCard& c, uint64_t now) { return c.SetDedicatedInput(input, active, now); });
}

// A missing card gives 0, which by the rule in OutputOn would read as every output on; check
// Exists where that matters.
uint32_t CardView::Outputs() const {
  return WithCard(core_, device_, 0u, [](const SimCard& c) { return c.Outputs(); });
}

// A clear bit means on. Output 1 is bit 0 and output 24 is bit 23: if Outputs() is 0xFFFFFE,
// output 1 is on and the others are off. A missing card or an output out of range counts as off.
bool CardView::OutputOn(int output) const {
  if (output < 1 || output > kOutputCount) return false;
  return WithCard(core_, device_, false, [&](const SimCard& c) { return !((c.Outputs() >> (output - 1)) & 1); });
}

std::vector<OutputRecord> CardView::OutputHistory() const {
  return WithCard(core_, device_, std::vector<OutputRecord>{}, [](const SimCard& c) { return c.OutputHistory(); });
}

WatchdogState CardView::Watchdog() const {
  return WithCard(core_, device_, WatchdogState{}, [](const SimCard& c, uint64_t now) { return c.WatchdogNow(now); });
}

void CardView::SetWatchdogClearsOutputs(bool on) const {
  WithCard(core_, device_, 0, [&](SimCard& c) {
    c.SetWatchdogClearsOutputs(on);
    return 0;
  });
}

PwmState CardView::Pwm() const {
  return WithCard(core_, device_, PwmState{}, [](const SimCard& c) { return c.PwmNow(); });
}

// Read straight from the card, so looking at the counter makes no request.
uint32_t CardView::CommandCounter() const {
  return WithCard(core_, device_, 0u, [](const SimCard& c) { return c.Read(reg::kCmdCounter); });
}

}  // namespace kvtsim
