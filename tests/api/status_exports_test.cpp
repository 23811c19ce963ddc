// The axis queries, position compare and latch settings, buffer queries, versions, errors and
// debug variables end to end on the simulated card (one card, virtual clock): their refusals as
// one table per family, their answers from the card's registers, and what a failed read gives.
// Each test runs in a fresh process.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "export_test_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::AxisOffset;
using kvttest::CallerWrites;
using kvttest::ExpectRefusals;
using kvttest::Refusal;
using kvttest::Sim;
using kvttest::StartOneCard;

constexpr uint32_t kLatchOffset = 12;
constexpr uint32_t kRangeOffset = 28;
constexpr uint32_t kPositionOffset = 40;
constexpr uint32_t kSpeedOffset = 44;
constexpr uint32_t kEncoderOffset = 52;
constexpr uint32_t kModeOffset = 56;
constexpr uint32_t kStatusOffset = 60;
constexpr uint32_t kDoneSourceOffset = 64;
constexpr uint32_t kFifoStatusOffset = 1012;
constexpr uint32_t kCardVersionOffset = 1020;
constexpr uint32_t kLockEncModeBit = 1u << 7;  // the controller's mode-word bit of the encoder latch

// Status register bits.
constexpr uint32_t kDone = 1u << 0;
constexpr uint32_t kAlarm = 1u << 26;
constexpr uint32_t kSlowDown = 1u << 27;
constexpr uint32_t kNegLimit = 1u << 28;
constexpr uint32_t kPosLimit = 1u << 29;
constexpr uint32_t kHome = 1u << 30;
constexpr uint32_t kLatched = 1u << 31;

// Enough scripted answers of one register for any decoder's reads; ClearFaults drops the rest.
void ScriptRegister(int axis, uint32_t offset, int64_t value, int reads = 4) {
  Sim().ScriptReads(1, AxisOffset(axis, offset), std::vector<int64_t>(static_cast<size_t>(reads), value));
}

// The entry check's refusals, one row per export with it, all with the same axis argument.
std::vector<Refusal> EntryRefusals(int ch, uint32_t code, double* relPos, long* longOut, int* intOut) {
  const auto row = [code](std::string name, std::function<double()> call, double result, std::string command) {
    return Refusal{std::move(name), std::move(call), result, code, std::move(command), {}};
  };
  return {
      row("get_rel_pos", [=] { return get_rel_pos(ch, relPos); }, -1, "GET_REL_POS"),
      row("get_cur_dir", [=] { return get_cur_dir(ch); }, -2, "GET_CUR_DIR"),
      row("check_status", [=] { return check_status(ch); }, -1, "CHECK_STATUS"),
      row("check_limit", [=] { return check_limit(ch); }, -3, "CHECK_STATUS"),
      row("check_home", [=] { return check_home(ch); }, -3, "CHECK_HOME"),
      row("check_SD", [=] { return check_SD(ch); }, -3, "CHECK_SD"),
      row("check_alarm", [=] { return check_alarm(ch); }, -3, "CHECK_ALARM"),
      row("check_softlimit", [=] { return check_softlimit(ch); }, -3, "CHECK_SOFTLIMIT"),
      row("get_rate", [=] { return get_rate(ch); }, -1.0, "GET_RATE"),
      row("get_encoder", [=] { return get_encoder(ch, longOut); }, -1, "GET_ENCODER"),
      row("get_done_source", [=] { return get_done_source(ch, longOut); }, -1, "GET_DONE_SOURCE"),
      row("get_locked_flag", [=] { return get_locked_flag(ch); }, -1, "GET_LOCKED_FLAG"),
      row("get_locked_encoder", [=] { return get_locked_encoder(ch, 1, intOut); }, -1, "GET_LOCKED_ENCODER"),
      row("enable_io_pos", [=] { return enable_io_pos(ch, 1); }, -1, "ENABLE_IO_POS"),
      row("set_io_pos", [=] { return set_io_pos(ch, 1, 2); }, -1, "SET_IO_POS"),
      row("set_poscmp_source", [=] { return set_poscmp_source(ch, 0); }, -1, "SET_POSCMP_SOURCE"),
      row("enable_lock_enc", [=] { return enable_lock_enc(ch, 1); }, -1, "ENABLE_LOCK_ENC"),
      row("reset_locked_flag", [=] { return reset_locked_flag(ch); }, -1, "RESET_LOCKED_FLAG"),
  };
}

