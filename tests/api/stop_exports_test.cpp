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
  for (int a : axes) {
    if (!s.empty()) s += ',';
    s += std::to_string(a);
  }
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

// --- What the stops do on the card ----------------------------------------------------------

kvtsim::AxisView Axis(int axis) { return Sim().Axis(axis); }

// Pulses per second of a speed count at a range.
double Pps(uint32_t count, uint32_t range) { return count * 1007.0 / (range == 0 ? 1 : range); }

bool AtRest(int axis) { return Axis(axis).SpeedPps() == 0.0; }

// Card time until every listed axis is at rest.
bool RunUntilAtRest(const std::vector<int>& axes) {
  return Sim().RunUntil(
      [&] {
        for (int a : axes) {
          if (!AtRest(a)) return false;
        }
        return true;
      },
      kLongest);
}

// Every axis of both cards in a profiled velocity move at its top speed.
void RunAllAxes() {
  for (int axis = 1; axis <= kAxes; ++axis) ASSERT_EQ(fast_vmove(axis, axis % 2 == 0 ? -1 : 1), 0) << axis;
  Sim().Advance(std::chrono::milliseconds(500));
  for (int axis = 1; axis <= kAxes; ++axis) ASSERT_EQ(Axis(axis).State(), kvtsim::Motion::Running) << axis;
}

bool Named(const std::vector<int>& axes, int axis) {
  for (int a : axes) {
    if (a == axis) return true;
  }
  return false;
}

// Each case in a fresh process with all eight axes running.
struct StopCase {
  const char* exportName;
  std::vector<int> axes;
};

const StopCase kSuddenStops[] = {
    {"SUDDEN_STOP", {3}},          {"SUDDEN_STOP", {8}},          {"SUDDEN_STOP2", {5, 2}},
    {"SUDDEN_STOP3", {8, 1, 6}},   {"SUDDEN_STOP4", {4, 7, 2, 5}}, {"SUDDEN_STOP4", {1, 2, 3, 4}},
};

const StopCase kDecelStops[] = {
    {"DECEL_STOP", {2}},          {"DECEL_STOP", {7}},           {"DECEL_STOP2", {1, 6}},
    {"DECEL_STOP3", {3, 8, 4}},   {"DECEL_STOP4", {5, 6, 7, 8}},
};

// The named axes stop on the call itself, their rest held; every other axis runs on.
TEST(AxisStops, SuddenStopsHaltExactlyTheNamedAxesAtOnce) {
  for (const StopCase& c : kSuddenStops) {
    const std::string what = std::string(c.exportName) + Text(c.axes);
    kvttest::RunForked([&] {
      kvttest::StartUp(kCards);
      RunAllAxes();
      const uint64_t callClock = Sim().NowClocks();
      ASSERT_EQ(ExportNamed(c.exportName).call(c.axes.data()), 0) << what;
      std::vector<int64_t> positions;
      for (int axis = 1; axis <= kAxes; ++axis) {
        positions.push_back(Axis(axis).PhysicalPosition());
        if (!Named(c.axes, axis)) continue;
        EXPECT_TRUE(AtRest(axis)) << what << ": axis " << axis << " still moves";
        const std::vector<kvtsim::StopRecord> stops = Axis(axis).Stops();
        ASSERT_FALSE(stops.empty()) << what << ": axis " << axis;
        EXPECT_EQ(stops.back().cause, kvtsim::StopCause::RunCleared) << what << ": axis " << axis;
        EXPECT_EQ(stops.back().clock, callClock) << what << ": axis " << axis;
        EXPECT_EQ(Axis(axis).State(), kvtsim::Motion::Holding) << what << ": axis " << axis;
      }
      Sim().Advance(std::chrono::milliseconds(100));
      for (int axis = 1; axis <= kAxes; ++axis) {
        const int64_t moved = Axis(axis).PhysicalPosition() - positions[axis - 1];
        if (Named(c.axes, axis)) {
          EXPECT_EQ(moved, 0) << what << ": stopped axis " << axis << " moved";
        } else {
          EXPECT_EQ(Axis(axis).State(), kvtsim::Motion::Running) << what << ": axis " << axis;
          EXPECT_NE(moved, 0) << what << ": axis " << axis << " was stopped too";
        }
      }
      EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
    });
  }
}

// The named axes ramp down from their top speed to a held stop; every other axis runs on.
TEST(AxisStops, DecelStopsRampTheNamedAxesDown) {
  for (const StopCase& c : kDecelStops) {
    const std::string what = std::string(c.exportName) + Text(c.axes);
    kvttest::RunForked([&] {
      kvttest::StartUp(kCards);
      RunAllAxes();
      const int probe = c.axes[0];
      const double topSpeed = Axis(probe).SpeedPps();
      Axis(probe).RecordProfile(kvtsim::kCardClocksPerSecond / 1000);
      const uint64_t callClock = Sim().NowClocks();
      ASSERT_EQ(ExportNamed(c.exportName).call(c.axes.data()), 0) << what;
      for (int axis : c.axes) {
        EXPECT_EQ(Axis(axis).State(), kvtsim::Motion::Decelerating) << what << ": axis " << axis;
      }
      ASSERT_TRUE(RunUntilAtRest(c.axes)) << what;
      for (int axis : c.axes) {
        const std::vector<kvtsim::StopRecord> stops = Axis(axis).Stops();
        ASSERT_FALSE(stops.empty()) << what << ": axis " << axis;
        EXPECT_EQ(stops.back().cause, kvtsim::StopCause::Decelerated) << what << ": axis " << axis;
        EXPECT_GT(stops.back().clock, callClock) << what << ": axis " << axis << " stopped at once";
        EXPECT_EQ(Axis(axis).State(), kvtsim::Motion::Holding) << what << ": axis " << axis;
      }
      // The speed only falls on the way down.
      const std::vector<kvtsim::ProfileSample> profile = Axis(probe).Profile();
      ASSERT_GT(profile.size(), 2u) << what;
      EXPECT_GT(profile.size(), 10u) << what << ": no ramp";
      EXPECT_LT(Pps(profile.back().speedCount, Axis(probe).CurrentMove().range), topSpeed / 2) << what;
      for (size_t i = 1; i < profile.size(); ++i) {
        EXPECT_LE(profile[i].speedCount, profile[i - 1].speedCount) << what << ": sample " << i;
      }
      for (int axis = 1; axis <= kAxes; ++axis) {
        if (!Named(c.axes, axis)) {
          EXPECT_EQ(Axis(axis).State(), kvtsim::Motion::Running) << what << ": axis " << axis;
        }
      }
    });
  }
}

