// Black-box checks of the exported functions: refusal tables (each row one call, what it returns
// and the one error it records, read back through the error functions and the error-record
// file) and the simulated card's set-up and trace as the export tests use them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvtsim/simulator.h"

namespace kvttest {

struct Refusal {
  std::string name;
  std::function<double()> call;  // the export's result (int results convert exactly)
  double result;
  uint32_t code = 0;             // the error recorded; 0: none
  std::string command;           // the command the record file names
  std::vector<int32_t> params;   // the parameters the check names (the others are not compared)
};

// Runs each row after reset_err: the result, get_last_err, and with an error exactly one record
// with its command and parameters; without one, nothing recorded.
void ExpectRefusals(const std::vector<Refusal>& rows);

kvtsim::Simulator& Sim();
// Replaces the card set before the first request (the clock stays virtual).
void ConfigureCards(const std::string& text);
// auto_set and init_board on one card.
void StartOneCard();

// The register writes the calling threads made since mark to one register of a device.
std::vector<uint32_t> CallerWrites(uint64_t mark, uint32_t offset, uint32_t device = 1);

// Axis register offset of a logical axis of card 1 (device 1).
constexpr uint32_t AxisOffset(int axis, uint32_t offset) { return static_cast<uint32_t>(axis - 1) * 128 + offset; }

// Request kinds as the trace names them.
constexpr uint32_t kKindDriverVersion = 0;
constexpr uint32_t kKindBufferStatus = 3;
constexpr uint32_t kKindReadPort = 4;
constexpr uint32_t kKindWritePort = 5;
constexpr uint32_t kKindReadRegister = 6;
constexpr uint32_t kKindWriteRegister = 7;

}  // namespace kvttest
