// The service exports where their effect lies inside the library: the tangential settings as
// the hub's tangent slot receives them and the tangent settings the lift moves read, and the
// interrupt factor that one axis's selection takes away from another. One simulated card,
// virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include <memory>

#include "KVT6430.h"
#include "api/export_frame.h"
#include "api/feature_hub.h"
#include "api/tangent_settings.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

struct TangentCalls {
  std::vector<std::vector<double>> profile;
  std::vector<double> pulsesPerDegree;
  std::vector<std::pair<int, int>> axis;
};
TangentCalls theCalls;

TangentService RecordingTangent() {
  TangentService s;
  s.setProfile = [](double a, double b, double c) {
    theCalls.profile.push_back({a, b, c});
    return 0;
  };
  s.setPulsesPerDegree = [](double p) {
    theCalls.pulsesPerDegree.push_back(p);
    return 0;
  };
  s.setAxis = [](int axis, int dir) {
    theCalls.axis.emplace_back(axis, dir);
    return 0;
  };
  s.lastAngle = [] { return 12.5; };
  return s;
}

bool HasMode(int axis, int bit) {
  int word = 0;
  theCardSystem.Controller().GetModeWord(axis, &word);
  return (static_cast<uint32_t>(word) & BitOf(bit)) != 0;
}

KVT_FORK_TEST(ServiceInside, TangentSettingsReachTheSlotAndTheStore) {
  kvttest::StartUp(1);
  const TangentProfile load = theTangentSettings.Profile();
  EXPECT_EQ(theTangentSettings.Mode(), 0);
  EXPECT_EQ(theTangentSettings.Axis(), 3);
  EXPECT_EQ(load.start, 50.0);
  EXPECT_EQ(load.high, 2000.0);
  EXPECT_EQ(load.accel, 10000.0);
  double degree = -1.0;
  ASSERT_EQ(get_tan_lastpos(&degree), 0);
  EXPECT_EQ(degree, 0.0) << "no follower installed";

  theCardSystem.Hub().Tangent().Install(RecordingTangent());
  ASSERT_EQ(set_tan_axis(7, -1), 0);
  ASSERT_EQ(theCalls.axis.size(), 1u);
  EXPECT_EQ(theCalls.axis[0], std::make_pair(3, 1));
  ASSERT_EQ(set_tan_profile(1, 1, 1), 0);
  ASSERT_EQ(theCalls.profile.size(), 1u);
  EXPECT_EQ(theCalls.profile[0], (std::vector<double>{2, 2, 20}));
  const TangentProfile stored = theTangentSettings.Profile();
  EXPECT_EQ(stored.start, 2.0);
  EXPECT_EQ(stored.high, 2.0);
  EXPECT_EQ(stored.accel, 20.0);
  // Units divide, and the speeds are clamped to the card's range.
  ASSERT_EQ(set_unit_flag(1), 0);
  ASSERT_EQ(set_unit(3, 0.5), 0);
  ASSERT_EQ(set_tan_profile(100, 4e6, 5), 0);
  EXPECT_EQ(theCalls.profile.back(), (std::vector<double>{200, 2000000, 20}));
  ASSERT_EQ(set_tan_map(0.5), 0);
  EXPECT_EQ(theCalls.pulsesPerDegree, std::vector<double>{0.5});
  ASSERT_EQ(get_tan_lastpos(&degree), 0);
  EXPECT_EQ(degree, 12.5);
  // A refused profile stores nothing.
  EXPECT_EQ(set_tan_profile(9, 3, 1), -1);
  EXPECT_EQ(theCalls.profile.size(), 2u);
  EXPECT_EQ(theTangentSettings.Profile().high, 2000000.0);
}

KVT_FORK_TEST(ServiceInside, AFactorTakenAwayReleasesItsAxis) {
  kvttest::StartUp(1);
  ASSERT_EQ(set_isr_factor(1, 2), 0);
  EXPECT_TRUE(HasMode(1, MODE_ISR_FACTOR));
  EXPECT_EQ(enable_gear(1, 1, 2.0, 1), -1) << "the factor holds axis 1";
  EXPECT_EQ(get_last_err(), ERR_MODE_CONFLICT);
  // Axis 2's selection takes axis 1's away: its factor and its hold go with it.
  ASSERT_EQ(set_isr_factor(2, 4), 0);
  EXPECT_FALSE(HasMode(1, MODE_ISR_FACTOR));
  EXPECT_TRUE(HasMode(2, MODE_ISR_FACTOR));
  EXPECT_EQ(enable_gear(1, 1, 2.0, 1), 0) << get_last_err();
  EXPECT_EQ(enable_gear(1, 1, 2.0, 0), 0);
  // A new factor on axis 1 is no longer refused as if 2 were still stored.
  EXPECT_EQ(set_isr_factor(1, 4), 0) << get_last_err();
  EXPECT_FALSE(HasMode(2, MODE_ISR_FACTOR));
}

// Runs an ENABLE_GEAR node through the hub as the scheduler hands it over; the hub's answer.
int DispatchGear(int slave, double ratio, int mode) {
  std::unique_ptr<CCommandNode> node(BuildCommandNode(ENABLE_GEAR, {.ints = {slave, slave, mode}, .doubles = {ratio}}));
  return theCardSystem.Hub().Dispatch(node.get());
}

// The card 1 register writes of the calling thread since mark.
std::vector<uint32_t> Writes(uint64_t mark, uint32_t offset) {
  std::vector<uint32_t> values;
  const kvtsim::TraceList list =
      kvttest::Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller).WritesOnly().Device(1).Register(offset);
  for (const kvtsim::TraceRecord& r : list.Records()) values.push_back(r.value);
  return values;
}

KVT_FORK_TEST(ServiceInside, GearSwitchesOnceAndKeepsItsRatioWhenARatioIsRefused) {
  kvttest::StartUp(1);
  constexpr uint32_t kControl = 512;
  constexpr uint32_t kNumerator = 540;
  uint64_t mark = kvttest::Sim().trace().Mark();
  ASSERT_EQ(DispatchGear(1, 2.5, 1), 1);
  ASSERT_EQ(DispatchGear(1, 2.5, 1), 1);
  EXPECT_EQ(Writes(mark, kControl).size(), 1u) << "switched on once";
  EXPECT_EQ(Writes(mark, kNumerator), (std::vector<uint32_t>{2500, 2500})) << "the ratio reloaded";
  // A ratio above 128 is refused by the follower, and the hub still takes the code.
  mark = kvttest::Sim().trace().Mark();
  ASSERT_EQ(DispatchGear(1, 200.0, 1), 1);
  EXPECT_EQ(Writes(mark, kNumerator), std::vector<uint32_t>{2500});
  EXPECT_TRUE(Writes(mark, kControl).empty());
  mark = kvttest::Sim().trace().Mark();
  ASSERT_EQ(DispatchGear(1, 2.5, 0), 1);
  ASSERT_EQ(DispatchGear(1, 2.5, 0), 1);
  EXPECT_EQ(Writes(mark, kControl).size(), 1u) << "switched off once";
}

}  // namespace