// --- Axis queries and compare/latch settings: refusals -------------------------------------

KVT_FORK_TEST(AxisQueries, BeforeInitBoardEveryOneIsRefusedWithError9) {
  ASSERT_EQ(auto_set(), 4);
  double relPos = 5.0;
  long longOut = 7;
  int intOut = 7;
  ExpectRefusals(EntryRefusals(1, ERR_NOT_READY, &relPos, &longOut, &intOut));
  EXPECT_EQ(relPos, 0.0) << "get_rel_pos writes 0.0 when refused";
  EXPECT_EQ(longOut, 7) << "get_encoder and get_done_source write nothing when refused";
  EXPECT_EQ(intOut, 7) << "get_locked_encoder writes nothing when refused";
}

KVT_FORK_TEST(AxisQueries, AxesOutsideTheAxesFoundAreRefused) {
  StartOneCard();
  for (const int ch : {0, -1, 5, INT_MIN}) {
    SCOPED_TRACE(ch);
    double relPos = 5.0;
    long longOut = 7;
    int intOut = 7;
    ExpectRefusals(EntryRefusals(ch, ERR_AXIS, &relPos, &longOut, &intOut));
    EXPECT_EQ(relPos, 0.0);
    EXPECT_EQ(longOut, 7);
    EXPECT_EQ(intOut, 7);
  }
}

KVT_FORK_TEST(AxisQueries, ArgumentsAndOutParametersAreChecked) {
  StartOneCard();
  ExpectRefusals({
      {"get_rel_pos null", [] { return get_rel_pos(1, nullptr); }, -1, ERR_PARAM, "GET_REL_POS", {}},
      {"get_encoder null", [] { return get_encoder(2, nullptr); }, -1, ERR_PARAM, "GET_ENCODER", {}},
      {"get_done_source null", [] { return get_done_source(3, nullptr); }, -1, ERR_PARAM, "GET_DONE_SOURCE", {}},
      {"get_locked_encoder null", [] { return get_locked_encoder(4, 0, nullptr); }, -1, ERR_PARAM,
       "GET_LOCKED_ENCODER", {}},
      {"enable_io_pos flag 2", [] { return enable_io_pos(2, 2); }, -1, ERR_PARAM, "ENABLE_IO_POS", {2, 2}},
      {"enable_io_pos flag -1", [] { return enable_io_pos(1, -1); }, -1, ERR_PARAM, "ENABLE_IO_POS", {1, -1}},
      {"enable_io_pos 1", [] { return enable_io_pos(4, 1); }, 0, 0, "", {}},
      {"set_io_pos", [] { return set_io_pos(1, INT_MIN, INT_MAX); }, 0, 0, "", {}},
      {"set_poscmp_source mode 2", [] { return set_poscmp_source(1, 2); }, -1, ERR_PARAM, "SET_POSCMP_SOURCE",
       {1, 2}},
      {"set_poscmp_source 1 on channel 3", [] { return set_poscmp_source(3, 1); }, -1, ERR_AXIS,
       "SET_POSCMP_SOURCE", {3}},
      {"set_poscmp_source 0 on channel 3", [] { return set_poscmp_source(3, 0); }, 0, 0, "", {}},
      {"set_poscmp_source 1 on channel 2", [] { return set_poscmp_source(2, 1); }, 0, 0, "", {}},
      {"enable_lock_enc channel 3", [] { return enable_lock_enc(3, 1); }, -1, ERR_AXIS, "ENABLE_LOCK_ENC", {3}},
      {"enable_lock_enc channel 4 flag 9", [] { return enable_lock_enc(4, 9); }, -1, ERR_AXIS, "ENABLE_LOCK_ENC",
       {4}},
      {"enable_lock_enc flag 3", [] { return enable_lock_enc(1, 3); }, -1, ERR_PARAM, "ENABLE_LOCK_ENC", {1, 3}},
      {"enable_lock_enc flag -1", [] { return enable_lock_enc(2, -1); }, -1, ERR_PARAM, "ENABLE_LOCK_ENC",
       {2, -1}},
      {"enable_lock_enc 2", [] { return enable_lock_enc(1, 2); }, 0, 0, "", {}},
      {"enable_lock_enc 0", [] { return enable_lock_enc(1, 0); }, 0, 0, "", {}},
      {"reset_locked_flag", [] { return reset_locked_flag(2); }, 0, 0, "", {}},
  });
}

