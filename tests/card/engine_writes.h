// Register writes as the simulated card received them, and builders of the expected writes of
// the engine's commands, for the engine tests' tables.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "card/register_map.h"
#include "kvtsim/trace.h"

namespace kvttest {

// Request kind of a register write.
constexpr uint32_t kRegisterWriteKind = 7;
// Pulse count of velocity and homing moves.
constexpr uint32_t kContinuousPulses = 0x7FFFFFFF;

// One register write: the device, the offset on the card, the value.
struct W {
  uint32_t device;
  uint32_t address;
  uint32_t value;
  bool operator==(const W&) const = default;
};

inline std::string Text(const std::vector<W>& writes) {
  std::ostringstream out;
  for (const W& w : writes) {
    out << "  dev" << w.device << " +" << w.address << " = 0x" << std::hex << w.value << std::dec << "\n";
  }
  return out.str();
}

// The register writes among the requests, in order.
inline std::vector<W> WritesOf(const kvtsim::TraceList& requests) {
  std::vector<W> out;
  for (const auto& r : requests.Kind(kRegisterWriteKind)) out.push_back({r.device, r.address, r.value});
  return out;
}

using RegisterValues = std::vector<std::pair<uint32_t, uint32_t>>;

// Writes of axis registers (window offset, value) of a channel.
inline std::vector<W> Axis(uint32_t device, int channel, const RegisterValues& regs) {
  std::vector<W> out;
  for (const auto& [offset, value] : regs) {
    out.push_back({device, static_cast<uint32_t>(channel - 1) * AXIS_WINDOW_BYTES + offset, value});
  }
  return out;
}

// Writes of one card register.
inline std::vector<W> Card(uint32_t device, uint32_t offset, const std::vector<uint32_t>& values) {
  std::vector<W> out;
  for (uint32_t v : values) out.push_back({device, offset, v});
  return out;
}

// Writes of CARD_REG_SIGNAL_CONFIG.
inline std::vector<W> Signal(uint32_t device, const std::vector<uint32_t>& values) {
  return Card(device, CARD_REG_SIGNAL_CONFIG, values);
}

inline std::vector<W> Join(std::initializer_list<std::vector<W>> parts) {
  std::vector<W> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The axis registers a move prepares, without the mode register.
inline RegisterValues ConRegs(uint32_t pulses, uint32_t start, uint32_t range, bool doneSource) {
  RegisterValues r = {{0, pulses}, {4, start}, {28, range}, {32, pulses}, {36, pulses}};
  if (doneSource) r.push_back({64, 0});
  return r;
}
inline RegisterValues FastRegs(uint32_t pulses, uint32_t start, uint32_t high, uint32_t accel, uint32_t range,
                               bool doneSource) {
  RegisterValues r = {{0, pulses},  {4, start},  {8, high},    {16, accel}, {20, accel},
                      {24, 0},      {28, range}, {32, pulses}, {36, pulses}};
  if (doneSource) r.push_back({64, 0});
  return r;
}
// The registers, then the mode register twice: run bit clear, then as given.
inline RegisterValues Plus(RegisterValues regs, uint32_t mode) {
  regs.push_back({AXIS_REG_MODE, mode & ~1u});
  regs.push_back({AXIS_REG_MODE, mode});
  return regs;
}

}  // namespace kvttest
