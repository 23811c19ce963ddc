// Interrupt requests as the library sends them, its decoding of the status word, and a thread
// shaped like its worker, for the simulator's interrupt tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "kvtsim/simulator.h"
#include "platform/event.h"
#include "platform/handle_table.h"
#include "platform/thread.h"
#include "sim_client.h"

namespace irqtest {

constexpr uint32_t kSetInterruptEvent = 10;
constexpr uint32_t kReadInterruptStatus = 11;
constexpr uint32_t kWriteInterruptStatus = 12;
constexpr uint32_t kSetTimerPeriod = 13;

constexpr uint32_t kControl = 512;
constexpr uint32_t kIntConfig = 1008;
constexpr uint32_t kControlLine = 1u << 10;
constexpr uint32_t kConfigAxisEvents = 1u << 5;
constexpr uint32_t kConfigEnable = 1u << 6;
constexpr uint32_t kConfigBit7 = 1u << 7;
constexpr uint32_t kModeFactor = 1u << 20;
constexpr uint32_t kTimerBit = 1u << 0;
constexpr uint32_t kTimerPeriod = 33000;  // the library's, in card clocks
constexpr uint64_t kMs = 33300;           // card clocks

inline bool RegisterEvent(simtest::Client& c, platform::Handle event) {
  simtest::Buffer b = simtest::Request(kSetInterruptEvent);
  b[simtest::kWordEvent] = event;
  return c.Send(b);
}

inline std::optional<uint32_t> ReadStatus(simtest::Client& c, uint32_t device) {
  simtest::Buffer b = simtest::Request(kReadInterruptStatus);
  b[simtest::kWord1] = device;
  if (!c.Send(b)) return std::nullopt;
  return b[simtest::kWord1];
}

inline bool WriteStatus(simtest::Client& c, uint32_t device, uint32_t value) {
  simtest::Buffer b = simtest::Request(kWriteInterruptStatus);
  b[simtest::kWord1] = device;
  b[simtest::kWord2] = value;
  return c.Send(b);
}

inline bool SetTimer(simtest::Client& c, uint32_t device, uint32_t period) {
  simtest::Buffer b = simtest::Request(kSetTimerPeriod);
  b[simtest::kWord1] = device;
  b[simtest::kWord2] = period;
  return c.Send(b);
}

// A masked write of one card register, as the library's single-register writes make it.
inline void WriteBits(simtest::Client& c, uint32_t device, uint32_t offset, uint32_t mask, bool on) {
  const uint32_t v = c.ReadRegister(device, offset).value_or(0);
  c.WriteRegister(device, offset, on ? (v | mask) : (v & ~mask));
}

// The library's interrupt enable of a card: INT_CONFIG bits 6-7 (off: bit 6 cleared) twice,
// then CONTROL bit 10.
inline void EnableLine(simtest::Client& c, uint32_t device, bool on) {
  for (int i = 0; i < 2; ++i) WriteBits(c, device, kIntConfig, on ? kConfigEnable | kConfigBit7 : kConfigEnable, on);
  WriteBits(c, device, kControl, kControlLine, on);
}

// The library's start-up of interrupts on a card: the timer, the event, the line.
inline bool StartInterrupts(simtest::Client& c, uint32_t device, platform::Handle event) {
  if (!SetTimer(c, device, kTimerPeriod) || !RegisterEvent(c, event)) return false;
  EnableLine(c, device, true);
  return true;
}

// The library's factor selection: INT_CONFIG bits 5 and 7, mode bit 20, done-source bit 9+b.
inline void SelectEvent(simtest::Client& c, uint32_t device, int channel, int event) {
  WriteBits(c, device, kIntConfig, kConfigAxisEvents | kConfigBit7, true);
  const uint32_t mode = c.ReadAxis(device, channel, simtest::kMode).value_or(0);
  c.WriteAxis(device, channel, simtest::kMode, mode | kModeFactor);
  constexpr uint32_t kEnables = 0xFE00;
  for (int ch = 1; ch <= 4; ++ch) {
    const uint32_t d = c.ReadAxis(device, ch, simtest::kDoneSource).value_or(0) & ~kEnables;
    c.WriteAxis(device, ch, simtest::kDoneSource, ch == channel ? d | (1u << (9 + event)) : d);
  }
}

// A direct move as the library makes it once a factor is set: its shadow of the mode word
// keeps bit 20, and its done-source write keeps the enables and clears the flags.
inline void MoveKeepingSelection(simtest::Client& c, uint32_t device, int channel, const simtest::MoveRegisters& m) {
  const uint32_t enables = c.ReadAxis(device, channel, simtest::kDoneSource).value_or(0) & 0xFE00;
  const uint32_t factor = c.ReadAxis(device, channel, simtest::kMode).value_or(0) & kModeFactor;
  c.PrepareMove(device, channel, m);
  c.WriteAxis(device, channel, simtest::kDoneSource, enables);
  c.StartMove(device, channel, m.mode | factor);
}

// The event byte the library decodes for a channel from a status word.
inline uint32_t EventByte(int channel, uint32_t s) {
  uint32_t e = 0;
  switch (channel) {
    case 1: e = ((s >> 4) & 0x3F) | ((s >> 1) & 1) << 7; break;
    case 2: e = ((s >> 11) & 0x3F) | ((s >> 2) & 1) << 7; break;
    case 3: e = (s >> 18) & 0x1F; break;
    case 4: e = (s >> 24) & 0x1F; break;
    default: return 0;
  }
  return e | ((s >> 29) & 1) << 6;
}

// The library's clearing of a channel's events from a status word, by a value (0 clears):
// each bit of a field stays only where the value's bit lined up with it is 1.
inline uint32_t ClearedStatus(int channel, uint32_t s, uint32_t value) {
  auto take = [&](uint32_t field, uint32_t lined) { s = (s & ~field) | (s & field & lined); };
  auto bit = [&](int valueBit, int statusBit) { return ((value >> valueBit) & 1u) << statusBit; };
  switch (channel) {
    case 1: take(0x000003F8, value << 4); take(1u << 29, bit(7, 29)); take(1u << 5, bit(11, 5)); break;
    case 2: take(0x0001FC00, value << 11); take(1u << 29, bit(7, 29)); take(1u << 6, bit(12, 6)); break;
    case 3: take(0x007E0000, value << 18); take(1u << 29, bit(7, 29)); break;
    case 4: take(0x1F100000, value << 24); take(1u << 29, bit(7, 29)); break;
    default: break;
  }
  return s;
}

// What the library's worker does after a wait: read card 1's status, then clear every axis's
// events by reading and writing the status back, once per axis.
inline void ClearAllEvents(simtest::Client& c, uint32_t device) {
  for (int ch = 1; ch <= 4; ++ch) {
    const uint32_t s = ReadStatus(c, device).value_or(0);
    WriteStatus(c, device, ClearedStatus(ch, s, 0));
  }
}

// A thread shaped like the library's worker: a 5 ms wait for the event; after a signalled
// wait, card 1's status read (and its axis events cleared when there are any); a 1 ms sleep
// after every hundredth pass.
class WorkerLike {
 public:
  struct Wake {
    uint64_t clock = 0;
    bool signalled = false;
    uint32_t status = 0;  // card 1's status read after a signalled wait
  };

