// The clean end: SIGTERM and Ctrl+C quit the event loop so the library unloads. In-process, a
// moving axis is stopped by the unload; each real program on the simulated card, ended by each
// signal, writes its trace and error record and sends the stops on its way out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "KVT6430.h"
#include "clean_end.h"
#include "kvtsim/simulator.h"
#include "support/forked_test.h"
#include "support/scripted_ui.h"

extern char** environ;

namespace {

using kvttest::ReadFile;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

constexpr auto kProgramLimit = std::chrono::seconds(120);  // real time, sanitizer builds included

// Runs after the library's end (registered before its start-up): what the card holds then.
void WriteEndState() {
  std::ofstream out("end_state.txt");
  const kvtsim::AxisView axis = Sim().Axis(1);
  const auto stops = axis.Stops();
  const kvtsim::Motion state = axis.State();
  const bool atRest = state == kvtsim::Motion::Idle || state == kvtsim::Motion::Holding;
  out << "at rest=" << (atRest && axis.SpeedPps() == 0) << " stops=" << stops.size()
      << " cause=" << (stops.empty() ? -1 : static_cast<int>(stops.back().cause)) << "\n";
}

struct SignalRow {
  int signal;
  const char* name;
};
constexpr SignalRow kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};

TEST(CleanEnd, AMovingAxisIsStoppedByTheUnloadAfterEachSignal) {
  for (const SignalRow& row : kSignals) {
    SCOPED_TRACE(row.name);
    const std::string dir = kvttest::RunForked([&row] {
      QApplication& app = kvttest::QtApp();
      new demo::CCleanEnd(&app);
      std::atexit(WriteEndState);
      ASSERT_EQ(auto_set(), 4);
      ASSERT_EQ(init_board(), 1);
      ASSERT_EQ(set_conspeed(1, 2000), 0);
      ASSERT_EQ(con_pmove(1, 10000000), 0);
      ASSERT_TRUE(Sim().RunUntil([] { return Sim().Axis(1).PhysicalPosition() > 0; }, std::chrono::seconds(30)));
      QTimer::singleShot(0, [&row] { kill(getpid(), row.signal); });
      EXPECT_EQ(app.exec(), 0);
      EXPECT_EQ(demo::CCleanEnd::EndSignal(), row.signal);
      EXPECT_NE(Sim().Axis(1).State(), kvtsim::Motion::Idle) << "still moving until the library unloads";
    });
    // Stopped at once by the mode register (run bit cleared), the rest of the move held.
    EXPECT_EQ(ReadFile(dir + "/end_state.txt"),
              "at rest=1 stops=1 cause=" + std::to_string(static_cast<int>(kvtsim::StopCause::RunCleared)) + "\n");
  }
}

// Parvix7 in a directory of its own, offscreen, with the given simulated card.
struct ProgramRun {
  pid_t pid = -1;
  std::string dir;
};

// Every demonstration program this tree builds (Parvix7 first).
std::vector<std::string> DemoPrograms() {
  std::vector<std::string> programs;
  std::istringstream in(std::getenv("KVT_DEMO_PROGRAMS") ? std::getenv("KVT_DEMO_PROGRAMS") : "");
  for (std::string path; std::getline(in, path, ':');) {
    if (!path.empty()) programs.push_back(path);
  }
  return programs;
}

