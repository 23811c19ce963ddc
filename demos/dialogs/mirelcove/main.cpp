// Mirelcove: the dialog program of the user interrupt routine.
#include "demo_app.h"
#include "demo_main.h"
#include "mirelcove_dlg.h"

CDemoApp theDemoApp([] { return std::make_unique<CMirelcoveDlg>(); });

int main(int argc, char** argv) { return RunDemoProgram(argc, argv, "Mirelcove", theDemoApp); }
