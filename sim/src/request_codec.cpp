// The per-kind layout of the 232-byte request and the checks of its fields.
#include "request_codec.h"

#include <cstdio>
#include <string>

#include "register_map.h"

namespace kvtsim {

namespace {

// One bit per word of the request. 232 bytes make 58 words, so the mask needs 64 bits.
constexpr uint64_t Word(int index) { return uint64_t{1} << index; }
// A run of ones as long as the packet, moved up to its first word.
constexpr uint64_t kPacketWordsMask = ((uint64_t{1} << wire::kPacketWordCount) - 1) << wire::kWordPacket;
constexpr int kFirstParameterWord = wire::kWordParam1;

struct KindRule {
  const char* name;   // nullptr: never sent
  uint32_t count;     // the count word the kind carries
  uint64_t used;      // parameter words the kind sends (all others go as 0)
  bool hasDevice;     // word +20 is a device index
};

constexpr KindRule kNeverSent{nullptr, 0, 0, false};

// The index is the kind number, so the order of the rows matters and an unused number needs its
// placeholder: WRITE_REGISTER is kind 7 only because kind 2 holds a row.
constexpr KindRule kRules[wire::kHighestKind + 1] = {
    {"DRIVER_VERSION", 4, 0, false},
    {"CARD_COUNT", 0, 0, false},
    kNeverSent,
    {"BUFFER_STATUS", 0, 0, false},
    {"READ_PORT", 1, Word(wire::kWordParam1), false},
    {"WRITE_PORT", 2, Word(wire::kWordParam1) | Word(wire::kWordParam2), false},
    {"READ_REGISTER", 2, Word(wire::kWordParam1) | Word(wire::kWordParam2), true},
    {"WRITE_REGISTER", 3, Word(wire::kWordParam1) | Word(wire::kWordParam2) | Word(wire::kWordParam3), true},
    kNeverSent,
    kNeverSent,
    {"SET_INTERRUPT_EVENT", 3, Word(wire::kWordEvent), false},
    {"READ_INTERRUPT_STATUS", 3, Word(wire::kWordParam1), true},
    {"WRITE_INTERRUPT_STATUS", 3, Word(wire::kWordParam1) | Word(wire::kWordParam2), true},
    {"SET_TIMER_PERIOD", 3, Word(wire::kWordParam1) | Word(wire::kWordParam2), true},
    {"SEND_FIFO_PACKET", 3, Word(wire::kWordParam1) | kPacketWordsMask, true},
    {"GET_FIFO_STATE", 3, 0, false},
    {"GET_PENDING", 3, 0, false},
    {"CLEAR_FIFO", 3, 0, false},
    {"LIST_CONTROL", 3, Word(wire::kWordParam1), false},
    {"SET_PARAMETER", 3, Word(wire::kWordParam1) | Word(wire::kWordParam2), false},
};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Puts the request's sequence number, clock and kind on each message. It keeps references, so it
// must not outlive the context and the recorder it was given.
class Checker {
 public:
  Checker(const RequestContext& context, ProtocolRecorder& log, uint32_t kind)
      : context_(context), log_(log), kind_(kind) {}
  void Log(const std::string& what) {
    // The name is empty for an unknown kind, and the parentheses are then left out: "kind 7
    // (WRITE_REGISTER): ..." but "kind 2: ...".
    const char* name = KindName(kind_);
    log_.Add(context_.seq, context_.clock,
             "kind " + std::to_string(kind_) + (*name ? std::string(" (") + name + ")" : "") + ": " + what);
  }

