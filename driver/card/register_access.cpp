// Register reads and decoders: every decoder costs one request per register it reads, two for
// a confirmed bit that reads as set, up to 101 for a status register stuck at all ones.
#include "card/register_access.h"

#include "card/device_layer.h"
#include "card/error_record.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

constexpr int kMaxAxis = 16;
constexpr int kMaxCard = 4;
constexpr int kAxisRegisterIndexes = 32;
// As a signed int, a register word with all 32 bits set is -1.
constexpr int kAllOnes = -1;
constexpr int kSwitchBase = 8;  // card number = 8 - switch field

bool ValidAxis(int axis) { return axis >= 1 && axis <= kMaxAxis; }
bool ValidCard(int card) { return card >= 1 && card <= kMaxCard; }
bool ValidBit(int bit) { return bit >= 0 && bit <= 31; }
// The shift is done on the unsigned word, so bit 31 of a negative value comes out as a plain 1.
int Bit(int word, int bit) { return static_cast<int>((static_cast<uint32_t>(word) >> bit) & 1u); }

// The registers whose all-ones reading means the read failed: status, mode and FIFO mode.
bool StrictAxisIndex(int index) {
  return index == AxisRegisterIndexOf(AXIS_REG_STATUS) || index == AxisRegisterIndexOf(AXIS_REG_MODE) ||
         index == AxisRegisterIndexOf(AXIS_REG_FIFO_MODE);
}

}  // namespace

CRegisterAccess::~CRegisterAccess() = default;

// --- Basic reads ------------------------------------------------------------------------------

int CRegisterAccess::ReadAxisRegister(int axis, int offset, int* value) const {
  // A refused argument leaves *value untouched, while a failed request below sets it to 0.
  if (!ValidAxis(axis) || value == nullptr) return -1;
  int v = 0;
  if (CardReadAxisRegister(axis, offset, &v) != 0) {
    *value = 0;
    return -1;
  }
  if (offset == AXIS_REG_STATUS) {
    // A status of all ones is taken as a bad reading and requested again, at most kStatusRereads
    // times. The first other value ends the loop, and a failed request ends the whole read.
    for (int reread = 0; v == kAllOnes && reread < kStatusRereads; ++reread) {
      if (CardReadAxisRegister(axis, offset, &v) != 0) {
        *value = 0;
        return -1;
      }
    }
    // Still all ones after the rereads: the error is recorded and *value keeps the all-ones word,
    // which tells this case from a failed request, where it is 0.
    if (v == kAllOnes) {
      RaiseError(CHECK_STATUS, ERR_STATUS_READ);
      *value = kAllOnes;
      return -1;
    }
  }
  *value = v;
  return 0;
}

int CRegisterAccess::ReadAxisRegisterByIndex(int axis, int index, int* value) const {
  if (index < 0 || index >= kAxisRegisterIndexes) return -1;
  // Registers are four bytes apart, so index 3 is offset 12 and the last index, 31, is offset 124.
  // The status register gets its rereads on this path too, because they depend on the offset
  // alone.
  return ReadAxisRegister(axis, 4 * index, value);
}

int CRegisterAccess::ReadAxisRegisterByIndexStrict(int axis, int index, int* value) const {
  if (ReadAxisRegisterByIndex(axis, index, value) != 0) {
    // The plain read may have left the all-ones status, or nothing at all for a bad index; the
    // strict form gives 0 on every failure that has a place to store it.
    if (value != nullptr) *value = 0;
    return -1;
  }
  // A status stuck at all ones has already failed above, so in practice this catches the mode and
  // FIFO mode registers, which the plain read accepts as they come.
  if (StrictAxisIndex(index) && *value == kAllOnes) {
    *value = 0;
    return -1;
  }
  return 0;
}

int CRegisterAccess::ReadCardRegister(int card, int offset, int* value) const {
  if (!ValidCard(card) || value == nullptr) return -1;
  return CardReadRegister(card, offset, value) == 0 ? 0 : -1;
}

