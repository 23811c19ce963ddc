// Feature hub on the simulated card (two cards, found in the order 2, 1): what each hub code
// hands its service, the order of the periodic passes, the busy query and cancels, the
// single-register writes as the card sees them, and handlers racing the worker's pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/command_node.h"
#include "api/feature_hub.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/device_layer.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"

namespace {

// The request kind the simulator's trace gives register writes; Writes() filters by it, so reads
// never count as writes.
constexpr uint32_t kWriteKind = 7;
// Device index of each card number in the configured order 2, 1.
constexpr uint32_t kDeviceOfCard[] = {0, 2, 1};

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
// All tests work on the one global card system, so units, register images and installed services
// outlive a test unless it or the fixture puts them back.
CFeatureHub& Hub() { return theCardSystem.Hub(); }
CCardController& Controller() { return theCardSystem.Controller(); }

// Four axes to a card, numbered from 1: axis 6 gives (6 - 1) / 4 + 1 = card 2, which is device 1.
uint32_t DeviceOfAxis(int axis) { return kDeviceOfCard[(axis - 1) / 4 + 1]; }
// Each channel of a card has its own block of 128 addresses: axis 6 is the second channel, so its
// offset 0 lies at 1 * 128 + 0 = 128.
uint32_t AxisOffset(int axis, int offset) { return static_cast<uint32_t>(((axis - 1) % 4) * 128 + offset); }

// --- Fake services ------------------------------------------------------------------------
// Their fields are plain on purpose: the hub's service locks are all that guard them.

struct Call {
  // Position among the calls of all services, not just of this one.
  int seq;
  std::string text;
};

// One list per service, so threads that are inside two different services never push to the same
// vector.
struct FakeService {
  std::vector<Call> calls;
};

// Shared by all fakes and atomic, since different services may be entered at the same moment. It
// is not reset between tests; only the order of the numbers matters.
std::atomic<int> sequence{0};
int fakeAnswer = 0;               // what every fake entry answers
bool fakesWriteThroughHub = false;  // the followers and the homing pass write registers

FakeService fakeInterrupts, fakeTangent, fakeGear, fakeHandwheel, fakeSoftLimits, fakePosErr, fakePosChange,
    fakeHoming, fakeInPosition;
// ResetFakes and AllCalls walk this table, so a fake left out of it would keep its old calls and
// never show up in a comparison.
FakeService* const allFakes[] = {&fakeInterrupts, &fakeTangent,  &fakeGear,   &fakeHandwheel, &fakeSoftLimits,
                                 &fakePosErr,     &fakePosChange, &fakeHoming, &fakeInPosition};

// Answers of the three busy queries, per axis.
int fakePending[17], fakeHomingBusy[17], fakeWatching[17];
// State the settings store and the passes read.
int32_t fakeLimits[17][2];
// Remembered by setAxisMultiplier for prepare, which gets no axis of its own.
int fakeHandwheelAxis = 1;
// Gives the soft-limit pass a reason to read every limit, so that it touches the same memory
// setLimits writes.
int64_t fakeLimitSum = 0;

// A function pointer sent straight to a stream turns into a bool and prints as 1, whatever it
// points to. Printed as an address, two routines can be told apart. A string pointer would print
// as an address too.
template <class T>
void Append(std::ostringstream& out, const T& v) {
  if constexpr (std::is_pointer_v<T>) {
    out << reinterpret_cast<const void*>(v);
  } else {
    out << v;
  }
}

// Builds the text the tests compare, such as "gear.setRatio(2.5)", or "gear.prepare()" without
// arguments. Doubles use the stream's default six digits: 50000.0 reads 50000, but 1000000.0 would
// read 1e+06.
template <class... Args>
std::string Text(const char* name, Args... args) {
  std::ostringstream out;
  out << name << '(';
  // Counts the arguments already written; it is 0 for the first one, which therefore gets no comma
  // before it.
  int n = 0;
  ((out << (n++ ? "," : ""), Append(out, args)), ...);
  (void)n;
  out << ')';
  return out.str();
}

// Stamps the call with the shared sequence number, from which AllCalls rebuilds the order across
// the separate lists, and returns fakeAnswer, so one variable makes every recorded entry accept or
// refuse.
template <class... Args>
int Record(FakeService& fake, const char* name, Args... args) {
  fake.calls.push_back({sequence++, Text(name, args...)});
  return fakeAnswer;
}

// Needed only for its address; the fake setRoutine records the pointer and does not call it.
void RoutineA() {}

// The entries capture nothing and keep all their state in the variables above. Those that index a
// per-axis array check for 1 to 16 first, because the arrays have 17 places with place 0 unused.
void InstallFakes() {
  InterruptService interrupts;
  interrupts.setRoutine = [](IsrRoutine r) { return Record(fakeInterrupts, "interrupts.setRoutine", r); };
  interrupts.setFactor = [](int a, int f) { return Record(fakeInterrupts, "interrupts.setFactor", a, f); };
  interrupts.enableCard = [](int c, int on) { return Record(fakeInterrupts, "interrupts.enableCard", c, on); };
  Hub().Interrupts().Install(interrupts);

  TangentService tangent;
  tangent.setProfile = [](double s, double h, double a) { return Record(fakeTangent, "tangent.setProfile", s, h, a); };
  tangent.setPulsesPerDegree = [](double p) { return Record(fakeTangent, "tangent.setPulsesPerDegree", p); };
  tangent.setAxis = [](int a, int d) { return Record(fakeTangent, "tangent.setAxis", a, d); };
  Hub().Tangent().Install(tangent);

  GearService gear;
  gear.setSlave = [](int s) { return Record(fakeGear, "gear.setSlave", s); };
  gear.setMaster = [](int m) { return Record(fakeGear, "gear.setMaster", m); };
  gear.setRatio = [](double r) { return Record(fakeGear, "gear.setRatio", r); };
  gear.setSpeed = [](double s) { return Record(fakeGear, "gear.setSpeed", s); };
  gear.prepare = [] { return Record(fakeGear, "gear.prepare"); };
  gear.setMode = [](int m) { return Record(fakeGear, "gear.setMode", m); };
  Hub().Gear().Install(gear);

  HandwheelService handwheel;
  handwheel.setAxisMultiplier = [](int a, int m) {
    fakeHandwheelAxis = a;
    return Record(fakeHandwheel, "handwheel.setAxisMultiplier", a, m);
  };
  handwheel.setSpeed = [](double s) { return Record(fakeHandwheel, "handwheel.setSpeed", s); };
  // With fakesWriteThroughHub set, this calls back into the hub from inside a service call, so a
  // register write has to work while the handwheel service is still being served.
  handwheel.prepare = [] {
    if (fakesWriteThroughHub) Hub().WriteAxisRegister(fakeHandwheelAxis, AXIS_REG_RANGE, 10, 0);
    return Record(fakeHandwheel, "handwheel.prepare");
  };
  handwheel.setMode = [](int m) {
    // Mode 1 gives 1 << 17 = 0x20000 and mode 0 gives 0; the mask confines the write to bit 17, so
    // the other control bits stay.
    if (fakesWriteThroughHub) Hub().WriteCardRegister(1, CARD_REG_CONTROL, m << 17, 0x20000);
    return Record(fakeHandwheel, "handwheel.setMode", m);
  };
  Hub().Handwheel().Install(handwheel);

  SoftLimitService soft;
  soft.setEnable = [](int a, int on) { return Record(fakeSoftLimits, "softLimits.setEnable", a, on); };
  soft.setSourceAction = [](int a, int s, int act) {
    return Record(fakeSoftLimits, "softLimits.setSourceAction", a, s, act);
  };
  soft.setLimits = [](int a, int32_t p, int32_t n) {
    if (a >= 1 && a <= 16) {
      fakeLimits[a][0] = p;
      fakeLimits[a][1] = n;
    }
    return Record(fakeSoftLimits, "softLimits.setLimits", a, p, n);
  };
  // Runs in the periodic pass and reads limits that handler threads write, with no lock of its
  // own. If the hub did not keep the two apart, this would be a data race.
  soft.periodicUpdate = [] {
    for (const auto& l : fakeLimits) fakeLimitSum += l[0] - l[1];
    return Record(fakeSoftLimits, "softLimits.periodicUpdate");
  };
  Hub().SoftLimits().Install(soft);

  PosErrLimitService posErr;
  posErr.setEnable = [](int a, int on) { return Record(fakePosErr, "posErrLimit.setEnable", a, on); };
  posErr.setLimit = [](int a, int32_t p) { return Record(fakePosErr, "posErrLimit.setLimit", a, p); };
  posErr.setType = [](int a, int t) { return Record(fakePosErr, "posErrLimit.setType", a, t); };
  Hub().PosErrLimit().Install(posErr);

  PosChangeService posChange;
  posChange.change = [](int a, double t) { return Record(fakePosChange, "posChange.change", a, t); };
  posChange.periodicUpdate = [] { return Record(fakePosChange, "posChange.periodicUpdate"); };
  // The busy queries of this, the homing and the in-position service answer without recording, so
  // the call lists hold commands and passes only and polling does not disturb the counts.
  posChange.isPending = [](int a) { return a >= 1 && a <= 16 ? fakePending[a] : 0; };
  Hub().PosChange().Install(posChange);

  HomingService homing;
  homing.setHomeMode = [](int a, int m) { return Record(fakeHoming, "homing.setHomeMode", a, m); };
  // Flips axis 2 between idle and busy on every pass. The racing test queries that same axis from
  // the worker and from the callers.
  homing.periodicUpdate = [] {
    // A pass that starts a supervision and writes a register, as the real one may.
    fakeHomingBusy[2] = 1 - fakeHomingBusy[2];
    if (fakesWriteThroughHub) Hub().WriteAxisRegister(1, AXIS_REG_ACCEL, 3300, 0);  // a caller's axis
    return Record(fakeHoming, "homing.periodicUpdate");
  };
  homing.isInProgress = [](int a) { return a >= 1 && a <= 16 ? fakeHomingBusy[a] : 0; };
  // Clears the busy flag as well as recording, so a cancel can be seen through IsAxisServiceActive
  // too.
  homing.cancel = [](int a) {
    if (a >= 1 && a <= 16) fakeHomingBusy[a] = 0;
    return Record(fakeHoming, "homing.cancel", a);
  };
  Hub().Homing().Install(homing);

  InPositionService inPosition;
  inPosition.setEnable = [](int a, int on) { return Record(fakeInPosition, "inPosition.setEnable", a, on); };
  inPosition.setDeadBand = [](int a, int32_t p) { return Record(fakeInPosition, "inPosition.setDeadBand", a, p); };
  inPosition.periodicUpdate = [] { return Record(fakeInPosition, "inPosition.periodicUpdate"); };
  inPosition.isActive = [](int a) { return a >= 1 && a <= 16 ? fakeWatching[a] : 0; };
  inPosition.cancel = [](int a) {
    if (a >= 1 && a <= 16) fakeWatching[a] = 0;
    return Record(fakeInPosition, "inPosition.cancel", a);
  };
  Hub().InPosition().Install(inPosition);
}

// Installs empty services over the fakes. The fixture calls it after each test, and one test calls
// it early to see the hub with nothing installed.
void UninstallServices() {
  Hub().Interrupts().Install({});
  Hub().Tangent().Install({});
  Hub().Gear().Install({});
  Hub().Handwheel().Install({});
  Hub().SoftLimits().Install({});
  Hub().PosErrLimit().Install({});
  Hub().PosChange().Install({});
  Hub().Homing().Install({});
  Hub().InPosition().Install({});
}

// Every fake call since the last reset, in the order they were made.
std::vector<std::string> AllCalls() {
  std::vector<Call> all;
  for (const FakeService* fake : allFakes) all.insert(all.end(), fake->calls.begin(), fake->calls.end());
  // Each list is in order only within its own service; sorting by sequence number interleaves
  // them. No other thread may be making calls here, as the lists are read without a lock.
  std::sort(all.begin(), all.end(), [](const Call& a, const Call& b) { return a.seq < b.seq; });
  std::vector<std::string> out;
  for (const Call& c : all) out.push_back(c.text);
  return out;
}

// Also puts fakeAnswer, the write-through flag and the busy flags back, so a test must set these
// after the call. The stored limits, the handwheel axis and the sequence counter keep their
// values.
void ResetFakes() {
  for (FakeService* fake : allFakes) fake->calls.clear();
  fakeAnswer = 0;
  fakesWriteThroughHub = false;
  for (int a = 0; a <= 16; ++a) fakePending[a] = fakeHomingBusy[a] = fakeWatching[a] = 0;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += t + " ";
  return out;
}

struct NodeParams {
  // The defaults let a case name only its leading members. An empty list allocates no parameters
  // of that kind, and a null pointer means the node carries none.
  uint32_t code = 0;
  std::vector<int> ints = {};
  std::vector<double> doubles = {};
  void* pointer = nullptr;
};

// A hub node as the exports build it; deleted by the caller.
CCommandNode* MakeNode(const NodeParams& params) {
  auto* node = new CCommandNode;
  node->SetCode(params.code);
  node->AllocInts(static_cast<int>(params.ints.size()));
  // Node parameters count from 1 and the vector from 0, so ints[0] becomes parameter 1.
  for (size_t i = 0; i < params.ints.size(); ++i) node->SetInt(params.ints[i], static_cast<int>(i) + 1);
  node->AllocDoubles(static_cast<int>(params.doubles.size()));
  for (size_t i = 0; i < params.doubles.size(); ++i) node->SetDouble(params.doubles[i], static_cast<int>(i) + 1);
  if (params.pointer != nullptr) {
    node->AllocPointers(1);
    node->SetPointer(params.pointer, 1);
  }
  return node;
}

// Gives the node to the hub directly on the calling thread, without the scheduler. The hub does
// not take the node over, so it is deleted here whatever the answer.
int Dispatch(const NodeParams& params) {
  CCommandNode* node = MakeNode(params);
  const int taken = Hub().Dispatch(node);
  delete node;
  return taken;
}

class FeatureHub : public testing::Test {
 protected:
  // Runs once for the whole suite, and SetUp restores no registers. Tests that depend on a
  // register's old content therefore write it whole first.
  static void SetUpTestSuite() {
    OpenDevice();
    kvttest::FillMaps(theCardSystem, {2, 1});
  }
  void SetUp() override {
    Sim().ClearFaults();
    Sim().Protocol().Clear();
    InstallFakes();
    ResetFakes();
    // Taken last, so nothing the set-up sends is counted as a request of the test.
    mark_ = Sim().trace().Mark();
  }
  void TearDown() override {
    UninstallServices();
    // One test turns units on. Left on, they would change the pulse values that later tests
    // expect.
    Controller().Units().SetUnitFlag(0);
    // Every test also fails if the simulator noted a protocol error since SetUp, even when its own
    // checks passed.
    EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
  }
  kvtsim::TraceList Requests() const { return Sim().trace().Since(mark_); }
  kvtsim::TraceList Writes() const { return Requests().Kind(kWriteKind); }
  // Moves the mark forward, so that Requests and Writes cover just the next step of a test.
  void Restart() { mark_ = Sim().trace().Mark(); }

