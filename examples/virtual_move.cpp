// The smallest program on the virtual clock: under clock=virtual card time moves only when the
// program drives it through the simulator's interface (kvtsim), so a 2 s move takes milliseconds.
// Run with KVT6430_SIM='cards=1;clock=virtual'. Exit status 0 when the axis ends where it was sent.
#include <chrono>
#include <cstdio>

#include "KVT6430.h"
#include "kvtsim/simulator.h"

int main() {
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  if (auto_set() <= 0 || init_board() <= 0) {
    std::fprintf(stderr, "virtual_move: no card (KVT6430_SIM='cards=1;clock=virtual')\n");
    return 1;
  }
  set_maxspeed(1, 20000);
  set_conspeed(1, 5000);
  con_pmove(1, 10000);
  // Steps card time until the axis is done: 2 s of card time, at most 10.
  sim.RunUntil([] { return check_done(1) == 0; }, std::chrono::seconds(10));
  double position = 0;
  get_abs_pos(1, &position);
  std::printf("virtual_move: axis 1 at %.0f after %.3f s of card time\n", position, sim.NowClocks() / 33.3e6);
  return position == 10000 ? 0 : 1;
}
