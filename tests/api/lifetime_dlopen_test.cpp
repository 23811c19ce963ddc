// The library's load and unload as a program that opens and closes it sees them: the device
// opened and closed, the worker thread ended, the card FIFOs switched off, error 9 for each
// axis's stop after auto_set only, and the same again on a second load in one process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "KVT6430.h"
#include "error_file.h"
#include "process_threads.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"
#include "kvtsim/simulator.h"
#include "platform/handle_table.h"
#include "support/forked_test.h"

namespace {

constexpr uint32_t kControlOffset = 512;
constexpr uint32_t kFifoRunBits = 0x3;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

using kvttest::ThreadsBeforeStart;
using kvttest::ThreadsOfProcess;
using kvttest::ThreadsOnceEnded;

// The library opened by path, with the start-up exports looked up by name.
class LoadedLibrary {
 public:
  LoadedLibrary() : handle_(dlopen(KVT6430_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      ADD_FAILURE() << dlerror();
      return;
    }
    autoSet = Find<decltype(&::auto_set)>("auto_set");
    initBoard = Find<decltype(&::init_board)>("init_board");
  }
  ~LoadedLibrary() { Close(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr && autoSet != nullptr && initBoard != nullptr; }
  void Close() {
    if (handle_ != nullptr) {
      EXPECT_EQ(dlclose(handle_), 0) << dlerror();
    }
    handle_ = nullptr;
  }
  static bool StillMapped() {
    void* h = dlopen(KVT6430_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
  }

  decltype(&::auto_set) autoSet = nullptr;
  decltype(&::init_board) initBoard = nullptr;

 private:
  template <class F>
  F Find(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(handle_, name));
    if (f == nullptr) ADD_FAILURE() << "no export " << name;
    return f;
  }
  void* handle_;
};

bool FifoRunBitsOn() { return (Sim().Card(1).Register(kControlOffset) & kFifoRunBits) == kFifoRunBits; }

KVT_FORK_TEST(Lifetime, LoadAndUnloadWithoutStartUp) {
  const size_t handles = platform::LiveHandleCount();
  const int threads = ThreadsBeforeStart();
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    EXPECT_EQ(platform::LiveHandleCount(), handles + 1) << "the load opens the device";
  }
  EXPECT_FALSE(LoadedLibrary::StillMapped());
  EXPECT_EQ(platform::LiveHandleCount(), handles) << "the unload closes the device";
  EXPECT_EQ(ThreadsOnceEnded(threads), threads);
  EXPECT_TRUE(kvttest::ReadErrorFile().empty());
}

// After auto_set only, every axis's sudden_stop is refused with error 9, and no thread is waited for.
KVT_FORK_TEST(Lifetime, UnloadAfterAutoSetOnly) {
  const size_t handles = platform::LiveHandleCount();
  const int threads = ThreadsBeforeStart();
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    ASSERT_EQ(library.autoSet(), 4);
    EXPECT_TRUE(kvttest::ReadErrorFile().empty());
  }
  EXPECT_FALSE(LoadedLibrary::StillMapped());
  const std::vector<kvttest::FileErrorLine> lines = kvttest::ReadErrorFile();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].code, uint32_t{ERR_NOT_READY});
  EXPECT_EQ(lines[0].command, "SUDDEN_STOP");
  EXPECT_EQ(platform::LiveHandleCount(), handles);
  EXPECT_EQ(ThreadsOnceEnded(threads), threads);
}

KVT_FORK_TEST(Lifetime, UnloadAfterInitBoardEndsTheWorkerAndTheCardFifo) {
  const size_t handles = platform::LiveHandleCount();
  const int threads = ThreadsBeforeStart();
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    ASSERT_EQ(library.autoSet(), 4);
    ASSERT_EQ(library.initBoard(), 1);
    // Under the real clock the simulator's runner signals the card's interrupts in real time.
    ASSERT_TRUE(kvtsim::Simulator::Instance().RunnerRunning());
    EXPECT_EQ(ThreadsOfProcess(), threads + 2) << "the worker thread runs";
    EXPECT_TRUE(FifoRunBitsOn());
  }
  EXPECT_FALSE(LoadedLibrary::StillMapped());
  EXPECT_EQ(ThreadsOnceEnded(threads), threads) << "a thread was left behind";
  EXPECT_EQ(platform::LiveHandleCount(), handles) << "a handle was left open";
  EXPECT_FALSE(FifoRunBitsOn());
  EXPECT_TRUE(kvttest::ReadErrorFile().empty()) << "the unload's stops were refused";
}

KVT_FORK_TEST(Lifetime, TwoLoadsInOneProcessLeaveNothingBehind) {
  const size_t handles = platform::LiveHandleCount();
  const int threads = ThreadsBeforeStart();
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    {
      LoadedLibrary library;
      ASSERT_TRUE(library.Loaded());
      // Each load starts afresh: its start-up runs again.
      ASSERT_EQ(library.autoSet(), 4);
      ASSERT_EQ(library.initBoard(), 1);
      ASSERT_TRUE(kvtsim::Simulator::Instance().RunnerRunning());
      EXPECT_EQ(ThreadsOfProcess(), threads + 2) << "the worker and the simulator's runner";
    }
    EXPECT_FALSE(LoadedLibrary::StillMapped());
    EXPECT_EQ(ThreadsOnceEnded(threads), threads);
    EXPECT_EQ(platform::LiveHandleCount(), handles);
    EXPECT_FALSE(FifoRunBitsOn());
  }
}

}  // namespace