  uint64_t mark_ = 0;
};

// --- Each hub code's effect ------------------------------------------------------------------

struct HubCase {
  const char* what;
  NodeParams node;
  int taken;                        // Dispatch's answer
  std::vector<std::string> calls;   // what the services were given, in order
  bool hubWritesNothing = true;     // the hub itself writes no register (the services do)
  int softLimitModeBit = -1;        // MODE_SOFTLIMIT of int 1's axis afterwards (-1: not checked)
  // In pulses; -1 leaves it unchecked.
  int posErrLimit = -1;             // the controller's position-error limit of int 1's axis
};

TEST_F(FeatureHub, EachHubCodeReachesItsServiceWithTheNodeConverted) {
  // Axis 3 counts in units of 0.5: 1.25 is 2.5 pulses, rounded away from zero to 3.
  ASSERT_EQ(Controller().Units().SetUnitFlag(1), 0);
  ASSERT_EQ(Controller().Units().SetUnit(3, 0.5), 0);
  void* routine = reinterpret_cast<void*>(&RoutineA);
  // The address differs from build to build, so the expected text is made by the same function the
  // fake uses.
  const std::string routineText = Text("interrupts.setRoutine", &RoutineA);
  const HubCase cases[] = {
      {"tangential profile", {SET_TAN_PROFILE, {}, {100.0, 2000.0, 50000.0}}, 1,
       {"tangent.setProfile(100,2000,50000)"}},
      {"tangential map", {SET_TAN_MAP, {}, {12.5}}, 1, {"tangent.setPulsesPerDegree(12.5)"}},
      {"tangential axis: always axis 3, +1", {SET_TAN_AXIS, {7, -1}}, 1, {"tangent.setAxis(3,1)"}},
      {"interrupt routine", {SET_ISR_ROUTINE, {}, {}, routine}, 1, {routineText}},
      {"interrupt factor", {SET_ISR_FACTOR, {5, 16}}, 1, {"interrupts.setFactor(5,16)"}},
      {"interrupt enable of a card", {ENABLE_ISR, {2, 1}}, 1, {"interrupts.enableCard(2,1)"}},
      {"handwheel: multiplier, speed 500, prepare, mode",
       {ENABLE_HANDWHEEL, {6, 100, 1}},
       1,
       {"handwheel.setAxisMultiplier(6,100)", "handwheel.setSpeed(500)", "handwheel.prepare()",
        "handwheel.setMode(1)"}},
      {"gear: slave, master, ratio, speed 1000, prepare, mode",
       {ENABLE_GEAR, {1, 3, 1}, {2.5}},
       1,
       {"gear.setSlave(1)", "gear.setMaster(3)", "gear.setRatio(2.5)", "gear.setSpeed(1000)", "gear.prepare()",
        "gear.setMode(1)"}},
      {"home mode", {SET_HOME_MODE, {3, 2}}, 1, {"homing.setHomeMode(3,2)"}},
      {"soft limits on: service and mode bit", {ENABLE_SOFTLIMIT, {3, 1}}, 1, {"softLimits.setEnable(3,1)"}, true, 1},
      {"soft limits off: service and mode bit", {ENABLE_SOFTLIMIT, {3, 0}}, 1, {"softLimits.setEnable(3,0)"}, true, 0},
      {"soft-limit data in pulses, rounded away from zero",
       {SET_SOFTLIMIT_DATA, {3}, {1.25, -1.25}},
       1,
       {"softLimits.setLimits(3,3,-3)"}},
      {"soft-limit data keep the node's order",
       {SET_SOFTLIMIT_DATA, {3}, {-10.0, 20.0}},
       1,
       {"softLimits.setLimits(3,-20,40)"}},
      {"soft-limit source is always 0", {SET_SOFTLIMIT, {3, 1, 1}}, 1, {"softLimits.setSourceAction(3,0,1)"}},
      {"position-error limit on", {ENABLE_POSERR_LIMIT, {3, 1}}, 1, {"posErrLimit.setEnable(3,1)"}},
      {"position-error limit: limit, type, controller",
       {SET_POSERR_LIMIT, {3, 4}, {100.25}},
       1,
       {"posErrLimit.setLimit(3,201)", "posErrLimit.setType(3,4)"},
       true,
       -1,
       201},
      {"in-position correction on", {ENABLE_INPUT_MODE, {3, 1}}, 1, {"inPosition.setEnable(3,1)"}},
      {"dead band 2.5 with unit 1.0 is 3 pulses", {SET_IM_DEADBAND, {4}, {2.5}}, 1, {"inPosition.setDeadBand(4,3)"}},
      {"dead band -2.5 is -3 pulses", {SET_IM_DEADBAND, {4}, {-2.5}}, 1, {"inPosition.setDeadBand(4,-3)"}},
      {"target change", {CHANGE_POS, {3}, {12.75}}, 1, {"posChange.change(3,12.75)"}},
      // The engine carries the drive speed out (its register writes are its own).
      {"drive speed goes to the engine", {SET_DRIVE_SPEED, {3}, {500.0}}, 1, {}, false},
      {"not a hub code", {CON_PMOVE, {3}, {10.0}}, 0, {}},
  };
  for (const HubCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both resets are needed in every round, or calls and writes of earlier cases would count for
    // this one.
    ResetFakes();
    Restart();
    EXPECT_EQ(Dispatch(c.node), c.taken);
    EXPECT_EQ(AllCalls(), c.calls) << "got: " << Joined(AllCalls());
    if (c.hubWritesNothing) {
      EXPECT_TRUE(Writes().empty()) << Writes().Text();
    }
    // Axis 0 stands in for nodes without integers; the cases that go on to use the axis all name
    // one.
    const int axis = c.node.ints.empty() ? 0 : c.node.ints[0];
    if (c.softLimitModeBit >= 0) {
      int mode = 0;
      // The mode word holds other bits besides this one, so only the soft-limit bit is shifted out
      // and compared.
      ASSERT_EQ(Controller().GetModeWord(axis, &mode), 0);
      EXPECT_EQ((mode >> MODE_SOFTLIMIT) & 1, c.softLimitModeBit);
    }
    if (c.posErrLimit >= 0) {
      EXPECT_EQ(Controller().GetPosErrLimit(axis), c.posErrLimit);
    }
  }
}

TEST_F(FeatureHub, ScheduledHubNodesReachTheHubAndAreTakenWhateverTheServiceAnswers) {
  fakeAnswer = -1;  // every service refuses
  CCommandNode* node = MakeNode({ENABLE_GEAR, {1, 3, 1}, {200.0}});
  EXPECT_EQ(theCardSystem.Scheduler().Submit(node), 0);  // the scheduler owns and deletes it
  // Read straight after Submit, so the test counts on the scheduler having carried the hub node
  // out before it returns.
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"gear.setSlave(1)", "gear.setMaster(3)", "gear.setRatio(200)",
                                                  "gear.setSpeed(1000)", "gear.prepare()", "gear.setMode(1)"}))
      << "a refused step does not end the sequence";
  // The home-mode service answers -1 here, yet Dispatch still gives 1: its answer says whether the
  // code belongs to the hub, not whether the service accepted it.
  EXPECT_EQ(Dispatch({SET_HOME_MODE, {2, 5}}), 1);
}