int CRegisterAccess::ReadCardRegisterStrict(int card, int offset, int* value) const {
  if (ReadCardRegister(card, offset, value) != 0) return -1;
  // Here *value keeps the all-ones word although the read is reported as failed; the strict axis
  // read clears it instead.
  if (offset == CARD_REG_FIFO_STATUS && *value == kAllOnes) return -1;
  return 0;
}

int CRegisterAccess::WriteCardRegister(int card, int offset, int value) const {
  // An invalid card is skipped without an error, and the result is 0 either way, so it does not
  // tell whether anything was written.
  if (ValidCard(card)) CardWriteRegister(card, offset, value);
  return 0;
}

// --- Card decoders --------------------------------------------------------------------------

int CRegisterAccess::CardBit(int card, int offset, int bit) const {
  // The bit number is not checked here; callers must pass 0 to 31, and those in this class limit
  // it first.
  int v = 0;
  if (ReadCardRegister(card, offset, &v) != 0) return -1;
  return Bit(v, bit);
}

int CRegisterAccess::ReadCardWord24(int card, int which) const {
  constexpr uint32_t kLow24 = 0xFFFFFF;
  if (which != 0 && which != 1) return -1;
  int v = 0;
  if (ReadCardRegister(card, which == 0 ? CARD_REG_CONTROL : CARD_REG_FIFO_STATUS, &v) != 0) return -1;
  // Dropping the top byte keeps a good result between 0 and 0xFFFFFF, so -1 can only mean failure.
  return static_cast<int>(static_cast<uint32_t>(v) & kLow24);
}

int CRegisterAccess::GetFifoLevel(int card, int* level) const {
  if (!ValidCard(card) || level == nullptr) return -1;
  int v = 0;
  if (ReadCardRegister(card, CARD_REG_FIFO_STATUS, &v) != 0) {
    *level = 0;
    return -1;
  }
  *level = static_cast<int>(static_cast<uint32_t>(v) & FIFO_STATUS_LEVEL_MASK);
  return 0;
}

int CRegisterAccess::GetWatchdogStatus(int card, int which, int bit) const {
  // Selector 1 has a single flag, in the FIFO status register; selector 0 has two neighbouring
  // bits in the control register. Other combinations are refused without a request.
  if (which == 1 && bit == 0) return CardBit(card, CARD_REG_FIFO_STATUS, FIFO_STATUS_WATCHDOG_BIT);
  if (which == 0 && (bit == 0 || bit == 1)) return CardBit(card, CARD_REG_CONTROL, CONTROL_WATCHDOG_BIT + bit);
  return -1;
}

int CRegisterAccess::CheckinBit(int card, int selector, int n) const {
  constexpr int kLowInputs = 16;
  constexpr int kLastInput = 18;
  if (selector != 0 || n < 0 || n > kLastInput) return -1;
  if (n < kLowInputs) return CardBit(card, CARD_REG_INPUTS, n);
  // Inputs 16 to 18 lie one bit higher in the other register: n = 16 reads bit 17 and n = 18 reads
  // bit 19.
  return CardBit(card, CARD_REG_SFR_INPUTS, n + 1);
}

int CRegisterAccess::CheckinByte(int card, int selector) const {
  constexpr uint32_t kLowInputsMask = 0xFFFF;
  constexpr uint32_t kHighInputsMask = 0x7;
  constexpr int kHighInputsAt = 16;
  if (selector != 0 || !ValidCard(card)) return -1;
  int inputs = 0;
  int sfr = 0;
  if (ReadCardRegister(card, CARD_REG_INPUTS, &inputs) != 0) return -1;
  if (ReadCardRegister(card, CARD_REG_SFR_INPUTS, &sfr) != 0) return -1;
  const uint32_t high = (static_cast<uint32_t>(sfr) >> SFR_GENERAL_HIGH_SHIFT) & kHighInputsMask;
  // The three high inputs go directly above the sixteen low ones: low 0x00FF with high 5 gives
  // 0x500FF. At most 19 bits are used, so a good result is never negative.
  return static_cast<int>((static_cast<uint32_t>(inputs) & kLowInputsMask) | (high << kHighInputsAt));
}

