// Point-move calls.
#include "pmove_commands.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "KVT6430.h"

namespace {

// The ticked axes of the card in ascending order.
std::vector<int> TickedAxes(int card, const PmoveFields& f) {
  std::vector<int> axes;
  for (int i = 0; i < kAxesPerCard; ++i) {
    // For card 2 with the first and third boxes ticked, this gives axes 5 and 7. The move
    // functions rely on the list holding at most four entries.
    if (f.useAxis[i]) axes.push_back(FirstAxisOfCard(card) + i);
  }
  return axes;
}

void EachAxisOfCard(int card, int (*call)(int)) {
  for (int i = 0; i < kAxesPerCard; ++i) call(FirstAxisOfCard(card) + i);
}

}  // namespace

// Cards and axes both count from 1: card 1 starts at axis 1, card 2 at 4 * 2 - 3 = 5.
int FirstAxisOfCard(int card) { return kAxesPerCard * card - (kAxesPerCard - 1); }

int DirectionFactor(int direction) { return direction == 1 ? -1 : 1; }

int SignedIncrement(int increment, int direction) {
  // Multiplying in 64 bits matters for INT_MIN with direction 1: the product 2147483648 does not
  // fit an int and is clamped to 2147483647. An ordinary 100 becomes -100.
  const long long d = static_cast<long long>(increment) * DirectionFactor(direction);
  return static_cast<int>(std::clamp<long long>(d, INT_MIN, INT_MAX));
}

void SetUpSpeeds(int card, const PmoveFields& f) {
  for (int i = 0; i < kAxesPerCard; ++i) {
    const int a = FirstAxisOfCard(card) + i;
    // Every mode but 0 gets the profile here, while the moves use the fast calls for mode 1 alone.
    // The view's commands return early on other values, which keeps the two in step.
    if (f.speedMode == 0) {
      set_maxspeed(a, f.lowSpeed);
      set_conspeed(a, f.lowSpeed);
    } else {
      set_maxspeed(a, f.highSpeed);
      set_profile(a, f.lowSpeed, f.highSpeed, f.accel);
    }
  }
}

void MoveTickedAxes(int card, const PmoveFields& f) {
  const std::vector<int> a = TickedAxes(card, f);
  const double d = SignedIncrement(f.increment, f.direction);
  const bool fast = f.speedMode == 1;
  // The number of ticked axes picks the library call, and each axis gets the same signed distance.
  // With none ticked, nothing is sent.
  switch (a.size()) {
    case 1: fast ? fast_pmove(a[0], d) : con_pmove(a[0], d); break;
    case 2: fast ? fast_pmove2(a[0], d, a[1], d) : con_pmove2(a[0], d, a[1], d); break;
    case 3: fast ? fast_pmove3(a[0], d, a[1], d, a[2], d) : con_pmove3(a[0], d, a[1], d, a[2], d); break;
    case 4:
      fast ? fast_pmove4(a[0], d, a[1], d, a[2], d, a[3], d) : con_pmove4(a[0], d, a[1], d, a[2], d, a[3], d);
      break;
    default: break;
  }
}

void HomeTickedAxes(int card, const PmoveFields& f) {
  const std::vector<int> a = TickedAxes(card, f);
  // Homing passes only the sign, 1 or -1; the increment plays no part.
  const int dir = DirectionFactor(f.direction);
  const bool fast = f.speedMode == 1;
  switch (a.size()) {
    case 1: fast ? fast_hmove(a[0], dir) : con_hmove(a[0], dir); break;
    case 2: fast ? fast_hmove2(a[0], dir, a[1], dir) : con_hmove2(a[0], dir, a[1], dir); break;
    case 3: fast ? fast_hmove3(a[0], dir, a[1], dir, a[2], dir) : con_hmove3(a[0], dir, a[1], dir, a[2], dir); break;
    case 4:
      fast ? fast_hmove4(a[0], dir, a[1], dir, a[2], dir, a[3], dir)
           : con_hmove4(a[0], dir, a[1], dir, a[2], dir, a[3], dir);
      break;
    default: break;
  }
}

void SetCardHomeMode(int card, int homeMode) {
  for (int i = 0; i < kAxesPerCard; ++i) set_home_mode(FirstAxisOfCard(card) + i, homeMode);
}

void SuddenStopCard(int card) { EachAxisOfCard(card, sudden_stop); }
void DecelStopCard(int card) { EachAxisOfCard(card, decel_stop); }
void ZeroCard(int card) { EachAxisOfCard(card, reset_pos); }
