// Lumbrik4: the dialog program of the command lists and lookahead contours.
#include "demo_app.h"
#include "demo_main.h"
#include "lumbrik4_dlg.h"

CDemoApp theDemoApp([] { return std::make_unique<CLumbrik4Dlg>(); });

int main(int argc, char** argv) { return RunDemoProgram(argc, argv, "Lumbrik4", theDemoApp); }