ProgramRun StartProgram(const std::string& exe, const std::string& sim) {
  ProgramRun run;
  run.dir = kvttest::MakeScratchDirectory();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("KVT6430_SIM=", 0) != 0) env.push_back(s);
  }
  env.push_back("KVT6430_SIM=" + sim + ";trace=" + run.dir + "/trace.txt");
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = exe;
  std::string flag = "--sim-panel";
  char* argv[] = {program.data(), flag.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, run.dir.c_str());
  if (posix_spawn(&run.pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    ADD_FAILURE() << "cannot start " << exe;
    run.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The program catches the signal: its handler is installed (SigCgt in /proc).
bool WaitUntilCatching(pid_t pid, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + kProgramLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      if ((mask >> (signal - 1)) & 1u) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The exit status, or -1 when it did not end in time (then it is killed).
int WaitForEnd(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kProgramLimit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

std::vector<std::string> CallerLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" caller ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The library's end on the card: each axis stopped through its mode register, the FIFO
// cleared, and last the card's interrupt line switched off.
void ExpectTheEndSequence(const std::string& trace) {
  const std::vector<std::string> lines = CallerLines(trace);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_NE(lines.back().find("W dev1 +0x200 CONTROL 0x00000000"), std::string::npos) << lines.back();
  size_t clear = lines.size();
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].find("CLEAR_FIFO") != std::string::npos) {
      clear = i;
      break;
    }
  }
  ASSERT_LT(clear, lines.size()) << "no FIFO clear at the end";
  for (int ch = 1; ch <= 4; ++ch) {
    const std::string stop = "W dev1 +0x38 ch" + std::to_string(ch) + " MODE";
    bool found = false;
    for (size_t i = clear >= 16 ? clear - 16 : 0; i < clear; ++i) found = found || lines[i].find(stop) != std::string::npos;
    EXPECT_TRUE(found) << "no stop of channel " << ch << " before the FIFO clear";
  }
}

// The signal sent once the program catches it; the program then exits normally, with 0.
// Fatal failures stop only this helper: call it in ASSERT_NO_FATAL_FAILURE.
void SignalToANormalExit(const ProgramRun& run, int signal) {
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(WaitUntilCatching(run.pid, signal));
  ASSERT_EQ(kill(run.pid, signal), 0);
  const int status = WaitForEnd(run.pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// One program ended by one signal: a normal exit, the trace written, the end sent to the card.
void ExpectACleanEnd(const std::string& exe, int signal) {
  ProgramRun run = StartProgram(exe, "cards=1;sensors=demo");
  ASSERT_NO_FATAL_FAILURE(SignalToANormalExit(run, signal));
  const std::string trace = ReadFile(run.dir + "/trace.txt");
  ASSERT_FALSE(trace.empty()) << "no trace written in " << run.dir;
  ExpectTheEndSequence(trace);
}

TEST(CleanEnd, EachRealProgramEndsCleanlyOnEachSignal) {
  const std::vector<std::string> programs = DemoPrograms();
  ASSERT_FALSE(programs.empty()) << "KVT_DEMO_PROGRAMS is not set";
  for (const std::string& exe : programs) {
    for (const SignalRow& row : kSignals) {
      SCOPED_TRACE(exe + " " + row.name);
      ExpectACleanEnd(exe, row.signal);
    }
  }
}

TEST(CleanEnd, ASignalEndsAStartUpMessageAndTheProgram) {
  // Card type 1: init_board refuses it and the program waits in its message box. The stops at
  // the end are refused (error 9, no start-up) and recorded in the error file.
  const char* parvix7 = std::getenv("KVT_PARVIX7");
  ASSERT_NE(parvix7, nullptr) << "KVT_PARVIX7 is not set";
  ProgramRun run = StartProgram(parvix7, "cards=1;cardver=0x01010000");
  ASSERT_NO_FATAL_FAILURE(SignalToANormalExit(run, SIGTERM));
  EXPECT_FALSE(ReadFile(run.dir + "/trace.txt").empty());
  const std::string record = ReadFile(run.dir + "/KVT6430ErrRecord.txt");
  EXPECT_NE(record.find("0x      13"), std::string::npos) << record;
}

KVT_FORK_TEST(CleanEnd, ASignalIgnoredAtStartStaysIgnored) {
  std::signal(SIGINT, SIG_IGN);  // as a shell starts a background job
  QApplication& app = kvttest::QtApp();
  new demo::CCleanEnd(&app);
  QTimer::singleShot(0, [] {
    kill(getpid(), SIGINT);
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(demo::CCleanEnd::EndSignal(), SIGTERM);
  std::signal(SIGINT, SIG_DFL);
}

TEST(CleanEnd, ASecondSignalWhileTheEndRunsEndsAtOnce) {
  const std::string dir = kvttest::MakeScratchDirectory();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QApplication& app = kvttest::QtApp();
    new demo::CCleanEnd(&app);
    kill(getpid(), SIGTERM);
    // Taken (a sanitizer's runtime may hold it back a little), and still waiting for the loop.
    for (int i = 0; i < 100000 && demo::CCleanEnd::EndSignal() == 0; ++i) usleep(100);
    if (demo::CCleanEnd::EndSignal() != SIGTERM) _exit(2);
    kill(getpid(), SIGTERM);
    for (int i = 0; i < 100000; ++i) usleep(100);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