int CRegisterAccess::ReadSfrWord(int card, int group, int* word) const {
  constexpr uint32_t kHighDedicatedMask = 0x3F;
  constexpr int kHighDedicatedAt = 17;
  if (word == nullptr || group < 0 || group > 2) return -1;
  int v = 0;
  // Groups 0 and 2 both return the signal configuration register unchanged; only group 1 is put
  // together from separate fields.
  if (group != 1) {
    if (ReadCardRegister(card, CARD_REG_SIGNAL_CONFIG, &v) != 0) return -1;
    *word = v;
    return 0;
  }
  if (ReadCardRegister(card, CARD_REG_SFR_INPUTS, &v) != 0) return -1;
  const uint32_t raw = static_cast<uint32_t>(v);
  // The six high dedicated inputs move to bits 17 to 22, closing up to the low field, which stays
  // where it was.
  const uint32_t high = (raw >> SFR_DEDICATED_HIGH_SHIFT) & kHighDedicatedMask;
  *word = static_cast<int>((raw & SFR_DEDICATED_LOW_MASK) | (high << kHighDedicatedAt));
  return 0;
}

int CRegisterAccess::CheckSfr(int card, int group) const {
  int word = 0;
  return ReadSfrWord(card, group, &word) == 0 ? word : -1;
}

int CRegisterAccess::TestSfrBitLow(int card, int selector, int n) const {
  constexpr int kLastLow = 16;
  if (selector != 1 || n < 0 || n > kLastLow) return -1;
  // For the low inputs n is the raw bit position, so no shift is needed.
  return CardBit(card, CARD_REG_SFR_INPUTS, n);
}

int CRegisterAccess::TestSfrBitHigh(int card, int selector, int n) const {
  constexpr int kLastHigh = 5;
  if (selector != 1 || n < 0 || n > kLastHigh) return -1;
  // This n is the input that ReadSfrWord places at bit 17 + n of its group 1 word.
  return CardBit(card, CARD_REG_SFR_INPUTS, SFR_DEDICATED_HIGH_SHIFT + n);
}

int CRegisterAccess::CheckIC(int card) const {
  constexpr uint32_t kSwitchMask = 0x7;
  int v = 0;
  if (ReadCardRegister(card, CARD_REG_SFR_INPUTS, &v) != 0) return -1;
  // The three-bit switch field counts down: 7 gives card 1 and 4 gives card 4. The result lies
  // between 1 and 8, so it cannot be mistaken for the -1 of a failed read.
  return kSwitchBase - static_cast<int>((static_cast<uint32_t>(v) >> SFR_SWITCH_SHIFT) & kSwitchMask);
}

// --- Axis decoders --------------------------------------------------------------------------

int CRegisterAccess::AxisBit(int axis, int index, int bit, bool strict, int badArgument,
                             int readFailure) const {
  // The caller chooses both failure codes, so it can keep a bad argument apart from a failed read
  // or merge them, and can avoid codes that are valid answers of its own.
  if (!ValidAxis(axis) || !ValidBit(bit)) return badArgument;
  int v = 0;
  // The strict form matters most for the mode registers: in the plain form an all-ones mode word
  // counts as data, and every bit tested in it reads as 1.
  const int r = strict ? ReadAxisRegisterByIndexStrict(axis, index, &v) : ReadAxisRegisterByIndex(axis, index, &v);
  if (r != 0) return readFailure;
  return Bit(v, bit);
}

int CRegisterAccess::TestAxisModeBit(int axis, int bit) const {
  return AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_MODE), bit, false, -1, -1);
}

int CRegisterAccess::TestAxisStatusBit(int axis, int bit) const {
  return AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_STATUS), bit, false, -1, -1);
}

int CRegisterAccess::TestAxisStatusBitStrict(int axis, int bit) const {
  // A bad argument gives -1 and a failed read -2; callers that promise only -1 must fold the two
  // together.
  return AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_STATUS), bit, true, -1, -2);
}

