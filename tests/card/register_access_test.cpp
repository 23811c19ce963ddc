// Register reads and decoders against raw register values scripted on the simulated card.
#include "card/register_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../api/recorded_errors.h"
#include "card/command_names.h"
#include "card/error_recorder.h"
#include "card/register_map.h"
#include "register_test_fixture.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"

namespace {

// The request kind that register reads carry in the simulator. Tests use it both to pick reads out
// of the request log and to choose which requests fail.
constexpr int kReadKind = 6;
// As a 32-bit register value this is 0xFFFFFFFF. The status register treats it as a failed reading
// and is read again, while value registers such as the encoder accept it as a plain -1.
constexpr int64_t kAllOnes = -1;

// Device and device offset of an axis register (cards numbered in driver order).
int DeviceOf(int axis) { return (axis - 1) / 4 + 1; }
// Four axes share a card, each with a window of 128. Axis 6 gives (5 % 4) * 128 = 128, so its
// registers start at 128 on device 2.
uint32_t AxisOffset(int axis, int offset) { return static_cast<uint32_t>(((axis - 1) % 4) * 128 + offset); }

// Fixture for tests that queue raw register values on the simulated cards, call a decoder and then
// compare both its result and the requests it made. The queued values are used up in order, so
// each list spells out the exact sequence of reads a decoder is expected to make.
class RegisterAccess : public kvttest::SimulatedCards {
 protected:
  // Fails a test that leaves queued values unread, which catches a decoder that skips a read even
  // where the test itself does not count requests. The check comes before the base class teardown.
  void TearDown() override {
    EXPECT_EQ(Sim().PendingScriptedReads(), 0u) << "fewer reads were made than scripted";
    SimulatedCards::TearDown();
  }

  // The next reads of the axis register answer these values.
  void ScriptAxis(int axis, int offset, std::vector<int64_t> values) {
    Sim().ScriptReads(DeviceOf(axis), AxisOffset(axis, offset), std::move(values));
  }
  // Card registers lie outside the axis windows, so the offset is used as it stands and the card
  // number is the device number.
  void ScriptCard(int card, int offset, std::vector<int64_t> values) {
    Sim().ScriptReads(card, static_cast<uint32_t>(offset), std::move(values));
  }

