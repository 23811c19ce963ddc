// The service exports end to end on one simulated card (virtual clock): their refusals as one
// table per family, with the rows of the mended faults (a switch-off with any ratio, one ratio a
// card, non-finite doubles, the position-error limit's pulse bound, an axis beyond the int
// range), and the PWM registers the card gets. Each test runs in a fresh process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "export_test_support.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

using kvttest::CallerWrites;
using kvttest::ExpectRefusals;
using kvttest::Sim;
using kvttest::StartOneCard;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr long kBeyondInt = (1L << 32) + 2;  // narrowed, it would be axis 2
constexpr uint32_t kControlOffset = 512;
constexpr uint32_t kPwmPeriodOffset = 556;
constexpr uint32_t kPwmHighOffset = 560;
constexpr uint32_t kPwmControlBits = 0x0C000000;

KVT_FORK_TEST(ServiceExports, GearAndHandwheelRefusals) {
  StartOneCard();
  ExpectRefusals({
      {"gear slave on channel 2", [] { return enable_gear(2, 1, 2.5, 1); }, -1, ERR_AXIS, "ENABLE_GEAR", {2, 1, 2, 1}},
      {"gear master on channel 3", [] { return enable_gear(1, 3, 2.5, 1); }, -1, ERR_AXIS, "ENABLE_GEAR", {1, 3, 2, 1}},
      {"gear master beyond the axes", [] { return enable_gear(1, 9, 2.5, 1); }, -1, ERR_AXIS, "ENABLE_GEAR",
       {1, 9, 2, 1}},
      {"gear slave 0", [] { return enable_gear(0, 1, 2.5, 1); }, -1, ERR_AXIS, "ENABLE_GEAR", {}},
      {"gear mode 2", [] { return enable_gear(1, 1, 2.5, 2); }, -1, ERR_PARAM, "ENABLE_GEAR", {1, 1, 2, 2}},
      {"gear ratio 150", [] { return enable_gear(1, 1, 150.0, 1); }, -1, ERR_PARAM, "ENABLE_GEAR", {1, 1, -150, 1}},
      {"gear ratio 0.001", [] { return enable_gear(1, 1, 0.001, 1); }, -1, ERR_PARAM, "ENABLE_GEAR", {1, 1, 0, 1}},
      {"gear ratio -3", [] { return enable_gear(1, 1, -3.0, 1); }, -1, ERR_PARAM, "ENABLE_GEAR", {1, 1, 3, 1}},
      {"gear ratio NaN", [] { return enable_gear(1, 1, kNaN, 1); }, -1, ERR_PARAM, "ENABLE_GEAR", {1, 1, 0, 1}},
      {"gear ratio infinite", [] { return enable_gear(1, 1, kInf, 1); }, -1, ERR_PARAM, "ENABLE_GEAR",
       {1, 1, std::numeric_limits<int32_t>::min(), 1}},
      {"gear ratio 100", [] { return enable_gear(1, 1, 100.0, 1); }, 0, 0, "", {}},
      {"gear off with ratio 500", [] { return enable_gear(1, 1, 500.0, 0); }, 0, 0, "", {}},
      {"gear off with ratio NaN", [] { return enable_gear(1, 1, kNaN, 0); }, 0, 0, "", {}},
      {"handwheel multiplier 5", [] { return enable_handwheel(2, 5, 1); }, -1, ERR_PARAM, "ENABLE_HANDWHEEL",
       {2, 5, 1}},
      {"handwheel mode 2", [] { return enable_handwheel(2, 10, 2); }, -1, ERR_PARAM, "ENABLE_HANDWHEEL", {2, 10, 2}},
      {"handwheel axis beyond int", [] { return enable_handwheel(kBeyondInt, 10, 1); }, -1, ERR_AXIS,
       "ENABLE_HANDWHEEL", {}},
      // One ratio a card: the handwheel's x10 holds the card's ratio registers.
      {"handwheel x10 on axis 2", [] { return enable_handwheel(2, 10, 1); }, 0, 0, "", {}},
      {"gear 2.0 beside it", [] { return enable_gear(1, 1, 2.0, 1); }, -1, ERR_MODE_CONFLICT, "ENABLE_GEAR",
       {1, 1, 2, 1}},
      {"handwheel x100 beside it", [] { return enable_handwheel(3, 100, 1); }, -1, ERR_MODE_CONFLICT,
       "ENABLE_HANDWHEEL", {3, 100, 1}},
      {"gear 10.0 shares the ratio", [] { return enable_gear(1, 1, 10.0, 1); }, 0, 0, "", {}},
      {"handwheel x10 on axis 3", [] { return enable_handwheel(3, 10, 1); }, 0, 0, "", {}},
      {"handwheel off, any multiplier", [] { return enable_handwheel(2, 10, 0); }, 0, 0, "", {}},
      {"gear off", [] { return enable_gear(1, 1, 10.0, 0); }, 0, 0, "", {}},
      {"handwheel off on axis 3", [] { return enable_handwheel(3, 10, 0); }, 0, 0, "", {}},
      {"gear 1.001 once the card is free", [] { return enable_gear(1, 1, 1.001, 1); }, 0, 0, "", {}},
      {"gear off again", [] { return enable_gear(1, 1, 1.001, 0); }, 0, 0, "", {}},
  });
  // Axes that a list holds take no follower.
  ASSERT_EQ(open_list(), 0);
  ASSERT_EQ(con_pmove(1, 10), 0);
  ASSERT_EQ(con_pmove(2, 10), 0);
  ExpectRefusals({
      {"gear on a list axis", [] { return enable_gear(1, 1, 2.0, 1); }, -1, ERR_PARAM, "ENABLE_GEAR", {1, 0, 0, 0}},
      {"handwheel on a list axis", [] { return enable_handwheel(2, 10, 1); }, -1, ERR_PARAM, "ENABLE_HANDWHEEL",
       {2, 0, 0}},
  });
  ASSERT_EQ(sudden_stop_list(), 0);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(ServiceExports, LimitAndInputModeRefusals) {
  StartOneCard();
  double limit = -1.0;
  ExpectRefusals({
      {"enable_softlimit mode 2", [] { return enable_softlimit(1, 2); }, -1, ERR_PARAM, "ENABLE_SOFTLIMIT", {1, 2}},
      {"enable_softlimit axis beyond int", [] { return enable_softlimit(kBeyondInt, 1); }, -1, ERR_AXIS,
       "ENABLE_SOFTLIMIT", {}},
      {"enable_softlimit on", [] { return enable_softlimit(1, 1); }, 0, 0, "", {}},
      {"set_softlimit source 7 action 1", [] { return set_softlimit(1, 7, 1); }, 0, 0, "", {}},
      {"set_softlimit action 2", [] { return set_softlimit(1, 7, 2); }, -1, ERR_PARAM, "SET_SOFTLIMIT", {1, 0, 2}},
      {"set_softlimit_data equal", [] { return set_softlimit_data(1, 100, 100); }, -1, ERR_PARAM,
       "SET_SOFTLIMIT_DATA", {1, 100, 100}},
      {"set_softlimit_data NaN", [] { return set_softlimit_data(1, kNaN, 100); }, -1, ERR_PARAM,
       "SET_SOFTLIMIT_DATA", {1, 0, 100}},
      {"set_softlimit_data in order", [] { return set_softlimit_data(1, -100, 100); }, 0, 0, "", {}},
      {"set_poserr_limit channel 3", [] { return set_poserr_limit(3, 10, 1); }, -1, ERR_PARAM, "SET_POSERR_LIMIT",
       {3, 0, 0}},
      {"set_poserr_limit negative", [] { return set_poserr_limit(1, -1, 1); }, -1, ERR_PARAM, "SET_POSERR_LIMIT",
       {1, -1, 1}},
      {"set_poserr_limit type 5", [] { return set_poserr_limit(1, 10, 5); }, -1, ERR_PARAM, "SET_POSERR_LIMIT",
       {1, 10, 5}},
      {"set_poserr_limit 60,001 pulses", [] { return set_poserr_limit(1, 60001, 1); }, -1, ERR_PARAM,
       "SET_POSERR_LIMIT", {1, 60001, 1}},
      {"set_poserr_limit NaN", [] { return set_poserr_limit(1, kNaN, 1); }, -1, ERR_PARAM, "SET_POSERR_LIMIT",
       {1, 0, 1}},
      {"set_poserr_limit 60,000 pulses", [] { return set_poserr_limit(2, 60000, 4); }, 0, 0, "", {}},
      {"get_poserr_limit channel 3", [&] { return get_poserr_limit(3, &limit); }, -1, ERR_PARAM, "SET_POSERR_LIMIT",
       {3, 0, 0}},
      {"get_poserr_limit null", [] { return get_poserr_limit(2, nullptr); }, -1, ERR_PARAM, "GET_POSERR_LIMIT", {}},
      {"get_poserr_limit", [&] { return get_poserr_limit(2, &limit); }, 0, 0, "", {}},
      {"enable_poserr_limit channel 3", [] { return enable_poserr_limit(3, 1); }, -1, ERR_AXIS,
       "ENABLE_POSERR_LIMIT", {3}},
      {"enable_poserr_limit mode 2", [] { return enable_poserr_limit(1, 2); }, -1, ERR_PARAM, "ENABLE_POSERR_LIMIT",
       {1, 2}},
      {"enable_input_mode mode 2 on channel 3", [] { return enable_input_mode(3, 2); }, -1, ERR_PARAM,
       "ENABLE_INPUT_MODE", {3, 2}},
      {"enable_input_mode channel 4", [] { return enable_input_mode(4, 1); }, -1, ERR_AXIS, "ENABLE_INPUT_MODE", {4}},
      {"set_im_deadband channel 3", [] { return set_im_deadband(3, 1); }, -1, ERR_PARAM, "SET_POSERR_LIMIT",
       {3, 0, 0}},
      {"set_im_deadband negative", [] { return set_im_deadband(1, -2.5); }, -1, ERR_PARAM, "SET_IM_DEADBAND",
       {1, -2}},
      {"set_im_deadband infinite", [] { return set_im_deadband(1, kInf); }, -1, ERR_PARAM, "SET_IM_DEADBAND",
       {1, std::numeric_limits<int32_t>::max()}},
      {"set_im_deadband", [] { return set_im_deadband(1, 2.5); }, 0, 0, "", {}},
  });
  EXPECT_EQ(limit, 60000.0) << "get_poserr_limit reads the limit the hub stored";
  // The position-error limit holds the gear off its axis (interlock), and gives it back.
  ASSERT_EQ(enable_poserr_limit(1, 1), 0);
  EXPECT_EQ(enable_gear(1, 1, 2.0, 1), -1);
  EXPECT_EQ(get_last_err(), ERR_MODE_CONFLICT);
  ASSERT_EQ(enable_poserr_limit(1, 0), 0);
  EXPECT_EQ(enable_gear(1, 1, 2.0, 1), 0);
}

KVT_FORK_TEST(ServiceExports, TangentRefusals) {
  StartOneCard();
  double degree = -1.0;
  ExpectRefusals({
      {"set_tan_flag 2", [] { return set_tan_flag(2); }, -1, ERR_PARAM, "SET_TAN_FLAG", {2, 0, 0, 0}},
      {"set_tan_initpos 361", [] { return set_tan_initpos(361, 0); }, -1, ERR_PARAM, "SET_TAN_INITPOS",
       {361, 0, 0, 0}},
      {"set_tan_initpos NaN", [] { return set_tan_initpos(kNaN, 0); }, -1, ERR_PARAM, "SET_TAN_INITPOS",
       {0, 0, 0, 0}},
      {"set_tan_tune -181", [] { return set_tan_tune(-181); }, -1, ERR_PARAM, "SET_TAN_TUNE", {-181, 0, 0, 0}},
      {"set_tan_stopangle 30, 30", [] { return set_tan_stopangle(30, 30, 0); }, -1, ERR_PARAM, "SET_TAN_STOPANGLE",
       {1, 30, 30, 0}},
      {"set_tan_stopangle 200, 210", [] { return set_tan_stopangle(200, 210, 0); }, -1, ERR_PARAM,
       "SET_TAN_STOPANGLE", {1, 200, 210, 0}},
      {"set_tan_stopangle flag 2", [] { return set_tan_stopangle(10, 20, 2); }, -1, ERR_PARAM, "SET_TAN_STOPANGLE",
       {1, 2, 0, 0}},
      {"set_tan_stopangle NaN", [] { return set_tan_stopangle(10, kNaN, 0); }, -1, ERR_PARAM, "SET_TAN_STOPANGLE",
       {1, 10, 0, 0}},
      {"set_tan_io card 2", [] { return set_tan_io(2, 1, 1); }, -1, ERR_CARD, "SET_TAN_IO", {2, 0, 0, 0}},
      {"set_tan_io bit 25", [] { return set_tan_io(1, 25, 1); }, -1, ERR_PARAM, "SET_TAN_IO", {0, 25, 0, 0}},
      {"set_tan_io time 60001", [] { return set_tan_io(1, 1, 60001); }, -1, ERR_PARAM, "SET_TAN_IO",
       {0, 0, 60001, 0}},
      {"set_tan_map 0.05", [] { return set_tan_map(0.05); }, -1, ERR_PARAM, "SET_TAN_MAP", {0, 0, 0, 0}},
      {"set_tan_map NaN", [] { return set_tan_map(kNaN); }, -1, ERR_PARAM, "SET_TAN_MAP", {0, 0, 0, 0}},
      {"set_tan_map 0.1", [] { return set_tan_map(0.1); }, 0, 0, "", {}},
      {"set_tan_axis any", [] { return set_tan_axis(7, -1); }, 0, 0, "", {}},
      {"set_tan_profile low above high", [] { return set_tan_profile(5, 3, 1); }, -1, ERR_PARAM, "SET_TAN_PROFILE",
       {1, 5, 3, 2}},
      {"set_tan_profile NaN", [] { return set_tan_profile(5, kNaN, 1); }, -1, ERR_PARAM, "SET_TAN_PROFILE",
       {1, 5, 0, 1}},
      {"set_tan_profile 1, 1, 1", [] { return set_tan_profile(1, 1, 1); }, 0, 0, "", {}},
      {"get_tan_lastpos", [&] { return get_tan_lastpos(&degree); }, 0, 0, "", {}},
      {"get_tan_lastpos null", [] { return get_tan_lastpos(nullptr); }, -1, 0, "", {}},
      // Outside a lookahead section the command list refuses the contour settings.
      {"set_tan_flag outside lookahead", [] { return set_tan_flag(1); }, -1, ERR_LOOKAHEAD_ONLY, "SET_TAN_FLAG", {}},
  });
  EXPECT_EQ(degree, 0.0) << "no tangential follower keeps an angle yet";
  // The error state holds until a sudden list stop.
  EXPECT_EQ(set_tan_tune(10), -1);
  EXPECT_EQ(get_last_err(), ERR_LOOKAHEAD_ONLY);
}

KVT_FORK_TEST(ServiceExports, PwmRefusalsAndRegisters) {
  StartOneCard();
  ExpectRefusals({
      {"enable_pwm card 2", [] { return enable_pwm(2, 1); }, -1, ERR_CARD, "ENABLE_PWM", {2, 1}},
      {"enable_pwm en 2", [] { return enable_pwm(1, 2); }, -1, ERR_PARAM, "ENABLE_PWM", {1, 2}},
      {"set_pwm_freq card 0", [] { return set_pwm_freq(0, 1000); }, -1, ERR_CARD, "SET_PWM_FREQ", {0, 1000}},
      {"set_pwm_freq 1 Hz", [] { return set_pwm_freq(1, 1); }, -1, ERR_PARAM, "SET_PWM_FREQ", {1, 1}},
      {"set_pwm_freq 1,000,001 Hz", [] { return set_pwm_freq(1, 1000001); }, -1, ERR_PARAM, "SET_PWM_FREQ",
       {1, 1000001}},
      {"set_pwm_freq NaN", [] { return set_pwm_freq(1, kNaN); }, -1, ERR_PARAM, "SET_PWM_FREQ", {1, 0}},
      {"set_pwm_ratio 1.5", [] { return set_pwm_ratio(1, 1.5); }, -1, ERR_PARAM, "SET_PWM_RATIO", {1, 1}},
      {"set_pwm_ratio NaN", [] { return set_pwm_ratio(1, kNaN); }, -1, ERR_PARAM, "SET_PWM_RATIO", {1, 0}},
  });
  uint64_t mark = Sim().trace().Mark();
  ASSERT_EQ(set_pwm_freq(1, 1000), 0);
  EXPECT_EQ(CallerWrites(mark, kPwmPeriodOffset), std::vector<uint32_t>{33300});
  EXPECT_EQ(CallerWrites(mark, kPwmHighOffset), std::vector<uint32_t>{3330}) << "ratio 0.1 at load";
  EXPECT_EQ(Sim().Card(1).Pwm().periodClocks, 33300u);
  EXPECT_EQ(Sim().Card(1).Pwm().highClocks, 3330u);
  mark = Sim().trace().Mark();
  ASSERT_EQ(set_pwm_ratio(1, 0.5), 0);
  EXPECT_EQ(CallerWrites(mark, kPwmHighOffset), std::vector<uint32_t>{16650});
  // A failed period read stores nothing: the next frequency keeps ratio 0.5.
  Sim().FailRequests({.kind = 6, .device = 1, .offset = kPwmPeriodOffset}, 1);
  EXPECT_EQ(set_pwm_ratio(1, 0.9), -1);
  mark = Sim().trace().Mark();
  ASSERT_EQ(set_pwm_freq(1, 2000), 0);
  EXPECT_EQ(CallerWrites(mark, kPwmPeriodOffset), std::vector<uint32_t>{16650});
  EXPECT_EQ(CallerWrites(mark, kPwmHighOffset), std::vector<uint32_t>{8325});
  // A failed write fails the call, the values stored already.
  Sim().FailRequests({.kind = 7, .device = 1, .offset = kPwmPeriodOffset}, 1);
  EXPECT_EQ(set_pwm_freq(1, 1000), -1);

  mark = Sim().trace().Mark();
  ASSERT_EQ(enable_pwm(1, 1), 0);
  const std::vector<uint32_t> on = CallerWrites(mark, kControlOffset);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0] & kPwmControlBits, kPwmControlBits);
  const kvtsim::PwmState pwm = Sim().Card(1).Pwm();
  EXPECT_TRUE(pwm.enabled);
  // The failed call's high time went out, its period did not.
  EXPECT_DOUBLE_EQ(pwm.frequencyHz, 2000.0);
  EXPECT_EQ(pwm.highClocks, 16650u);
  // The card's fourth axis carries the PWM: it takes no moves meanwhile.
  EXPECT_EQ(con_pmove(4, 100), -1);
  EXPECT_EQ(get_last_err(), ERR_MODE_CONFLICT);
  mark = Sim().trace().Mark();
  ASSERT_EQ(enable_pwm(1, 0), 0);
  const std::vector<uint32_t> off = CallerWrites(mark, kControlOffset);
  ASSERT_FALSE(off.empty());
  EXPECT_EQ(off.back() & kPwmControlBits, 0u);
  EXPECT_EQ(con_pmove(4, 100), 0);
}

}  // namespace