// --- Axis queries: answers from the card -----------------------------------------------------

KVT_FORK_TEST(AxisQueries, SignalsComeFromTheStatusWord) {
  StartOneCard();
  struct Case {
    uint32_t status;
    int limit, home, sd, alarm, locked;
  };
  const Case cases[] = {
      {kDone, 0, 0, 0, 0, 0},
      {kDone | kNegLimit, -1, 0, 0, 0, 0},
      {kDone | kPosLimit, 1, 0, 0, 0, 0},
      {kNegLimit | kPosLimit, 2, 0, 0, 0, 0},
      {kDone | kHome, 0, 1, 0, 0, 0},
      {kDone | kSlowDown, 0, 0, 1, 0, 0},
      {kDone | kAlarm, 0, 0, 0, 1, 0},
      {kDone | kLatched, 0, 0, 0, 0, 1},
      {kAlarm | kSlowDown | kHome | kLatched | kNegLimit | kPosLimit, 2, 1, 1, 1, 1},
  };
  for (const int axis : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "axis " << axis << " status 0x" << std::hex << c.status);
      ScriptRegister(axis, kStatusOffset, c.status, 12);
      EXPECT_EQ(static_cast<uint32_t>(check_status(axis)), c.status);
      EXPECT_EQ(check_limit(axis), c.limit);
      EXPECT_EQ(check_home(axis), c.home);
      EXPECT_EQ(check_SD(axis), c.sd);
      EXPECT_EQ(check_alarm(axis), c.alarm);
      EXPECT_EQ(get_locked_flag(axis), c.locked);
      Sim().ClearFaults();
    }
  }
  // A limit or alarm bit counts only when a second read confirms it.
  Sim().ScriptReads(1, AxisOffset(2, kStatusOffset), {kDone | kNegLimit, kDone});
  EXPECT_EQ(check_limit(2), 0);
  Sim().ScriptReads(1, AxisOffset(2, kStatusOffset), {kDone | kAlarm, kDone});
  EXPECT_EQ(check_alarm(2), 0);
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(AxisQueries, DirectionIsZeroWhileTheAxisStands) {
  StartOneCard();
  constexpr uint32_t kNegative = 1u << 6;
  struct Case {
    uint32_t mode, status;
    int dir;
  };
  const Case cases[] = {
      {kNegative, kDone, 0}, {0, kDone, 0}, {kNegative, 0, -1}, {0, 0, 1}, {0x79300 | kNegative, kHome, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << " status 0x" << c.status);
    ScriptRegister(3, kModeOffset, c.mode, 1);
    ScriptRegister(3, kStatusOffset, c.status, 1);
    EXPECT_EQ(get_cur_dir(3), c.dir);
    Sim().ClearFaults();
  }
  EXPECT_EQ(get_cur_dir(3), 0) << "the idle card's axis";
}

