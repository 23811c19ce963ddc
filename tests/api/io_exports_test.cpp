// Card inputs and outputs, host ports, the card's switch, the watchdog and the command counter
// end to end on the simulated card (virtual clock): their refusals as one table per family, the
// input words as the card presents them (inverted: 1 is an active input), the output command
// words and outputs the card keeps, the port bytes and the registers the watchdog and counter
// write. Each test runs in a fresh process.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "export_test_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::CallerWrites;
using kvttest::ExpectRefusals;
using kvttest::Refusal;
using kvttest::Sim;
using kvttest::StartOneCard;

constexpr uint32_t kControlOffset = 512;
constexpr uint32_t kInputsOffset = 516;
constexpr uint32_t kOutputsOffset = 520;
constexpr uint32_t kSfrOffset = 524;
constexpr uint32_t kWatchdogTimeOffset = 532;
constexpr uint32_t kCmdCounterOffset = 552;
constexpr uint32_t kFifoStatusOffset = 1012;
// Bits 8 and 9 of the control register, which start_watchdog sets together and stop_watchdog
// clears together.
constexpr uint32_t kWatchdogControlBits = 0x300;
constexpr uint32_t kWatchdogExpiredBit = 1u << 22;
// The watchdog time register counts clocks, so a time in milliseconds is multiplied by this. The
// longest time allowed, 60000, gives 1998000000, which still fits in 32 bits.
constexpr uint32_t kClocksPerMs = 33300;

// Used for failure messages only. One value takes 11 characters and the terminating null, so the
// 16-byte buffer is large enough.
std::string Hex(const std::vector<uint32_t>& values) {
  std::string text;
  char buf[16];
  for (uint32_t v : values) {
    std::snprintf(buf, sizeof buf, "0x%08X ", v);
    text += buf;
  }
  return text;
}

// --- Refusals -------------------------------------------------------------------------------

KVT_FORK_TEST(CardIo, BeforeInitBoardTheEntryCheckRefusesWithError9) {
  // Only auto_set runs, so the card is known but the entry check is not yet satisfied. The
  // arguments are all valid, so readiness is the one reason left to refuse.
  ASSERT_EQ(auto_set(), 4);
  // A row holds a label, the call, its result, the error code, the command name and the arguments
  // expected with the error. Code 0 with an empty command stands for a call that lists no error.
  ExpectRefusals({
      {"checkin_byte", [] { return checkin_byte(1); }, -1, ERR_NOT_READY, "CHECKIN_BYTE", {}},
      {"checkin_bit", [] { return checkin_bit(1, 1); }, -1, ERR_NOT_READY, "CHECKIN_BIT", {}},
      {"check_sfr", [] { return check_sfr(1); }, -1, ERR_NOT_READY, "CHECK_SFR", {}},
      {"check_sfr_bit", [] { return check_sfr_bit(1, 1); }, -1, ERR_NOT_READY, "CHECK_SFR_BIT", {}},
      {"outport_byte", [] { return outport_byte(1, 1); }, -1, ERR_NOT_READY, "OUTPORT_BYTE", {}},
      {"outport_bit", [] { return outport_bit(1, 1, 1); }, -1, ERR_NOT_READY, "OUTPORT_BIT", {}},
      // Without the entry check they work once auto_set has found the card.
      {"check_IC", [] { return check_IC(1); }, 1, 0, "", {}},
      {"get_watchdog_status", [] { return get_watchdog_status(1); }, 0, 0, "", {}},
      {"get_cmd_counter", [] { return get_cmd_counter(); }, 0, 0, "", {}},
  });
}

