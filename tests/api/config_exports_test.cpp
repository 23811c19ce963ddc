// The axis configuration exports from inside: each family's refusals as tables (the error and
// its parameters under the function's code, the result, nothing written and no setting
// changed), the entry check before start-up, the nodes they build (clamped values, listable or
// not), the home-mode rule, units and encoder settings, the ramp tables and the copies queued
// moves keep, the command modes. On the simulated card (one card, maps filled directly).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "api/config_exports_support.h"
#include "card/command_names.h"
#include "card/error_record.h"
#include "card/register_map.h"
#include "support/forked_test.h"

namespace {

using kvttest::Errors;
using kvttest::List;
using kvttest::PopRecord;
using kvttest::Scheduler;
using kvttest::Sim;
using kvttest::TakeSnapshot;
using kvttest::Units;

// In the tables below a refused NaN is reported as parameter 0, the same value a truncated
// fraction gives, so a 0 in a row does not mean that zero was passed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinities are reported saturated: plus infinity as INT_MAX and minus infinity as INT_MIN, since
// an error parameter is a 32-bit integer.
constexpr double kInf = std::numeric_limits<double>::infinity();
// What the error template holds before each call: a parameter no check names keeps it.
constexpr int32_t kTemplateMark = 0x5EED;

// One row of a refusal table. The call is stored as a function and runs later, inside
// ExpectRefusals, after the error state has been prepared for it. A lambda that captures locals by
// reference therefore needs them alive until the table has been worked through.
struct Refusal {
  std::string name;
  std::function<double()> call;
  uint32_t code;                // the code the error is filed under
  int32_t error;
  // Left empty when the check names no parameter; then all four slots of the record must still
  // hold the mark.
  std::vector<int32_t> params;  // the parameters the check names
  // A double, so that one row type serves the int functions as well as those that return a speed.
  // The comparison is exact, which holds for small whole numbers such as -1.
  double result = -1.0;
};

// Runs each row on its own: clears the error list, marks the template, takes a snapshot and a
// trace position, makes the call, then compares what changed. It leaves the last error in the
// list, so a test that counts errors afterwards must clear them first. A row may change no
// setting, because the rows after it start from the state it leaves.
void ExpectRefusals(const std::vector<Refusal>& rows) {
  for (const Refusal& r : rows) {
    SCOPED_TRACE(r.name);
    Errors().Clear();
    // Refilled for each row, because the call before it has written its own parameters into the
    // shared template. Without this a parameter left over from the previous row could pass for one
    // the present check named.
    for (int32_t& p : ErrorTemplate().params) p = kTemplateMark;
    const kvttest::SettingsSnapshot before = TakeSnapshot();
    // Bounds the trace to this call. Register reads are allowed during a refusal; the filter
    // further down keeps the writes, and none may be there.
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(r.call(), r.result);
    // Exactly one record: a check that reports twice fails here just as one that stays silent. The
    // assertion leaves the whole function, so the remaining rows of the table are not run.
    ASSERT_EQ(Errors().Count(), 1);
    const ErrorRecord e = Errors().Latest();
    EXPECT_EQ(e.code, r.error) << std::hex << "0x" << e.code;
    for (size_t i = 0; i < 4; ++i) {
      // For example, a row with {1, 5} expects 1 and 5 in the first two slots and 0x5EED in the
      // last two. A check that fills in a slot the row does not list is thus caught too.
      const int32_t expected = i < r.params.size() ? r.params[i] : kTemplateMark;
      EXPECT_EQ(e.params[i], expected) << "parameter " << i + 1;
    }
    EXPECT_EQ(Errors().LatestCommand(), CommandName(r.code));
    const kvtsim::TraceList writes = Sim().trace().Since(mark).WritesOnly();
    EXPECT_TRUE(writes.empty()) << writes.Text();
    EXPECT_TRUE(TakeSnapshot() == before) << "a refused call changed a setting";
  }
}

// A bad value files ERR_PARAM with the axis first and the arguments after it as given, while a bad
// axis files ERR_AXIS and names nothing. The two-valued settings are tried just outside 0 and 1 on
// either side, set_dir with 0 and 2, and the home mode with -1 and 6.
KVT_FORK_TEST(ConfigRefusals, OutputDirectionAndSignals) {
  kvttest::ReadyOneCard();
  ExpectRefusals({
      {"set_outmode mode 2", [] { return set_outmode(1, 2, 0); }, SET_OUTMODE, ERR_PARAM, {1, 2, 0}},
      {"set_outmode outlogic -1", [] { return set_outmode(2, 0, -1); }, SET_OUTMODE, ERR_PARAM, {2, 0, -1}},
      {"set_outmode axis 5", [] { return set_outmode(5, 0, 0); }, SET_OUTMODE, ERR_AXIS, {}},
      {"set_dir 0", [] { return set_dir(1, 0); }, SET_DIR, ERR_PARAM, {1, 0}},
      {"set_dir 2", [] { return set_dir(3, 2); }, SET_DIR, ERR_PARAM, {3, 2}},
      {"set_dir INT_MIN", [] { return set_dir(4, INT_MIN); }, SET_DIR, ERR_PARAM, {4, INT_MIN}},
      {"set_dir axis 0", [] { return set_dir(0, 1); }, SET_DIR, ERR_AXIS, {}},
      {"enable_sd 2", [] { return enable_sd(1, 2); }, ENABLE_SD, ERR_PARAM, {1, 2}},
      {"enable_el -1", [] { return enable_el(2, -1); }, ENABLE_EL, ERR_PARAM, {2, -1}},
      {"enable_org 5", [] { return enable_org(3, 5); }, ENABLE_ORG, ERR_PARAM, {3, 5}},
      {"enable_alm 2", [] { return enable_alm(4, 2); }, ENABLE_ALM, ERR_PARAM, {4, 2}},
      {"set_sd_logic -1", [] { return set_sd_logic(1, -1); }, SET_SD_LOGIC, ERR_PARAM, {1, -1}},
      {"set_el_logic 2", [] { return set_el_logic(2, 2); }, SET_EL_LOGIC, ERR_PARAM, {2, 2}},
      {"set_org_logic 3", [] { return set_org_logic(3, 3); }, SET_ORG_LOGIC, ERR_PARAM, {3, 3}},
      {"set_alm_logic 100", [] { return set_alm_logic(4, 100); }, SET_ALM_LOGIC, ERR_PARAM, {4, 100}},
      {"enable_el axis 17", [] { return enable_el(17, 1); }, ENABLE_EL, ERR_AXIS, {}},
      {"set_home_mode 6", [] { return set_home_mode(1, 6); }, SET_HOME_MODE, ERR_PARAM, {1, 6}},
      {"set_home_mode -1", [] { return set_home_mode(3, -1); }, SET_HOME_MODE, ERR_PARAM, {3, -1}},
      {"set_home_mode axis -1", [] { return set_home_mode(-1, 0); }, SET_HOME_MODE, ERR_AXIS, {}},
  });
}

// Fractions are cut toward zero in the record: -1.5 shows as -1, and both -0.1 and -0.5 show as 0.
// Only the reported number is cut, the check sees the full value, which is why set_conspeed(2,
// -0.1) is refused although its record reads {2, 0}. Speed and profile settings file ERR_PROFILE,
// whereas the multiple and the on-the-fly changes file ERR_PARAM.
KVT_FORK_TEST(ConfigRefusals, SpeedsProfilesAndOnTheFlyChanges) {
  kvttest::ReadyOneCard();
  ExpectRefusals({
      {"set_maxspeed -1.5", [] { return set_maxspeed(1, -1.5); }, SET_MAXSPEED, ERR_PROFILE, {1, -1}},
      {"set_maxspeed NaN", [] { return set_maxspeed(2, kNaN); }, SET_MAXSPEED, ERR_PROFILE, {2, 0}},
      {"set_maxspeed inf", [] { return set_maxspeed(3, kInf); }, SET_MAXSPEED, ERR_PROFILE, {3, INT_MAX}},
      {"set_maxspeed -inf", [] { return set_maxspeed(4, -kInf); }, SET_MAXSPEED, ERR_PROFILE, {4, INT_MIN}},
      {"set_maxspeed axis 5", [] { return set_maxspeed(5, 100); }, SET_MAXSPEED, ERR_AXIS, {}},
      {"set_conspeed -0.1", [] { return set_conspeed(2, -0.1); }, SET_CONSPEED, ERR_PROFILE, {2, 0}},
      {"set_conspeed NaN", [] { return set_conspeed(1, kNaN); }, SET_CONSPEED, ERR_PROFILE, {1, 0}},
      {"set_conspeed inf", [] { return set_conspeed(1, kInf); }, SET_CONSPEED, ERR_PROFILE, {1, INT_MAX}},
      {"set_profile ls above hs", [] { return set_profile(1, 5, 3, 100); }, SET_PROFILE, ERR_PROFILE, {1, 5, 3, 100}},
      {"set_profile ls -1", [] { return set_profile(2, -1, 3, 100); }, SET_PROFILE, ERR_PROFILE, {2, -1, 3, 100}},
      {"set_profile hs NaN", [] { return set_profile(1, 1, kNaN, 100); }, SET_PROFILE, ERR_PROFILE, {1, 1, 0, 100}},
      {"set_profile accel inf", [] { return set_profile(1, 1, 2, kInf); }, SET_PROFILE, ERR_PROFILE,
       {1, 1, 2, INT_MAX}},
      {"set_profile accel -0.5", [] { return set_profile(4, 1, 2, -0.5); }, SET_PROFILE, ERR_PROFILE, {4, 1, 2, 0}},
      {"set_profile ls and hs inf", [] { return set_profile(1, kInf, kInf, 1); }, SET_PROFILE, ERR_PROFILE,
       {1, INT_MAX, INT_MAX, 1}},
      {"set_vector_conspeed 0.00005", [] { return set_vector_conspeed(0.00005); }, SET_VECTOR_CONSPEED, ERR_PROFILE,
       {0}},
      {"set_vector_conspeed -3", [] { return set_vector_conspeed(-3); }, SET_VECTOR_CONSPEED, ERR_PROFILE, {-3}},
      {"set_vector_conspeed NaN", [] { return set_vector_conspeed(kNaN); }, SET_VECTOR_CONSPEED, ERR_PROFILE, {0}},
      {"set_vector_conspeed inf", [] { return set_vector_conspeed(kInf); }, SET_VECTOR_CONSPEED, ERR_PROFILE,
       {INT_MAX}},
      {"set_vector_profile vl above vh", [] { return set_vector_profile(5, 3, 1); }, SET_VECTOR_PROFILE,
       ERR_PROFILE, {5, 3, 1}},
      {"set_vector_profile vl -1", [] { return set_vector_profile(-1, 3, 1); }, SET_VECTOR_PROFILE, ERR_PROFILE,
       {-1, 3, 1}},
      {"set_vector_profile ad NaN", [] { return set_vector_profile(1, 2, kNaN); }, SET_VECTOR_PROFILE, ERR_PROFILE,
       {1, 2, 0}},
      {"set_vector_profile vh inf", [] { return set_vector_profile(1, kInf, 3); }, SET_VECTOR_PROFILE, ERR_PROFILE,
       {1, INT_MAX, 3}},
      // The argument check comes before the command list's lookahead rule.
      {"c_set_vector_profile vl above vh", [] { return c_set_vector_profile(5, 3, 1); }, C_SET_VECTOR_PROFILE,
       ERR_PROFILE, {5, 3, 1}},
      {"c_set_vector_profile ad -inf", [] { return c_set_vector_profile(1, 2, -kInf); }, C_SET_VECTOR_PROFILE,
       ERR_PROFILE, {1, 2, INT_MIN}},
      {"c_set_max_accel -1", [] { return c_set_max_accel(-1); }, C_SET_MAX_ACCEL, ERR_PROFILE, {-1}},
      {"c_set_max_accel NaN", [] { return c_set_max_accel(kNaN); }, C_SET_MAX_ACCEL, ERR_PROFILE, {0}},
      {"c_set_max_accel inf", [] { return c_set_max_accel(kInf); }, C_SET_MAX_ACCEL, ERR_PROFILE, {INT_MAX}},
      {"c_set_curve_vertex 2", [] { return c_set_curve_vertex(2); }, C_SET_CURVE_VERTEX, ERR_PARAM, {2}},
      {"c_set_curve_vertex -1", [] { return c_set_curve_vertex(-1); }, C_SET_CURVE_VERTEX, ERR_PARAM, {-1}},
      {"c_set_multiple 0.0005", [] { return c_set_multiple(0.0005); }, C_SET_MULTIPLE, ERR_PARAM, {0}},
      {"c_set_multiple 1.5", [] { return c_set_multiple(1.5); }, C_SET_MULTIPLE, ERR_PARAM, {1}},
      {"c_set_multiple NaN", [] { return c_set_multiple(kNaN); }, C_SET_MULTIPLE, ERR_PARAM, {0}},
      {"c_set_multiple inf", [] { return c_set_multiple(kInf); }, C_SET_MULTIPLE, ERR_PARAM, {INT_MAX}},
      {"change_speed -5", [] { return change_speed(1, -5); }, CHANGE_SPEED, ERR_PARAM, {1, -5}},
      {"change_speed NaN", [] { return change_speed(2, kNaN); }, CHANGE_SPEED, ERR_PARAM, {2, 0}},
      {"change_speed inf", [] { return change_speed(3, kInf); }, CHANGE_SPEED, ERR_PARAM, {3, INT_MAX}},
      {"change_speed axis 0", [] { return change_speed(0, 5); }, CHANGE_SPEED, ERR_AXIS, {}},
      {"change_accel -5", [] { return change_accel(1, -5); }, CHANGE_ACCEL_CODE, ERR_PARAM, {1, -5}},
      {"change_accel NaN", [] { return change_accel(4, kNaN); }, CHANGE_ACCEL_CODE, ERR_PARAM, {4, 0}},
      {"change_accel -inf", [] { return change_accel(4, -kInf); }, CHANGE_ACCEL_CODE, ERR_PARAM, {4, INT_MIN}},
      {"get_conspeed axis 5", [] { return get_conspeed(5); }, GET_CONSPEED, ERR_AXIS, {}},
      {"get_profile axis 0", [] {
         // The 7s stand for untouched outputs. If the getter wrote to one of them the lambda
         // returns 99 in place of the getter's result, and the row fails on its expected -1.
         double v[3] = {7, 7, 7};
         const int r = get_profile(0, &v[0], &v[1], &v[2]);
         return v[0] == 7 && v[1] == 7 && v[2] == 7 ? r : 99;  // nothing written
       },
       GET_PROFILE, ERR_AXIS, {}},
      {"get_profile null ls", [] {
         // The first pointer is the null one here, so the two good outputs behind it must be left
         // alone as well.
         double hs = 7, accel = 7;
         const int r = get_profile(1, nullptr, &hs, &accel);
         return hs == 7 && accel == 7 ? r : 99;
       },
       GET_PROFILE, ERR_PARAM, {}},
      {"get_vector_profile null accel", [] {
         // Here the null pointer is the last. The outputs before it must keep their 7, so the
         // pointers have to be checked before the first value is written.
         double ls = 7, hs = 7;
         const int r = get_vector_profile(&ls, &hs, nullptr);
         return ls == 7 && hs == 7 ? r : 99;
       },
       GET_VECTOR_PROFILE, ERR_PARAM, {}},
  });
}

// The smallest unit accepted is 0.001, so 0.0005 is refused and reported as 0. A bad encoder mode
// files ERR_AXIS even on a valid axis, while a bad multiplier files ERR_PARAM; with both wrong the
// mode is judged first, which the last row of the first table shows.
KVT_FORK_TEST(ConfigRefusals, UnitsAndEncoder) {
  kvttest::ReadyOneCard();
  ExpectRefusals({
      {"set_unit_flag 2", [] { return set_unit_flag(2); }, SET_UNIT_FLAG_CODE, ERR_PARAM, {2}},
      {"set_unit_flag -1", [] { return set_unit_flag(-1); }, SET_UNIT_FLAG_CODE, ERR_PARAM, {-1}},
      // The unit is checked before units off refuses it silently.
      {"set_unit 0.0005", [] { return set_unit(1, 0.0005); }, SET_UNIT_CODE, ERR_UNIT, {1, 0}},
      {"set_unit -2", [] { return set_unit(2, -2); }, SET_UNIT_CODE, ERR_UNIT, {2, -2}},
      {"set_unit NaN", [] { return set_unit(3, kNaN); }, SET_UNIT_CODE, ERR_UNIT, {3, 0}},
      {"set_unit inf", [] { return set_unit(4, kInf); }, SET_UNIT_CODE, ERR_UNIT, {4, INT_MAX}},
      {"set_unit axis 0", [] { return set_unit(0, 1.0); }, SET_UNIT_CODE, ERR_AXIS, {}},
      {"set_steps_pr 0", [] { return set_steps_pr(1, 0); }, SET_STEPS_PR, ERR_PARAM, {1, 0}},
      {"set_steps_pr -5", [] { return set_steps_pr(2, -5); }, SET_STEPS_PR, ERR_PARAM, {2, -5}},
      {"set_enc_thread 0", [] { return set_enc_thread(1, 0); }, SET_ENC_THREAD, ERR_PARAM, {1, 0}},
      {"set_enc_thread INT_MIN", [] { return set_enc_thread(3, INT_MIN); }, SET_ENC_THREAD, ERR_PARAM,
       {3, INT_MIN}},
      {"set_enc_thread axis 5", [] { return set_enc_thread(5, 100); }, SET_ENC_THREAD, ERR_AXIS, {}},
      {"set_encoder_mode mode 2", [] { return set_encoder_mode(1, 2, 4, 7); }, SET_ENCODER_MODE, ERR_AXIS,
       {1, 2, 4, 7}},
      {"set_encoder_mode multip 2", [] { return set_encoder_mode(2, 1, 2, 7); }, SET_ENCODER_MODE, ERR_PARAM,
       {2, 1, 2, 7}},
      {"set_encoder_mode both bad: mode first", [] { return set_encoder_mode(1, -1, 3, 0); }, SET_ENCODER_MODE,
       ERR_AXIS, {1, -1, 3, 0}},
  });
  // Done between the tables rather than in a row, since a row may not change a setting. The second
  // table then takes its snapshots with units on and shows that the unit check gives the same
  // record in both states.
  ASSERT_EQ(set_unit_flag(1), 0);
  ExpectRefusals({
      {"set_unit 0.0009 with units on", [] { return set_unit(1, 0.0009); }, SET_UNIT_CODE, ERR_UNIT, {1, 0}},
      {"set_unit NaN with units on", [] { return set_unit(1, kNaN); }, SET_UNIT_CODE, ERR_UNIT, {1, 0}},
  });
}

KVT_FORK_TEST(ConfigRefusals, BacklashRampsAndPathSettings) {
  kvttest::ReadyOneCard();
  // Each entry is acceptable by itself, so a refusal can only come from the one entry that
  // rampWith replaces. The arrays are longer than the ten pairs that set_ramp reads.
  double ad[12] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.0, 1.0};
  double vr[12] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.0, 1.0};
  // One bad entry among good ones; the pairs before it are not taken either.
  auto rampWith = [&](double* table, int index, double bad, int num) {
    // The old entry is put back after the call, which keeps the rows independent of each other: a
    // bad value left behind would make the later rows fail for the wrong reason.
    const double kept = table[index];
    table[index] = bad;
    // Both arrays are passed, whichever of them holds the bad entry. The index must lie below num
    // to be read at all; the rows use the last entry read three times: index 9 of 10, 0 of 1 and 2
    // of 3.
    const int r = set_ramp(1, ad, vr, num);
    table[index] = kept;
    return r;
  };
  // The set_ramp rows file ERR_PARAM without naming a parameter, unlike the others, because the
  // cause may be a pointer, the count or an array entry. Their lambdas hold references to the
  // arrays above, which outlive this call.
  ExpectRefusals({
      {"set_backlash -0.5", [] { return set_backlash(1, -0.5); }, SET_BACKLASH, ERR_BACKLASH, {1, 0}},
      {"set_backlash -2", [] { return set_backlash(2, -2); }, SET_BACKLASH, ERR_BACKLASH, {2, -2}},
      {"set_backlash NaN", [] { return set_backlash(3, kNaN); }, SET_BACKLASH, ERR_BACKLASH, {3, 0}},
      {"set_backlash inf", [] { return set_backlash(4, kInf); }, SET_BACKLASH, ERR_BACKLASH, {4, INT_MAX}},
      {"start_backlash axis 5", [] { return start_backlash(5); }, START_BACKLASH, ERR_AXIS, {}},
      {"end_backlash axis 0", [] { return end_backlash(0); }, END_BACKLASH, ERR_AXIS, {}},
      {"set_s_curve 3", [] { return set_s_curve(1, 3); }, SET_S_CURVE, ERR_PARAM, {1, 3}},
      {"set_s_curve -1", [] { return set_s_curve(2, -1); }, SET_S_CURVE, ERR_PARAM, {2, -1}},
      {"set_s_section accel 0", [] { return set_s_section(1, 0, 1); }, SET_S_SECTION, ERR_PARAM, {1, 0, 1}},
      {"set_s_section decel -2", [] { return set_s_section(1, 1, -2); }, SET_S_SECTION, ERR_PARAM, {1, 1, -2}},
      {"set_s_section NaN", [] { return set_s_section(2, kNaN, 1); }, SET_S_SECTION, ERR_PARAM, {2, 0, 1}},
      {"set_s_section inf", [] { return set_s_section(3, 1, kInf); }, SET_S_SECTION, ERR_PARAM, {3, 1, INT_MAX}},
      {"set_ramp num 0", [&] { return set_ramp(1, ad, vr, 0); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp num -3", [&] { return set_ramp(1, ad, vr, -3); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp null ad", [&] { return set_ramp(1, nullptr, vr, 3); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp null vr", [&] { return set_ramp(1, ad, nullptr, 3); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp ad[4] 0", [&] { return rampWith(ad, 4, 0.0, 10); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp vr[9] NaN", [&] { return rampWith(vr, 9, kNaN, 10); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp ad[0] inf", [&] { return rampWith(ad, 0, kInf, 1); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp vr[2] -1 of 3", [&] { return rampWith(vr, 2, -1.0, 3); }, SET_RAMP, ERR_PARAM, {}},
      {"set_ramp axis 5", [&] { return set_ramp(5, ad, vr, 10); }, SET_RAMP, ERR_AXIS, {}},
      {"set_arc_precision -1", [] { return set_arc_precision(-1); }, SET_ARC_PRECISION, ERR_ARC_PRECISION, {-1}},
      {"set_arc_precision NaN", [] { return set_arc_precision(kNaN); }, SET_ARC_PRECISION, ERR_ARC_PRECISION, {0}},
      {"set_arc_precision inf", [] { return set_arc_precision(kInf); }, SET_ARC_PRECISION, ERR_ARC_PRECISION,
       {INT_MAX}},
      {"set_ellipse_ratio 0.0001", [] { return set_ellipse_ratio(0.0001); }, SET_ELLIPSE_RATIO, ERR_ELLIPSE_RATIO,
       {0}},
      {"set_ellipse_ratio -5", [] { return set_ellipse_ratio(-5); }, SET_ELLIPSE_RATIO, ERR_ELLIPSE_RATIO, {-5}},
      {"set_ellipse_ratio NaN", [] { return set_ellipse_ratio(kNaN); }, SET_ELLIPSE_RATIO, ERR_ELLIPSE_RATIO, {0}},
      {"set_ellipse_ratio inf", [] { return set_ellipse_ratio(kInf); }, SET_ELLIPSE_RATIO, ERR_ELLIPSE_RATIO,
       {INT_MAX}},
      {"set_cmd_mode 4", [] { return set_cmd_mode(4); }, SET_CMD_MODE, ERR_PARAM, {4}},
      {"set_cmd_mode -1", [] { return set_cmd_mode(-1); }, SET_CMD_MODE, ERR_PARAM, {-1}},
      {"set_cmd_mode INT_MAX", [] { return set_cmd_mode(INT_MAX); }, SET_CMD_MODE, ERR_PARAM, {INT_MAX}},
  });
}

// Every export with the entry check records error 9 under its own code before start-up.
KVT_FORK_TEST(ConfigRefusals, BeforeStartUpTheEntryCheckRefusesEveryOne) {
  // The card is brought up fully first and only the ready state is taken back, so the refusals
  // come from that state and not from a card that was never set up.
  kvttest::ReadyOneCard();
  ASSERT_EQ(theCardSystem.Controller().SetReady(0), 0);
  // The getters are given real places to write to. With null pointers they would have a second
  // reason to refuse, and the row would no longer show the entry check.
  double a = 0, b = 0, c = 0;
  double ad[1] = {1.0};
  double vr[1] = {1.0};
  // Builds a row with ERR_NOT_READY and no named parameters, so the entry check has to leave all
  // four template slots as they were. The result stays -1 for the functions that return a speed as
  // well.
  auto notReady = [](std::string name, std::function<double()> call, uint32_t code, double result = -1.0) {
    return Refusal{std::move(name), std::move(call), code, ERR_NOT_READY, {}, result};
  };
  // The arguments are ones the functions would otherwise take, so nothing but the entry check can
  // file the error. set_unit shows the order too: with units off it would return -1 without any
  // record, yet here one is expected, so the entry check comes before that rule.
  ExpectRefusals({
      notReady("set_outmode", [] { return set_outmode(1, 1, 0); }, SET_OUTMODE),
      notReady("set_dir", [] { return set_dir(1, 1); }, SET_DIR),
      notReady("enable_sd", [] { return enable_sd(1, 1); }, ENABLE_SD),
      notReady("enable_el", [] { return enable_el(1, 1); }, ENABLE_EL),
      notReady("enable_org", [] { return enable_org(1, 1); }, ENABLE_ORG),
      notReady("enable_alm", [] { return enable_alm(1, 1); }, ENABLE_ALM),
      notReady("set_sd_logic", [] { return set_sd_logic(1, 1); }, SET_SD_LOGIC),
      notReady("set_el_logic", [] { return set_el_logic(1, 1); }, SET_EL_LOGIC),
      notReady("set_org_logic", [] { return set_org_logic(1, 1); }, SET_ORG_LOGIC),
      notReady("set_alm_logic", [] { return set_alm_logic(1, 1); }, SET_ALM_LOGIC),
      notReady("set_home_mode", [] { return set_home_mode(1, 1); }, SET_HOME_MODE),
      notReady("set_maxspeed", [] { return set_maxspeed(1, 100); }, SET_MAXSPEED),
      notReady("set_conspeed", [] { return set_conspeed(1, 100); }, SET_CONSPEED),
      notReady("set_profile", [] { return set_profile(1, 1, 2, 3); }, SET_PROFILE),
      notReady("get_conspeed", [] { return get_conspeed(1); }, GET_CONSPEED),
      notReady("get_profile", [&] { return get_profile(1, &a, &b, &c); }, GET_PROFILE),
      notReady("set_vector_conspeed", [] { return set_vector_conspeed(100); }, SET_VECTOR_CONSPEED),
      notReady("set_vector_profile", [] { return set_vector_profile(1, 2, 3); }, SET_VECTOR_PROFILE),
      notReady("get_vector_conspeed", [] { return get_vector_conspeed(); }, GET_VECTOR_CONSPEED),
      notReady("get_vector_profile", [&] { return get_vector_profile(&a, &b, &c); }, GET_VECTOR_PROFILE),
      notReady("c_set_vector_profile", [] { return c_set_vector_profile(1, 2, 3); }, C_SET_VECTOR_PROFILE),
      notReady("c_set_max_accel", [] { return c_set_max_accel(100); }, C_SET_MAX_ACCEL),
      notReady("change_speed", [] { return change_speed(1, 100); }, CHANGE_SPEED),
      notReady("change_accel", [] { return change_accel(1, 100); }, CHANGE_ACCEL_CODE),
      notReady("set_unit", [] { return set_unit(1, 1.0); }, SET_UNIT_CODE),
      notReady("set_steps_pr", [] { return set_steps_pr(1, 100); }, SET_STEPS_PR),
      notReady("set_enc_thread", [] { return set_enc_thread(1, 100); }, SET_ENC_THREAD),
      notReady("set_encoder_mode", [] { return set_encoder_mode(1, 1, 4, 0); }, SET_ENCODER_MODE),
      notReady("set_backlash", [] { return set_backlash(1, 1); }, SET_BACKLASH),
      notReady("start_backlash", [] { return start_backlash(1); }, START_BACKLASH),
      notReady("end_backlash", [] { return end_backlash(1); }, END_BACKLASH),
      notReady("set_s_curve", [] { return set_s_curve(1, 1); }, SET_S_CURVE),
      notReady("set_s_section", [] { return set_s_section(1, 1, 1); }, SET_S_SECTION),
      notReady("set_ramp", [&] { return set_ramp(1, ad, vr, 1); }, SET_RAMP),
  });
}

// The functions without the entry check work before start-up, each in its own way.
KVT_FORK_TEST(ConfigExports, WithoutTheEntryCheckTheyWorkBeforeStartUp) {
  kvttest::ReadyOneCard();
  // The same half-started state as in the test before: card set up, ready state withdrawn. There
  // it causes a refusal; here the calls must succeed in spite of it.
  ASSERT_EQ(theCardSystem.Controller().SetReady(0), 0);
  EXPECT_EQ(set_unit_flag(1), 0);
  EXPECT_EQ(Units().GetUnitFlag(1), 1);
  double unit = 0;
  EXPECT_EQ(get_unit(1, &unit), 0);
  EXPECT_EQ(unit, 1.0);
  EXPECT_EQ(set_cmd_mode(1), 0);
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_CARD);
  EXPECT_EQ(c_set_multiple(0.5), 0);
  // The driver keeps the multiple in thousandths: 0.5 x 1000 = 500. It is there as soon as the
  // call returns, with nothing queued.
  EXPECT_EQ(Sim().Driver().speedMultiple, 500u);
  EXPECT_EQ(set_arc_precision(0.5), 0);
  EXPECT_EQ(set_ellipse_ratio(2.0), 0);
  EXPECT_EQ(Scheduler().ListCount(), 1) << "the ellipse ratio is queued in every list state";
  // Counted before the next call, which is meant to fail and adds a record.
  EXPECT_EQ(Errors().Count(), 0);
  // Outside lookahead the command list refuses it in its own way.
  EXPECT_EQ(c_set_curve_vertex(1), -1);
  // The error is the one for a setting outside lookahead and not ERR_NOT_READY: the call got past
  // the start-up state and was refused by the command list.
  EXPECT_EQ(Errors().Latest().code, ERR_LOOKAHEAD_ONLY);
}

// --- What the accepted calls hand on ---------------------------------------------------------

struct Stored {
  std::string name;
  std::function<int()> call;
  uint32_t code;
  std::vector<int32_t> ints;
  std::vector<double> doubles;
};

// With a list open, each call queues one record: its code and parameters as given.
void ExpectQueued(const std::vector<Stored>& rows, uint8_t marks = NODE_LISTABLE) {
  // The queue must be empty on entry, because each row expects to find exactly its own record and
  // takes it out again. Anything queued before, such as the record that opens a lookahead section,
  // has to be popped by the test first.
  for (const Stored& s : rows) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.call(), 0);
    // An assertion, since popping is pointless without a record, and with two of them each later
    // row would be compared with its predecessor's record.
    ASSERT_EQ(Scheduler().ListCount(), 1);
    const ListRecord r = PopRecord();
    EXPECT_EQ(r.code, s.code) << std::hex << r.code;
    EXPECT_EQ(r.listMarks, marks);
    // Integers are compared as far as the row lists them; what the record holds behind them is not
    // judged. Doubles are stricter, see the last loop, where the unused ones must be 0.
    for (size_t i = 0; i < s.ints.size(); ++i) EXPECT_EQ(r.ints[i], s.ints[i]) << "int " << i + 1;
    // Compared with a tolerance of a few units in the last place, since a limit multiplied by the
    // unit, such as 81.91 x 0.01, need not round to exactly the literal in the table.
    for (size_t i = 0; i < s.doubles.size(); ++i) EXPECT_DOUBLE_EQ(r.doubles[i], s.doubles[i]) << "double " << i + 1;
    for (size_t i = s.doubles.size(); i < kMaxNodeParams; ++i) EXPECT_EQ(r.doubles[i], 0.0) << "double " << i + 1;
  }
  // Checked once for the whole table. Errors filed before the table ran would count as well, so
  // the list of errors has to be empty on entry.
  EXPECT_EQ(Errors().Count(), 0);
}

// Values that pass the check but lie outside the range are moved to its edge without an error.
// With units off the edges show directly: maximum speed 81.91 to 2e6, constant speed 0.2 to 2e6,
// profile speeds 10 to 2e6, path speed 1 to 2e6, acceleration from 20 with 1e9 still taken as
// given.
KVT_FORK_TEST(ConfigNodes, SpeedsAreClampedInPulsesWithUnitsOff) {
  kvttest::ReadyOneCard();
  kvttest::OpenList();
  // Each number is clamped by itself: set_profile(2, 5, 3e6, 10) gives 10, 2e6 and 20. The check
  // for low above high looks at the arguments, so equal speeds pass. An arc precision of 0 is
  // stored as 1, and 0.00011 lies just above the ellipse ratio that is refused.
  ExpectQueued({
      {"set_maxspeed 10", [] { return set_maxspeed(1, 10); }, SET_MAXSPEED, {1}, {81.91}},
      {"set_maxspeed 0", [] { return set_maxspeed(2, 0); }, SET_MAXSPEED, {2}, {81.91}},
      {"set_maxspeed 5000", [] { return set_maxspeed(3, 5000); }, SET_MAXSPEED, {3}, {5000}},
      {"set_maxspeed 3e6", [] { return set_maxspeed(4, 3e6); }, SET_MAXSPEED, {4}, {2e6}},
      {"set_maxspeed 1e308", [] { return set_maxspeed(4, 1e308); }, SET_MAXSPEED, {4}, {2e6}},
      {"set_conspeed 0", [] { return set_conspeed(1, 0); }, SET_CONSPEED, {1}, {0.2}},
      {"set_conspeed 0.1", [] { return set_conspeed(1, 0.1); }, SET_CONSPEED, {1}, {0.2}},
      {"set_conspeed 100", [] { return set_conspeed(2, 100); }, SET_CONSPEED, {2}, {100}},
      {"set_conspeed 2.5e6", [] { return set_conspeed(3, 2.5e6); }, SET_CONSPEED, {3}, {2e6}},
      {"set_profile 0 0 0", [] { return set_profile(1, 0, 0, 0); }, SET_PROFILE, {1}, {10, 10, 20}},
      {"set_profile 5 3e6 10", [] { return set_profile(2, 5, 3e6, 10); }, SET_PROFILE, {2}, {10, 2e6, 20}},
      {"set_profile as given", [] { return set_profile(3, 100, 200, 5000); }, SET_PROFILE, {3}, {100, 200, 5000}},
      {"set_profile equal", [] { return set_profile(4, 300, 300, 1e9); }, SET_PROFILE, {4}, {300, 300, 1e9}},
      {"set_vector_conspeed 0.0001", [] { return set_vector_conspeed(0.0001); }, SET_VECTOR_CONSPEED, {}, {1}},
      {"set_vector_conspeed 300", [] { return set_vector_conspeed(300); }, SET_VECTOR_CONSPEED, {}, {300}},
      {"set_vector_conspeed 5e6", [] { return set_vector_conspeed(5e6); }, SET_VECTOR_CONSPEED, {}, {2e6}},
      {"set_vector_profile 5 8 10", [] { return set_vector_profile(5, 8, 10); }, SET_VECTOR_PROFILE, {},
       {10, 10, 20}},
      {"set_vector_profile 100 3e6 1e5", [] { return set_vector_profile(100, 3e6, 1e5); }, SET_VECTOR_PROFILE, {},
       {100, 2e6, 1e5}},
      {"set_s_curve 2", [] { return set_s_curve(2, 2); }, SET_S_CURVE, {2, 2}, {}},
      {"set_s_section", [] { return set_s_section(3, 0.1, 0.25); }, SET_S_SECTION, {3}, {0.1, 0.25}},
      {"set_arc_precision 0", [] { return set_arc_precision(0); }, SET_ARC_PRECISION, {}, {1}},
      {"set_arc_precision 0.5", [] { return set_arc_precision(0.5); }, SET_ARC_PRECISION, {}, {0.5}},
      {"set_ellipse_ratio 0.00011", [] { return set_ellipse_ratio(0.00011); }, SET_ELLIPSE_RATIO, {}, {0.00011}},
  });
}

// The limits are pulses per second: compared as value / unit, stored as limit x unit.
KVT_FORK_TEST(ConfigNodes, SpeedsAreClampedInPulsesAndStoredInUserUnits) {
  kvttest::ReadyOneCard();
  // Units have to be on before the two set_unit calls, which return -1 while they are off. Axes 1
  // and 2 get a unit below and one above 1, so that multiplying and dividing cannot be mixed up
  // unnoticed.
  ASSERT_EQ(set_unit_flag(1), 0);
  // With unit 0.01 a maximum speed of 0.5 is 0.5 / 0.01 = 50 pulses per second, below 81.91, so
  // 81.91 x 0.01 = 0.8191 is stored. 30000 is 3e6 pulses per second, above the top, and becomes
  // 2e6 x 0.01 = 20000.
  ASSERT_EQ(set_unit(1, 0.01), 0);
  // With unit 4 a maximum speed of 100 is only 25 pulses per second and is raised to 81.91 x 4 =
  // 327.64. In set_profile an acceleration of 100 is also 25, but its lower limit is 20, so it
  // stays 100.
  ASSERT_EQ(set_unit(2, 4.0), 0);
  kvttest::OpenList();
  ExpectQueued({
      {"set_maxspeed 10 is 1000 pulses/s", [] { return set_maxspeed(1, 10); }, SET_MAXSPEED, {1}, {10}},
      {"set_maxspeed 0.5 is 50 pulses/s", [] { return set_maxspeed(1, 0.5); }, SET_MAXSPEED, {1}, {0.8191}},
      {"set_maxspeed 30000 is 3e6 pulses/s", [] { return set_maxspeed(1, 30000); }, SET_MAXSPEED, {1}, {20000}},
      {"set_maxspeed 100 on unit 4", [] { return set_maxspeed(2, 100); }, SET_MAXSPEED, {2}, {327.64}},
      {"set_conspeed 0.001 on unit 0.01", [] { return set_conspeed(1, 0.001); }, SET_CONSPEED, {1}, {0.002}},
      {"set_conspeed 1e7 on unit 4", [] { return set_conspeed(2, 1e7); }, SET_CONSPEED, {2}, {8e6}},
      {"set_profile on unit 0.01", [] { return set_profile(1, 0.05, 0.05, 0.1); }, SET_PROFILE, {1},
       {0.1, 0.1, 0.2}},
      {"set_profile on unit 4", [] { return set_profile(2, 400, 1e7, 100); }, SET_PROFILE, {2}, {400, 8e6, 100}},
      // Path speeds are pulses per second whatever the units.
      {"set_vector_conspeed", [] { return set_vector_conspeed(0.5); }, SET_VECTOR_CONSPEED, {}, {1}},
      {"set_vector_profile", [] { return set_vector_profile(5, 3e6, 1); }, SET_VECTOR_PROFILE, {}, {10, 2e6, 20}},
  });
}

// The c_ settings are accepted only inside a lookahead section, so the section is started first.
// Their lower limits match those of set_vector_profile: speeds from 10 and acceleration from 20.
KVT_FORK_TEST(ConfigNodes, LookaheadSettingsInsideALookaheadSection) {
  kvttest::ReadyOneCard();
  kvttest::OpenList();
  kvttest::StartLookahead();
  // Starting lookahead queues a record of its own. It is taken out here, because ExpectQueued
  // needs an empty queue and would count two records on its first row.
  ASSERT_EQ(PopRecord().code, START_LOOKAHEAD);
  // The records carry the lookahead mark in addition to the listable one, so the default marks of
  // ExpectQueued do not fit here.
  ExpectQueued(
      {
          {"c_set_vector_profile", [] { return c_set_vector_profile(5, 8, 1); }, C_SET_VECTOR_PROFILE, {},
           {10, 10, 20}},
          {"c_set_vector_profile as given", [] { return c_set_vector_profile(50, 3e6, 500); }, C_SET_VECTOR_PROFILE,
           {}, {50, 2e6, 500}},
          {"c_set_max_accel 5", [] { return c_set_max_accel(5); }, C_SET_MAX_ACCEL, {}, {20}},
          {"c_set_max_accel 1e4", [] { return c_set_max_accel(1e4); }, C_SET_MAX_ACCEL, {}, {1e4}},
          {"c_set_curve_vertex 1", [] { return c_set_curve_vertex(1); }, C_SET_CURVE_VERTEX, {1}, {}},
          {"c_set_curve_vertex 0", [] { return c_set_curve_vertex(0); }, C_SET_CURVE_VERTEX, {0}, {}},
      },
      NODE_LISTABLE | NODE_LOOKAHEAD_ITEM);
}

// Anywhere but inside lookahead, also with no list open, the list refuses them and stays in
// its error state until a sudden list stop.
KVT_FORK_TEST(ConfigNodes, ALookaheadSettingOutsideLookaheadPutsTheListIntoItsErrorState) {
  kvttest::ReadyOneCard();
  struct Case {
    const char* name;
    std::function<int()> call;
    uint32_t code;
  };
  const Case cases[] = {
      {"c_set_vector_profile", [] { return c_set_vector_profile(100, 200, 300); }, C_SET_VECTOR_PROFILE},
      {"c_set_max_accel", [] { return c_set_max_accel(100); }, C_SET_MAX_ACCEL},
      {"c_set_curve_vertex", [] { return c_set_curve_vertex(1); }, C_SET_CURVE_VERTEX},
  };
  // Both list states go through the same steps. The case without a list matters because the
  // refused setting still moves the list from closed to its error state.
  for (const bool listOpen : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (listOpen ? " in an open list" : " with no list"));
      // Can be done anew in each pass, since the stop at the end of the pass before has left the
      // list closed.
      if (listOpen) kvttest::OpenList();
      // The previous pass ended with further refused calls; clearing makes sure that the latest
      // record belongs to the call under test.
      Errors().Clear();
      EXPECT_EQ(c.call(), -1);
      EXPECT_EQ(Errors().Latest().code, ERR_LOOKAHEAD_ONLY);
      EXPECT_EQ(Errors().LatestCommand(), CommandName(c.code));
      EXPECT_EQ(List().State(), LIST_STATE_ERROR);
      EXPECT_EQ(set_maxspeed(1, 100), -1) << "a listable setting is refused in the error state";
      EXPECT_EQ(set_outmode(1, 1, 0), 0) << "one that is not listable still runs";
      // Leaves the error state, which the refusals above do not do by themselves. Without it the
      // next case would start in the error state and prove nothing about its own call.
      ASSERT_EQ(sudden_stop_list(), 0);
      EXPECT_EQ(List().State(), LIST_STATE_CLOSED);
    }
  }
}

