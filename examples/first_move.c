/* First move: start the card, run a point move on axis 1 and print its position while it runs
   and at the end. Exit status 0 when the axis ends where it was sent. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "KVT6430.h"

#define AXIS 1
/* Pulses (user units with units off, the start-up default). */
#define DISTANCE 10000.0
/* Pulses per second. */
#define MAX_SPEED 20000.0
#define CON_SPEED 5000.0
/* The position is printed this often while the axis moves. */
#define POLL_MS 150
/* Longest the move may take: at the constant speed below it takes two seconds. */
#define TIMEOUT_MS 30000
/* An axis that has not left its start after this long is not being moved at all. */
#define STALL_MS 1000

static double seconds_since(const struct timespec* t0) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)(t.tv_sec - t0->tv_sec) + (t.tv_nsec - t0->tv_nsec) / 1e9;
}

static void sleep_ms(long ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}

static double position_of(int axis) {
  double pos = 0.0;
  if (get_abs_pos(axis, &pos) != 0) fprintf(stderr, "first_move: get_abs_pos(%d) was refused\n", axis);
  return pos;
}

int main(void) {
  /* On Linux the card is the simulated one; KVT6430_SIM says which cards it has. */
  const char* sim = getenv("KVT6430_SIM");
  int axes = auto_set();
  if (axes <= 0) {
    fprintf(stderr, "first_move: no card found (auto_set returned %d)\n", axes);
    if (sim == NULL || sim[0] == '\0')
      fprintf(stderr,
              "first_move: on Linux the card is simulated; choose one with KVT6430_SIM, for instance\n"
              "  KVT6430_SIM=cards=1 build/release/examples/first_move\n"
              "(scripts/run does this; docs/simulator.md lists the settings)\n");
    return 1;
  }
  int cards = init_board();
  if (cards <= 0) {
    fprintf(stderr, "first_move: the card did not start (init_board returned %d)\n", cards);
    return 1;
  }
  printf("first_move: %d simulated card(s) (KVT6430_SIM=%s), %d axes\n", cards, sim ? sim : "", get_max_axe());

  if (set_maxspeed(AXIS, MAX_SPEED) != 0 || set_conspeed(AXIS, CON_SPEED) != 0) {
    fprintf(stderr, "first_move: the speeds were refused\n");
    return 1;
  }
  double start = position_of(AXIS);
  printf("axis %d: position %.0f, moving %.0f pulses at the constant speed of %.0f pulses/s (about %.1f s)\n",
         AXIS, start, DISTANCE, CON_SPEED, DISTANCE / CON_SPEED);
  if (con_pmove(AXIS, DISTANCE) != 0) {
    fprintf(stderr, "first_move: con_pmove was refused\n");
    return 1;
  }

  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  int busy;
  int stalled = 0;
  while ((busy = check_done(AXIS)) == 1 && seconds_since(&t0) * 1000.0 < TIMEOUT_MS) {
    sleep_ms(POLL_MS);
    double pos = position_of(AXIS);
    printf("  %5.2f s  position %.0f\n", seconds_since(&t0), pos);
    fflush(stdout);
    /* Card time follows real time unless the clock is virtual: then nothing here moves it. */
    if (pos == start && seconds_since(&t0) * 1000.0 >= STALL_MS) {
      stalled = 1;
      break;
    }
  }
  if (busy != 0) {
    fprintf(stderr, "first_move: the axis %s\n",
            busy != 1 ? "cannot be read" : stalled ? "does not move" : "did not stop in time");
    if (busy == 1)
      fprintf(stderr, "first_move: under clock=virtual card time moves only when a program linking kvtsim "
                      "drives it (docs/simulator.md)\n");
    return 1;
  }

  double end = position_of(AXIS);
  double target = start + DISTANCE;
  printf("axis %d: stopped at %.0f (target %.0f)\n", AXIS, end, target);
  return end == target ? 0 : 1;
}