TEST_F(FeatureHub, WithoutServicesEveryHubCodeIsStillTakenAndThePassesDoNothing) {
  UninstallServices();
  const uint32_t codes[] = {SET_TAN_PROFILE,  SET_TAN_MAP,      SET_TAN_AXIS,        SET_ISR_ROUTINE,
                            SET_ISR_FACTOR,   ENABLE_HANDWHEEL, ENABLE_ISR,          SET_HOME_MODE,
                            ENABLE_SOFTLIMIT, SET_SOFTLIMIT_DATA, ENABLE_POSERR_LIMIT, SET_POSERR_LIMIT,
                            ENABLE_INPUT_MODE, SET_IM_DEADBAND, CHANGE_POS,          SET_SOFTLIMIT,
                            ENABLE_GEAR};
  for (uint32_t code : codes) {
    // Three integers and three doubles cover the longest nodes, the gear's integers and the
    // tangential profile's doubles. The routine code gets no pointer at all.
    EXPECT_EQ(Dispatch({code, {1, 1, 1}, {1.0, 1.0, 1.0}}), 1) << std::hex << code;
    EXPECT_TRUE(CCommandScheduler::IsHubCode(code)) << std::hex << code;
  }
  // Checked apart from the loop because this code goes to the engine, whose register writes would
  // break the check below that nothing was written.
  EXPECT_TRUE(CCommandScheduler::IsHubCode(SET_DRIVE_SPEED));
  // A node without parameters reads zeros; nothing breaks.
  EXPECT_EQ(Dispatch({ENABLE_GEAR}), 1);
  EXPECT_EQ(Hub().Dispatch(nullptr), 0);
  EXPECT_EQ(Hub().PeriodicUpdate(), 0);
  EXPECT_EQ(Hub().IsAxisServiceActive(1), 0);
  EXPECT_EQ(Hub().CancelAxisServices(1), 0);
  EXPECT_EQ(Hub().CancelInPosition(1), 0);
  // The fakes' lists still exist after the services are removed, so an empty result shows that no
  // old entry was reached.
  EXPECT_TRUE(AllCalls().empty());
  EXPECT_TRUE(Writes().empty()) << Writes().Text();
}

