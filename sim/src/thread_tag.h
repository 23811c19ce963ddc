// Telling the library's worker thread from the calling program's threads.
#pragma once

#include "kvtsim/trace.h"

namespace kvtsim {

// Worker for a thread started through the platform layer, Caller for any other.
ThreadTag CurrentThreadTag();

// Puts a pass-through clock in front of the real one that marks platform threads as they
// start. Does nothing when another clock is already in force.
void InstallThreadTagging();

}  // namespace kvtsim