  CRegisterAccess regs_;
};

// Builds a word from bit numbers, so Bits({28, 29}) is 0x30000000. The shift is on an unsigned 1,
// which keeps bit 31 well defined.
uint32_t Bits(std::initializer_list<int> bits) {
  uint32_t v = 0;
  for (int b : bits) v |= 1u << b;
  return v;
}

// --- Status decoders ------------------------------------------------------------------------

struct StatusCase {
  // The register word; the fields below are what the decoders must return for it.
  uint32_t raw;
  int done, alarm, slowDown, home, latched, posErr;
};

// Feeds the same status word to nine calls and expects nine reads, one for each. CheckAlarm is
// left out because it reads a second time to confirm an alarm; CheckAlarmStrict does not and
// stands in for it.
TEST_F(RegisterAccess, StatusBitDecodersReadOneRequestEach) {
  // The rows tie each result to one bit: done is 0, position error 21, alarm 26, slow-down 27,
  // home 30 and latched 31. The last two rows set nearly all bits, to show that a decoder reports
  // its own bit and not merely a non-zero word.
  const StatusCase cases[] = {
      {0x00000000, 0, 0, 0, 0, 0, 0},
      {0x00000001, 1, 0, 0, 0, 0, 0},
      {Bits({26}), 0, 1, 0, 0, 0, 0},
      {Bits({0, 27}), 1, 0, 1, 0, 0, 0},
      {Bits({30}), 0, 0, 0, 1, 0, 0},
      {Bits({31, 21}), 0, 0, 0, 0, 1, 1},
      {0x7FFFFFFF, 1, 1, 1, 1, 0, 1},
      {0xFFFFFFFE, 0, 1, 1, 1, 1, 1},  // all but done: not the all-ones failure
  };
  // Axis 1 is the first window of device 1 and axis 7 the third window of device 2, at 2 * 128 =
  // 256, so both the device and the window calculation are exercised.
  for (int axis : {1, 7}) {
    for (const StatusCase& c : cases) {
      SCOPED_TRACE("axis " + std::to_string(axis) + " status 0x" + testing::PrintToString(c.raw));
      Restart();
      // Going through int32_t sign-extends the word, so 0xFFFFFFFE is scripted as -2. That is one
      // bit away from the -1 that would trigger re-reads.
      const int64_t raw = static_cast<int32_t>(c.raw);
      ScriptAxis(axis, AXIS_REG_STATUS, {raw, raw, raw, raw, raw, raw, raw, raw, raw});
      EXPECT_EQ(regs_.IsAxisDone(axis), c.done);
      EXPECT_EQ(regs_.IsAxisDoneStrict(axis), c.done);
      EXPECT_EQ(regs_.CheckSD(axis), c.slowDown);
      EXPECT_EQ(regs_.CheckHome(axis), c.home);
      EXPECT_EQ(regs_.GetLockedFlag(axis), c.latched);
      EXPECT_EQ(regs_.CheckAlarmStrict(axis), c.alarm);
      EXPECT_EQ(regs_.CheckPosErrAlarm(axis), c.posErr);
      // Selector 0 is answered from the status register, as the address check below requires. The
      // failed-read test shows selector 2 depending on AXIS_REG_DONE_SOURCE instead.
      EXPECT_EQ(regs_.TestDoneSourceBit(axis, 0), c.done);
      int status = 0;
      EXPECT_EQ(regs_.CheckStatus(axis, &status), 0);
      EXPECT_EQ(static_cast<uint32_t>(status), c.raw);
      const auto reads = Requests().Kind(kReadKind);
      ASSERT_EQ(reads.size(), 9u);
      for (const auto& r : reads) {
        EXPECT_EQ(r.device, static_cast<uint32_t>(DeviceOf(axis)));
        EXPECT_EQ(r.address, AxisOffset(axis, AXIS_REG_STATUS));
      }
      EXPECT_EQ(kvttest::Errors().Count(), 0);
    }
  }
}

// --- Limits and alarm, with and without confirmation -----------------------------------------

struct ConfirmCase {
  const char* what;
  // The length matters as well as the values, since tests compare it with the number of requests
  // made.
  std::vector<int64_t> reads;  // status values in the order the decoder reads them
  int expected;
};

// CheckLimit tests the negative bit, then the positive one, and reads again only after seeing a
// bit set. For {both, pos, both, both}, read 1 shows negative, read 2 does not confirm it, and
// reads 3 and 4 show and confirm positive, giving 1. Results are -1 negative, 1 positive, 2 both
// and 0 neither.
TEST_F(RegisterAccess, CheckLimitCountsOnlyBitsConfirmedBySecondRead) {
  // The none value is not zero: it sets bits 0, 26 and 30, which must not be taken for limits.
  const int64_t neg = Bits({28}), pos = Bits({29}), both = Bits({28, 29}), none = Bits({0, 26, 30});
  const ConfirmCase cases[] = {
      {"no limit", {none, none}, 0},
      {"negative, confirmed", {neg, neg, neg}, -1},
      {"negative, gone on the second read", {neg, 0, 0}, 0},
      {"positive, confirmed", {pos, pos, pos}, 1},
      {"positive, gone on the second read", {pos, pos, 0}, 0},
      {"both, confirmed", {both, both, both, both}, 2},
      {"both, negative gone", {both, pos, both, both}, 1},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    ScriptAxis(2, AXIS_REG_STATUS, c.reads);
    EXPECT_EQ(regs_.CheckLimit(2), c.expected);
    // With no limit two reads are enough, one limit bit seen costs three, and two cost four.
    EXPECT_EQ(Requests().size(), c.reads.size());
  }
}

// CheckLimitStrict spends exactly one read on each limit bit, negative first, and believes it at
// once. CheckAlarm, tested after it, works the other way and needs a second read to agree before
// it reports an alarm.
TEST_F(RegisterAccess, StrictLimitAndAlarmReadOncePerBit) {
  const int64_t neg = Bits({28}), pos = Bits({29}), both = Bits({28, 29}), alarm = Bits({26});
  const ConfirmCase limitCases[] = {
      {"none", {0, 0}, 0},
      {"negative", {neg, 0}, -1},
      {"positive", {0, pos}, 1},
      {"both", {both, both}, 2},
      {"negative read once, not confirmed", {neg, neg}, -1},
  };
  for (const ConfirmCase& c : limitCases) {
    SCOPED_TRACE(c.what);
    Restart();
    ScriptAxis(3, AXIS_REG_STATUS, c.reads);
    EXPECT_EQ(regs_.CheckLimitStrict(3), c.expected);
    // Two reads whatever the first one shows, because nothing is confirmed. In the {neg, neg} case
    // the second read is for the positive bit, so the negative bit in it changes nothing.
    EXPECT_EQ(Requests().size(), 2u);
  }
  const ConfirmCase alarmCases[] = {
      {"alarm confirmed", {alarm, alarm}, 1},
      {"alarm gone on the second read", {alarm, 0}, 0},
      {"no alarm", {0}, 0},
  };
  for (const ConfirmCase& c : alarmCases) {
    SCOPED_TRACE(c.what);
    Restart();
    ScriptAxis(3, AXIS_REG_STATUS, c.reads);
    // A clear alarm bit on the first read settles the answer, so the no-alarm case scripts a
    // single value.
    EXPECT_EQ(regs_.CheckAlarm(3), c.expected);
    EXPECT_EQ(Requests().size(), c.reads.size());
  }
}

// --- Status re-reads ----------------------------------------------------------------------------

TEST_F(RegisterAccess, StatusReadAsAllOnesTwiceThenAValueIsNormal) {
  // The two all-ones readings are dropped and the third becomes the result. A reading that
  // recovers within the allowed re-reads leaves no error record.
  ScriptAxis(5, AXIS_REG_STATUS, {kAllOnes, kAllOnes, 0x1});
  int status = 0;
  EXPECT_EQ(regs_.CheckStatus(5, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Requests().size(), 3u);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

TEST_F(RegisterAccess, StatusStuckAtAllOnesCosts101RequestsAndOneRecord) {
  // One first read plus the permitted re-reads. The script holds exactly that many values, so a
  // missing read would leave one pending at teardown.
  const std::vector<int64_t> stuck(1 + CRegisterAccess::kStatusRereads, kAllOnes);
  ScriptAxis(5, AXIS_REG_STATUS, stuck);
  int status = 0;
  EXPECT_EQ(regs_.CheckStatus(5, &status), -1);
  // After giving up, the caller's variable holds the all-ones word itself. This differs from a
  // request that fails at the driver, where CheckStatus leaves 0.
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Requests().size(), 101u);
  ASSERT_EQ(kvttest::Errors().Count(), 1);
  EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(CHECK_STATUS));
  EXPECT_EQ(kvttest::Errors().Latest().code, ERR_STATUS_READ);
  EXPECT_EQ(theErrorRecorder.RepeatCount(), 1) << "recorded once, not repeated";

  // Every decoder on a stuck status gives its failure value, never the bits of all ones.
  struct Decoder {
    const char* name;
    std::function<int()> call;
    // The failure value has to lie outside a decoder's normal results. CheckLimit uses -3 because
    // -1 already means the negative limit, while plain bit tests return 0 or 1 and can use -1.
    int failure;
  };
  const Decoder decoders[] = {
      {"IsAxisDone", [&] { return regs_.IsAxisDone(5); }, -1},
      {"IsAxisDoneStrict", [&] { return regs_.IsAxisDoneStrict(5); }, -1},
      {"TestAxisStatusBit", [&] { return regs_.TestAxisStatusBit(5, 4); }, -1},
      {"TestAxisStatusBitStrict", [&] { return regs_.TestAxisStatusBitStrict(5, 4); }, -2},
      {"CheckLimit", [&] { return regs_.CheckLimit(5); }, -3},
      {"CheckLimitStrict", [&] { return regs_.CheckLimitStrict(5); }, -3},
      {"CheckHome", [&] { return regs_.CheckHome(5); }, -1},
      {"CheckAlarm", [&] { return regs_.CheckAlarm(5); }, -1},
      {"CheckAlarmStrict", [&] { return regs_.CheckAlarmStrict(5); }, -1},
      {"CheckPosErrAlarm", [&] { return regs_.CheckPosErrAlarm(5); }, -1},
  };
  for (const Decoder& d : decoders) {
    SCOPED_TRACE(d.name);
    // Starts each decoder afresh, so that the request and error counts below belong to it alone.
    Restart();
    ScriptAxis(5, AXIS_REG_STATUS, stuck);
    EXPECT_EQ(d.call(), d.failure);
    // This holds for CheckLimit and CheckLimitStrict too: they stop at the first failed status
    // reading and do not go on to the other limit bit, which would double the count.
    EXPECT_EQ(Requests().size(), 101u);
    EXPECT_EQ(kvttest::Errors().Count(), 1);
  }
}

// --- Failed requests --------------------------------------------------------------------------

TEST_F(RegisterAccess, ReadFailedAtTheDriverIsNeverDecodedAsAReading) {
  // Axis decoders are called for axis 6 and card decoders for card 2. Axis 6 is on card 2, so a
  // single device number serves the whole table.
  struct Decoder {
    const char* name;
    int offset;  // the register whose read fails (axis window, or card offset for card decoders)
    bool card;
    std::function<int()> call;
    int failure;
  };
  // Preset to a value no failure path is expected to leave, so that clearing the output to 0 can
  // be told from not touching it.
  int value = 99;
  // GetCurDir, GetCurDirStrict and GetFifoMoveDir fail with -2, since -1 is their negative
  // direction. IsHomeInputActive has no failure value of its own and returns 0, the same as for an
  // inactive input.
  const Decoder decoders[] = {
      {"IsAxisDone", AXIS_REG_STATUS, false, [&] { return regs_.IsAxisDone(6); }, -1},
      {"CheckLimit", AXIS_REG_STATUS, false, [&] { return regs_.CheckLimit(6); }, -3},
      {"CheckLimitStrict", AXIS_REG_STATUS, false, [&] { return regs_.CheckLimitStrict(6); }, -3},
      {"CheckHome", AXIS_REG_STATUS, false, [&] { return regs_.CheckHome(6); }, -1},
      {"CheckSD", AXIS_REG_STATUS, false, [&] { return regs_.CheckSD(6); }, -1},
      {"CheckAlarm", AXIS_REG_STATUS, false, [&] { return regs_.CheckAlarm(6); }, -1},
      {"GetLockedFlag", AXIS_REG_STATUS, false, [&] { return regs_.GetLockedFlag(6); }, -1},
      {"TestAxisStatusBitStrict", AXIS_REG_STATUS, false, [&] { return regs_.TestAxisStatusBitStrict(6, 0); }, -2},
      {"TestAxisModeBit", AXIS_REG_MODE, false, [&] { return regs_.TestAxisModeBit(6, 6); }, -1},
      {"TestDoneSourceBit", AXIS_REG_DONE_SOURCE, false, [&] { return regs_.TestDoneSourceBit(6, 2); }, -1},
      {"GetCurDir", AXIS_REG_MODE, false, [&] { return regs_.GetCurDir(6, 0); }, -2},
      {"GetCurDirStrict", AXIS_REG_MODE, false, [&] { return regs_.GetCurDirStrict(6, 0); }, -2},
      {"GetFifoMoveDir", AXIS_REG_FIFO_MODE, false, [&] { return regs_.GetFifoMoveDir(6); }, -2},
      {"GetEncoder", AXIS_REG_ENCODER, false, [&] { return regs_.GetEncoder(6, &value); }, -1},
      {"GetLockedEncoder", AXIS_REG_LATCH, false, [&] { return regs_.GetLockedEncoder(6, &value); }, -1},
      {"CheckStatus", AXIS_REG_STATUS, false, [&] { return regs_.CheckStatus(6, &value); }, -1},
      {"CheckinBit", CARD_REG_INPUTS, true, [&] { return regs_.CheckinBit(2, 0, 3); }, -1},
      {"CheckinByte", CARD_REG_INPUTS, true, [&] { return regs_.CheckinByte(2, 0); }, -1},
      {"CheckSfr", CARD_REG_SFR_INPUTS, true, [&] { return regs_.CheckSfr(2, 1); }, -1},
      {"TestSfrBitLow", CARD_REG_SFR_INPUTS, true, [&] { return regs_.TestSfrBitLow(2, 1, 0); }, -1},
      {"TestSfrBitHigh", CARD_REG_SFR_INPUTS, true, [&] { return regs_.TestSfrBitHigh(2, 1, 0); }, -1},
      {"CheckIC", CARD_REG_SFR_INPUTS, true, [&] { return regs_.CheckIC(2); }, -1},
      {"ReadCardWord24", CARD_REG_FIFO_STATUS, true, [&] { return regs_.ReadCardWord24(2, 1); }, -1},
      {"GetFifoLevel", CARD_REG_FIFO_STATUS, true, [&] { return regs_.GetFifoLevel(2, &value); }, -1},
      {"GetWatchdogStatus", CARD_REG_CONTROL, true, [&] { return regs_.GetWatchdogStatus(2, 0, 1); }, -1},
      {"IsHomeInputActive", CARD_REG_SFR_INPUTS, true, [&] { return regs_.IsHomeInputActive(6); }, 0},
  };
  for (const Decoder& d : decoders) {
    SCOPED_TRACE(d.name);
    Restart();
    // Axis registers need the window added, so for axis 6 this is 128 plus the register offset.
    // Card registers are used directly.
    const int64_t offset = d.card ? d.offset : AxisOffset(6, d.offset);
    // The filter names one register on one device, so a decoder fails here only through the
    // register its row lists.
    Sim().FailRequests({.kind = kReadKind, .device = 2, .offset = offset}, -1);
    // Inputs read 0 when active: decoding the 0 of a failed read would report "all active".
    value = 99;
    EXPECT_EQ(d.call(), d.failure);
    // The name is compared as a std::string because comparing two character pointers would compare
    // addresses, not text. These two readers must clear the caller's variable, so a caller that
    // ignores the result does not go on with a stale value.
    if (d.name == std::string("GetEncoder") || d.name == std::string("CheckStatus")) {
      EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(kvttest::Errors().Latest().code, ERR_DEVICE) << "the device layer records the failed request";
  }
}

TEST_F(RegisterAccess, BadAxisCardOrSelectorReadsNothing) {
  int value = 5;
  // Each call does its own comparison and returns whether it held, which lets decoders with
  // different failure values share one table. The bad values sit at the edges: bit 32 is the first
  // past a 32-bit word, and input bit 19 the first past 0 to 18.
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"IsAxisDone(0)", [&] { return regs_.IsAxisDone(0) == -1; }},
      {"IsAxisDone(17)", [&] { return regs_.IsAxisDone(17) == -1; }},
      {"TestAxisStatusBit(1, 32)", [&] { return regs_.TestAxisStatusBit(1, 32) == -1; }},
      {"TestDoneSourceBit(1, 11)", [&] { return regs_.TestDoneSourceBit(1, 11) == -1; }},
      {"CheckLimit(17)", [&] { return regs_.CheckLimit(17) == -3; }},
      {"GetCurDir(0)", [&] { return regs_.GetCurDir(0, 0) == -2; }},
      {"GetFifoMoveDir(17)", [&] { return regs_.GetFifoMoveDir(17) == -2; }},
      {"GetEncoder(1, null)", [&] { return regs_.GetEncoder(1, nullptr) == -1; }},
      {"ReadAxisRegisterByIndex(1, 32)", [&] { return regs_.ReadAxisRegisterByIndex(1, 32, &value) == -1; }},
      {"ReadCardWord24(5, 0)", [&] { return regs_.ReadCardWord24(5, 0) == -1; }},
      {"ReadCardWord24(1, 2)", [&] { return regs_.ReadCardWord24(1, 2) == -1; }},
      {"GetWatchdogStatus(1, 1, 1)", [&] { return regs_.GetWatchdogStatus(1, 1, 1) == -1; }},
      {"GetWatchdogStatus(1, 0, 2)", [&] { return regs_.GetWatchdogStatus(1, 0, 2) == -1; }},
      {"CheckinBit(1, 0, 19)", [&] { return regs_.CheckinBit(1, 0, 19) == -1; }},
      {"CheckinBit(1, 1, 0)", [&] { return regs_.CheckinBit(1, 1, 0) == -1; }},
      {"CheckSfr(1, 3)", [&] { return regs_.CheckSfr(1, 3) == -1; }},
      {"TestSfrBitLow(1, 1, 17)", [&] { return regs_.TestSfrBitLow(1, 1, 17) == -1; }},
      {"TestSfrBitHigh(1, 1, 6)", [&] { return regs_.TestSfrBitHigh(1, 1, 6) == -1; }},
      {"CheckIC(0)", [&] { return regs_.CheckIC(0) == -1; }},
      {"IsHomeInputActive(0)", [&] { return regs_.IsHomeInputActive(0) == 0; }},
      {"card 3 of two", [&] { return regs_.CheckIC(3) == -1; }},
      {"axis 9 of eight", [&] { return regs_.CheckLimit(9) == -3; }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(call());
  }
  // Nothing restarts inside the loop, so this one count covers all the calls. Arguments are
  // checked before the card is touched, including cards and axes beyond the two cards and eight
  // axes present.
  EXPECT_EQ(Requests().size(), 0u);
}

// --- Strict reads and value registers ------------------------------------------------------------

TEST_F(RegisterAccess, AllOnesIsAValidValueRegisterReading) {
  int value = 0;
  // An encoder standing at -1 reads as all ones, so treating that pattern as a failure here would
  // reject a real position.
  ScriptAxis(4, AXIS_REG_ENCODER, {kAllOnes});
  EXPECT_EQ(regs_.GetEncoder(4, &value), 0);
  EXPECT_EQ(value, -1);
  ScriptAxis(4, AXIS_REG_POSITION, {kAllOnes});
  // The strict read decides by register: all ones is accepted for the position, but refused for
  // the mode register below, where the output is cleared to 0.
  EXPECT_EQ(regs_.ReadAxisRegisterByIndexStrict(4, AxisRegisterIndexOf(AXIS_REG_POSITION), &value), 0);
  EXPECT_EQ(value, -1);
  ScriptAxis(4, AXIS_REG_MODE, {kAllOnes});
  EXPECT_EQ(regs_.ReadAxisRegisterByIndexStrict(4, AxisRegisterIndexOf(AXIS_REG_MODE), &value), -1);
  EXPECT_EQ(value, 0);
  ScriptCard(1, CARD_REG_FIFO_STATUS, {kAllOnes});
  // Card registers are split the same way: the FIFO status refuses all ones and the signal
  // configuration accepts it.
  EXPECT_EQ(regs_.ReadCardRegisterStrict(1, CARD_REG_FIFO_STATUS, &value), -1);
  ScriptCard(1, CARD_REG_SIGNAL_CONFIG, {kAllOnes});
  EXPECT_EQ(regs_.ReadCardRegisterStrict(1, CARD_REG_SIGNAL_CONFIG, &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(Requests().size(), 5u) << "only the status register is read again";
}

// --- Direction -------------------------------------------------------------------------------

struct DirCase {
  int64_t mode;
  int64_t status;
  // When non-zero, the done bit of the status register is consulted too, and an axis that is done
  // reports 0 instead of a direction.
  int zeroWhenDone;
  int expected;
  // One for the mode register alone, and more when the status register is read as well.
  int requests;
};

TEST_F(RegisterAccess, CurrentDirectionFromModeBit6AndDoneBit) {
  // The two words differ only in bit 6 (0x40): set means negative, clear means positive.
  const int64_t negative = 0x79340, positive = 0x79300;
  const DirCase cases[] = {
      {negative, 0, 0, -1, 1},      {positive, 0, 0, 1, 1},
      {negative, 0, 1, -1, 2},      {positive, 0, 1, 1, 2},
      {negative, 1, 1, 0, 2},       {positive, 1, 1, 0, 2},
      {negative, 1, 0, -1, 1},      {kAllOnes, 0, 0, -1, 1},  // plain read: all ones is bit 6 set
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " status " + std::to_string(c.status) +
                 " zeroWhenDone " + std::to_string(c.zeroWhenDone));
    Restart();
    ScriptAxis(8, AXIS_REG_MODE, {c.mode});
    // Scripted only when the status register should be read. With zeroWhenDone at 0 the done bit
    // is not looked at, so {negative, 1, 0} still gives -1 from a single request.
    if (c.requests == 2) ScriptAxis(8, AXIS_REG_STATUS, {c.status});
    EXPECT_EQ(regs_.GetCurDir(8, c.zeroWhenDone), c.expected);
    EXPECT_EQ(static_cast<int>(Requests().size()), c.requests);
  }
}

// The strict form returns -2 for an all-ones mode word, where the plain form takes bit 6 from it
// and returns -1. In the last case the mode is good but the status is stuck: 1 mode read plus 101
// status reads make 102 requests.
TEST_F(RegisterAccess, StrictDirectionRefusesAllOnes) {
  const DirCase cases[] = {
      {0x40, 0, 1, -1, 2},
      {0x0, 1, 1, 0, 2},
      {kAllOnes, 0, 0, -2, 1},
      {0x40, kAllOnes, 1, -2, 102},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " status " + std::to_string(c.status));
    Restart();
    ScriptAxis(1, AXIS_REG_MODE, {c.mode});
    // All requests after the first go to the status register, hence requests - 1 copies of the
    // same value.
    if (c.requests >= 2) ScriptAxis(1, AXIS_REG_STATUS, std::vector<int64_t>(c.requests - 1, c.status));
    EXPECT_EQ(regs_.GetCurDirStrict(1, c.zeroWhenDone), c.expected);
    EXPECT_EQ(static_cast<int>(Requests().size()), c.requests);
  }
  // The FIFO mode register uses bit 6 as well. The low byte of 0x81079301 is 0x01, so bit 6 is
  // clear and the direction is positive.
  for (const auto& [raw, expected] : std::vector<std::pair<int64_t, int>>{{0x40, -1}, {0x81079301, 1}, {kAllOnes, -2}}) {
    SCOPED_TRACE("FIFO mode " + std::to_string(raw));
    Restart();
    ScriptAxis(1, AXIS_REG_FIFO_MODE, {raw});
    EXPECT_EQ(regs_.GetFifoMoveDir(1), expected);
    EXPECT_EQ(Requests().size(), 1u);
  }
}

// --- Inputs, switch and FIFO status --------------------------------------------------------------

TEST_F(RegisterAccess, InputDecodersReturnRawBits) {
  // Dedicated inputs 18-23 (bits 20-25) move down to bits 17-22.
  ScriptCard(1, CARD_REG_SFR_INPUTS, {0x03F00000});
  // Bits 20-25 shifted down by 3: 0x03F00000 >> 3 = 0x7E0000.
  EXPECT_EQ(regs_.CheckSfr(1, 1), 0x7E0000);
  ScriptCard(1, CARD_REG_SFR_INPUTS, {static_cast<int32_t>(0xFFFFFFFF & ~Bits({17, 18, 19}))});
  // Bits 0-16 stay in place as 0x1FFFF, bits 20-25 arrive as 0x7E0000, and together they make
  // 0x7FFFFF. The switch bits 26-28 are set in the raw word but must not appear in the result.
  EXPECT_EQ(regs_.CheckSfr(1, 1), 0x7FFFFF) << "general inputs 17-19 and the switch are not dedicated inputs";
  ScriptCard(1, CARD_REG_SIGNAL_CONFIG, {0x12345678});
  // Selectors 0 and 2 both return the signal configuration word whole, with no mask or shift.
  EXPECT_EQ(regs_.CheckSfr(1, 0), 0x12345678);
  ScriptCard(1, CARD_REG_SIGNAL_CONFIG, {0x0F0F0F0F});
  EXPECT_EQ(regs_.CheckSfr(1, 2), 0x0F0F0F0F);

  // General inputs 1-16 from CARD_REG_INPUTS, 17-19 from SFR bits 17-19.
  ScriptCard(2, CARD_REG_INPUTS, {static_cast<int32_t>(0xFFFF1234)});
  ScriptCard(2, CARD_REG_SFR_INPUTS, {static_cast<int32_t>(Bits({17, 19, 16, 20}))});
  // The low half of the first word gives 0x1234 and its upper half is dropped. SFR bits 17 and 19
  // move down by one to bits 16 and 18, adding 0x50000, while bits 16 and 20 are not general
  // inputs and are ignored.
  EXPECT_EQ(regs_.CheckinByte(2, 0), 0x51234);
  ScriptCard(2, CARD_REG_INPUTS, {Bits({5}), Bits({5})});
  EXPECT_EQ(regs_.CheckinBit(2, 0, 5), 1);
  EXPECT_EQ(regs_.CheckinBit(2, 0, 6), 0);
  // Bit numbers here count from 0, so 16, 17 and 18 are general inputs 17 to 19 and come from SFR
  // bits 17, 18 and 19. The middle call looks for bit 18 in a word that has only bit 17 set and
  // returns 0.
  ScriptCard(2, CARD_REG_SFR_INPUTS, {Bits({17}), Bits({17}), Bits({19})});
  EXPECT_EQ(regs_.CheckinBit(2, 0, 16), 1);
  EXPECT_EQ(regs_.CheckinBit(2, 0, 17), 0);
  EXPECT_EQ(regs_.CheckinBit(2, 0, 18), 1);

  // TestSfrBitLow takes the raw bit number, up to 16. TestSfrBitHigh counts from raw bit 20, so
  // its bit 5 is raw bit 25 and its bit 4 is raw bit 24.
  ScriptCard(1, CARD_REG_SFR_INPUTS, {Bits({16}), Bits({16}), Bits({25}), Bits({25})});
  EXPECT_EQ(regs_.TestSfrBitLow(1, 1, 16), 1);
  EXPECT_EQ(regs_.TestSfrBitLow(1, 1, 15), 0);
  EXPECT_EQ(regs_.TestSfrBitHigh(1, 1, 5), 1);
  EXPECT_EQ(regs_.TestSfrBitHigh(1, 1, 4), 0);

  // Switch field 8 - number in bits 26-28; bits 29-31 are not part of it.
  for (const auto& [field, number] : std::vector<std::pair<uint32_t, int>>{{7, 1}, {6, 2}, {5, 3}, {4, 4}, {0, 8}}) {
    // All bits outside the field are set, so a decoder that fails to mask them off gets a wrong
    // number. Field 5 must give 8 - 5 = 3.
    ScriptCard(2, CARD_REG_SFR_INPUTS, {static_cast<int32_t>((field << 26) | 0xE0000000u | 0x3FFFFFF)});
    EXPECT_EQ(regs_.CheckIC(2), number) << "field " << field;
  }
}

TEST_F(RegisterAccess, FifoStatusAndControlWords) {
  // The same word three times, one for each of the three calls below, which all read this
  // register.
  ScriptCard(1, CARD_REG_FIFO_STATUS, {static_cast<int32_t>(0xF04001EA), static_cast<int32_t>(0xF04001EA),
                                        static_cast<int32_t>(0xF04001EA)});
  int level = 0;
  EXPECT_EQ(regs_.GetFifoLevel(1, &level), 0);
  // The level is taken from the low bits only; the 0x400000 bit and the top byte of the raw word
  // are masked off.
  EXPECT_EQ(level, 0x1EA);
  // Dropping the top byte keeps the result from being negative, so -1 remains free to mean a
  // failed read. Selector 1 picks the FIFO status and selector 0 the control word.
  EXPECT_EQ(regs_.ReadCardWord24(1, 1), 0x4001EA);
  EXPECT_EQ(regs_.GetWatchdogStatus(1, 1, 0), 1);
  ScriptCard(1, CARD_REG_CONTROL, {static_cast<int32_t>(0xFF000203), 0x200, 0x200});
  EXPECT_EQ(regs_.ReadCardWord24(1, 0), 0x000203);
  // The second argument picks the register, here the control word, and the third picks the flag in
  // it. Of 0x200, flag 0 reads clear and flag 1 reads set.
  EXPECT_EQ(regs_.GetWatchdogStatus(1, 0, 0), 0);
  EXPECT_EQ(regs_.GetWatchdogStatus(1, 0, 1), 1);
}

// Home input: channel k's input bit 4(k-1)+3 of the inverted dedicated inputs against its logic
// bit 6(k-1)+10 of the signal configuration; every other bit set against it.
TEST_F(RegisterAccess, HomeInputOfAxes4And6) {
  struct HomeCase {
    int axis;
    // Worked from the formulas above: axis 4 is channel 4 of card 1, giving bits 4*3+3 = 15 and
    // 6*3+10 = 28. Axis 6 is channel 2 of card 2, giving 4+3 = 7 and 6+10 = 16.
    int inputBit, logicBit;
    int rawInput, logic, expected;
  };
  // The input is active when its inverted level equals the logic bit, which means when the raw bit
  // and the logic bit differ. All four combinations are listed for each axis.
  const HomeCase cases[] = {
      {4, 15, 28, 0, 1, 1}, {4, 15, 28, 0, 0, 0}, {4, 15, 28, 1, 0, 1}, {4, 15, 28, 1, 1, 0},
      {6, 7, 16, 0, 1, 1},  {6, 7, 16, 0, 0, 0},  {6, 7, 16, 1, 0, 1},  {6, 7, 16, 1, 1, 0},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE("axis " + std::to_string(c.axis) + " raw input " + std::to_string(c.rawInput) + " logic " +
                 std::to_string(c.logic));
    Restart();
    const int card = DeviceOf(c.axis);
    // Every other bit holds the opposite of what this case's bit holds.
    const uint32_t inputWord = c.rawInput ? (1u << c.inputBit) : ~(1u << c.inputBit);
    // For bit 28 this gives 0x10000000 when the logic bit is 1 and 0xEFFFFFFF when it is 0, so
    // looking at a neighbouring bit gives the wrong answer.
    const uint32_t logicWord = c.logic ? (1u << c.logicBit) : ~(1u << c.logicBit);
    ScriptCard(card, CARD_REG_SFR_INPUTS, {static_cast<int32_t>(inputWord)});
    ScriptCard(card, CARD_REG_SIGNAL_CONFIG, {static_cast<int32_t>(logicWord)});
    EXPECT_EQ(regs_.IsHomeInputActive(c.axis), c.expected);
    const auto reads = Requests();
    // One read of each register, inputs first and then the configuration, with no confirming read.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].device, static_cast<uint32_t>(card));
    EXPECT_EQ(reads[0].address, static_cast<uint32_t>(CARD_REG_SFR_INPUTS));
    EXPECT_EQ(reads[1].address, static_cast<uint32_t>(CARD_REG_SIGNAL_CONFIG));
  }
}

TEST_F(RegisterAccess, WriteCardRegisterAndInport) {
  EXPECT_EQ(regs_.WriteCardRegister(2, CARD_REG_CMD_COUNTER, 77), 0);
  EXPECT_EQ(regs_.WriteCardRegister(3, CARD_REG_CMD_COUNTER, 77), 0) << "nothing sent, still 0";
  const auto writes = Requests().WritesOnly();
  // Both calls above return 0, so only the request log shows that the write for card 3, which is
  // not present, was not sent.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].device, 2u);
  EXPECT_EQ(writes[0].address, static_cast<uint32_t>(CARD_REG_CMD_COUNTER));
  EXPECT_EQ(writes[0].value, 77u);
  Sim().SetPort(0x300, 0xA5);
  EXPECT_EQ(regs_.Inport(0x300), 0xA5);
}

}  // namespace