// --- Periodic passes, busy query, cancels -------------------------------------------------------

TEST_F(FeatureHub, PeriodicUpdateRunsThePassesInOrderEveryCall) {
  // The first pass leaves axis 2 marked busy by the homing fake, so the second call also shows
  // that a busy axis changes neither the passes nor their order.
  EXPECT_EQ(Hub().PeriodicUpdate(), 0);
  EXPECT_EQ(Hub().PeriodicUpdate(), 0);
  const std::vector<std::string> pass = {"softLimits.periodicUpdate()", "inPosition.periodicUpdate()",
                                         "homing.periodicUpdate()", "posChange.periodicUpdate()"};
  std::vector<std::string> twice = pass;
  twice.insert(twice.end(), pass.begin(), pass.end());
  EXPECT_EQ(AllCalls(), twice) << Joined(AllCalls());
}

TEST_F(FeatureHub, AnAxisIsBusyWhileAnyOfItsThreeServicesIs) {
  struct Case {
    int pending, homing, watching, busy;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                        {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};
  const int axis = 5;
  for (const Case& c : cases) {
    fakePending[axis] = c.pending;
    fakeHomingBusy[axis] = c.homing;
    fakeWatching[axis] = c.watching;
    EXPECT_EQ(Hub().IsAxisServiceActive(axis), c.busy)
        << "pending " << c.pending << " homing " << c.homing << " watching " << c.watching;
    // The neighbour's flags are all 0 after the reset, so a query that ignored its axis number
    // would show up here.
    EXPECT_EQ(Hub().IsAxisServiceActive(axis + 1), 0) << "another axis is not busy";
    // The card controller asks the hub (the idle simulated axis reads done).
    EXPECT_EQ(Controller().IsAxisFree(axis), 1 - c.busy)
        << "pending " << c.pending << " homing " << c.homing << " watching " << c.watching;
  }
}

TEST_F(FeatureHub, CancelsEndHomingThenInPositionOrInPositionAlone) {
  fakeHomingBusy[7] = fakeWatching[7] = 1;
  EXPECT_EQ(Hub().CancelAxisServices(7), 0);
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"homing.cancel(7)", "inPosition.cancel(7)"}));
  EXPECT_EQ(Hub().IsAxisServiceActive(7), 0);
  // Clears the calls and the busy flags, so the second cancel starts from the same state as the
  // first.
  ResetFakes();
  fakeHomingBusy[7] = fakeWatching[7] = 1;
  EXPECT_EQ(Hub().CancelInPosition(7), 0);
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"inPosition.cancel(7)"}));
  EXPECT_EQ(Hub().IsAxisServiceActive(7), 1) << "homing goes on";
}

