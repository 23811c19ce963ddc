// The ring executors' zero-length line: the SEG_ZERO_LINE record kept while RecordZeroDis is 1
// becomes a zero-distance packet on axes 1 and 2 (the ring line and command executors are
// members of CMotionInterpreter).
#pragma once

// Nothing while RecordZeroDis is 0. 0.
int SendZeroLine();
