// Where the tangential follower meets the rest of the library: the feature hub's tangent slot,
// the motion interpreter's follower seams, the list stops, the worker's tick and start-up.
#pragma once

#include "api/feature_services.h"

// The hub's tangent entries on theTangentFollower.
TangentService TangentFollowerService();
// Plugs theTangentFollower into every seam that waits for it (at load, before the worker runs).
void PlugInTangentFollower();