// The list column of the table: listable settings are recorded in an open list, the others are
// carried out at once.
KVT_FORK_TEST(ConfigNodes, OnlyTheListableSettingsAreRecordedInAnOpenList) {
  kvttest::ReadyOneCard();
  kvttest::OpenList();
  double ad[2] = {0.5, 1.0};
  double vr[2] = {0.5, 1.0};
  // Unlike Stored, this checks only whether a record appears and under which code, not its
  // parameters.
  struct Case {
    const char* name;
    std::function<int()> call;
    uint32_t listedCode;  // 0: carried out at once
  };
  // The arguments are all acceptable, so each call has to return 0 and any difference lies in
  // where it went. The axis signals, home mode, on-the-fly changes and backlash calls leave no
  // record; speeds, profiles, S-curves, ramps and the two path settings do.
  const Case cases[] = {
      {"set_outmode", [] { return set_outmode(1, 1, 0); }, 0},
      {"set_dir", [] { return set_dir(1, -1); }, 0},
      {"enable_sd", [] { return enable_sd(1, 1); }, 0},
      {"enable_el", [] { return enable_el(1, 1); }, 0},
      {"enable_org", [] { return enable_org(1, 1); }, 0},
      {"enable_alm", [] { return enable_alm(1, 1); }, 0},
      {"set_sd_logic", [] { return set_sd_logic(1, 1); }, 0},
      {"set_el_logic", [] { return set_el_logic(1, 1); }, 0},
      {"set_org_logic", [] { return set_org_logic(1, 1); }, 0},
      {"set_alm_logic", [] { return set_alm_logic(1, 1); }, 0},
      {"set_home_mode", [] { return set_home_mode(1, 1); }, 0},
      {"set_maxspeed", [] { return set_maxspeed(1, 1000); }, SET_MAXSPEED},
      {"set_conspeed", [] { return set_conspeed(1, 1000); }, SET_CONSPEED},
      {"set_profile", [] { return set_profile(1, 100, 1000, 1000); }, SET_PROFILE},
      {"set_vector_conspeed", [] { return set_vector_conspeed(1000); }, SET_VECTOR_CONSPEED},
      {"set_vector_profile", [] { return set_vector_profile(100, 1000, 1000); }, SET_VECTOR_PROFILE},
      {"change_speed", [] { return change_speed(1, 1000); }, 0},
      {"change_accel", [] { return change_accel(1, 1000); }, 0},
      {"set_backlash", [] { return set_backlash(1, 5); }, 0},
      {"start_backlash", [] { return start_backlash(1); }, 0},
      {"end_backlash", [] { return end_backlash(1); }, 0},
      {"set_s_curve", [] { return set_s_curve(1, 1); }, SET_S_CURVE},
      {"set_s_section", [] { return set_s_section(1, 0.1, 0.1); }, SET_S_SECTION},
      {"set_ramp", [&] { return set_ramp(1, ad, vr, 2); }, SET_RAMP},
      {"set_arc_precision", [] { return set_arc_precision(0.1); }, SET_ARC_PRECISION},
      {"set_ellipse_ratio", [] { return set_ellipse_ratio(0.5); }, SET_ELLIPSE_RATIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 0);
    if (c.listedCode == 0) {
      // Zero is the right count only because the listable rows before this one had their record
      // popped in the other branch.
      EXPECT_EQ(Scheduler().ListCount(), 0);
    } else {
      ASSERT_EQ(Scheduler().ListCount(), 1);
      EXPECT_EQ(PopRecord().code, c.listedCode);
    }
  }
  EXPECT_EQ(Errors().Count(), 0);
}