int CRegisterAccess::TestDoneSourceBit(int axis, int bit) const {
  constexpr int kLastDoneSourceBit = 10;
  if (bit < 0 || bit > kLastDoneSourceBit) return -1;
  // Bit 0 is answered from the status register, not the done-source register, so it also gets the
  // all-ones rereads.
  if (bit == 0) return TestAxisStatusBit(axis, AXIS_STATUS_DONE_BIT);
  return AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_DONE_SOURCE), bit, false, -1, -1);
}

int CRegisterAccess::IsAxisDone(int axis) const { return TestAxisStatusBit(axis, AXIS_STATUS_DONE_BIT); }

int CRegisterAccess::IsAxisDoneStrict(int axis) const {
  return AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_STATUS), AXIS_STATUS_DONE_BIT, true, -1, -1);
}

int CRegisterAccess::GetEncoder(int axis, int* value) const {
  if (!ValidAxis(axis) || value == nullptr) return -1;
  return ReadAxisRegister(axis, AXIS_REG_ENCODER, value);
}

int CRegisterAccess::GetLockedFlag(int axis) const { return TestAxisStatusBit(axis, AXIS_STATUS_LATCHED_BIT); }

int CRegisterAccess::GetLockedEncoder(int axis, int* value) const {
  if (!ValidAxis(axis) || value == nullptr) return -1;
  return ReadAxisRegister(axis, AXIS_REG_LATCH, value);
}

int CRegisterAccess::CheckStatus(int axis, int* status) const {
  if (!ValidAxis(axis) || status == nullptr) return -1;
  return ReadAxisRegister(axis, AXIS_REG_STATUS, status);
}

int CRegisterAccess::CurDir(int axis, int zeroWhenDone, bool strict) const {
  // The failure code is -2 because -1 already means the negative direction.
  constexpr int kFailed = -2;
  const int negative =
      AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_MODE), AXIS_MODE_DIR_BIT, strict, kFailed, kFailed);
  if (negative < 0) return kFailed;
  // Only the value 1 asks for this; any other skips the second register request and gives the
  // direction even for an axis at rest.
  if (zeroWhenDone == 1) {
    const int done = AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_STATUS), AXIS_STATUS_DONE_BIT, strict,
                             kFailed, kFailed);
    if (done < 0) return kFailed;
    if (done == 1) return 0;
  }
  // A set direction bit means negative, so a clear bit gives 1.
  return negative == 1 ? -1 : 1;
}

int CRegisterAccess::GetCurDir(int axis, int zeroWhenDone) const { return CurDir(axis, zeroWhenDone, false); }

int CRegisterAccess::GetCurDirStrict(int axis, int zeroWhenDone) const {
  return CurDir(axis, zeroWhenDone, true);
}

// The direction comes from the FIFO mode register, always read strictly. The done bit is not
// consulted, so the result is 1, -1 or the failure code -2, never 0.
int CRegisterAccess::GetFifoMoveDir(int axis) const {
  const int negative =
      AxisBit(axis, AxisRegisterIndexOf(AXIS_REG_FIFO_MODE), AXIS_MODE_DIR_BIT, true, -2, -2);
  if (negative < 0) return -2;
  return negative == 1 ? -1 : 1;
}

int CRegisterAccess::ConfirmedStatusBit(int axis, int bit) const {
  const int first = TestAxisStatusBit(axis, bit);
  // A clear bit or a failure is returned after one request. A set bit is read again and the second
  // reading decides, so a 1 that is gone by then is reported as 0.
  if (first != 1) return first;
  return TestAxisStatusBit(axis, bit);
}

namespace {
// 2 both limits, -1 negative only, 1 positive only, 0 none.
int LimitResult(int negative, int positive) {
  if (negative == 1 && positive == 1) return 2;
  if (negative == 1) return -1;
  return positive == 1 ? 1 : 0;
}
}  // namespace

int CRegisterAccess::CheckLimit(int axis) const {
  // -1 already means the negative limit alone, so failures of the bit reads, themselves -1, are
  // turned into -3.
  constexpr int kFailed = -3;
  if (!ValidAxis(axis)) return kFailed;
  const int negative = ConfirmedStatusBit(axis, AXIS_STATUS_NEG_LIMIT_BIT);
  if (negative < 0) return kFailed;
  const int positive = ConfirmedStatusBit(axis, AXIS_STATUS_POS_LIMIT_BIT);
  if (positive < 0) return kFailed;
  return LimitResult(negative, positive);
}

