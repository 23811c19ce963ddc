// With KVT6430_SIM unset, empty, "none" or naming a missing file, no card device is found.
#include <gtest/gtest.h>

#include "kvtsim/simulator.h"
#include "sim_client.h"

namespace {

TEST(NoDevice, NothingIsEnumeratedOrOpened) {
  EXPECT_TRUE(platform::EnumeratePresentInterfaces(simtest::kCardClass).empty());
  EXPECT_EQ(platform::FindDeviceInterface(simtest::kCardClass, 0), 0u);
  EXPECT_EQ(platform::OpenDevicePath("sim:kvt6430/0"), 0u);
  EXPECT_FALSE(kvtsim::Simulator::Instance().Present());

  simtest::Client client;
  EXPECT_FALSE(client.Open());
  EXPECT_FALSE(client.DriverVersion());
}

TEST(NoDevice, PresenceCannotBeAddedAfterTheDeviceWasLookedFor) {
  kvtsim::SimConfig two;
  two.cards = 2;
  EXPECT_FALSE(kvtsim::Simulator::Instance().Configure(two));
  EXPECT_TRUE(platform::EnumeratePresentInterfaces(simtest::kCardClass).empty());
}

}  // namespace
