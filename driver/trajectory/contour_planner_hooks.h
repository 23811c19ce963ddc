// Plugs the lookahead contour into the library: the interpreter's lookahead path and ring
// questions, the scheduler's list stops and speed multiple, the worker's timer tick, board
// start-up and the command engine's contour backlash. Once at load, before the worker starts.
#pragma once

bool InstallContourPlanner();

// Board start-up: the contour, the ring, the planner, then the tangential follower.
void ContourPlannerDefaults();
