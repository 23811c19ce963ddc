// Program-wide start-up results.
#include "demo_globals.h"

int theDemoAxes = 0;
int theDemoCards = 0;