KVT_FORK_TEST(AxisQueries, CountersAndSpeedComeFromTheirRegisters) {
  StartOneCard();
  for (const int32_t value : {0, 1234567, -987654, INT_MIN, INT_MAX, -1}) {
    SCOPED_TRACE(value);
    ScriptRegister(2, kPositionOffset, value, 1);
    double relPos = 0.5;
    EXPECT_EQ(get_rel_pos(2, &relPos), 0);
    EXPECT_EQ(relPos, static_cast<double>(value)) << "pulses while units are off";
    ScriptRegister(2, kEncoderOffset, value, 1);
    long encoder = 3;
    EXPECT_EQ(get_encoder(2, &encoder), 0);
    EXPECT_EQ(encoder, value);
    ScriptRegister(2, kLatchOffset, value, 1);
    int latched = 3;
    EXPECT_EQ(get_locked_encoder(2, 7, &latched), 0);
    EXPECT_EQ(latched, value);
  }
  struct Rate {
    int64_t speed, range;
    double rate;
  };
  for (const Rate& r : {Rate{100, 1007, 100.0}, Rate{100, 0, 100700.0}, Rate{0x2000 | 5, 1007, 5.0},
                        Rate{0, 3, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "speed " << r.speed << " range " << r.range);
    ScriptRegister(1, kSpeedOffset, r.speed, 1);
    ScriptRegister(1, kRangeOffset, r.range, 1);
    EXPECT_DOUBLE_EQ(get_rate(1), r.rate);
  }
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
}

KVT_FORK_TEST(AxisQueries, DoneSourceGivesTheStopCauses) {
  StartOneCard();
  struct Case {
    int64_t reg;
    long src;
  };
  // The register's bits 1-7 are the causes; bit 0 and bits 8 and above are not.
  for (const Case& c : {Case{0, 0}, Case{0x1, 0}, Case{0x4, 0x2}, Case{0x8, 0x4}, Case{0xFE, 0x7F},
                        Case{0xFFFFFFFF, 0x7F}, Case{0x100, 0}}) {
    SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << c.reg);
    ScriptRegister(4, kDoneSourceOffset, c.reg, 1);
    long src = -5;
    EXPECT_EQ(get_done_source(4, &src), 0);
    EXPECT_EQ(src, c.src);
  }
}

