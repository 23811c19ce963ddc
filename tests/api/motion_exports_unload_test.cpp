// Unloading the library while its axes move: the application object's exit stops every axis
// outside a list, so the card stands still once dlclose has returned. The library is opened by
// path (the test does not link it), under the virtual clock.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "KVT6430.h"
#include "error_file.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"

namespace {

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

template <class F>
F Export(void* library, const char* name) {
  auto f = reinterpret_cast<F>(dlsym(library, name));
  if (f == nullptr) ADD_FAILURE() << "no export " << name;
  return f;
}

constexpr uint32_t kGetDriverVersion = 0;

// Starts a continuous move on axis 1 and a long point move on axis 3, then closes the library.
// The trace mark of the moment dlclose was called.
uint64_t MoveThenUnload() {
  void* library = dlopen(KVT6430_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  if (library == nullptr) return 0;
  EXPECT_EQ(Export<decltype(&::auto_set)>(library, "auto_set")(), 4);
  EXPECT_EQ(Export<decltype(&::init_board)>(library, "init_board")(), 1);
  EXPECT_EQ(Export<decltype(&::con_vmove)>(library, "con_vmove")(1, 1), 0);
  EXPECT_EQ(Export<decltype(&::fast_pmove)>(library, "fast_pmove")(3, -1000000), 0);
  Sim().Advance(std::chrono::milliseconds(200));
  EXPECT_NE(Sim().Axis(1).State(), kvtsim::Motion::Idle);
  EXPECT_NE(Sim().Axis(3).State(), kvtsim::Motion::Idle);
  const uint64_t mark = Sim().trace().Mark();
  EXPECT_EQ(dlclose(library), 0) << dlerror();
  return mark;
}

// The exit's stop of every axis passes its entry check (a driver-version request each) while the
// axes move, and none is refused.
KVT_FORK_TEST(MotionUnload, UnloadWithMovesRunningStopsEveryAxis) {
  const uint64_t mark = MoveThenUnload();
  void* still = dlopen(KVT6430_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr) << "the library stays mapped";
  const kvtsim::TraceList sent = Sim().trace().Since(mark).Thread(kvtsim::ThreadTag::Caller);
  EXPECT_EQ(sent.Kind(kGetDriverVersion).size(), 4u) << sent.Text();
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

// A sudden stop halts an axis at once, holding the rest of its move. Waits for the command
// engine's sudden stop: until the engine carries SUDDEN_STOP out, the exit's stops reach it and
// leave the card running.
bool Halted(int axis) {
  const kvtsim::Motion state = Sim().Axis(axis).State();
  return state == kvtsim::Motion::Holding || state == kvtsim::Motion::Idle;
}

KVT_FORK_TEST(MotionUnload, UnloadWithMovesRunningLeavesTheCardStill) {
  MoveThenUnload();
  const int64_t at1 = Sim().Axis(1).PhysicalPosition();
  const int64_t at3 = Sim().Axis(3).PhysicalPosition();
  Sim().Advance(std::chrono::seconds(1));
  EXPECT_TRUE(Halted(1));
  EXPECT_TRUE(Halted(3));
  EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), at1);
  EXPECT_EQ(Sim().Axis(3).PhysicalPosition(), at3);
}

}  // namespace