// --- Single-register writes on the card ---------------------------------------------------------

TEST_F(FeatureHub, CardRegisterWritesReachOnlyTheHubRegistersOfTheCardsDevice) {
  struct Case {
    int offset;
    bool written;
  };
  const Case cases[] = {{CARD_REG_CONTROL, true},        {CARD_REG_INPUTS, false},
                        {CARD_REG_OUTPUTS, true},        {CARD_REG_SFR_INPUTS, true},
                        {CARD_REG_SIGNAL_CONFIG, true},  {CARD_REG_WATCHDOG_TIME, true},
                        {536, true},                     {CARD_REG_GEAR_NUMERATOR, true},
                        {CARD_REG_GEAR_DENOMINATOR, true}, {548, false},
                        {CARD_REG_CMD_COUNTER, false},   {CARD_REG_INT_CONFIG, true},
                        {CARD_REG_FIFO_STATUS, false},   {1016, false},
                        {CARD_REG_VERSION, false},       {0, false},
                        {513, false},                    {-4, false},
                        {AXIS_REG_MODE, false}};
  // Card and device numbers run in opposite directions, card 1 being device 2 and card 2 device 1,
  // so a write that used the card number as device index would fail for both.
  for (int card : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "card " << card << " offset " << c.offset);
      Restart();
      // Every accepted offset gives its own value, 536 for example 140509184, so a value sent to
      // the wrong register is noticed.
      const int32_t value = c.offset << 18;  // none of the FIFO, watchdog or interrupt bits
      // Mask 0 means the value is written whole.
      EXPECT_EQ(Hub().WriteCardRegister(card, c.offset, value, 0), c.written ? 0 : -1);
      const auto requests = Requests();
      if (!c.written) {
        // A refused write must send nothing at all, so reads are ruled out here as well as writes.
        EXPECT_TRUE(requests.empty()) << requests.Text();
        continue;
      }
      ASSERT_EQ(requests.size(), 1u) << requests.Text();
      EXPECT_EQ(requests[0].kind, kWriteKind);
      EXPECT_EQ(requests[0].device, kDeviceOfCard[card]);
      EXPECT_EQ(requests[0].address, static_cast<uint32_t>(c.offset));
      EXPECT_EQ(requests[0].value, static_cast<uint32_t>(value));
    }
  }
  Restart();
  // The offset is one the hub accepts, so the card number alone is the reason for the refusal.
  for (int card : {0, 5, -1}) EXPECT_EQ(Hub().WriteCardRegister(card, CARD_REG_CONTROL, 1, 0), -1) << card;
  EXPECT_TRUE(Requests().empty());
}