// A read that fails is reported by the query's failure value, never as a reading.
KVT_FORK_TEST(AxisQueries, FailedReadsGiveTheFailureValues) {
  StartOneCard();
  const auto failing = [](uint32_t offset) {
    Sim().FailRequests({.kind = kvttest::kKindReadRegister, .device = 1, .offset = AxisOffset(1, offset)});
  };
  struct Case {
    const char* name;
    uint32_t offset;
    std::function<double()> call;
    double result;
  };
  double relPos = 5.0;
  long longOut = 7;
  int intOut = 7;
  const Case cases[] = {
      {"check_status", kStatusOffset, [] { return check_status(1); }, -1},
      {"check_limit", kStatusOffset, [] { return check_limit(1); }, -3},
      {"check_home", kStatusOffset, [] { return check_home(1); }, -3},
      {"check_SD", kStatusOffset, [] { return check_SD(1); }, -3},
      {"check_alarm", kStatusOffset, [] { return check_alarm(1); }, -3},
      {"get_locked_flag", kStatusOffset, [] { return get_locked_flag(1); }, -1},
      {"get_cur_dir mode", kModeOffset, [] { return get_cur_dir(1); }, -2},
      {"get_cur_dir status", kStatusOffset, [] { return get_cur_dir(1); }, -2},
      {"get_rate speed", kSpeedOffset, [] { return get_rate(1); }, -1.0},
      {"get_rate range", kRangeOffset, [] { return get_rate(1); }, -1.0},
      {"get_rel_pos", kPositionOffset, [&] { return get_rel_pos(1, &relPos); }, -1},
      {"get_encoder", kEncoderOffset, [&] { return get_encoder(1, &longOut); }, -1},
      {"get_locked_encoder", kLatchOffset, [&] { return get_locked_encoder(1, 0, &intOut); }, -1},
      {"get_done_source", kDoneSourceOffset, [&] { return get_done_source(1, &longOut); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relPos = 5.0;
    longOut = 7;
    intOut = 7;
    failing(c.offset);
    EXPECT_EQ(c.call(), c.result) << c.name;
    Sim().ClearFaults();
    EXPECT_EQ(get_last_err(), ERR_DEVICE) << "the device layer records the failed request";
  }
  // get_rel_pos, get_encoder and get_locked_encoder write 0 with their failure.
  failing(kPositionOffset);
  EXPECT_EQ(get_rel_pos(1, &relPos), -1);
  failing(kEncoderOffset);
  EXPECT_EQ(get_encoder(1, &longOut), -1);
  failing(kLatchOffset);
  EXPECT_EQ(get_locked_encoder(1, 0, &intOut), -1);
  Sim().ClearFaults();
  EXPECT_EQ(relPos, 0.0);
  EXPECT_EQ(longOut, 0);
  EXPECT_EQ(intOut, 0);
  // A status stuck at all ones: 101 reads, then ERR_STATUS_READ under CHECK_STATUS.
  ScriptRegister(1, kStatusOffset, 0xFFFFFFFF, 101);
  EXPECT_EQ(check_status(1), -1);
  EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
  const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().code, uint32_t{ERR_STATUS_READ});
  EXPECT_EQ(lines.back().command, "CHECK_STATUS");
}

// --- Compare output and encoder latch on the card -------------------------------------------

KVT_FORK_TEST(CompareAndLatch, SettingsReachTheCard) {
  StartOneCard();
  constexpr uint32_t kControlOffset = 512;
  constexpr uint32_t kInitialMode = 0x79300;
  constexpr uint32_t kCompareOutputMode = 1u << 13;
  constexpr uint32_t kAbsoluteCompareMode = 1u << 14;
  constexpr uint32_t kLatchOn = 1u << 19;
  constexpr uint32_t kLatchSecond = 1u << 18;
  const uint32_t control = Sim().Card(1).Register(kControlOffset);

  // Channel 2's compare output: control bit 29, then the mode word's bit 13.
  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(enable_io_pos(2, 1), 0);
  EXPECT_EQ(CallerWrites(mark, kControlOffset), (std::vector<uint32_t>{control | (1u << 29)}));
  EXPECT_EQ(CallerWrites(mark, AxisOffset(2, kModeOffset)), (std::vector<uint32_t>{kInitialMode | kCompareOutputMode}));
  mark = Sim().trace().Mark();
  ASSERT_EQ(enable_io_pos(2, 0), 0);
  EXPECT_EQ(CallerWrites(mark, kControlOffset), (std::vector<uint32_t>{control}));
  EXPECT_EQ(CallerWrites(mark, AxisOffset(2, kModeOffset)), (std::vector<uint32_t>{kInitialMode}));

  mark = Sim().trace().Mark();
  ASSERT_EQ(set_poscmp_source(1, 1), 0);
  EXPECT_EQ(CallerWrites(mark, AxisOffset(1, kModeOffset)), (std::vector<uint32_t>{kInitialMode | kAbsoluteCompareMode}));
  mark = Sim().trace().Mark();
  ASSERT_EQ(set_io_pos(1, 100, 200), 0);
  EXPECT_TRUE(Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).WritesOnly().empty())
      << "the compare positions go out with the next move";

  mark = Sim().trace().Mark();
  ASSERT_EQ(enable_lock_enc(2, 2), 0);
  ASSERT_EQ(enable_lock_enc(2, 1), 0);
  ASSERT_EQ(enable_lock_enc(2, 0), 0);
  EXPECT_EQ(CallerWrites(mark, AxisOffset(2, kModeOffset)),
            (std::vector<uint32_t>{kInitialMode | kLatchOn | kLatchSecond, (kInitialMode | kLatchOn) & ~kLatchSecond,
                                   kInitialMode & ~kLatchSecond}));

  mark = Sim().trace().Mark();
  ASSERT_EQ(reset_locked_flag(1), 0);
  const std::vector<uint32_t> statusWrites = CallerWrites(mark, AxisOffset(1, kStatusOffset));
  ASSERT_EQ(statusWrites.size(), 1u);
  EXPECT_EQ(statusWrites[0] & kLatched, 0u);
  EXPECT_EQ(get_locked_flag(1), 0);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// --- Buffers --------------------------------------------------------------------------------

KVT_FORK_TEST(Buffers, AnswerWithoutEntryCheck) {
  // Before start-up no card is known: nothing is read and the FIFO level is unknown.
  uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(check_fifo_status(), -1);
  EXPECT_EQ(check_cmdbuf_status(), 0);
  EXPECT_EQ(check_delay_status(), 0);
  EXPECT_TRUE(Sim().trace().Since(mark).Kind(kvttest::kKindReadRegister).empty());
  EXPECT_EQ(check_drvbuf_status(), 0) << "the driver's status word";
  EXPECT_EQ(Sim().trace().Since(mark).Kind(kvttest::kKindBufferStatus).size(), 1u);

  StartOneCard();
  for (const int64_t fifo : {int64_t{0}, int64_t{0x123}, int64_t{0x00400FFF}, int64_t{0xFFFFF000}}) {
    Sim().ScriptReads(1, kFifoStatusOffset, {fifo});
    EXPECT_EQ(check_fifo_status(), static_cast<int>(fifo & 0xFFF)) << fifo;
  }
  Sim().FailRequests({.kind = kvttest::kKindReadRegister, .device = 1, .offset = kFifoStatusOffset}, 1);
  EXPECT_EQ(check_fifo_status(), -1) << "a level that could not be read";
  // A failed buffer-status request keeps the last status word.
  Sim().FailRequests({.kind = kvttest::kKindBufferStatus}, 1);
  EXPECT_EQ(check_drvbuf_status(), 0);
  EXPECT_EQ(get_last_err(), ERR_DEVICE);
  EXPECT_EQ(check_cmdbuf_status(), 0);
  EXPECT_EQ(check_delay_status(), 0);
}

// --- Versions -------------------------------------------------------------------------------

struct Versions {
  long type = -9, major = -9, minor1 = -9, minor2 = -9;
};

Versions CardVersion(long cardno, int expectedResult) {
  Versions v;
  EXPECT_EQ(get_card_ver(cardno, &v.type, &v.major, &v.minor1, &v.minor2), expectedResult) << cardno;
  return v;
}

void ExpectVersion(const Versions& v, long type, long major, long minor1, long minor2, const std::string& context) {
  EXPECT_EQ(v.type, type) << context;
  EXPECT_EQ(v.major, major) << context;
  EXPECT_EQ(v.minor1, minor1) << context;
  EXPECT_EQ(v.minor2, minor2) << context;
}

KVT_FORK_TEST(Versions, LibraryDriverAndCardBeforeAndAfterStartUp) {
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "after start-up" : "before start-up");
    Versions lib;
    EXPECT_EQ(get_lib_ver(&lib.major, &lib.minor1, &lib.minor2), 0);
    ExpectVersion(lib, -9, 1, 0, 19, "library");
    Versions sys;
    EXPECT_EQ(get_sys_ver(&sys.major, &sys.minor1, &sys.minor2), 0);
    ExpectVersion(sys, -9, 1, 0, 4, "driver");
    if (!started) {
      // No card is known yet: card 1's register is not read, the answer is all zero.
      ExpectVersion(CardVersion(1, -1), 0, 0, 0, 0, "card before auto_set");
      StartOneCard();
    }
  }
  // The default card version register 0x00010000; card numbers outside the cards found give card 1.
  for (const long cardno : {1L, 0L, 2L, 9L, -1L, LONG_MAX}) {
    const uint64_t mark = Sim().trace().Mark();
    ExpectVersion(CardVersion(cardno, 0), 0, 1, 0, 0, "card " + std::to_string(cardno));
    const kvtsim::TraceList reads = Sim().trace().Since(mark).Kind(kvttest::kKindReadRegister);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].device, 1u);
    EXPECT_EQ(reads[0].address, kCardVersionOffset);
  }
  // A driver that does not answer: -1 and nothing written.
  Sim().FailRequests({.kind = kvttest::kKindDriverVersion}, 1);
  Versions sys;
  EXPECT_EQ(get_sys_ver(&sys.major, &sys.minor1, &sys.minor2), -1);
  ExpectVersion(sys, -9, -9, -9, -9, "driver request failed");
  // A card register that cannot be read: -1 and all zero.
  Sim().FailRequests({.kind = kvttest::kKindReadRegister, .device = 1, .offset = kCardVersionOffset}, 1);
  ExpectVersion(CardVersion(1, -1), 0, 0, 0, 0, "card read failed");
  Sim().ScriptReads(1, kCardVersionOffset, {0xFEDCBA98});
  ExpectVersion(CardVersion(1, 0), 0xFE, 0xDC, 0xBA, 0x98, "every byte");
}