// The rows with two bad arguments fix the order of the checks: card, then bit, then value.
// checkin_bit(0, 99) reports ERR_CARD, and outport_bit(1, 25, 7) reports ERR_BIT_NUMBER. Bits run
// from 1 to 19 for inputs, 23 for the sfr inputs and 24 for outputs; the accepted rows for bits 19
// and 23 pin the upper ends.
KVT_FORK_TEST(CardIo, CardBitAndValueRefusals) {
  StartOneCard();
  const uint64_t mark = Sim().trace().Mark();
  ExpectRefusals({
      {"checkin_byte card 0", [] { return checkin_byte(0); }, -1, ERR_CARD, "CHECKIN_BYTE", {0}},
      {"checkin_byte card 2", [] { return checkin_byte(2); }, -1, ERR_CARD, "CHECKIN_BYTE", {2}},
      {"checkin_byte card -1", [] { return checkin_byte(-1); }, -1, ERR_CARD, "CHECKIN_BYTE", {-1}},
      {"checkin_bit card 2", [] { return checkin_bit(2, 5); }, -1, ERR_CARD, "CHECKIN_BIT", {2, 5}},
      {"checkin_bit card 0 bit 99", [] { return checkin_bit(0, 99); }, -1, ERR_CARD, "CHECKIN_BIT", {0, 99}},
      {"checkin_bit bit 0", [] { return checkin_bit(1, 0); }, -1, ERR_BIT_NUMBER, "CHECKIN_BIT", {1, 0}},
      {"checkin_bit bit 20", [] { return checkin_bit(1, 20); }, -1, ERR_BIT_NUMBER, "CHECKIN_BIT", {1, 20}},
      {"checkin_bit bit 19", [] { return checkin_bit(1, 19); }, 0, 0, "", {}},
      {"check_sfr card 0", [] { return check_sfr(0); }, -1, ERR_CARD, "CHECK_SFR", {0}},
      {"check_sfr card INT_MAX", [] { return check_sfr(INT_MAX); }, -1, ERR_CARD, "CHECK_SFR", {INT_MAX}},
      {"check_sfr_bit card 5", [] { return check_sfr_bit(5, 1); }, -1, ERR_CARD, "CHECK_SFR_BIT", {5, 1}},
      {"check_sfr_bit bit 0", [] { return check_sfr_bit(1, 0); }, -1, ERR_BIT_NUMBER, "CHECK_SFR_BIT", {1, 0}},
      {"check_sfr_bit bit 24", [] { return check_sfr_bit(1, 24); }, -1, ERR_BIT_NUMBER, "CHECK_SFR_BIT", {1, 24}},
      {"check_sfr_bit bit 23", [] { return check_sfr_bit(1, 23); }, 0, 0, "", {}},
      {"outport_byte card 0", [] { return outport_byte(0, 1); }, -1, ERR_CARD, "OUTPORT_BYTE", {0, 1}},
      {"outport_byte card 2 data -1", [] { return outport_byte(2, -1); }, -1, ERR_CARD, "OUTPORT_BYTE", {2, -1}},
      {"outport_byte data -1", [] { return outport_byte(1, -1); }, -1, ERR_PARAM, "OUTPORT_BYTE", {1, -1}},
      {"outport_byte data INT_MIN", [] { return outport_byte(1, INT_MIN); }, -1, ERR_PARAM, "OUTPORT_BYTE",
       {1, INT_MIN}},
      {"outport_bit card 3", [] { return outport_bit(3, 1, 1); }, -1, ERR_CARD, "OUTPORT_BIT", {3, 1, 1}},
      {"outport_bit bit 0", [] { return outport_bit(1, 0, 1); }, -1, ERR_BIT_NUMBER, "OUTPORT_BIT", {1, 0, 1}},
      {"outport_bit bit 25", [] { return outport_bit(1, 25, 0); }, -1, ERR_BIT_NUMBER, "OUTPORT_BIT", {1, 25, 0}},
      {"outport_bit bit 25 status 7", [] { return outport_bit(1, 25, 7); }, -1, ERR_BIT_NUMBER, "OUTPORT_BIT",
       {1, 25, 7}},
      {"outport_bit status 2", [] { return outport_bit(1, 3, 2); }, -1, ERR_PARAM, "OUTPORT_BIT", {1, 3, 2}},
      {"outport_bit status -1", [] { return outport_bit(1, 24, -1); }, -1, ERR_PARAM, "OUTPORT_BIT", {1, 24, -1}},
  });
  EXPECT_TRUE(CallerWrites(mark, kOutputsOffset).empty()) << "a refused output call writes nothing";
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// Ports run from 0 to 0xFFFF, so -1 and 0x10000 lie just outside. A refused Outport lists
// ERR_PARAM with the port as its only argument, while a refused Inport returns -1 with no error
// listed.
KVT_FORK_TEST(HostPorts, PortAndSwitchRefusals) {
  StartOneCard();
  const uint64_t mark = Sim().trace().Mark();
  ExpectRefusals({
      {"check_IC card 0", [] { return check_IC(0); }, -1, ERR_CARD, "CHECK_IC", {0}},
      {"check_IC card 2", [] { return check_IC(2); }, -1, ERR_CARD, "CHECK_IC", {2}},
      {"check_IC card 1", [] { return check_IC(1); }, 1, 0, "", {}},
      {"Outport port -1", [] { return Outport(-1, 1); }, -1, ERR_PARAM, "0x2000605", {-1}},
      {"Outport port 0x10000", [] { return Outport(0x10000, 1); }, -1, ERR_PARAM, "0x2000605", {0x10000}},
      {"Inport port -1", [] { return Inport(-1); }, -1, 0, "", {}},
      {"Inport port INT_MAX", [] { return Inport(INT_MAX); }, -1, 0, "", {}},
  });
  // The trace is not narrowed to the calling thread here: no thread at all may have sent a port
  // request.
  const kvtsim::TraceList sent = Sim().trace().Since(mark);
  EXPECT_TRUE(sent.Kind(kvttest::kKindReadPort).empty()) << sent.Text();
  EXPECT_TRUE(sent.Kind(kvttest::kKindWritePort).empty()) << sent.Text();
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(Watchdog, CardAndTimeRefusals) {
  // These calls come before StartOneCard on purpose, since even card number 1 is unknown until
  // auto_set has run.
  EXPECT_EQ(set_watchdog_time(1, 5), -1) << "no card is known before auto_set";
  EXPECT_EQ(start_watchdog(1), -1);
  StartOneCard();
  const uint64_t mark = Sim().trace().Mark();
  // The card is checked before the time, so card 2 with time 0 reports ERR_CARD. Times from 1 to
  // 60000 are valid: 60001 is refused here, and 60000 is accepted in the test of the working
  // watchdog.
  ExpectRefusals({
      {"set_watchdog_time card 0", [] { return set_watchdog_time(0, 5); }, -1, ERR_CARD, "SET_WATCHDOG_TIME",
       {0, 5}},
      {"set_watchdog_time card 2 time 0", [] { return set_watchdog_time(2, 0); }, -1, ERR_CARD,
       "SET_WATCHDOG_TIME", {2, 0}},
      {"set_watchdog_time time 0", [] { return set_watchdog_time(1, 0); }, -1, ERR_WATCHDOG_TIME,
       "SET_WATCHDOG_TIME", {1, 0}},
      {"set_watchdog_time time 60001", [] { return set_watchdog_time(1, 60001); }, -1, ERR_WATCHDOG_TIME,
       "SET_WATCHDOG_TIME", {1, 60001}},
      {"set_watchdog_time time INT_MIN", [] { return set_watchdog_time(1, INT_MIN); }, -1, ERR_WATCHDOG_TIME,
       "SET_WATCHDOG_TIME", {1, INT_MIN}},
      {"reset_watchdog card 0", [] { return reset_watchdog(0); }, -1, ERR_CARD, "RESET_WATCHDOG", {0}},
      {"start_watchdog card 2", [] { return start_watchdog(2); }, -1, ERR_CARD, "START_WATCHDOG", {2}},
      {"stop_watchdog card -1", [] { return stop_watchdog(-1); }, -1, ERR_CARD, "STOP_WATCHDOG", {-1}},
      {"get_watchdog_status card 0", [] { return get_watchdog_status(0); }, -1, ERR_CARD, "GET_WATCHDOG_STATUS",
       {0}},
  });
  // Both registers are checked because the refused calls divide between them: setting and
  // resetting write the time, starting and stopping write the control bits.
  EXPECT_TRUE(CallerWrites(mark, kWatchdogTimeOffset).empty());
  EXPECT_TRUE(CallerWrites(mark, kControlOffset).empty());
}

KVT_FORK_TEST(CommandCounter, RefusalsAndNoCard) {
  // Before auto_set no card is known: nothing is read or written.
  const uint64_t mark = Sim().trace().Mark();
  // With no card the three functions differ: reading reports -1, while setting and resetting
  // return 0 although they send nothing.
  EXPECT_EQ(get_cmd_counter(), -1);
  EXPECT_EQ(set_cmd_counter(5), 0);
  EXPECT_EQ(reset_cmd_counter(), 0);
  EXPECT_TRUE(Sim().trace().Since(mark).empty()) << Sim().trace().Since(mark).Text();
  // The counter functions need no init_board, so auto_set alone is enough for the range check,
  // which accepts 0 and refuses negative values.
  ASSERT_EQ(auto_set(), 4);
  ExpectRefusals({
      {"set_cmd_counter -1", [] { return set_cmd_counter(-1); }, -1, ERR_PARAM, "SET_CMD_COUNTER", {-1}},
      {"set_cmd_counter INT_MIN", [] { return set_cmd_counter(INT_MIN); }, -1, ERR_PARAM, "SET_CMD_COUNTER",
       {INT_MIN}},
      {"set_cmd_counter 0", [] { return set_cmd_counter(0); }, 0, 0, "", {}},
  });
}

// --- Inputs ---------------------------------------------------------------------------------

// What the card presents for a set of active inputs (active low), with junk in the bits that
// carry no input and card 1's switch field in bits 26-28.
struct RawInputs {
  // The word for kInputsOffset: general inputs 1 to 16 in bits 0 to 15, where a zero bit is an
  // active input.
  uint32_t inputs;
  // The word for kSfrOffset: dedicated inputs 1 to 17 in bits 0 to 16, general inputs 17 to 19 in
  // bits 17 to 19, and dedicated inputs 18 to 23 in bits 20 to 25, also active at zero.
  uint32_t sfr;
};

// Builds the active bits first and inverts them last. For general 0x70000 and dedicated inputs 17,
// 18 and 23, the active sfr bits are 0x021F0000; inverted within 26 bits they are 0x01E0FFFF, and
// with the switch field and junk the word is 0xBDE0FFFF. The other word is 0xA5A5FFFF, as none of
// inputs 1 to 16 is active.
RawInputs Present(uint32_t general, uint32_t dedicated) {
  // The junk sits above the input bits, so a reader that forgets to mask its word returns extra
  // bits and fails the comparison.
  constexpr uint32_t kJunkHigh = 0xA5A50000;
  constexpr uint32_t kSwitchCard1 = 7u << 26;
  constexpr uint32_t kJunkTop = 0xA0000000;
  const uint32_t activeSfr = (dedicated & 0x1FFFF) | (((general >> 16) & 0x7) << 17) | (((dedicated >> 17) & 0x3F) << 20);
  // The inverted words are masked before the fixed bits are added; otherwise the inversion would
  // set every high bit and hide the junk pattern and the switch field.
  return {(~general & 0xFFFF) | kJunkHigh, (~activeSfr & 0x03FFFFFF) | kSwitchCard1 | kJunkTop};
}

KVT_FORK_TEST(CardInputs, ActiveInputsReadAsOnes) {
  StartOneCard();
  struct Case {
    const char* name;
    uint32_t general;    // inputs 1..19 as bits 0..18
    uint32_t dedicated;  // inputs 1..23 as bits 0..22
  };
  // The two alternating rows are complements, 0x5A5A5 with 0x25A5A and 0x2AAAAA with 0x555555, so
  // each input is seen both on and off next to neighbours in varied states. A swapped or shifted
  // bit then shows.
  const Case cases[] = {
      {"none active", 0, 0},
      {"all active", 0x7FFFF, 0x7FFFFF},
      {"alternating", 0x5A5A5, 0x2AAAAA},
      {"the other half", 0x25A5A, 0x555555},
      {"inputs from the second register", 0x70000, (1u << 16) | (1u << 17) | (1u << 22)},
      {"first of each", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawInputs raw = Present(c.general, c.dedicated);
    // At one read for each call that needs it, the sfr word is used 29 times: by checkin_byte,
    // check_sfr, three checkin_bit calls, 23 check_sfr_bit calls and check_IC.
    constexpr size_t kReads = 40;  // more than the calls below read
    Sim().ScriptReads(1, kInputsOffset, std::vector<int64_t>(kReads, raw.inputs));
    Sim().ScriptReads(1, kSfrOffset, std::vector<int64_t>(kReads, raw.sfr));
    EXPECT_EQ(checkin_byte(1), static_cast<int>(c.general));
    EXPECT_EQ(check_sfr(1), static_cast<int>(c.dedicated));
    for (int bit = 1; bit <= 19; ++bit) {
      // Input numbers start at 1 and bits at 0, so input 17 is compared with bit 16 of the general
      // mask, although the card presents it in bit 17 of the sfr word.
      EXPECT_EQ(checkin_bit(1, bit), static_cast<int>((c.general >> (bit - 1)) & 1)) << "input " << bit;
    }
    for (int bit = 1; bit <= 23; ++bit) {
      EXPECT_EQ(check_sfr_bit(1, bit), static_cast<int>((c.dedicated >> (bit - 1)) & 1)) << "sfr input " << bit;
    }
    EXPECT_EQ(check_IC(1), 1) << "the switch field is not an input";
    // Drops the scripted reads that are left over; without this they would feed the next case, and
    // the idle check after the loop.
    Sim().ClearFaults();
  }
  // The simulated card's idle inputs are all inactive.
  EXPECT_EQ(checkin_byte(1), 0);
  EXPECT_EQ(check_sfr(1), 0);
}

// A failed read is -1, never a word of inputs (a failed read would otherwise read 0: all active).
KVT_FORK_TEST(CardInputs, FailedReadsAreNotReportedAsActiveInputs) {
  StartOneCard();
  struct Case {
    const char* name;
    // Offset of the register whose reads fail during the call.
    uint32_t failing;
    std::function<int()> call;
    int result;
  };
  // The rows show which register each input depends on. General inputs 1 to 16 come from the
  // inputs register and 17 to 19 from the sfr register, so checkin_byte needs both and fails if
  // either does. checkin_bit(1, 17) still returns 0 while only the inputs register fails.
  const Case cases[] = {
      {"checkin_byte, inputs", kInputsOffset, [] { return checkin_byte(1); }, -1},
      {"checkin_byte, sfr", kSfrOffset, [] { return checkin_byte(1); }, -1},
      {"checkin_bit 1", kInputsOffset, [] { return checkin_bit(1, 1); }, -1},
      {"checkin_bit 16", kInputsOffset, [] { return checkin_bit(1, 16); }, -1},
      {"checkin_bit 17 reads the other register", kInputsOffset, [] { return checkin_bit(1, 17); }, 0},
      {"checkin_bit 17", kSfrOffset, [] { return checkin_bit(1, 17); }, -1},
      {"checkin_bit 19", kSfrOffset, [] { return checkin_bit(1, 19); }, -1},
      {"check_sfr", kSfrOffset, [] { return check_sfr(1); }, -1},
      {"check_sfr_bit 1", kSfrOffset, [] { return check_sfr_bit(1, 1); }, -1},
      {"check_sfr_bit 17", kSfrOffset, [] { return check_sfr_bit(1, 17); }, -1},
      {"check_sfr_bit 18", kSfrOffset, [] { return check_sfr_bit(1, 18); }, -1},
      {"check_sfr_bit 23", kSfrOffset, [] { return check_sfr_bit(1, 23); }, -1},
      {"check_IC", kSfrOffset, [] { return check_IC(1); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter names one device and one offset, so the entry check can still read the card's
    // version and the -1 comes from the input read itself. With no count, the failure lasts until
    // ClearFaults.
    Sim().FailRequests({.kind = kvttest::kKindReadRegister, .device = 1, .offset = c.failing});
    EXPECT_EQ(c.call(), c.result) << c.name;
    Sim().ClearFaults();
  }
}

// --- Outputs --------------------------------------------------------------------------------

// Each output call sends its command words to CARD_REG_OUTPUTS at once (no list open); the card
// keeps the outputs they leave.
KVT_FORK_TEST(CardOutputs, CommandWordsAndTheOutputsTheyLeave) {
  StartOneCard();
  struct Step {
    const char* name;
    std::function<int()> call;
    // The words the call must send, in this order and with none besides.
    std::vector<uint32_t> words;
    // The outputs after this step, which build on those of the steps before it; the steps cannot
    // be reordered on their own.
    uint32_t outputs;
  };
  // A word starting 0x03 turns on the outputs whose bits are 1, and one starting 0x02 turns off
  // those whose bits are 0. A byte call sends both, so 0x5A replaces all 24 outputs. A bit call
  // sends one and leaves the others: switching bit 3 off sends 0x02FFFFFB, which takes 0x800005 to
  // 0x800001.
  const Step steps[] = {
      {"byte 0x5A", [] { return outport_byte(1, 0x5A); }, {0x0300005A, 0x0200005A}, 0x5A},
      {"byte 0", [] { return outport_byte(1, 0); }, {0x03000000, 0x02000000}, 0},
      {"bit 3 on", [] { return outport_bit(1, 3, 1); }, {0x03000004}, 0x4},
      {"bit 24 on", [] { return outport_bit(1, 24, 1); }, {0x03800000}, 0x800004},
      {"bit 1 on", [] { return outport_bit(1, 1, 1); }, {0x03000001}, 0x800005},
      {"bit 3 off", [] { return outport_bit(1, 3, 0); }, {0x02FFFFFB}, 0x800001},
      {"bit 3 off again", [] { return outport_bit(1, 3, 0); }, {0x02FFFFFB}, 0x800001},
      {"byte 0xFFFFFF", [] { return outport_byte(1, 0xFFFFFF); }, {0x03FFFFFF, 0x02FFFFFF}, 0xFFFFFF},
      // Only the low 24 bits reach the outputs: the command bits stay as the call needs them.
      {"byte 0x7FA5A5A5", [] { return outport_byte(1, 0x7FA5A5A5); }, {0x03A5A5A5, 0x02A5A5A5}, 0xA5A5A5},
      {"byte 0x01000000", [] { return outport_byte(1, 0x01000000); }, {0x03000000, 0x02000000}, 0},
      {"byte INT_MAX", [] { return outport_byte(1, INT_MAX); }, {0x03FFFFFF, 0x02FFFFFF}, 0xFFFFFF},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(s.call(), 0);
    EXPECT_EQ(CallerWrites(mark, kOutputsOffset), s.words) << Hex(CallerWrites(mark, kOutputsOffset));
    // The words alone would not prove the result, so the value the simulated card keeps is
    // compared as well.
    EXPECT_EQ(Sim().Card(1).Register(kOutputsOffset), s.outputs);
  }
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// With two cards found in the order 2, 1, card number 2 is the first device.
KVT_FORK_TEST(CardOutputs, ReachTheDeviceOfTheirCardNumber) {
  // The cards have to be configured before auto_set, which finds them. The first device then
  // carries card number 2 and the second carries card number 1.
  kvttest::ConfigureCards("cards=2;switch=2,1");
  ASSERT_EQ(auto_set(), 8);
  ASSERT_EQ(init_board(), 2);
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(outport_byte(2, 0x33), 0);
  ASSERT_EQ(outport_bit(1, 2, 1), 0);
  // The last argument selects the device. Each device must have received only its own card's
  // words, so a call sent to the wrong device fails both comparisons.
  EXPECT_EQ(CallerWrites(mark, kOutputsOffset, 1), (std::vector<uint32_t>{0x03000033, 0x02000033}));
  EXPECT_EQ(CallerWrites(mark, kOutputsOffset, 2), (std::vector<uint32_t>{0x03000002}));
  EXPECT_EQ(check_IC(1), 1);
  EXPECT_EQ(check_IC(2), 2);
  // The inputs of card 2 come from device 1.
  Sim().ScriptReads(1, kInputsOffset, {0xFFFE});
  // checkin_byte also takes inputs 17 to 19 from this word, so it is scripted with its low 26 bits
  // set, meaning inactive. Only bit 0 of 0xFFFE is clear, which makes input 1 the sole active one
  // and the result 1.
  Sim().ScriptReads(1, kSfrOffset, {0x03FFFFFF});
  EXPECT_EQ(checkin_byte(2), 1);
}

// --- Host ports -------------------------------------------------------------------------------

KVT_FORK_TEST(HostPorts, BytesReadAndWrittenThroughTheDriver) {
  // The port functions need neither auto_set nor init_board, so the same steps run before and
  // after start-up. The second round uses 0xFFFF, the highest port accepted.
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "after start-up" : "before start-up");
    if (started) StartOneCard();
    const uint32_t port = started ? 0xFFFF : 0x378;
    Sim().SetPort(port, 0x5A);
    EXPECT_EQ(Inport(static_cast<int>(port)), 0x5A);
    EXPECT_EQ(Inport(0x379), 0xFF) << "an untouched port";
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(Outport(static_cast<int>(port), 0xA5), 0);
    EXPECT_EQ(Sim().Port(port), 0xA5);
    const kvtsim::TraceList writes = Sim().trace().Since(mark).Kind(kvttest::kKindWritePort);
    // Fatal, since the lines below index the single write.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, port);
    EXPECT_EQ(writes[0].value, 0xA5u);
    EXPECT_EQ(Inport(static_cast<int>(port)), 0xA5);
  }
  // The failure is armed for one request. A port byte lies between 0 and 255, so -1 cannot be
  // mistaken for data, and the next read, of port 0, works again.
  Sim().FailRequests({.kind = kvttest::kKindReadPort}, 1);
  EXPECT_EQ(Inport(0x378), -1) << "a failed request";
  EXPECT_EQ(Inport(0), 0xFF);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// --- Watchdog -------------------------------------------------------------------------------

KVT_FORK_TEST(Watchdog, TimeStartResetStopAndStatus) {
  kvttest::ConfigureCards("cards=2");
  ASSERT_EQ(auto_set(), 8);
  ASSERT_EQ(init_board(), 2);
  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(set_watchdog_time(1, 2), 0);
  // 2 ms is written as 66600 clocks.
  EXPECT_EQ(CallerWrites(mark, kWatchdogTimeOffset), (std::vector<uint32_t>{2 * kClocksPerMs}));
  mark = Sim().trace().Mark();
  ASSERT_EQ(set_watchdog_time(1, 60000), 0);
  EXPECT_EQ(CallerWrites(mark, kWatchdogTimeOffset), (std::vector<uint32_t>{60000 * kClocksPerMs}));

  // Taken before the start so that the expected values keep whatever other control bits are set:
  // starting and stopping may change only the two watchdog bits.
  const uint32_t control = Sim().Card(1).Register(kControlOffset);
  mark = Sim().trace().Mark();
  ASSERT_EQ(start_watchdog(1), 0);
  EXPECT_EQ(CallerWrites(mark, kControlOffset), (std::vector<uint32_t>{control | kWatchdogControlBits}));
  mark = Sim().trace().Mark();
  ASSERT_EQ(reset_watchdog(1), 0);
  // Resetting writes the time register again, and the value is that of the second
  // set_watchdog_time call, not the first.
  EXPECT_EQ(CallerWrites(mark, kWatchdogTimeOffset), (std::vector<uint32_t>{60000 * kClocksPerMs}))
      << "the last time set";
  mark = Sim().trace().Mark();
  ASSERT_EQ(stop_watchdog(1), 0);
  EXPECT_EQ(CallerWrites(mark, kControlOffset), (std::vector<uint32_t>{control & ~kWatchdogControlBits}));
  mark = Sim().trace().Mark();
  ASSERT_EQ(reset_watchdog(2), 0);
  // The value is 1000 as it stands, not 1000 ms converted to clocks. Card 1's time was set
  // earlier, so this also shows that the times are kept for each card separately.
  EXPECT_EQ(CallerWrites(mark, kWatchdogTimeOffset, 2), (std::vector<uint32_t>{1000})) << "card 2's time was never set";
  EXPECT_TRUE(CallerWrites(mark, kWatchdogTimeOffset, 1).empty());

  EXPECT_EQ(get_watchdog_status(1), 0);
  // The bits of 0x12 are set beside the expired bit to show that the status comes out as 1 and not
  // as the raw masked word.
  Sim().ScriptReads(2, kFifoStatusOffset, {kWatchdogExpiredBit | 0x12});
  EXPECT_EQ(get_watchdog_status(2), 1);
  // The reverse case: every bit but the expired one is set, and the status must still be 0.
  Sim().ScriptReads(1, kFifoStatusOffset, {~kWatchdogExpiredBit});
  EXPECT_EQ(get_watchdog_status(1), 0);
  Sim().FailRequests({.kind = kvttest::kKindReadRegister, .device = 1, .offset = kFifoStatusOffset}, 1);
  // A failed read must not look like 0, which would mean a watchdog that has not expired.
  EXPECT_EQ(get_watchdog_status(1), -1);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// --- Command counter ------------------------------------------------------------------------

KVT_FORK_TEST(CommandCounter, CardOnesRegisterWrittenDirectly) {
  kvttest::ConfigureCards("cards=2;switch=2,1");
  ASSERT_EQ(auto_set(), 8);
  ASSERT_EQ(init_board(), 2);
  EXPECT_EQ(get_cmd_counter(), 0);
  // INT_MAX is the largest value the call can take and must come back unchanged. Ending on 0 shows
  // that a large count can be overwritten by a smaller one.
  for (const int value : {1234, INT_MAX, 0}) {
    SCOPED_TRACE(value);
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(set_cmd_counter(value), 0);
    // Card number 1 is device 2; the write goes out on the calling thread, not through a node.
    EXPECT_EQ(CallerWrites(mark, kCmdCounterOffset, 2), (std::vector<uint32_t>{static_cast<uint32_t>(value)}));
    // Card number 2 is the first device here, and the counter of card 1 alone is used, so nothing
    // may reach device 1.
    EXPECT_TRUE(CallerWrites(mark, kCmdCounterOffset, 1).empty());
    EXPECT_EQ(get_cmd_counter(), value);
  }
  // The loop left the counter at 0, so it needs another value first for the reset to have a
  // visible effect.
  ASSERT_EQ(set_cmd_counter(77), 0);
  const uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(reset_cmd_counter(), 0);
  EXPECT_EQ(CallerWrites(mark, kCmdCounterOffset, 2), (std::vector<uint32_t>{0}));
  EXPECT_EQ(get_cmd_counter(), 0);
  Sim().FailRequests({.kind = kvttest::kKindReadRegister, .device = 2, .offset = kCmdCounterOffset}, 1);
  EXPECT_EQ(get_cmd_counter(), -1) << "a counter that could not be read";
  // Without the entry check they work while the driver's version does not match.
  Sim().FailRequests({.kind = kvttest::kKindDriverVersion});
  EXPECT_EQ(set_cmd_counter(9), 0);
  // Reading back 9 shows that the write reached the card, not just that the call returned 0.
  EXPECT_EQ(get_cmd_counter(), 9);
  EXPECT_EQ(checkin_byte(1), -1) << "the entry check refuses";
  // Read straight after the refused checkin_byte, so the code is the one that call left behind.
  EXPECT_EQ(get_last_err(), ERR_DRIVER_VERSION);
}

}  // namespace
