/* A user's first program: finds the simulated card and starts it. Exit status 0 when it did. */
#include <stdio.h>

#include "KVT6430.h"

int main(void) {
  int axes = auto_set();
  int cards = axes > 0 ? init_board() : 0;
  printf("consumer: %d axes, %d card(s)\n", axes, cards);
  return axes == 4 && cards == 1 ? 0 : 1;
}