KVT_FORK_TEST(Versions, DriverAndCardVersionsOfTheConfiguration) {
  kvttest::ConfigureCards("cards=2;switch=2,1;driver=1.0.5;cardver=0x00020304,0x01050607");
  Versions sys;
  EXPECT_EQ(get_sys_ver(&sys.major, &sys.minor1, &sys.minor2), 0);
  ExpectVersion(sys, -9, 1, 0, 5, "driver 1.0.5");
  ASSERT_EQ(auto_set(), 8);
  // Card number 1 is device 2, card 2 device 1.
  ExpectVersion(CardVersion(1, 0), 1, 5, 6, 7, "card 1");
  ExpectVersion(CardVersion(2, 0), 0, 2, 3, 4, "card 2");
  ExpectVersion(CardVersion(3, 0), 1, 5, 6, 7, "card 3 answers for card 1");
  EXPECT_EQ(init_board(), -1) << "driver 1.0.5 is refused";
  EXPECT_EQ(get_last_err(), ERR_DRIVER_VERSION);
  Versions lib;
  EXPECT_EQ(get_lib_ver(&lib.major, &lib.minor1, &lib.minor2), 0);
  ExpectVersion(lib, -9, 1, 0, 19, "library");
}

KVT_FORK_TEST(Versions, NullOutParametersAreRefused) {
  ASSERT_EQ(auto_set(), 4);
  long a = 0, b = 0, c = 0, d = 0;
  ExpectRefusals({
      {"get_lib_ver major", [&] { return get_lib_ver(nullptr, &b, &c); }, -1, ERR_PARAM, "0x300280c", {}},
      {"get_lib_ver minor2", [&] { return get_lib_ver(&a, &b, nullptr); }, -1, ERR_PARAM, "0x300280c", {}},
      {"get_sys_ver minor1", [&] { return get_sys_ver(&a, nullptr, &c); }, -1, ERR_PARAM, "0x300290c", {}},
      {"get_card_ver type", [&] { return get_card_ver(1, nullptr, &b, &c, &d); }, -1, ERR_PARAM, "0x5002a0c", {}},
      {"get_card_ver minor2", [&] { return get_card_ver(1, &a, &b, &c, nullptr); }, -1, ERR_PARAM, "0x5002a0c",
       {}},
      {"get_lib_ver", [&] { return get_lib_ver(&a, &b, &c); }, 0, 0, "", {}},
  });
}

