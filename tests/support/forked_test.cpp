// Forked-test fixture: child process, scratch directory, failure reporting through the exit code.
#include "support/forked_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kvttest {

namespace {

// Counts the failures raised in the child itself; the parent's earlier failures do not count.
class CFailureCounter : public ::testing::EmptyTestEventListener {
 public:
  // failed() is true for fatal and non-fatal failures alike, so an EXPECT that lets the body
  // continue still counts.
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) ++failures;
  }
  int failures = 0;
};

}  // namespace

std::string MakeScratchDirectory() {
  // An unset and an empty variable both fall back to the system's temporary directory. An error in
  // creating the base is not reported on its own; mkdtemp then fails and raises the test failure.
  const char* root = std::getenv("KVT_TEST_SCRATCH");
  std::filesystem::path base = root && *root ? root : std::filesystem::temp_directory_path();
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  std::string pattern = (base / "kvt-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot make a scratch directory under " << base;
    return {};
  }
  return pattern;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string RunForked(const std::function<void()>& body, const ForkOptions& options) {
  const std::string dir = MakeScratchDirectory();
  if (dir.empty()) return dir;
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    return dir;
  }
  if (child == 0) {
    // Must come before the configuration file is written and the body runs, since both use
    // relative paths.
    if (chdir(dir.c_str()) != 0) _exit(3);
    if (!options.configFile.empty()) WriteFile("KVT6430CFG.txt", options.configFile);
    auto* counter = new CFailureCounter;  // owned by the listener list
    ::testing::UnitTest::GetInstance()->listeners().Append(counter);
    body();
    const bool failed = counter->failures > 0;
    std::fflush(nullptr);
    // exit, not _exit: the library's unload runs as it would in a program.
    std::exit(failed ? 1 : 0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  for (;;) {
    // WNOHANG returns 0 while the child runs, which lets the loop watch the deadline; an
    // interrupted call is simply tried again.
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) break;
    if (r < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid failed";
      return dir;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // This wait blocks, but briefly after SIGKILL, and it reaps the child so that no zombie is
      // left.
      waitpid(child, &status, 0);
      ADD_FAILURE() << "forked test body did not finish within " << options.timeoutSeconds << " s";
      return dir;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "forked test body died of signal " << WTERMSIG(status);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "forked test body failed (exit code " << WEXITSTATUS(status) << ")";
  }
  // The directory is returned after a failed body too, so the caller can still read the files it
  // left.
  return dir;
}

}  // namespace kvttest