// S-curve and ellipse ratio do not depend on an open list: they wait in the queue even when it is
// closed, while set_maxspeed in the same state runs at once. The count is therefore 2 after three
// calls, and queuing them does not open the list.
KVT_FORK_TEST(ConfigNodes, SCurveAndEllipseRatioAreQueuedWithTheListClosed) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(set_s_curve(3, 1), 0);
  ASSERT_EQ(set_ellipse_ratio(1.5), 0);
  ASSERT_EQ(set_maxspeed(1, 1000), 0);  // carried out at once
  EXPECT_EQ(Scheduler().ListCount(), 2);
  EXPECT_EQ(PopRecord().code, SET_S_CURVE);
  EXPECT_EQ(PopRecord().code, SET_ELLIPSE_RATIO);
  EXPECT_EQ(List().State(), LIST_STATE_CLOSED);
}

// --- Home mode ------------------------------------------------------------------------------

struct HomeModeSeen {
  std::mutex lock;
  std::vector<std::pair<int, int>> calls;
};
HomeModeSeen homeModes;

KVT_FORK_TEST(ConfigExports, HomeModeOfChannelsThreeAndFourIsThreeOrZero) {
  kvttest::ReadyOneCard();
  HomingService homing;
  // Takes the place of the real homing supervision and only notes its arguments; the 0 it returns
  // reports success.
  homing.setHomeMode = [](int axis, int mode) {
    std::lock_guard<std::mutex> hold(homeModes.lock);
    homeModes.calls.emplace_back(axis, mode);
    return 0;
  };
  // Has to come before the first set_home_mode, or that call would not reach the recorder.
  theCardSystem.Hub().Homing().Install(homing);
  struct Case {
    int ch;
    int mode;
    int stored;
  };
  // Axes 3 and 4 keep mode 3 and turn any other valid mode into 0, for example 5 on axis 4. Axes 1
  // and 2 pass the mode through unchanged. The substitution is silent: the call returns 0 and
  // files no error.
  const Case cases[] = {
      {3, 2, 0}, {3, 3, 3}, {3, 0, 0}, {3, 1, 0}, {4, 4, 0}, {4, 5, 0}, {4, 3, 3},
      {1, 2, 2}, {1, 5, 5}, {2, 1, 1}, {2, 4, 4}, {1, 0, 0}, {2, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("axis " + std::to_string(c.ch) + " mode " + std::to_string(c.mode));
    // Emptied before each case, so that a size of 1 means this call reached the hook once and
    // index 0 is its entry.
    homeModes.calls.clear();
    ASSERT_EQ(set_home_mode(c.ch, c.mode), 0);
    ASSERT_EQ(homeModes.calls.size(), 1u);
    EXPECT_EQ(homeModes.calls[0], std::make_pair(c.ch, c.stored)) << "what the homing supervision was given";
    // The table must hold the mode after substitution, the same one the hook received; if the two
    // differed, homing and the stored setting would disagree.
    EXPECT_EQ(theHomeModeTable.Get(c.ch), c.stored);
  }
  EXPECT_EQ(Scheduler().ListCount(), 0);
  EXPECT_EQ(Errors().Count(), 0);
}

// --- Units and encoder ----------------------------------------------------------------------

KVT_FORK_TEST(ConfigExports, UnitsAreStoredOnlyWhileUnitsAreOn) {
  kvttest::ReadyOneCard();
  double unit = 0;
  // With units off the call returns -1 and files nothing, so a caller can tell this from a bad
  // unit only by the missing error record. The value itself, 0.5, is a valid one.
  EXPECT_EQ(set_unit(1, 0.5), -1);
  EXPECT_EQ(Errors().Count(), 0) << "units off: refused without a record";
  ASSERT_EQ(get_unit(1, &unit), 0);
  EXPECT_EQ(unit, 1.0);
  ASSERT_EQ(set_unit_flag(1), 0);
  EXPECT_EQ(set_unit(1, 0.5), 0);
  EXPECT_EQ(set_unit(2, 0.001), 0) << "the smallest unit";
  EXPECT_EQ(set_unit(3, 1e9), 0);
  ASSERT_EQ(get_unit(1, &unit), 0);
  EXPECT_EQ(unit, 0.5);
  ASSERT_EQ(get_unit(2, &unit), 0);
  EXPECT_EQ(unit, 0.001);
  // Off again: every axis's unit is 1.0.
  ASSERT_EQ(set_unit_flag(0), 0);
  // Goes through all 16 axes, not just the three that were given a unit, since switching units off
  // must reset the whole table.
  for (int ch = 1; ch <= 16; ++ch) {
    ASSERT_EQ(get_unit(ch, &unit), 0) << ch;
    EXPECT_EQ(unit, 1.0) << ch;
  }
  EXPECT_EQ(Errors().Count(), 0);
}

// An axis without a unit, or no place to write it: -1, nothing written, nothing recorded.
KVT_FORK_TEST(ConfigExports, GetUnitOfAnAxisWithoutAUnitWritesNothing) {
  kvttest::ReadyOneCard();
  // The values just outside 1 to 16 and the two extremes of int, where an index calculation would
  // be the most likely to overflow.
  for (const int ch : {0, -1, 17, INT_MIN, INT_MAX}) {
    // A value the table never holds in this test, so that a write of the default 1.0 would show.
    double unit = 7.5;
    EXPECT_EQ(get_unit(ch, &unit), -1) << ch;
    EXPECT_EQ(unit, 7.5) << ch;
  }
  EXPECT_EQ(get_unit(1, nullptr), -1);
  double unit = 7.5;
  EXPECT_EQ(get_unit(16, &unit), 0) << "the unit table has all 16 axes, also beyond the axes found";
  EXPECT_EQ(unit, 1.0);
  EXPECT_EQ(Errors().Count(), 0);
}

KVT_FORK_TEST(ConfigExports, EncoderScalesAreStored) {
  kvttest::ReadyOneCard();
  // The scales are tried at both ends, 1 being the smallest that is accepted and INT_MAX the
  // largest an int can hold; both must come back unchanged.
  EXPECT_EQ(set_steps_pr(2, 2000), 0);
  EXPECT_EQ(set_enc_thread(3, 1), 0);
  EXPECT_EQ(set_enc_thread(4, INT_MAX), 0);
  EXPECT_EQ(Units().GetStepsPr(2), 2000);
  EXPECT_EQ(Units().GetEncThread(3), 1);
  EXPECT_EQ(Units().GetEncThread(4), INT_MAX);
  // Axis 1 was not set, so it shows the default and also that the call for axis 2 did not reach
  // its neighbour.
  EXPECT_EQ(Units().GetStepsPr(1), CAxisUnits::kDefaultStepsPr);
  EXPECT_EQ(Errors().Count(), 0);
}

// The encoder bits of the axis's mode register go out at once.
KVT_FORK_TEST(ConfigExports, EncoderModeWritesTheModeRegisterEncoderBits) {
  kvttest::ReadyOneCard();
  // Mode 1 sets the flag bit and a multiplier of 4 sets the multiplier bit; mode 0 and multiplier
  // 1 clear them. The two are independent, so the four rows go through each combination.
  constexpr uint32_t kFlagBit = CAxisUnits::kModeEncoderFlagBit;
  constexpr uint32_t kMultiplierBit = CAxisUnits::kModeEncoderMultiplierBit;
  struct Case {
    int ch, mode, multip;
    uint32_t bits;
  };
  // The order makes each bit change in both directions: both set, both cleared, flag alone, then
  // multiplier alone. A write that could only add bits would fail in the second row.
  const Case cases[] = {
      {2, 1, 4, kFlagBit | kMultiplierBit}, {2, 0, 1, 0}, {2, 1, 1, kFlagBit}, {2, 0, 4, kMultiplierBit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " multip " + std::to_string(c.multip));
    const uint64_t mark = Sim().trace().Mark();
    ASSERT_EQ(set_encoder_mode(c.ch, c.mode, c.multip, 12345), 0);
    const kvtsim::TraceList writes = Sim().trace().Since(mark).WritesOnly();
    // One write per call: the two bits go out together, not one after the other.
    ASSERT_EQ(writes.size(), 1u) << writes.Text();
    // The remainder by 128 leaves the register's place and drops the base address, so the axis is
    // checked separately through Channel().
    EXPECT_EQ(writes[0].address % 128, static_cast<uint32_t>(AXIS_REG_MODE)) << writes.Text();
    EXPECT_EQ(writes[0].Channel(), c.ch);
    // The mode register holds other bits too; the mask keeps them out of the comparison.
    EXPECT_EQ(writes[0].value & (kFlagBit | kMultiplierBit), c.bits) << writes.Text();
    EXPECT_EQ(Units().GetEncoderMultiplier(c.ch), c.multip);
  }
}

// --- Ramp tables ----------------------------------------------------------------------------

RampTable TablesOf(const ListRecord& r) {
  RampTable t;
  const auto* accel = static_cast<const double*>(r.pointers[0]);
  const auto* speed = static_cast<const double*>(r.pointers[1]);
  if (accel == nullptr || speed == nullptr) return t;
  for (int i = 0; i < kRampPoints; ++i) {
    t.accel[i] = accel[i];
    t.speed[i] = speed[i];
  }
  return t;
}

KVT_FORK_TEST(RampTables, FewerThanTenPairsRepeatTheLastAndAtMostTenAreRead) {
  kvttest::ReadyOneCard();
  kvttest::OpenList();
  // The last two entries would be refused if they were read, so the accepted call with a count of
  // 12 further down proves that reading stops at ten.
  double ad[12] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, kNaN, -1.0};
  double vr[12] = {0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 0.98, 1.0, kNaN, -1.0};
  ASSERT_EQ(set_ramp(2, ad, vr, 3), 0);
  ListRecord r = PopRecord();
  ASSERT_EQ(r.code, SET_RAMP);
  EXPECT_EQ(r.ints[0], 2);
  RampTable expected;
  for (int i = 0; i < kRampPoints; ++i) {
    // From index 3 on the last given pair is repeated: 0.1, 0.2, 0.3, then 0.3 again to the end,
    // and 0.7 likewise for the speeds.
    expected.accel[i] = ad[i < 3 ? i : 2];
    expected.speed[i] = vr[i < 3 ? i : 2];
  }
  EXPECT_TRUE(TablesOf(r) == expected);
  // The table in force changes during the call, although the record has only been queued and not
  // yet carried out.
  EXPECT_TRUE(theRampTables.InForce() == expected);
  // Twelve given: only the first ten are read, so the bad last two do not matter.
  ASSERT_EQ(set_ramp(2, ad, vr, 12), 0);
  r = PopRecord();
  for (int i = 0; i < kRampPoints; ++i) {
    expected.accel[i] = ad[i];
    expected.speed[i] = vr[i];
  }
  EXPECT_TRUE(TablesOf(r) == expected);
  EXPECT_EQ(Errors().Count(), 0);
}

