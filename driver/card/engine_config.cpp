// Command engine: the signal configuration of an axis (input logic and enables in
// CARD_REG_SIGNAL_CONFIG), the position-compare output enable, the encoder latch and its flag.
#include <cstdint>

#include "api/command_node.h"
#include "card/command_engine.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

// CARD_REG_SIGNAL_CONFIG bits of channel 1 (the engine's kSignalBitsPerChannel apart).
constexpr int kSdLogicBit = 6;
constexpr int kSdEnableBit = 7;
constexpr int kElLogicBit = 8;
constexpr int kOrgLogicBit = SIGNAL_CONFIG_HOME_LOGIC_OF_CHANNEL1;
// One alarm input per card.
constexpr int kAlarmLogicBit = 30;
constexpr int kAlarmEnableBit = 31;

// CARD_REG_CONTROL: the position-compare output of channel c is bit kCompareOutputBase + c.
constexpr int kCompareOutputBase = 27;
// AXIS_REG_MODE bits.
constexpr uint32_t kModeCompareOutput = 1u << 13;
constexpr uint32_t kModeLatchOn = 1u << 19;
constexpr uint32_t kModeLatchSecond = 1u << 18;
// AXIS_REG_STATUS: the latch's flag.
constexpr uint32_t kStatusLatched = 1u << AXIS_STATUS_LATCHED_BIT;

}  // namespace

int CCommandEngine::ExecuteConfig(const CCommandNode& node) {
  const uint32_t code = node.GetCode();
  const int axis = node.GetInt(1);
  const int flag = node.GetInt(2);
  if (!ValidAxis(axis)) return 0;
  const int a = axis - 1;
  int card = 0;
  int channel = 0;
  const bool mapped = CardAndChannel(axis, &card, &channel);
  const int base = kSignalBitsPerChannel * (channel - 1);
  // One bit of the axis card's CARD_REG_SIGNAL_CONFIG.
  auto signalBit = [&](int bit) {
    if (mapped) WriteSignalConfigBit(card, bit, flag);
  };
  switch (code) {
    case SET_SD_LOGIC:
      signalBit(base + kSdLogicBit);
      break;
    case ENABLE_SD:
      signalBit(base + kSdEnableBit);
      break;
    case SET_EL_LOGIC:
      signalBit(base + kElLogicBit);
      break;
    case ENABLE_EL:
      SetElEnable(axis, flag);
      break;
    case SET_ORG_LOGIC:
      signalBit(base + kOrgLogicBit);
      break;
    case ENABLE_ORG:
      SetOrgEnable(axis, flag, 1);
      break;
    case SET_ALM_LOGIC:
      signalBit(kAlarmLogicBit);
      break;
    case ENABLE_ALM:
      signalBit(kAlarmEnableBit);
      break;
    case ENABLE_IO_POS: {
      const bool on = flag != 0;
      if (mapped) WriteCardBits(card, CARD_INDEX_CONTROL, 1u << (kCompareOutputBase + channel), on);
      const uint32_t mode = ModeOf(axisSets_[a]);
      axisSets_[a].value[kModeIndex] = static_cast<int32_t>(on ? mode | kModeCompareOutput : mode & ~kModeCompareOutput);
      WriteModeRegister(axis, ModeWrite::Setting);
      break;
    }
    case ENABLE_LOCK_ENC: {
      uint32_t mode = ModeOf(axisSets_[a]);
      if (flag == 0) {
        mode &= ~kModeLatchOn;
      } else if (flag == 1) {
        mode = (mode | kModeLatchOn) & ~kModeLatchSecond;
      } else if (flag == 2) {
        mode |= kModeLatchOn | kModeLatchSecond;
      }
      axisSets_[a].value[kModeIndex] = static_cast<int32_t>(mode);
      WriteModeRegister(axis, ModeWrite::Setting);
      break;
    }
    case RESET_LOCKED_FLAG:
      // The engine never loads this shadow from the card: the word is what merges left in it.
      axisSets_[a].value[kStatusIndex] =
          static_cast<int32_t>(static_cast<uint32_t>(axisSets_[a].value[kStatusIndex]) & ~kStatusLatched);
      WriteAxisRegisters(axis, {kStatusIndex});
      break;
    default:
      break;  // the soft limits are the feature hub's; start-up and the rest are not the engine's
  }
  return 0;
}