int CRegisterAccess::CheckLimitStrict(int axis) const {
  constexpr int kFailed = -3;
  if (!ValidAxis(axis)) return kFailed;
  // Each limit is read once here, without the confirming second read of CheckLimit. The two limits
  // come from separate requests, so they need not show the same instant.
  const int negative = TestAxisStatusBitStrict(axis, AXIS_STATUS_NEG_LIMIT_BIT);
  if (negative < 0) return kFailed;
  const int positive = TestAxisStatusBitStrict(axis, AXIS_STATUS_POS_LIMIT_BIT);
  if (positive < 0) return kFailed;
  return LimitResult(negative, positive);
}

int CRegisterAccess::CheckHome(int axis) const { return TestAxisStatusBit(axis, AXIS_STATUS_HOME_BIT); }

int CRegisterAccess::CheckSD(int axis) const { return TestAxisStatusBit(axis, AXIS_STATUS_SLOWDOWN_BIT); }

int CRegisterAccess::CheckAlarm(int axis) const {
  if (!ValidAxis(axis)) return -1;
  // The alarm is reported only when two readings in a row show it; CheckAlarmStrict relies on one.
  return ConfirmedStatusBit(axis, AXIS_STATUS_ALARM_BIT);
}

int CRegisterAccess::CheckAlarmStrict(int axis) const {
  const int r = TestAxisStatusBitStrict(axis, AXIS_STATUS_ALARM_BIT);
  // The strict test's -2 for a failed read becomes -1, so callers see a single failure code.
  return r < 0 ? -1 : r;
}

int CRegisterAccess::CheckPosErrAlarm(int axis) const {
  const int r = TestAxisStatusBitStrict(axis, AXIS_STATUS_POSERR_BIT);
  return r < 0 ? -1 : r;
}

int CRegisterAccess::IsHomeInputActive(int axis) const {
  // A bad axis or a failed read gives 0, the same as an inactive input; only 1 is a definite
  // answer.
  if (!ValidAxis(axis)) return 0;
  int inputs = 0;
  int logic = 0;
  // Axes are numbered through all cards: at four channels a card, axis 6 is channel 2 of card 2.
  if (ReadHomeInputWords((axis - 1) / AXIS_CHANNELS_PER_CARD + 1, &inputs, &logic) != 0) return 0;
  return HomeInputActiveIn(inputs, logic, (axis - 1) % AXIS_CHANNELS_PER_CARD + 1);
}

int CRegisterAccess::ReadHomeInputWords(int card, int* inputs, int* logic) const {
  if (inputs == nullptr || logic == nullptr) return -1;
  // The input levels are group 1 and their logic settings group 0. If the second read fails,
  // *inputs is already filled, so both words count only when the result is 0.
  if (ReadSfrWord(card, 1, inputs) != 0) return -1;
  return ReadSfrWord(card, 0, logic) != 0 ? -1 : 0;
}

int CRegisterAccess::HomeInputActiveIn(int inputs, int logic, int channel) {
  constexpr int kInputBitsPerChannel = 4;
  constexpr int kLogicBitsPerChannel = 6;
  const int inputBit = kInputBitsPerChannel * (channel - 1) + SFR_HOME_BIT_OF_CHANNEL1;
  const int logicBit = kLogicBitsPerChannel * (channel - 1) + SIGNAL_CONFIG_HOME_LOGIC_OF_CHANNEL1;
  // The input is active when its raw bit differs from its logic bit: level 0 with logic 1, or
  // level 1 with logic 0. For channel 3 the two bits lie 8 and 12 places above those of channel 1.
  return Bit(~inputs, inputBit) == Bit(logic, logicBit) ? 1 : 0;
}

// The port number goes to the driver call unchecked, and that call's result is returned unchanged.
int CRegisterAccess::Inport(int port) const { return DrvReadPort(port); }
