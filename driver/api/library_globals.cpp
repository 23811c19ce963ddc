// The library's global objects, defined in one translation unit so that they are built in this
// order at load and destroyed in the reverse order at unload.
#include "card/config_file.h"
#include "card/error_recorder.h"

// Constant-initialised, so it holds its defaults before anything below is built.
constinit SystemSettings theSystemSettings;

CConfigFile theConfigFile;
CErrorRecorder theErrorRecorder;  // reads or creates the configuration file
