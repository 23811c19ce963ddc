// The tangential follower's entries as the contour reaches them.
#include "trajectory/tangent_follower_port.h"

namespace {

// Keeps one shared table of follower entries and puts questions to it. Ask turns an empty entry
// into a no, while users of TangentFollower() must check each pointer themselves.
constexpr double kDefaultPulsesPerDegree = 30.0;

// constinit fixes the empty table before dynamic initialisers run, so none of them can find it
// unbuilt.
constinit TangentFollowerPort thePort;

bool Ask(int (*question)()) { return question != nullptr && question() != 0; }

}  // namespace

void SetTangentFollowerPort(const TangentFollowerPort& port) { thePort = port; }

const TangentFollowerPort& TangentFollower() { return thePort; }

bool TangentFollowingOn() { return Ask(thePort.isEnabled); }
bool TangentFlagChangePending() { return Ask(thePort.isFlagChangePending); }
bool TangentBusy() { return Ask(thePort.isBusy); }
bool TangentOutputPending() { return Ask(thePort.hasOutputPending); }

double TangentPulsesPerDegree() {
  return thePort.pulsesPerDegree != nullptr ? thePort.pulsesPerDegree() : kDefaultPulsesPerDegree;
}