// Each SET_RAMP record carries the tables of its own call: a later set_ramp, or the caller
// changing its arrays, leaves a queued record as it was.
KVT_FORK_TEST(RampTables, AQueuedRecordKeepsTheTablesOfItsOwnCall) {
  kvttest::ReadyOneCard();
  kvttest::OpenList();
  double ad[10], vr[10];
  // Accelerations run from base upward and speeds lie 0.5 above them, so that no entry can be
  // taken for its neighbour or for the other table. Base 1 gives 1 to 10 and 1.5 to 10.5, base 100
  // gives 100 to 109 and 100.5 to 109.5.
  auto fill = [&](double base) {
    for (int i = 0; i < 10; ++i) {
      ad[i] = base + i;
      vr[i] = base + 0.5 + i;
    }
  };
  fill(1);
  ASSERT_EQ(set_ramp(1, ad, vr, 10), 0);
  // A move stands between the two ramp records, as in a real list, where each move has to run with
  // the ramp queued before it.
  ASSERT_EQ(SubmitCommand(FAST_PMOVE, {.ints = {1}, .doubles = {1000}, .listable = true}), 0);
  fill(100);
  ASSERT_EQ(set_ramp(1, ad, vr, 10), 0);
  ASSERT_EQ(SubmitCommand(FAST_PMOVE, {.ints = {1}, .doubles = {1000}, .listable = true}), 0);
  fill(-7);  // the caller's arrays are read during the call only
  ASSERT_EQ(Scheduler().ListCount(), 4);
  // Read only now, after the second set_ramp and after the arrays were overwritten; a record
  // pointing at the caller's arrays or at one shared table would show the later values.
  const ListRecord first = PopRecord();
  EXPECT_EQ(PopRecord().code, FAST_PMOVE);
  const ListRecord second = PopRecord();
  const RampTable a = TablesOf(first);
  const RampTable b = TablesOf(second);
  for (int i = 0; i < kRampPoints; ++i) {
    EXPECT_EQ(a.accel[i], 1.0 + i) << i;
    EXPECT_EQ(a.speed[i], 1.5 + i) << i;
    EXPECT_EQ(b.accel[i], 100.0 + i) << i;
    EXPECT_EQ(b.speed[i], 100.5 + i) << i;
  }
  // The table in force follows the latest call, not the record that was popped last or the
  // caller's changed arrays.
  EXPECT_TRUE(theRampTables.InForce() == b);
}

