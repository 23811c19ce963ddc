// The library's one motion interpreter and the host-player entries through which the command
// scheduler drives it.
#pragma once

#include "api/command_scheduler.h"
#include "trajectory/motion_interpreter.h"

extern CMotionInterpreter theMotionInterpreter;

// Entries that play list records on theMotionInterpreter.
HostListPlayer MotionInterpreterPlayer();
