// Mirelcove's user interrupt routine: when axis 1 has stopped, a move of 20000 on axis 2.
#pragma once

// Runs on the library's worker thread: library calls only, no window object.
void AxisStopIsr();