// Copies are shared while equal and dropped once no record can reach them.
KVT_FORK_TEST(RampTables, CopiesLastOnlyWhileARecordMayReachThem) {
  kvttest::ReadyOneCard();
  double ad[1] = {0.5};
  double vr[1] = {0.5};
  ASSERT_EQ(set_ramp(1, ad, vr, 1), 0);  // no list: carried out at once
  EXPECT_EQ(theRampTables.CopyCount(), 1);
  ad[0] = 0.25;
  // The first call ran at once and left no record behind, so its copy can go as soon as another
  // table takes its place; the count stays 1.
  ASSERT_EQ(set_ramp(1, ad, vr, 1), 0);
  EXPECT_EQ(theRampTables.CopyCount(), 1) << "nothing could refer to the old copy";
  kvttest::OpenList();
  // This table, 0.25 and 0.5, is the one already in force, so neither of the two calls adds a copy
  // even though each queues a record.
  ASSERT_EQ(set_ramp(1, ad, vr, 1), 0);  // equal tables: the same copy
  ASSERT_EQ(set_ramp(1, ad, vr, 1), 0);
  EXPECT_EQ(theRampTables.CopyCount(), 1);
  ad[0] = 0.75;
  // The two calls from here add the tables 0.75 / 0.5 and 0.75 / 0.75. Together with 0.25 / 0.5,
  // which the first two records still need, that makes three.
  ASSERT_EQ(set_ramp(1, ad, vr, 1), 0);
  vr[0] = 0.75;
  ASSERT_EQ(set_ramp(1, ad, vr, 1), 0);
  EXPECT_EQ(theRampTables.CopyCount(), 3) << "queued records refer to each";
  const ListRecord r1 = PopRecord();
  const ListRecord r2 = PopRecord();
  // Compares the pointers and not the values: equal tables have to share one copy.
  EXPECT_EQ(r1.pointers[0], r2.pointers[0]);
  EXPECT_EQ(TablesOf(PopRecord()).accel[0], 0.75);
  EXPECT_EQ(TablesOf(PopRecord()).speed[0], 0.75);
  ad[0] = 0.125;
  // Pops took the four older records away, so this call can drop their three tables. The one copy
  // left is its own, which is in force and also needed by the record just queued.
  ASSERT_EQ(set_ramp(1, ad, vr, 1), 0);
  EXPECT_EQ(theRampTables.CopyCount(), 1) << "with the list empty the older copies are dropped";
}