TEST_F(FeatureHub, MaskedCardWriteChangesOnlyItsBitsOfItsRegister) {
  // The engine's image of card 2's signal configuration, written whole first.
  ASSERT_EQ(Hub().WriteCardRegister(2, CARD_REG_SIGNAL_CONFIG, 0x0F0F0F0F, 0), 0);
  // A neighbouring register with a known value; the last check shows that the masked writes left
  // it alone.
  ASSERT_EQ(Hub().WriteCardRegister(2, CARD_REG_GEAR_NUMERATOR, 2500, 0), 0);
  struct Step {
    int32_t value;
    uint32_t mask;
    uint32_t written;
  };
  // The result is (image & ~mask) | (value & mask), and each step starts from the one before.
  // 0x0F0F0F0F without 0x804 gives 0x0F0F070B. In the last step all value bits are set, but only
  // those under 0x30 get through.
  const Step steps[] = {
      {0, 0x804, 0x0F0F070B},                 // gear on: bits 2 and 11 cleared
      {0, 0x20020, 0x0F0D070B},               // handwheel channel 2: bits 5 and 17 cleared
      {static_cast<int32_t>(0xFFFFFFFF), 0x30, 0x0F0D073B},  // bits 4-5 set, nothing else
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << s.mask);
    Restart();
    ASSERT_EQ(Hub().WriteCardRegister(2, CARD_REG_SIGNAL_CONFIG, s.value, s.mask), 0);
    const auto requests = Requests();
    // A single request also means that the old content was not read from the card first; the
    // unmasked bits come from the engine's image.
    ASSERT_EQ(requests.size(), 1u) << "only this register: " << requests.Text();
    EXPECT_EQ(requests[0].device, kDeviceOfCard[2]);
    EXPECT_EQ(requests[0].address, static_cast<uint32_t>(CARD_REG_SIGNAL_CONFIG));
    EXPECT_EQ(requests[0].value, s.written) << std::hex << requests[0].value;
    // Looks at the register itself too, not just at the request that was sent.
    EXPECT_EQ(Sim().Card(static_cast<int>(kDeviceOfCard[2])).Register(CARD_REG_SIGNAL_CONFIG), s.written);
  }
  EXPECT_EQ(Sim().Card(static_cast<int>(kDeviceOfCard[2])).Register(CARD_REG_GEAR_NUMERATOR), 2500u);
}

