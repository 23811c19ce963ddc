// Parvix7's program-wide values.
#include "parvix7_globals.h"

int theCardCount = 1;
int theTotalAxes = 4;
int theCurrentCard = 1;
CParvix7Doc* theDocument = nullptr;