// A host player reads every SET_RAMP record on the stepping thread while another thread keeps
// calling set_ramp: each record shows the whole table of its own call, none a table being
// written or one already dropped (the sanitizers see the rest).
std::atomic<int> lastRampSeen{0};
// Counts points, not tables: a single torn table can add several.
std::atomic<int> rampTornTables{0};
// Counts records whose number does not follow the one before, whether one was skipped, repeated or
// swapped.
std::atomic<int> rampOutOfOrder{0};

// Runs on the thread that steps the list. The caller fills its k-th table with k throughout and k
// + 0.5 for the speeds, so the first entry tells which call the record came from and the others
// must agree with it. Any other command is reported as done at once, without a look at its
// pointers.
int ReadRampRecord(ListRecord* r) {
  if (r->code != SET_RAMP) return PLAYER_DONE;
  const RampTable t = TablesOf(*r);
  const double k = t.accel[0];
  for (int i = 0; i < kRampPoints; ++i) {
    // An exact comparison is right here: whole numbers and halves of this size have no rounding
    // error in a double.
    if (t.accel[i] != k || t.speed[i] != k + 0.5) rampTornTables++;
  }
  // Numbers start at 1 and lastRampSeen at 0, so the first record fits without a special case.
  if (static_cast<int>(k) != lastRampSeen.load() + 1) rampOutOfOrder++;
  // Stored even after a gap, so that one missing record is counted once and not again for each
  // record behind it.
  lastRampSeen.store(static_cast<int>(k));
  return PLAYER_DONE;
}

