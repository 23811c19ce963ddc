// The library's global objects, defined in one translation unit so that they are built in this
// order at load and destroyed in the reverse order at unload: theCardSystem, theDriverApp,
// theConfigFile, theErrorRecorder; then the lifetime object that runs the load and unload hooks.
#include "api/library_lifetime.h"
#include "card/card_system.h"
#include "card/config_file.h"
#include "card/driver_app.h"
#include "card/error_recorder.h"
#include "trajectory/contour_planner_hooks.h"
#include "trajectory/host_list_player.h"
#include "trajectory/s_curve_generator.h"
#include "trajectory/tangent_follower.h"

// Constant-initialised, so it holds its defaults before anything below is built.
constinit SystemSettings theSystemSettings;

CCardSystem theCardSystem;  // first: every other object may use the maps
CDriverApp theDriverApp;
CConfigFile theConfigFile;
CErrorRecorder theErrorRecorder;  // reads or creates the configuration file
CMotionInterpreter theMotionInterpreter;  // the scheduler's host player
const bool theContourPlannerInstalled = InstallContourPlanner();  // the interpreter's lookahead contour
CSCurveGenerator theSCurveGenerator;  // after the interpreter and the card system: it plugs into both
CTangentFollower theTangentFollower;  // its buffer on the heap; plugs itself into its seams

// Last built and first destroyed: its load hook finds every object above in place, and its
// unload hook runs before any of them is destroyed, whether the library is closed or the
// program exits. (The library's other globals are constant-initialised and never destroyed.)
CLibraryLifetime theLibraryLifetime;
