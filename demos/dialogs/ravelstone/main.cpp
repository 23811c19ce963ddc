// Ravelstone: the dialog program of the profiled point moves.
#include "demo_app.h"
#include "demo_main.h"
#include "ravelstone_dlg.h"

CDemoApp theDemoApp([] { return std::make_unique<CRavelstoneDlg>(); });

int main(int argc, char** argv) { return RunDemoProgram(argc, argv, "Ravelstone", theDemoApp); }