KVT_FORK_TEST(RampTables, TheListNeverReadsATableACallerIsWriting) {
  kvttest::ReadyOneCard();
  HostListPlayer player;
  player.execute = ReadRampRecord;
  // Set before the list opens, since an open list keeps the player it began with.
  Scheduler().SetHostPlayer(player);
  kvttest::OpenList();
  constexpr int kCalls = 10000;
  std::atomic<bool> callerDone{false};
  std::thread caller([&] {
    double ad[10], vr[10];
    for (int k = 1; k <= kCalls; ++k) {
      for (int i = 0; i < 10; ++i) {
        ad[i] = k;
        vr[i] = k + 0.5;
      }
      // EXPECT and not ASSERT: a failed assertion would leave the lambda before callerDone is set,
      // and the loop below depends on that flag to end.
      EXPECT_EQ(set_ramp(1, ad, vr, 10), 0);
    }
    // Set after the last call, so once it is seen no further record will be added.
    callerDone.store(true);
  });
  // Ends when the last table has been seen, or early on the first number out of order, where going
  // on would add nothing.
  while (lastRampSeen.load() < kCalls && rampOutOfOrder.load() == 0) {
    if (Scheduler().ListStep() == 1) {
      // The flag is read before the count. The other way round, the caller could queue its last
      // record between the two reads, and the loop would leave with that record unplayed.
      if (callerDone.load() && Scheduler().ListCount() == 0) break;
      std::this_thread::yield();
    }
  }
  // Joined before the results are compared, because the thread also uses locals of this function
  // by reference and may still be calling set_ramp if the loop ended early.
  caller.join();
  EXPECT_EQ(lastRampSeen.load(), kCalls);
  EXPECT_EQ(rampTornTables.load(), 0);
  EXPECT_EQ(rampOutOfOrder.load(), 0);
  // An upper bound only: there can be no more copies than calls. The number really left depends on
  // how the two threads interleave.
  EXPECT_LE(theRampTables.CopyCount(), kCalls);
}