 private:
  const RequestContext& context_;
  ProtocolRecorder& log_;
  uint32_t kind_;
};

bool IsSpeedRegister(uint32_t windowOffset) {
  return windowOffset == reg::kStartSpeed || windowOffset == reg::kDriveSpeed;
}
bool IsAccelRegister(uint32_t windowOffset) {
  return windowOffset == reg::kAccel || windowOffset == reg::kDecel;
}

// Values the library keeps within its documented ranges (0 is start-up's clearing value).
void CheckRegisterValue(Checker& check, uint32_t offset, uint32_t value) {
  // Card registers have no range to check here.
  if (offset >= reg::kCardRegistersStart || value == 0) return;
  // Offset 136 splits into window offset 8 and channel 2, so a bad value is reported as
  // DRIVE_SPEED of channel 2.
  const uint32_t w = offset % reg::kChannelWindow;
  const int channel = static_cast<int>(offset / reg::kChannelWindow) + 1;
  if (IsSpeedRegister(w) && (value < reg::kMinSpeedCount || value > reg::kMaxSpeedCount))
    check.Log(std::string(reg::AxisRegisterName(w)) + " of channel " + std::to_string(channel) + " written " +
              std::to_string(value) + ", outside the speed counts 1..8191");
  if (IsAccelRegister(w) && (value < reg::kMinAccelCount || value > reg::kMaxAccelCount))
    check.Log(std::string(reg::AxisRegisterName(w)) + " of channel " + std::to_string(channel) + " written " +
              std::to_string(value) + ", outside the acceleration counts 2..65535");
}

}  // namespace

// The bound is tested before the table is indexed, so any number may be passed.
const char* KindName(uint32_t kind) {
  if (kind > wire::kHighestKind || !kRules[kind].name) return "";
  return kRules[kind].name;
}

// A wrong count, reserved word, stray word or register value is only logged. Checking goes on
// after most refusals, so one bad request can log several departures.
DecodedRequest RequestCodec::Decode(const wire::Words& words, int cardCount, const RequestContext& context,
                                    ProtocolRecorder& log) {
  DecodedRequest r;
  r.kind = words[wire::kWordKind];
  Checker check(context, log, r.kind);
  // Must return before the rule is looked up, since a larger kind would index past the table. The
  // other fields stay 0.
  if (r.kind > wire::kHighestKind || !kRules[r.kind].name) {
    check.Log("a kind the library never sends");
    r.refused = true;
    return r;
  }
  const KindRule& rule = kRules[r.kind];

  if (words[wire::kWordCount] != rule.count)
    check.Log("count word " + std::to_string(words[wire::kWordCount]) + ", expected " + std::to_string(rule.count));
  for (int i = wire::kWordReservedFirst; i <= wire::kWordReservedLast; ++i)
    if (words[i] != 0) {
      // Only the first nonzero reserved word is logged.
      check.Log("reserved word +" + std::to_string(wire::ByteOffsetOf(i)) + " is " + Hex(words[i]));
      break;
    }
  // The increment runs only for a word that is nonzero and unused by the kind, and it compares
  // equal to 0 just once. Three stray words thus leave stray at 3 and firstStray at the lowest
  // index.
  int stray = 0, firstStray = 0;
  for (int i = kFirstParameterWord; i < wire::kRequestWords; ++i)
    if (words[i] != 0 && !(rule.used & Word(i)) && stray++ == 0) firstStray = i;
  if (stray)
    check.Log("word +" + std::to_string(wire::ByteOffsetOf(firstStray)) + " is " + Hex(words[firstStray]) +
              " but the kind sends it as 0" + (stray > 1 ? " (" + std::to_string(stray) + " such words)" : ""));

  const uint32_t p1 = words[wire::kWordParam1], p2 = words[wire::kWordParam2], p3 = words[wire::kWordParam3];
  // Kinds with a device carry it in the first parameter word, which moves their own parameters on
  // by one: a register offset is in the second, a port number in the first.
  if (rule.hasDevice) {
    r.device = p1;
    // With no cards the range is empty and every device is refused.
    if (p1 < 1 || p1 > static_cast<uint32_t>(cardCount)) {
      check.Log("device " + std::to_string(p1) + " outside 1.." + std::to_string(cardCount));
      r.refused = true;
    }
  }
  switch (r.kind) {
    case wire::kReadRegister:
    case wire::kWriteRegister:
      r.address = p2;
      // The comparison is unsigned, so a negative offset such as 0xFFFFFFFC is refused as too
      // large, while the message prints it signed, as -4.
      if (p2 % wire::kRegisterAlign != 0 || p2 > wire::kMaxRegisterOffset) {
        check.Log("register offset " + std::to_string(static_cast<int32_t>(p2)) +
                  " is not a multiple of 4 in 0..4092");
        r.refused = true;
      }
      if (r.kind == wire::kWriteRegister) {
        r.value = p3;
        // Needs a valid offset, since the channel and register name in its messages are worked out
        // from it. A refused device skips it as well.
        if (!r.refused) CheckRegisterValue(check, p2, p3);
      }
      break;
    case wire::kReadPort:
    case wire::kWritePort:
      r.address = p1;
      if (p1 > wire::kMaxPort) {
        check.Log("port " + Hex(p1) + " outside 0..0xFFFF");
        r.refused = true;
      }
      if (r.kind == wire::kWritePort) {
        r.value = p2;
        // Extra bits are logged but do not refuse the write, and the value is passed on unmasked.
        if (p2 > wire::kPortValueMask) check.Log("port value " + Hex(p2) + " has bits above the byte");
      }
      break;
    case wire::kSetInterruptEvent:
      r.value = words[wire::kWordEvent];
      break;
    case wire::kWriteInterruptStatus:
    case wire::kSetTimerPeriod:
      r.value = p2;
      break;
    case wire::kSendFifoPacket:
      // Word 0 of the packet is its fill count, so the header is the next one.
      r.value = words[wire::kWordPacket + 1];  // the packet header
      break;
    case wire::kListControl:
      r.address = p1;
      break;
    case wire::kSetParameter:
      r.address = p1;
      r.value = p2;
      break;
    // The remaining kinds have nothing to add beyond the device already taken above.
    default:
      break;
  }
  return r;
}

}  // namespace kvtsim