// Stops of idle axes are accepted and carried out: the run bits of the mode register cleared.
KVT_FORK_TEST(AxisStops, IdleAxesAreAcceptedAndStopped) {
  kvttest::StartUp(kCards);
  for (const AxisExport& e : kAxisExports) {
    if (e.code == MOVE_PAUSE || e.code == MOVE_RESUME) continue;
    const std::vector<int> axes = {6, 1, 8, 3};
    const uint64_t mark = Sim().trace().Mark();
    EXPECT_EQ(e.call(axes.data()), 0) << e.name;
    const kvtsim::TraceList modeWrites = kvttest::CallerWritesSince(mark).Register(AXIS_REG_MODE);
    ASSERT_EQ(modeWrites.size(), static_cast<size_t>(e.axes)) << e.name << "\n" << modeWrites.Text();
    for (int i = 0; i < e.axes; ++i) {
      const kvtsim::TraceRecord& w = modeWrites[i];
      EXPECT_EQ(static_cast<int>(w.device), (axes[i] - 1) / 4 + 1) << e.name << " axis " << axes[i];
      EXPECT_EQ(w.Channel(), (axes[i] - 1) % 4 + 1) << e.name << " axis " << axes[i];
      EXPECT_EQ(w.value & AXIS_MODE_RUN, 0u) << e.name << " axis " << axes[i];
    }
  }
}

struct PauseCase {
  const char* what;
  int axis;
  bool fast;
  double distance;
};

// A paused move holds its rest and the axis is marked paused; the resume runs the rest, so the
// move ends exactly at its target. A fast move ramps down into the pause, a constant one stops.
TEST(AxisPauseResume, PauseAndResumeReachTheExactTarget) {
  const PauseCase cases[] = {
      {"fast move", 1, true, 30000},
      {"fast move backwards on card 2", 6, true, -25000},
      {"constant-speed move", 2, false, 3000},
      {"constant-speed move backwards", 7, false, -2500},
  };
  for (const PauseCase& c : cases) {
    kvttest::RunForked([&] {
      kvttest::StartUp(kCards);
      const int ch = c.axis;
      ASSERT_EQ(c.fast ? fast_pmove(ch, c.distance) : con_pmove(ch, c.distance), 0) << c.what;
      Sim().Advance(std::chrono::milliseconds(300));
      ASSERT_FALSE(AtRest(ch)) << c.what;
      ASSERT_EQ(move_pause(ch), 0) << c.what;
      int status = 0;
      Controller().GetStatusWord(ch, &status);
      EXPECT_NE(static_cast<uint32_t>(status) & BitOf(STATE_PAUSED), 0u) << c.what;
      if (c.fast) {
        EXPECT_EQ(Axis(ch).State(), kvtsim::Motion::Decelerating) << c.what;
        // Still ramping down: not yet at rest, so nothing is resumed.
        const uint64_t mark = Sim().trace().Mark();
        EXPECT_EQ(move_resume(ch), 0) << c.what;
        EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << c.what;
        ASSERT_TRUE(RunUntilAtRest({ch})) << c.what;
      }
      EXPECT_EQ(Axis(ch).State(), kvtsim::Motion::Holding) << c.what;
      const int64_t held = Axis(ch).PhysicalPosition();
      EXPECT_NE(held, static_cast<int64_t>(c.distance)) << c.what << ": paused too late to test";
      Sim().Advance(std::chrono::milliseconds(200));
      EXPECT_EQ(Axis(ch).PhysicalPosition(), held) << c.what << ": a paused axis moved";
      ASSERT_EQ(move_resume(ch), 0) << c.what;
      Controller().GetStatusWord(ch, &status);
      EXPECT_EQ(static_cast<uint32_t>(status) & BitOf(STATE_PAUSED), 0u) << c.what;
      EXPECT_TRUE(Axis(ch).CurrentMove().resumed) << c.what;
      ASSERT_TRUE(RunUntilAtRest({ch})) << c.what;
      EXPECT_EQ(Axis(ch).PhysicalPosition(), static_cast<int64_t>(c.distance)) << c.what;
      EXPECT_EQ(Axis(ch).PulsesEmitted().total, static_cast<uint64_t>(c.distance < 0 ? -c.distance : c.distance))
          << c.what;
      EXPECT_EQ(Axis(ch).State(), kvtsim::Motion::Idle) << c.what;
      // A second resume finds nothing paused.
      const uint64_t mark = Sim().trace().Mark();
      EXPECT_EQ(move_resume(ch), 0) << c.what;
      EXPECT_TRUE(kvttest::CallerWritesSince(mark).empty()) << c.what;
    });
  }
}

}  // namespace