// --- Command mode ---------------------------------------------------------------------------

KVT_FORK_TEST(CommandMode, ChangesOnlyWhileTheListIsEmpty) {
  kvttest::ReadyOneCard();
  EXPECT_EQ(set_cmd_mode(1), 0);
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_CARD);
  EXPECT_EQ(set_cmd_mode(0), 0);
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_HOST);
  // Nodes queued: refused without a record.
  ASSERT_EQ(set_s_curve(1, 1), 0);
  ASSERT_EQ(Scheduler().ListCount(), 1);
  // Includes mode 0, which is already selected: the refusal does not depend on whether the call
  // would change anything.
  for (const int mode : {0, 1, 2, 3}) {
    Errors().Clear();
    EXPECT_EQ(set_cmd_mode(mode), -1) << mode;
    EXPECT_EQ(Errors().Count(), 0) << mode;
  }
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_HOST);
  // Modes 2 and 3 belong to a second, separate setting; it must be untouched as well.
  EXPECT_EQ(Scheduler().GetMultipleMode(), CMD_MODE_DRIVER_MULTIPLE);
  // Empties the queue, so that the next refusal can only come from the list being open.
  PopRecord();
  // An open list, even an empty one, keeps the player it began with.
  kvttest::OpenList();
  EXPECT_EQ(set_cmd_mode(1), -1);
  EXPECT_EQ(Scheduler().GetExecMode(), CMD_MODE_HOST);
}

KVT_FORK_TEST(CommandMode, SpeedMultipleModesAndTheMultiple) {
  kvttest::ReadyOneCard();
  ASSERT_EQ(c_set_multiple(0.25), 0);
  // The multiple arrives in thousandths: 0.25 x 1000 = 250.
  EXPECT_EQ(Sim().Driver().speedMultiple, 250u) << "mode 3 from load: the driver's multiple";
  ASSERT_EQ(set_cmd_mode(2), 0);
  EXPECT_EQ(Scheduler().GetMultipleMode(), CMD_MODE_HOST_MULTIPLE);
  // Changing the mode puts the driver back to 1000 thousandths. Otherwise the 250 from before
  // would go on slowing the driver in a mode that no longer sets it.
  EXPECT_EQ(Sim().Driver().speedMultiple, 1000u) << "a new mode starts at 1.0";
  ASSERT_EQ(c_set_multiple(0.5), 0);
  EXPECT_EQ(Sim().Driver().speedMultiple, 1000u) << "mode 2 scales the lookahead planner, not the driver";
  // Back to the driver's multiple, so that the next calls can be read off the driver again.
  ASSERT_EQ(set_cmd_mode(3), 0);
  ASSERT_EQ(c_set_multiple(1.0), 0);
  EXPECT_EQ(Sim().Driver().speedMultiple, 1000u);
  // The smallest multiple accepted, one thousandth, which becomes 1 in the driver; 1.0 above is
  // the largest.
  ASSERT_EQ(c_set_multiple(0.001), 0);
  EXPECT_EQ(Sim().Driver().speedMultiple, 1u);
  EXPECT_EQ(Scheduler().ListCount(), 0) << "no node";
  // Card 1's FIFO holds words: modes 2 and 3 wait for it.
  Sim().ScriptReads(1, CARD_REG_FIFO_STATUS, {5});
  EXPECT_EQ(set_cmd_mode(2), -1);
  // Still mode 3, chosen further up, so the refused call did not change the mode in passing.
  EXPECT_EQ(Scheduler().GetMultipleMode(), CMD_MODE_DRIVER_MULTIPLE);
  EXPECT_EQ(Errors().Count(), 0);
}

}  // namespace
