// Clean end on SIGINT and SIGTERM through a self-pipe.
#include "clean_end.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace demo {
namespace {

constexpr int kAskAgainMs = 10;

// Lock-free atomics, so the handler may touch them. The pipe is made once and never closed: a
// signal that comes after the notifier is gone (during the library's unload) still finds it.
constinit std::atomic<int> theWakeRead{-1};
constinit std::atomic<int> theWakeWrite{-1};
constinit std::atomic<int> theEndSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnEndSignal(int sig) {
  int expected = 0;
  if (!theEndSignal.compare_exchange_strong(expected, sig, std::memory_order_relaxed)) {
    // Asked again while the end runs: the default action now.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  const int saved = errno;
  const char byte = 1;
  const int fd = theWakeWrite.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

bool MakeWakePipe() {
  if (theWakeRead.load() >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  theWakeRead.store(fds[0]);
  theWakeWrite.store(fds[1]);
  return true;
}

}  // namespace

CCleanEnd::CCleanEnd(QObject* parent) : QObject(parent) {
  if (!MakeWakePipe()) {
    std::perror("clean end: pipe");
    return;
  }
  notifier_ = new QSocketNotifier(theWakeRead.load(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CCleanEnd::OnWake);
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    sigaction(sig, &action, &before);
    // Started with it ignored (a background job's Ctrl+C, nohup): it stays ignored.
    if (before.sa_handler == SIG_IGN) sigaction(sig, &before, nullptr);
  }
}

// The handlers stay: a signal during the unload is then taken as asked already.
CCleanEnd::~CCleanEnd() = default;

int CCleanEnd::EndSignal() { return theEndSignal.load(std::memory_order_relaxed); }

void CCleanEnd::OnWake() {
  char bytes[16];
  while (read(theWakeRead.load(), bytes, sizeof bytes) > 0) {
  }
  // exit(), not quit(): every loop ends, modal dialogs' too, and none started later runs. The
  // application's own exec resets that, so the timer asks again in whichever loop runs next
  // (after a start-up message box was ended, the main loop).
  QCoreApplication::exit(0);
  if (!again_) {
    again_ = new QTimer(this);
    connect(again_, &QTimer::timeout, this, [] { QCoreApplication::exit(0); });
    again_->start(kAskAgainMs);
  }
}

}  // namespace demo
