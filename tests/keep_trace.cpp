// Linked into the test programs that read the simulator's request trace (kvt_add_test TRACE):
// keeps the whole trace from the program's start, since the simulator otherwise keeps only a few.
#include "kvtsim/simulator.h"

namespace {

const bool theTraceKept = [] {
  kvtsim::Simulator::Instance().trace().Enable();
  return true;
}();

}  // namespace
