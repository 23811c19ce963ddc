// The idle benchmark's baseline: the library and one simulated card started as a program starts
// them, without a window, waiting for SIGTERM.
#include <csignal>

#include <pthread.h>
#include <signal.h>

#include "KVT6430.h"

namespace {
volatile sig_atomic_t theEndAsked = 0;
extern "C" void OnTerm(int) { theEndAsked = 1; }
}  // namespace

int main() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t waiting;
  // Blocked before start-up, so the library's threads inherit it and the wait below takes it.
  pthread_sigmask(SIG_BLOCK, &term, &waiting);
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  if (auto_set() <= 0 || init_board() <= 0) return 1;
  while (!theEndAsked) sigsuspend(&waiting);
  return 0;  // the library unloads as a program's does
}