TEST_F(FeatureHub, AxisWriteRewritesNoEarlierRegister) {
  const int axis = 6;  // card 2, channel 2
  // Sets a known starting image, whatever earlier tests left in this register.
  ASSERT_EQ(Hub().WriteAxisRegister(axis, AXIS_REG_MODE, 0x79300, 0), 0);
  struct Step {
    int offset;
    int32_t value;
    uint32_t mask;
    uint32_t written;
  };
  // Mode writes alternate with other registers, to show that the image outlasts them. From 0x79300
  // the first step clears bit 9, which is under the mask, and sets 0x12, giving 0x79112; the third
  // starts from that value and sets bit 9 again, giving 0x79312.
  const Step steps[] = {
      {AXIS_REG_MODE, 0x12, 0x61B, 0x79112},          // gear-on bits without the run bit
      {AXIS_REG_POSERR_LIMIT, 240000, 0, 240000},    // not the mode register again
      {AXIS_REG_MODE, 0x200, 0x201, 0x79312},         // from the engine's image, not a stale one
      {AXIS_REG_RANGE, 10, 0, 10},
      {AXIS_REG_MODE, 0x200000, 0x200000, 0x279312},  // position-error supervision on
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "offset " << s.offset << " mask 0x" << std::hex << s.mask);
    Restart();
    ASSERT_EQ(Hub().WriteAxisRegister(axis, s.offset, s.value, s.mask), 0);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u) << "only this register: " << requests.Text();
    EXPECT_EQ(requests[0].kind, kWriteKind);
    EXPECT_EQ(requests[0].device, DeviceOfAxis(axis));
    EXPECT_EQ(requests[0].address, AxisOffset(axis, s.offset));
    EXPECT_EQ(requests[0].value, s.written) << std::hex << requests[0].value;
  }
  Restart();
  // Axes out of range, then offsets that are negative, unaligned or no register of an axis. Offset
  // 128 matters most: added to axis 6's block it would land on the first address of axis 7.
  const std::pair<int, int> refused[] = {{0, AXIS_REG_MODE}, {17, AXIS_REG_MODE}, {-1, AXIS_REG_MODE},
                                         {axis, -4},         {axis, 2},           {axis, 57},
                                         {axis, 72},         {axis, 128},         {axis, CARD_REG_CONTROL}};
  for (const auto& [a, offset] : refused) {
    EXPECT_EQ(Hub().WriteAxisRegister(a, offset, 1, 0), -1) << "axis " << a << " offset " << offset;
  }
  EXPECT_TRUE(Requests().empty()) << Requests().Text();
}