// --- Errors ---------------------------------------------------------------------------------

// Five refusals with five different error codes, none of them with the entry check.
struct Raiser {
  std::function<int()> call;
  int code;
};
const std::vector<Raiser>& Raisers() {
  static const std::vector<Raiser> raisers = {
      {[] { return check_IC(9); }, ERR_CARD},
      {[] { return checkin_bit(1, 99); }, ERR_BIT_NUMBER},
      {[] { return set_watchdog_time(1, 0); }, ERR_WATCHDOG_TIME},
      {[] { return set_cmd_counter(-1); }, ERR_PARAM},
      {[] { return sudden_stop(0); }, ERR_AXIS},
  };
  return raisers;
}

KVT_FORK_TEST(Errors, GetErrReadsTheRingNewestFirst) {
  int data = 5;
  EXPECT_EQ(get_err(1, &data), -1) << "no ring before auto_set";
  EXPECT_EQ(data, -1);
  EXPECT_EQ(get_last_err(), 0);
  EXPECT_EQ(reset_err(), 0);
  StartOneCard();
  EXPECT_EQ(get_last_err(), 0);

  std::vector<int> recorded;  // oldest first
  const auto raise = [&](size_t i) {
    const Raiser& r = Raisers()[i % Raisers().size()];
    EXPECT_EQ(r.call(), -1);
    recorded.push_back(r.code);
  };
  raise(0);
  raise(1);
  EXPECT_EQ(get_err(3, &data), -1) << "only two records";
  EXPECT_EQ(data, -1);
  for (size_t i = 2; i < 12; ++i) raise(i);
  EXPECT_EQ(get_last_err(), recorded.back());
  for (int index = 1; index <= 10; ++index) {
    data = 5;
    EXPECT_EQ(get_err(index, &data), 0) << index;
    EXPECT_EQ(data, recorded[recorded.size() - static_cast<size_t>(index)]) << index;
  }
  for (const int index : {0, 11, -1, 100, INT_MAX, INT_MIN}) {
    data = 5;
    EXPECT_EQ(get_err(index, &data), -1) << index;
    EXPECT_EQ(data, -1) << index;
  }
  // A repeat of the newest code takes no new place.
  raise(11);
  EXPECT_EQ(get_err(2, &data), 0);
  EXPECT_EQ(data, recorded[recorded.size() - 3]);

  EXPECT_EQ(reset_err(), 0);
  EXPECT_EQ(get_last_err(), 0);
  EXPECT_EQ(get_err(1, &data), -1);
  EXPECT_EQ(data, -1);
  raise(2);
  EXPECT_EQ(get_err(1, &data), 0);
  EXPECT_EQ(data, ERR_WATCHDOG_TIME);
  EXPECT_EQ(get_err(2, &data), -1);
}

