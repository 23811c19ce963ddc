// Tovaquill: the dialog program of the handwheel and the electronic gear.
#include "demo_app.h"
#include "demo_main.h"
#include "tovaquill_dlg.h"

CDemoApp theDemoApp([] { return std::make_unique<CTovaquillDlg>(); });

int main(int argc, char** argv) { return RunDemoProgram(argc, argv, "Tovaquill", theDemoApp); }
