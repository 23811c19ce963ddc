// The one lock of the contour: the segment ring, the contour builders and the lookahead planner.
// Held by the list step while it builds, by the planner for a whole step with its releases and
// packets, and by the planner's reset. Recursive: a stop made on the worker inside a step takes
// it again. Lock order: the scheduler's step lock, this lock, the follower, the engine.
#pragma once

#include <mutex>

std::recursive_mutex& ContourLock();

using ContourGuard = std::lock_guard<std::recursive_mutex>;