  explicit WorkerLike(simtest::Client& client) : client_(client), event_(platform::CreateAutoResetEvent()) {}
  ~WorkerLike() {
    thread_.StopAndWait();
    platform::CloseHandle(event_);
  }

  bool Start() {
    return thread_.Start([this](platform::Thread& self) {
      for (int pass = 1; self.ShouldRun(); ++pass) {
        Wake w;
        w.signalled = platform::WaitForEvent(event_, 5) == platform::WaitResult::Signalled;
        w.clock = kvtsim::Simulator::Instance().NowClocks();
        if (w.signalled) {
          w.status = ReadStatus(client_, 1).value_or(0);
          if (static_cast<int32_t>(w.status) > 1) ClearAllEvents(client_, 1);
        }
        {
          std::lock_guard lock(mutex_);
          wakes_.push_back(w);
        }
        if (pass % 100 == 0) platform::Sleep(1);
      }
    });
  }
  void Stop() { thread_.StopAndWait(); }
  std::vector<Wake> Wakes() const {
    std::lock_guard lock(mutex_);
    return wakes_;
  }
  platform::Handle Event() const { return event_; }

 private:
  simtest::Client& client_;
  platform::Handle event_;
  mutable std::mutex mutex_;
  std::vector<Wake> wakes_;
  platform::Thread thread_;
};

}  // namespace irqtest