KVT_FORK_TEST(Errors, NullOutParameterIsRefused) {
  ASSERT_EQ(auto_set(), 4);
  ExpectRefusals({
      {"get_err null", [] { return get_err(1, nullptr); }, -1, ERR_PARAM, "0x2002b0c", {}},
      {"get_err null, bad index", [] { return get_err(0, nullptr); }, -1, ERR_PARAM, "0x2002b0c", {}},
      {"reset_err", [] { return reset_err(); }, 0, 0, "", {}},
      {"get_last_err", [] { return get_last_err(); }, 0, 0, "", {}},
  });
}

// --- Debug variables ------------------------------------------------------------------------

std::vector<int> DebugVars() {
  std::vector<int> vars;
  for (int index = 1; index <= 10; ++index) {
    int value = 0;
    EXPECT_EQ(get_debug_ivar(index, &value), 0) << index;
    vars.push_back(value);
  }
  return vars;
}

KVT_FORK_TEST(DebugVariables, RefusalsAndBadIndexes) {
  ASSERT_EQ(auto_set(), 4);
  int value = 77;
  const uint64_t mark = Sim().trace().Mark();
  ExpectRefusals({
      {"index 0", [&] { return get_debug_ivar(0, &value); }, -1, 0, "", {}},
      {"index 11", [&] { return get_debug_ivar(11, &value); }, -1, 0, "", {}},
      {"index -1", [&] { return get_debug_ivar(-1, &value); }, -1, 0, "", {}},
      {"index 0 null", [&] { return get_debug_ivar(0, nullptr); }, -1, 0, "", {}},
      {"null", [&] { return get_debug_ivar(1, nullptr); }, -1, ERR_PARAM, "0x2002c0c", {}},
  });
  EXPECT_EQ(value, 77);
  EXPECT_TRUE(Sim().trace().Since(mark).Kind(kvttest::kKindBufferStatus).empty()) << "refused before the request";
}

// Each read refreshes the driver's buffer status, then takes the controller's words: variable 2
// card 1's list stop flags, 3 and 5 the mode words of axes 1 and 2.
KVT_FORK_TEST(DebugVariables, FollowTheControllerWords) {
  StartOneCard();
  const std::vector<int> before = DebugVars();
  const uint64_t mark = Sim().trace().Mark();
  int value = 0;
  EXPECT_EQ(get_debug_ivar(4, &value), 0);
  EXPECT_EQ(Sim().trace().Since(mark).Kind(kvttest::kKindBufferStatus).size(), 1u);

  ASSERT_EQ(enable_lock_enc(1, 1), 0);
  ASSERT_EQ(enable_lock_enc(2, 2), 0);
  std::vector<int> expected = before;
  expected[2] |= static_cast<int>(kLockEncModeBit);
  expected[4] |= static_cast<int>(kLockEncModeBit);
  EXPECT_EQ(DebugVars(), expected);

  ASSERT_EQ(enable_lock_enc(1, 0), 0);
  expected[2] = before[2];
  EXPECT_EQ(DebugVars(), expected);

  ASSERT_EQ(sudden_stop_list(), 0);
  expected[1] |= 1;  // the sudden list stop flag
  EXPECT_EQ(DebugVars(), expected);
}

}  // namespace