// --- Handlers against the worker's pass -------------------------------------------------------------

TEST_F(FeatureHub, HandlersOnCallerThreadsRaceThePeriodicPassCleanly) {
  // Set after SetUp, whose ResetFakes clears it, and before any thread starts, because the flag is
  // a plain bool.
  fakesWriteThroughHub = true;
  constexpr int kRounds = 200;
  std::atomic<int> callersLeft{2};
  std::atomic<int> passes{0};
  std::thread worker([&] {
    // Goes on until both callers are done and at least ten passes have run, so there are passes
    // even if the callers finish first.
    while (callersLeft.load() > 0 || passes.load() < 10) {
      Hub().PeriodicUpdate();
      Hub().IsAxisServiceActive(2);
      // Each round of this loop makes two recorded homing calls, the pass and this cancel, and
      // three in-position calls: the pass, this cancel and the one below. The counts at the end
      // rest on this.
      Hub().CancelAxisServices(3);
      Hub().CancelInPosition(4);
      passes++;
    }
  });
  auto caller = [&](int axis) {
    for (int i = 0; i < kRounds; ++i) {
      // With unit 1.0 the limits reach the service as the same numbers, so the last round, i =
      // 199, leaves 299 and -299.
      Dispatch({SET_SOFTLIMIT_DATA, {axis}, {100.0 + i, -100.0 - i}});
      Dispatch({ENABLE_SOFTLIMIT, {axis, i % 2}});
      Dispatch({SET_HOME_MODE, {axis, i % 6}});
      Dispatch({ENABLE_HANDWHEEL, {axis, 10, i % 2}});
      Dispatch({SET_IM_DEADBAND, {axis}, {1.0 * i}});
      Dispatch({ENABLE_INPUT_MODE, {axis, 1}});
      Controller().IsAxisFree(2);
    }
    // Lowered only after the last round, so the worker keeps passing for as long as either caller
    // dispatches.
    callersLeft--;
  };
  // Axes 1 and 5 are on different cards and each has its own limits, so the last limits are
  // predictable. The handwheel service is shared by both callers.
  std::thread first(caller, 1);
  std::thread second(caller, 5);
  first.join();
  second.join();
  // The fakes' plain fields may be read without a lock only once all three threads have ended.
  worker.join();
  const int n = passes.load();
  // Each caller makes two soft-limit calls a round, 2 * 2 * 200 = 800 in all, plus one per pass. A
  // call lost to two threads pushing at once would make the count too small. The sums hold only
  // while this test's worker is the only one running passes.
  EXPECT_EQ(fakeSoftLimits.calls.size(), static_cast<size_t>(4 * kRounds + n));
  // Four service calls for each handwheel node, from two callers in 200 rounds: 1600. The periodic
  // passes add none.
  EXPECT_EQ(fakeHandwheel.calls.size(), static_cast<size_t>(2 * 4 * kRounds));
  EXPECT_EQ(fakeHoming.calls.size(), static_cast<size_t>(2 * kRounds + 2 * n));
  EXPECT_EQ(fakeInPosition.calls.size(), static_cast<size_t>(4 * kRounds + 3 * n));
  EXPECT_EQ(fakeLimits[1][0], 100 + kRounds - 1);
  EXPECT_EQ(fakeLimits[5][1], -100 - (kRounds - 1));
}

}  // namespace
