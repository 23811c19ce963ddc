// The axis stops, pause and resume end to end on two simulated cards under the virtual clock:
// their refusals as one table, what each stop halts (exactly the axes it names, at once or
// ramped down), and pause and resume reaching the exact target. Each test in a fresh process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/error_record.h"
#include "card/register_map.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "stop_list_support.h"
#include "support/forked_test.h"

namespace {

using kvttest::Sim;

constexpr int kCards = 2;
constexpr int kAxes = kCards * kvttest::kAxesPerCard;
constexpr uint32_t kGetDriverVersion = 0;
constexpr auto kLongest = std::chrono::seconds(120);

CCardController& Controller() { return theCardSystem.Controller(); }

// One of the ten axis exports, called with the first `axes` entries of its argument array.
struct AxisExport {
  const char* name;  // also the command name its errors are filed under
  uint32_t code;
  int axes;
  int (*call)(const int* a);
};

const AxisExport kAxisExports[] = {
    {"SUDDEN_STOP", SUDDEN_STOP, 1, [](const int* a) { return sudden_stop(a[0]); }},
    {"SUDDEN_STOP2", SUDDEN_STOP2, 2, [](const int* a) { return sudden_stop2(a[0], a[1]); }},
    {"SUDDEN_STOP3", SUDDEN_STOP3, 3, [](const int* a) { return sudden_stop3(a[0], a[1], a[2]); }},
    {"SUDDEN_STOP4", SUDDEN_STOP4, 4, [](const int* a) { return sudden_stop4(a[0], a[1], a[2], a[3]); }},
    {"DECEL_STOP", DECEL_STOP, 1, [](const int* a) { return decel_stop(a[0]); }},
    {"DECEL_STOP2", DECEL_STOP2, 2, [](const int* a) { return decel_stop2(a[0], a[1]); }},
    {"DECEL_STOP3", DECEL_STOP3, 3, [](const int* a) { return decel_stop3(a[0], a[1], a[2]); }},
    {"DECEL_STOP4", DECEL_STOP4, 4, [](const int* a) { return decel_stop4(a[0], a[1], a[2], a[3]); }},
    {"MOVE_PAUSE", MOVE_PAUSE, 1, [](const int* a) { return move_pause(a[0]); }},
    {"MOVE_RESUME", MOVE_RESUME, 1, [](const int* a) { return move_resume(a[0]); }},
};

const AxisExport& ExportNamed(const std::string& name) {
  for (const AxisExport& e : kAxisExports) {
    if (name == e.name) return e;
  }
  ADD_FAILURE() << "no export " << name;
  return kAxisExports[0];
}

std::string Text(const std::vector<int>& axes) {
  std::string s;
  for (int a : axes) s += (s.empty() ? "" : ",") + std::to_string(a);
  return "(" + s + ")";
}

// A refusal: the export with these axes returns -1, records this error under its own code with
// these parameters, and writes nothing to the card.
struct Refusal {
  const AxisExport* e;
  std::vector<int> axes;
  int32_t error;
  std::array<int32_t, 4> params;
  std::string what;
  int records = 1;  // errors recorded in all (a failed driver request records its own first)
};

void ExpectRefused(const Refusal& r) {
  const std::string context = std::string(r.e->name) + Text(r.axes) + ": " + r.what;
  kvttest::ForgetErrors();
  kvttest::FillTemplateParams();
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(r.e->call(r.axes.data()), -1) << context;
  const kvttest::RecordedError recorded = kvttest::ErrorsSinceForget();
  EXPECT_EQ(recorded.count, r.records) << context;
  EXPECT_EQ(recorded.code, static_cast<uint32_t>(r.error)) << context;
  EXPECT_EQ(recorded.params, r.params) << context;
  EXPECT_EQ(recorded.command, r.e->name) << context;
  const kvtsim::TraceList writes = kvttest::CallerWritesSince(mark);
  EXPECT_TRUE(writes.empty()) << context << "\n" << writes.Text();
}

std::array<int32_t, 4> WithFirst(int32_t p1) {
  std::array<int32_t, 4> p = kvttest::kTemplateParams;
  p[0] = p1;
  return p;
}

KVT_FORK_TEST(AxisStopRefusals, BeforeInitBoardEveryExportRecordsError9) {
  kvttest::Load();
  ASSERT_EQ(auto_set(), kAxes);
  const int axes[] = {1, 2, 3, 4};
  for (const AxisExport& e : kAxisExports) {
    ExpectRefused({&e, std::vector<int>(axes, axes + e.axes), ERR_NOT_READY, kvttest::kTemplateParams, "not ready"});
  }
}

// Axes 2 and 7 belong to a running list (7 can never be a list axis; its mode bit alone
// decides). Axis 5 runs a velocity move that no refused call may stop.
KVT_FORK_TEST(AxisStopRefusals, EveryRefusalAsOneTable) {
  kvttest::StartUp(kCards);
  ASSERT_EQ(con_vmove(5, 1), 0);
  Controller().SetModeBit(2, MODE_LIST, 1);
  Controller().SetModeBit(7, MODE_LIST, 1);
  std::vector<Refusal> refusals;
  for (const AxisExport& e : kAxisExports) {
    const int n = e.axes;
    std::vector<int> free = {5, 6, 8, 1};
    free.resize(n);
    std::vector<int> last = free;
    last[n - 1] = 0;
    refusals.push_back({&e, last, ERR_AXIS, kvttest::kTemplateParams, "axis 0"});
    last[n - 1] = -3;
    refusals.push_back({&e, last, ERR_AXIS, kvttest::kTemplateParams, "negative axis"});
    std::vector<int> first = free;
    first[0] = kAxes + 1;
    refusals.push_back({&e, first, ERR_AXIS, kvttest::kTemplateParams, "axis above the axes found"});
    if (n > 1) {
      std::vector<int> twice = free;
      twice[n - 1] = twice[0];
      refusals.push_back({&e, twice, ERR_AXIS_TWICE, kvttest::kTemplateParams, "axis twice"});
    }
    // A list axis anywhere refuses the whole call; only the one-axis functions name it.
    for (const int listAxis : {2, 7}) {
      std::vector<int> withList = free;
      withList[n - 1] = listAxis;
      refusals.push_back({&e, withList, ERR_AXIS, n == 1 ? WithFirst(listAxis) : kvttest::kTemplateParams,
                          "list axis last"});
    }
    if (n > 1) {
      std::vector<int> withList = free;
      withList[0] = 2;
      refusals.push_back({&e, withList, ERR_AXIS, kvttest::kTemplateParams, "list axis first"});
    }
  }
  for (const Refusal& r : refusals) ExpectRefused(r);
  // The versions are checked on every call.
  for (const AxisExport& e : kAxisExports) {
    Sim().FailRequests({.kind = kGetDriverVersion}, 1);
    const std::vector<int> axes = {1, 3, 4, 6};
    ExpectRefused({&e, std::vector<int>(axes.begin(), axes.begin() + e.axes), ERR_DRIVER_VERSION,
                   kvttest::kTemplateParams, "driver does not answer", 2});
  }
  EXPECT_NE(Sim().Axis(5).State(), kvtsim::Motion::Idle) << "a refused call stopped axis 5";
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

// Pause and resume that find nothing to do return 0, record nothing and write nothing.
KVT_FORK_TEST(AxisPauseResume, NothingToDoIsAcceptedWithoutAWrite) {
  kvttest::StartUp(kCards);
  ASSERT_EQ(con_vmove(3, 1), 0);
  ASSERT_EQ(con_vmove(4, -1), 0);
  Controller().SetModeBit(4, MODE_HOMING, 1);  // as a homing move marks its axis
  struct Case {
    const char* what;
    const char* exportName;
    int axis;
  } cases[] = {
      {"pause of an idle axis", "MOVE_PAUSE", 1},
      {"pause of an axis in a homing move", "MOVE_PAUSE", 4},
      {"resume of an idle axis that is not paused", "MOVE_RESUME", 1},
      {"resume of a moving axis", "MOVE_RESUME", 3},
      {"resume of a moving homing axis", "MOVE_RESUME", 4},
  };
  kvttest::ForgetErrors();
  for (const Case& c : cases) {
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(ExportNamed(c.exportName).call(&c.axis), 0) << c.what;
    EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << c.what;
  }
  EXPECT_EQ(kvttest::ErrorsSinceForget().count, 0);
  Sim().Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(Sim().Axis(3).State(), kvtsim::Motion::Running);
  EXPECT_EQ(Sim().Axis(4).State(), kvtsim::Motion::Running);
}

}  // namespace
