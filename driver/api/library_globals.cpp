// The library's global objects, defined in one translation unit so that they are built in this
// order at load and destroyed in the reverse order at unload: theCardSystem, theDriverApp,
// theConfigFile, theErrorRecorder.
#include "card/card_system.h"
#include "card/config_file.h"
#include "card/error_recorder.h"

// Constant-initialised, so it holds its defaults before anything below is built.
constinit SystemSettings theSystemSettings;

CCardSystem theCardSystem;  // first: every other object may use the maps
// theDriverApp comes here.
CConfigFile theConfigFile;
CErrorRecorder theErrorRecorder;  // reads or creates the configuration file
