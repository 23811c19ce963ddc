// What the simulated driver and its cards look like: the KVT6430_SIM settings as a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvtsim/export.h"

namespace kvtsim {

constexpr int kMaxCards = 8;
constexpr int kChannelsPerCard = 4;
constexpr uint32_t kDefaultCardVersion = 0x00010000;  // card type 0, hardware 1.0.0
constexpr uint32_t kDefaultFifoWords = 512;
constexpr uint32_t kMinFifoWords = 21;    // one four-axis packet
constexpr uint32_t kMaxFifoWords = 4095;  // the level field has 12 bits
constexpr double kMaxTimescale = 1000.0;

struct DriverVersion {
  uint32_t major = 1;
  uint32_t minor = 0;
  uint32_t build = 4;
  bool operator==(const DriverVersion&) const = default;
};

enum class ClockMode : uint8_t { Real, Virtual };
// Host: the driver leaves pause, resume and decelerating list stops to the library.
enum class ListControlMode : uint8_t { Host };
enum class EncoderSourceKind : uint8_t { Own, None, Ext, Axis };
enum class SensorPreset : uint8_t { None, Demo };

// Source of one channel's encoder input (card number, channel 1..4).
struct EncoderSource {
  int card = 1;
  int channel = 1;
  EncoderSourceKind kind = EncoderSourceKind::Own;
  int axis = 0;  // logical axis whose pulses feed it, for kind Axis
  bool operator==(const EncoderSource&) const = default;
};

struct KVTSIM_API SimConfig {
  bool present = true;              // false: no device is found
  int cards = 1;                    // 0..8
  std::vector<int> switchNumbers;   // card number of device 1, 2, ...; missing ones: the index
  std::optional<uint32_t> countWord;  // answer to the card-count request instead of the count
  DriverVersion driver;
  std::vector<uint32_t> cardVersion;  // version register of device 1, 2, ...; missing: default
  ClockMode clock = ClockMode::Real;
  double timescale = 1.0;           // real clock: card time runs at this multiple
  uint32_t fifoWords = kDefaultFifoWords;
  ListControlMode listControl = ListControlMode::Host;
  std::vector<EncoderSource> encoderSources;  // changes from the default sources
  SensorPreset sensors = SensorPreset::None;
  std::string tracePath;            // "" = no trace file

  int SwitchNumberOf(int device) const;
  uint32_t CardVersionOf(int device) const;
  bool operator==(const SimConfig&) const = default;
};

// Parses a KVT6430_SIM value: unset-like text (empty, "none") gives no device; "@path" reads
// the keys from a file; otherwise "key=value;key=value". Each problem appends one line to
// warnings and the key concerned is then treated as absent.
KVTSIM_API SimConfig ParseConfig(std::string_view text, std::vector<std::string>* warnings);
// The configuration KVT6430_SIM asks for (no device when it is unset).
KVTSIM_API SimConfig ConfigFromEnvironment(std::vector<std::string>* warnings);
// Problems of a configuration built in code; empty when it can be used.
KVTSIM_API std::vector<std::string> CheckConfig(const SimConfig& config);

}  // namespace kvtsim
