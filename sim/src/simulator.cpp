// The simulator facade: configuration, views, faults, and the request entry point.
#include "kvtsim/simulator.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "simulator_core.h"
#include "thread_tag.h"

namespace kvtsim {

namespace {

void Complain(const std::string& line) { std::fprintf(stderr, "kvtsim: %s\n", line.c_str()); }

uint32_t PacketHash(const wire::Words& w) {
  uint32_t h = 0x811C9DC5u;  // FNV-1a, 32 bits
  for (int i = wire::kWordPacket; i < wire::kRequestWords; ++i)
    for (int b = 0; b < 4; ++b) {
      h ^= (w[static_cast<size_t>(i)] >> (8 * b)) & 0xFF;
      h *= 0x01000193u;
    }
  return h;
}

bool ValidRegisterOffset(uint32_t offset) {
  return offset % wire::kRegisterAlign == 0 && offset <= wire::kMaxRegisterOffset;
}

// Writes the trace file a configuration asked for when the process ends.
struct TraceFileWriter {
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
  static SimulatorCore* theSimulatorCore = new SimulatorCore;  // never destroyed: used at exit
  return *theSimulatorCore;
}

void SimulatorCore::ApplyLocked(const SimConfig& c) {
  config = c;
  resolved = true;
  driver.Build(c);
  clock.SetTimescale(c.timescale);
}

void SimulatorCore::ResolveLocked() {
  if (resolved) return;
  std::vector<std::string> warnings;
  SimConfig c = ConfigFromEnvironment(&warnings);
  for (const std::string& w : warnings) Complain(w);
  ApplyLocked(c);
}

bool SimulatorCore::Request(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                            uint32_t* returned) {
  if (returned) *returned = 0;
  const ThreadTag thread = CurrentThreadTag();
  std::lock_guard lock(mutex);
  ResolveLocked();
  const RequestContext context{nextSeq++, clock.Now(), thread};
  driver.CountRequest();
  TraceRecord& rec = trace.Append(context.seq);
  rec.clock = context.clock;
  rec.thread = thread;
  rec.kind = kTransportFault;

  if (unplugged) {
    rec.result = RequestResult::Unplugged;
    return false;
  }
  if (code != wire::kControlCode || inLen != wire::kRequestBytes || outLen != wire::kRequestBytes || !in || !out) {
    char text[128];
    std::snprintf(text, sizeof text, "transport: control code 0x%X, %u bytes in, %u bytes out%s", code, inLen,
                  outLen, (!in || !out) ? ", no buffer" : "");
    protocol.Add(context.seq, context.clock, text);
    rec.result = RequestResult::Refused;
    return false;
  }

  wire::Words words;
  std::memcpy(words.data(), in, wire::kRequestBytes);
  const DecodedRequest r = RequestCodec::Decode(words, driver.CardCount(), context, protocol);
  rec.kind = r.kind;
  rec.device = r.device;
  rec.address = r.address;
  rec.value = r.value;
  if (r.kind == wire::kSendFifoPacket) rec.packetHash = PacketHash(words);
  if (r.refused) {
    rec.result = RequestResult::Refused;
    return false;
  }
  if (!faults.Empty() && faults.TakeFailure(r, thread)) {
    rec.result = RequestResult::Injected;
    return false;
  }

  // The input comes back as sent, except the words the kind answers.
  uint32_t scripted = 0;
  if (r.kind == wire::kReadRegister && !faults.Empty() &&
      faults.TakeScriptedRead(r.device, r.address, thread, &scripted)) {
    words[wire::kWordParam1] = scripted;
    rec.scripted = true;
  } else {
    driver.Serve(r, words, context, protocol);
  }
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
  core_->ApplyLocked(config);
  return true;
}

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

CardView Simulator::CardByNumber(int cardNumber) {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  return CardView(core_, core_->driver.DeviceOfNumber(cardNumber));
}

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

void Simulator::Unplug() {
  std::lock_guard lock(core_->mutex);
  core_->unplugged = true;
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

uint64_t Simulator::NowClocks() const {
  std::lock_guard lock(core_->mutex);
  core_->ResolveLocked();
  return core_->clock.Now();
}

// ---- Views ----------------------------------------------------------------------------------

namespace {

// Runs fn on the card under the lock, or gives the fallback when the device has no card.
template <class T, class Fn>
T WithCard(SimulatorCore* core, int device, T fallback, Fn fn) {
  std::lock_guard lock(core->mutex);
  core->ResolveLocked();
  const SimCard* card = core->driver.CardAt(device);
  return card ? fn(*card) : fallback;
}

}  // namespace

bool CardView::Exists() const {
  return WithCard(core_, device_, false, [](const SimCard&) { return true; });
}

int CardView::Number() const {
  return WithCard(core_, device_, 0, [](const SimCard& c) { return c.SwitchNumber(); });
}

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

std::vector<PacketRecord> CardView::Packets() const {
  return WithCard(core_, device_, std::vector<PacketRecord>{}, [](const SimCard& c) { return c.Packets(); });
}

AxisView CardView::Channel(int channel) const {
  if (channel < 1 || channel > kChannelsPerCard) return AxisView(core_, device_, 0);
  return AxisView(core_, device_, channel);
}

bool AxisView::Exists() const {
  if (channel_ < 1 || channel_ > kChannelsPerCard) return false;
  return WithCard(core_, device_, false, [](const SimCard&) { return true; });
}

uint32_t AxisView::Register(uint32_t windowOffset) const {
  if (channel_ < 1 || channel_ > kChannelsPerCard || windowOffset >= reg::kChannelWindow ||
      windowOffset % wire::kRegisterAlign != 0)
    return 0;
  const uint32_t offset = static_cast<uint32_t>(channel_ - 1) * reg::kChannelWindow + windowOffset;
  return WithCard(core_, device_, 0u, [&](const SimCard& c) { return c.Read(offset); });
}

}  // namespace kvtsim
