// CPU share of a demonstration program idle in real time (offscreen Qt, one simulated card in
// real time), against the library and the card alone without a window, measured in turns in the
// same run. Each runs in its own process; its CPU is the sum of its threads' run time.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr double kDefaultWindowSeconds = 2.0;  // measured per process and turn
constexpr double kSettleSeconds = 0.5;         // after start-up, before measuring
constexpr int kTurns = 2;

bool theFailed = false;  // a program did not run or end cleanly: the run fails

double WindowSeconds() {
  const char* s = std::getenv("KVT_IDLE_SECONDS");
  return s ? std::atof(s) : kDefaultWindowSeconds;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Nanoseconds on a CPU of all the process's threads.
uint64_t ProcessRunNs(pid_t pid) {
  uint64_t sum = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream in(ReadAll(task.path().string() + "/schedstat"));
    uint64_t ns = 0;
    if (in >> ns) sum += ns;
  }
  return sum;
}

bool Catches(pid_t pid, int signal) {
  std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
  }
  return false;
}

struct Program {
  const char* name;
  std::string path;
  std::vector<std::string> args;
};

// Starts the program in a fresh directory; waits until it takes SIGTERM and has settled; runs
// the window; returns its CPU share of one core in percent (negative when it failed).
double MeasureIdle(const Program& p, double window) {
  char pattern[] = "/tmp/kvt_idle_XXXXXX";
  if (!mkdtemp(pattern)) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("KVT6430_SIM=", 0) != 0 && s.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(s);
  }
  env.push_back("KVT6430_SIM=cards=1;sensors=demo");
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {p.path};
  args.insert(args.end(), p.args.begin(), p.args.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, pattern);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // Qt's offscreen notes
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, p.path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  for (int i = 0; i < 10000 && !Catches(pid, SIGTERM); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
  const uint64_t from = ProcessRunNs(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(window));
  const uint64_t to = ProcessRunNs(pid);
  const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(pattern);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return 100.0 * static_cast<double>(to - from) * 1e-9 / real;
}

// Every program against the baseline, in turns: counters in percent of one core.
void BM_DemoIdle(benchmark::State& state) {
  const std::vector<Program> programs = {
      {"baseline", KVT_IDLE_BASELINE, {}},
#define KVT_IDLE_PROGRAM(name, path) {name, path, {}}, {name "_panel", path, {"--sim-panel"}},
      KVT_IDLE_PROGRAMS
#undef KVT_IDLE_PROGRAM
  };
  const double window = WindowSeconds();
  std::vector<double> sum(programs.size(), 0.0);
  for (auto _ : state) {
    for (int turn = 0; turn < kTurns; ++turn) {
      for (size_t i = 0; i < programs.size(); ++i) {
        const double share = MeasureIdle(programs[i], window);
        if (share < 0) {
          theFailed = true;
          state.SkipWithError((std::string(programs[i].name) + " did not run or end cleanly").c_str());
          return;
        }
        sum[i] += share;
      }
    }
  }
  const double turns = static_cast<double>(kTurns * state.iterations());
  for (size_t i = 0; i < programs.size(); ++i) {
    state.counters[std::string(programs[i].name) + "_pct"] = sum[i] / turns;
    if (i > 0) state.counters[std::string(programs[i].name) + "_adds_pct"] = (sum[i] - sum[0]) / turns;
  }
}
BENCHMARK(BM_DemoIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return theFailed ? 1 : 0;
}
