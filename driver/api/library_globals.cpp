// The library's global objects, defined in one unit so they are built in this order and
// destroyed in reverse: theCardSystem, theDriverApp, theConfigFile, theErrorRecorder.
#include "card/card_system.h"

CCardSystem theCardSystem;
